/*
 * Carries a capture request from admission to its `completed` signal. `requestCapture` resets the
 * per-request state and either hands the request to the portal or, after a layout check, asks for
 * the window catalogue. From there the signals wired in `connectComponents` move it on, and
 * handlers compare `m_phase`, the request id or the flow generation to tell a current answer from
 * a stale one. Requests end through `finish`, which may first hold an outcome back for the origin
 * lookup or for a recording that has to close its file. `cancel`, `fail` and the completion
 * handlers all lead there.
 */
#include "platform/linux/linuxcaptureservice.h"

#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/elementaccessibilityservice.h"
#include "platform/linux/linuxvideorecordingservice.h"
#include "platform/linux/portalcaptureservice.h"
#include "platform/linux/scrollaccessibilityservice.h"
#include "platform/linux/platformlog.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLatin1String>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace glimmora {
namespace {

// A value other than 0 and 1, say 2 or -1, reads as Unavailable, so an unexpected code from the
// backend closes the KWin modes instead of opening them.
CaptureAvailability availabilityOf(int value)
{
    switch (value) {
    case 0:
        return CaptureAvailability::Unknown;
    case 1:
        return CaptureAvailability::Available;
    default:
        return CaptureAvailability::Unavailable;
    }
}

// Used by `recordingCompleted`: 0 and 1 have outcomes of their own, and a code such as 2 becomes
// Failed.
CaptureStatus statusOf(qint32 recordingStatus)
{
    switch (recordingStatus) {
    case 0:
        return CaptureStatus::Captured;
    case 1:
        return CaptureStatus::Cancelled;
    default:
        return CaptureStatus::Failed;
    }
}

// `make` is called only when `given` is null, so a component handed in by the caller does not cost
// a second one on the session bus. Callers wrap `sessionBridge` in a lambda because its default
// argument is lost when the function itself is passed.
template<typename T, typename Make>
std::unique_ptr<T> orMake(std::unique_ptr<T> given, Make make)
{
    return given ? std::move(given) : make();
}

// Catalogue and raise jobs see the program's own editor windows; only the
// layout fingerprint leaves them out.
std::unique_ptr<KWinBridge> sessionBridge(bool ownEditorWindows = true)
{
    return std::make_unique<KWinIntegrationBridge>(ownEditorWindows);
}

// Through framesnare when this is the installed program.
std::unique_ptr<CaptureBackend> sessionBackend()
{
    return std::make_unique<KWinBackendBridge>(std::make_unique<KWinCaptureBackend>());
}

// Always straight to KWin over the session bus.
std::unique_ptr<CaptureBackend> directBackend()
{
    return std::make_unique<KWinBackendBridge>(std::make_unique<KWinCaptureBackend>(
        QDBusConnection::sessionBus(), capturehelper::screenshotService()));
}

} // namespace

// `defaultSetup` is static, so it can run here before any member of the service exists.
LinuxCaptureService::LinuxCaptureService(QObject* parent)
    : LinuxCaptureService(defaultSetup(), parent)
{
}

// Bridges and backends are made one per use rather than shared: their answers arrive by signal,
// and `connectComponents` ties each use to its own handler. `platformName`, `moviesDirectory` and
// `timing` keep their defaults.
LinuxCaptureService::Setup LinuxCaptureService::defaultSetup()
{
    Setup setup;
    // Each scrolling controller steps and grabs through instances of its own.
    setup.scrollController = std::make_unique<ScrollCaptureController>(ScrollCaptureController::Components{
        std::make_unique<ScrollAccessibilityService>(), sessionBridge(), sessionBackend()});
    setup.manualScrollController = std::make_unique<ManualScrollController>(
        ManualScrollController::Components{sessionBridge(), sessionBackend()});
    setup.manualScrollPanel = std::make_unique<ManualScrollPanel>();
    setup.originService = std::make_unique<CaptureOriginService>();
    setup.regionReader = std::make_unique<ElementAccessibilityService>();
    // One reader per user of browser snapshots, so that neither cancels
    // the other's request nor the element probe.
    setup.workspaceBrowserReader = std::make_unique<ElementAccessibilityService>();
    setup.raisedBrowserReader = std::make_unique<ElementAccessibilityService>();
    setup.previewCatalog = sessionBridge();
    setup.previewBackend = directBackend();
    setup.lookBackend = directBackend();
    setup.originCatalog = sessionBridge();
    setup.recordingService = std::make_unique<LinuxVideoRecordingService>();
    setup.videoPanel = std::make_unique<VideoCapturePanel>();
    setup.portalService = std::make_unique<PortalCaptureService>();
    setup.workspaceBackend = sessionBackend();
    setup.catalog = sessionBridge();
    setup.layoutBridge = sessionBridge(false);
    setup.raiseBridge = sessionBridge();
    setup.windowBackend = sessionBackend();
    setup.alphaCatalog = sessionBridge();
    setup.alphaBackend = sessionBackend();
    setup.screens = std::make_unique<QtCaptureScreens>();
    return setup;
}

