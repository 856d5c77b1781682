// A screen video from the capture flow, on a private X server: the capture
// service with stand-ins only for KWin (its catalogue, and a workspace image
// grabbed from the X screen), the real overlay and recording panel shown as
// ordinary windows, and the real recorder with its helper script. The user's
// path is driven with mouse and keys; the MP4 that comes out is checked with
// ffprobe and FFmpeg.

#include "recordinglayershell.h"
#include "windowedlayershell.h"
#include "tst_linuxcaptureservicefakes.h"

#include "app/runtimetools.h"
#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "capture/videocapturepanel_p.h"
#include "mediachecks.h"
#include "platform/linux/linuxvideorecordingservice.h"
#include "support/countdownwatch.h"
#include "support/movingbar.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>

#include <algorithm>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QRect patternWindow(40, 60, 320, 240);
const QRect region(60, 80, 240, 180); // inside the pattern window
constexpr double barSpeed = 160.0;    // pixels per second
constexpr int fps = 30;
constexpr int hangGuardMs = 60000;

QString sourceFile(const QString& relative)
{
    return qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + QLatin1Char('/') + relative;
}

template<typename Predicate>
bool waitFor(Predicate done, int timeoutMs = hangGuardMs)
{
    return waitUntil(std::move(done), timeoutMs);
}

template<typename T = QWidget>
T* shown(const char* objectName)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == QLatin1String(objectName))
            if (auto* found = qobject_cast<T*>(top))
                return found;
        if (auto* child = top->findChild<T*>(QLatin1String(objectName)); child && child->isVisible())
            return child;
    }
    return nullptr;
}

