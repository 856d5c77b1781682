/*
 * Tests the crop mode of the editor view together with its tool bar, driving both against one
 * small in-memory document. Input enters through the bar's widgets, through public view calls or,
 * for drags, through test hooks that plant the state a mouse press would leave and then feed in a
 * pointer position. Results are read back from the view's selection, the values the widgets show,
 * and the document's crop and undo stack. The image measures 1000 x 500 throughout, so expected
 * rectangles can be worked out by hand. A test enters crop mode before it touches the selection,
 * because outside that mode the view has no valid one.
 */
#include "document/document.h"
#include "canvas/cropcontrols.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "support/testsession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

using namespace glimmora;

namespace {

// Members are destroyed in reverse order: the bar goes first, then the view it refers to, and the
// document the view was built on goes last. Reordering them could leave a reference to a destroyed
// object.
struct Canvas {
    Document document;
    QWidget host; // the window the bar lives in
    std::unique_ptr<EditorView> view;
    std::unique_ptr<CropControls> controls;

    // A null crop, the default, stands for an uncropped image. The document is filled before the
    // view is built on it, so the view starts with the image and the stored crop in place. Nothing
    // is shown here; a test that depends on visibility has to show the host itself.
    explicit Canvas(QSize size = QSize(1000, 500), QRect crop = QRect())
    {
        DocumentState state;
        state.id = QStringLiteral("crop-test");
        state.baseImage = QImage(size, QImage::Format_ARGB32);
        state.baseImage.fill(Qt::gray);
        state.crop = crop;
        document.reset(state);
        view = std::make_unique<EditorView>(document);
        view->resize(800, 600);
        controls = std::make_unique<CropControls>(*view, &host);
    }

    QComboBox* combo() const { return controls->findChild<QComboBox*>("cropAspectRatio"); }
    // findChild returns null for an unknown name, so the object names in the bar and the strings
    // in these tests have to stay in step.
    QSpinBox* spin(const char* name) const { return controls->findChild<QSpinBox*>(name); }
    void enterCrop() { view->setTool(EditorView::Tool::crop); }
};

// Entries are picked by their visible text, so their order in the list may change freely. findText
// returns -1 for a missing text; in a debug build the assertion stops there instead of letting -1
// clear the combo box.
int comboIndexFor(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    Q_ASSERT(index >= 0);
    return index;
}

// The bar's own shortcuts, as a key press with the focus inside it would
// trigger them.
void activateShortcut(QWidget& bar, Qt::Key key)
{
    // Emitting the signal directly bypasses Qt's shortcut dispatch, so no active window or real
    // key focus is needed. The key must match exactly: Key_Return does not trigger a shortcut set
    // for Key_Enter.
    for (QShortcut* shortcut : bar.findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(key))
            Q_EMIT shortcut->activated();
}

} // namespace

// The test runner calls the private slots in order of declaration and feeds a slot from the one of
// the same name plus _data, once per row. Each test builds its own Canvas, so none relies on what
// an earlier one left behind.
class TestCrop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ratioChoice_data();
    void ratioChoice();
    void swapShowsCustomRatio();
    void typedSize_data();
    void typedSize();
    void barFollowsCropMode();
    void newSelectionIsClampedAndClickKeepsIt();
    void ratioResizeStaysInsideAndAnchored_data();
    void ratioResizeStaysInsideAndAnchored();
    void ratioResizeWithoutRoomKeepsSelection();
    void freeResizeKeepsOnePixel();
    void applyWholeImageRemovesCrop();
    void applyCurrentCropOnlyLeaves();
    void applyWritesOneUndoStep();
    void resetAndCancel();
    void popupTakesEnterAndEscape();
    void barWrapsWhenNarrow();
};

