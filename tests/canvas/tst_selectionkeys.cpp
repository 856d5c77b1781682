/*
 * Sends key and pointer events to a visible EditorView and checks the selection, tool, crop,
 * cursor and undo stack that result. A test builds a KeysCanvas, which holds the document and a
 * view at zoom 1.0, then acts through QTest or the view's own methods and reads the outcome from
 * the document and from EditorViewTest. The undo count serves throughout as the measure of whether
 * an action changed the document. Signal spies are created after the setup steps, so they record
 * only what the tested action emits.
 */
#include "document/document.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "support/testsession.h"
#include "testpresentation.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <cmath>
#include <memory>

using namespace glimmora;

namespace {

// For a Step only the top-left corner of the given bounds is used and the size is fixed at 48 x
// 48, whatever the caller passes.
Annotation makeBox(const QString& id, QRectF bounds, AnnotationKind kind = AnnotationKind::Rectangle)
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.bounds = bounds;
    if (kind == AnnotationKind::Step)
        a.bounds = QRectF(bounds.topLeft(), QSizeF(48, 48));
    return a;
}

// As the view is built on the document, it is declared second and so destroyed first.
struct KeysCanvas {
    Document document;
    std::unique_ptr<EditorView> view;

    explicit KeysCanvas(const QList<Annotation>& annotations = {}, QSize imageSize = QSize(400, 300))
    {
        DocumentState state;
        state.id = QStringLiteral("keys-test");
        state.baseImage = QImage(imageSize, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it is filled before the document takes it.
        state.baseImage.fill(Qt::white);
        state.annotations = annotations;
        QVERIFY(document.reset(state));
        view = std::make_unique<EditorView>(document);
        view->resize(600, 500);
        view->show();
        // Widgets get their final geometry only once shown, and the tests map points to viewport
        // pixels, so construction waits for the window to be exposed.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // At zoom 1.0 one document unit is one viewport pixel, which lets tests mix document
        // points with pixel offsets. The default 400 x 300 image also fits within the 600 x 500
        // view.
        view->setZoomPreference(QStringLiteral("custom"), 1.0);
    }

    // The result is in viewport coordinates, so it has to be used with events sent to viewport()
    // and not to the view itself.
    QPoint at(QPointF documentPoint) const
    {
        return view->mapFromScene(view->documentTransform().map(documentPoint));
    }
    QWidget* viewport() const { return view->viewport(); }
    // This counts the commands on the stack, including undone ones that can still be redone. A
    // test that needs the current position reads index() instead.
    int undoCount() const { return document.undoStack()->count(); }
};

} // namespace

class TestSelectionKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapeReturnsToSelect();
    void deleteKeys_data();
    void deleteKeys();
    void undoRedoKeys();
    void undoRedoUseTheOwnersStack();
    void cropKeys_data();
    void cropKeys();
    void spaceHoldsPan();
    void shiftConstrainsAtOnce();
    void hoverSkipsNewAnnotation();
    void hoverOutlineAndCursor_data();
    void hoverOutlineAndCursor();
    void selectAnnotationIgnoresUnknownIds();
    void centerAnnotation_data();
    void centerAnnotation();
    void centerBackground_data();
    void centerBackground();
    void sequenceValue();
    void hoverCursorAtActualSize();
};

void TestSelectionKeys::escapeReturnsToSelect()
{
    KeysCanvas canvas({makeBox("a", QRectF(50, 50, 100, 80))});
    canvas.view->selectAnnotation("a");
    QCOMPARE(EditorViewTest::outlinedId(*canvas.view), QStringLiteral("a"));
    canvas.view->setTool(EditorView::Tool::arrow);
    // Created after the switch to the arrow tool, so the single signal expected below is the
    // return to select.
    QSignalSpy tools(canvas.view.get(), &EditorView::toolChanged);
    QTest::keyClick(canvas.view.get(), Qt::Key_Escape);
    QCOMPARE(canvas.view->tool(), EditorView::Tool::select);
    QCOMPARE(tools.count(), 1);
    QVERIFY(canvas.view->selectedId().isEmpty());
    QVERIFY(EditorViewTest::outlinedId(*canvas.view).isEmpty());
    // Leaving a tool and clearing the selection are view state and must not add an undo step.
    QCOMPARE(canvas.undoCount(), 0);
}

