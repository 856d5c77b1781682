#pragma once

#include "capture/captureflow.h"
#include "capture/captureselectionoverlay.h"
#include "capture/captureservice.h"
#include "capture/capturesurfacepresenter.h"
#include "capture/layoutintegrity.h"
#include "capture/manualscrollcontroller.h"
#include "capture/manualscrollpanel.h"
#include "capture/scrollcapturecontroller.h"
#include "capture/videocapturepanel.h"
#include "capture/videorecordingservice.h"
#include "platform/linux/captureoriginservice.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/layershell.h"
#include "platform/linux/linuxcapturecomponents.h"
#include "platform/linux/linuxcaptureservicebridge.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace glimmora {

// The capture service of KDE Plasma. Runs one request at a time: target 0
// through the desktop's screenshot portal, targets 3 to 7 through the
// program's own flow: KWin's window catalogue, a frozen picture of the
// desktop, the selection overlay on every screen with live previews of the
// hovered window, and the result cut from the frozen picture with the
// application and web site it came from. The flow is guarded against screens
// that change or disappear while it runs. Every admitted request, and every
// one refused as busy, is answered by one `completed`.
class LinuxCaptureService : public CaptureService, private CaptureSurfacePresenter
{
    Q_OBJECT

public:
    // How long the screen checks and the flows wait. Tests shorten them.
    struct Timing
    {
        int reverifyMs = 100;        // a further fingerprint check while Qt's screens settle
        int settleMs = 500;          // final verdict on Qt's screens after they first differed
        int settleInCheckMs = 400;   // verdict inside a check once they differ this long
        int reconnectMs = 3000;      // a removed screen may take this long to come back
        int reconnectPollMs = 100;   // between fingerprint checks while waiting for it
        int refreshCatalogMs = 100;  // from a reconnect to the new window catalogue
        int originMs = 3000;         // longest wait for the application and web site
        int raiseMs = 140;           // the pointer rests this long before a covered window is raised
        int raiseRetryMs = 300;      // before the one retry of a failed raise or window capture
        int alphaMs = 2500;          // longest wait for the visible-window preview
        int browserSnapshotMs = 5000; // longest wait for the browser check before the freeze
        int manualScrollStartMs = 180; // from the shown scroll panel to the first manual frame
        // From one capture of the window that lost the keyboard to the next,
        // so that its captures span the toolkits' change of look (GTK's takes
        // 200 ms) on a machine that captures fast.
        int lookIntervalMs = 120;
        // How long its captures must show the same new look before it
        // counts as still: a loaded machine can hold a toolkit's change of
        // look still, half way, for longer than one interval.
        int lookStillMs = 300;
    };

    // The components of the capture flows, owned by the service. Those marked
    // optional may be missing; the flows skip what they would add. A missing
    // required one is made on the session bus.
    struct Setup
    {
        std::unique_ptr<ScrollCaptureController> scrollController;       // optional
        std::unique_ptr<ManualScrollController> manualScrollController; // optional
        std::unique_ptr<ManualScrollPanel> manualScrollPanel;           // optional
        std::unique_ptr<CaptureOriginService> originService;     // required
        std::unique_ptr<AccessibilityRegionReader> regionReader;           // optional
        std::unique_ptr<AccessibilityRegionReader> workspaceBrowserReader; // optional
        std::unique_ptr<AccessibilityRegionReader> raisedBrowserReader;    // optional
        std::unique_ptr<KWinBridge> previewCatalog;              // required
        std::unique_ptr<CaptureBackend> previewBackend;          // required: always direct
        std::unique_ptr<CaptureBackend> lookBackend;             // required: always direct
        std::unique_ptr<KWinBridge> originCatalog;               // required
        std::unique_ptr<VideoRecordingService> recordingService; // optional
        std::unique_ptr<VideoCapturePanel> videoPanel;           // optional
        std::unique_ptr<CaptureService> portalService;           // required: target 0
        std::unique_ptr<CaptureBackend> workspaceBackend;        // required: the frozen desktop
        std::unique_ptr<KWinBridge> catalog;                     // required
        std::unique_ptr<KWinBridge> layoutBridge;                // required
        std::unique_ptr<KWinBridge> raiseBridge;                 // required
        std::unique_ptr<CaptureBackend> windowBackend;           // required: the raised window
        std::unique_ptr<KWinBridge> alphaCatalog;                // required
        std::unique_ptr<CaptureBackend> alphaBackend;            // required: the visible-window preview
        std::unique_ptr<CaptureScreens> screens;                 // required
        QString platformName;                                    // null: the application's platform
        // Where recordings go, inside a "Glimmora" folder: unset, the user's
        // movies directory; empty, none (the application data directory).
        std::optional<QString> moviesDirectory;
        Timing timing;
    };