void TestCrop::ratioChoice_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("shownEntry");

    // On a full 1000 x 500 selection; "Original" is the image's own 2:1.
    QTest::newRow("square") << "1:1" << 1.0 << "1:1";
    QTest::newRow("original") << "Original" << 2.0 << "Original";
    QTest::newRow("4:3") << "4:3" << 4.0 / 3.0 << "4:3";
    QTest::newRow("16:9") << "16:9" << 16.0 / 9.0 << "16:9";
    // A portrait ratio: 500 x 0.5625 gives 281.25 columns, so the selection is 281 x 500 and
    // starts at round(500 - 140.5) = 360.
    QTest::newRow("9:16") << "9:16" << 0.5625 << "9:16";
}

void TestCrop::ratioChoice()
{
    QFETCH(QString, entry);
    QFETCH(double, ratio);
    QFETCH(QString, shownEntry);

    Canvas canvas;
    canvas.enterCrop();
    // Attached after crop mode is entered, so signals sent on entry do not count as a reaction to
    // the combo box.
    QSignalSpy changes(canvas.view.get(), &EditorView::cropSelectionChanged);
    canvas.combo()->setCurrentIndex(comboIndexFor(canvas.combo(), entry));

    // QCOMPARE allows a small relative difference between doubles, so 4:3 need not match bit for
    // bit.
    QCOMPARE(canvas.view->cropAspectRatio(), ratio);
    QVERIFY(!changes.isEmpty());
    const QRect r = canvas.view->cropRect();
    // The largest rectangle of that ratio inside the image, centred on it.
    const double expectedWidth = std::min(500.0 * ratio, 1000.0);
    QCOMPARE(r.width(), int(std::round(expectedWidth)));
    QCOMPARE(r.height(), int(std::round(expectedWidth / ratio)));
    QCOMPARE(r.left(), int(std::round(500.0 - r.width() / 2.0)));
    // No ratio in the table is wider than the image's own 2:1, so the height is the limit in each
    // row and the selection spans all 500 rows.
    QCOMPARE(r.top(), 0);
    QCOMPARE(canvas.combo()->currentText(), shownEntry);
    // The number fields have to follow a selection that was changed from elsewhere, not just
    // values typed into them.
    QCOMPARE(canvas.spin("cropWidth")->value(), r.width());
    QCOMPARE(canvas.spin("cropHeight")->value(), r.height());
}

void TestCrop::swapShowsCustomRatio()
{
    Canvas canvas;
    canvas.enterCrop();
    canvas.combo()->setCurrentIndex(comboIndexFor(canvas.combo(), "4:3"));
    const QRect before = canvas.view->cropRect();
    // The swap turns 4:3 into 3:4, or 0.75. With 500 rows available that allows at most 375
    // columns, down from 667, and the combo box has to fall back on its custom entry.
    canvas.controls->findChild<QToolButton*>("cropSwapDimensions")->click();

    QCOMPARE(canvas.view->cropAspectRatio(), 0.75);
    QCOMPARE(canvas.combo()->currentText(), QStringLiteral("Eigenes Format"));
    const QRect after = canvas.view->cropRect();
    QVERIFY(QRect(0, 0, 1000, 500).contains(after));
    QVERIFY(after.height() <= before.height());
    // Both sides are whole pixels, so their quotient may miss 0.75 slightly.
    QVERIFY(std::abs(double(after.width()) / after.height() - 0.75) < 0.01);

    // A ratio reached from elsewhere shows the matching entry.
    canvas.view->setCropAspectRatio(2.0);
    QCOMPARE(canvas.combo()->currentText(), QStringLiteral("Original"));
}

void TestCrop::typedSize_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<QSize>("expected");

    // A ratio of 0.0 means free: the side that is not typed keeps the full extent it had on
    // entering crop mode.
    QTest::newRow("free width beyond the image") << 0.0 << "cropWidth" << 3000 << QSize(1000, 500);
    QTest::newRow("free height") << 0.0 << "cropHeight" << 120 << QSize(1000, 120);
    // Square: width 800 needs height 800, scaled down to fit the 500 rows.
    QTest::newRow("square width scaled to fit") << 1.0 << "cropWidth" << 800 << QSize(500, 500);
    QTest::newRow("square height") << 1.0 << "cropHeight" << 200 << QSize(200, 200);
}