// Required components that are null are replaced through `orMake`, while optional ones stay null
// and have to be tested before each use. A null platform name is replaced by the one Qt runs on; a
// given one is taken as it is, which lets a caller choose what `capabilities` sees.
LinuxCaptureService::LinuxCaptureService(Setup setup, QObject* parent)
    : CaptureService(parent)
    , m_scrollController(std::move(setup.scrollController))
    , m_manualScrollController(std::move(setup.manualScrollController))
    , m_manualScrollPanel(std::move(setup.manualScrollPanel))
    , m_originService(orMake(std::move(setup.originService), [] { return std::make_unique<CaptureOriginService>(); }))
    , m_regionReader(std::move(setup.regionReader))
    , m_workspaceBrowserReader(std::move(setup.workspaceBrowserReader))
    , m_raisedBrowserReader(std::move(setup.raisedBrowserReader))
    , m_previewCatalog(orMake(std::move(setup.previewCatalog), [] { return sessionBridge(); }))
    , m_previewBackend(orMake(std::move(setup.previewBackend), directBackend))
    , m_lookBackend(orMake(std::move(setup.lookBackend), directBackend))
    , m_originCatalog(orMake(std::move(setup.originCatalog), [] { return sessionBridge(); }))
    , m_recordingService(std::move(setup.recordingService))
    , m_videoPanel(std::move(setup.videoPanel))
    , m_moviesDirectory(std::move(setup.moviesDirectory))
    , m_portalService(orMake(std::move(setup.portalService), [] { return std::make_unique<PortalCaptureService>(); }))
    , m_workspaceBackend(orMake(std::move(setup.workspaceBackend), sessionBackend))
    , m_catalog(orMake(std::move(setup.catalog), [] { return sessionBridge(); }))
    , m_layoutBridge(orMake(std::move(setup.layoutBridge), [] { return sessionBridge(false); }))
    , m_raiseBridge(orMake(std::move(setup.raiseBridge), [] { return sessionBridge(); }))
    , m_windowBackend(orMake(std::move(setup.windowBackend), sessionBackend))
    , m_alphaCatalog(orMake(std::move(setup.alphaCatalog), [] { return sessionBridge(); }))
    , m_alphaBackend(orMake(std::move(setup.alphaBackend), sessionBackend))
    , m_screens(orMake(std::move(setup.screens), [] { return std::make_unique<QtCaptureScreens>(); }))
    , m_platformName(setup.platformName.isNull() ? QGuiApplication::platformName() : setup.platformName)
    , m_timing(setup.timing)
{
    // A queued connection can carry the snapshot list between threads only when its type is
    // registered, and the readers do their work on the thread pool.
    qRegisterMetaType<BrowserRegionSnapshots>();
    // The guard reads `recordingAllowed` when it is called, not now, so a hook set after
    // construction still counts. Without a hook, recording is allowed.
    if (m_videoPanel)
        m_videoPanel->startGuard = [this] { return !recordingAllowed || recordingAllowed(); };
    m_alphaTimer.setSingleShot(true);
    connectComponents();
}

