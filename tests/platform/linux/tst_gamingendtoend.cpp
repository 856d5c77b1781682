// The replay recorder end to end on a real, headless KWin: the recording
// service with its real helper and frame source, the controller and a real
// capture archive, a pattern window as the active window and a private
// PulseAudio playing a tone. The recorder runs in a child of this test that
// is a Wayland client of that KWin, as the program is on the desktop.

#include "archive/capturearchive.h"
#include "gaming/gamingcontroller.h"
#include "gaming/gamingenvironment.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxgamingrecordingservice.h"
#include "mediachecks.h"
#include "replaysetup.h"
#include "support/combinedtests.h"
#include "support/kwincompositor.h"
#include "support/pulseaudioserver.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const char clientSwitch[] = "--glimmora-replay-client";
const QSize gamingOutput(1024, 768);
const QSize patternSize(320, 240);
const QSize videoSize(960, 720); // the 1024 x 768 output at a height of 720
constexpr double segmentSeconds = 2.0;
// What the encoder may still hold when a save is asked for: under load its
// queue lags the screen by a few frames up to about a second.
constexpr double encoderLagSeconds = 1.0;

// Stands in for the desktop's game environment: binds nothing and reports
// the save shortcut when the test presses it.
class TestEnvironment : public GamingEnvironment
{
public:
    bool available() const override { return true; }
    QString detail() const override { return {}; }
    void arm(const QString& trigger) override { answer(trigger); }
    void armBlackbox(const QString& trigger) override { answer(trigger); }
    void disarm() override {}

private:
    void answer(const QString& trigger)
    {
        QTimer::singleShot(0, this, [this, trigger] { Q_EMIT armed(trigger); });
    }
};

// Whether `image` shows the pattern's four quadrants, in place and about
// the pattern's size, after the loss of a video encoder.
bool showsPattern(const QImage& image, QString* why)
{
    const PatternQuadrants quadrants = patternQuadrants(image, patternSize);
    const QRect* boxes = quadrants.bounds;
    const qint64 quadrant = qint64(patternSize.width() / 2) * (patternSize.height() / 2);
    for (int i = 0; i < 4; ++i) {
        const qint64 count = quadrants.counts[i];
        if (count < quadrant * 8 / 10 || count > quadrant * 12 / 10
            || qAbs(boxes[i].width() - patternSize.width() / 2) > 6
            || qAbs(boxes[i].height() - patternSize.height() / 2) > 6) {
            *why = QStringLiteral("a quadrant of %1 pixels at %2,%3-%4,%5")
                       .arg(count).arg(boxes[i].left()).arg(boxes[i].top()).arg(boxes[i].right()).arg(boxes[i].bottom());
            return false;
        }
    }
    // Red, green above blue, yellow.
    const bool placed = boxes[0].right() < boxes[1].left() && boxes[0].bottom() < boxes[2].top()
        && boxes[3].left() > boxes[2].right() && boxes[3].top() > boxes[1].bottom();
    if (!placed)
        *why = QStringLiteral("the quadrants are out of place");
    return placed;
}

} // namespace

