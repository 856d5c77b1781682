// Properties benchmark on a 3840 x 2160 document with 200 annotations, in
// the real window on the offscreen platform:
//  - a shared stroke colour change applied to every object (one click on a
//    palette colour), against one Document::commit of the same state;
//  - GUI-thread CPU time per padding-slider step during a drag (the preview
//    renders on the pool at preview size), against one composeBackground of
//    the full image.
// Each figure is the fastest of several runs.

#include "capture/captureservice.h"
#include "document/background.h"
#include "document/document.h"
#include "document/stylepatch.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

using namespace glimmora;

namespace {

constexpr int Annotations = 200;
constexpr int Runs = 7;
// The drag visits positions 66, 68 and so on up to 184, and the CPU time of a whole drag is
// divided by this count.
constexpr int SliderSteps = 60;

// Gives the window the capture service it requires while doing nothing: capabilities are default
// values and requests are dropped, so no capture activity mixes with the timings.
class IdleCaptureService : public CaptureService
{
public:
    CaptureCapabilities capabilities() const override { return {}; }
    void refreshCapabilities() override {}
    void requestCapture(const CaptureRequest&) override {}
    void cancel(const QString&) override {}
};

QImage screenshot()
{
    QImage image(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, QColor(0x1d4e89));
    gradient.setColorAt(1, QColor(0xc0e0de));
    painter.fillRect(image.rect(), gradient);
    // The multipliers and remainders scatter the blocks the same way on every run. The largest
    // possible right edge is 3399 + 420 = 3819 and the largest bottom edge 1899 + 260 = 2159, so
    // no block is clipped. Hues wrap too: i = 10 gives 370 % 360 = 10.
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect((i * 397) % 3400, (i * 211) % 1900, 420, 260), QColor::fromHsv(i * 37 % 360, 60, 240));
    return image;
}

QList<Annotation> annotations()
{
    QList<Annotation> list;
    // Even indexes become ellipses and odd ones rectangles. Positions wrap inside the image: i =
    // 21 lands at x = 3633 % 3600 = 33 and y = 2037 % 2000 = 37. The fresh id lets main select one
    // particular object.
    for (int i = 0; i < Annotations; ++i) {
        Annotation a;
        a.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        a.kind = i % 2 ? AnnotationKind::Rectangle : AnnotationKind::Ellipse;
        a.bounds = QRectF((i * 173) % 3600, (i * 97) % 2000, 160, 100);
        list.append(a);
    }
    return list;
}