void TestSelectionKeys::deleteKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("selected");
    QTest::newRow("delete with a selection") << int(Qt::Key_Delete) << true;
    QTest::newRow("backspace with a selection") << int(Qt::Key_Backspace) << true;
    QTest::newRow("delete without a selection") << int(Qt::Key_Delete) << false;
}

void TestSelectionKeys::deleteKeys()
{
    QFETCH(int, key);
    QFETCH(bool, selected);

    // The second box shows that the key removes the selected annotation alone, not the whole list.
    KeysCanvas canvas({makeBox("a", QRectF(50, 50, 100, 80)), makeBox("b", QRectF(200, 50, 50, 50))});
    if (selected)
        canvas.view->selectAnnotation("a");
    QSignalSpy selection(canvas.view.get(), &EditorView::selectionChanged);
    QTest::keyClick(canvas.view.get(), Qt::Key(key));

    QCOMPARE(canvas.document.state().annotations.size(), selected ? 1 : 2);
    QCOMPARE(canvas.undoCount(), selected ? 1 : 0);
    QVERIFY(canvas.view->selectedId().isEmpty());
    if (selected) {
        QCOMPARE(canvas.document.state().annotations.first().id, QStringLiteral("b"));
        QCOMPARE(selection.count(), 1);
        // The signal carries the new selection, so removing the selected annotation announces an
        // empty id. It must come once, not once for the removal and again for the cleared
        // selection.
        QVERIFY(selection.first().first().toString().isEmpty());
    } else {
        // With nothing selected the key has no effect at all, which includes sending no redundant
        // signal.
        QVERIFY(selection.isEmpty());
    }
}

void TestSelectionKeys::undoRedoKeys()
{
    KeysCanvas canvas;
    QVERIFY(canvas.document.addAnnotation(makeBox("a", QRectF(10, 10, 30, 30))));
    // The standard key is resolved to the platform's own undo shortcut, so the test does not fix a
    // key combination.
    QTest::keySequence(canvas.view.get(), QKeySequence::Undo);
    QVERIFY(canvas.document.state().annotations.isEmpty());
    QTest::keySequence(canvas.view.get(), QKeySequence::Redo);
    QCOMPARE(canvas.document.state().annotations.size(), 1);
}

// A view may be given an undo stack other than its document's. The document starts with one
// command of its own, so a shortcut that reached the wrong stack would remove the annotation.
void TestSelectionKeys::undoRedoUseTheOwnersStack()
{
    KeysCanvas canvas;
    QVERIFY(canvas.document.addAnnotation(makeBox("a", QRectF(10, 10, 30, 30))));
    QUndoStack own;
    int undone = 0;
    struct Step : QUndoCommand {
        int* counter;
        explicit Step(int* c) : counter(c) {}
        void undo() override { ++*counter; }
        // QUndoStack calls redo() as soon as a command is pushed. It does nothing here, so the
        // counter changes through undo alone.
        void redo() override {}
    };
    // The stack takes ownership of the command and deletes it.
    own.push(new Step(&undone));
    canvas.view->setUndoStack(&own);
    QTest::keySequence(canvas.view.get(), QKeySequence::Undo);
    QCOMPARE(undone, 1);
    QCOMPARE(canvas.document.state().annotations.size(), 1);
    QCOMPARE(own.index(), 0);
    QTest::keySequence(canvas.view.get(), QKeySequence::Redo);
    QCOMPARE(own.index(), 1);
    // The document's stack still stands after its one command: neither shortcut moved it.
    QCOMPARE(canvas.document.undoStack()->index(), 1);
}

void TestSelectionKeys::cropKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("stillCropping");
    QTest::addColumn<bool>("applied");
    QTest::newRow("return applies") << int(Qt::Key_Return) << false << true;
    QTest::newRow("enter applies") << int(Qt::Key_Enter) << false << true;
    QTest::newRow("escape abandons") << int(Qt::Key_Escape) << false << false;
    // The annotation was selected before cropping began. Delete and Backspace must neither remove
    // it nor end the crop while the crop tool is active.
    QTest::newRow("delete does nothing") << int(Qt::Key_Delete) << true << false;
    QTest::newRow("backspace does nothing") << int(Qt::Key_Backspace) << true << false;
}

