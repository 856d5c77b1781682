/*
 * Tests how a dimension line is placed, labelled and given a typed length in the editor view. The
 * view keeps a phase for this: 0 idle, 1 first end set, 2 both ends set, 3 line position set and
 * label movable, 4 value field open. One test walks through the phases with real clicks, while
 * others plant a phase through test hooks and call the step of interest directly. A typed length
 * goes to the document, which derives its scale from it, and results are read from the scale, the
 * annotations and the undo stack. The window is shown and made active first, because the value
 * field works with keyboard focus.
 */
#include "document/dimension.h"
#include "document/document.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "support/testsession.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using namespace glimmora;

namespace {

// The points are the two measured ends and then a point the dimension line runs through; the tests
// rely on that order and read the third as points.at(2). Ends at y 100 with a third point at (100,
// 150) put a horizontal line at y 150.
Annotation makeDimension(const QString& id, QPointF first, QPointF second, QPointF offset,
                         bool vertical = false)
{
    Annotation a;
    a.id = id;
    a.kind = AnnotationKind::Dimension;
    a.canvasOverlay = true;
    a.points = {first, second, offset};
    a.dimensionVertical = vertical;
    // normalized() keeps width and height from turning negative when the second end lies left of
    // or above the first. Level or upright ends give a rectangle with one side of zero.
    a.bounds = QRectF(first, second).normalized();
    return a;
}

// The document is declared first, so it outlives the view that refers to it.
struct DimensionCanvas {
    Document document;
    std::unique_ptr<EditorView> view;

    explicit DimensionCanvas(QSize imageSize = QSize(600, 400), QSize viewSize = QSize(700, 500))
    {
        DocumentState state;
        state.id = QStringLiteral("dimension-test");
        state.baseImage = QImage(imageSize, QImage::Format_ARGB32);
        state.baseImage.fill(Qt::white);
        QVERIFY(document.reset(state));
        view = std::make_unique<EditorView>(document);
        view->resize(viewSize);
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        // At a zoom of 1.0 one document pixel equals one view pixel, so the distances for snapping
        // and dragging can be written directly as document coordinates.
        view->setZoomPreference(QStringLiteral("custom"), 1.0);
    }

    QPoint at(QPointF documentPoint) const
    {
        // Goes from document to scene and from scene to viewport. mapFromScene gives whole pixels,
        // so a position mapped back may be off by a fraction.
        return view->mapFromScene(view->documentTransform().map(documentPoint));
    }
    // Null while no value field is open, which is how the tests tell that an input has ended.
    QLineEdit* input() const { return EditorViewTest::dimensionValueInput(*view); }
    int undoCount() const { return document.undoStack()->count(); }

    // A calibrated reference dimension, so that later ones need no input.
    void calibrate()
    {
        // 100 pixels stand for 10 cm. The line lies at y 390, far from the heights used in the
        // snapping tests, so it does not act as a snap target there.
        Annotation reference = makeDimension("reference", QPointF(20, 380), QPointF(120, 380),
                                             QPointF(70, 390));
        reference.dimensionInput = QStringLiteral("10 cm");
        QVERIFY(document.addAnnotation(reference));
    }

    // Places the first two points of a new dimension (phase 2 afterwards).
    void placeEnds(QPointF first, QPointF second)
    {
        // The third point only fills its place until updateDimensionPreview() sets it from a
        // pointer position.
        EditorViewTest::plantDimensionAnnotation(*view, makeDimension("new", first, second, second));
        EditorViewTest::plantDimensionInputIsNew(*view, true);
        EditorViewTest::plantDimensionPhase(*view, 2);
    }
};

} // namespace

class TestDimensionInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedLength_data();
    void typedLength();
    void unchangedValueWritesNothing();
    void documentRefusalKeepsInput();
    void escapeInInputCancels();
    void placementByClicks();
    void orientation_data();
    void orientation();
    void offsetSnapsToOtherDimension_data();
    void offsetSnapsToOtherDimension();
    void labelPosition_data();
    void labelPosition();
    void labelDragSnapsToMiddle_data();
    void labelDragSnapsToMiddle();
    void inputFollowsScrollAndResize();
    void closingTheViewWithInputOpen();
};

