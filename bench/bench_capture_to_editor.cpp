// From the overlay's confirmation to the captured image painted on the
// editor's canvas, on a real headless KWin at 1920 × 1080 with this program
// as its Wayland client and the editor window on screen during the capture.
// Against it: `setImage` of the same image and the canvas's first paint of
// it, alone. The editor's own share (the service's result until the paint)
// has the goal of at most 1.3 times that; the whole confirmation-to-paint
// time is printed beside it.

#include "benchstats.h"
#include "app/settings.h"
#include "capture/captureselectionsurface.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "document/document.h"
#include "studio/documentsession_p.h"
#include "platform/linux/linuxcaptureservice.h"
#include "support/kwincompositor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace glimmora;

namespace {

using bench::median;

constexpr int runs = 15;
constexpr int warmUps = 2;
const QSize outputSize(1920, 1080);
const QSize patternSize(480, 270);
// main places the pattern window here and captureToCanvas drags inside it. It covers x 1300 to
// 1779 and y 200 to 469 of the output.
const QRect patternFrame(QPoint(1300, 200), patternSize);

// Handles events until the predicate holds or the time is up. The predicate is tested first, and
// may store what it finds, as captureToCanvas does with the surface.
template<typename Predicate>
bool spinUntil(Predicate done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    }
    return true;
}

// Notes the moment the canvas paints a newly set image.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(MainWindow& window)
        : m_window(window)
    {
    }
    // Only a paint of another picture than the one shown now counts.
    void arm()
    {
        // Call this just before the step to be timed. The cache key identifies the picture shown
        // now, so repaints of it are passed over until the document holds another one.
        painted = false;
        m_shown = m_window.documentState().baseImage.cacheKey();
    }
    bool painted = false;
    // Started by the caller, not by arm(). captureToCanvas also reads it when the service answers,
    // so both moments lie on one time line.
    QElapsedTimer clock;
    // Milliseconds on that clock, valid only while painted is true, since arm() leaves the old
    // value in place.
    double at = -1;

protected:
    // A filter sees the event before the viewport does, so the time is taken as the paint begins.
    // Only the first matching paint after arm() is noted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted && m_window.hasImage()
            && m_window.documentState().baseImage.cacheKey() != m_shown) {
            painted = true;
            at = double(clock.nsecsElapsed()) / 1e6;
        }
        // The event has to travel on; returning true would keep the canvas from painting.
        return false;
    }

private:
    MainWindow& m_window;
    qint64 m_shown = 0;
};

// Returns the first selection surface that is live, ready and accepts input, otherwise nullptr, so
// it can be polled until the overlay is up.
CaptureSelectionSurface* liveSurface()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* surface = dynamic_cast<CaptureSelectionSurface*>(widget);
        if (surface && surface->live() && surface->overlay().ready() && !surface->overlay().inputBlocked())
            return surface;
    }
    return nullptr;
}

// Delivers the event directly and synchronously. The local position assumes that the surface
// begins at its screen's top left corner.
void send(CaptureSelectionSurface* surface, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
          Qt::MouseButtons buttons)
{
    const QPointF local = QPointF(global - surface->screenGeometry().topLeft());
    QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(surface, &event);
}