QStringList recordings()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Glimmora");
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class VideoCaptureEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_ffmpeg = findRuntimeTool("ffmpeg");
        m_ffprobe = findRuntimeTool("ffprobe");
        QVERIFY(!m_ffmpeg.isEmpty() && !m_ffprobe.isEmpty());
        m_pattern.start(QStringLiteral("/usr/bin/python3"),
                        {sourceFile(QStringLiteral("tests/platform/linux/data/movingpattern.py")),
                         QString::number(patternWindow.x()), QString::number(patternWindow.y()),
                         QString::number(patternWindow.width()), QString::number(patternWindow.height()),
                         QString::number(barSpeed), QStringLiteral("noinput")});
        QByteArray ready;
        QVERIFY2(waitForLine(m_pattern, &ready, hangGuardMs) && ready == "ready", "the pattern window did not appear");

        LinuxVideoRecordingService::Setup recorder;
        recorder.script = sourceFile(QStringLiteral("src/platform/linux/helpers/reelwell.py"));
        recorder.requireWaylandSession = false; // the X screen stands in for the desktop's
        recorder.probeTimeoutMs = hangGuardMs / 2;

        LinuxCaptureService::Setup setup;
        setup.previewCatalog = std::make_unique<FakeBridge>();
        setup.previewBackend = std::make_unique<FakeBackend>();
        setup.lookBackend = std::make_unique<FakeBackend>();
        setup.originCatalog = std::make_unique<FakeBridge>();
        setup.recordingService = std::make_unique<LinuxVideoRecordingService>(recorder);
        setup.videoPanel = std::make_unique<VideoCapturePanel>();
        setup.portalService = std::make_unique<FakePortalCapture>();
        m_catalog = new FakeBridge;
        setup.catalog.reset(m_catalog);
        m_workspace = new FakeBackend;
        setup.workspaceBackend.reset(m_workspace);
        auto* layout = new FakeBridge;
        layout->autoFingerprint = QStringLiteral("xvfb");
        setup.layoutBridge.reset(layout);
        setup.raiseBridge = std::make_unique<FakeBridge>();
        setup.windowBackend = std::make_unique<FakeBackend>();
        setup.alphaCatalog = std::make_unique<FakeBridge>();
        setup.alphaBackend = std::make_unique<FakeBackend>();
        setup.platformName = QStringLiteral("wayland");
        setup.timing.originMs = 200;
        // Long enough a number for the user to read each, and for a restart
        // that kept its countdown in the file to show in its length.
        setVideoPanelCountdownStepForTesting(400);
        detail::setLayerShellBackendForTesting(&m_windows);
        m_service = std::make_unique<LinuxCaptureService>(std::move(setup));
        // The recorder's probe reaches the overlay's video target.
        QVERIFY2(waitFor([&] { return startAndSelect(false); }, hangGuardMs), "no video target");
    }

    void cleanupTestCase()
    {
        m_service.reset();
        detail::setLayerShellBackendForTesting(nullptr);
        setVideoPanelCountdownStepForTesting(std::nullopt);
        if (m_pattern.state() != QProcess::NotRunning) {
            m_pattern.terminate();
            if (!m_pattern.waitForFinished(2000))
                m_pattern.kill();
            m_pattern.waitForFinished(1000);
        }
    }

    // Escape on the options surface ends the request before the helper runs.
    void escapeOnTheOptions()
    {
        QVERIFY(toOptions());
        QTest::keyClick(shown("videoCaptureSurface"), Qt::Key_Escape);
        const CaptureOutcome outcome = awaitOutcome();
        QCOMPARE(outcome.status, CaptureStatus::Cancelled);
        QCOMPARE(outcome.message, QStringLiteral("Aufnahme abgebrochen."));
        QVERIFY(recordings().isEmpty());
    }

    // Drag, "Video aufnehmen", prepare, 3-2-1, 2 s, pause 1 s, 1 s, stop.
    // The file holds what was recorded before the pause and after it, as
    // long as the test's own clock says those parts were (a loaded machine
    // stretches them), and none of the pause.
    void recordPauseResumeStop()
    {
        QVERIFY(toRecording());
        QElapsedTimer clock; // the recording runs by now
        clock.start();
        QTest::qWait(2000);
        const qint64 pauseAsked = clock.elapsed();
        QVERIFY(clickControl("videoPause"));
        QVERIFY(waitFor([&] { return controlReads("videoPause", QStringLiteral("Aufnahme fortsetzen")); }));
        const qint64 paused = clock.elapsed();
        QTest::qWait(1000);
        const qint64 resumeAsked = clock.elapsed();
        QVERIFY(clickControl("videoPause"));
        QVERIFY(waitFor([&] {
            return controlReads("videoPause", QStringLiteral("Aufnahme pausieren")) && controlEnabled("videoPause");
        }));
        const qint64 resumed = clock.elapsed();
        QTest::qWait(1000);
        const qint64 stopAsked = clock.elapsed();
        const qint64 stopAskedAfterCountdown = m_countdownEnded.elapsed();
        QVERIFY(clickControl("videoStop"));

        const CaptureOutcome outcome = awaitOutcome();
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        QVERIFY(QFileInfo(outcome.videoPath).isFile());
        QVERIFY(QFileInfo(outcome.videoPath + QStringLiteral(".cursor.json")).isFile());
        QVERIFY(QFileInfo(outcome.videoPath).fileName().startsWith(QStringLiteral("Glimmora-")));
        const double seconds = checkVideo(outcome.videoPath);
        // At least from the start to the pause asked for and from the
        // confirmed resume to the stop; at most all of it from the
        // countdown's end (the start asked for) but the time between the
        // confirmed pause and the resume asked for.
        const double least = (pauseAsked + stopAsked - resumed) / 1000.0 - 0.4;
        const double most = (stopAskedAfterCountdown - (resumeAsked - paused)) / 1000.0 + 0.8;
        QVERIFY2(seconds > least && seconds < most,
                 qPrintable(QStringLiteral("%1 s, expected %2 to %3").arg(seconds).arg(least).arg(most)));
    }

    // Restart after 1 s: a new countdown, and the file holds only what came
    // after it.
    void restartKeepsOnlyTheNewPart()
    {
        QVERIFY(toRecording());
        QTest::qWait(1000);
        QVERIFY(clickControl("videoRestart"));
        QVERIFY(waitFor([] { return shown<QLabel>("videoCountdown"); }));
        qint64 longestGap = 0;
        const QStringList again = countdownTexts(&longestGap);
        QString why;
        QVERIFY2(glimmora::test::countsDownFromThree(again, longestGap, &why), qPrintable(why));
        QVERIFY(waitFor([&] { return controlEnabled("videoStop"); }));
        QElapsedTimer clock; // the new part runs by now
        clock.start();
        QTest::qWait(1000);
        const qint64 stopAsked = clock.elapsed();
        const qint64 stopAskedAfterCountdown = m_countdownEnded.elapsed();
        QVERIFY(clickControl("videoStop"));
        const CaptureOutcome outcome = awaitOutcome();
        QVERIFY2(outcome.status == CaptureStatus::Captured, qPrintable(outcome.message));
        const double seconds = checkVideo(outcome.videoPath);
        // At least from the confirmed start to the stop; at most from the
        // countdown's end, when the start is asked for: the recording holds
        // its first frames from before the helper confirmed it records,
        // which on a starved machine is a while later.
        const double least = stopAsked / 1000.0 - 0.3;
        const double most = stopAskedAfterCountdown / 1000.0 + 0.7;
        QVERIFY2(seconds > least && seconds < most,
                 qPrintable(QStringLiteral("%1 s, expected %2 to %3").arg(seconds).arg(least).arg(most)));
    }

    // Discard ends cancelled and leaves no file of any kind.
    void discardLeavesNothing()
    {
        const QStringList before = recordings();
        QVERIFY(toRecording());
        QTest::qWait(500);
        QVERIFY(clickControl("videoDiscard"));
        const CaptureOutcome outcome = awaitOutcome();
        QCOMPARE(outcome.status, CaptureStatus::Cancelled);
        QVERIFY(outcome.videoPath.isEmpty());
        QCOMPARE(recordings(), before);
    }