// Called once, at the end of construction, because it uses the required components without a null
// check. The optional ones are tested here. Several lambdas exist just to drop the workspace and
// cursor arguments of `catalogReady`, which their handlers do not take.
void LinuxCaptureService::connectComponents()
{
    // Window previews.
    connect(&m_alphaTimer, &QTimer::timeout, this, &LinuxCaptureService::stopWindowAlpha);
    connect(m_alphaBackend.get(), &CaptureBackend::completed, this, &LinuxCaptureService::alphaCaptured);
    connect(m_alphaCatalog.get(), &KWinBridge::catalogReady, this,
            [this](const QString& id, const QList<WindowCandidate>& windows, const QRect&, const QPointF&,
                   const QString& error) { alphaCatalogReady(id, windows, error); });

    // The origin lookup.
    m_originTimer.setSingleShot(true);
    m_originTimer.setInterval(m_timing.originMs);
    // On timeout the lookup ends with the application found so far and no web site, so a captured
    // outcome parked in `finish` is still delivered.
    connect(&m_originTimer, &QTimer::timeout, this, [this] { completeOrigin(m_application, QString()); });
    connect(m_originService.get(), &CaptureOriginService::resolved, this, &LinuxCaptureService::originResolved);
    connect(m_originCatalog.get(), &KWinBridge::catalogReady, this,
            [this](const QString& id, const QList<WindowCandidate>& windows, const QRect&, const QPointF&,
                   const QString& error) { originCatalogReady(id, windows, error); });

    connectRecording();
    connectScrolling();

    // The overlay reaches `present` and `focus` through this private base, so its surfaces go
    // through the layer shell.
    m_overlay.setPresenter(this);
    connect(&m_overlay, &CaptureSelectionOverlay::presentationFailed, this, &LinuxCaptureService::presentationFailed);
    connect(&m_layerShell, &LayerShellPresenter::availabilityChanged, this, &LinuxCaptureService::layerShellChanged);

    // Screen layout.
    m_reconnectTimer.setSingleShot(true);
    // Qt's default coarse timers may be off by 5 percent, which would be 150 ms on the default
    // limit of 3000 ms.
    m_reconnectTimer.setTimerType(Qt::PreciseTimer);
    m_reconnectPollTimer.setSingleShot(true);
    m_reconnectPollTimer.setInterval(m_timing.reconnectPollMs);
    m_reverifyTimer.setSingleShot(true);
    m_settleTimer.setSingleShot(true);
    m_raiseTimer.setSingleShot(true);
    m_raiseTimer.setInterval(m_timing.raiseMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &LinuxCaptureService::reconnectTimeout);
    connect(&m_reconnectPollTimer, &QTimer::timeout, this, &LinuxCaptureService::reconnectPoll);
    connect(&m_settleTimer, &QTimer::timeout, this, &LinuxCaptureService::settleTimeout);
    connect(&m_reverifyTimer, &QTimer::timeout, this, &LinuxCaptureService::reverifyTimeout);

    // Hover previews.
    connect(&m_raiseTimer, &QTimer::timeout, this, &LinuxCaptureService::raiseHoveredWindow);
    connect(&m_overlay, &CaptureSelectionOverlay::hoveredWindow, this, &LinuxCaptureService::requestPreview);
    m_workspaceSnapshotTimer.setSingleShot(true);
    m_workspaceSnapshotTimer.setInterval(m_timing.browserSnapshotMs);
    connect(&m_workspaceSnapshotTimer, &QTimer::timeout, this, [this] {
        // The browser check must not hold up the capture: go on without it.
        if (m_phase == Phase::Catalog && requestRunning() && !m_workspaceSnapshotId.isEmpty()) {
            // Clears the snapshot id before the flow goes on, so no pending id is left for a late
            // answer to match.
            cancelWorkspaceSnapshot();
            requestWorkspace();
        }
    });
    if (m_workspaceBrowserReader) {
        connect(m_workspaceBrowserReader.get(), &AccessibilityRegionReader::browserSnapshotResolved, this,
                &LinuxCaptureService::workspaceSnapshotResolved);
    }
    if (m_raisedBrowserReader) {
        connect(m_raisedBrowserReader.get(), &AccessibilityRegionReader::browserSnapshotResolved, this,
                &LinuxCaptureService::raisedSnapshotResolved);
    }
    if (m_regionReader) {
        connect(m_regionReader.get(), &AccessibilityRegionReader::resolved, this,
                &LinuxCaptureService::elementRegionsResolved);
    }
    connect(m_previewCatalog.get(), &KWinBridge::catalogReady, this,
            [this](const QString& id, const QList<WindowCandidate>& windows, const QRect&, const QPointF&,
                   const QString& error) { elementCatalogReady(id, windows, error); });
    connect(m_previewBackend.get(), &CaptureBackend::completed, this, &LinuxCaptureService::elementWindowCaptured);
    connect(m_lookBackend.get(), &CaptureBackend::completed, this, &LinuxCaptureService::inactiveLookCaptured);
    m_lookTimer.setSingleShot(true);
    connect(&m_lookTimer, &QTimer::timeout, this, &LinuxCaptureService::captureInactiveLook);
    // The keyboard reaching a selection surface tells that KWin took the
    // activation from the window that had it.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { startInactiveLook(); });
    connect(m_raiseBridge.get(), &KWinBridge::windowRaised, this, &LinuxCaptureService::windowRaised);
    connect(m_windowBackend.get(), &CaptureBackend::completed, this, &LinuxCaptureService::raisedWindowCaptured);

    connect(&m_overlay, &CaptureSelectionOverlay::displayScaleChanged, this, &LinuxCaptureService::qtLayoutNotification);
    connect(m_layoutBridge.get(), &KWinBridge::layoutReady, this, &LinuxCaptureService::layoutReady);
    connect(m_screens.get(), &CaptureScreens::screenAdded, this, &LinuxCaptureService::qtLayoutNotification);
    connect(m_screens.get(), &CaptureScreens::screenChanged, this, &LinuxCaptureService::qtLayoutNotification);
    // A removed screen starts a wait for its return, whereas an added or changed one goes through
    // the ordinary layout notification.
    connect(m_screens.get(), &CaptureScreens::screenRemoved, this, &LinuxCaptureService::beginReconnect);

    // Capabilities and the request lifecycle.
    connect(m_portalService.get(), &CaptureService::capabilitiesChanged, this,
            [this] { Q_EMIT capabilitiesChanged(capabilities()); });
    // Both this signal and the portal's are answered with the merged `capabilities()`, because
    // neither sender knows the other's half.
    connect(m_workspaceBackend.get(), &CaptureBackend::statusChanged, this,
            [this] { Q_EMIT capabilitiesChanged(capabilities()); });
    connect(m_portalService.get(), &CaptureService::completed, this, &LinuxCaptureService::portalCompleted);
    connect(m_catalog.get(), &KWinBridge::catalogReady, this, &LinuxCaptureService::catalogReady);
    connect(m_workspaceBackend.get(), &CaptureBackend::completed, this, &LinuxCaptureService::workspaceCaptured);
    connect(&m_overlay, &CaptureSelectionOverlay::selectionPendingChanged, this,
            &LinuxCaptureService::selectionPendingChanged);
    // Once the user draws a region, the scroll probe of the hovered window is ended. In other
    // phases the probe is left alone.
    connect(&m_overlay, &CaptureSelectionOverlay::regionDragStarted, this, [this] {
        if (m_phase == Phase::Selecting)
            endScrollProbe();
    });
    connect(&m_overlay, &CaptureSelectionOverlay::selectedRegion, this, &LinuxCaptureService::regionSelected);
    connect(&m_overlay, &CaptureSelectionOverlay::selectedColor, this, &LinuxCaptureService::colorSelected);
    connect(&m_overlay, &CaptureSelectionOverlay::selectedWindow, this, &LinuxCaptureService::windowSelected);
    connect(&m_overlay, &CaptureSelectionOverlay::selectedWindowRegion, this,
            &LinuxCaptureService::windowRegionSelected);
    connect(&m_overlay, &CaptureSelectionOverlay::cancelled, this, &LinuxCaptureService::overlayCancelled);
}