// Counts only the CPU time of the calling thread, so previews rendered on pool threads and time
// spent sleeping are left out. It must be called on the GUI thread both times for the difference
// to mean anything.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void settle(EditorView* view)
{
    // Lets queued work, pool results and repaints through.
    QElapsedTimer idle;
    idle.start();
    // Runs for at least 50 ms, then for as long as the preview is busy. The clock is not restarted
    // by activity, and past 10 s the loop gives up, so a preview that never ends cannot hang the
    // benchmark. The view is dereferenced and must not be null.
    while (idle.elapsed() < 50 || view->backgroundPreviewBusy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (idle.elapsed() > 10000)
            break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Both directories are redirected before the application object and the window exist, so
    // settings are read from and written to the temporary folder instead of the user's own.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    // Without buffering, each figure appears as soon as it is printed, even if a later step ends
    // the process.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCoreApplication::setOrganizationName(QStringLiteral("glimmora-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_properties"));

    // Declared before the window that refers to it, so it is destroyed after the window.
    IdleCaptureService service;
    MainWindow window(service, nullptr, nullptr, nullptr, nullptr, nullptr, QString());
    window.resize(2400, 1300);
    window.show();
    window.setImage(screenshot(), false);
    {
        // Only the annotation list of the copied state is replaced; the base image put in place by
        // setImage is carried over.
        DocumentState state = window.document().state();
        state.annotations = annotations();
        window.document().reset(state);
    }
    // Finishes the first layout and painting so that they do not fall into the first timed click.
    settle(window.findChild<EditorView*>(QStringLiteral("editorView")));

    // --- Shared stroke change against one commit of the same state ----------
    window.findChild<EditorView*>(QStringLiteral("editorView"))
        ->selectAnnotation(window.document().state().annotations.first().id);
    window.findChild<QCheckBox*>(QStringLiteral("shareToolStyle"))->setChecked(true);
    double sharedBest = std::numeric_limits<double>::max();
    double commitBest = std::numeric_limits<double>::max();
    for (int run = 0; run < Runs; ++run) {
        // Runs alternate between the two presets, and the commit below alternates between two
        // other strokes, so neither measurement repeats the colour it used in the run before.
        const QString preset = run % 2 ? QStringLiteral("colorPresetBlue") : QStringLiteral("colorPresetRed");
        QAbstractButton* colour = window.findChild<QAbstractButton*>(preset);
        QElapsedTimer timer;
        timer.start();
        colour->click();
        // click() runs directly connected handlers before it returns, and those are what is timed.
        // Work they queue runs later in settle, outside both timings.
        sharedBest = std::min(sharedBest, timer.nsecsElapsed() / 1e6);

        // Copying and recolouring the state happens before the timer restarts, so the figure
        // covers commit alone.
        DocumentState next = window.document().state();
        const QColor stroke = run % 2 ? QColor(0x198754) : QColor(0x6f42c1);
        for (Annotation& a : next.annotations)
            a.stroke = stroke;
        timer.restart();
        window.document().commit(next, QStringLiteral("bench"));
        commitBest = std::min(commitBest, timer.nsecsElapsed() / 1e6);
        settle(window.findChild<EditorView*>(QStringLiteral("editorView")));
    }
    std::printf("shared stroke change, %d objects: %.2f ms\n", Annotations, sharedBest);
    std::printf("one Document::commit of the same state: %.2f ms\n", commitBest);
    std::printf("ratio: %.2fx (goal <= 1.5x)\n", sharedBest / commitBest);

    // --- Padding slider drag against one full composeBackground -------------
    window.findChild<QAction*>(QStringLiteral("backgroundTool"))->trigger();
    BackgroundPanel* panel = window.findChild<BackgroundPanel*>();
    panel->findChild<QAbstractButton*>(QStringLiteral("backgroundGradient0"))->click();
    // Lets the work started by the gradient click finish before the compose timing begins.
    settle(window.findChild<EditorView*>(QStringLiteral("editorView")));
    auto* slider = panel->findChild<QSlider*>(QStringLiteral("backgroundPadding"));

    double composeBest = std::numeric_limits<double>::max();
    for (int run = 0; run < Runs; ++run) {
        // The style is a local copy, so the document keeps its own padding. Paddings run from 100
        // to 106, and the cache is cleared before each run so that a stored result cannot stand in
        // for a full render.
        BackgroundStyle style = window.document().state().background;
        style.padding = 100 + run;
        clearBackgroundCache();
        QElapsedTimer timer;
        timer.start();
        const QImage composed = composeBackground(window.document().state().baseImage, style);
        composeBest = std::min(composeBest, timer.nsecsElapsed() / 1e6);
        if (composed.isNull())
            return 1;
    }

    double stepBest = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run) {
        // The second reading is taken after settle, so GUI-thread work still pending after the
        // last step is counted too. A drag using 30 ms of CPU over 60 steps gives 0.50 ms per
        // step.
        const double start = threadCpuMs();
        // Holding the slider down around the moves makes them a drag, with a press before the
        // first position and a release after the last. QSlider limits each position to its own
        // range.
        slider->setSliderDown(true);
        for (int step = 1; step <= SliderSteps; ++step) {
            slider->setSliderPosition(64 + step * 2);
            // A user's pointer moves about every 8 ms; the pool renders the
            // preview meanwhile.
            QElapsedTimer frame;
            frame.start();
            while (frame.elapsed() < 8)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        slider->setSliderDown(false);
        settle(window.findChild<EditorView*>(QStringLiteral("editorView")));
        stepBest = std::min(stepBest, (threadCpuMs() - start) / SliderSteps);
    }
    std::printf("GUI-thread CPU per padding-slider step: %.2f ms\n", stepBest);
    std::printf("one composeBackground of the full image: %.2f ms\n", composeBest);
    // The two sides use different clocks: CPU time of one thread per step against elapsed time of
    // a full render. A step of 2 ms against 40 ms prints 0.050x.
    std::printf("ratio: %.3fx (goal <= 0.1x)\n", stepBest / composeBest);

    // Closing would ask about the unsaved edits; the window's destructor
    // takes the panel down before the document.
    return 0;
}