void TestDimensionInput::typedLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("comma and space") << "2,24 m" << true;
    QTest::newRow("point without space") << "2.24m" << true;
    QTest::newRow("surrounding space") << "  2,24 m " << true;
    // Zero and negative numbers parse as numbers but are no usable length, so they are refused
    // just like letters or an empty field.
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("empty") << "" << false;
    // 60 digits plus a space and four letters make the 65 characters.
    QTest::newRow("65 characters") << QString(60, QLatin1Char('1')) + " mmmm" << false;
}

void TestDimensionInput::typedLength()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    // A new 224-pixel horizontal dimension in an uncalibrated document.
    DimensionCanvas canvas;
    const Annotation dimension = makeDimension("d", QPointF(100, 100), QPointF(324, 100), QPointF(212, 140));
    QSignalSpy selection(canvas.view.get(), &EditorView::selectionChanged);
    // The last argument says that the dimension is new and not yet in the document; false opens
    // the field for one that already exists.
    EditorViewTest::beginDimensionInput(*canvas.view, dimension, true);
    QLineEdit* input = canvas.input();
    QVERIFY(input);
    QCOMPARE(input->objectName(), QStringLiteral("dimensionValueInput"));
    QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 4);
    // Focus may arrive through the event loop, so this waits for it instead of checking once.
    QTRY_VERIFY(input->hasFocus());
    input->setText(text);
    QTest::keyClick(input, Qt::Key_Return);

    if (accepted) {
        QVERIFY(!canvas.input());
        QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 0);
        QCOMPARE(canvas.undoCount(), 1);
        // 2.24 divided by 224 pixels gives 0.01 per pixel, whether a comma or a point was typed.
        QVERIFY(std::abs(canvas.document.state().unitsPerPixel - 0.01) < 1e-12);
        const Annotation* added = canvas.view->annotation("d");
        QVERIFY(added);
        // Only the surrounding space is dropped; the comma and the unit stay as they were typed.
        QCOMPARE(added->dimensionInput, text.trimmed());
        QCOMPARE(canvas.view->selectedId(), QStringLiteral("d"));
        QVERIFY(!added->text.isEmpty());
    } else {
        // The same object must still be open, not a new field put in its place, so the user can go
        // on correcting the text.
        QCOMPARE(canvas.input(), input);
        // The refused text has to stay complete, even at 65 characters, so the field itself must
        // not cut it short.
        QCOMPARE(input->text(), text);
        QCOMPARE(input->toolTip(), QStringLiteral("Eine positive Länge eingeben, bei Bedarf mit Einheit."));
        QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 4);
        QCOMPARE(canvas.undoCount(), 0);
        QVERIFY(canvas.document.state().annotations.isEmpty());
        QVERIFY(selection.isEmpty());
        // Closing without a commit leaves the document alone.
        QVERIFY(canvas.view->finishDimensionInput(false));
        QVERIFY(!canvas.input());
        QCOMPARE(canvas.undoCount(), 0);
    }
}

void TestDimensionInput::unchangedValueWritesNothing()
{
    DimensionCanvas canvas;
    canvas.calibrate();
    const Annotation* reference = canvas.view->annotation("reference");
    // The document fills in the text when the dimension is added. An empty one would make the
    // comparison with the field below meaningless.
    QVERIFY(reference && !reference->text.isEmpty());
    const int before = canvas.undoCount();
    EditorViewTest::beginDimensionInput(*canvas.view, *reference, false);
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("reference"));
    // The field opens with the displayed text, so pressing Return straight away confirms what is
    // already there.
    QCOMPARE(canvas.input()->text(), reference->text);
    // Watching starts once the field is open, so just the effect of Return is recorded.
    QSignalSpy changes(&canvas.document, &Document::changed);
    QTest::keyClick(canvas.input(), Qt::Key_Return);
    QVERIFY(!canvas.input());
    QVERIFY(changes.isEmpty());
    QCOMPARE(canvas.undoCount(), before);

    // A second input while one is open is ignored.
    EditorViewTest::beginDimensionInput(*canvas.view, *canvas.view->annotation("reference"), false);
    QLineEdit* first = canvas.input();
    EditorViewTest::beginDimensionInput(*canvas.view, makeDimension("x", QPointF(0, 0), QPointF(50, 0), QPointF(25, 10)), true);
    // Both the field and the dimension it edits must stay the first ones; otherwise the typed
    // value could end up on the wrong annotation.
    QCOMPARE(canvas.input(), first);
    QCOMPARE(EditorViewTest::dimensionAnnotation(*canvas.view).id, QStringLiteral("reference"));
}

