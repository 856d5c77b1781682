/*
 * Replaces the collaborators of the capture service with recorders: a call is stored or counted,
 * and with few exceptions nothing more happens until the test sends the answer as a signal. Rig
 * builds these fakes, hands their ownership to the service through Setup and keeps raw pointers,
 * which are valid only while the service lives. A request goes from Rig::request into the service,
 * out to a fake bridge or backend, back through an answer method, and ends as a row in the
 * completed spy. The waiting helpers run the event loop for steps that are deferred or timed.
 */
#pragma once

// In-process stand-ins for the components of LinuxCaptureService, and a
// service that lets a test put a request into any phase.

#include "support/stderrcapture.h"
#include "capture/scrollfakes.h"
#include "capture/captureflow.h"
#include "capture/layoutintegrity.h"
#include "capture/videocapturepanel_p.h"
#include "capture/videorecordingservice.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxcaptureservice_p.h"
#include "platform/linux/linuxcaptureservicebridge.h"
#include "recordinglayershell.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <type_traits>

namespace glimmora::test {

// The portal's capture service, as the service above it sees it. Named
// apart from the test fixtures' D-Bus portal (support/fakeportal.h): two
// classes of one name in one program break its destructor calls.
class FakePortalCapture : public CaptureService
{
public:
    // Handed out as a copy on each query, so a test may change it at any time. No signal announces
    // such a change; a refresh is merely counted.
    CaptureCapabilities record;
    QList<CaptureRequest> requests;
    QStringList cancels;
    int refreshes = 0;

    FakePortalCapture()
    {
        record.backend = QStringLiteral("xdg-desktop-portal");
        record.platform = QStringLiteral("wayland");
        record.systemSelection = CaptureAvailability::Available;
        record.screenshotPortalVersion = 2;
        record.globalShortcutsPortalVersion = 1;
        record.detail = QStringLiteral("Portal bereit.");
    }

    CaptureCapabilities capabilities() const override { return record; }
    void refreshCapabilities() override { ++refreshes; }
    void requestCapture(const CaptureRequest& request) override { requests.append(request); }
    void cancel(const QString& requestId) override
    {
        cancels.append(requestId);
        // A real portal answers its own cancel; the service must not take
        // that for a second answer.
        CaptureOutcome cancelled;
        cancelled.status = CaptureStatus::Cancelled;
        // Emitted before cancel() returns, so the service receives this answer while it is still
        // inside its own cancelling code.
        Q_EMIT completed(requestId, cancelled);
    }
};

// One class serves every bridge role in Rig. Each role gets its own instance, so a test can tell
// from the list that grew which part of the service asked.
class FakeBridge : public KWinBridge
{
public:
    QStringList catalogRequests;
    QStringList layoutRequests;
    QList<QStringList> raiseRequests; // id, window id
    QStringList cancels;
    // When set, every fingerprint request is answered on the next turn of
    // the event loop with this fingerprint.
    QString autoFingerprint;

    void requestCatalog(const QString& id) override { catalogRequests.append(id); }
    void requestRaiseWindow(const QString& id, const QString& windowId) override
    {
        raiseRequests.append({id, windowId});
    }
    void requestLayoutFingerprint(const QString& id) override
    {
        layoutRequests.append(id);
        // The lambda reads autoFingerprint when the timer fires, not when the request is made. A
        // test that changes the text in between therefore changes the answer already on its way.
        // Going through the event loop also keeps the answer from arriving while the service is
        // still inside its request call.
        if (!autoFingerprint.isEmpty()) {
            QTimer::singleShot(0, this, [this, id] { Q_EMIT layoutReady(id, autoFingerprint, QString()); });
        }
    }
    // Only noted. An automatic answer that is already scheduled still goes out after this, so the
    // service has to recognise it as outdated by its id.
    void cancel(const QString& id) override { cancels.append(id); }