void TestSelectionKeys::cropKeys()
{
    QFETCH(int, key);
    QFETCH(bool, stillCropping);
    QFETCH(bool, applied);

    KeysCanvas canvas({makeBox("a", QRectF(50, 50, 100, 80))});
    canvas.view->selectAnnotation("a");
    canvas.view->setTool(EditorView::Tool::crop);
    const QRect selection(20, 30, 200, 100);
    // Sets the rectangle directly, so the test covers the keys without depending on how a mouse
    // drag is turned into a crop.
    EditorViewTest::setCropSelection(*canvas.view, selection);
    QTest::keyClick(canvas.view.get(), Qt::Key(key));

    QCOMPARE(canvas.view->tool() == EditorView::Tool::crop, stillCropping);
    // An abandoned or unfinished crop leaves the document's crop as a null rectangle. An applied
    // one is stored exactly as selected.
    QCOMPARE(canvas.document.state().crop, applied ? selection : QRect());
    QCOMPARE(canvas.undoCount(), applied ? 1 : 0);
    QCOMPARE(canvas.document.state().annotations.size(), 1);
}

void TestSelectionKeys::spaceHoldsPan()
{
    KeysCanvas canvas;
    QTest::keyPress(canvas.view.get(), Qt::Key_Space);
    QVERIFY(EditorViewTest::spacePanHeld(*canvas.view));
    QCOMPARE(canvas.viewport()->cursor().shape(), Qt::OpenHandCursor);

    // An auto-repeated release is no release.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(" "), true);
    // Keyboard auto-repeat can send releases while the key is still down. Acting on them would end
    // the pan in the middle of a hold.
    QCoreApplication::sendEvent(canvas.view.get(), &repeat);
    QVERIFY(EditorViewTest::spacePanHeld(*canvas.view));

    QTest::keyRelease(canvas.view.get(), Qt::Key_Space);
    QVERIFY(!EditorViewTest::spacePanHeld(*canvas.view));
    QCOMPARE(canvas.viewport()->cursor().shape(), Qt::ArrowCursor);

    // A drawing tool notes the key but keeps its cross.
    canvas.view->setTool(EditorView::Tool::rectangle);
    QTest::keyPress(canvas.view.get(), Qt::Key_Space);
    // The held state is tracked apart from the cursor, so the key counts as held even though the
    // cross stays.
    QVERIFY(EditorViewTest::spacePanHeld(*canvas.view));
    QCOMPARE(canvas.viewport()->cursor().shape(), Qt::CrossCursor);
    QTest::keyRelease(canvas.view.get(), Qt::Key_Space);
    QCOMPARE(canvas.viewport()->cursor().shape(), Qt::CrossCursor);
}

void TestSelectionKeys::shiftConstrainsAtOnce()
{
    KeysCanvas canvas;
    canvas.view->setTool(EditorView::Tool::rectangle);
    QWidget* viewport = canvas.viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, canvas.at(QPointF(100, 100)));
    // The hand-built move carries the left button as held, as a move in a real drag does. From
    // (100, 100) to (220, 160) it spans 120 x 60, a difference of 60 that clears the threshold of
    // 30 below.
    QMouseEvent move(QEvent::MouseMove, QPointF(canvas.at(QPointF(220, 160))),
                     QPointF(viewport->mapToGlobal(canvas.at(QPointF(220, 160)))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Create);
    const QRectF free = EditorViewTest::draft(*canvas.view).bounds.normalized();
    QVERIFY(std::abs(free.width() - free.height()) > 30);

    // No mouse move follows the key, so the draft can only become square if the key press itself
    // recomputes it from the last pointer position.
    QTest::keyPress(canvas.view.get(), Qt::Key_Shift);
    const QRectF square = EditorViewTest::draft(*canvas.view).bounds.normalized();
    QVERIFY(std::abs(square.width() - square.height()) < 1e-9);

    QTest::keyRelease(canvas.view.get(), Qt::Key_Shift);
    // Releasing Shift brings back the exact free rectangle. The constraint is therefore applied to
    // the original drag points and not to the draft it has already altered.
    QCOMPARE(EditorViewTest::draft(*canvas.view).bounds.normalized(), free);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, canvas.at(QPointF(220, 160)));
    // The key changes during the drag add nothing to the undo stack; the release commits one step.
    QCOMPARE(canvas.undoCount(), 1);
}