void TestDimensionInput::documentRefusalKeepsInput()
{
    // Nothing is measured horizontally between these ends, so the document
    // cannot calibrate its scale from the typed length.
    DimensionCanvas canvas;
    QSignalSpy failures(&canvas.document, &Document::operationFailed);
    // The dimension is horizontal by default and both ends have x 100, so 3 m would have to be
    // divided by a length of 0 pixels.
    EditorViewTest::beginDimensionInput(*canvas.view, makeDimension("d", QPointF(100, 100), QPointF(100, 300), QPointF(150, 200)), true);
    QLineEdit* input = canvas.input();
    input->setText("3 m");
    // The text itself is valid here, so the refusal comes from the document and not from the input
    // check. It is reported once, and the field, its text and phase 4 all stay.
    QVERIFY(!canvas.view->finishDimensionInput(true));
    QCOMPARE(failures.count(), 1);
    QCOMPARE(canvas.input(), input);
    QCOMPARE(input->text(), QStringLiteral("3 m"));
    QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 4);
    QVERIFY(canvas.document.state().annotations.isEmpty());
    EditorViewTest::cancelDimension(*canvas.view);
    QVERIFY(!canvas.input());
    QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 0);
}

void TestDimensionInput::escapeInInputCancels()
{
    DimensionCanvas canvas;
    EditorViewTest::beginDimensionInput(*canvas.view, makeDimension("d", QPointF(100, 100), QPointF(324, 100), QPointF(212, 140)), true);
    QLineEdit* input = canvas.input();
    // A valid length, so it is Escape and not a failed check that keeps it out of the document.
    input->setText("5 m");
    QTest::keyClick(input, Qt::Key_Escape);
    QVERIFY(!canvas.input());
    QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 0);
    QVERIFY(canvas.document.state().annotations.isEmpty());
    QCOMPARE(canvas.undoCount(), 0);
}

void TestDimensionInput::placementByClicks()
{
    DimensionCanvas canvas;
    canvas.view->setTool(EditorView::Tool::dimension);
    QWidget* viewport = canvas.view->viewport();
    // Clicks go to the viewport, since that is the widget of a scroll area that receives mouse
    // events.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, canvas.at(QPointF(100, 200)));
    QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, canvas.at(QPointF(300, 200)));
    QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 2);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, canvas.at(QPointF(250, 240)));
    QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 3);
    const QList<QPointF> points = EditorViewTest::dimensionAnnotation(*canvas.view).points;
    QVERIFY(!EditorViewTest::dimensionAnnotation(*canvas.view).dimensionVertical);
    // The third click at x 250 only sets the distance of the line. Its x is replaced by the
    // midpoint between the ends, 200, while y may differ from 240 by the rounding in at().
    QCOMPARE(points.at(2).x(), (points.at(0).x() + points.at(1).x()) / 2);
    QVERIFY(std::abs(points.at(2).y() - 240) <= 1.0);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, canvas.at(QPointF(251, 240)));
    QCOMPARE(EditorViewTest::dimensionPhase(*canvas.view), 4);
    QVERIFY(canvas.input());
    QTest::keyClicks(canvas.input(), "4 m");
    // Key_Enter is the key on the number pad and differs from the Key_Return used in other tests;
    // both have to confirm.
    QTest::keyClick(canvas.input(), Qt::Key_Enter);
    QVERIFY(!canvas.input());
    QCOMPARE(canvas.document.state().annotations.size(), 1);
    // 4 divided by 200 pixels gives 0.02. Rounding shifts both clicks by the same amount, so their
    // distance stays exactly 200 and the tight tolerance holds.
    QVERIFY(std::abs(canvas.document.state().unitsPerPixel - 0.02) < 1e-12);
    QCOMPARE(canvas.view->selectedId(), canvas.document.state().annotations.first().id);
    // Label stayed centred: the fourth click was less than 2 pixels away.
    QCOMPARE(canvas.document.state().annotations.first().dimensionLabelFraction, 0.5);
}