// The order matters: first the service's own signals are cut, then the recorder and its panel,
// then the running request is cancelled while all components still exist, and last the remaining
// senders are cut before the members are destroyed.
LinuxCaptureService::~LinuxCaptureService()
{
    const QString running = m_currentRequestId;
    // Nothing the service says from now on reaches anyone, not even the
    // answer to the cancel below.
    disconnect();
    // Cut before the cancel below, so a recording that is stopped by it does not call back into
    // `recordingCompleted` during destruction.
    if (m_recordingService)
        m_recordingService->disconnect(this);
    if (m_videoPanel)
        m_videoPanel->disconnect(this);
    if (!running.isEmpty())
        cancel(running);

    // Components that report while they go must not reach a service that is
    // half gone.
    const QList<QObject*> senders{m_scrollController.get(), m_manualScrollController.get(), m_manualScrollPanel.get(),
                                  m_originService.get(),  m_regionReader.get(),    m_workspaceBrowserReader.get(),
                                  m_raisedBrowserReader.get(), m_previewCatalog.get(), m_previewBackend.get(),
                                  m_lookBackend.get(),
                                  m_originCatalog.get(),  m_portalService.get(),   &m_layerShell,
                                  m_workspaceBackend.get(), m_catalog.get(),       m_layoutBridge.get(),
                                  m_raiseBridge.get(),    m_windowBackend.get(),   m_alphaCatalog.get(),
                                  m_alphaBackend.get(),   m_screens.get(),         &m_overlay,
                                  &m_alphaTimer,          &m_raiseTimer,           &m_originTimer,
                                  &m_workspaceSnapshotTimer, &m_lookTimer};
    // The optional components may be null in this list.
    for (QObject* sender : senders) {
        if (sender)
            sender->disconnect(this);
    }
}