void TestSelectionKeys::hoverSkipsNewAnnotation()
{
    KeysCanvas canvas;
    const QPoint over = canvas.at(QPointF(100, 100));
    QTest::mouseMove(canvas.viewport(), over);
    // The view has to know where the pointer is, since suppression depends on whether the new
    // annotation appears beneath it.
    QVERIFY(EditorViewTest::lastPointerPos(*canvas.view).has_value());

    // The box covers (50, 50) to (170, 170) and so lies under the pointer at (100, 100). An
    // outline at this moment would cover what was just drawn.
    QVERIFY(canvas.document.addAnnotation(makeBox("new", QRectF(50, 50, 120, 120))));
    canvas.view->selectNewAnnotation("new");
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("new"));
    QCOMPARE(EditorViewTest::hoverSuppressedId(*canvas.view), QStringLiteral("new"));
    QVERIFY(EditorViewTest::outlinedId(*canvas.view).isEmpty());

    // Still inside the box: moving within it does not lift the suppression.
    QTest::mouseMove(canvas.viewport(), canvas.at(QPointF(110, 120)));
    QVERIFY(EditorViewTest::outlinedId(*canvas.view).isEmpty());

    // Leaving the viewport ends the suppression, so the next move over the same annotation counts
    // as an ordinary hover.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas.viewport(), &leave);
    QVERIFY(EditorViewTest::hoverSuppressedId(*canvas.view).isEmpty());
    QTest::mouseMove(canvas.viewport(), canvas.at(QPointF(115, 125)));
    QCOMPARE(EditorViewTest::outlinedId(*canvas.view), QStringLiteral("new"));

    // Away from the pointer nothing is suppressed.
    QVERIFY(canvas.document.addAnnotation(makeBox("far", QRectF(300, 200, 40, 40))));
    canvas.view->selectNewAnnotation("far");
    // The pointer was last at (115, 125), outside the box that starts at (300, 200).
    QVERIFY(EditorViewTest::hoverSuppressedId(*canvas.view).isEmpty());
}

void TestSelectionKeys::hoverOutlineAndCursor_data()
{
    QTest::addColumn<QPointF>("anchor"); // document point on the box
    QTest::addColumn<QPoint>("offset");  // viewport pixels from there
    QTest::addColumn<bool>("outlined");
    QTest::addColumn<int>("cursor");

    // The box is (100, 100) to (200, 180); its rotation grip sits 24 pixels
    // above the top centre.
    QTest::newRow("inside") << QPointF(150, 140) << QPoint(0, 0) << true << int(Qt::OpenHandCursor);
    // The point (150, 87) is outside the box but on the way to the grip at (150, 76). If the
    // outline vanished here, the pointer could not travel from the box to the grip.
    QTest::newRow("between box and grip") << QPointF(150, 100) << QPoint(0, -13) << true << int(Qt::OpenHandCursor);
    QTest::newRow("on the rotation grip") << QPointF(150, 100) << QPoint(0, -24) << true << int(Qt::CrossCursor);
    QTest::newRow("on a corner handle") << QPointF(100, 100) << QPoint(0, 0) << true << int(Qt::SizeAllCursor);
    QTest::newRow("far away") << QPointF(320, 250) << QPoint(0, 0) << false << int(Qt::ArrowCursor);
    // The point (190, 76) is as high as the grip but 40 pixels to its right. The extra reach is a
    // narrow strip, not the full width above the box.
    QTest::newRow("beside the grip") << QPointF(150, 100) << QPoint(40, -24) << false << int(Qt::ArrowCursor);
}