    // Answers the newest request and needs at least one, because last() must not be called on an
    // empty list. The entry stays in the list, so calling this twice sends the same id twice,
    // which tests use to check that a repeated answer is ignored.
    void answer(const QString& fingerprint, const QString& error = QString())
    {
        Q_EMIT layoutReady(layoutRequests.last(), fingerprint, error);
    }
    void answerCatalog(const QList<WindowCandidate>& windows, const QRect& workspace, const QPointF& cursor,
                       const QString& error = QString())
    {
        Q_EMIT catalogReady(catalogRequests.last(), windows, workspace, cursor, error);
    }
    void answerRaise(const QRectF& frame, const QString& error = QString())
    {
        // Element 0 of the newest entry is the request id and element 1 the window id; the answer
        // must carry the request id.
        Q_EMIT windowRaised(raiseRequests.last().at(0), frame, error);
    }
};

// Takes workspace and window requests alike and holds them open until the test calls answer().
// Nothing completes by itself, not even after cancel(), so a test can also deliver a result that
// comes too late.
class FakeBackend : public CaptureBackend
{
public:
    KWinBackendStatus current{1, QStringLiteral("KDE-Aufnahme bereit."), 2};
    QStringList requests;
    QList<QStringList> windowRequests; // id, window handle
    QStringList cancels;
    int refreshes = 0;

    KWinBackendStatus status() const override { return current; }
    void refresh() override { ++refreshes; }
    // Only the id is kept; the two unnamed arguments are dropped, so tests cannot check them
    // through this fake.
    void request(const QString& id, const QString&, bool) override
    {
        requests.append(id);
        order.append(id);
    }
    void requestWindow(const QString& id, const QString& handle) override
    {
        windowRequests.append({id, handle});
        order.append(id);
    }
    void cancel(const QString& id) override { cancels.append(id); }

    // Answers the last request (workspace or window) with this image.
    void answer(const QImage& image, double scale, const QDateTime& time = QDateTime::currentDateTimeUtc())
    {
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = image;
        outcome.time = time;
        Q_EMIT completed(lastId(), outcome, scale);
    }
    // Passes the outcome on as given, for failures, cancellations or captured images with unusual
    // fields.
    void answer(const CaptureOutcome& outcome, double scale = 1.0) { Q_EMIT completed(lastId(), outcome, scale); }
    QString lastId() const { return order.last(); }
    // Needed beside the two request lists because they cannot show which of them grew last, and
    // answer() has to reply to the newest request of either kind.
    QStringList order; // ids of every request, in order
};

// A recorder whose state moves only where the test or stop() moves it. Starting, pausing,
// resuming, restarting and cancelling are just counted, so a test must follow them with enter() or
// complete() to play the recorder's reaction.
class FakeRecording : public VideoRecordingService
{
public:
    VideoRecordingCapabilities offered;
    // Tests may assign this directly to set the scene silently; enter() does the same but also
    // emits stateChanged.
    VideoRecordingState current = VideoRecordingState::Idle;
    int refreshes = 0;
    int stops = 0;
    int cancels = 0;
    int pauses = 0;
    int resumes = 0;
    int restarts = 0;
    int starts = 0;
    bool announceStop = false; // stop() reports Stopping at once, as the real one does
    QList<VideoRecordingOptions> preparedOptions;

    VideoRecordingCapabilities capabilities() const override { return offered; }
    VideoRecordingState state() const override { return current; }
    // Answers at once, the way a cached probe does.
    void refreshCapabilities() override
    {
        ++refreshes;
        Q_EMIT capabilitiesChanged(offered);
    }
    void prepare(const VideoRecordingOptions& options) override { preparedOptions.append(options); }
    void start() override { ++starts; }
    // The state becomes Stopping in either case, so a later state() query sees it. Only the signal
    // depends on announceStop. The recording still counts as unfinished until the test calls
    // complete().
    void stop() override
    {
        ++stops;
        current = VideoRecordingState::Stopping;
        if (announceStop)
            Q_EMIT stateChanged(current);
    }
    void cancel() override { ++cancels; }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    void restart() override { ++restarts; }