void TestDimensionInput::orientation_data()
{
    QTest::addColumn<QPointF>("second");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<bool>("vertical");

    // From the first point (200, 200).
    QTest::newRow("second straight above, pointer sideways") << QPointF(200.5, 80) << QPointF(400, 90) << true;
    // The ends are only half a pixel apart in x, so a horizontal dimension would measure almost
    // nothing. The direction stays vertical even with the pointer below.
    QTest::newRow("second straight above, pointer below") << QPointF(200.5, 80) << QPointF(205, 300) << true;
    QTest::newRow("second level, pointer sideways") << QPointF(350, 200.4) << QPointF(500, 210) << false;
    // With diagonal ends the pointer decides: it lies 80 pixels to the right of both ends but 10
    // below them, so the line stands beside them and measures height.
    QTest::newRow("diagonal, pointer sideways") << QPointF(300, 300) << QPointF(380, 310) << true;
    QTest::newRow("diagonal, pointer down") << QPointF(300, 300) << QPointF(305, 380) << false;
    // The pointer lies on the second end and gives no direction, so the longer extent wins: 150
    // rows against 50 columns makes it vertical.
    QTest::newRow("diagonal, pointer on the point, taller") << QPointF(250, 350) << QPointF(250, 350) << true;
    QTest::newRow("diagonal, pointer on the point, wider") << QPointF(350, 250) << QPointF(350, 250) << false;
}

void TestDimensionInput::orientation()
{
    QFETCH(QPointF, second);
    QFETCH(QPointF, pointer);
    QFETCH(bool, vertical);

    DimensionCanvas canvas;
    const QPointF first(200, 200);
    canvas.placeEnds(first, second);
    EditorViewTest::updateDimensionPreview(*canvas.view, pointer, Qt::NoModifier);
    const Annotation& d = EditorViewTest::dimensionAnnotation(*canvas.view);
    QCOMPARE(d.dimensionVertical, vertical);
    // Across the line the point follows the pointer, along the line it sits midway between the
    // ends. For the diagonal with the pointer at (380, 310) that is (380, 250).
    const QPointF expected = vertical ? QPointF(pointer.x(), (first.y() + second.y()) / 2)
                                      : QPointF((first.x() + second.x()) / 2, pointer.y());
    QCOMPARE(d.points.at(2), expected);
    // There is no other dimension to align with, so no guide line may appear.
    QVERIFY(!EditorViewTest::dimensionGuide(*canvas.view));
}

void TestDimensionInput::offsetSnapsToOtherDimension_data()
{
    QTest::addColumn<double>("pointerY");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("snaps");

    // The other dimension's line lies at y = 150.
    QTest::newRow("5 pixels away") << 155.0 << false << true;
    // The limit is inclusive: 150 - 142 = 8 still snaps, while the 9 pixels of the next row do
    // not.
    QTest::newRow("8 pixels away") << 142.0 << false << true;
    QTest::newRow("9 pixels away") << 159.0 << false << false;
    QTest::newRow("5 pixels away with Alt") << 155.0 << true << false;
}

void TestDimensionInput::offsetSnapsToOtherDimension()
{
    QFETCH(double, pointerY);
    QFETCH(bool, alt);
    QFETCH(bool, snaps);

    DimensionCanvas canvas;
    canvas.calibrate();
    QVERIFY(canvas.document.addAnnotation(
        makeDimension("other", QPointF(50, 100), QPointF(150, 100), QPointF(100, 150))));
    canvas.placeEnds(QPointF(300, 80), QPointF(450, 90));
    // The pointer is 10 pixels right of the ends but over 50 below them, so the new dimension is
    // horizontal like the other one and their lines can align.
    const QPointF pointer(460, pointerY);
    EditorViewTest::updateDimensionPreview(*canvas.view, pointer, alt ? Qt::AltModifier : Qt::NoModifier);
    const Annotation& d = EditorViewTest::dimensionAnnotation(*canvas.view);
    QVERIFY(!d.dimensionVertical);
    QCOMPARE(d.points.at(2).y(), snaps ? 150.0 : pointerY);
    QCOMPARE(EditorViewTest::dimensionGuide(*canvas.view).has_value(), snaps);
    if (snaps)
        QCOMPARE(*EditorViewTest::dimensionGuide(*canvas.view), QLineF(50, 150, 450, 150));

    // Alt pressed or released re-applies the rule at the last position.
    EditorViewTest::plantLastPointerPos(*canvas.view, canvas.at(pointer));
    // The planted position was rounded to whole view pixels, so the y the view will work with is
    // read back instead of assuming pointerY.
    const double lastY = EditorViewTest::documentPoint(*canvas.view, *EditorViewTest::lastPointerPos(*canvas.view)).y();
    // No mouse movement follows, so the key press alone has to lift the snapping, remove the guide
    // and use the stored position.
    QTest::keyPress(canvas.view.get(), Qt::Key_Alt, alt ? Qt::AltModifier : Qt::NoModifier);
    QVERIFY(!EditorViewTest::dimensionGuide(*canvas.view).has_value());
    QCOMPARE(EditorViewTest::dimensionAnnotation(*canvas.view).points.at(2).y(), lastY);
    QTest::keyRelease(canvas.view.get(), Qt::Key_Alt, Qt::AltModifier);
    // After the release the row that started with Alt snaps as well, since it lies 5 pixels away;
    // the row at 9 pixels stays free.
    QCOMPARE(EditorViewTest::dimensionAnnotation(*canvas.view).points.at(2).y(),
             std::abs(lastY - 150.0) <= 8.0 ? 150.0 : lastY);
}