// Starts from the portal's answer and replaces the four modes that the KWin flow serves; the
// portal's other entries stay as they are. The detail text names the KWin backend's state first,
// then the portal's.
CaptureCapabilities LinuxCaptureService::capabilities() const
{
    CaptureCapabilities capabilities = m_portalService->capabilities();
    capabilities.backend = QStringLiteral("KDE/KWin + XDG Desktop Portal");

    const bool surfaces = selectionSurfacesUsable();
    const KWinBackendStatus status = m_workspaceBackend->status();
    // Platform, surfaces and backend must all agree. With "wayland" or "wayland-egl", usable
    // surfaces and a status of 1 the result is Available; with "xcb" the same status gives
    // Unavailable, and on Wayland a status of 0 stays Unknown.
    const CaptureAvailability kwin = m_platformName.startsWith(QLatin1String("wayland")) && surfaces
        ? availabilityOf(status.availability)
        : CaptureAvailability::Unavailable;
    capabilities.windowOrRegion = kwin;
    capabilities.region = kwin;
    capabilities.colorPick = kwin;
    capabilities.measure = kwin;

    QStringList detail;
    if (!status.detail.isEmpty())
        detail.append(status.detail);
    if (!capabilities.detail.isEmpty())
        detail.append(capabilities.detail);
    capabilities.detail = detail.join(QLatin1Char(' '));
    if (!surfaces)
        capabilities.detail += tr(" Layer-Shell-Aufnahmeauswahl ist nicht verfügbar.");
    return capabilities;
}

// Only asks the components to look again. What the portal and the workspace backend find reaches
// listeners through the signals wired in `connectComponents`.
void LinuxCaptureService::refreshCapabilities()
{
    if (m_recordingService)
        m_recordingService->refreshCapabilities();
    m_portalService->refreshCapabilities();
    m_workspaceBackend->refresh();
}

// Admission comes before any reset, so a refused request leaves the running one untouched. After
// that the per-request state is cleared here as well as in `finish`, and the mode decides between
// the portal and the program's own flow.
void LinuxCaptureService::requestCapture(const CaptureRequest& request)
{
    // An empty id could not be matched to an answer, and a repeated one would be answered twice,
    // so both are dropped without `completed`. A caller refused as busy has to try again under a
    // new id.
    if (request.id.isEmpty() || m_seenRequestIds.contains(request.id))
        return;
    // An id counts as used even when it is refused as busy.
    m_seenRequestIds.insert(request.id);
    if (requestRunning()) {
        CaptureOutcome busy;
        busy.error = CaptureErrorCode::Busy;
        busy.message = tr("Eine Aufnahme läuft bereits.");
        Q_EMIT completed(request.id, busy);
        return;
    }

    // From here on `requestRunning()` is true, and `fail` and `finish` have a request to answer.
    m_currentRequestId = request.id;
    m_fromGamingMode = request.fromGamingMode;
    // Reads `m_fromGamingMode`, so it has to follow the assignment above; otherwise the offer
    // would be that of the previous request.
    offerVideoTarget();
    m_detectApplication = request.detectApplication;
    m_detectWebsite = request.detectWebsite;
    m_application.clear();
    m_website.clear();
    m_originRegion = QRectF();
    m_mode = request.mode;

    // Lets delayed calls of an earlier flow recognise that they are stale. A call that noted
    // generation 4 finds 5 after `finish` and 6 once the next request has begun, and
    // `stillRunning` rejects it both times.
    ++m_flowGeneration;
    m_selectionPending = false;
    m_screenChangeAtVerify = m_screenChangeCount;
    m_windowCandidates.clear();
    m_windowCatalogue.clear();
    m_frozenImage = QImage();
    m_frozenScale = 0;
    stopInactiveLook();

    // Every request compares the screens with what it saw first itself.
    m_kdeWorkspace = QRect();
    m_kdeFingerprint.clear();
    m_qtLayoutFull.clear();
    // Qt's layout is noted at once as the baseline, while KDE's fingerprint and Qt's layout with
    // identities stay empty until the first check has passed.
    m_qtLayout = currentQtLayout(false);
    m_notificationQueued = false;
    m_settleRequestId.clear();
    m_settleClock.invalidate();
    m_settleRetries = 0;
    m_reverifyTimer.stop();
    m_settleTimer.stop();
    m_layoutToken.clear();
    // A continuation left from an earlier request would otherwise run inside this one.
    m_pendingContinuation = nullptr;
    m_reverifyRequested = false;

    if (m_mode == CaptureTarget::SystemSelection) {
        // The portal makes its own checks.
        m_phase = Phase::Portal;
        // The phase is set before this call because `portalCompleted` drops answers in other
        // phases; a reply given from within the call is therefore still accepted.
        m_portalService->requestCapture(request);
        return;
    }

    const CaptureCapabilities now = capabilities();
    CaptureAvailability availability = CaptureAvailability::Unavailable;
    // The four modes that work on a region share one availability. A mode not listed here keeps
    // Unavailable and fails below.
    switch (m_mode) {
    case CaptureTarget::WindowOrRegion:
        availability = now.windowOrRegion;
        break;
    case CaptureTarget::Region:
    case CaptureTarget::ColorPick:
    case CaptureTarget::Measure:
    case CaptureTarget::DirectOcr:
        availability = now.region;
        break;
    default:
        break;
    }
    // Unknown is refused too, so a request made before the backend has reported its state ends as
    // unsupported instead of waiting.
    if (availability != CaptureAvailability::Available) {
        fail(CaptureErrorCode::Unsupported,
             tr("Dieser Aufnahmemodus benötigt KDE-Wayland und die installierte Glimmora-Anwendung. "
                "Alternativ die Systemauswahl wählen."));
        return;
    }
    m_phase = Phase::Catalog;
    // The id under which the flow's components are asked. `finish` uses the same id to cancel the
    // catalogue and the workspace image, so it has to be set before the layout check can lead to a
    // request.
    m_flowId = requestId();
    verifyLayout([this] { m_catalog->requestCatalog(m_flowId); });
}

