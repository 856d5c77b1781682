// The screen video road of LinuxCaptureService with a stand-in recorder and
// the real recording panel on two offscreen screens: the region, the options
// surface, the video file, the countdown, the panel following the recorder,
// cancelling, failures and the one outcome.

#include "recordinglayershell.h"
#include "tst_linuxcaptureservicefakes.h"

#include "support/twoscreens.h"

#include <QAbstractButton>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Bounding box of the two screens set up in Video: 1280 + 1920 gives the width of 3200, and the
// taller screen gives the height of 1080. Catalog answers and the frozen image use it too, so it
// has to change together with the screen list.
const QRect workspace(0, 0, 3200, 1080);

// Fixture that walks a capture forward in stages: recording() calls options(), which calls
// select(). Each stage returns false at its first failed step instead of using QVERIFY, which only
// works in functions returning void. The tests wrap the call in QVERIFY themselves.
struct Video
{
    explicit Video(bool available = true)
    {
        rig.layout->autoFingerprint = QStringLiteral("fp-1");
        rig.screens->list = {screen(QStringLiteral("Left"), QRect(0, 0, 1280, 800), QStringLiteral("a1")),
                             screen(QStringLiteral("Right"), QRect(1280, 0, 1920, 1080), QStringLiteral("b2"))};
        // The whole offer is filled in before refreshCapabilities(), so the refresh finds
        // availability, cursor and reason text together.
        rig.recording->offered.available = available;
        rig.recording->offered.cursor = true;
        rig.recording->offered.detail = available ? QString() : QStringLiteral("Kein Rekorder.");
        rig.recording->refreshCapabilities();
        setVideoPanelTrayAvailableForTesting(false);
    }
    // The tray override is set through a free function and does not belong to the rig, so it is
    // lifted here to keep it from reaching the next test.
    ~Video() { setVideoPanelTrayAvailableForTesting(std::nullopt); }

    // Up to the overlay on the frozen desktop.
    bool select(bool fromGamingMode = false)
    {
        CaptureRequest request;
        request.id = requestId();
        request.mode = CaptureTarget::WindowOrRegion;
        request.fromGamingMode = fromGamingMode;
        rig.service->requestCapture(request);
        if (!waitUntil([&] { return rig.catalog->catalogRequests.size() == 1; }))
            return false;
        rig.catalog->answerCatalog({}, workspace, QPointF(10, 10));
        if (!waitUntil([&] { return !rig.backend->requests.isEmpty(); }))
            return false;
        // The frozen desktop has the size of the workspace, 3200 by 1080, so it covers both
        // screens.
        QImage frozen(workspace.size(), QImage::Format_ARGB32);
        frozen.fill(QColor(30, 90, 150));
        rig.backend->answer(frozen, 1.0);
        // Both conditions are needed, because the callers go on to emit signals from the overlay.
        // Phase 4 is what the service reports while the overlay is up.
        return waitUntil([&] { return rig.service->phase() == 4 && rig.overlay().ready(); });
    }

    // Up to the options surface around `region`.
    bool options(const QRectF& region = QRectF(100, 100, 400, 300))
    {
        if (!select())
            return false;
        // Emitting the overlay's signal replaces a mouse drag and hands the service the rectangle
        // unchanged, so tests can also send ones that are out of bounds or inverted.
        Q_EMIT rig.overlay().selectedVideoRegion(region);
        return waitUntil([&] { return rig.panel->phase() == VideoCapturePanel::Options; });
    }

    // Searches the options surface first and then the recording controls, as either may be missing
    // in a given phase. Returns null if neither holds the button; callers use the result
    // unchecked, so they must be in a phase that shows it.
    QAbstractButton* button(const char* name) const
    {
        QWidget* surface = VideoCapturePanelTest::surface(*rig.panel);
        QWidget* controls = VideoCapturePanelTest::controls(*rig.panel);
        QAbstractButton* found = surface ? surface->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
        return found ? found : controls ? controls->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
    }

