/*
 * Drives the editor view with synthetic mouse and key events and checks what becomes of each
 * gesture: the drag mode chosen at the press, the draft while it runs, and the annotations,
 * selection and undo steps left after the release. PointerCanvas holds a document with its view
 * and turns document coordinates into viewport positions; ElementCanvas adds a presentation
 * element and records the rectangles reported for it. EditorViewTest reads the view's inner drag
 * state, or sets it where whole mouse pixels cannot express the case. Tool and selection have to
 * be set before the press, because the press decides the mode.
 */
#include "document/dimension.h"
#include "document/document.h"
#include "document/render.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "canvas/pictureitem_p.h"
#include "support/testsession.h"
#include "testpresentation.h"
#include "viewtool.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <cmath>
#include <memory>

using namespace glimmora;

namespace {

// Arrows and lines run from the top-left to the bottom-right corner of the bounds; a test that
// needs an exactly horizontal one overwrites the points afterwards. An image annotation gets a
// small green picture whose size does not depend on the bounds.
Annotation box(const QString& id, AnnotationKind kind, const QRectF& bounds)
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.bounds = bounds;
    if (kind == AnnotationKind::Arrow || kind == AnnotationKind::Line)
        a.points = {bounds.topLeft(), bounds.bottomRight()};
    if (kind == AnnotationKind::Image) {
        a.image = QImage(8, 4, QImage::Format_ARGB32);
        a.image.fill(Qt::green);
    }
    return a;
}

// One document and its view at 100 % zoom, shown on the offscreen screen.
struct PointerCanvas {
    // Declared before the view, which is built on it: members are destroyed in reverse order, so
    // the view goes first.
    Document document;
    std::unique_ptr<EditorView> view;

    // The state goes into the document before the view is built, so the undo count starts from
    // this content. A refused state aborts the run, since a test on an empty document would
    // mislead.
    explicit PointerCanvas(const QList<Annotation>& annotations = {}, QSize size = QSize(600, 400),
                    const BackgroundStyle& background = BackgroundStyle())
    {
        DocumentState state;
        state.id = QStringLiteral("pointer-test");
        state.baseImage = QImage(size, QImage::Format_ARGB32);
        state.baseImage.fill(Qt::lightGray);
        state.annotations = annotations;
        state.background = background;
        if (!document.reset(state))
            qFatal("the test document was refused");
        view = std::make_unique<EditorView>(document);
        // Larger than the default picture of 600 x 400, so at 100 % its points and handles have
        // room in the viewport.
        view->resize(900, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // At zoom 1.0 a document unit is as long as a viewport pixel, so whole document
        // coordinates reach the view without rounding loss.
        view->setZoomPreference(QStringLiteral("custom"), 1.0);
    }

    // Maps from document to scene with the view's own transform, then from scene to viewport. The
    // result is in whole pixels, so fractions are rounded away; tests that depend on them call
    // EditorViewTest::updateDrag instead.
    QPoint at(const QPointF& documentPoint) const
    {
        return view->mapFromScene(view->documentTransform().map(documentPoint));
    }

    // The event goes straight to the viewport, and sendEvent returns once it has been handled, so
    // a test can read the view's state on the next line without running the event loop.
    void send(QEvent::Type type, const QPointF& documentPoint, Qt::MouseButton button,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint local = at(documentPoint);
        const Qt::MouseButtons held
            = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(local), QPointF(view->viewport()->mapToGlobal(local)),
                          button, type == QEvent::MouseMove ? held : Qt::MouseButtons(button),
                          modifiers);
        QApplication::sendEvent(view->viewport(), &event);
    }

    void hover(const QPointF& p) { send(QEvent::MouseMove, p, Qt::NoButton); }
    // A move to the point comes first, as with a real mouse, so the view has seen the pointer
    // there when the button goes down. The modifiers belong to the press alone, not to that first
    // move.
    void press(const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        hover(p);
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, m);
    }
    void move(const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        send(QEvent::MouseMove, p, Qt::NoButton, m);
    }
    void release(const QPointF& p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        send(QEvent::MouseButtonRelease, p, Qt::LeftButton, m);
    }
    // Two moves, to the middle and then to the end, so the gesture also passes an intermediate
    // draft: from (100, 100) to (220, 180) it goes by (160, 140). The modifiers hold from the
    // press through the release.
    void drag(const QPointF& from, const QPointF& to, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        press(from, m);
        move((from + to) / 2.0, m);
        move(to, m);
        release(to, m);
    }

    // Reads the document's current state at each call; fetch the annotation again after an edit
    // rather than going on with an earlier reference.
    const QList<Annotation>& annotations() const { return document.state().annotations; }
    const Annotation& last() const { return annotations().last(); }
    int undoCount() const { return document.undoStack()->count(); }
};

// Gives the mode's number as text, so that a failed comparison prints both values.
QString dragModeName(glimmora::DragMode mode)
{
    return QString::number(int(mode));
}

} // namespace

// Each test function builds its own canvas, so neither tests nor data rows share a document, a
// selection or an undo stack.
class TestPointerEditing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pressDecision_data();
    void pressDecision();
    void creationPerTool_data();
    void creationPerTool();
    void clickCreatesOnlySteps_data();
    void clickCreatesOnlySteps();
    void pendingPressSelectsOrDraws_data();
    void pendingPressSelectsOrDraws();
    void shiftConstraints_data();
    void shiftConstraints();
    void shiftKeyAppliesWithoutMove();
    void rotationSnapping_data();
    void rotationSnapping();
    void rotationIgnoresPointerNearCentre();
    void stepResizeScalesFontWithinCaps_data();
    void stepResizeScalesFontWithinCaps();
    void arrowBendPassesThroughPointer();
    void rotatedResizeKeepsOppositeCorner();
    void resizeNeverBelowOnePixel();
    void moveCommitsOneStepAndClickNone();
    void escapeMidGestureLeavesDocument_data();
    void escapeMidGestureLeavesDocument();
    void dimensionLabelClickAndDrag();
    void doubleClickOpensTextEditor();
    void refusedEditShowsDocumentAgain();
    void textToolOpensEditorAtDraggedCorner();
    void backgroundMoveCommitsClampedOffsets_data();
    void backgroundMoveCommitsClampedOffsets();
    void elementResizeKeepsAspectAndMinimum_data();
    void elementResizeKeepsAspectAndMinimum();
    void elementResizeWithoutRoomKeepsRect();
    void elementMoveStaysInside_data();
    void elementMoveStaysInside();
    void elementBodyLosesToAnnotationWithoutPriority_data();
    void elementBodyLosesToAnnotationWithoutPriority();
};

