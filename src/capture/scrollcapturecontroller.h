#pragma once

#include "capture/anchoredscrollcomposer.h"
#include "capture/captureflow.h"
#include "capture/capturetypes.h"
#include "capture/scrollcomponents.h"
#include "capture/scrolltarget.h"
#include "capture/windowcandidate.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <memory>

namespace glimmora {

// One automatic scrolling capture of another application's window: finds
// the scrollable area under the pointer, steps it from top to bottom, grabs
// one frame per position, stitches the frames on the thread pool into one
// tall image and finally scrolls the area back to where it was. Every
// accepted `start` ends in exactly one `completed`, after the area is back.
//
// The controller owns its own positioner, window catalogue and grab
// backend; none is shared with anyone else.
class ScrollCaptureController : public QObject, public ScrollCapture
{
    Q_OBJECT

public:
    // How long the capture waits. Tests shorten them.
    struct Timing
    {
        int rangeLimitMs = 120000;   // a whole capture of a scroll bar
        int browserLimitMs = 180000; // a whole capture of a web page
        int rangeRestoreMs = 4000;   // scrolling a scroll bar back afterwards
        int browserRestoreMs = 8000; // scrolling a web page back afterwards
        int retryMs = 750;           // probe retries, end confirmations, preload at the page end
        int regrabMs = 350;          // a new grab after a stitch that was not sure
        int settleMs = 220;          // after a position change, before the grab
        int stabilityMs = 180;       // a new grab while the picture still moves
        int preloadLimitMs = 60000;  // one preload of a web page
    };

    struct Components
    {
        std::unique_ptr<ScrollPositioner> scrollService;
        std::unique_ptr<WindowCatalog> kwin;
        std::unique_ptr<CaptureBackend> captureBackend;
    };

    enum BrowserPhase : int { Stepping = 0, Preparing = 1, Preloading = 2, Rewinding = 3 };
    enum CompositionStage : int { TopAnchor = 0, BottomPreload = 1, BottomAnchor = 2, Intermediate = 3 };

    // Every component must be given.
    explicit ScrollCaptureController(Components components, QObject* parent = nullptr);
    ScrollCaptureController(Components components, const Timing& timing, QObject* parent = nullptr);
    ~ScrollCaptureController() override;

    void probe(const WindowCandidate& window) override;
    void start(const QString& windowId, const QRectF& area);
    void cancel() override;
    bool isRunning() const override { return m_running; }

    // The area the last probe found; empty when none.
    const ScrollTarget& currentTarget() const { return m_target; }

Q_SIGNALS:
    void available(const QString& windowId, bool supported);
    void availableArea(const QString& windowId, const QRectF& globalLogicalArea);
    void progress(const QString& message);
    void probeStatus(const QString& windowId, const QString& message);
    void completed(const glimmora::CaptureOutcome& outcome);
    void framePreview(const QString& windowId, const QImage& image, const QRectF& logicalFrame);

private:
    // Probing.
    void launchProbe();
    void probed(const QString& id, const ScrollTarget& reply, ScrollStatus status, const QString& error);

    // Stepping.
    void moveTo(double position);
    void issueBrowser(BrowserScrollCommand command);
    void preloadNext();
    void captureFrame();
    void captureFrameAgain();
    void rangePositioned(const QString& id, double current, double maximum, ScrollStatus status,
                         const QString& error);
    void browserPositioned(const QString& id, double position, bool end, ScrollStatus status,
                           const QString& error);
    void windowRaised(const QString& id, const QRectF& freshFrame, const QString& error);
    void preloadLimitReached();
    // Stops the settle and preload timers and cancels the frame and scroll
    // step under way, if any.
    void cancelPendingWork();
    void restartBrowser();
    void startPreload();

    // Frames and composition.
    void resetComposition();
    QRect comparisonRect(const QImage& image) const;
    void frameCaptured(const QString& id, const CaptureOutcome& outcome, double scale);
    void appendFrame(const QImage& frame);
    void nextIntermediate();
    void stitched(const ScrollStitcher::Result& result, const std::shared_ptr<AnchoredScrollComposer>& copy,
                  const QImage& frame, int expectedShift, bool atBottom, double delta);

    // Ends.
    void stop(CaptureOutcome outcome);
    void fail(const QString& message);
    void finishRestore(const QString& restoreError);
    void timeLimitReached();
    void diagnostic(const char* phase, QJsonObject fields) const;
    void armFrameDump();
    void closeFrameDump();
    void writeFrameDump(const QImage& current);

    std::unique_ptr<ScrollPositioner> m_scrollService;
    std::unique_ptr<WindowCatalog> m_kwin;
    std::unique_ptr<CaptureBackend> m_captureBackend;
    Timing m_timing;

    QTimer m_timeLimitTimer;
    QTimer m_settleTimer;
    QTimer m_probeRetryTimer;
    QTimer m_preloadTimer;
    QTimer m_preloadLimitTimer;

    BrowserPhase m_browserPhase = Stepping;
    QElapsedTimer m_preloadClock;
    int m_preloadSteps = 0;
    int m_preloadEndReplies = 0;
    int m_restarts = 0;
    int m_endConfirmations = 0;
    bool m_preloadFramePending = false;
    QElapsedTimer m_captureClock;
    QString m_probeRequestId;
    QString m_stepRequestId;
    QString m_frameRequestId;
    bool m_raiseRetried = false; // the frame's raise went unanswered once
    bool m_frameRetried = false; // KWin gave up on this frame's picture once
    WindowCandidate m_probedWindow;
    ScrollTarget m_target;
    QRectF m_captureArea;
    bool m_running = false;
    bool m_restoring = false;
    bool m_endReached = false;
    int m_probeAttempts = 0;
    double m_originPosition = 0;
    double m_currentPosition = 0;
    double m_requestedPosition = 0;
    double m_pixelsPerUnit = 0;
    double m_frameScale = 0;
    int m_frames = 0;
    int m_stableAttempts = 0;
    int m_stitchRetries = 0;
    qint64 m_captureGeneration = 0;
    qint64 m_stepSequence = 0;
    QImage m_stabilityReference;
    QImage m_lastFrame;
    QRect m_contentRect;
    CompositionStage m_stage = TopAnchor;
    QImage m_topAnchor;
    QImage m_bottomAnchor;
    double m_topPosition = 0;
    double m_bottomPosition = 0;
    double m_lastPosition = 0;
    int m_topInset = 0;
    int m_bottomInset = 0;
    int m_stitchedHeight = 0;
    int m_refinements = 0;
    std::shared_ptr<AnchoredScrollComposer> m_composer;
    CaptureOutcome m_pendingOutcome;
    int m_dumpDirectory = -1;
};

// The share of `image`'s sampled pixels (every third in both directions)
// that differ from `reference` by more than 24 summed levels; 1.0 when the
// sizes differ or the reference is null.
double changedFraction(const QImage& reference, const QImage& image);

// The part of a window grab of `scale` that shows the window's frame: the
// grab itself, or the frame cut from a grab of the whole buffer.
QImage windowFrameImage(const QImage& image, const WindowCandidate& window, double scale);
// The frame of a window in KWin's image of that window alone (device
// pixels at `scale`): the image itself when it has the frame's size; for a
// window that KWin decorates, which KWin 5.27 captures with the
// decoration's shadow around it, the opaque rectangle inside that shadow
// when it has the frame's size. Null otherwise.
QImage frameOfWindowCapture(const QImage& captured, const QSizeF& frame, double scale);

} // namespace glimmora