    // The service with every component this build provides.
    explicit LinuxCaptureService(QObject* parent = nullptr);
    explicit LinuxCaptureService(Setup setup, QObject* parent = nullptr);
    ~LinuxCaptureService() override;

    // The components `main` runs the service with.
    static Setup defaultSetup();

    CaptureCapabilities capabilities() const override;
    void refreshCapabilities() override;
    void requestCapture(const CaptureRequest& request) override;
    void cancel(const QString& requestId) override;
    bool videoCaptureActive() const override;

private:
    // Tests put a request into any phase through this seam
    // (linuxcaptureservice_p.h) without the flows that normally lead there.
    friend class LinuxCaptureServiceProbe;

    // Where the running request is.
    enum class Phase : int {
        Idle = 0,
        Portal = 1,             // the screenshot portal runs the request
        Catalog = 2,            // window catalogue and desktop geometry requested
        Workspace = 3,          // the frozen desktop image is being taken
        Selecting = 4,          // the user selects on the frozen desktop
        Confirmed = 5,          // a result waits for the layout check and the origin
        Reconnecting = 6,       // a removed screen is awaited
        AutoScroll = 7,         // automatic scrolling capture
        ManualScroll = 8,       // manual scrolling capture
        ManualScrollResult = 9, // its result waits for the layout check
        Video = 10,             // screen video: prepared, counted down and recorded
    };

    // The request lifecycle that every capture flow ends through.
    void finish(CaptureOutcome outcome);
    void fail(CaptureErrorCode code, const QString& message);

    // Runs `continuation` once a fresh check has found KDE's and Qt's screen
    // layout unchanged; chains it behind a check that is under way. A
    // changed layout fails the request instead. A check for what only
    // decorates the selection (previews, element frames of the window under
    // the pointer) runs with `holdInput` false: the user's press and drag go
    // on meanwhile, and a region they choose waits for the same check.
    void verifyLayout(std::function<void()> continuation, bool holdInput = true);
    // Whether Qt's screens cover exactly KDE's desktop; fails the request
    // when they do not.
    bool checkDesktopCoordinates();
    QString currentQtLayout(bool withScreenIds) const;
    // Takes the frozen image of the whole workspace.
    void requestWorkspace();

    // Starts the lookup of the application and web site of a window (by id)
    // or of a logical region (empty id).
    void requestOrigin(const QString& windowId, const QRectF& region);
    // Ends the origin lookup with what it found and delivers a captured
    // outcome that waited for it.
    void completeOrigin(const QString& application, const QString& website);

    // The hovered window's pixels in the frozen image when nothing covered
    // it; its frame goes to `frame`.
    QImage visibleWindowSnapshot(const QString& id, QRectF* frame) const;
    // The pixels a logical rectangle inside the accepted preview's window
    // covers in a window image of `imageSize`.
    QRect frozenWindowPixels(const QRectF& logicalRect, const QSize& imageSize) const;

    // The flows' shared request state.
    Phase m_phase = Phase::Idle;
    bool m_originPending = false; // an origin lookup runs; captured outcomes wait for it
    QRect m_kdeWorkspace;         // KDE's logical desktop rectangle; null until known
    QImage m_frozenImage;
    double m_frozenScale = 0;
    QList<WindowCandidate> m_windowCatalogue;
    QList<CaptureWindowCandidate> m_windowCandidates;
    QString m_acceptedPreviewId;
    QRectF m_acceptedPreviewFrame;
    QRect m_acceptedPreviewPixels;