// The rectangle spans (100, 100) to (300, 200), so the three points are its inside, its
// bottom-right handle and a spot well clear of it. A tool for another kind leaves a press on the
// body pending, as it may become either a selection or a new drawing.
void TestPointerEditing::pressDecision_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("selected");

    const QPointF body(200, 150);
    const QPointF corner(300, 200); // bottom-right handle of the rectangle
    const QPointF empty(500, 350);
    const int none = int(glimmora::DragMode::None);
    QTest::newRow("select: body moves") << Tool::select << false << body << int(glimmora::DragMode::Move) << true;
    QTest::newRow("select: handle resizes") << Tool::select << false << corner << int(glimmora::DragMode::Resize) << true;
    QTest::newRow("select: empty clears") << Tool::select << true << empty << none << false;
    QTest::newRow("rectangle tool: own kind moves") << Tool::rectangle << false << body << int(glimmora::DragMode::Move) << true;
    QTest::newRow("rectangle tool: own kind handle") << Tool::rectangle << false << corner << int(glimmora::DragMode::Resize) << true;
    QTest::newRow("arrow tool: other kind waits") << Tool::arrow << false << body << int(glimmora::DragMode::Pending) << false;
    QTest::newRow("arrow tool: empty draws") << Tool::arrow << false << empty << int(glimmora::DragMode::Create) << false;
    // Here the rectangle is selected beforehand, and a press on its handle resizes it even though
    // the arrow tool is set; the pending row above presses the same rectangle unselected.
    QTest::newRow("arrow tool: handle of selected resizes") << Tool::arrow << true << corner << int(glimmora::DragMode::Resize) << true;
}

// The button is never released here: the mode and the selection are those of the press alone,
// before any movement could change them.
void TestPointerEditing::pressDecision()
{
    QFETCH(Tool, tool);
    QFETCH(bool, selectFirst);
    QFETCH(QPointF, point);
    QFETCH(int, mode);
    QFETCH(bool, selected);

    PointerCanvas canvas({box("r", AnnotationKind::Rectangle, QRectF(100, 100, 200, 100))});
    canvas.view->setTool(tool);
    if (selectFirst)
        canvas.view->selectAnnotation(QStringLiteral("r"));
    canvas.press(point);
    QCOMPARE(dragModeName(canvas.view->dragMode()), QString::number(mode));
    QCOMPARE(canvas.view->selectedId(), selected ? QStringLiteral("r") : QString());
}

void TestPointerEditing::creationPerTool_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<int>("kind");
    QTest::newRow("arrow") << Tool::arrow << int(AnnotationKind::Arrow);
    QTest::newRow("line") << Tool::line << int(AnnotationKind::Line);
    QTest::newRow("rectangle") << Tool::rectangle << int(AnnotationKind::Rectangle);
    QTest::newRow("ellipse") << Tool::ellipse << int(AnnotationKind::Ellipse);
    QTest::newRow("highlight") << Tool::highlight << int(AnnotationKind::Highlight);
    QTest::newRow("redaction") << Tool::redaction << int(AnnotationKind::Redaction);
    QTest::newRow("pixelate") << Tool::pixelate << int(AnnotationKind::Pixelate);
    QTest::newRow("step") << Tool::step << int(AnnotationKind::Step);
    QTest::newRow("blur") << Tool::blur << int(AnnotationKind::Blur);
    QTest::newRow("blurSmooth") << Tool::blurSmooth << int(AnnotationKind::BlurSmooth);
    QTest::newRow("spotlight") << Tool::spotlight << int(AnnotationKind::Spotlight);
}

// The same drag with each drawing tool must add exactly one annotation as one undo step, leave it
// selected and end the drag. What the two drag points mean depends on the kind, hence the branches
// below.
void TestPointerEditing::creationPerTool()
{
    QFETCH(Tool, tool);
    QFETCH(int, kind);

    PointerCanvas canvas;
    canvas.view->setTool(tool);
    QSignalSpy selection(canvas.view.get(), &EditorView::selectionChanged);
    const QPointF from(100, 100);
    const QPointF to(220, 180);
    canvas.drag(from, to);

    QCOMPARE(canvas.annotations().size(), 1);
    QCOMPARE(canvas.undoCount(), 1);
    const Annotation& a = canvas.last();
    QCOMPARE(int(a.kind), kind);
    QVERIFY(a.canvasOverlay);
    // An id in the default text form of QUuid would start with a brace; new annotations must carry
    // one without it.
    QVERIFY(!a.id.isEmpty() && !a.id.startsWith(QLatin1Char('{')));
    QCOMPARE(canvas.view->selectedId(), a.id);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
    // A step keeps its fixed size of 48 x 48 centred on the press, whatever the drag's end:
    // pressed at (100, 100) it covers (76, 76) to (124, 124).
    if (a.kind == AnnotationKind::Step) {
        QCOMPARE(a.bounds, QRectF(from - QPointF(24, 24), QSizeF(48, 48)));
    } else if (a.kind == AnnotationKind::Arrow || a.kind == AnnotationKind::Line) {
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(a.points, (QList<QPointF>{from, to}));
    } else if (a.kind == AnnotationKind::Highlight) {
        // Only the ends are checked, so a highlight is free to have further points between them.
        QCOMPARE(a.points.first(), from);
        QCOMPARE(a.points.last(), to);
        QCOMPARE(a.fill, a.stroke); // a transparent template fill takes the stroke
    } else {
        // The other kinds span the drag as a box, here 120 x 80 at (100, 100).
        QCOMPARE(a.bounds, QRectF(from, to));
    }
    // A redaction has to hide what is below it, so it must come out black and fully opaque.
    if (a.kind == AnnotationKind::Redaction) {
        QCOMPARE(a.fill, QColor(Qt::black));
        QCOMPARE(a.opacity, 1.0);
    }
    if (a.kind == AnnotationKind::Spotlight)
        QCOMPARE(a.opacity, 0.55);
}

