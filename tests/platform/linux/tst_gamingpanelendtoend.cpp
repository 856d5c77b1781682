// Gaming mode end to end from its form, on a real headless KWin: the gaming
// panel's Start drives the real recording service and helper, the Linux game
// environment (the window monitor in KWin, the save key through the portal,
// here a fake one) and the real archive; the game is a full-screen pattern
// window of another process, and the cues play into a private PulseAudio.
// This test is a Wayland client of that KWin, as the program is.

#include "archive/capturearchive.h"
#include "gaming/gamingaudiofeedback.h"
#include "gaming/gamingcontroller.h"
#include "gaming/gamingpanel.h"
#include "gaming/replaysession.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxgamingenvironment.h"
#include "platform/linux/linuxgamingrecordingservice.h"
#include "mediachecks.h"
#include "replaysetup.h"
#include "support/fakeportal.h"
#include "support/kwincompositor.h"
#include "support/pulseaudioserver.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize gamingPanelOutput(1024, 768);
const QSize videoSize(960, 720); // the output at a height of 720

// Whether the frame shows the full-screen pattern: its four quadrants in
// their colours, allowing for the video encoder.
bool showsFullScreenPattern(const QImage& frame, QString* why)
{
    const QPoint centres[] = {{frame.width() / 4, frame.height() / 4},
                              {frame.width() * 3 / 4, frame.height() / 4},
                              {frame.width() / 4, frame.height() * 3 / 4},
                              {frame.width() * 3 / 4, frame.height() * 3 / 4}};
    const QPoint pattern[] = {{0, 0}, {gamingPanelOutput.width() - 1, 0}, {0, gamingPanelOutput.height() - 1},
                              {gamingPanelOutput.width() - 1, gamingPanelOutput.height() - 1}};
    for (int i = 0; i < 4; ++i) {
        const QRgb seen = frame.pixel(centres[i]);
        const QRgb wanted = patternColor(pattern[i].x(), pattern[i].y(), gamingPanelOutput);
        if (qAbs(qRed(seen) - qRed(wanted)) > 40 || qAbs(qGreen(seen) - qGreen(wanted)) > 40
            || qAbs(qBlue(seen) - qBlue(wanted)) > 40) {
            *why = QStringLiteral("quadrant %1 is %2, not %3")
                       .arg(i).arg(QColor(seen).name(), QColor(wanted).name());
            return false;
        }
    }
    return true;
}

// Records the sink's monitor into a WAV file until finished.
class SinkRecorder
{
public:
    bool start(const QString& path)
    {
        m_path = path;
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                        {"-v", "error", "-y", "-f", "pulse", "-i", PulseAudioServer::monitorName(), "-ac", "1",
                         path});
        m_clock.start();
        return m_process.waitForStarted(5000);
    }
    qint64 elapsed() const { return m_clock.elapsed(); }
    bool finish()
    {
        const qint64 stopped = m_clock.elapsed();
        m_process.write("q");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000) || m_process.exitCode() != 0)
            return false;
        // The recording began a little after the clock, as the recorder
        // connected to the server: that lead is what the file lacks.
        const double seconds = runTool(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                                       {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", m_path})
                                   .trimmed().toDouble();
        m_leadMs = stopped - qint64(seconds * 1000);
        return seconds > 0;
    }
    // The peak level between two times of the clock, in dB.
    double peak(qint64 fromMs, qint64 toMs) const
    {
        const QString part = m_path + QStringLiteral(".part.wav");
        runTool(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                {"-v", "error", "-y", "-i", m_path, "-ss", QString::number(std::max<qint64>(0, fromMs - m_leadMs) / 1000.0),
                 "-to", QString::number((toMs - m_leadMs) / 1000.0), part});
        return peakLevel(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), part);
    }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    QString m_path;
    qint64 m_leadMs = 0;
};

} // namespace

class GamingPanelEndToEndTest : public QObject
{
    Q_OBJECT

    PulseAudioServer pulse;
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase()
    {
        if (!glimmora::test::clientKWinOffersScreenshots())
            QSKIP(glimmora::test::kwinScreenshotsMissing);
        qRegisterMetaType<GamingWindow>();
        qRegisterMetaType<GamingAudioFeedback::Cue>();
        if (PulseAudioServer::installedExecutable().isEmpty() || QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("PulseAudio or FFmpeg is not installed");
        QString error;
        QVERIFY2(pulse.start(&error), qPrintable(error));
        pulse.exportAddress(); // the cue player and the recorder's helper
    }

    void gamingFromThePanel()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // The recorder learns the monitors from the KWin bridge's layout job.
        {
            KWinIntegration bridge;
            QSignalSpy layout(&bridge, &KWinIntegration::outputLayoutReady);
            bridge.requestLayoutFingerprint(QStringLiteral("probe"));
            QVERIFY(layout.wait(10000));
            const QString layoutError = layout.first().at(2).toString();
            if (!layoutError.isEmpty())
                QSKIP(qPrintable("the KWin bridge reports no monitor layout on this KWin: " + layoutError));
        }

        FakePortal portal;
        QVERIFY(portal.isValid());
        portal.setVersion(QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), 2);
        portal.setTriggers({{QStringLiteral("gaming-save"), QStringLiteral("F8")}});

        CaptureArchive archive(dir.filePath("archive"));
        LinuxGamingRecordingService service(sourceTreeReplaySetup());
        QSignalSpy probed(&service, &GamingRecordingService::capabilitiesChanged);
        QVERIFY(probed.wait(20000));
        QVERIFY2(service.capabilities().available, qPrintable(service.capabilities().detail));
        LinuxGamingEnvironment environment;
        QTRY_VERIFY_WITH_TIMEOUT(environment.available(), 30000);