    // Plays the end of a recording. The state is Idle and announced before the outcome is sent, so
    // a slot on completed() that asks for state() no longer sees a running recorder.
    void complete(qint32 status, const QString& filePath, CaptureErrorCode code = CaptureErrorCode::NoError,
                  const QString& message = QString())
    {
        VideoRecordingOutcome outcome;
        outcome.status = status;
        outcome.code = code;
        outcome.message = message;
        outcome.filePath = filePath;
        current = VideoRecordingState::Idle;
        Q_EMIT stateChanged(current);
        Q_EMIT completed(outcome);
    }
    // Moves to `state` and says so, the way the helper's notices do.
    void enter(VideoRecordingState state)
    {
        current = state;
        Q_EMIT stateChanged(state);
    }
};

// A scrolling controller over scripted components whose lifecycle calls
// the test sees and steers; with `real` set they reach the controller.
template<typename Controller>
class FakeScrollOf : public Controller
{
public:
    // Off, the fake keeps the real lifecycle code out and isRunning() returns the flag below. On,
    // the running flag is ignored, while probes and cancels are still recorded before the call is
    // passed on.
    bool real = false;
    bool running = false;
    int cancels = 0;
    QList<WindowCandidate> probes;
    FakeCatalog* catalog = nullptr;
    FakeGrabber* grabber = nullptr;
    FakePositioner* positioner = nullptr;

    // The base class is constructed first and takes the components with it, so their addresses can
    // be fetched only afterwards, from made(). They belong to the controller and are valid as long
    // as it lives.
    FakeScrollOf()
        : Controller(components())
    {
        catalog = made().catalog;
        grabber = made().grabber;
        positioner = made().positioner;
    }

    bool isRunning() const override { return real ? Controller::isRunning() : running; }
    void probe(const WindowCandidate& window) override
    {
        probes.append(window);
        if (real)
            Controller::probe(window);
    }
    void cancel() override
    {
        ++cancels;
        if (real)
            Controller::cancel();
    }

private:
    // Carries the component addresses past the base constructor. Members of FakeScrollOf cannot do
    // this: they are initialised after the base, and their nullptr defaults would wipe out what
    // had been stored.
    struct Made
    {
        FakeCatalog* catalog = nullptr;
        FakeGrabber* grabber = nullptr;
        FakePositioner* positioner = nullptr;
    };
    // The components made for the controller under construction.
    static Made& made()
    {
        // Each instantiation of the template has its own copy, so the automatic and the manual
        // controller do not overwrite each other. A second controller of the same kind does
        // replace the entry, which is why the constructor copies the pointers at once.
        static Made last;
        return last;
    }
    static typename Controller::Components components()
    {
        typename Controller::Components parts;
        made() = Made{new FakeCatalog, new FakeGrabber, nullptr};
        parts.kwin.reset(made().catalog);
        parts.captureBackend.reset(made().grabber);
        // Only the automatic controller has a scrollService part, so the assignment must not even
        // be compiled for the manual one. There, positioner stays null.
        if constexpr (std::is_same_v<Controller, ScrollCaptureController>) {
            made().positioner = new FakePositioner;
            parts.scrollService.reset(made().positioner);
        }
        return parts;
    }
};
using FakeScroll = FakeScrollOf<ScrollCaptureController>;
using FakeManualScroll = FakeScrollOf<ManualScrollController>;

// Records both kinds of probe in separate lists, each entry with its request id first, and emits
// nothing in return.
class FakeReader : public AccessibilityRegionReader
{
public:
    QList<QPair<QString, WindowCandidate>> probes;
    QList<QPair<QString, QList<WindowCandidate>>> snapshots;
    int cancels = 0;