// Ends the request along one of two paths: an active scroll capture or recording is told to end
// and its own completion finishes the request, while in other cases the request is finished here
// as cancelled. `completed` may therefore come after this call has returned. An id that is not the
// running one is ignored.
void LinuxCaptureService::cancel(const QString& requestId)
{
    const QString id = requestId; // the argument may be our own member
    if (id.isEmpty() || id != m_currentRequestId)
        return;

    // Scrolling and recording end with their own outcome.
    if (m_phase == Phase::ManualScroll && m_manualScrollController && m_manualScrollController->isRunning()) {
        m_manualScrollController->cancel();
        return;
    }
    // With an idle recorder there is no completion to wait for, so the Video phase then falls
    // through to the common teardown below.
    if (m_phase == Phase::Video && recordingState() != VideoRecordingState::Idle) {
        // A recording that has begun is delivered; only one that has not is discarded.
        if (!stopActiveRecording()) {
            if (m_videoPanel)
                m_videoPanel->finish();
            // The recorder exists here, because `recordingState` reports Idle without one. The
            // phase stays Video so that `recordingCompleted` accepts the answer.
            m_recordingService->cancel();
        }
        return;
    }
    writeCaptureDiagnostic("explicit_cancel");
    if (m_phase == Phase::AutoScroll && m_scrollController && m_scrollController->isRunning()) {
        m_scrollController->cancel();
        return;
    }

    // Idle first: whatever the components report while they stop is not
    // taken for an answer of this request. `finish` tears down the rest.
    const Phase previous = std::exchange(m_phase, Phase::Idle);
    if (previous == Phase::Portal)
        m_portalService->cancel(id);

    CaptureOutcome cancelled;
    cancelled.status = CaptureStatus::Cancelled;
    cancelled.message = tr("Aufnahme abgebrochen.");
    finish(cancelled);
}

// True for the whole Video phase, so preparation and countdown count as well as the recording
// itself.
bool LinuxCaptureService::videoCaptureActive() const
{
    return m_phase == Phase::Video;
}

