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
    bool isRunning() const override { return running; }

    // The area the last probe found; empty when none.
    const ScrollTarget& currentTarget() const { return target; }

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
    void rangePositioned(const QString& id, double current, double maximum, ScrollStatus status,
                         const QString& error);
    void browserPositioned(const QString& id, double position, bool end, ScrollStatus status,
                           const QString& error);
    void windowRaised(const QString& id, const QRectF& freshFrame, const QString& error);
    void preloadLimitReached();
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

    std::unique_ptr<ScrollPositioner> scrollService;
    std::unique_ptr<WindowCatalog> kwin;
    std::unique_ptr<CaptureBackend> captureBackend;
    Timing timing;

    QTimer timeLimitTimer;
    QTimer settleTimer;
    QTimer probeRetryTimer;
    QTimer preloadTimer;
    QTimer preloadLimitTimer;

    BrowserPhase browserPhase = Stepping;
    QElapsedTimer preloadClock;
    int preloadSteps = 0;
    int preloadEndReplies = 0;
    int restarts = 0;
    int endConfirmations = 0;
    bool preloadFramePending = false;
    QElapsedTimer captureClock;
    QString probeRequestId;
    QString stepRequestId;
    QString frameRequestId;
    bool raiseRetried = false; // the frame's raise went unanswered once
    WindowCandidate probedWindow;
    ScrollTarget target;
    QRectF captureArea;
    bool running = false;
    bool restoring = false;
    bool endReached = false;
    int probeAttempts = 0;
    double originPosition = 0;
    double currentPosition = 0;
    double requestedPosition = 0;
    double pixelsPerUnit = 0;
    double frameScale = 0;
    int frames = 0;
    int stableAttempts = 0;
    int stitchRetries = 0;
    qint64 captureGeneration = 0;
    qint64 stepSequence = 0;
    QImage stabilityReference;
    QImage lastFrame;
    QRect contentRect;
    CompositionStage stage = TopAnchor;
    QImage topAnchor;
    QImage bottomAnchor;
    double topPosition = 0;
    double bottomPosition = 0;
    double lastPosition = 0;
    int topInset = 0;
    int bottomInset = 0;
    int stitchedHeight = 0;
    int refinements = 0;
    std::shared_ptr<AnchoredScrollComposer> composer;
    CaptureOutcome pendingOutcome;
    int dumpDirectory = -1;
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
