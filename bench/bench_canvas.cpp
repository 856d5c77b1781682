// Cost of one pointer-move step of an annotation drag on the editor canvas,
// against one full render of the same document.
//
// A 3840 x 2160 document with 200 annotations; one arrow in the middle of
// the paint order is dragged with 200 move events sent through the view.
// Printed: the mean time of one move event on the GUI thread, the mean GUI
// time per step including the delivery of finished preview jobs, the mean
// preview job, one full renderDocument, and one synchronous display() (the
// path of document changes and tool switches).

#include "document/document.h"
#include "document/render.h"
#include "canvas/editorview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QThreadPool>

#include <cstdio>

using namespace glimmora;

namespace {

// The image starts uninitialised, so the loops must set every pixel. qRgb makes each one opaque;
// the pixel at (100, 50) gets red 700 & 255 = 188, green 150 and blue 150 / 16 = 9.
QImage screenshot(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x + y) / 16) & 255);
    }
    return image;
}

// Cycles through five kinds, so 200 annotations hold 40 of each. The remainders keep each 220 x
// 120 box inside the 3840 x 2160 image: x stays below 3560 and y below 1960. The ids follow the
// index, which lets main() pick a100, an arrow because 100 % 5 is 0.
QList<Annotation> annotations(int count)
{
    QList<Annotation> list;
    for (int i = 0; i < count; ++i) {
        Annotation a;
        a.id = QStringLiteral("a%1").arg(i);
        const double x = 60 + (i * 173) % 3500;
        const double y = 60 + (i * 97) % 1900;
        a.bounds = QRectF(x, y, 220, 120);
        a.strokeWidth = 4.0;
        switch (i % 5) {
        case 0:
            a.kind = AnnotationKind::Arrow;
            a.points = {QPointF(x, y), QPointF(x + 220, y + 120)};
            break;
        case 1:
            a.kind = AnnotationKind::Rectangle;
            break;
        case 2:
            a.kind = AnnotationKind::Ellipse;
            a.fill = QColor(255, 200, 0, 90);
            break;
        case 3:
            a.kind = AnnotationKind::Text;
            a.text = QStringLiteral("Hinweis %1").arg(i);
            a.fontSize = 32.0;
            break;
        default:
            a.kind = AnnotationKind::Highlight;
            a.points = {QPointF(x, y + 60), QPointF(x + 220, y + 60)};
            a.strokeWidth = 24.0;
            a.fill = QColor(255, 235, 0);
            a.opacity = 0.5;
            break;
        }
        list.append(a);
    }
    return list;
}