    bool requestRunning() const { return !m_currentRequestId.isEmpty(); }
    bool stillRunning(const QString& requestId, quint64 generation) const;
    bool selectionSurfacesUsable() const;
    // The overlay's surfaces are layer-shell surfaces over every screen.
    QString present(QWidget* surface, QScreen* screen, bool keyboardFocus) override;
    void focus(QWidget* surface) override;
    VideoRecordingState recordingState() const;
    void offerVideoTarget();
    void setOverlayInputBlocked(bool blocked);
    // Lets an active recording end on its own terms so that its file is
    // delivered: a running or paused one is stopped, a stopping one goes on.
    // False when no recording is active.
    bool stopActiveRecording();
    QString takeLayoutToken();
    void cancelLayoutCheck();
    void cancelWorkspaceSnapshot();
    void endScrollProbe();
    void connectComponents();

    void portalCompleted(const QString& requestId, const CaptureOutcome& outcome);
    void overlayCancelled();
    void layerShellChanged();
    void recordingCapabilitiesChanged(const VideoRecordingCapabilities& capabilities);
    void recordingCompleted(const VideoRecordingOutcome& recording);

    // Screen video.
    void connectRecording();
    void videoRegionSelected(const QRectF& region);
    void presentVideoPanel(const QRectF& region, const QRect& pixels);
    void videoPrepareRequested(VideoRecordingOptions options);
    void recordingPrepared();
    void videoCountdownFinished();
    void recordingStarted();
    void recordingStateChanged(VideoRecordingState state);
    void videoPresentationFailed(const QString& message);

    // Screen layout checks.
    void chainContinuation(std::function<void()> continuation);
    void layoutReady(const QString& id, const QString& fingerprint, const QString& error);
    void reconnectCheck(const QString& fingerprint, const QString& error);
    void finishReconnect(const QString& fingerprint);
    void checkLayoutUnchanged();
    void qtLayoutNotification();
    void beginReconnect();
    void reverifyTimeout();
    void settleTimeout();
    void reconnectTimeout();
    void reconnectPoll();

    // Interactive selection.
    void catalogReady(const QString& id, const QList<WindowCandidate>& windows, const QRect& workspace,
                      const QPointF& cursor, const QString& error);
    void workspaceSnapshotResolved(const QString& id, const BrowserRegionSnapshots& snapshots);
    void workspaceCaptured(const QString& id, const CaptureOutcome& outcome, double scale);
    void presentOverlay();
    void presentationFailed(const QString& error);
    void regionSelected(const QRect& pixelRect, CaptureDestination destination);
    void windowSelected(const QString& id, CaptureDestination destination);
    void windowRegionSelected(const QString& windowId, const QRectF& region, CaptureDestination destination);
    void colorSelected(const QColor& color);
    void selectionPendingChanged(bool pending);
    void originCatalogReady(const QString& id, const QList<WindowCandidate>& windows, const QString& error);
    void originResolved(const QString& id, const QString& application, const QString& website);
    // The result leaves the selection: the layout check, then `finish`.
    void confirmResult(CaptureOutcome outcome);

    // Window previews.
    void requestPreview(const QString& id);
    void raiseHoveredWindow();
    void windowRaised(const QString& id, const QRectF& freshFrame, const QString& error);
    void raisedSnapshotResolved(const QString& id, const BrowserRegionSnapshots& snapshots);
    void raisedWindowCaptured(const QString& id, const CaptureOutcome& outcome, double scale);
    void previewFailed(bool retry);
    void acceptWindowPreview(const QString& id, const QImage& image, const QRectF& frame, bool fromFrozen);
    void alphaCaptured(const QString& id, const CaptureOutcome& outcome, double scale);
    void alphaCatalogReady(const QString& id, const QList<WindowCandidate>& windows, const QString& error);
    bool alphaStillWanted(const QString& id) const;
    void composeVisibleWindow();
    void elementRegionsResolved(const QString& id, const QString& windowId,
                                const QList<CaptureRegionCandidate>& regions);
    void elementCatalogReady(const QString& id, const QList<WindowCandidate>& windows, const QString& error);
    bool elementStillWanted(const QString& id) const;
    // The fresh image of the element window: after a layout check, the
    // elements whose pixels it shows unchanged go to the overlay.
    void requestFreshElementImage();
    void elementWindowCaptured(const QString& id, const CaptureOutcome& outcome, double scale);
    void publishVerifiedElements(const QString& id, const QImage& captured, double scale);
    QImage freshWindowPixels(const QImage& captured, double scale, bool ofWorkspace, const WindowCandidate& window,
                             const QRect& pixelsInFrozen) const;
    void beginInactiveLook();
    void startInactiveLook();
    void captureInactiveLook();
    void inactiveLookCaptured(const QString& id, const CaptureOutcome& outcome, double scale);
    void endInactiveLook(const QImage& look);
    bool lookWindowBeingRead() const;
    void elementReadStarted(const QString& windowId);
    void elementReadEnded();
    void stopInactiveLook();
    void stopPreview();
    void stopWindowAlpha();