void TestSelectionKeys::hoverOutlineAndCursor()
{
    QFETCH(QPointF, anchor);
    QFETCH(QPoint, offset);
    QFETCH(bool, outlined);
    QFETCH(int, cursor);

    KeysCanvas canvas({makeBox("box", QRectF(100, 100, 100, 80))});
    // The box is hovered first, so each row tests whether an existing outline is kept or dropped,
    // not only whether one appears.
    QTest::mouseMove(canvas.viewport(), canvas.at(QPointF(140, 130)));
    QCOMPARE(EditorViewTest::outlinedId(*canvas.view), QStringLiteral("box"));
    QTest::mouseMove(canvas.viewport(), canvas.at(anchor) + offset);
    QCOMPARE(EditorViewTest::outlinedId(*canvas.view) == QStringLiteral("box"), outlined);
    QCOMPARE(int(canvas.viewport()->cursor().shape()), cursor);
}

// An unknown id and an empty one are treated differently: the first is ignored without a signal,
// while the second is a request to clear the selection.
void TestSelectionKeys::selectAnnotationIgnoresUnknownIds()
{
    KeysCanvas canvas({makeBox("a", QRectF(50, 50, 100, 80))});
    canvas.view->selectAnnotation("a");
    QSignalSpy selection(canvas.view.get(), &EditorView::selectionChanged);
    canvas.view->selectAnnotation("missing");
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("a"));
    QVERIFY(selection.isEmpty());
    canvas.view->selectAnnotation(QString());
    QVERIFY(canvas.view->selectedId().isEmpty());
    QCOMPARE(selection.count(), 1);
}

void TestSelectionKeys::centerAnnotation_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("withBackground");
    QTest::newRow("horizontal") << true << false;
    QTest::newRow("vertical") << false << false;
    QTest::newRow("horizontal on a background") << true << true;
    QTest::newRow("vertical on a background") << false << true;
}

void TestSelectionKeys::centerAnnotation()
{
    QFETCH(bool, horizontal);
    QFETCH(bool, withBackground);

    Annotation arrow = makeBox("a", QRectF(20, 30, 60, 40), AnnotationKind::Arrow);
    arrow.points = {QPointF(20, 30), QPointF(80, 70)};
    KeysCanvas canvas({arrow});
    if (withBackground) {
        BackgroundStyle style;
        style.enabled = true;
        style.alignment = Qt::AlignLeft | Qt::AlignTop;
        // The offset moves the document's origin away from the canvas origin, so centring on the
        // image would no longer pass for centring on the canvas.
        style.offsetX = 25;
        QVERIFY(canvas.document.setBackground(style));
    }
    canvas.view->selectAnnotation("a");
    // Setting the background has already added a step in two of the rows, so the count is compared
    // relative to this value.
    const int before = canvas.undoCount();
    canvas.view->centerSelection(horizontal);
    QCOMPARE(canvas.undoCount(), before + 1);

    const Annotation& moved = canvas.document.state().annotations.first();
    // The centre is mapped to the scene before comparing. Without a background the canvas centre
    // is (200, 150) and the arrow's is (50, 50), so horizontal centring shifts it by 150 and its
    // points become (170, 30) and (230, 70).
    const QPointF centre = canvas.view->documentTransform().map(moved.bounds.center());
    const QPointF canvasCentre = canvas.view->sceneRect().center();
    const QPointF shift = moved.bounds.topLeft() - arrow.bounds.topLeft();
    if (horizontal) {
        QVERIFY(std::abs(centre.x() - canvasCentre.x()) < 1e-9);
        QCOMPARE(shift.y(), 0.0);
    } else {
        QVERIFY(std::abs(centre.y() - canvasCentre.y()) < 1e-9);
        QCOMPARE(shift.x(), 0.0);
    }
    // An arrow has both bounds and end points. They must move by the same amount, or the line
    // would come apart from its frame.
    QCOMPARE(moved.points.at(0), arrow.points.at(0) + shift);
    QCOMPARE(moved.points.at(1), arrow.points.at(1) + shift);
    // Centring refers to the canvas, and the annotation is a canvas overlay afterwards, with or
    // without a background.
    QVERIFY(moved.canvasOverlay);

    // Already centred: no change, no undo step.
    canvas.view->centerSelection(horizontal);
    QCOMPARE(canvas.undoCount(), before + 1);
}