// A click has no extent, so box and line tools create nothing from it, while a step needs only a
// place. Its number is one more than the highest present.
void TestPointerEditing::clickCreatesOnlySteps_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QList<int>>("existingSteps");
    QTest::addColumn<int>("expectedNumber"); // 0: nothing is created

    QTest::newRow("rectangle click") << Tool::rectangle << QList<int>{} << 0;
    QTest::newRow("arrow click") << Tool::arrow << QList<int>{} << 0;
    QTest::newRow("first step") << Tool::step << QList<int>{} << 1;
    // The numbers are out of order on purpose: counting the steps, or adding one to the last,
    // would give 4 instead of 8.
    QTest::newRow("after the highest") << Tool::step << QList<int>{2, 7, 3} << 8;
    // The highest number is also the limit, so the new step repeats it instead of going to
    // 1000000.
    QTest::newRow("capped") << Tool::step << QList<int>{999999} << 999999;
}

void TestPointerEditing::clickCreatesOnlySteps()
{
    QFETCH(Tool, tool);
    QFETCH(QList<int>, existingSteps);
    QFETCH(int, expectedNumber);

    QList<Annotation> annotations;
    for (int i = 0; i < existingSteps.size(); ++i) {
        // The steps stand 50 apart and are 40 wide, so they do not overlap, and they lie far from
        // the click at (100, 100), which must hit none of them.
        Annotation step = box(QStringLiteral("s%1").arg(i), AnnotationKind::Step,
                              QRectF(400 + 50 * i, 300, 40, 40));
        step.sequenceValue = existingSteps.at(i);
        annotations.append(step);
    }
    PointerCanvas canvas(annotations);
    canvas.view->setTool(tool);
    const int before = canvas.undoCount();
    canvas.press(QPointF(100, 100));
    canvas.release(QPointF(100, 100));

    // Nothing created also means no undo step, so an idle click cannot leave an entry that undoes
    // nothing.
    if (expectedNumber == 0) {
        QCOMPARE(canvas.annotations().size(), existingSteps.size());
        QCOMPARE(canvas.undoCount(), before);
        return;
    }
    QCOMPARE(canvas.annotations().size(), existingSteps.size() + 1);
    QCOMPARE(canvas.last().sequenceValue, expectedNumber);
    QCOMPARE(canvas.last().bounds.center(), QPointF(100, 100));
    QCOMPARE(canvas.last().fill, QColor(0xdc, 0x35, 0x45));
}

// The press at (200, 150) hits a rectangle while the arrow tool is set, so only the release tells
// what was meant: at the same place it selects, 60 right and 40 down it draws.
void TestPointerEditing::pendingPressSelectsOrDraws_data()
{
    QTest::addColumn<QPointF>("releaseAt");
    QTest::addColumn<bool>("draws");
    QTest::newRow("released in place") << QPointF(200, 150) << false;
    QTest::newRow("dragged away") << QPointF(260, 190) << true;
}

void TestPointerEditing::pendingPressSelectsOrDraws()
{
    QFETCH(QPointF, releaseAt);
    QFETCH(bool, draws);

    PointerCanvas canvas({box("r", AnnotationKind::Rectangle, QRectF(100, 100, 200, 100))});
    canvas.view->setTool(Tool::arrow);
    const QPointF start(200, 150);
    canvas.press(start);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Pending);
    canvas.move(releaseAt);
    canvas.release(releaseAt);

    if (draws) {
        QCOMPARE(canvas.annotations().size(), 2);
        QCOMPARE(canvas.last().kind, AnnotationKind::Arrow);
        // The new arrow starts where the button went down, not where the pending press turned into
        // a drawing.
        QCOMPARE(canvas.last().points.first(), start);
        QCOMPARE(canvas.view->selectedId(), canvas.last().id);
    } else {
        // The click selects the rectangle beneath and leaves the document as it was.
        QCOMPARE(canvas.annotations().size(), 1);
        QCOMPARE(canvas.view->selectedId(), QStringLiteral("r"));
        QCOMPARE(canvas.undoCount(), 0);
    }
}

// With Shift, boxes become squares with the longer side of the drag, growing toward the pointer:
// from (100, 100) to (70, 40) the extents are 30 and 60, so the square reaches from (40, 40) to
// (100, 100). Lines keep the longer axis and drop the other. Rows for lines leave `bounds`
// invalid.
void TestPointerEditing::shiftConstraints_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<QPointF>("end"); // last point for lines, else unused

    const QPointF start(100, 100);
    QTest::newRow("rectangle: wider") << Tool::rectangle << QPointF(180, 130) << QRectF(100, 100, 80, 80) << QPointF();
    QTest::newRow("rectangle: up-left") << Tool::rectangle << QPointF(70, 40) << QRectF(40, 40, 60, 60) << QPointF();
    QTest::newRow("ellipse: taller") << Tool::ellipse << QPointF(120, 190) << QRectF(100, 100, 90, 90) << QPointF();
    QTest::newRow("line: horizontal") << Tool::line << QPointF(180, 130) << QRectF() << QPointF(180, 100);
    QTest::newRow("line: vertical") << Tool::line << QPointF(110, 40) << QRectF() << QPointF(100, 40);
    // Both extents are 50 here, so neither axis is longer, and the horizontal one must win.
    QTest::newRow("line: tie is horizontal") << Tool::line << QPointF(150, 150) << QRectF() << QPointF(150, 100);
    QTest::newRow("arrow: horizontal") << Tool::arrow << QPointF(20, 110) << QRectF() << QPointF(20, 100);
}

