#pragma once

// The scroll service's job: what it keeps per issued target, what a job
// returns, and the searches, page commands and measurements built on the
// scroll worker's AT-SPI primitives. Exposed for tests.

#include "capture/scrolltarget.h"
#include "platform/linux/accessibilityworker_p.h"
#include "platform/linux/kwinintegration.h"

#include <QList>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace glimmora::scrolljob {

// A settle reads the page every 100 ms, 24 times at most besides the time
// it gives a command to move the page: never less than the three readings
// take anyway, and not more than a few seconds.
constexpr int readingPauseMs = 100;
constexpr int settleReadings = 24;
constexpr qint64 answerWaitFloorMs = 300;
constexpr qint64 answerWaitCapMs = 2000;

// Equal within a relative 1e-12; a zero only equals what is within 1e-12
// of it.
bool fuzzy(double a, double b);
bool fuzzy(const QPointF& a, const QPointF& b);
bool fuzzy(const QSizeF& a, const QSizeF& b);
bool fuzzy(const QRectF& a, const QRectF& b);

// The children of a page's layout container, to notice content that changed.
struct ContentLayout
{
    QSizeF anchorSize{-1, -1};
    QList<Ref> items;       // the first 8
    QList<QSizeF> itemSizes; // -1, -1 for an item without extents

    friend bool operator==(const ContentLayout& a, const ContentLayout& b);
    friend bool operator!=(const ContentLayout& a, const ContentLayout& b) { return !(a == b); }
};

// An element of a Gecko page that stays put while the content scrolls.
struct GeckoControl
{
    Ref ref;
    QRectF rect;
};

// What a browser target keeps from one command to the next; shared by every
// copy of its record and changed only by jobs, which run one at a time.
struct BrowserState
{
    bool prepared = false;
    bool rewound = false;
    bool provenMotion = false;
    QPointF origin;
    QSizeF originSize{-1, -1};
    double topY = 0;
    ContentLayout baseLayout;
    double preloadReach = 0;
    qint32 steps = 0;
    bool preloading = false;
    QPointF savedAnchor;
    QList<GeckoControl> provenControls;
    // Elements of a main layout that move with the content element, each
    // with its rectangle relative to that element's corner.
    QList<GeckoControl> flowParts;
    // How the page answers commands: the longest it was still read at its
    // old place after a command that then moved it; where it last
    // settled; and whether a command sent since is still unanswered, as
    // one is when its job stopped first.
    qint64 slowestAnswerMs = 0;
    QRectF settledAt;
    bool awaitingAnswer = false;
};

// The name of one private accessibility-bus connection; the connection is
// closed when the last owner lets go.
class BusLease
{
public:
    explicit BusLease(QString name) : m_name(std::move(name)) {}
    ~BusLease();
    BusLease(const BusLease&) = delete;
    BusLease& operator=(const BusLease&) = delete;

    const QString& name() const { return m_name; }

private:
    QString m_name;
};

// Everything a job needs to find an issued area again.
struct Issued
{
    ScrollTarget target;
    WindowCandidate window;
    Ref windowRef;
    Ref valueRef;         // range: the scroll bar
    Ref areaRef;          // range: the pane; page: the web document
    QRectF areaRect;      // window-relative, at probe time
    QRectF viewportRect;  // page: Chromium in buffer pixels, Gecko window-relative
    QList<Ref> siblings;  // Chromium: the page's controls; inset Gecko: the scrolling element's siblings
    Ref anchorRef;        // Chromium: the anchor element; Gecko: the content element
    Ref scrollingRef;     // Gecko: the scrolling element
    bool gecko = false;
    QPointF scrollingOffset;       // Gecko: from the content element's corner
    QSizeF scrollingSize{-1, -1};  // Gecko
    bool mainInvolved = false;
    bool contentIsMain = false;
    bool tallSection = false;
    bool insetContainer = false;
    Ref innerRef;                  // Gecko with an inset container: its one child
    QList<GeckoControl> controls;  // inset Gecko: rectangles relative to the content element
    bool chromium = false;
    std::shared_ptr<BrowserState> state;
    std::shared_ptr<BusLease> lease;

    Issued() { window.scale = 1.0; }
    bool inset() const { return tallSection || insetContainer; }
};

struct Result
{
    ScrollStatus status = ScrollStatus::Unavailable;
    QString error;
    Issued issued;
    double current = 0;
    double maximum = 0;
    bool end = false;
};

struct MotionMetrics
{
    std::optional<double> beforeY;
    std::optional<double> afterY;
};

// The word of a command on the scroll-motion line.
QString commandWord(BrowserScrollCommand command);

