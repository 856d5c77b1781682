// The capture flow as `main` assembles it, on a real headless KWin at
// 1920 × 1080 with this program as its Wayland client: how long a window or
// region capture takes until the selection overlay is on screen, and how
// long a confirmed region takes until the result is there, each against one
// bare workspace capture through KWinCaptureBackend in the same run.
// Goals: presentation at most 1.5 times, confirmation at most 2 times the
// bare capture. The selection surfaces are KWin windows that the
// program's surface placer puts in place.
//
// Usage: bench_capture_flow [runs] (15 by default). On a loaded machine
// more runs steady the medians; the load average is printed with them.

#include "benchstats.h"
#include "capture/captureselectionsurface.h"
#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/kwinsurfaces.h"
#include "platform/linux/layershell.h"
#include "platform/linux/linuxcaptureservice.h"
#include "support/kwincompositor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace glimmora;

namespace {

using bench::median;
using bench::report;

// main overwrites this with the first argument and refuses anything below 1, so every timing
// vector has at least one entry when its median is taken.
int runs = 15;
// Rounds of bareCapture and flow whose times are thrown away; the script jobs and the placements
// get no such rounds.
constexpr int warmUps = 2;
const QSize outputSize(1920, 1080);
const QSize patternSize(480, 270);
// Global coordinates, used twice: main places the pattern window here and flow drags inside it. It
// covers x 300 to 779 and y 200 to 469, and has to stay within outputSize.
const QRect patternFrame(QPoint(300, 200), patternSize);

// Goes through nanoseconds to keep fractions of a millisecond, which elapsed() would cut off. The
// clock must have been started.
double milliseconds(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Runs the event loop until the predicate holds, which is how the signal handlers that set the
// callers' flags get their turn. The predicate is tested before the deadline, so a condition that
// already holds succeeds whatever the timeout. It may also store what it finds, as flow does with
// the surface.
template<typename Predicate>
bool spinUntil(Predicate done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The 1 ms limit bounds a single pass, so the predicate and the deadline are looked at
        // again soon even while events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    }
    return true;
}

// Gives the milliseconds from request to answer, or -1 when no answer came in 20 seconds or its
// status was not Captured. This is the reference that main divides the overlay and confirmation
// times by.
double bareCapture(KWinCaptureBackend& backend)
{
    bool done = false;
    bool captured = false;
    const QString id = requestId();
    // Connected before the request goes out, so that no answer can be missed. The handler writes
    // to locals of this call, therefore it has to be disconnected before the function returns.
    const auto connection = QObject::connect(&backend, &KWinCaptureBackend::completed,
                                             [&](const QString& answered, const CaptureOutcome& outcome, double) {
                                                 // Answers to other requests, such as an earlier one
                                                 // that timed out, are ignored.
                                                 if (answered == id) {
                                                     done = true;
                                                     captured = outcome.status == CaptureStatus::Captured;
                                                 }
                                             });
    QElapsedTimer clock;
    clock.start();
    backend.request(id, {}, false);
    spinUntil([&] { return done; }, 20000);
    const double elapsed = milliseconds(clock);
    QObject::disconnect(connection);
    return captured ? elapsed : -1;
}

// One KWin script job, start to answer.
double job(KWinIntegration& kwin, bool catalogue)
{
    // Both signals feed the same flag and the id decides what counts. Once set, the flag stays
    // set, whatever other answers follow.
    bool done = false;
    const QString id = requestId();
    const auto layout = QObject::connect(&kwin, &KWinIntegration::layoutReady,
                                         [&](const QString& answered) { done = done || answered == id; });
    const auto windows = QObject::connect(&kwin, &KWinIntegration::catalogReady,
                                          [&](const QString& answered) { done = done || answered == id; });
    QElapsedTimer clock;
    clock.start();
    if (catalogue)
        kwin.requestCatalog(id);
    else
        kwin.requestLayoutFingerprint(id);
    spinUntil([&] { return done; }, 10000);
    const double elapsed = milliseconds(clock);
    QObject::disconnect(layout);
    QObject::disconnect(windows);
    return done ? elapsed : -1;
}

// Returns the first selection surface that is live, ready and accepts input, or nullptr while
// there is none. flow polls it, and the first non-null answer is the moment the overlay counts as
// presented. The pointer is borrowed.
CaptureSelectionSurface* liveSurface()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* surface = dynamic_cast<CaptureSelectionSurface*>(widget);
        if (surface && surface->live() && surface->overlay().ready() && !surface->overlay().inputBlocked())
            return surface;
    }
    return nullptr;
}