void TestPointerEditing::shiftConstraints()
{
    QFETCH(Tool, tool);
    QFETCH(QPointF, to);
    QFETCH(QRectF, bounds);
    QFETCH(QPointF, end);

    PointerCanvas canvas;
    canvas.view->setTool(tool);
    canvas.drag(QPointF(100, 100), to, Qt::ShiftModifier);
    QCOMPARE(canvas.annotations().size(), 1);
    // A default QRectF is invalid, which marks the rows that compare the last point instead of the
    // bounds.
    if (bounds.isValid())
        QCOMPARE(canvas.last().bounds, bounds);
    else
        QCOMPARE(canvas.last().points.last(), end);
}

// Shift pressed or released during a drag must reshape the draft at once, with the pointer at
// rest. The draft returns to 80 x 30 on release, so the view has to work from the pointer's real
// position and not from the squared one.
void TestPointerEditing::shiftKeyAppliesWithoutMove()
{
    PointerCanvas canvas;
    canvas.view->setTool(Tool::rectangle);
    canvas.press(QPointF(100, 100));
    canvas.move(QPointF(180, 130));
    QCOMPARE(EditorViewTest::draft(*canvas.view).bounds, QRectF(100, 100, 80, 30));

    QTest::keyPress(canvas.view.get(), Qt::Key_Shift, Qt::ShiftModifier);
    QCOMPARE(EditorViewTest::draft(*canvas.view).bounds, QRectF(100, 100, 80, 80));
    QTest::keyRelease(canvas.view.get(), Qt::Key_Shift, Qt::NoModifier);
    QCOMPARE(EditorViewTest::draft(*canvas.view).bounds, QRectF(100, 100, 80, 30));
}

// Turns are in degrees, clockwise from upright. The rows frame the snapping distance: 3 degrees
// off a multiple of 45 still snaps, 5 degrees off does not. Results lie from 0 up to but not
// including 360, so -30 becomes 330.
void TestPointerEditing::rotationSnapping_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<double>("expected");
    QTest::newRow("44 snaps to 45") << 44.0 << 45.0;
    QTest::newRow("40 stays") << 40.0 << 40.0;
    QTest::newRow("93 snaps to 90") << 93.0 << 90.0;
    QTest::newRow("-2 snaps to 0") << -2.0 << 0.0;
    QTest::newRow("-30 wraps") << -30.0 << 330.0;
    QTest::newRow("178.5 snaps to 180") << 178.5 << 180.0;
}

void TestPointerEditing::rotationSnapping()
{
    QFETCH(double, turn);
    QFETCH(double, expected);

    // The rotation handle of a 200 x 100 rectangle at (100, 100) sits 24
    // pixels above the middle of its top edge; the rotation centre is
    // (200, 150).
    PointerCanvas canvas({box("r", AnnotationKind::Rectangle, QRectF(100, 100, 200, 100))});
    canvas.view->selectAnnotation(QStringLiteral("r"));
    const Annotation* r = canvas.view->annotation(QStringLiteral("r"));
    const QPointF handle = EditorViewTest::rotationHandle(*canvas.view, *r);
    const QPointF centre(200, 150);
    canvas.press(handle);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Rotate);

    // The target stays on the circle through the handle, 50 + 24 = 74 pixels from the centre.
    // Straight up is -90 degrees because y grows downward; a turn of 44 gives -46 degrees and a
    // target near (251.4, 96.8).
    const double radius = QLineF(centre, handle).length();
    const double angle = (-90.0 + turn) * M_PI / 180.0;
    const QPointF target = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
    canvas.move(target);
    canvas.release(target);

    const double rotation = canvas.document.state().annotations.first().rotationDegrees;
    // The pointer lands on whole pixels, up to about 0.7 of a pixel off the target; seen from 74
    // pixels away that is about 0.55 degrees, just inside this tolerance.
    QVERIFY2(std::abs(rotation - expected) < 0.6, qPrintable(QString::number(rotation)));
    QVERIFY(rotation >= 0.0 && rotation < 360.0);
    // A snapped angle no longer carries the pointer's rounding, so it is compared without the
    // tolerance.
    if (std::fmod(expected, 45.0) == 0.0)
        QCOMPARE(rotation, expected);
}

// The point (201, 151) is less than two pixels from the centre, where the smallest movement would
// swing the angle widely. Such a position must leave the rotation alone and must not mark the drag
// as a change.
void TestPointerEditing::rotationIgnoresPointerNearCentre()
{
    PointerCanvas canvas({box("r", AnnotationKind::Rectangle, QRectF(100, 100, 200, 100))});
    canvas.view->selectAnnotation(QStringLiteral("r"));
    const QPointF handle = EditorViewTest::rotationHandle(*canvas.view, *canvas.view->annotation(QStringLiteral("r")));
    canvas.press(handle);
    EditorViewTest::updateDrag(*canvas.view, QPointF(201, 151), Qt::NoModifier);
    QCOMPARE(EditorViewTest::draft(*canvas.view).rotationDegrees, 0.0);
    QVERIFY(!EditorViewTest::dragChanged(*canvas.view));
}

// The step starts at 48 x 48 with font size 24, and its top-left corner stays. For (196, 172) the
// extents are 96 and 72; the larger sets the side, and the font doubles with it to 48. The other
// rows hit the limits: side 1 would scale the font to 0.5 but it stops at 1, and side 32768 would
// give 16384 but it stops at 2048.
void TestPointerEditing::stepResizeScalesFontWithinCaps_data()
{
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<double>("side");
    QTest::addColumn<double>("fontSize");
    QTest::newRow("doubled") << QPointF(196, 172) << 96.0 << 48.0;
    QTest::newRow("to one pixel") << QPointF(100, 100) << 1.0 << 1.0;
    QTest::newRow("capped") << QPointF(100 + 60000, 100) << 32768.0 << 2048.0;
}