    void probe(const QString& id, const WindowCandidate& window) override { probes.append({id, window}); }
    void probeBrowserSnapshot(const QString& id, const QList<WindowCandidate>& windows) override
    {
        snapshots.append({id, windows});
    }
    void cancel() override { ++cancels; }
};

// Counts the resets and still performs them, so the panel's real state stays correct for the rest
// of the test.
class FakeScrollPanel : public ManualScrollPanel
{
public:
    int resets = 0;
    void reset() override
    {
        ++resets;
        ManualScrollPanel::reset();
    }
};

// A list of screens under the test's control. Changing the list and announcing the change are
// separate, which lets a test build states where Qt lags behind the desktop.
class FakeScreens : public CaptureScreens
{
public:
    QList<CaptureScreen> list;

    QList<CaptureScreen> screens() const override { return list; }

    // The list is changed before the signal, so a slot that reads screens() already sees the new
    // screen. The id may differ from the one a screen of the same name had before, as after a
    // reconnection.
    void add(const CaptureScreen& screen)
    {
        list.append(screen);
        Q_EMIT screenAdded();
    }
    // Removes every entry of that name. The signal goes out even if no entry matched.
    void remove(const QString& name)
    {
        list.removeIf([&](const CaptureScreen& screen) { return screen.name == name; });
        Q_EMIT screenRemoved();
    }
    // Changes a screen without telling anyone, as a platform that is late
    // with its notification would.
    void move(const QString& name, const QRect& geometry)
    {
        for (CaptureScreen& screen : list) {
            if (screen.name == name)
                screen.geometry = geometry;
        }
    }
    // Reports a change without making one; a test that wants a real change calls move() first.
    void notifyChanged() { Q_EMIT screenChanged(); }
};

inline CaptureScreen screen(const QString& name, const QRect& geometry, const QString& id)
{
    return {name, geometry, id};
}

// Gives the test what a capture flow would otherwise set, and lets it look
// at the flow's state.
class ProbeService : public LinuxCaptureService
{
public:
    using LinuxCaptureService::LinuxCaptureService;
    using Probe = LinuxCaptureServiceProbe;

    // The methods here hand the service to LinuxCaptureServiceProbe and add no logic of their own,
    // so what a test observes is the service's behaviour.
    bool checkDesktopCoordinates() { return Probe::checkDesktopCoordinates(*this); }
    void completeOrigin(const QString& application, const QString& website)
    {
        Probe::completeOrigin(*this, application, website);
    }
    QString currentQtLayout(bool withScreenIds) const { return Probe::currentQtLayout(*this, withScreenIds); }
    void fail(CaptureErrorCode code, const QString& message) { Probe::fail(*this, code, message); }
    void finish(CaptureOutcome outcome) { Probe::finish(*this, std::move(outcome)); }
    void verifyLayout(std::function<void()> continuation) { Probe::verifyLayout(*this, std::move(continuation)); }
    QImage visibleWindowSnapshot(const QString& id, QRectF* frame) const
    {
        return Probe::visibleWindowSnapshot(*this, id, frame);
    }
    QRect frozenWindowPixels(const QRectF& logicalRect, const QSize& imageSize) const
    {
        return Probe::frozenWindowPixels(*this, logicalRect, imageSize);
    }