    // Through prepare and the countdown into a running recording.
    bool recording()
    {
        if (!options())
            return false;
        button("videoRecord")->click();
        // The click must reach the recorder synchronously: there is no wait here, and anything but
        // exactly one prepare call ends the stage.
        if (rig.recording->preparedOptions.size() != 1)
            return false;
        // The recorder's side is played by hand, with the state entered before the matching signal
        // is emitted. prepared() is what lets the countdown run, and its end shows up as the first
        // start.
        rig.recording->enter(VideoRecordingState::Preparing);
        rig.recording->enter(VideoRecordingState::Prepared);
        Q_EMIT rig.recording->prepared();
        if (!waitUntil([&] { return rig.recording->starts == 1; }, 6000))
            return false;
        rig.recording->enter(VideoRecordingState::Recording);
        Q_EMIT rig.recording->recordingStarted();
        return rig.panel->phase() == VideoCapturePanel::Recording;
    }

    // Members are destroyed after the destructor body, so the rig still exists while the tray
    // override is being lifted.
    Rig rig;
};

// The folder in which the tests expect the service to place its videos. It is computed but not
// created here.
QString moviesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Glimmora");
}

} // namespace

class LinuxCaptureServiceVideoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The countdown's length is the panel's own test; here it only has to
    // pass.
    void initTestCase() { setVideoPanelCountdownStepForTesting(20); }
    void cleanupTestCase() { setVideoPanelCountdownStepForTesting(std::nullopt); }
    // Runs after every test function and every data row. A leftover folder would matter to the
    // test that needs a plain file at this very path.
    void cleanup() { QDir(moviesFolder()).removeRecursively(); }

    void regionEntersTheVideoPhase()
    {
        Video v;
        QVERIFY(v.options(QRectF(100, 100, 400, 300)));
        QCOMPARE(v.rig.service->phase(), 10);
        QVERIFY(v.rig.service->videoCaptureActive());
        // The frozen desktop is released once the region is chosen; the video phase no longer
        // holds it.
        QVERIFY(v.rig.service->frozenImage().isNull());
        QCOMPARE(v.rig.panel->options().region, QRect(100, 100, 400, 300));
        QCOMPARE(v.rig.panel->options().outputSize, QSize(400, 300));
        // The region spans x 100 to 500 and y 100 to 400, which lies wholly within Left's 1280 by
        // 800.
        QCOMPARE(v.rig.panel->screen()->name(), QStringLiteral("Left"));
        QVERIFY(VideoCapturePanelTest::surface(*v.rig.panel)->isVisible());
        QVERIFY(v.rig.completed->isEmpty());
    }

    // Two kinds of refusal: with fails false the selection is ignored and the overlay stays up;
    // with fails true the request ends with an error.
    void regionsThatAreRefused_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("gaming");
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<bool>("fails");
        QTest::newRow("recorder unavailable") << false << false << QRectF(10, 10, 100, 100) << false;
        QTest::newRow("still capture in a game") << true << true << QRectF(10, 10, 100, 100) << false;
        // 3100 + 200 is 3300 and 1000 + 200 is 1200, both past the 3200 by 1080 workspace. A
        // corner of 100 by 80 still overlaps, so this shows that such a region is refused, not
        // clipped.
        QTest::newRow("beyond the desktop") << true << false << QRectF(3100, 1000, 200, 200) << true;
        // Normalized, this would be a valid 100 by 100 rectangle at 200, 200. The expected failure
        // shows that negative sizes are not turned round.
        QTest::newRow("inverted") << true << false << QRectF(300, 300, -100, -100) << true;
    }
    void regionsThatAreRefused()
    {
        QFETCH(bool, available);
        QFETCH(bool, gaming);
        QFETCH(QRectF, region);
        QFETCH(bool, fails);
        Video v(available);
        QVERIFY(v.select(gaming));
        // The overlay never offers what it cannot do.
        QCOMPARE(v.rig.overlay().videoAvailable(), available && !gaming);
        // The reason text appears only when the recorder itself is missing. In the gaming row
        // video is off as well, but the reason stays empty.
        QCOMPARE(v.rig.overlay().videoUnavailableReason(),
                 gaming || available ? QString() : QStringLiteral("Kein Rekorder."));
        Q_EMIT v.rig.overlay().selectedVideoRegion(region);
        if (!fails) {
            // There is no event to wait for when nothing should happen, so the event loop gets a
            // short while in which a wrong outcome could appear.
            QTest::qWait(30);
            QCOMPARE(v.rig.service->phase(), 4);
            QVERIFY(v.rig.completed->isEmpty());
            return;
        }
        QCOMPARE(v.rig.completed->size(), 1);
        QCOMPARE(v.rig.outcome().error, CaptureErrorCode::InvalidRequest);
        QCOMPARE(v.rig.outcome().message, QStringLiteral("Der Videobereich ist ungültig."));
    }

    void prepareNamesAFreshFile()
    {
        Video v;
        QVERIFY(v.options());
        v.button("videoRecord")->click();
        QCOMPARE(v.rig.recording->preparedOptions.size(), 1);
        const VideoRecordingOptions options = v.rig.recording->preparedOptions.first();
        const QFileInfo file(options.outputPath);
        QCOMPARE(file.absolutePath(), QFileInfo(moviesFolder()).absoluteFilePath());
        // Date and time down to the second, then eight lowercase hex digits that keep names from
        // the same second apart.
        QVERIFY(QRegularExpression(QStringLiteral("^Glimmora-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-[0-9a-f]{8}\\.mp4$"))
                    .match(file.fileName())
                    .hasMatch());
        // At this point the path is only a name: preparing must not leave an empty file behind.
        QVERIFY(!file.exists());
        QCOMPARE(options.region, QRect(100, 100, 400, 300));
        QCOMPARE(options.outputSize, QSize(400, 300));
        QCOMPARE(options.fps, 30);
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Preparing);
    }

    void namesDifferWithinOneSecond()
    {
        // One timestamp serves all fifty names, so only the suffix can tell them apart. The set
        // drops duplicates, and a size of 50 therefore means no name came twice.
        const QDateTime now = QDateTime::currentDateTime();
        QSet<QString> names;
        for (int i = 0; i < 50; ++i)
            names.insert(detail::videoFileName(now));
        QCOMPARE(names.size(), 50);
    }

    void videoFolders()
    {
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // An empty base path falls back to the application data folder, and the call creates the
        // directory as well as naming it.
        const QString none = detail::videoFolder(QString());
        QCOMPARE(none, QDir::cleanPath(appData + QStringLiteral("/Glimmora")));
        QVERIFY(QFileInfo(none).isDir());
        // Mask of all group and other bits. The result must be zero: mode 0700 would pass, 0750
        // would not.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(none) & others, QFileDevice::Permissions());

        // The request id makes the base path unique, and removing it from the top takes the levels
        // a and b along.
        const QString nested = QDir::tempPath() + QStringLiteral("/glimmora-movies-") + requestId();
        QCOMPARE(detail::videoFolder(nested + QStringLiteral("/a/b")), nested + QStringLiteral("/a/b/Glimmora"));
        QDir(nested).removeRecursively();
    }

    void aFileInTheFolderPlaceFailsBeforeTheHelper()
    {
        Video v;
        // Only the parent is created, so that a plain file can then take the folder's own place
        // and make creating the folder fail.
        QVERIFY(QDir().mkpath(QFileInfo(moviesFolder()).absolutePath()));
        QFile blocker(moviesFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(v.options());
        v.button("videoRecord")->click();
        QCOMPARE(v.rig.completed->size(), 1);
        QCOMPARE(v.rig.outcome().error, CaptureErrorCode::IoError);
        QCOMPARE(v.rig.outcome().message, QStringLiteral("Der Videoordner konnte nicht angelegt werden."));
        QVERIFY(v.rig.recording->preparedOptions.isEmpty());
        // cleanup() removes a directory tree, but here the path is a plain file, so the test
        // deletes it itself.
        QFile::remove(moviesFolder());
    }

    void escapeOnTheOptionsCancels()
    {
        Video v;
        QVERIFY(v.options());
        QTest::keyClick(VideoCapturePanelTest::surface(*v.rig.panel), Qt::Key_Escape);
        WAIT_FOR(!v.rig.completed->isEmpty());
        QCOMPARE(v.rig.outcome().status, CaptureStatus::Cancelled);
        QCOMPARE(v.rig.outcome().message, QStringLiteral("Aufnahme abgebrochen."));
        QVERIFY(v.rig.recording->preparedOptions.isEmpty());
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Idle);
    }

    // Prepared, counted down, recorded, paused, resumed and stopped: the
    // panel follows the recorder's notices, the controls reach the recorder.
    void theWholeRoad()
    {
        Video v;
        QVERIFY(v.recording());
        // The origin is asked of a second catalog, apart from the one that answered select(). The
        // request stays open until the test answers it near the end.
        QCOMPARE(v.rig.originCatalog->catalogRequests.size(), 1); // the origin of the region
        QCOMPARE(VideoCapturePanelTest::corners(*v.rig.panel).size(), 1);
        QWidget* controls = VideoCapturePanelTest::controls(*v.rig.panel);
        QVERIFY(controls && controls->isVisible());
        // The controls must stay clear of the recorded region, or they would cover part of what is
        // being filmed.
        QVERIFY(!controls->geometry().intersects(QRect(100, 100, 400, 300)));

        Q_EMIT v.rig.recording->elapsedTimeConfirmed(66000);
        // 66000 milliseconds are one minute and six seconds.
        QCOMPARE(controls->findChild<QLabel*>(QStringLiteral("videoElapsed"))->text(), QStringLiteral("00:01:06"));

        v.button("videoPause")->click();
        QCOMPARE(v.rig.recording->pauses, 1);
        // The click alone only leads to Pausing; the panel shows Paused once the recorder has
        // entered that state.
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Pausing);
        v.rig.recording->enter(VideoRecordingState::Paused);
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Paused);
        // The same button resumes when the panel is paused.
        v.button("videoPause")->click();
        QCOMPARE(v.rig.recording->resumes, 1);
        v.rig.recording->enter(VideoRecordingState::Recording);
        Q_EMIT v.rig.recording->recordingStarted();
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Recording);

        v.button("videoStop")->click();
        QCOMPARE(v.rig.recording->stops, 1);
        v.rig.recording->enter(VideoRecordingState::Stopping);
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Finalizing);
        QVERIFY(VideoCapturePanelTest::corners(*v.rig.panel).isEmpty());

        v.rig.recording->complete(0, QStringLiteral("/v/Glimmora-x.mp4"));
        // A captured video waits for the origin of its region.
        QVERIFY(v.rig.completed->isEmpty());
        v.rig.originCatalog->answerCatalog({}, workspace, QPointF());
        WAIT_FOR(!v.rig.completed->isEmpty());
        QCOMPARE(v.rig.completed->size(), 1);
        const CaptureOutcome outcome = v.rig.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        QCOMPARE(outcome.videoPath, QStringLiteral("/v/Glimmora-x.mp4"));
        QVERIFY(outcome.image.isNull());
        // QSize(-1, -1) is the default, invalid size: a video outcome carries no measured size.
        QCOMPARE(outcome.measuredSize, QSize(-1, -1));
        QCOMPARE(v.rig.service->phase(), 0);
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Idle);
    }

    void restartAndDiscardReachTheRecorder()
    {
        Video v;
        QVERIFY(v.recording());
        v.button("videoRestart")->click();
        QCOMPARE(v.rig.recording->restarts, 1);
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Restarting);
        Q_EMIT v.rig.recording->restartPrepared();
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Countdown);
        // The counter includes the start made in recording(), so the restarted take is the second
        // one.
        QVERIFY(waitUntil([&] { return v.rig.recording->starts == 2; }, 6000));
        Q_EMIT v.rig.recording->recordingStarted();
        QCOMPARE(v.rig.panel->phase(), VideoCapturePanel::Recording);

        v.button("videoDiscard")->click();
        // Discarding goes through cancel and not stop. The outcome then arrives although the
        // origin catalog is never answered, so a discarded video does not wait for it.
        QCOMPARE(v.rig.recording->cancels, 1);
        QCOMPARE(v.rig.recording->stops, 0);
        v.rig.recording->complete(1, QString(), CaptureErrorCode::NoError, QStringLiteral("Aufnahme verworfen."));
        WAIT_FOR(!v.rig.completed->isEmpty());
        QCOMPARE(v.rig.outcome().status, CaptureStatus::Cancelled);
        QVERIFY(v.rig.outcome().videoPath.isEmpty());
    }

    // The panel reports a failure and then cancels itself, which asks for a
    // stop of its own: the recorder is stopped once, one outcome arrives.
    void failingPanelStopsOnce_data()
    {
        QTest::addColumn<bool>("announceStop");
        QTest::newRow("recorder answers later") << false;
        QTest::newRow("recorder says stopping at once") << true;
    }
    void failingPanelStopsOnce()
    {
        QFETCH(bool, announceStop);
        Video v;
        QVERIFY(v.recording());
        v.rig.recording->announceStop = announceStop;
        Q_EMIT v.rig.panel->presentationFailed(QStringLiteral("Der Aufnahmebildschirm wurde getrennt."));
        v.rig.panel->cancel();
        QCOMPARE(v.rig.recording->stops, 1);
        v.rig.recording->complete(0, QStringLiteral("/v/clip.mp4"));
        v.rig.originCatalog->answerCatalog({}, workspace, QPointF());
        WAIT_FOR(!v.rig.completed->isEmpty());
        // Leaves time for a second outcome to turn up before the count is checked.
        QTest::qWait(20);
        QCOMPARE(v.rig.completed->size(), 1);
        QCOMPARE(v.rig.outcome().videoPath, QStringLiteral("/v/clip.mp4"));
    }

    void failingPanelBeforeRecordingFails()
    {
        Video v;
        QVERIFY(v.options());
        Q_EMIT v.rig.panel->presentationFailed(QStringLiteral("Kein Platz."));
        v.rig.panel->cancel();
        // With nothing recorded yet, the failure is the outcome straight away, and the cancel that
        // follows neither adds another nor turns it into Cancelled.
        QCOMPARE(v.rig.completed->size(), 1);
        QCOMPARE(v.rig.outcome().error, CaptureErrorCode::Failed);
        QCOMPARE(v.rig.outcome().message, QStringLiteral("Kein Platz."));
        QCOMPARE(v.rig.recording->stops, 0);
    }

    void cancelWhilePreparingDiscards()
    {
        Video v;
        QVERIFY(v.options());
        v.button("videoRecord")->click();
        v.rig.recording->enter(VideoRecordingState::Preparing);
        v.rig.panel->cancel();
        QCOMPARE(v.rig.recording->cancels, 1);
        // Once preparing has begun, the recorder has to confirm the cancel first. The outcome
        // follows only when it completes, unlike a cancel on the options, where the recorder is
        // not involved.
        QVERIFY(v.rig.completed->isEmpty());
        v.rig.recording->complete(1, QString(), CaptureErrorCode::NoError, QStringLiteral("Aufnahme abgebrochen."));
        QCOMPARE(v.rig.completed->size(), 1);
        QCOMPARE(v.rig.outcome().status, CaptureStatus::Cancelled);
        QVERIFY(v.rig.outcome().videoPath.isEmpty());
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here for the
// Q_OBJECT code to be built.
GLIMMORA_TWO_SCREEN_TEST_MAIN(LinuxCaptureServiceVideoTest)
#include "tst_linuxcaptureservicevideo.moc"
