#pragma once

#include "capture/captureflow.h"
#include "capture/captureservice.h"
#include "capture/layoutintegrity.h"
#include "capture/videorecordingservice.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxcaptureservicebridge.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace glimmora {

// The capture service of KDE Plasma. Runs one request at a time: target 0
// through the desktop's screenshot portal, targets 3 to 7 through the
// program's own flow on a frozen picture of the desktop, which is guarded
// against screens that change or disappear while it runs. Every admitted
// request, and every one refused as busy, is answered by one `completed`.
class LinuxCaptureService : public CaptureService
{
    Q_OBJECT

public:
    // How long the screen checks wait. Tests shorten them.
    struct Timing
    {
        int reverifyMs = 100;       // a further fingerprint check while Qt's screens settle
        int settleMs = 500;         // final verdict on Qt's screens after they first differed
        int settleInCheckMs = 400;  // verdict inside a check once they differ this long
        int reconnectMs = 3000;     // a removed screen may take this long to come back
        int reconnectPollMs = 100;  // between fingerprint checks while waiting for it
        int refreshCatalogMs = 100; // from a reconnect to the new window catalogue
    };

    // The components of the capture flows, owned by the service. Those marked
    // optional may be missing; the flows that need them are then unavailable.
    // A missing required one is created on the session bus.
    struct Setup
    {
        std::unique_ptr<ScrollCapture> scrollController;       // optional
        std::unique_ptr<ScrollCapture> manualScrollController; // optional
        std::unique_ptr<ScrollPanel> manualScrollPanel;        // optional
        std::unique_ptr<OriginLookup> originLookup;            // optional
        std::unique_ptr<VideoRecordingService> recordingService; // optional
        std::unique_ptr<RecordingPanel> videoPanel;            // optional
        std::unique_ptr<CaptureService> portalService;         // required: target 0
        std::unique_ptr<LayerShellSupport> layerShell;         // optional: without it no selection surfaces
        std::unique_ptr<CaptureBackend> workspaceBackend;      // optional: without it no KWin flow
        std::unique_ptr<KWinBridge> catalog;                   // required
        std::unique_ptr<KWinBridge> layoutBridge;              // required
        std::unique_ptr<CaptureOverlay> overlay;               // optional
        std::unique_ptr<CaptureScreens> screens;               // required
        QString platformName;                                  // null: the application's platform
        Timing timing;
    };

    // The service with every component this build provides.
    explicit LinuxCaptureService(QObject* parent = nullptr);
    explicit LinuxCaptureService(Setup setup, QObject* parent = nullptr);
    ~LinuxCaptureService() override;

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
    // changed layout fails the request instead.
    void verifyLayout(std::function<void()> continuation);
    // Whether Qt's screens cover exactly KDE's desktop; fails the request
    // when they do not.
    bool checkDesktopCoordinates();
    QString currentQtLayout(bool withScreenIds) const;
    // Takes the frozen image of the whole workspace.
    void requestWorkspace();

    // Ends the origin lookup with what it found and delivers a captured
    // outcome that waited for it.
    void completeOrigin(const QString& application, const QString& website);

    // The flows' shared request state.
    Phase m_phase = Phase::Idle;
    bool m_originPending = false; // an origin lookup runs; captured outcomes wait for it
    QRect m_kdeWorkspace;         // KDE's logical desktop rectangle; null until known

    bool requestRunning() const { return !m_currentRequestId.isEmpty(); }
    bool stillRunning(const QString& requestId, quint64 generation) const;
    bool selectionSurfacesUsable() const;
    VideoRecordingState recordingState() const;
    void offerVideoTarget();
    void setOverlayInputBlocked(bool blocked);
    // Lets an active recording end on its own terms so that its file is
    // delivered: a running or paused one is stopped, a stopping one goes on.
    // False when no recording is active.
    bool stopActiveRecording();
    QString takeLayoutToken();
    void cancelLayoutCheck();

    void portalCompleted(const QString& requestId, const CaptureOutcome& outcome);
    void overlayCancelled();
    void layerShellChanged();
    void recordingCapabilitiesChanged(const VideoRecordingCapabilities& capabilities);
    void recordingCompleted(const VideoRecordingOutcome& recording);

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

    // Components, in construction order; destroyed in reverse.
    std::unique_ptr<ScrollCapture> m_scrollController;
    std::unique_ptr<ScrollCapture> m_manualScrollController;
    std::unique_ptr<ScrollPanel> m_manualScrollPanel;
    std::unique_ptr<OriginLookup> m_originLookup;
    std::unique_ptr<VideoRecordingService> m_recordingService;
    std::unique_ptr<RecordingPanel> m_videoPanel;
    std::optional<CaptureOutcome> m_deferredOutcome; // arrived while a recording was active
    std::unique_ptr<CaptureService> m_portalService;
    std::unique_ptr<LayerShellSupport> m_layerShell;
    std::unique_ptr<CaptureBackend> m_workspaceBackend;
    std::unique_ptr<KWinBridge> m_catalog;
    std::unique_ptr<KWinBridge> m_layoutBridge;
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
    bool m_reverifyRequested = false;
    bool m_notificationQueued = false;
    quint64 m_screenChangeCount = 0;
    quint64 m_screenChangeAtVerify = 0;
    QElapsedTimer m_settleClock;
    int m_settleRetries = 0;
    QString m_settleRequestId;
    QString m_reconnectRequestId;

    std::unique_ptr<CaptureOverlay> m_overlay;

    // Request state.
    QString m_currentRequestId;
    QSet<QString> m_seenRequestIds;
    CaptureTarget m_mode = CaptureTarget::WindowOrRegion;
    bool m_fromGamingMode = false;
    bool m_detectApplication = true;
    bool m_detectWebsite = true;
    QString m_application; // found by the origin lookup
    QString m_website;
    std::optional<CaptureOutcome> m_parkedOutcome;
    QString m_flowId;
    quint64 m_flowGeneration = 0;
    bool m_selectionPending = false;
    QImage m_frozenImage;
    double m_frozenScale = 0;
    QList<WindowCandidate> m_windowCatalogue;
    VideoRecordingCapabilities m_recordingCapabilities; // last reported
};

} // namespace glimmora