void TestPointerEditing::stepResizeScalesFontWithinCaps()
{
    QFETCH(QPointF, to);
    QFETCH(double, side);
    QFETCH(double, fontSize);

    Annotation step = box("s", AnnotationKind::Step, QRectF(100, 100, 48, 48));
    step.fontSize = 24.0;
    PointerCanvas canvas({step});
    QSignalSpy resized(canvas.view.get(), &EditorView::stepResized);
    canvas.view->selectAnnotation(QStringLiteral("s"));
    canvas.press(QPointF(148, 148)); // bottom-right handle
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Resize);
    // The update is given the document point directly, as one row lies 60000 units away, far
    // outside the viewport.
    EditorViewTest::updateDrag(*canvas.view, to, Qt::NoModifier);
    QCOMPARE(EditorViewTest::draft(*canvas.view).bounds, QRectF(100, 100, side, side));
    QCOMPARE(EditorViewTest::draft(*canvas.view).fontSize, fontSize);
    // Reshaping a draft and then cancelling must report no new size; the signal is for a resize
    // that was carried through.
    EditorViewTest::cancelDrag(*canvas.view);
    QCOMPARE(resized.size(), 0);

    // A real resize through the pointer reports the new diameter.
    canvas.view->selectAnnotation(QStringLiteral("s"));
    canvas.press(QPointF(148, 148));
    canvas.move(QPointF(196, 172));
    canvas.release(QPointF(196, 172));
    QCOMPARE(resized.size(), 1);
    QCOMPARE(resized.first().at(0).toDouble(), 96.0);
    QCOMPARE(resized.first().at(1).toDouble(), 48.0);
}

void TestPointerEditing::arrowBendPassesThroughPointer()
{
    // The bounds helper would give the arrow a slope of one pixel, so the points are replaced to
    // make it exactly horizontal.
    Annotation arrow = box("a", AnnotationKind::Arrow, QRectF(100, 100, 200, 1));
    arrow.points = {QPointF(100, 100), QPointF(300, 100)};
    PointerCanvas canvas({arrow});
    canvas.view->selectAnnotation(QStringLiteral("a"));
    // Handle 2 of an arrow sits on the middle of its curve, which for a straight one is the point
    // halfway between the ends.
    QCOMPARE(EditorViewTest::handles(*canvas.view, arrow, true).at(2), QPointF(200, 100));

    canvas.press(QPointF(200, 100));
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Resize);
    QCOMPARE(EditorViewTest::activeHandle(*canvas.view), 2);
    const QPointF p(220, 40);
    canvas.move(p);
    canvas.release(p);

    const Annotation& bent = canvas.last();
    QVERIFY(bent.curvedArrow);
    QCOMPARE(bent.points.size(), 3);
    QCOMPARE(bent.points.at(0), QPointF(100, 100));
    QCOMPARE(bent.points.at(1), QPointF(300, 100));
    // The quadratic curve's middle is (start + end) / 4 + control / 2.
    const QPointF middle = (bent.points.at(0) + bent.points.at(1)) / 4.0 + bent.points.at(2) / 2.0;
    // Here (start + end) / 4 is (100, 50), so a middle at (220, 40) needs the control point (240,
    // -20). It lies 120 above the line, twice as far as the pointer; storing the pointer itself as
    // the control point would bend the arrow only half as much.
    QCOMPARE(middle, p);
    QCOMPARE(EditorViewTest::handles(*canvas.view, bent, true).at(2), p);
    // The bounds must follow the new points, since the bent arrow reaches beyond the flat box it
    // had before.
    QCOMPARE(bent.bounds, lineBounds(bent.points));
}

// Bounds are stored unrotated and turn about their centre, so a new size also shifts the centre
// and with it the corner that should stay. The resize has to make up for that shift to keep the
// opposite corner in place.
void TestPointerEditing::rotatedResizeKeepsOppositeCorner()
{
    Annotation r = box("r", AnnotationKind::Rectangle, QRectF(100, 100, 200, 100));
    r.rotationDegrees = 30.0;
    PointerCanvas canvas({r});
    canvas.view->selectAnnotation(QStringLiteral("r"));
    const QList<QPointF> before = EditorViewTest::handles(*canvas.view, r, true);
    canvas.press(before.at(2)); // bottom-right, rotated
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Resize);
    // Seen along the rectangle's own axes, turned by 30 degrees, this offset is about 47 in width
    // and less than 2 in height.
    const QPointF target = before.at(2) + QPointF(40, 25);
    canvas.move(target);
    canvas.release(target);

    const Annotation& resized = canvas.last();
    QCOMPARE(resized.rotationDegrees, 30.0);
    const QList<QPointF> after = EditorViewTest::handles(*canvas.view, resized, true);
    // Handle 0 is the corner opposite handle 2. It does not follow the pointer, so no allowance
    // for pixel rounding is made here.
    QVERIFY(QLineF(after.at(0), before.at(0)).length() < 1e-6);
    QVERIFY(resized.bounds.width() > 200.0);
}

// The points go in directly because a mouse event would round 100.2 and 100.3 to whole pixels.
// Each side is held at 1 on its own.
void TestPointerEditing::resizeNeverBelowOnePixel()
{
    PointerCanvas canvas({box("r", AnnotationKind::Rectangle, QRectF(100, 100, 200, 100))});
    canvas.view->selectAnnotation(QStringLiteral("r"));
    canvas.press(QPointF(300, 200));
    EditorViewTest::updateDrag(*canvas.view, QPointF(100.2, 100.3), Qt::NoModifier);
    QCOMPARE(EditorViewTest::draft(*canvas.view).bounds, QRectF(100, 100, 1, 1));
    // Past the fixed corner the box opens to the other side: from 100 back to 40 is a width of 60,
    // while the height, now zero, is raised to 1.
    EditorViewTest::updateDrag(*canvas.view, QPointF(40, 100), Qt::NoModifier);
    QCOMPARE(EditorViewTest::draft(*canvas.view).bounds, QRectF(40, 100, 60, 1));
}