void TestDimensionInput::labelPosition_data()
{
    QTest::addColumn<double>("pointerX");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<double>("fraction");

    // Line from x 100 to 300, third click at x 260.
    QTest::newRow("less than 2 pixels") << 261.5 << false << 0.5;
    QTest::newRow("moved along the line") << 150.0 << false << 0.25;
    QTest::newRow("near the middle snaps") << 206.0 << false << 0.5;
    QTest::newRow("near the middle with Alt") << 206.0 << true << 0.53;
}

void TestDimensionInput::labelPosition()
{
    QFETCH(double, pointerX);
    QFETCH(bool, alt);
    QFETCH(double, fraction);

    DimensionCanvas canvas;
    canvas.placeEnds(QPointF(100, 100), QPointF(300, 100));
    // In phase 2 this call fixes the direction and the position of the line. The hooks after it
    // stand for the third click, and from phase 3 on the same function moves the label instead.
    EditorViewTest::updateDimensionPreview(*canvas.view, QPointF(260, 160), Qt::NoModifier);
    EditorViewTest::plantDimensionPressPoint(*canvas.view, QPointF(260, 160));
    EditorViewTest::plantDimensionLabelMoved(*canvas.view, false);
    EditorViewTest::plantDimensionPhase(*canvas.view, 3);
    // The pointer also moves 10 pixels across the line, from y 160 to 170, and that does not
    // count: at x 261.5 it is only 1.5 pixels along the line, so the label stays centred. Past
    // that limit the fraction is (x - 100) / 200, so 150 gives 0.25 and 206 gives 0.53 unless it
    // snaps to the middle.
    EditorViewTest::updateDimensionPreview(*canvas.view, QPointF(pointerX, 170), alt ? Qt::AltModifier : Qt::NoModifier);
    QVERIFY(std::abs(EditorViewTest::dimensionAnnotation(*canvas.view).dimensionLabelFraction - fraction) < 1e-12);
}

void TestDimensionInput::labelDragSnapsToMiddle_data()
{
    QTest::addColumn<double>("dragX");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<double>("fraction");

    // Label starts at fraction 0.25 (x 150) of a line from 100 to 300.
    QTest::newRow("to 7 pixels from the middle") << 107.0 << false << 0.5;
    QTest::newRow("to 7 pixels from the middle with Alt") << 107.0 << true << 0.535;
    QTest::newRow("free") << 20.0 << false << 0.1;
}

void TestDimensionInput::labelDragSnapsToMiddle()
{
    QFETCH(double, dragX);
    QFETCH(bool, alt);
    QFETCH(double, fraction);

    DimensionCanvas canvas;
    canvas.calibrate();
    Annotation dimension = makeDimension("d", QPointF(100, 100), QPointF(300, 100), QPointF(200, 150));
    dimension.dimensionLabelFraction = 0.25;
    QVERIFY(canvas.document.addAnnotation(dimension));
    EditorView& view = *canvas.view;
    // The hooks set up what a press on the label would leave: the dimension before the drag and a
    // draft that takes the changes. Both flags start as false, so the checks below show what the
    // drag itself did.
    EditorViewTest::plantDragOriginal(view, *view.annotation("d"));
    EditorViewTest::plantDraft(view, *view.annotation("d"));
    EditorViewTest::plantDragMode(view, glimmora::DragMode::DimensionLabel);
    EditorViewTest::plantDimensionLabelMoved(view, false);
    EditorViewTest::plantDragChanged(view, false);
    // The press lies 100 pixels left of the label, so only the distance moved can give the
    // expected values: 50 to 107 moves the label from 150 to 207, or 0.535, and 50 to 20 moves it
    // to 120, or 0.1.
    EditorViewTest::plantDragStartPoint(view, QPointF(50, 150));

    // Below the start-drag distance nothing moves.
    EditorViewTest::updateDimensionLabelDrag(view, QPointF(51, 150), Qt::NoModifier);
    QVERIFY(!EditorViewTest::dimensionLabelMoved(view));
    QCOMPARE(EditorViewTest::draft(view).dimensionLabelFraction, 0.25);

    EditorViewTest::updateDimensionLabelDrag(view, QPointF(dragX, 150), alt ? Qt::AltModifier : Qt::NoModifier);
    QVERIFY(EditorViewTest::dimensionLabelMoved(view));
    // At 207 the label is 7 pixels from the middle at 200 and snaps to 0.5, unless Alt is held.
    QVERIFY(std::abs(EditorViewTest::draft(view).dimensionLabelFraction - fraction) < 1e-12);
    QVERIFY(EditorViewTest::dragChanged(view));
    QCOMPARE(view.viewport()->cursor().shape(), Qt::SizeHorCursor);
    // Drops the draft, so no drag is left open when the canvas goes away.
    EditorViewTest::cancelDrag(view);
}