    // Scrolling capture.
    void connectScrolling();
    void manualScrollRegionSelected(const QRectF& region);
    void presentManualScroll(const WindowCandidate& window, const QRectF& region);
    void startManualScroll(const WindowCandidate& window, const QRectF& region);
    void manualScrollFinishRequested();
    void manualScrollProgress(const QString& message);
    void manualScrollPreview(const QImage& thumbnail, const QSize& capturedSize);
    void manualScrollCompleted(const CaptureOutcome& outcome);
    void scrollAreaAvailable(const QString& windowId, const QRectF& area);
    void scrollProbeStatus(const QString& windowId, const QString& message);
    void scrollWindowChosen(const QString& id, std::optional<QRectF> area);
    void scrollFramePreview(const QString& windowId, const QImage& image, const QRectF& logicalFrame);
    void scrollCompleted(const CaptureOutcome& outcome);

    // Components, in construction order; destroyed in reverse.
    std::unique_ptr<ScrollCaptureController> m_scrollController;
    std::unique_ptr<ManualScrollController> m_manualScrollController;
    std::unique_ptr<ManualScrollPanel> m_manualScrollPanel;
    std::unique_ptr<CaptureOriginService> m_originService;
    std::unique_ptr<AccessibilityRegionReader> m_regionReader;
    std::unique_ptr<AccessibilityRegionReader> m_workspaceBrowserReader;
    std::unique_ptr<AccessibilityRegionReader> m_raisedBrowserReader;

    // Browser snapshot and region state.
    QString m_workspaceSnapshotId;
    QList<BrowserRegionSnapshot> m_workspaceSnapshots;
    QTimer m_workspaceSnapshotTimer;
    QString m_previewSnapshotId;
    QList<BrowserRegionSnapshot> m_previewSnapshots;
    QList<CaptureRegionCandidate> m_pendingElementRegions;
    QList<CaptureRegionCandidate> m_confirmedWebRegions;

    std::unique_ptr<KWinBridge> m_previewCatalog;
    std::unique_ptr<CaptureBackend> m_previewBackend;

    // Preview state.
    QString m_hoveredWindowId;
    QString m_previewRequestId;
    quint64 m_previewGeneration = 0;
    QString m_elementRequestId;
    QString m_elementWindowId;
    QString m_elementReadWindowId; // the window whose accessibility tree the reader is reading; empty: none
    WindowCandidate m_elementWindow;
    bool m_elementImageOfWorkspace = false; // the element check's fresh image shows the whole desktop

    // The window that had KWin's activation, and so the keyboard, when the
    // desktop was frozen, and the look it takes on once the selection has
    // taken the keyboard from it.
    std::unique_ptr<CaptureBackend> m_lookBackend;
    WindowCandidate m_lookWindow;   // its catalogue entry; an empty id: none to follow
    QRect m_lookPixels;             // its frame in pixels of the frozen image
    QImage m_lookFrozen;            // those pixels, 8-bit RGBA
    QString m_lookRequestId;        // the capture under way
    bool m_lookOfWorkspace = false; // that capture shows the whole desktop
    QImage m_lookPrevious;          // the capture before it, 8-bit RGBA
    QElapsedTimer m_lookSameSince;  // since a capture first showed what m_lookPrevious shows
    int m_lookCaptures = 0;
    QTimer m_lookTimer;             // to the next capture
    QElapsedTimer m_lookClock;      // since the last capture began
    bool m_lookReadMeanwhile = false; // a read of the window's tree began while that capture was under way
    bool m_lookStarted = false;     // the selection took the keyboard; captures began
    bool m_lookSettled = false;     // the captures ended; m_inactiveLook is what they found
    QImage m_inactiveLook;          // the window's frame in its inactive look; null when none was seen
    bool m_lookWatchedAgain = false; // a check saw a change the captures had not seen; they ran once more
    // An element check of that window that came while the captures ran:
    // its request, asked again with a fresh image once they end.
    QString m_parkedElementRequestId;