void TestPointerEditing::moveCommitsOneStepAndClickNone()
{
    Annotation arrow = box("a", AnnotationKind::Arrow, QRectF(100, 100, 200, 1));
    arrow.points = {QPointF(100, 100), QPointF(300, 100)};
    PointerCanvas canvas({box("r", AnnotationKind::Rectangle, QRectF(100, 150, 100, 100)), arrow});

    // Press and release at one place select the rectangle without counting as a move.
    canvas.press(QPointF(150, 200));
    canvas.release(QPointF(150, 200));
    QCOMPARE(canvas.undoCount(), 0);
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("r"));

    canvas.drag(QPointF(150, 200), QPointF(180, 230));
    QCOMPARE(canvas.undoCount(), 1);
    const Annotation& moved = canvas.annotations().first();
    QCOMPARE(moved.bounds, QRectF(130, 180, 100, 100));
    QVERIFY(moved.canvasOverlay);
    // The arrow moves its points with its bounds.
    canvas.drag(QPointF(250, 100), QPointF(250, 60));
    QCOMPARE(canvas.undoCount(), 2);
    // The drag took the arrow by its shaft and went 40 up, so both ends go from y = 100 to y = 60
    // while x stays.
    QCOMPARE(canvas.last().points, (QList<QPointF>{QPointF(100, 60), QPointF(300, 60)}));

    // A drag that returns to its start changes nothing.
    canvas.press(QPointF(150, 200));
    // The press still hits the rectangle, now at (130, 180). What counts at the release is the
    // difference from the start, not that the pointer had moved meanwhile.
    canvas.move(QPointF(190, 240));
    canvas.move(QPointF(150, 200));
    canvas.release(QPointF(150, 200));
    QCOMPARE(canvas.undoCount(), 2);
}

// Each row presses where its mode begins: the rectangle's body, its bottom-right handle, an empty
// spot with a drawing tool, and an empty spot with the background enabled.
void TestPointerEditing::escapeMidGestureLeavesDocument_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<bool>("background");
    QTest::addColumn<QPointF>("pressAt");
    QTest::addColumn<int>("mode");
    QTest::newRow("move") << Tool::select << false << QPointF(200, 150) << int(glimmora::DragMode::Move);
    QTest::newRow("resize") << Tool::select << false << QPointF(300, 200) << int(glimmora::DragMode::Resize);
    QTest::newRow("create") << Tool::ellipse << false << QPointF(400, 300) << int(glimmora::DragMode::Create);
    QTest::newRow("background move") << Tool::select << true << QPointF(400, 300) << int(glimmora::DragMode::BackgroundMove);
}

void TestPointerEditing::escapeMidGestureLeavesDocument()
{
    QFETCH(Tool, tool);
    QFETCH(bool, background);
    QFETCH(QPointF, pressAt);
    QFETCH(int, mode);

    BackgroundStyle style;
    style.enabled = background;
    PointerCanvas canvas({box("r", AnnotationKind::Rectangle, QRectF(100, 100, 200, 100))}, QSize(600, 400),
                  style);
    canvas.view->setTool(tool);
    // Taken before the press, as the picture the view must show again once the gesture has been
    // given up.
    const QImage before = renderDocument(canvas.document.state());
    const QRectF scene = canvas.view->sceneRect();
    canvas.press(pressAt);
    QCOMPARE(int(canvas.view->dragMode()), mode);
    canvas.move(pressAt + QPointF(30, 20));
    canvas.move(pressAt + QPointF(60, 40));
    QTest::keyClick(canvas.view.get(), Qt::Key_Escape);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
    // The button is still down when Escape ends the gesture, so its release arrives later and must
    // not commit what was dropped.
    canvas.release(pressAt + QPointF(60, 40));

    QCOMPARE(canvas.undoCount(), 0);
    QCOMPARE(canvas.annotations().size(), 1);
    QCOMPARE(canvas.annotations().first().bounds, QRectF(100, 100, 200, 100));
    QVERIFY(!EditorViewTest::backgroundPreviewActive(*canvas.view));
    // The background preview may still be winding down after it stops being active, so this waits
    // on the event loop; the scene rectangle and the picture are compared only afterwards.
    QTRY_VERIFY(!EditorViewTest::backgroundPreviewFinishing(*canvas.view));
    QCOMPARE(canvas.view->sceneRect(), scene);
    // Images in different formats compare as unequal, so the shown pixmap is converted before the
    // comparison.
    QCOMPARE(EditorViewTest::pixmapItem(*canvas.view)->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
             before);
}

void TestPointerEditing::dimensionLabelClickAndDrag()
{
    Annotation d;
    d.id = QStringLiteral("d");
    d.kind = AnnotationKind::Dimension;
    d.points = {QPointF(100, 200), QPointF(400, 200), QPointF(250, 150)};
    d.dimensionInput = QStringLiteral("3 m");
    PointerCanvas canvas;
    QVERIFY(canvas.document.addAnnotation(d));
    // A copy of the annotation as the document stored it; the label's place is worked out from
    // that and not from the input above.
    const Annotation placed = canvas.last();
    const QPointF label = dimensionLabelRect(placed).center();

    // A click on the label opens the value input for that dimension.
    canvas.press(label);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::DimensionLabel);
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("d"));
    canvas.release(label);
    QVERIFY(EditorViewTest::dimensionValueInput(*canvas.view));
    QCOMPARE(EditorViewTest::dimensionAnnotation(*canvas.view).id, QStringLiteral("d"));
    // The input is ended before the next gesture, so that the check after the drag can tell that
    // dragging the label opens none.
    QVERIFY(canvas.view->finishDimensionInput(false));
    // Adding the dimension went through the document as well, so the drag is counted from here
    // rather than from zero.
    const int steps = canvas.undoCount();

    // A drag along the line moves the label: one step.
    canvas.press(label);
    canvas.move(label + QPointF(40, 0), Qt::AltModifier);
    canvas.move(label + QPointF(80, 0), Qt::AltModifier);
    canvas.release(label + QPointF(80, 0), Qt::AltModifier);
    QVERIFY(!EditorViewTest::dimensionValueInput(*canvas.view));
    QCOMPARE(canvas.undoCount(), steps + 1);
    // The label went right, toward the second end point, so its fraction has to pass one half; the
    // exact value is left open.
    QVERIFY(canvas.last().dimensionLabelFraction > 0.5);
}