// Returning from this call does not mean the request is over: a captured outcome may be parked for
// the origin lookup, and an active recording defers any outcome until it has ended. In both cases
// the request keeps running and `finish` is entered again later.
void LinuxCaptureService::finish(CaptureOutcome outcome)
{
    // Makes a second ending harmless: the first one clears the id, so a late failure or cancel
    // causes no further `completed`.
    if (!requestRunning())
        return;
    // Failures and cancellations do not wait for the origin. They go straight on and discard a
    // parked capture below.
    if (outcome.status == CaptureStatus::Captured && m_originPending) {
        // The origin lookup delivers it once it knows the application.
        m_parkedOutcome = std::move(outcome);
        return;
    }
    // Tearing down now would lose the file. If the screen layout fails in the middle of a
    // recording, for example, the failure is stored, the recorder is stopped, and
    // `recordingCompleted` comes back with both.
    if (m_phase == Phase::Video && recordingState() != VideoRecordingState::Idle) {
        // The recording ends first; its completion delivers this outcome
        // together with the file recorded so far.
        if (m_deferredOutcome)
            return;
        // Stored before anything is stopped, since the recorder may complete from within the stop
        // and looks for it here. A later outcome does not replace it, so the first reason stands.
        m_deferredOutcome = std::move(outcome);
        if (m_videoPanel)
            m_videoPanel->finish();
        cancelLayoutCheck();
        // A recording that has not begun has nothing to stop, so it is cancelled instead.
        if (!stopActiveRecording())
            m_recordingService->cancel();
        return;
    }
    m_deferredOutcome.reset();

    // Filled in this late because the lookup may end after the outcome was built. A switched-off
    // detection yields an empty string even when a name was found.
    if (outcome.status == CaptureStatus::Captured) {
        outcome.application = m_detectApplication ? m_application : QString();
        outcome.website = m_detectWebsite ? m_website : QString();
    }

    // The one teardown of every request, however it ended.
    m_originPending = false;
    m_parkedOutcome.reset();
    m_originTimer.stop();
    m_originService->cancel();
    // The member is emptied before the cancel, so an answer that arrives during the cancel finds
    // no id to match.
    if (const QString origin = std::exchange(m_originRequestId, QString()); !origin.isEmpty())
        m_originCatalog->cancel(origin);
    // With the id moved out, `requestRunning()` is false for the rest of the teardown, and a
    // component that calls back into `finish` or `cancel` while it stops is turned away. The local
    // copy is kept for the signal at the end.
    const QString answered = std::exchange(m_currentRequestId, QString());
    const QString flowId = std::exchange(m_flowId, QString());
    ++m_flowGeneration;
    m_selectionPending = false;
    m_reconnectTimer.stop();
    m_reconnectPollTimer.stop();
    m_reconnectRequestId.clear();
    m_phase = Phase::Idle;
    if (m_manualScrollPanel)
        m_manualScrollPanel->reset();
    if (m_manualScrollController)
        m_manualScrollController->cancel();
    if (m_videoPanel)
        m_videoPanel->finish();
    if (recordingState() != VideoRecordingState::Idle)
        m_recordingService->cancel();
    // Requests that went to the portal or were refused as unsupported got no flow id and have
    // nothing to cancel here.
    if (!flowId.isEmpty()) {
        m_catalog->cancel(flowId);
        m_workspaceBackend->cancel(flowId);
    }
    m_reverifyTimer.stop();
    cancelWorkspaceSnapshot();
    m_settleRequestId.clear();
    m_settleClock.invalidate();
    m_settleRetries = 0;
    cancelLayoutCheck();
    stopPreview();
    // Components may answer while they stop; none of that may leave a phase behind.
    m_phase = Phase::Idle;
    if (m_scrollController)
        m_scrollController->cancel();
    // If the overlay reports `cancelled` in response, `overlayCancelled` ignores it because the
    // phase is already Idle.
    m_overlay.cancel();
    stopInactiveLook();
    m_overlay.dropSpareSurfaces();
    m_frozenImage = QImage();
    m_frozenScale = 0;
    m_windowCatalogue.clear();
    m_windowCandidates.clear();

    // Everything is reset, so the receiver may start the next request.
    Q_EMIT completed(answered, outcome);
}

// Logs and ends the request as failed. It follows the rules of `finish`, so during an active
// recording the failure is deferred, and without a running request only the log line remains.
void LinuxCaptureService::fail(CaptureErrorCode code, const QString& message)
{
    qCWarning(platformLog) << "capture request failed:" << message;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Failed;
    outcome.error = code;
    outcome.message = message;
    finish(std::move(outcome));
}

// May be called with no snapshot pending, as `finish` does: the reader is cancelled only while an
// id is set, and clearing the rest does no harm.
void LinuxCaptureService::cancelWorkspaceSnapshot()
{
    m_workspaceSnapshotTimer.stop();
    if (m_workspaceBrowserReader && !m_workspaceSnapshotId.isEmpty())
        m_workspaceBrowserReader->cancel();
    m_workspaceSnapshotId.clear();
    m_workspaceSnapshots.clear();
}

// For calls that were postponed to a later turn of the event loop. They pass the id and generation
// they noted at the start, and both have to match still.
bool LinuxCaptureService::stillRunning(const QString& requestId, quint64 generation) const
{
    return requestRunning() && m_currentRequestId == requestId && m_flowGeneration == generation;
}

bool LinuxCaptureService::selectionSurfacesUsable() const
{
    return m_layerShell.supported();
}

QString LinuxCaptureService::present(QWidget* surface, QScreen* screen, bool keyboardFocus)
{
    return m_layerShell.presentSelection(surface, screen, keyboardFocus);
}

void LinuxCaptureService::focus(QWidget* surface)
{
    // A widget has no window handle until its native window is created, and a hidden one cannot
    // take the keyboard.
    if (!selectionSurfacesUsable() || !surface || !surface->isVisible() || !surface->windowHandle())
        return;
    // The compositor has to be asked for the keyboard first, since `setFocus` only chooses the
    // widget inside the application. Layer-shell state takes effect with a surface commit, which
    // the repaint requested at the end brings.
    m_layerShell.applyKeyboardFocus(surface, true);
    surface->setFocus(Qt::OtherFocusReason);
    surface->update();
}

// Idle also stands for a missing recorder. Callers that see another state may therefore use
// `m_recordingService` without a null check.
VideoRecordingState LinuxCaptureService::recordingState() const
{
    return m_recordingService ? m_recordingService->state() : VideoRecordingState::Idle;
}