// Handles events for a full 400 ms, so that work left by the previous step does not run into the
// next timing.
void settle()
{
    QDeadlineTimer quiet(400);
    while (!quiet.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A negative total marks a failed run. The editor's share is the last part of the total, and the
// image is kept so that setImageAlone can show the same picture.
struct Times
{
    double total = -1;  // confirmation until painted
    double editor = -1; // the service's result until painted
    QImage image;
};

// The shown capture counts as kept, as after a save: the next capture then
// replaces it without asking, so no question dialog waits for an answer.
void keepDocument(MainWindow& window)
{
    documentSessionForTesting(window).started(false, QDateTime::currentDateTime());
    window.document().undoStack()->setClean();
}

// Starts a capture from the editor window, drags and confirms a region, and waits until the canvas
// paints the new picture. The two times are filled in only at the end, so each earlier return
// reports failure.
Times captureToCanvas(MainWindow& window, CaptureService& service, PaintWatch& watch)
{
    keepDocument(window);
    Times times;
    double resultAt = -1;
    // The window makes the request itself, so there is no id here to compare and any completion is
    // taken.
    const auto connection = QObject::connect(&service, &CaptureService::completed, &window, [&] {
        resultAt = double(watch.clock.nsecsElapsed()) / 1e6;
    });
    window.startCapture();
    CaptureSelectionSurface* surface = nullptr;
    if (!spinUntil([&] { return (surface = liveSurface()) != nullptr; }, 20000)) {
        std::fprintf(stderr, "the overlay did not come up (busy %d, dialog %d, modal %s, capture %d: %s)\n",
                     window.isBusy(), window.replaceConfirmationOpen(),
                     QApplication::activeModalWidget() ? qPrintable(QApplication::activeModalWidget()->windowTitle()) : "none",
                     int(service.capabilities().windowOrRegion), qPrintable(service.capabilities().detail));
        QObject::disconnect(connection);
        return times;
    }
    const QPoint from = patternFrame.topLeft() + QPoint(20, 20);
    // The drag goes from (1320, 220) to (1759, 449), because QRect's bottom right corner is the
    // last point inside, (1779, 469).
    const QPoint to = patternFrame.bottomRight() - QPoint(20, 20);
    send(surface, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(surface, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(surface, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    if (!spinUntil([&] { return surface->overlay().selectionPending(); }, 5000)) {
        std::fprintf(stderr, "the region was not taken\n");
        QObject::disconnect(connection);
        return times;
    }
    // Armed after the drag and before Return, while the document still holds the old picture.
    // Arming later could take the new picture for the one already shown, and its paint would never
    // count.
    watch.arm();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    watch.clock.start();
    QApplication::sendEvent(surface, &enter);
    // Waits for the paint rather than for the service's answer, which comes on the way there.
    spinUntil([&] { return watch.painted; }, 20000);
    QObject::disconnect(connection);
    if (!watch.painted || resultAt < 0)
        return times;
    times.total = watch.at;
    // With the result at 80 ms and the paint at 95 ms, the total is 95 and the editor's share 15.
    times.editor = watch.at - resultAt;
    times.image = window.documentState().baseImage;
    return times;
}

// The reference: the time from calling setImage until the canvas paints that image, or -1 if the
// image is refused or no paint comes in 10 seconds.
double setImageAlone(MainWindow& window, const QImage& image, PaintWatch& watch)
{
    // Another picture first, so that the canvas really changes.
    QImage other(16, 16, QImage::Format_RGB32);
    other.fill(Qt::gray);
    // The grey picture gets its own paint during settle(). When arm() then runs, it is the picture
    // already shown, and only the real image can end the wait.
    window.setImage(other, true);
    settle();
    watch.arm();
    // Started before the call, so the work inside setImage is part of the time.
    watch.clock.start();
    if (!window.setImage(image, true))
        return -1;
    spinUntil([&] { return watch.painted; }, 10000);
    return watch.painted ? watch.at : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int pattern = test::runPatternWindowIfRequested(argc, argv);
    if (pattern >= 0)
        return pattern;
    const int launcher = test::runAsKWinClient(argc, argv, outputSize);
    if (launcher >= 0)
        return launcher;
    QApplication app(argc, argv);
    QTemporaryDir profile;
    // Redirected before the first QSettings use below, so that the values written go to the
    // temporary profile.
    isolateSettings(profile.path());
    // Keeps the editor window on screen during the capture, as the measurement requires.
    QSettings().setValue(QStringLiteral("hideDuringCapture"), false);
    QSettings().setValue(QStringLiteral("preferences/autoClipboard"), false);

    test::PatternWindows windows;
    QString error;
    const qint64 pid = windows.show(patternSize, &error);
    if (pid <= 0 || !test::placeWindow(pid, patternFrame, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    LinuxCaptureService service(LinuxCaptureService::defaultSetup());
    if (!spinUntil([&] { return service.capabilities().windowOrRegion == CaptureAvailability::Available; }, 10000)) {
        std::fprintf(stderr, "capture is not available: %s\n", qPrintable(service.capabilities().detail));
        return 1;
    }
    // The window refers to the service, which is declared before it and so outlives it.
    MainWindow window(service, nullptr, nullptr, nullptr, nullptr, nullptr, profile.path());
    window.resize(1200, 800);
    window.show();
    PaintWatch watch(window);
    // A scroll area paints on its viewport, so the filter belongs there and not on the view. The
    // view is looked up by its object name, which has to match.
    window.findChild<EditorView*>(QStringLiteral("editorView"))->viewport()->installEventFilter(&watch);
    spinUntil([&] { return window.isVisible(); }, 5000);
    settle();

    for (int i = 0; i < warmUps; ++i) {
        settle();
        if (captureToCanvas(window, service, watch).total < 0)
            return 1;
    }
    std::vector<double> totals;
    std::vector<double> editorTimes;
    std::vector<double> aloneTimes;
    for (int i = 0; i < runs; ++i) {
        settle();
        // Each run pairs a capture with a plain setImage of the very image it produced, so both
        // sides handle the same size and content.
        const Times t = captureToCanvas(window, service, watch);
        if (t.total < 0) {
            std::fprintf(stderr, "a capture did not reach the canvas\n");
            return 1;
        }
        settle();
        const double alone = setImageAlone(window, t.image, watch);
        if (alone < 0)
            return 1;
        totals.push_back(t.total);
        editorTimes.push_back(t.editor);
        aloneTimes.push_back(alone);
    }
    std::printf("capture to editor %dx%d, %d runs\n", outputSize.width(), outputSize.height(), runs);
    bench::report("confirmation until painted", totals, 30);
    bench::report("result until painted", editorTimes, 30);
    bench::report("setImage until painted", aloneTimes, 30);
    // Medians are divided, not single runs: 13 ms against 10 ms prints 1.30. The goal is only
    // shown and does not affect the exit code.
    std::printf("result-to-paint / setImage  %.2f (goal at most 1.30)\n", median(editorTimes) / median(aloneTimes));
    std::printf("confirmation-to-paint / setImage %.2f\n", median(totals) / median(aloneTimes));
    return 0;
}