void TestCrop::typedSize()
{
    QFETCH(double, ratio);
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(QSize, expected);

    Canvas canvas;
    canvas.enterCrop();
    canvas.view->setCropAspectRatio(ratio);
    QSpinBox* spin = canvas.spin(field.toLatin1().constData());
    // This has to follow enterCrop(), which limits the field to the image size. With a maximum of
    // 1000, typing 3000 would be cut to 1000, equal to the current value, so valueChanged would
    // not fire and the view's own clamping would go untested.
    spin->setMaximum(32768); // a typed value beyond the image reaches the view
    spin->setValue(value);

    QCOMPARE(canvas.view->cropRect().size(), expected);
    QVERIFY(QRect(0, 0, 1000, 500).contains(canvas.view->cropRect()));
}

void TestCrop::barFollowsCropMode()
{
    Canvas canvas;
    // isVisible() is true only if the parents are visible too, so without this the check after
    // entering crop mode could not succeed.
    canvas.host.show();
    QVERIFY(!canvas.controls->isVisible());
    canvas.enterCrop();
    QVERIFY(canvas.controls->isVisible());
    QCOMPARE(canvas.spin("cropWidth")->maximum(), 1000);
    QCOMPARE(canvas.spin("cropHeight")->maximum(), 500);
    // The bar sits in the host and not in the view, so Qt does not pass the disabled state on by
    // itself; the bar has to track it.
    canvas.view->setEnabled(false);
    QVERIFY(!canvas.controls->isEnabled());
    canvas.view->setEnabled(true);
    QVERIFY(canvas.controls->isEnabled());
    canvas.view->setTool(EditorView::Tool::select);
    QVERIFY(!canvas.controls->isVisible());
}

void TestCrop::newSelectionIsClampedAndClickKeepsIt()
{
    Canvas canvas;
    canvas.enterCrop();
    EditorView& view = *canvas.view;
    // These hooks replace a mouse press at (900, 100): the selection before the drag, the kind of
    // drag and the pressed point. The pull to (1400, 900) leaves the image on two sides, so 500 x
    // 800 is cut to the 100 x 400 pixels that remain.
    EditorViewTest::plantCropDragStartRect(view, view.cropRect());
    EditorViewTest::plantDragMode(view, glimmora::DragMode::CropNew);
    EditorViewTest::plantDragStartPoint(view, QPointF(900, 100));
    EditorViewTest::updateCropDrag(view, QPointF(1400, 900));
    QCOMPARE(view.cropRect(), QRect(900, 100, 100, 400));
    QVERIFY(EditorViewTest::dragChanged(view));

    const QRect before = view.cropRect();
    EditorViewTest::plantCropDragStartRect(view, before);
    EditorViewTest::plantDragStartPoint(view, QPointF(300, 300));
    // A movement of 0.4 pixels on each axis counts as a click, which must leave the selection
    // alone instead of shrinking it to a speck.
    EditorViewTest::updateCropDrag(view, QPointF(300.4, 300.4));
    QCOMPARE(view.cropRect(), before);

    // With a ratio the new selection stops at the image edge it runs into.
    EditorViewTest::plantCropAspectRatio(view, 2.0);
    EditorViewTest::plantDragStartPoint(view, QPointF(200, 400));
    // The pull is 700 wide, which at 2:1 asks for 350 rows, but only 100 remain below y 400.
    // Height therefore sets the limit and gives 200 x 100, with the pressed point still as a
    // corner.
    EditorViewTest::updateCropDrag(view, QPointF(900, 450));
    QCOMPARE(view.cropRect(), QRect(200, 400, 200, 100));
    EditorViewTest::plantDragMode(view, glimmora::DragMode::None);
}