double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// Maps a document point through the scene to a whole viewport pixel and delivers the event there.
// sendEvent() returns only after the handler has run, so a timer around this call measures the
// view's own work without any queueing.
void send(EditorView& view, QEvent::Type type, const QPointF& documentPoint)
{
    const QPoint local = view.mapFromScene(view.documentTransform().map(documentPoint));
    QMouseEvent event(type, QPointF(local), QPointF(view.viewport()->mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::MouseButtons()
                                                         : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QApplication is constructed, which is when the platform plugin is
    // loaded. A platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    DocumentState state;
    state.id = QStringLiteral("bench-canvas");
    state.baseImage = screenshot(QSize(3840, 2160));
    state.annotations = annotations(200);
    Document document;
    if (!document.reset(state)) {
        std::fprintf(stderr, "the benchmark document was refused\n");
        return 1;
    }

    // The reference render is timed before the view exists, so no work of the view can add to it.
    QElapsedTimer timer;
    timer.start();
    const QImage rendered = renderDocument(document.state());
    const double renderMs = msSince(timer);
    if (rendered.isNull())
        return 1;

    // Events caused by showing the view are handled here, which keeps them out of the display()
    // time below.
    EditorView view(document);
    view.resize(1600, 1000);
    view.show();
    QApplication::processEvents();

    timer.restart();
    view.display(document.state());
    const double displayMs = msSince(timer);

    // The arrow a100 runs from (60 + 17300 % 3500, 60 + 9700 % 1900).
    const Annotation* arrow = view.annotation(QStringLiteral("a100"));
    // For a100 the ends are (3360, 260) and (3580, 380), so the middle is (3470, 320) and the grip
    // (3500, 336). The offset follows the arrow's slope, 30 * 120 / 220 = 16.4, which leaves the
    // grip well within the stroke of width 4.
    const QPointF grip = (arrow->points.at(0) + arrow->points.at(1)) / 2.0 + QPointF(30, 16);
    send(view, QEvent::MouseMove, grip);
    send(view, QEvent::MouseButtonPress, grip);
    // Without a grabbed arrow the loop would time moves that drag nothing, and the figures would
    // look far too good.
    if (view.dragMode() != glimmora::DragMode::Move) {
        std::fprintf(stderr, "the press did not grab the arrow\n");
        return 1;
    }

    // Connected after the press, so the counters cover only previews from the drag onwards.
    int started = 0;
    int shown = 0;
    QObject::connect(&view, &EditorView::annotationPreviewStarted, [&started] { ++started; });
    QObject::connect(&view, &EditorView::annotationPreviewDisplayed, [&shown] { ++shown; });
    constexpr int steps = 200;
    double handlerMs = 0.0;
    double guiMs = 0.0;
    QElapsedTimer wall;
    wall.start();
    for (int i = 1; i <= steps; ++i) {
        // Each point is computed from the grip, so rounding to pixels in send() does not add up.
        // The last one lies (600, 300) away; from step 114 on, x is beyond the image's right edge
        // at 3840.
        const QPointF point = grip + QPointF(i * 3.0, i * 1.5);
        timer.restart();
        send(view, QEvent::MouseMove, point);
        handlerMs += msSince(timer);
        // Pointer moves come about every 8 ms; in between, the GUI thread
        // delivers finished jobs and starts the next one.
        QThread::msleep(8);
        // The timer restarts after the sleep, so the 8 ms pause counts in neither sum. It does
        // count in the wall time, which spans the whole loop.
        timer.restart();
        QApplication::processEvents();
        guiMs += msSince(timer);
    }
    const double wallMs = msSince(wall);
    // Releases at the point of the last move, so the release adds no further distance to the drag.
    send(view, QEvent::MouseButtonRelease, grip + QPointF(steps * 3.0, steps * 1.5));
    // Jobs left in the global pool finish first, then the events they posted are handled.
    // Otherwise they would run into the hover measurement.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();

    // Hover: every idle pointer move hit-tests all 200 objects.
    constexpr int hovers = 200;
    // The points run diagonally from (40, 30) to (3622, 2119.5). No events are processed in
    // between, so the mean holds the handler alone.
    timer.restart();
    for (int i = 0; i < hovers; ++i)
        send(view, QEvent::MouseMove, QPointF(40 + i * 18.0, 30 + i * 10.5));
    const double hoverMs = msSince(timer) / hovers;

    // perEvent covers the mouse handler only, while perStep adds the event handling after it. With
    // 100 ms and 300 ms summed over 200 steps, they are 0.5 ms and 2 ms. The goal is judged by
    // perStep.
    const double perEvent = handlerMs / steps;
    const double perStep = (handlerMs + guiMs) / steps;
    std::printf("document: 3840 x 2160, %lld annotations; %d move events of one arrow drag\n",
                qlonglong(document.state().annotations.size()), steps);
    std::printf("full renderDocument:              %9.2f ms\n", renderMs);
    std::printf("synchronous display():            %9.2f ms (%.2fx a full render)\n", displayMs,
                displayMs / renderMs);
    std::printf("move event on the GUI thread:     %9.3f ms (%.4fx a full render)\n", perEvent,
                perEvent / renderMs);
    std::printf("GUI time per step incl. results:  %9.3f ms (%.4fx a full render)\n", perStep,
                perStep / renderMs);
    // With no preview shown the interval prints as 0.0, which avoids a division by zero.
    std::printf("preview jobs: %d started, %d shown over %.0f ms (one shown every %.1f ms)\n",
                started, shown, wallMs, shown == 0 ? 0.0 : wallMs / shown);
    std::printf("idle pointer move (hover):        %9.3f ms\n", hoverMs);
    // Missing the goal changes only this text; the exit code stays 0.
    std::printf("goal: a drag step at most 0.25x a full render: %s\n",
                perStep <= 0.25 * renderMs ? "met" : "NOT met");
    std::printf("undo steps after the release: %d\n", document.undoStack()->count());
    return 0;
}