    int phase() const { return Probe::phase(*this); }
    // Sets the number alone. Whatever a real flow would have started on its way to that phase,
    // such as requests to the bridges, has not happened, so tests first bring up a request with
    // startKWin() and then jump.
    void setPhase(int phase) { Probe::setPhase(*this, phase); }
    void setOriginPending(bool pending) { Probe::setOriginPending(*this, pending); }
    void setKdeWorkspace(const QRect& workspace) { Probe::setKdeWorkspace(*this, workspace); }
    CaptureSelectionOverlay& overlay() { return Probe::overlay(*this); }
    const QImage& frozenImage() const { return Probe::frozenImage(*this); }
    double frozenScale() const { return Probe::frozenScale(*this); }
    QString acceptedPreviewId() const { return Probe::acceptedPreviewId(*this); }
    QRectF acceptedPreviewFrame() const { return Probe::acceptedPreviewFrame(*this); }
    QRect acceptedPreviewPixels() const { return Probe::acceptedPreviewPixels(*this); }
    // A raised preview of `frame`, as if the window had been raised and captured.
    void acceptRaisedPreview(const QString& id, const QRectF& frame) { Probe::acceptRaisedPreview(*this, id, frame); }
};

// A service over fakes that the test keeps pointers to. The selection
// overlay is the real one, shown offscreen through a layer-shell stand-in.
struct Rig
{
    std::unique_ptr<RecordingLayerShell> layerShell = std::make_unique<RecordingLayerShell>();
    FakePortalCapture* portal = new FakePortalCapture;
    FakeBridge* catalog = new FakeBridge;
    FakeBridge* layout = new FakeBridge;
    FakeBridge* raise = new FakeBridge;
    FakeBridge* alphaCatalog = new FakeBridge;
    FakeBridge* previewCatalog = new FakeBridge;
    FakeBridge* originCatalog = new FakeBridge;
    FakeBackend* backend = new FakeBackend;
    FakeBackend* windowBackend = new FakeBackend;
    FakeBackend* alphaBackend = new FakeBackend;
    FakeBackend* previewBackend = new FakeBackend;
    FakeBackend* lookBackend = new FakeBackend;
    FakeRecording* recording = new FakeRecording;
    VideoCapturePanel* panel = new VideoCapturePanel;
    FakeScroll* scroll = new FakeScroll;
    FakeManualScroll* manualScroll = new FakeManualScroll;
    FakeScrollPanel* manualPanel = new FakeScrollPanel;
    FakeReader* workspaceReader = new FakeReader;
    FakeReader* regionReader = nullptr; // only with `withRegionReader`
    FakeScreens* screens = new FakeScreens;
    // Owns the fakes once the constructor has run, apart from layerShell, which stays with Rig.
    std::unique_ptr<ProbeService> service;
    std::unique_ptr<QSignalSpy> completed;

    // Fills a Setup with the fakes and moves it into the service. The flags decide whether the two
    // accessibility readers are present, since the service can be built without them.
    explicit Rig(const QString& platformName = QStringLiteral("wayland"),
                 const LinuxCaptureService::Timing& timing = fastTiming(), bool withWorkspaceReader = false,
                 bool withRegionReader = false)
    {
        // Two screens side by side. Together they cover 0,0 with 3840 by 1080, which is what a
        // test must report as the KDE workspace if both sides are to agree.
        screens->list = {screen(QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), QStringLiteral("a1")),
                         screen(QStringLiteral("DP-2"), QRect(1920, 0, 1920, 1080), QStringLiteral("b2"))};
        LinuxCaptureService::Setup setup;
        setup.scrollController.reset(scroll);
        setup.manualScrollController.reset(manualScroll);
        setup.manualScrollPanel.reset(manualPanel);
        if (withWorkspaceReader)
            setup.workspaceBrowserReader.reset(workspaceReader);
        if (withRegionReader) {
            regionReader = new FakeReader;
            setup.regionReader.reset(regionReader);
        }
        setup.previewCatalog.reset(previewCatalog);
        setup.previewBackend.reset(previewBackend);
        setup.lookBackend.reset(lookBackend);
        setup.originCatalog.reset(originCatalog);
        setup.recordingService.reset(recording);
        setup.videoPanel.reset(panel);
        setup.portalService.reset(portal);
        setup.workspaceBackend.reset(backend);
        setup.catalog.reset(catalog);
        setup.layoutBridge.reset(layout);
        setup.raiseBridge.reset(raise);
        setup.windowBackend.reset(windowBackend);
        setup.alphaCatalog.reset(alphaCatalog);
        setup.alphaBackend.reset(alphaBackend);
        setup.screens.reset(screens);
        setup.platformName = platformName;
        setup.timing = timing;
        // Without the flag nobody takes the reader over, so it is freed here. Tests may touch
        // workspaceReader only if they asked for it.
        if (!withWorkspaceReader)
            delete workspaceReader;
        detail::setLayerShellBackendForTesting(layerShell.get());
        service = std::make_unique<ProbeService>(std::move(setup));
        detail::setLayerShellBackendForTesting(nullptr);
        completed = std::make_unique<QSignalSpy>(service.get(), &CaptureService::completed);
    }
    // The spy goes before the service it watches. Resetting the service also ends the fakes, so no
    // raw pointer above may be used after that.
    ~Rig()
    {
        completed.reset();
        service.reset();
    }