// Hands the event straight to the widget and returns after it was handled, without going through
// the compositor's input. The local position is the global one less the screen's top left corner,
// which assumes that the surface starts at that corner: on a screen at (100, 0), global (320, 220)
// becomes local (220, 220).
void send(CaptureSelectionSurface* surface, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
          Qt::MouseButtons buttons)
{
    const QPointF local = QPointF(global - surface->screenGeometry().topLeft());
    QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(surface, &event);
}

// Milliseconds. The first two count from the same request, the third from its own restart of the
// clock. A failed flow returns the defaults, so main recognises failure by a negative confirmed.
struct FlowTimes
{
    double presented = -1; // request until the overlay takes input
    double placed = -1;    // request until KWin put the overlay in place
    double confirmed = -1; // confirmation until the result
};

// From a surface's show() until KWin reports it at its rectangle, for a
// small surface presented at an exact rectangle as the recording controls
// are; -1 when KWin did not place it.
double placement(LayerShellPresenter& presenter, int run)
{
    // The placement is heard from the shared backend, not from the presenter that shows the
    // surface.
    KWinSurfaceBackend* backend = KWinSurfaceBackend::shared();
    QWidget surface(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // The surface goes away after each run; Qt must not take that for the closing of the last
    // window and quit the application.
    surface.setAttribute(Qt::WA_QuitOnClose, false);
    QScreen* screen = QGuiApplication::primaryScreen();
    // The left edge moves with the run: 200, 240, 280, 320, 360, then 200 again. Consecutive runs
    // thus never ask for the same rectangle.
    const QRect rect(screen->geometry().topLeft() + QPoint(200 + run % 5 * 40, 150), QSize(320, 60));
    bool placed = false;
    const auto connection = QObject::connect(backend, &KWinSurfaceBackend::surfacePlaced,
                                             [&](QWindow* window, const QRect& frame) {
                                                 // Window and rectangle must both match, so a report
                                                 // of another surface or of an interim position does
                                                 // not stop the wait. The window handle is read when
                                                 // the signal arrives because a widget may have none
                                                 // before it is shown.
                                                 placed = placed || (window == surface.windowHandle() && frame == rect);
                                             });
    QElapsedTimer clock;
    clock.start();
    if (!presenter.presentAt(&surface, screen, rect, false).isEmpty())
        return -1;
    spinUntil([&] { return placed; }, 10000);
    const double elapsed = milliseconds(clock);
    QObject::disconnect(connection);
    return placed ? elapsed : -1;
}

// Plays one whole capture: request, wait for the overlay, drag a region, confirm with Return, wait
// for the result. Every failure on the way prints its reason and returns the default times.
FlowTimes flow(LinuxCaptureService& service)
{
    FlowTimes times;
    bool done = false;
    CaptureOutcome result;
    const QString id = requestId();
    const auto connection = QObject::connect(&service, &CaptureService::completed,
                                             [&](const QString& answered, const CaptureOutcome& outcome) {
                                                 // This can come before any overlay exists, when the
                                                 // request fails early. The first wait below
                                                 // therefore also ends on done.
                                                 if (answered == id) {
                                                     done = true;
                                                     result = outcome;
                                                 }
                                             });
    CaptureRequest request;
    request.id = id;
    request.mode = CaptureTarget::WindowOrRegion;
    QElapsedTimer clock;
    // Has to be connected before the request, since KWin may report the placement while the code
    // still waits for the overlay. The reported window is matched to its widget, and only the
    // first report for a selection surface is kept.
    const auto placed = QObject::connect(KWinSurfaceBackend::shared(), &KWinSurfaceBackend::surfacePlaced,
                                         [&](QWindow* window, const QRect&) {
                                             for (QWidget* widget : QApplication::topLevelWidgets()) {
                                                 if (times.placed < 0 && widget->windowHandle() == window
                                                     && dynamic_cast<CaptureSelectionSurface*>(widget))
                                                     times.placed = milliseconds(clock);
                                             }
                                         });
    clock.start();
    service.requestCapture(request);
    CaptureSelectionSurface* surface = nullptr;
    // The predicate assigns surface as it tests. If done comes first, liveSurface is not called
    // and surface stays null, which the check below treats as failure.
    spinUntil([&] { return done || (surface = liveSurface()) != nullptr; }, 20000);
    times.presented = milliseconds(clock);
    // Taking input and being placed can happen in either order, so this waits for the second only
    // if its report has not come yet.
    spinUntil([&] { return done || times.placed >= 0; }, 20000);
    QObject::disconnect(placed);
    if (!surface) {
        QObject::disconnect(connection);
        std::fprintf(stderr, "the overlay did not come up: %s\n", qPrintable(result.message));
        return {};
    }

    // A region dragged over the pattern window, then confirmed.
    const QPoint from = patternFrame.topLeft() + QPoint(20, 20);
    // QRect's bottom right corner is the last point inside, here (779, 469). The drag runs from
    // (320, 220) to (759, 449), 20 pixels inside the pattern window on each side.
    const QPoint to = patternFrame.bottomRight() - QPoint(20, 20);
    // button names what changed and buttons what is held afterwards: the move changes none but
    // still holds the left one, and the release leaves none held.
    send(surface, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(surface, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(surface, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    // Return is sent only once the overlay holds a region to confirm.
    if (!spinUntil([&] { return surface->overlay().selectionPending(); }, 5000)) {
        QObject::disconnect(connection);
        std::fprintf(stderr, "the region was not taken\n");
        return {};
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Restarted here so that the drag is not counted; the two earlier times are already stored.
    clock.restart();
    QApplication::sendEvent(surface, &enter);
    spinUntil([&] { return done; }, 20000);
    times.confirmed = milliseconds(clock);
    QObject::disconnect(connection);
    if (result.status != CaptureStatus::Captured) {
        std::fprintf(stderr, "the capture failed: %s\n", qPrintable(result.message));
        return {};
    }
    return times;
}

// Lets KWin finish what the last step left it (closing surfaces fade out),
// so that every measurement starts from a quiet compositor.
void settle()
{
    // The full 400 ms always pass, even with nothing to do, while pending events are handled.
    QDeadlineTimer quiet(400);
    while (!quiet.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// The same program can start in another role. A result of 0 or more from either helper is the exit
// code of such a process, and only a negative one lets the benchmark go on. Both checks come
// before QApplication, which connects to its display when it is constructed.
int main(int argc, char** argv)
{
    const int pattern = test::runPatternWindowIfRequested(argc, argv);
    if (pattern >= 0)
        return pattern;
    const int launcher = test::runAsKWinClient(argc, argv, outputSize);
    if (launcher >= 0)
        return launcher;
    QApplication app(argc, argv);
    if (argc > 1) {
        bool number = false;
        // "30" gives 30 runs; "abc" fails to convert and "0" is below 1, so both end with the
        // usage line and exit code 2.
        runs = QString::fromLocal8Bit(argv[1]).toInt(&number);
        if (!number || runs < 1) {
            std::fprintf(stderr, "usage: bench_capture_flow [runs]\n");
            return 2;
        }
    }
    double loadAtStart[3] = {0, 0, 0};
    getloadavg(loadAtStart, 3);

    test::PatternWindows windows;
    QString error;
    const qint64 pid = windows.show(patternSize, &error);
    // The window is found by its process id, so placing is not tried when show gave none.
    if (pid <= 0 || !test::placeWindow(pid, patternFrame, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    KWinCaptureBackend bare(QDBusConnection::sessionBus(), capturehelper::screenshotService());
    LinuxCaptureService service(LinuxCaptureService::defaultSetup());
    // The capabilities are asked again while events run, because the capture can become available
    // some time after the service was constructed.
    if (!spinUntil([&] { return service.capabilities().windowOrRegion == CaptureAvailability::Available; }, 10000)) {
        std::fprintf(stderr, "the capture flow is not available: %s\n", qPrintable(service.capabilities().detail));
        return 1;
    }

    for (int i = 0; i < warmUps; ++i) {
        if (bareCapture(bare) < 0 || flow(service).confirmed < 0)
            return 1;
    }
    // What one script job costs on its own, with the unload before the next.
    KWinIntegration kwin;
    std::vector<double> layoutTimes;
    std::vector<double> catalogueTimes;
    for (int i = 0; i < runs; ++i) {
        settle();
        const double l = job(kwin, false);
        // Follows the layout job directly, with no settling between the two.
        const double c = job(kwin, true);
        if (l < 0 || c < 0)
            return 1;
        layoutTimes.push_back(l);
        catalogueTimes.push_back(c);
    }

    // A surface from its show() to its place in KWin, against that one job.
    LayerShellPresenter presenter;
    std::vector<double> placementTimes;
    for (int i = 0; i < runs; ++i) {
        settle();
        const double p = placement(presenter, i);
        if (p < 0) {
            std::fprintf(stderr, "KWin did not place the surface\n");
            return 1;
        }
        placementTimes.push_back(p);
    }

    std::vector<double> bareTimes;
    std::vector<double> presentedTimes;
    std::vector<double> placedTimes;
    std::vector<double> confirmedTimes;
    // The bare capture and the flow alternate within one loop, so a change in the machine's load
    // falls on both sides of the ratio.
    for (int i = 0; i < runs; ++i) {
        settle();
        const double b = bareCapture(bare);
        settle();
        const FlowTimes f = flow(service);
        if (b < 0 || f.confirmed < 0)
            return 1;
        bareTimes.push_back(b);
        presentedTimes.push_back(f.presented);
        placedTimes.push_back(f.placed);
        confirmedTimes.push_back(f.confirmed);
    }
    double loadAtEnd[3] = {0, 0, 0};
    getloadavg(loadAtEnd, 3);
    std::printf("capture flow %dx%d, %d runs, load average %.1f at the start, %.1f at the end, %d processors\n",
                outputSize.width(), outputSize.height(), runs, loadAtStart[0], loadAtEnd[0],
                QThread::idealThreadCount());
    report("layout job", layoutTimes);
    report("catalogue job", catalogueTimes);
    report("bare workspace capture", bareTimes);
    report("surface show until placed", placementTimes);
    report("request until overlay", presentedTimes);
    report("request until overlay placed", placedTimes);
    report("confirmation until result", confirmedTimes);
    // These are ratios of medians: an overlay median of 60 ms over a bare median of 40 ms prints
    // 1.50. The goals are only printed; missing one does not change the exit code.
    std::printf("placement / layout job %.2f (goal at most 2.00)\n", median(placementTimes) / median(layoutTimes));
    std::printf("overlay / bare      %.2f (goal at most 1.50)\n", median(presentedTimes) / median(bareTimes));
    std::printf("overlay placed / bare %.2f\n", median(placedTimes) / median(bareTimes));
    std::printf("confirmation / bare %.2f (goal at most 2.00)\n", median(confirmedTimes) / median(bareTimes));
    return 0;
}