bool LinuxCaptureService::stopActiveRecording()
{
    switch (recordingState()) {
    case VideoRecordingState::Recording:
    case VideoRecordingState::Paused:
        m_recordingService->stop();
        return true;
    // Reported as handled although nothing is done: were it false, callers would cancel the
    // recorder and give up the file it is closing.
    case VideoRecordingState::Stopping:
        return true;
    // Covers a missing or idle recorder and one that is still preparing; callers that know the
    // recorder is busy then cancel it.
    default:
        return false;
    }
}

// Called for each admitted request and again when the recorder reports new capabilities, so an
// overlay that is already shown follows the change.
void LinuxCaptureService::offerVideoTarget()
{
    // A still capture during a game never turns into a recording.
    m_overlay.setVideoOffer(!m_fromGamingMode && m_recordingCapabilities.available,
                            m_fromGamingMode ? QString() : m_recordingCapabilities.detail);
    m_overlay.repaintSurfaces();
}

void LinuxCaptureService::setOverlayInputBlocked(bool blocked)
{
    m_overlay.setInputBlocked(blocked);
}

// An empty candidate stands for no window, which ends the probe of the hovered one.
void LinuxCaptureService::endScrollProbe()
{
    if (m_scrollController)
        m_scrollController->probe(WindowCandidate());
}

// `cancel` sets the phase to Idle before it tells the portal, so the portal's reply to that cancel
// stops here and the request is answered once.
void LinuxCaptureService::portalCompleted(const QString& requestId, const CaptureOutcome& outcome)
{
    if (m_phase == Phase::Portal && requestId == m_currentRequestId)
        finish(outcome);
}

// Ignored in the other phases. In Confirmed, for instance, the user has already chosen and the
// result is waiting for its checks.
void LinuxCaptureService::overlayCancelled()
{
    if (m_phase == Phase::Selecting || m_phase == Phase::Reconnecting || m_phase == Phase::AutoScroll)
        cancel(m_currentRequestId);
}

void LinuxCaptureService::layerShellChanged()
{
    Q_EMIT capabilitiesChanged(capabilities());
    // A portal request needs none of the program's own surfaces, so it goes on without the layer
    // shell.
    if (selectionSurfacesUsable() || !requestRunning() || m_phase == Phase::Portal)
        return;
    setOverlayInputBlocked(true);
    // The protocol object may come straight back; decide on the next turn.
    const QString request = m_currentRequestId;
    // Noted by value, because the request may end, and another begin, before the postponed check
    // runs.
    const quint64 generation = m_flowGeneration;
    QTimer::singleShot(0, this, [this, request, generation] {
        if (stillRunning(request, generation) && !selectionSurfacesUsable())
            fail(CaptureErrorCode::Unsupported, tr("Layer-Shell ist nicht mehr verfügbar."));
    });
}

// The report is kept because `offerVideoTarget` needs it again at the start of each later request.
void LinuxCaptureService::recordingCapabilitiesChanged(const VideoRecordingCapabilities& capabilities)
{
    m_recordingCapabilities = capabilities;
    offerVideoTarget();
    if (m_videoPanel)
        m_videoPanel->setCapabilities(capabilities);
}

void LinuxCaptureService::recordingCompleted(const VideoRecordingOutcome& recording)
{
    // Drops what a recorder reports after the request has left the Video phase, such as its answer
    // to the cancel in the teardown of `finish`.
    if (m_phase != Phase::Video)
        return;
    CaptureOutcome outcome;
    outcome.status = statusOf(recording.status);
    outcome.error = recording.code;
    outcome.message = recording.message;
    outcome.videoPath = recording.filePath;
    outcome.time = QDateTime::currentDateTimeUtc();

    // Without a deferred outcome the recorder's own result is the answer. With one, its status and
    // error win, and the recording adds only its file.
    if (m_deferredOutcome) {
        // What ended the request comes first; the file recorded until then
        // is not lost.
        outcome = *std::exchange(m_deferredOutcome, std::nullopt);
        // If a layout failure ended the request and the recorder then saved its file with status
        // 0, the outcome stays Failed but carries the path and a second message line naming the
        // file. Another status picks the wording for a file that was merely kept.
        if (!recording.filePath.isEmpty()) {
            outcome.videoPath = recording.filePath;
            outcome.message += (recording.status == 0 ? tr("\nAufnahme bis zum Fehler gespeichert: %1")
                                                      : tr("\nErhaltene Aufnahmedatei: %1"))
                                   .arg(recording.filePath);
        }
    }
    // A captured recording may still be parked there until the origin lookup has ended.
    finish(std::move(outcome));
}

} // namespace glimmora

#include "moc_linuxcaptureservice.cpp"