// The double click has to reopen the existing text, not start a new one, and must select it. The
// rectangle stands apart from the text so that the second double click can hit only it.
void TestPointerEditing::doubleClickOpensTextEditor()
{
    Annotation t = box("t", AnnotationKind::Text, QRectF(100, 100, 200, 60));
    t.text = QStringLiteral("Doppelklick");
    PointerCanvas canvas({t, box("r", AnnotationKind::Rectangle, QRectF(350, 100, 100, 100))});
    const QPoint at = canvas.at(QPointF(150, 130));
    QTest::mouseDClick(canvas.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(EditorViewTest::textItem(*canvas.view));
    QVERIFY(!EditorViewTest::textIsNew(*canvas.view));
    QCOMPARE(EditorViewTest::textAnnotation(*canvas.view).id, QStringLiteral("t"));
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("t"));
    // Ended with false, the edit changes nothing, as the undo count of 0 at the end confirms.
    QVERIFY(canvas.view->finishTextEdit(false));

    // Another kind is only selected.
    QTest::mouseDClick(canvas.view->viewport(), Qt::LeftButton, Qt::NoModifier,
                       canvas.at(QPointF(400, 150)));
    QVERIFY(!EditorViewTest::textItem(*canvas.view));
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("r"));
    QCOMPARE(canvas.undoCount(), 0);
}

// Brings about a commit that the document rejects: the view must then report one failure, leave
// the drag and paint the stored rectangle again instead of the refused draft.
void TestPointerEditing::refusedEditShowsDocumentAgain()
{
    PointerCanvas canvas({box("r", AnnotationKind::Rectangle, QRectF(100, 100, 200, 100))});
    QSignalSpy failed(&canvas.document, &Document::operationFailed);
    QSignalSpy resized(canvas.view.get(), &EditorView::stepResized);
    canvas.press(QPointF(200, 150));
    // A draft the document's validation refuses (font size above 2048).
    Annotation original = EditorViewTest::dragOriginal(*canvas.view);
    original.fontSize = 5000.0;
    // Moves build the draft from the drag's original, so replacing it after the press carries the
    // bad font size into the draft; the release then tries to commit it.
    EditorViewTest::plantDragOriginal(*canvas.view, original);
    canvas.move(QPointF(240, 170));
    canvas.release(QPointF(240, 170));

    QCOMPARE(failed.size(), 1);
    QCOMPARE(canvas.undoCount(), 0);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
    QCOMPARE(canvas.annotations().first().bounds, QRectF(100, 100, 200, 100));
    QCOMPARE(EditorViewTest::pixmapItem(*canvas.view)->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
             renderDocument(canvas.document.state()));
}

// The drag runs up and to the left, so the corner that counts is the upper left of the dragged
// box, (50, 80), and not the press. While the editor is open the document holds no annotation yet.
void TestPointerEditing::textToolOpensEditorAtDraggedCorner()
{
    PointerCanvas canvas;
    canvas.view->setTool(Tool::text);
    canvas.drag(QPointF(100, 100), QPointF(50, 80));
    QVERIFY(EditorViewTest::textItem(*canvas.view));
    QCOMPARE(EditorViewTest::textAnnotation(*canvas.view).bounds.topLeft(), QPointF(50, 80));
    QVERIFY(EditorViewTest::textIsNew(*canvas.view));
    QCOMPARE(canvas.annotations().size(), 0);
}

// The offsets move by the drag's delta and are held within -32768 to 32768 on each axis. Ending at
// the starting offsets counts as no change.
void TestPointerEditing::backgroundMoveCommitsClampedOffsets_data()
{
    QTest::addColumn<int>("startOffset");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("moved") << 0 << QPointF(30, -20) << QPoint(30, -20);
    QTest::newRow("back to start") << 5 << QPointF(0, 0) << QPoint(5, 5);
    QTest::newRow("clamped") << 0 << QPointF(40000, -50000) << QPoint(32768, -32768);
}

void TestPointerEditing::backgroundMoveCommitsClampedOffsets()
{
    QFETCH(int, startOffset);
    QFETCH(QPointF, delta);
    QFETCH(QPoint, expected);

    BackgroundStyle style;
    style.enabled = true;
    style.kind = BackgroundKind::Solid;
    style.offsetX = startOffset;
    style.offsetY = startOffset;
    PointerCanvas canvas({}, QSize(300, 200), style);
    const QPointF start(150, 100);
    canvas.press(start, Qt::AltModifier); // Alt: move even where the view could pan
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::BackgroundMove);
    // The scene moves with the preview, so drive the gesture in scene units.
    const QPointF scenePress = EditorViewTest::backgroundDragStartPoint(*canvas.view);
    // Both positions are measured from the press. Were the updates added up, half the delta and
    // then the whole would give (45, -30) in the first row instead of (30, -20).
    EditorViewTest::updateBackgroundMove(*canvas.view, scenePress + delta / 2.0, false);
    EditorViewTest::updateBackgroundMove(*canvas.view, scenePress + delta, false);
    QVERIFY(EditorViewTest::backgroundPreviewActive(*canvas.view));
    // Up to here the move exists only as a preview; the document is untouched until the gesture is
    // finished.
    QCOMPARE(canvas.undoCount(), 0);
    // The owner ends the gesture before it reads the document.
    canvas.view->finishPresentationDrag();

    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
    const BackgroundStyle& committed = canvas.document.state().background;
    QCOMPARE(QPoint(committed.offsetX, committed.offsetY), expected);
    // One undo step for the whole gesture, and none when the offsets end where they began.
    QCOMPARE(canvas.undoCount(), expected == QPoint(startOffset, startOffset) ? 0 : 1);
}

namespace {

// A view in the video editor's role, with an element on its picture.
struct ElementCanvas : PointerCanvas {
    // The base class has built the view by the time this member is constructed, so it can be
    // dereferenced here.
    test::TestPresentation presentation{*view};
    // The reported rectangles in order, each with a flag that is true for the one that ends the
    // gesture.
    QList<QPair<QRectF, bool>> changes;

    explicit ElementCanvas(const QRectF& rect, const QList<Annotation>& annotations = {})
        : PointerCanvas(annotations)
    {
        presentation.element = rect;
        QObject::connect(view.get(), &EditorView::presentationElementRectChanged, view.get(),
                         [this](const QRectF& r, bool finished) {
                             // Intermediate rectangles are only recorded. The presentation takes
                             // over the finished one, so during the drag its element keeps the
                             // rectangle it had at the start.
                             changes.append({r, finished});
                             if (finished)
                                 presentation.element = r;
                         });
    }
};

} // namespace