    // Delays short enough for tests, yet with room between them: a reconnect wait of 150 ms holds
    // many polls 5 ms apart, and the longest delay, 200 ms, is far below the 3000 ms that
    // waitUntil() allows by default.
    static LinuxCaptureService::Timing fastTiming()
    {
        LinuxCaptureService::Timing timing;
        timing.lookIntervalMs = 5;
        timing.lookStillMs = 0;
        timing.reverifyMs = 5;
        timing.settleMs = 200;
        timing.settleInCheckMs = 180;
        timing.reconnectMs = 150;
        timing.reconnectPollMs = 5;
        timing.refreshCatalogMs = 5;
        return timing;
    }

    CaptureSelectionOverlay& overlay() { return service->overlay(); }

    void request(const QString& id, CaptureTarget target, bool fromGamingMode = false)
    {
        CaptureRequest request;
        request.id = id;
        request.mode = target;
        request.fromGamingMode = fromGamingMode;
        service->requestCapture(request);
    }

    // A KWin request whose first layout check has passed: phase 2, the
    // catalogue asked for.
    void startKWin(const QString& id, const QString& fingerprint = QStringLiteral("fp-1"),
                   CaptureTarget target = CaptureTarget::WindowOrRegion)
    {
        request(id, target);
        // Works only if the service asked for the fingerprint within request(), since answer()
        // replies to an entry that must already exist. The text given here becomes the one that
        // later answers are compared with.
        layout->answer(fingerprint);
    }

    // Row index of the spy, then argument 0 for the id and 1 for the outcome. Check the size of
    // completed first; at() requires an existing row.
    QString completedId(int index = 0) const { return completed->at(index).at(0).toString(); }
    CaptureOutcome outcome(int index = 0) const { return completed->at(index).at(1).value<CaptureOutcome>(); }
};

using glimmora::test::StderrCapture;

// Builds the exact line of a diagnostic without values, to be compared byte by byte. The reason is
// inserted without escaping. For screen_reconnect_wait the result is
// {"event":"capture-diagnostic","reason":"screen_reconnect_wait"}.
inline QByteArray fixedDiagnostic(const char* reason)
{
    return QByteArray(R"({"event":"capture-diagnostic","reason":")") + reason + "\"}";
}

// Spins the event loop in short steps until `done` holds.
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 3000)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline on each round, so one that already holds needs
    // no event processing, and one that comes true during the last step still counts.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QTest::qSleep(1);
    }
    return true;
}

// Runs for the whole time whatever happens. Use it to show that something does not occur, where
// waiting for a condition would prove nothing.
inline void spin(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QTest::qSleep(1);
    }
}

} // namespace glimmora::test

// The expression is evaluated again on each round and its text becomes the failure message.
// QVERIFY2 returns from the enclosing function on failure, so this belongs directly in a test
// function that returns void.
#define WAIT_FOR(expr) QVERIFY2(glimmora::test::waitUntil([&] { return bool(expr); }), #expr)