    std::unique_ptr<KWinBridge> m_originCatalog;
    QTimer m_originTimer;

    // Origin state.
    QString m_application; // found by the origin lookup
    QString m_website;
    QString m_originRequestId;
    QString m_originWindowId;
    QRectF m_originRegion;
    bool m_detectApplication = true;
    bool m_detectWebsite = true;
    std::optional<CaptureOutcome> m_parkedOutcome;

    std::unique_ptr<VideoRecordingService> m_recordingService;
    std::unique_ptr<VideoCapturePanel> m_videoPanel;
    std::optional<CaptureOutcome> m_deferredOutcome; // arrived while a recording was active
    QRectF m_videoRegion;                            // logical; for the origin lookup
    std::optional<QString> m_moviesDirectory;

    std::unique_ptr<CaptureService> m_portalService;
    LayerShellPresenter m_layerShell;
    std::unique_ptr<CaptureBackend> m_workspaceBackend;
    std::unique_ptr<KWinBridge> m_catalog;
    std::unique_ptr<KWinBridge> m_layoutBridge;
    std::unique_ptr<KWinBridge> m_raiseBridge;
    std::unique_ptr<CaptureBackend> m_windowBackend;
    std::unique_ptr<KWinBridge> m_alphaCatalog;
    std::unique_ptr<CaptureBackend> m_alphaBackend;
    QTimer m_alphaTimer;

    // Visible-window preview state.
    QString m_alphaRequestId;
    QString m_alphaWindowId;
    WindowCandidate m_alphaWindow;
    QImage m_alphaImage;
    double m_alphaScale = 0;

    QTimer m_raiseTimer;

    // Scrolling capture state.
    QString m_scrollWindowId;             // the window of the running automatic capture
    bool m_manualFinishRequested = false; // Fertig was pressed on the manual scroll panel

    // Raise state.
    int m_previewRetries = 0;
    QString m_raiseRequestId;
    QRectF m_freshFrame;

    std::unique_ptr<CaptureScreens> m_screens;
    QString m_platformName;
    Timing m_timing;

    QTimer m_reverifyTimer;
    QTimer m_settleTimer;
    QTimer m_reconnectTimer;
    QTimer m_reconnectPollTimer;

    // Layout check state.
    QString m_layoutToken;      // fingerprint request in flight
    QString m_kdeFingerprint;   // at the request's first passed check
    QString m_qtLayoutFull;     // Qt's screens with identities at that check
    QString m_qtLayout;         // Qt's screens without identities
    std::function<void()> m_pendingContinuation;
    bool m_layoutCheckHoldsInput = false; // the check under way blocked the selection's input
    bool m_reverifyRequested = false;
    bool m_notificationQueued = false;
    quint64 m_screenChangeCount = 0;
    quint64 m_screenChangeAtVerify = 0;
    QElapsedTimer m_settleClock;
    int m_settleRetries = 0;
    QString m_settleRequestId;
    QString m_reconnectRequestId;

    CaptureSelectionOverlay m_overlay;

    // Request state.
    QString m_currentRequestId;
    QSet<QString> m_seenRequestIds;
    CaptureTarget m_mode = CaptureTarget::WindowOrRegion;
    bool m_fromGamingMode = false;
    QString m_flowId;
    quint64 m_flowGeneration = 0;
    bool m_selectionPending = false;
    QPointF m_cursorPosition;
    QDateTime m_frozenTime;
    VideoRecordingCapabilities m_recordingCapabilities; // last reported
};

} // namespace glimmora