void TestSelectionKeys::centerBackground_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("expectedAlignment");
    QTest::newRow("horizontal") << true << int(Qt::AlignHCenter | Qt::AlignBottom);
    QTest::newRow("vertical") << false << int(Qt::AlignLeft | Qt::AlignVCenter);
}

// With nothing selected, centerSelection works on the background. It replaces the alignment of one
// axis and clears that axis's offset: horizontally, left and bottom with (30, -12) becomes centre
// and bottom with (0, -12).
void TestSelectionKeys::centerBackground()
{
    QFETCH(bool, horizontal);
    QFETCH(int, expectedAlignment);

    KeysCanvas canvas;
    BackgroundStyle style;
    style.enabled = true;
    style.alignment = Qt::AlignLeft | Qt::AlignBottom;
    style.offsetX = 30;
    style.offsetY = -12;
    style.aspectWidth = 16;
    style.aspectHeight = 9;
    QVERIFY(canvas.document.setBackground(style));
    test::TestPresentation presentation(*canvas.view);
    // A reference to the counter, so later checks see its current value without reading it again.
    const int& cancelled = presentation.dragCancels;

    canvas.view->centerSelection(horizontal);
    const BackgroundStyle& result = canvas.document.state().background;
    QCOMPARE(result.alignment, expectedAlignment);
    QCOMPARE(result.offsetX, horizontal ? 0 : 30);
    QCOMPARE(result.offsetY, horizontal ? -12 : 0);
    // One step for setting the background and one for centring it.
    QCOMPARE(canvas.undoCount(), 2);
    QCOMPARE(cancelled, 0);

    canvas.view->centerSelection(horizontal);
    QCOMPARE(canvas.undoCount(), 2);
    // A centring that changes nothing adds no undo step and reaches the presentation as a drag
    // cancel instead; the call that did change something caused none.
    QCOMPARE(cancelled, 1);
}

void TestSelectionKeys::sequenceValue()
{
    KeysCanvas canvas({makeBox("step", QRectF(40, 40, 48, 48), AnnotationKind::Step),
                   makeBox("box", QRectF(200, 40, 48, 48))});
    canvas.view->selectAnnotation("step");
    canvas.view->setSequenceValue(7);
    QCOMPARE(canvas.view->annotation("step")->sequenceValue, 7);
    QCOMPARE(canvas.undoCount(), 1);
    // Setting the value it already has must not leave an empty undo step.
    canvas.view->setSequenceValue(7);
    QCOMPARE(canvas.undoCount(), 1);

    canvas.view->selectAnnotation("box");
    canvas.view->setSequenceValue(3);
    QCOMPARE(canvas.undoCount(), 1);
    // A sequence value applies to Step annotations alone. For the rectangle the call is ignored,
    // and its value stays at the default of 1.
    QCOMPARE(canvas.view->annotation("box")->sequenceValue, 1);
}

void TestSelectionKeys::hoverCursorAtActualSize()
{
    // The image is larger than the view in both directions, unlike the default one, so at this
    // zoom there is something to pan.
    KeysCanvas canvas({}, QSize(2000, 1500));
    const QPoint empty(300, 250);
    QTest::mouseMove(canvas.viewport(), empty);
    QCOMPARE(canvas.viewport()->cursor().shape(), Qt::OpenHandCursor);
    canvas.view->setTool(EditorView::Tool::ellipse);
    // One pixel further on, so the pointer really moves and the cursor is worked out again. The
    // drawing tool's cross takes the place of the open hand.
    QTest::mouseMove(canvas.viewport(), empty + QPoint(1, 0));
    QCOMPARE(canvas.viewport()->cursor().shape(), Qt::CrossCursor);
    canvas.view->setTool(EditorView::Tool::select);
    // Just off actual size the plain arrow returns, although the image still exceeds the view. The
    // hand seen above is tied to a zoom of 1.0 and not only to the overflow.
    canvas.view->setZoomPreference(QStringLiteral("custom"), 1.01);
    QTest::mouseMove(canvas.viewport(), empty);
    QCOMPARE(canvas.viewport()->cursor().shape(), Qt::ArrowCursor);
}

GLIMMORA_TEST_MAIN(TestSelectionKeys)
#include "tst_selectionkeys.moc"