// Runs inside the child, the Wayland client.
class ReplayClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blackboxClipsReachTheArchive()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QTemporaryDir data;
        CaptureArchive archive(data.filePath("archive"));
        LinuxGamingRecordingService service(sourceTreeReplaySetup());
        QSignalSpy probed(&service, &GamingRecordingService::capabilitiesChanged);
        QVERIFY(probed.wait(20000));
        QVERIFY2(service.capabilities().available, qPrintable(service.capabilities().detail));
        QVERIFY(service.capabilities().defaultSystemAudio);

        TestEnvironment environment;
        const QString clips = data.filePath("gaming-clips");
        GamingController controller(&service, &environment, &archive, clips);
        QStringList errors;
        connect(&controller, &GamingController::errorOccurred, this, [&errors](const QString& e) { errors.append(e); });
        QSignalSpy archived(&controller, &GamingController::clipArchived);
        QSignalSpy started(&service, &GamingRecordingService::recordingStarted);
        QSignalSpy active(&controller, &GamingController::activeChanged);
        // The ring begins between the start command, sent once the session
        // is prepared, and the helper's report of its first frames: the time
        // recorded lies between the two clocks.
        QElapsedTimer sinceStart;
        connect(&service, &GamingRecordingService::prepared, this, [&sinceStart] { sinceStart.start(); });

        GamingRecordingOptions options;
        options.blackbox = true;
        options.systemAudio = true;
        options.cursor = false;
        options.maxVideoHeight = 720;
        controller.start(1, QStringLiteral("Meta+F10"), options);
        QVERIFY2(started.wait(30000), qPrintable(errors.join('\n')));
        QCOMPARE(service.preparedOutputSize(), gamingOutput);
        QElapsedTimer recorded;
        recorded.start();

        QTest::qWait(5000);
        const QPair<double, double> first{recorded.elapsed() / 1000.0, sinceStart.elapsed() / 1000.0};
        Q_EMIT environment.saveRequested();
        QTest::qWait(3000);
        const QPair<double, double> second{recorded.elapsed() / 1000.0, sinceStart.elapsed() / 1000.0};
        Q_EMIT environment.saveRequested();
        QTRY_VERIFY2_WITH_TIMEOUT(archived.size() == 2 || !errors.isEmpty(), qPrintable(errors.join('\n')), 60000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        controller.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!controller.active(), 30000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));

        // Two archived clips; nothing left in the clip store.
        const QList<CaptureArchiveEntry> entries = archive.entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(QDir(clips).entryList(QDir::Files | QDir::Hidden), QStringList{"pending.json"});
        QFile journal(clips + "/pending.json");
        QVERIFY(journal.open(QIODevice::ReadOnly));
        QCOMPARE(journal.readAll(), QByteArray("[]"));

        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QHash<QString, QPair<double, double>> expected{{archived.at(0).first().toString(), first},
                                        {archived.at(1).first().toString(), second}};
        for (const CaptureArchiveEntry& entry : entries) {
            QCOMPARE(entry.label, QStringLiteral("Blackbox-Clip"));
            const QJsonObject probe = QJsonDocument::fromJson(
                runTool(ffprobe, {"-v", "error", "-show_entries",
                              "stream=codec_type,codec_name,width,height,r_frame_rate,start_time,duration:format=start_time,duration", "-of", "json",
                              entry.mediaPath})).object();
            const QJsonArray streams = probe.value("streams").toArray();
            QCOMPARE(streams.size(), 2);
            const QJsonObject video = streams.at(0).toObject();
            QCOMPARE(video.value("codec_name").toString(), QStringLiteral("h264"));
            QCOMPARE(QSize(video.value("width").toInt(), video.value("height").toInt()), videoSize);
            QCOMPARE(video.value("r_frame_rate").toString(), QStringLiteral("30/1"));
            QCOMPARE(streams.at(1).toObject().value("codec_name").toString(), QStringLiteral("aac"));
            // All that was recorded so far, within a segment (and what the
            // encoder had not yet written).
            const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
            const QPair<double, double> wanted = expected.value(entry.id);
            QVERIFY2(duration >= wanted.first - segmentSeconds - encoderLagSeconds && duration <= wanted.second + segmentSeconds,
                     qPrintable(QStringLiteral("%1 to %2 s recorded, %3 s in the clip: %4")
                                    .arg(wanted.first).arg(wanted.second).arg(duration)
                                    .arg(QString::fromUtf8(QJsonDocument(probe).toJson(QJsonDocument::Compact)))));

            const QImage frame = QImage::fromData(
                runTool(ffmpeg, {"-v", "error", "-sseof", "-1", "-i", entry.mediaPath, "-frames:v", "1", "-f",
                             "image2pipe", "-c:v", "png", "-"}), "PNG").convertToFormat(QImage::Format_RGB32);
            QCOMPARE(frame.size(), videoSize);
            QString why;
            QVERIFY2(showsPattern(frame, &why), qPrintable(why));
            const double level = peakLevel(ffmpeg, entry.mediaPath);
            QVERIFY2(level > -30, qPrintable(QStringLiteral("peak %1 dB").arg(level)));
        }
    }
};

class GamingEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (KWinCompositor::installedExecutable().isEmpty() || PulseAudioServer::installedExecutable().isEmpty())
            QSKIP("kwin_wayland or PulseAudio is not installed");
        QString error;
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        m_pulse.exportAddress(); // the client inherits it
        QVERIFY(m_pulse.playTone(1000));
        m_kwin = std::make_unique<KWinCompositor>(gamingOutput);
        QVERIFY2(m_kwin->start(&error), qPrintable(error));
        if (!m_kwin->offersScreenshots())
            QSKIP(kwinScreenshotsMissing);
        QVERIFY2(m_kwin->showPatternWindow(patternSize, &error) > 0, qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_kwin.reset();
        m_pulse.stop();
    }

    void replayOfTheActiveWindow()
    {
        // The recorder learns the monitors from the KWin bridge's layout job;
        // where the bridge cannot run it on this KWin, there is nothing to
        // record on.
        KWinIntegration bridge;
        QSignalSpy layout(&bridge, &KWinIntegration::outputLayoutReady);
        bridge.requestLayoutFingerprint(QStringLiteral("probe"));
        QVERIFY(layout.wait(10000));
        const QString layoutError = layout.first().at(2).toString();
        if (!layoutError.isEmpty())
            QSKIP(qPrintable("the KWin bridge reports no monitor layout on this KWin: " + layoutError));

        QProcess* client = m_kwin->startClient(glimmora::test::selfProgram(), glimmora::test::selfArguments({clientSwitch}));
        QVERIFY(client->waitForStarted(10000));
        const bool ended = client->waitForFinished(240000);
        const QString output = QString::fromLocal8Bit(client->readAllStandardOutput());
        QVERIFY2(ended && client->exitStatus() == QProcess::NormalExit && client->exitCode() == 0,
                 qPrintable(output + "\n" + m_kwin->log().right(4000)));
    }

private:
    PulseAudioServer m_pulse;
    std::unique_ptr<KWinCompositor> m_kwin;
};

GLIMMORA_TEST_ENTRY(GamingEndToEndTest)
{
    const int pattern = runPatternWindowIfRequested(argc, argv);
    if (pattern >= 0)
        return pattern;
    if (argc == 2 && std::strcmp(argv[1], clientSwitch) == 0) {
        // Everything was prepared by the parent: its bus, profile and sound.
        int qtArgc = 1;
        QApplication app(qtArgc, argv);
        ReplayClientTest client;
        return glimmora::test::execTests(&client, 1, argv);
    }
    prepareTestProcess();
    QApplication app(argc, argv);
    GamingEndToEndTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&test, argc, argv);
}

#include "tst_gamingendtoend.moc"