        const QString clips = dir.filePath("gaming-clips");
        GamingController controller(&service, &environment, &archive, clips);
        ReplaySession session(controller);
        GamingAudioFeedback cues;
        connect(&controller, &GamingController::clipFeedbackStarted, &cues, &GamingAudioFeedback::playSaveStarted);
        connect(&controller, &GamingController::clipFeedbackCompleted, &cues, &GamingAudioFeedback::playSaveCompleted);
        QStringList errors;
        connect(&controller, &GamingController::errorOccurred, this, [&errors](const QString& e) { errors.append(e); });

        // The form as the user leaves it: F8, one minute, picture only.
        {
            QSettings settings;
            settings.clear();
            settings.setValue("gaming/shortcut", "F8");
            settings.setValue("gaming/minutes", 1);
            settings.setValue("gaming/maxVideoHeight", 720);
            settings.setValue("gaming/systemAudio", false);
            settings.setValue("gaming/cursor", false);
        }
        GamingPanel panel(controller, nullptr, &session, false);
        auto* status = panel.findChild<QLabel*>("gamingStatus");
        QStringList shownStatus;
        connect(&controller, &GamingController::statusChanged, this,
                [&shownStatus, status] { shownStatus.append(status->text()); });
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto* start = panel.findChild<QPushButton*>("gamingStart");
        QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 30000); // after the recorder probed again

        QSignalSpy armed(&environment, &GamingEnvironment::armed);
        QSignalSpy recording(&service, &GamingRecordingService::recordingStarted);
        QSignalSpy gameActive(&controller, &GamingController::gameActiveChanged);
        start->click();
        QVERIFY2(armed.wait(60000), qPrintable(errors.join('\n')));
        QCOMPARE(armed.first().first().toString(), QStringLiteral("F8"));
        const auto bind = portal.lastCall(QStringLiteral("BindShortcuts"));
        QVERIFY(bind);
        QCOMPARE(bind->shortcutIds, QStringList{QStringLiteral("gaming-save")});
        QCOMPARE(bind->preferredTriggers.value(QStringLiteral("gaming-save")), QStringLiteral("F8"));

        // The game appears, full screen, and recording starts.
        PatternWindows game;
        QString error;
        const qint64 pid = game.show(gamingPanelOutput, &error, 10000, true);
        QVERIFY2(pid != 0, qPrintable(error));
        QVERIFY2(activateWindowOf(pid, &error), qPrintable(error));
        QVERIFY2(recording.wait(30000), qPrintable(errors.join('\n')));
        QVERIFY(controller.gameActive);
        QTRY_VERIFY(!panel.isVisible()); // out of the game's way
        QCOMPARE(service.preparedOutputSize(), gamingPanelOutput);
        QTest::qWait(4000);

        // The save key, as the portal reports it.
        SinkRecorder sink;
        QVERIFY(sink.start(dir.filePath("sink.wav")));
        QTest::qWait(500);
        QList<std::pair<qint64, qint64>> heard;
        qint64 cueBegan = 0;
        connect(&cues, &GamingAudioFeedback::cueStarted, this, [&] { cueBegan = sink.elapsed(); });
        QSignalSpy finished(&cues, &GamingAudioFeedback::cueFinished);
        connect(&cues, &GamingAudioFeedback::cueFinished, this, [&] { heard.append({cueBegan, sink.elapsed()}); });
        QSignalSpy archived(&controller, &GamingController::clipArchived);
        const auto created = portal.lastCall(QStringLiteral("CreateSession"));
        QVERIFY(created);
        portal.emitActivated(created->sessionPath, QStringLiteral("gaming-save"), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(archived.size() == 1 || !errors.isEmpty(), qPrintable(errors.join('\n')), 60000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 2, 15000);
        QTest::qWait(1000);
        QVERIFY(sink.finish());
        QCOMPARE(finished.at(0).at(0).value<GamingAudioFeedback::Cue>(), GamingAudioFeedback::SaveStarted);
        QCOMPARE(finished.at(1).at(0).value<GamingAudioFeedback::Cue>(), GamingAudioFeedback::SaveCompleted);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(finished.at(i).at(1).toBool());
            const double level = sink.peak(heard.at(i).first, heard.at(i).second + 100);
            QVERIFY2(level > -30, qPrintable(QStringLiteral("cue %1 peaks at %2 dB").arg(i).arg(level)));
        }

        // The clip: verified, in the archive, showing the game.
        const QList<CaptureArchiveEntry> entries = archive.entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.constFirst().label, QStringLiteral("Gaming-Clip"));
        QCOMPARE(QDir(clips).entryList(QDir::Files | QDir::Hidden), QStringList{"pending.json"});
        const QImage frame = QImage::fromData(
            runTool(QStandardPaths::findExecutable("ffmpeg"),
                    {"-v", "error", "-sseof", "-1", "-i", entries.constFirst().mediaPath, "-frames:v", "1", "-f",
                     "image2pipe", "-c:v", "png", "-"}), "PNG").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(frame.size(), videoSize);
        QString why;
        QVERIFY2(showsFullScreenPattern(frame, &why), qPrintable(why));

        // Minimising the game ends the session, and the form says why.
        QVERIFY2(runOnWindowsOf(pid, QStringLiteral("w.minimized=true;"), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.active(), 30000);
        QVERIFY2(shownStatus.contains(QStringLiteral("Das Spielfenster wurde minimiert.")),
                 qPrintable(shownStatus.join('\n')));
        QVERIFY(!gameActive.isEmpty() && !gameActive.constLast().first().toBool());
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(GamingPanelEndToEndTest, gamingPanelOutput)
#include "tst_gamingpanelendtoend.moc"