// The worker of one scroll job with the searches and commands on top of
// its primitives.
class ScrollWorker : public Worker
{
public:
    using Worker::Worker;

    Issued probe(const WindowCandidate& window);
    void verify(const Issued& issued, bool restoring);

    // What the page may make of the commands sent since it last settled:
    // stay where it was (at its end, clamped, already in place), or move,
    // as the step fails otherwise.
    enum class Answer { MayStay, MustMove };

    QRectF anchorRect(const Issued& issued);
    // Where the page settles: three equal readings 100 ms apart, once the
    // commands sent since the last settled reading were given the time to
    // move the page that `answerWaitMs` tells.
    QRectF settledAnchor(const Issued& issued, std::optional<QPointF> expected, Answer answer = Answer::MayStay);
    // One browser command; a Restore whose call went unanswered is tried
    // again (twice at most, within the budget).
    void browser(Issued& issued, BrowserScrollCommand command, Result& result);
    void browserOnce(Issued& issued, BrowserScrollCommand command, Result& result);
    void browserStep(Issued& issued, BrowserScrollCommand command, Result& result, MotionMetrics& metrics);
    void geckoStep(Issued& issued, BrowserScrollCommand command, Result& result, MotionMetrics& metrics);

    ContentLayout contentLayout(const Issued& issued, const QSizeF& size);
    static bool sameGeckoLayout(const ContentLayout& a, const ContentLayout& b);
    QRectF browserContentViewport(const Ref& document, const QRectF& documentRect, double scale,
                                  QList<Ref>* children);
    QRectF geckoCaptureViewport(const Issued& issued);
    bool geckoControl(const Ref& ref, const QRectF& rect, const QRectF& documentRect, bool mainLayout);
    QList<GeckoControl> geckoControls(const Issued& issued);
    QRectF settledGecko(const Issued& issued, QPointF* scrollerOrigin, bool restoring,
                        Answer answer = Answer::MayStay);
    // How long after a command's answer a reading at the page's old place
    // still does not count as settled: a move must come within a few
    // seconds; a page that may stay is given three times the longest this
    // browser was seen not to have moved yet after a command it then
    // followed, and never less than the 300 ms three readings take anyway,
    // so a quick browser is not slowed down.
    static qint64 answerWaitMs(const BrowserState& state, Answer answer);
    void proveGeckoControls(Issued& issued, const QRectF& contentRect);
    // The content element at `content` together with the parts that move
    // with it.
    QRectF geckoFlowSpan(const Issued& issued, const QRectF& content);

    // Waits between readings; tests replace it to move an injected clock.
    std::function<void(int)> sleep = [](int ms) { QThread::msleep(ms); };
    // Where the scroll-motion line goes: standard error unless replaced.
    std::function<void(const QByteArray&)> motionLine = writeMotionLine;

    static void writeMotionLine(const QByteArray& line);

private:
    // The answer a settle waits for: since when, for how long, the place
    // the page settled at before, which a move leaves, and how long after
    // the command the page was last read there.
    struct AwaitedAnswer
    {
        bool pending = false;
        qint64 sinceMs = 0;
        qint64 waitMs = 0;
        QRectF from;
        qint64 unansweredMs = 0;
    };
    AwaitedAnswer awaitedAnswer(const Issued& issued, Answer answer) const;
    // Takes in a reading of the content element; true while a reading at
    // the old place must not count as settled yet.
    bool stillAwaited(const Issued& issued, AwaitedAnswer& awaited, const QRectF& reading);
    void settled(const Issued& issued, const QRectF& reading);

    bool insetSiblingsCoherent(const Issued& issued, const QRectF& content, bool* identity);
    std::optional<Issued> pageCandidate(const WindowCandidate& window, const Ref& windowRef, const Ref& document,
                                        const QRectF& documentRect, bool chromium);
    std::optional<Issued> geckoCandidate(const WindowCandidate& window, const Ref& windowRef,
                                         const QRectF& windowRect, const Ref& document, const QRectF& documentRect);

    // The commands sent when the page last settled, and when this job's
    // command began.
    quint64 m_settledCommands = 0;
    qint64 m_jobStartMs = 0;
};

// The job function: a probe (`command` < 0, not `positionJob`), a range
// move (`command` < 0, `positionJob`) or one page command.
Result execute(std::shared_ptr<std::atomic_bool> cancelFlag, WindowCandidate window, Issued issued,
               bool positionJob, double value, std::shared_ptr<QMutex> jobMutex, int command);

// The status and message of a stop reason; `probe` for a probe job.
void describeStop(const QString& reason, bool probe, ScrollStatus* status, QString* message);

} // namespace glimmora::scrolljob