void TestCrop::ratioResizeStaysInsideAndAnchored_data()
{
    // Handles are numbered clockwise from the top-left corner, so even numbers are corners and odd
    // ones are the middles of sides.
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("pointer");

    // Start: (300, 150, 200, 100) with ratio 2; every handle pulled far out.
    QTest::newRow("top-left") << 0 << QPointF(-500, -500);
    QTest::newRow("top") << 1 << QPointF(400, -500);
    QTest::newRow("top-right") << 2 << QPointF(1500, -500);
    QTest::newRow("right") << 3 << QPointF(1500, 200);
    QTest::newRow("bottom-right") << 4 << QPointF(1500, 900);
    QTest::newRow("bottom") << 5 << QPointF(400, 900);
    QTest::newRow("bottom-left") << 6 << QPointF(-500, 900);
    QTest::newRow("left") << 7 << QPointF(-500, 200);
    // The shrinking case: the left edge stays at 300, so the width becomes 50 and the height 25,
    // centred on the old middle at y 200 to within half a pixel.
    QTest::newRow("right pulled inwards") << 3 << QPointF(350, 200);
}

void TestCrop::ratioResizeStaysInsideAndAnchored()
{
    QFETCH(int, handle);
    QFETCH(QPointF, pointer);

    Canvas canvas;
    canvas.enterCrop();
    EditorView& view = *canvas.view;
    const QRect start(300, 150, 200, 100);
    EditorViewTest::setCropSelection(view, start);
    EditorViewTest::plantCropAspectRatio(view, 2.0);
    EditorViewTest::plantCropDragStartRect(view, start);
    EditorViewTest::plantDragMode(view, glimmora::DragMode::CropResize);
    EditorViewTest::plantActiveHandle(view, handle);
    EditorViewTest::plantDragStartPoint(view, QPointF(start.topLeft()));
    EditorViewTest::updateCropDrag(view, pointer);
    const QRect r = view.cropRect();

    QVERIFY2(QRect(0, 0, 1000, 500).contains(r), qPrintable(QString("%1,%2 %3x%4")
        .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    // Rounding both sides to whole pixels can shift the quotient a little, so the ratio is checked
    // with a tolerance.
    QVERIFY(std::abs(double(r.width()) / r.height() - 2.0) < 0.05);
    // QRect::bottom() and right() name the last pixel inside, and its center() is cut to integers.
    // QRectF gives the true edges and half-pixel centres: the start rectangle ends at 500 and 250,
    // with its centre at (400, 200).
    const QRectF exact(r);
    const QRectF original(start);
    // A corner sets two of these flags, such as top and right for handle 2. The middle of a side
    // sets one, which leaves the other axis without a dragged edge.
    const bool top = handle <= 2;
    const bool bottom = handle >= 4 && handle <= 6;
    const bool left = handle == 0 || handle >= 6;
    const bool right = handle >= 2 && handle <= 4;
    // The edge opposite the dragged one is the anchor. On an axis without a dragged edge the
    // selection grows evenly from its centre: the right handle reaches 700 columns from x 300 and
    // takes 350 rows around y 200. An odd size moves that centre by up to half a pixel.
    if (top)
        QCOMPARE(exact.bottom(), original.bottom());
    else if (bottom)
        QCOMPARE(r.top(), start.top());
    else
        QVERIFY(std::abs(exact.center().y() - original.center().y()) <= 0.5);
    if (left)
        QCOMPARE(exact.right(), original.right());
    else if (right)
        QCOMPARE(r.left(), start.left());
    else
        QVERIFY(std::abs(exact.center().x() - original.center().x()) <= 0.5);
    EditorViewTest::plantDragMode(view, glimmora::DragMode::None);
}

void TestCrop::ratioResizeWithoutRoomKeepsSelection()
{
    // A selection in the top-left corner with a very narrow ratio has less
    // than a pixel of width to offer the top-left handle.
    Canvas canvas;
    canvas.enterCrop();
    EditorView& view = *canvas.view;
    const QRect start(0, 0, 1, 50);
    EditorViewTest::setCropSelection(view, start);
    EditorViewTest::plantCropAspectRatio(view, 0.01);
    EditorViewTest::plantCropDragStartRect(view, start);
    EditorViewTest::plantDragMode(view, glimmora::DragMode::CropResize);
    EditorViewTest::plantActiveHandle(view, 0);
    EditorViewTest::plantDragStartPoint(view, QPointF(0, 0));
    // The anchor is the bottom-right corner at (1, 50). The 50 rows above it allow a width of 50 x
    // 0.01 = 0.5, so no whole-pixel rectangle fits and the start is kept.
    EditorViewTest::updateCropDrag(view, QPointF(-50, -50));
    QCOMPARE(view.cropRect(), start);
    QVERIFY(!EditorViewTest::dragChanged(view));
    EditorViewTest::plantDragMode(view, glimmora::DragMode::None);
}

void TestCrop::freeResizeKeepsOnePixel()
{
    Canvas canvas;
    canvas.enterCrop();
    EditorView& view = *canvas.view;
    const QRect start(300, 150, 200, 100);
    EditorViewTest::setCropSelection(view, start);
    EditorViewTest::plantCropDragStartRect(view, start);
    EditorViewTest::plantDragMode(view, glimmora::DragMode::CropResize);
    EditorViewTest::plantActiveHandle(view, 4); // bottom-right dragged past the top-left corner
    EditorViewTest::plantDragStartPoint(view, QPointF(500, 250));
    // The corner at (300, 150) is fixed, so both sides stop at one pixel instead of turning the
    // rectangle over or making it empty.
    EditorViewTest::updateCropDrag(view, QPointF(10, 10));
    QCOMPARE(view.cropRect(), QRect(300, 150, 1, 1));

    EditorViewTest::plantActiveHandle(view, 7); // left edge only
    // The planted start rectangle still applies, so the right edge is at 500 and not where the
    // previous pull left it. The left edge is clamped from -80 to 0, and the pointer's y plays no
    // part for a side handle.
    EditorViewTest::updateCropDrag(view, QPointF(-80, 480));
    QCOMPARE(view.cropRect(), QRect(0, 150, 500, 100));
    EditorViewTest::plantDragMode(view, glimmora::DragMode::None);
}

void TestCrop::applyWholeImageRemovesCrop()
{
    Canvas canvas(QSize(1000, 500), QRect(100, 100, 300, 200));
    canvas.enterCrop();
    QCOMPARE(canvas.view->cropRect(), QRect(100, 100, 300, 200));
    canvas.controls->findChild<QPushButton*>("cropResetButton")->click();
    QCOMPARE(canvas.view->cropRect(), QRect(0, 0, 1000, 500));
    QVERIFY(canvas.view->applyCrop());
    // A selection of the whole image is stored as a null crop, not as (0, 0, 1000, 500), so an
    // uncropped document has a single form.
    QVERIFY(canvas.document.state().crop.isNull());
    QCOMPARE(canvas.view->tool(), EditorView::Tool::select);
    QCOMPARE(canvas.document.undoStack()->count(), 1);
}

void TestCrop::applyCurrentCropOnlyLeaves()
{
    Canvas canvas(QSize(1000, 500), QRect(100, 100, 300, 200));
    canvas.enterCrop();
    // Attached after entering, so the one signal expected is the one for leaving, with false as
    // its argument.
    QSignalSpy modes(canvas.view.get(), &EditorView::cropModeChanged);
    QVERIFY(canvas.view->applyCrop());
    // The selection equals the stored crop. Applying still reports success and leaves the mode,
    // but must not add an undo step that changes nothing.
    QCOMPARE(canvas.document.undoStack()->count(), 0);
    QCOMPARE(canvas.view->tool(), EditorView::Tool::select);
    QCOMPARE(modes.count(), 1);
    QCOMPARE(modes.at(0).at(0).toBool(), false);
    QVERIFY(!canvas.view->applyCrop()); // outside crop mode
}

void TestCrop::applyWritesOneUndoStep()
{
    Canvas canvas;
    canvas.enterCrop();
    EditorViewTest::setCropSelection(*canvas.view, QRect(10, 20, 300, 200));
    // Sent to the view and not to the bar, so this covers the view's own key handling.
    QTest::keyClick(canvas.view.get(), Qt::Key_Return);
    QCOMPARE(canvas.document.state().crop, QRect(10, 20, 300, 200));
    QCOMPARE(canvas.document.undoStack()->count(), 1);
    QCOMPARE(canvas.view->tool(), EditorView::Tool::select);
    QVERIFY(!canvas.view->cropRect().isValid());
}

void TestCrop::resetAndCancel()
{
    Canvas canvas;
    canvas.enterCrop();
    canvas.combo()->setCurrentIndex(comboIndexFor(canvas.combo(), "1:1"));
    canvas.controls->findChild<QPushButton*>("cropResetButton")->click();
    QCOMPARE(canvas.view->cropRect(), QRect(0, 0, 1000, 500));
    QCOMPARE(canvas.view->cropAspectRatio(), 0.0);
    QCOMPARE(canvas.combo()->currentText(), QStringLiteral("Frei"));

    // Unlike the whole image, so a cancel that wrongly applied the selection would show up in the
    // crop and the undo count.
    EditorViewTest::setCropSelection(*canvas.view, QRect(0, 0, 10, 10));
    canvas.controls->findChild<QPushButton*>("cropCancelButton")->click();
    QCOMPARE(canvas.view->tool(), EditorView::Tool::select);
    QVERIFY(canvas.document.state().crop.isNull());
    QCOMPARE(canvas.document.undoStack()->count(), 0);
}

void TestCrop::popupTakesEnterAndEscape()
{
    Canvas canvas;
    canvas.host.resize(900, 60);
    canvas.host.show();
    canvas.enterCrop();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas.host));
    QComboBox* combo = canvas.combo();
    combo->setFocus();
    combo->showPopup();
    QAbstractItemView* popup = combo->view();
    QTRY_VERIFY(popup->isVisible());
    // This only highlights the row in the list; the combo box keeps its current entry until the
    // choice is confirmed.
    popup->setCurrentIndex(combo->model()->index(comboIndexFor(combo, "1:1"), 0));

    // Return with the popup open picks the highlighted ratio, no crop yet.
    activateShortcut(*canvas.controls, Qt::Key_Return);
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(combo->currentText(), QStringLiteral("1:1"));
    QCOMPARE(canvas.view->cropAspectRatio(), 1.0);
    QCOMPARE(canvas.view->tool(), EditorView::Tool::crop);
    QVERIFY(canvas.document.state().crop.isNull());

    // Escape with the popup open only closes it.
    combo->showPopup();
    QTRY_VERIFY(popup->isVisible());
    activateShortcut(*canvas.controls, Qt::Key_Escape);
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(canvas.view->tool(), EditorView::Tool::crop);

    // Without a popup Escape leaves crop mode.
    activateShortcut(*canvas.controls, Qt::Key_Escape);
    QCOMPARE(canvas.view->tool(), EditorView::Tool::select);
    QVERIFY(canvas.document.state().crop.isNull());
}

void TestCrop::barWrapsWhenNarrow()
{
    Canvas canvas;
    canvas.enterCrop();
    QLayout* layout = canvas.controls->layout();
    QVERIFY(layout->hasHeightForWidth());
    // At its preferred width the layout needs a single row, which gives the height that wrapping
    // is measured against.
    const int oneRow = layout->heightForWidth(layout->sizeHint().width());
    QCOMPARE(oneRow, layout->sizeHint().height());
    const int narrow = layout->heightForWidth(300);
    QVERIFY(narrow > oneRow);

    layout->setGeometry(QRect(0, 0, 300, narrow));
    QSet<int> rows;
    for (int i = 0; i < layout->count(); ++i) {
        const QRect g = layout->itemAt(i)->geometry();
        // An item may pass the right edge only if it starts at x 8, where wrapping again would not
        // help it. right() is the last pixel inside, so 299 still fits.
        QVERIFY(g.right() < 300 || g.left() == 8);
        QVERIFY(g.bottom() < narrow);
        rows.insert(g.top());
    }
    QVERIFY(rows.size() > 1);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class.
GLIMMORA_TEST_MAIN(TestCrop)
#include "tst_crop.moc"