private:
    // The X server has no KWin: its surfaces are plain windows.
    test::WindowedLayerShell m_windows;
    // A request up to the overlay on the grabbed screen, the region dragged;
    // true when the video button can be pressed.
    bool startAndSelect(bool required = true)
    {
        if (!m_surface || !m_surface->live()) {
            m_completed = std::make_unique<QSignalSpy>(m_service.get(), &CaptureService::completed);
            const qsizetype catalogs = m_catalog->catalogRequests.size();
            const qsizetype images = m_workspace->requests.size();
            CaptureRequest request;
            request.id = requestId();
            request.mode = CaptureTarget::Region;
            m_service->requestCapture(request);
            if (!waitFor([&] { return m_catalog->catalogRequests.size() > catalogs; }, 10000))
                return false;
            m_catalog->answerCatalog({}, QGuiApplication::primaryScreen()->geometry(), QPointF(1, 1));
            if (!waitFor([&] { return m_workspace->requests.size() > images; }, 10000))
                return false;
            m_workspace->answer(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), 1.0);
            m_surface = nullptr;
            waitFor([&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* surface = dynamic_cast<CaptureSelectionSurface*>(widget);
                    if (surface && surface->live() && surface->overlay().ready() && !surface->overlay().inputBlocked())
                        m_surface = surface;
                }
                return m_surface || !m_completed->isEmpty();
            }, 10000);
            if (!m_surface)
                return false;
            drag(m_surface, region.topLeft(), region.topLeft() + QPoint(region.width(), region.height()));
            if (!waitFor([&] { return m_surface->overlay().selectionPending(); }, 5000))
                return false;
        }
        auto* video = m_surface->findChild<QPushButton*>(QStringLiteral("selectionVideo"));
        if (!video || !video->isEnabled()) {
            if (required)
                qWarning("the video target is not offered: %s",
                         qPrintable(m_surface->overlay().videoUnavailableReason()));
            // Let the recorder's probe arrive and the panel repaint.
            return false;
        }
        return true;
    }

    bool toOptions()
    {
        if (!startAndSelect())
            return false;
        m_surface->findChild<QPushButton*>(QStringLiteral("selectionVideo"))->click();
        m_surface = nullptr;
        if (waitFor([] { return shown<QToolButton>("videoRecord"); }, 10000))
            return true;
        qWarning("the recording options did not show");
        return false;
    }

    bool toRecording()
    {
        if (!toOptions())
            return false;
        shown<QToolButton>("videoRecord")->click();
        if (!waitFor([] { return shown<QLabel>("videoCountdown"); })) {
            qWarning("no countdown");
            return false;
        }
        qint64 longestGap = 0;
        const QStringList texts = countdownTexts(&longestGap);
        QString why;
        if (!glimmora::test::countsDownFromThree(texts, longestGap, &why)) {
            qWarning("%s", qPrintable(why));
            return false;
        }
        if (waitFor([&] { return controlEnabled("videoStop"); }))
            return true;
        qWarning("the recording did not start: %s",
                 m_completed->isEmpty() ? "no outcome"
                                        : qPrintable(m_completed->first().at(1).value<CaptureOutcome>().message));
        return false;
    }

    // What the countdown shows until it goes, and the longest time between
    // two looks at it; `m_countdownEnded` starts then.
    QStringList countdownTexts(qint64* longestGap)
    {
        QStringList texts;
        QElapsedTimer sinceLook;
        sinceLook.start();
        while (QLabel* label = shown<QLabel>("videoCountdown")) {
            *longestGap = std::max(*longestGap, sinceLook.restart());
            if (texts.isEmpty() || texts.last() != label->text())
                texts.append(label->text());
            QTest::qWait(20);
        }
        m_countdownEnded.start();
        return texts;
    }

    static QToolButton* control(const char* name)
    {
        QWidget* controls = shown("videoRecordingControls");
        return controls ? controls->findChild<QToolButton*>(QLatin1String(name)) : nullptr;
    }

    // Clicks the recording control `name`; false, with a warning, when the
    // controls do not show it.
    static bool clickControl(const char* name)
    {
        QToolButton* button = control(name);
        if (!button) {
            qWarning("the recording controls do not show %s", name);
            return false;
        }
        button->click();
        return true;
    }

    static bool controlReads(const char* name, const QString& accessibleName)
    {
        const QToolButton* button = control(name);
        return button && button->accessibleName() == accessibleName;
    }

    static bool controlEnabled(const char* name)
    {
        const QToolButton* button = control(name);
        return button && button->isEnabled();
    }

    static void move(QWidget* surface, const QPoint& global, Qt::MouseButtons buttons = {})
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(surface->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(surface, &event);
    }

    static void drag(QWidget* surface, const QPoint& from, const QPoint& to)
    {
        move(surface, from);
        QTest::mousePress(surface, Qt::LeftButton, {}, surface->mapFromGlobal(from));
        move(surface, (from + to) / 2, Qt::LeftButton);
        move(surface, to, Qt::LeftButton);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, surface->mapFromGlobal(to));
    }

    CaptureOutcome awaitOutcome()
    {
        if (!waitFor([&] { return !m_completed->isEmpty(); }))
            return {};
        return m_completed->first().at(1).value<CaptureOutcome>();
    }

    // H.264 of the region's size at 30 fps, every frame the pattern's
    // colours only (no corner mark, no covering window), the bar moving at
    // its speed. Returns the duration in seconds.
    double checkVideo(const QString& path)
    {
        const QJsonObject probe = QJsonDocument::fromJson(
            runTool(m_ffprobe, {"-v", "error", "-show_entries",
                                "format=duration:stream=codec_type,codec_name,width,height,avg_frame_rate", "-of",
                                "json", path})).object();
        const QJsonArray streams = probe.value("streams").toArray();
        if (streams.size() != 1) {
            qWarning("streams: %lld", qlonglong(streams.size()));
            return -1;
        }
        const QJsonObject video = streams.first().toObject();
        const bool format = video.value("codec_name").toString() == QLatin1String("h264")
            && video.value("width").toInt() == region.width() && video.value("height").toInt() == region.height()
            && video.value("avg_frame_rate").toString() == QLatin1String("30/1");
        if (!format) {
            qWarning("stream: %s", QJsonDocument(video).toJson(QJsonDocument::Compact).constData());
            return -1;
        }
        const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();

        const QByteArray pixels = runTool(m_ffmpeg, {"-v", "error", "-nostdin", "-i", path, "-f", "rawvideo",
                                                     "-pix_fmt", "rgb24", "pipe:1"}, 30000);
        const int width = region.width();
        const qsizetype frameBytes = qsizetype(width) * region.height() * 3;
        if (pixels.isEmpty() || pixels.size() % frameBytes != 0)
            return -1;
        const int frames = int(pixels.size() / frameBytes);
        const auto frameImage = [&](int frame) {
            return QImage(reinterpret_cast<const uchar*>(pixels.constData()) + frame * frameBytes, width,
                          region.height(), width * 3, QImage::Format_RGB888);
        };
        qint64 foreign = 0;
        int firstForeign = -1;
        QStringList where;
        QList<int> lefts;
        for (int frame = 0; frame < frames; ++frame) {
            const auto* picture = reinterpret_cast<const uchar*>(pixels.constData()) + frame * frameBytes;
            // Blue, white or a blend of them, never dark: a corner mark's
            // shadow (at most 70 in every channel over the blue) or a
            // window's clear pixels would be. Where the bar's edge falls
            // inside a chroma block, the blue pixel beside it takes some of
            // the white's chroma and was seen as dark as (33, 16, 119).
            qint64 inFrame = 0;
            for (qsizetype i = 0; i < frameBytes; i += 3) {
                if (std::max({picture[i], picture[i + 1], picture[i + 2]}) < 100) {
                    if (inFrame == 0)
                        where << QStringLiteral("%1@%2,%3").arg(frame).arg((i / 3) % width).arg((i / 3) / width);
                    if (firstForeign < 0)
                        firstForeign = frame;
                    ++inFrame;
                }
            }
            foreign += inFrame;
            const uchar* row = picture + (region.height() / 2) * width * 3;
            int left = -1;
            for (int x = 1; x < width && left < 0; ++x) {
                if (row[3 * x] > 190 && row[3 * x - 3] <= 190)
                    left = x;
            }
            lefts.append(left);
        }
        frameImage(frames / 2).save(QDir::temp().filePath(QStringLiteral("glimmora-video-capture-frame.png")));
        if (foreign > 0) {
            // The frame that shows them, for whoever looks into the failure.
            frameImage(firstForeign).save(QDir::temp().filePath(QStringLiteral("glimmora-video-capture-dark.png")));
            qWarning("%lld dark pixels in %d frames, first at %s", qlonglong(foreign), frames,
                     qPrintable(where.mid(0, 12).join(QLatin1Char(' '))));
            return -1;
        }
        // The bar moves at the pattern's speed; a recording that goes on
        // from a frozen one shows it standing still.
        const BarMotion motion = barMotion(lefts);
        if (motion.moves < 3) {
            qWarning("the bar moves only %d times in %d frames", motion.moves, frames);
            return -1;
        }
        if (qAbs(motion.pixelsPerFrame - barSpeed / fps) > 1.5) {
            qWarning("speed %f pixels per frame over %d moves", motion.pixelsPerFrame, motion.moves);
            return -1;
        }
        return seconds;
    }

    QString m_ffmpeg;
    QString m_ffprobe;
    // Since the last countdown went, which is when the recording is asked to start.
    QElapsedTimer m_countdownEnded;
    QProcess m_pattern;
    FakeBridge* m_catalog = nullptr;
    FakeBackend* m_workspace = nullptr;
    std::unique_ptr<LinuxCaptureService> m_service;
    std::unique_ptr<QSignalSpy> m_completed;
    QPointer<CaptureSelectionSurface> m_surface;
};

GLIMMORA_XCB_TEST_MAIN(VideoCaptureEndToEndTest)
#include "tst_videocaptureendtoend.moc"