void TestPointerEditing::elementResizeKeepsAspectAndMinimum_data()
{
    // The picture is 600 x 400 and the element twice as wide as high. In the first row the pointer
    // is 200 right and 60 down of the fixed corner; the width decides, and the height follows as
    // 100.
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("expected");
    // Element 100 x 50 at (200, 100); the bottom-right corner is dragged, the
    // top-left stays.
    QTest::newRow("wider") << QPointF(400, 160) << QRectF(200, 100, 200, 100);
    // The width stops at 16, and the aspect makes the height 8.
    QTest::newRow("smallest width") << QPointF(201, 101) << QRectF(200, 100, 16, 8);
    // From (200, 100) there is room for 400 in width and 300 in height. A width of 400 needs only
    // 200 in height, so the right edge is the limit.
    QTest::newRow("stops at the image edge") << QPointF(900, 900) << QRectF(200, 100, 400, 200);
}

// The pointer keeps its hold on the centre, so the rectangle's corner lies 50 left and 25 above
// it: (300, 200) gives (250, 175). On the 600 x 400 picture the corner can go no further than
// (500, 350).
void TestPointerEditing::elementMoveStaysInside_data()
{
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("expected");
    // Element 100 x 50 at (200, 100), pressed at its centre (250, 125).
    QTest::newRow("moved") << QPointF(300, 200) << QRectF(250, 175, 100, 50);
    QTest::newRow("clamped right and down") << QPointF(900, 900) << QRectF(500, 350, 100, 50);
    QTest::newRow("clamped left and up") << QPointF(-200, -300) << QRectF(0, 0, 100, 50);
}

// The press selects the element and starts the move. An update reports the rectangle as
// unfinished; ending the drag reports the same rectangle once more, now as finished.
void TestPointerEditing::elementMoveStaysInside()
{
    QFETCH(QPointF, to);
    QFETCH(QRectF, expected);

    ElementCanvas canvas(QRectF(200, 100, 100, 50));
    QSignalSpy selected(canvas.view.get(), &EditorView::presentationElementSelected);
    canvas.press(QPointF(250, 125));
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::ElementMove);
    QCOMPARE(selected.size(), 1);
    // Called directly because the clamped rows aim at points outside the picture and possibly
    // outside the viewport.
    EditorViewTest::updateElementDrag(*canvas.view, to, false);
    QCOMPARE(canvas.changes.last(), qMakePair(expected, false));
    canvas.view->finishPresentationDrag();
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
    QCOMPARE(canvas.changes.last(), qMakePair(expected, true));
}

void TestPointerEditing::elementResizeKeepsAspectAndMinimum()
{
    QFETCH(QPointF, to);
    QFETCH(QRectF, expected);

    ElementCanvas canvas(QRectF(200, 100, 100, 50));
    canvas.hover(QPointF(250, 125));
    // Set by hand so that the press on the corner does not depend on the hover event alone to mark
    // the element as hovered.
    EditorViewTest::plantElementHovered(*canvas.view, true);
    canvas.press(QPointF(300, 150));
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::ElementResize);
    // The last argument finishes the drag with this very update, so the mode is back to None and
    // the last report carries the finished flag.
    EditorViewTest::updateElementDrag(*canvas.view, to, true);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
    QVERIFY(!canvas.changes.isEmpty());
    QCOMPARE(canvas.changes.last().first, expected);
    QVERIFY(canvas.changes.last().second);
}

void TestPointerEditing::elementResizeWithoutRoomKeepsRect()
{
    // The bottom-right corner is dragged; its anchor, the top-left corner,
    // lies half a unit from the image's bottom-right corner: less room than
    // the smallest allowed width.
    ElementCanvas canvas(QRectF(599.5, 399.5, 0.5, 0.5));
    // The element is only half a unit wide, too small to grip reliably with whole mouse pixels, so
    // the state of a running resize is put in place piece by piece: mode, handle, rectangles and
    // starting point.
    EditorViewTest::plantElementHovered(*canvas.view, true);
    EditorViewTest::plantDragMode(*canvas.view, glimmora::DragMode::ElementResize);
    EditorViewTest::plantActiveHandle(*canvas.view, 2);
    EditorViewTest::plantElementDragRects(*canvas.view, canvas.presentation.element);
    EditorViewTest::plantDragStartPoint(*canvas.view, QPointF(600, 400));
    // The smallest width of 16 and the room of 0.5 cannot both be met. The rectangle must then
    // stay as it was instead of leaving the image or shrinking further.
    EditorViewTest::updateElementDrag(*canvas.view, QPointF(700, 500), true);
    QCOMPARE(EditorViewTest::elementDragRect(*canvas.view), canvas.presentation.element);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
}

// The press hits both the element and an annotation within it. Only the presentation's priority
// settles which of the two is moved.
void TestPointerEditing::elementBodyLosesToAnnotationWithoutPriority_data()
{
    QTest::addColumn<bool>("priority");
    QTest::addColumn<int>("mode");
    QTest::newRow("annotation wins") << false << int(glimmora::DragMode::Move);
    QTest::newRow("element wins") << true << int(glimmora::DragMode::ElementMove);
}

void TestPointerEditing::elementBodyLosesToAnnotationWithoutPriority()
{
    QFETCH(bool, priority);
    QFETCH(int, mode);

    ElementCanvas canvas(QRectF(100, 100, 200, 100),
                         {box("r", AnnotationKind::Rectangle, QRectF(150, 120, 60, 40))});
    canvas.presentation.priority = priority;
    QSignalSpy selected(canvas.view.get(), &EditorView::presentationElementSelected);
    // Inside the element, which spans (100, 100) to (300, 200), and also inside the annotation
    // from (150, 120) to (210, 160).
    canvas.press(QPointF(170, 140));
    QCOMPARE(int(canvas.view->dragMode()), mode);
    // The element announces itself as selected only when it won the press.
    QCOMPARE(selected.size(), priority ? 1 : 0);
}

GLIMMORA_TEST_MAIN(TestPointerEditing)
#include "tst_pointerediting.moc"