void TestDimensionInput::inputFollowsScrollAndResize()
{
    // The image is larger than the view in both directions, so the scroll bars have a range to
    // move in.
    DimensionCanvas canvas(QSize(1600, 1200), QSize(500, 400));
    EditorView& view = *canvas.view;
    Annotation dimension = makeDimension("d", QPointF(300, 300), QPointF(500, 300), QPointF(400, 340));
    canvas.calibrate();
    QVERIFY(canvas.document.addAnnotation(dimension));
    // Taken from the view after adding, so it includes the text the document filled in. A copy
    // keeps the expected label position independent of later changes.
    const Annotation placed = *view.annotation("d");
    view.horizontalScrollBar()->setValue(200);
    view.verticalScrollBar()->setValue(150);
    EditorViewTest::beginDimensionInput(view, placed, false);
    QLineEdit* input = canvas.input();

    const auto check = [&] {
        // Qt applies the left transform first: document to scene, then scene to viewport. The
        // result uses the same coordinates as the field's geometry.
        const QRectF label = (view.documentTransform() * view.viewportTransform()).mapRect(dimensionLabelRect(placed));
        const QRect g = input->geometry();
        QVERIFY(QRect(QPoint(0, 0), view.viewport()->size()).contains(g));
        // Centring is only expected where it can work: the label must be in sight and the field
        // narrower than the viewport. Otherwise staying inside is all that is required.
        if (view.viewport()->rect().contains(label.center().toPoint())
            && g.width() < view.viewport()->width()) {
            // QRect::center() returns a whole pixel; adding 0.5 gives the middle of that pixel.
            // One pixel of difference is left for rounding.
            QVERIFY(std::abs(g.center().x() + 0.5 - label.center().x()) <= 1.0);
            QVERIFY(std::abs(g.center().y() + 0.5 - label.center().y()) <= 1.0);
        }
    };
    check();
    // Only the scroll bar is moved and nothing asks the field to update, so it has to follow the
    // scrolling by itself.
    view.horizontalScrollBar()->setValue(260);
    check();
    view.verticalScrollBar()->setValue(400); // label above the viewport: clamped inside
    check();
    QCOMPARE(input->y(), 0);
    // A smaller view must also limit the width of the field, not just its position.
    view.resize(300, 250);
    check();
    QVERIFY(input->width() <= view.viewport()->width());
}

void TestDimensionInput::closingTheViewWithInputOpen()
{
    // The input loses its focus while the view is being destroyed; that
    // must neither reach the half-destroyed view nor touch the document.
    DimensionCanvas canvas;
    canvas.calibrate();
    EditorViewTest::beginDimensionInput(*canvas.view, *canvas.view->annotation("reference"), false);
    QTRY_VERIFY(canvas.input()->hasFocus());
    // A valid length that differs from the stored 10 cm, so a commit caused by the loss of focus
    // would be visible.
    QTest::keyClicks(canvas.input(), "2 m");
    QSignalSpy changes(&canvas.document, &Document::changed);
    // Destroys the view while the document lives on, so the document can still be examined
    // afterwards.
    canvas.view.reset();
    QVERIFY(changes.isEmpty());
    QCOMPARE(canvas.document.state().annotations.first().dimensionInput, QStringLiteral("10 cm"));
}

GLIMMORA_TEST_MAIN(TestDimensionInput)
#include "tst_dimensioninput.moc"
