/*
 * Runs a canvas view through its public calls and simulated mouse events and checks what it shows,
 * which tools it accepts, how drags proceed and when replaced pictures are released. Each test
 * builds a ViewCanvas, which fills a document first and then puts a view on it; points are given
 * in document coordinates and mapped through the view's own transform. Results are read from the
 * view's state, from signal spies and through EditorViewTest, which reaches its internals.
 * Expected pictures come from renderDocument rather than from stored images. Tests that depend on
 * hide or paint events show the window first, while the others work on a hidden view.
 */
#include "document/background.h"
#include "document/document.h"
#include "document/render.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "canvas/pictureitem_p.h"
#include "support/patternpictures.h"
#include "support/testsession.h"
#include "testpresentation.h"
#include "viewtool.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUndoStack>

#include <memory>
#include <optional>

using namespace glimmora;

namespace {

Annotation rectangle(const QString& id, const QRectF& bounds)
{
    Annotation a;
    a.id = id;
    a.kind = AnnotationKind::Rectangle;
    a.bounds = bounds;
    return a;
}

// Starts from rectangle(), so id and bounds are set in one place. The large black font matters:
// the text has to leave visible pixels on the light picture for a rendering with it to differ from
// one without it.
Annotation text(const QString& id, const QRectF& bounds, const QString& content)
{
    Annotation a = rectangle(id, bounds);
    a.kind = AnnotationKind::Text;
    a.text = content;
    a.stroke = Qt::black;
    a.fontSize = 40.0;
    return a;
}

// A QImage made from a size has undefined pixels, so it is filled before use; otherwise picture
// comparisons would depend on leftover memory.
QImage picture(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(200, 210, 220));
    return image;
}

// The document is declared before the view, so the view is destroyed first and does not outlive
// the document it was built on.
struct ViewCanvas {
    Document document;
    std::unique_ptr<EditorView> view;

    // An empty size leaves the document as constructed, without a picture; the annotations, crop
    // and background are ignored in that case.
    explicit ViewCanvas(const QList<Annotation>& annotations = {}, QSize size = QSize(400, 300),
                    const QRect& crop = QRect(), const BackgroundStyle& background = BackgroundStyle())
    {
        if (!size.isEmpty()) {
            DocumentState state;
            state.id = QStringLiteral("view-test");
            state.baseImage = picture(size);
            state.annotations = annotations;
            state.crop = crop;
            state.background = background;
            // A constructor has no result to report a refusal with, so the process ends here
            // instead of running a test on a document that lacks its content.
            if (!document.reset(state))
                qFatal("the test document was refused");
        }
        view = std::make_unique<EditorView>(document);
        // Larger than the default 400 by 300 picture, which therefore fits into the viewport at
        // zoom 1.0 and can be reached by mouse events everywhere.
        view->resize(700, 500);
    }

    // Maps the point from document to scene to viewport at the time of the call. mapFromScene
    // rounds to whole pixels, so tests that compare exact bounds set zoom 1.0 first, where one
    // document unit is one pixel.
    void mouse(QEvent::Type type, const QPointF& documentPoint)
    {
        const QPoint local = view->mapFromScene(view->documentTransform().map(documentPoint));
        // Qt names the button that caused the event separately from the buttons held after it: a
        // move has no causing button, and a release no longer counts the left button as held.
        // Moves sent here report the left button as held, including those sent before a press.
        QMouseEvent event(type, QPointF(local), QPointF(view->viewport()->mapToGlobal(local)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::MouseButtons()
                                                             : Qt::MouseButtons(Qt::LeftButton),
                          Qt::NoModifier);
        // Mouse events of a scroll area arrive at its viewport. sendEvent delivers before it
        // returns, so callers can check the result on the next line and the event may live on the
        // stack.
        QApplication::sendEvent(view->viewport(), &event);
    }

    // Returns the picture item's own pixels, untouched by zoom or by marks painted over them.
    // QImage treats images of different formats as unequal, so the pixmap's format is normalised
    // before a comparison.
    QImage shown() const
    {
        return EditorViewTest::pixmapItem(*view)->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

} // namespace

class TestEditorView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newViewShowsDocument();
    void emptyDocumentShowsEmptyScene();
    void toolTemplateOverrides_data();
    void toolTemplateOverrides();
    void toolSwitchAndSelection();
    void cropToolShowsWholeImage();
    void documentChangeLeavesCrop();
    void refusedTools_data();
    void refusedTools();
    void editedTextIsLeftOutOfTheCanvas();
    void styledBackgroundOffset();
    void thinCreationIsNotPreviewed();
    void presentationPlacesThePicture();
    void refreshPreviewDropsHiddenSelection();
    void videoGestureDisplaysDirectly();
    void hidingDropsPendingPressAndPointer();
    void replacedPicturesWaitForThePaint_data();
    void replacedPicturesWaitForThePaint();
    void fittedPictureKeptUnlessAVideo_data();
    void fittedPictureKeptUnlessAVideo();
};

void TestEditorView::newViewShowsDocument()
{
    ViewCanvas canvas({rectangle("r", QRectF(10, 10, 50, 50))});
    QCOMPARE(canvas.view->tool(), Tool::select);
    QCOMPARE(canvas.view->zoomMode(), QStringLiteral("fit"));
    QCOMPARE(canvas.view->sceneRect(), QRectF(0, 0, 400, 300));
    QCOMPARE(canvas.shown(), renderDocument(canvas.document.state()));
    QCOMPARE(canvas.view->viewport()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(canvas.view->toolStyle().stroke, QColor(0xd4, 0x38, 0x45));
    QCOMPARE(canvas.view->toolStyle().fill.alpha(), 0);
    // Fitted: the whole image is inside the viewport.
    const QRect mapped = canvas.view->mapFromScene(canvas.view->sceneRect()).boundingRect();
    // mapFromScene rounds the corners to whole pixels, so the fitted image may seem to stick out
    // by one; the viewport is grown by that much on each side.
    QVERIFY(canvas.view->viewport()->rect().adjusted(-1, -1, 1, 1).contains(mapped));
}

void TestEditorView::emptyDocumentShowsEmptyScene()
{
    // A default QSize is invalid and counts as empty, so ViewCanvas skips the reset and the view
    // starts without a picture.
    ViewCanvas canvas({}, QSize());
    QVERIFY(canvas.view->sceneRect().isEmpty());
    QVERIFY(EditorViewTest::pixmapItem(*canvas.view)->pixmap().isNull());
    // Without a picture there is nothing to crop: the request is refused and the previous tool
    // stays.
    canvas.view->setTool(Tool::crop);
    QCOMPARE(canvas.view->tool(), Tool::select);
}

void TestEditorView::toolTemplateOverrides_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::newRow("step") << Tool::step;
    QTest::newRow("spotlight") << Tool::spotlight;
    // The control row: this tool brings no values of its own, so the custom style must come
    // through unchanged.
    QTest::newRow("rectangle") << Tool::rectangle;
}

void TestEditorView::toolTemplateOverrides()
{
    QFETCH(Tool, tool);

    ViewCanvas canvas;
    // Each value set here differs from what the step and spotlight tools impose, so a field that
    // was wrongly kept or wrongly replaced shows up.
    Annotation custom = canvas.view->toolStyle();
    custom.stroke = Qt::green;
    custom.fill = Qt::blue;
    custom.strokeWidth = 9.0;
    custom.opacity = 0.3;
    custom.fontSize = 70.0;
    canvas.view->setToolStyle(custom);
    canvas.view->setTool(tool);

    const Annotation& style = canvas.view->toolStyle();
    // Starts from the custom style and replaces just what the tool overrides. For the spotlight
    // that is opacity alone, 0.3 becoming 0.55, while stroke, fill, width and font size stay
    // custom.
    Annotation expected = custom;
    if (tool == Tool::step) {
        expected.stroke = Qt::white;
        expected.fill = QColor(0xdc, 0x35, 0x45);
        expected.strokeWidth = 2.0;
        expected.opacity = 1.0;
        expected.fontSize = 24.0;
    } else if (tool == Tool::spotlight) {
        expected.opacity = 0.55;
    }
    QCOMPARE(style.stroke, expected.stroke);
    QCOMPARE(style.fill, expected.fill);
    QCOMPARE(style.strokeWidth, expected.strokeWidth);
    QCOMPARE(style.opacity, expected.opacity);
    QCOMPARE(style.fontSize, expected.fontSize);
    QCOMPARE(canvas.view->viewport()->cursor().shape(), Qt::CrossCursor);
}

void TestEditorView::toolSwitchAndSelection()
{
    ViewCanvas canvas({rectangle("r", QRectF(10, 10, 50, 50))});
    QSignalSpy tools(canvas.view.get(), &EditorView::toolChanged);
    QSignalSpy selection(canvas.view.get(), &EditorView::selectionChanged);
    canvas.view->selectAnnotation(QStringLiteral("r"));

    // Select is already the current tool. The call keeps the selection yet still emits
    // toolChanged, which makes it the first of the three signals counted below.
    canvas.view->setTool(Tool::select);
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("r"));
    canvas.view->setTool(Tool::arrow);
    QCOMPARE(canvas.view->selectedId(), QString());
    // Losing the selection is announced too, with an empty id.
    QCOMPARE(selection.last().first().toString(), QString());
    // Every accepted call announces the tool, also a repeated one.
    canvas.view->setTool(Tool::arrow);
    QCOMPARE(tools.size(), 3);
    QCOMPARE(tools.last().first().value<Tool>(), Tool::arrow);
}

void TestEditorView::cropToolShowsWholeImage()
{
    ViewCanvas canvas({}, QSize(400, 300), QRect(50, 40, 200, 100));
    // Outside crop mode the scene covers the crop alone but keeps document coordinates, so it
    // starts at (50, 40) and not at the origin.
    QCOMPARE(canvas.view->sceneRect(), QRectF(50, 40, 200, 100));
    QSignalSpy mode(canvas.view.get(), &EditorView::cropModeChanged);
    QSignalSpy selection(canvas.view.get(), &EditorView::cropSelectionChanged);

    // Entering crop mode widens the scene to the full picture, and the crop already in the
    // document becomes the starting selection.
    canvas.view->setTool(Tool::crop);
    QCOMPARE(canvas.view->cropRect(), QRect(50, 40, 200, 100));
    QCOMPARE(canvas.view->sceneRect(), QRectF(0, 0, 400, 300));
    QCOMPARE(canvas.shown().size(), QSize(400, 300));
    QCOMPARE(EditorViewTest::canvasRect(*canvas.view), QRectF(0, 0, 400, 300));
    QCOMPARE(mode.size(), 1);
    QVERIFY(mode.last().first().toBool());
    QCOMPARE(selection.size(), 1);
    QCOMPARE(selection.last().first().toRect(), QRect(50, 40, 200, 100));
    // Choosing crop again while cropping is refused.
    QSignalSpy tools(canvas.view.get(), &EditorView::toolChanged);
    // The spy was made after the first switch, so it counts this call alone.
    canvas.view->setTool(Tool::crop);
    QCOMPARE(tools.size(), 0);

    // Leaving through another tool applies nothing: the selection is dropped and the scene returns
    // to the crop stored in the document.
    canvas.view->setTool(Tool::select);
    QCOMPARE(mode.size(), 2);
    QVERIFY(!mode.last().first().toBool());
    QVERIFY(canvas.view->cropRect().isNull());
    QCOMPARE(canvas.view->sceneRect(), QRectF(50, 40, 200, 100));
    QCOMPARE(EditorViewTest::canvasRect(*canvas.view), QRectF(50, 40, 200, 100));
}

void TestEditorView::documentChangeLeavesCrop()
{
    ViewCanvas canvas({rectangle("r", QRectF(10, 10, 50, 50))});
    // Done before crop mode starts, for two reasons: it supplies the step to undo, and a document
    // change during crop mode would end that mode too early.
    QVERIFY(canvas.document.removeAnnotation(QStringLiteral("r")));
    canvas.view->setTool(Tool::crop);
    QSignalSpy tools(canvas.view.get(), &EditorView::toolChanged);
    QSignalSpy mode(canvas.view.get(), &EditorView::cropModeChanged);
    // The undo goes to the document and not to the view, so leaving crop mode is the view's
    // reaction to the change. The spies were made after entering, hence exactly one signal each.
    canvas.document.undoStack()->undo();

    QCOMPARE(canvas.view->tool(), Tool::select);
    QCOMPARE(tools.size(), 1);
    QCOMPARE(tools.first().first().value<Tool>(), Tool::select);
    QCOMPARE(mode.size(), 1);
    QVERIFY(!mode.first().first().toBool());
    QVERIFY(canvas.view->cropRect().isNull());
}

void TestEditorView::refusedTools_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<bool>("video");
    QTest::newRow("crop in video mode") << Tool::crop << true;
    QTest::newRow("dimension in video mode") << Tool::dimension << true;
}

void TestEditorView::refusedTools()
{
    QFETCH(Tool, tool);
    QFETCH(bool, video);

    ViewCanvas canvas;
    // Created just for rows that need it. Being declared after the canvas, it is destroyed while
    // the view it is attached to still exists.
    std::optional<test::TestPresentation> presentation;
    if (video)
        presentation.emplace(*canvas.view);
    QSignalSpy tools(canvas.view.get(), &EditorView::toolChanged);
    canvas.view->setTool(tool);
    QCOMPARE(canvas.view->tool(), Tool::select);
    QCOMPARE(tools.size(), 0);
    // A tool that is accepted in the same state shows that the refusal concerned the requested
    // tool and did not block switching altogether.
    canvas.view->setTool(Tool::arrow);
    QCOMPARE(canvas.view->tool(), Tool::arrow);
}

void TestEditorView::editedTextIsLeftOutOfTheCanvas()
{
    const Annotation edited = text("t", QRectF(20, 20, 300, 60), QStringLiteral("Bearbeitet"));
    const Annotation other = text("u", QRectF(20, 150, 300, 60), QStringLiteral("Bleibt"));
    // The second text is there to show that the edited one alone disappears.
    ViewCanvas canvas({edited, other});
    EditorViewTest::beginTextEdit(*canvas.view, edited, false);
    QVERIFY(EditorViewTest::textItem(*canvas.view));

    DocumentState expected = canvas.document.state();
    // The edited annotation stays in the list with empty text instead of being removed. Index 0 is
    // "t", the first one passed to the canvas.
    expected.annotations[0].text.clear();
    QCOMPARE(canvas.shown(), renderDocument(expected));
    // Guards the comparison above: if the text left no pixels, that one would hold even with the
    // text still painted.
    QVERIFY(canvas.shown() != renderDocument(canvas.document.state()));
}

void TestEditorView::styledBackgroundOffset()
{
    BackgroundStyle style;
    style.enabled = true;
    style.kind = BackgroundKind::Solid;
    style.offsetX = 20;
    style.offsetY = -10;
    ViewCanvas canvas({}, QSize(400, 300), QRect(), style);

    QCOMPARE(canvas.view->documentTransform().map(QPointF(0, 0)), QPointF(20, -10));
    const BackgroundLayout layout = backgroundLayout(QSize(400, 300), style);
    // The scene need not start at zero. With the document origin at (20, -10) and the layout
    // placing the image at p inside its canvas, the scene starts at (20, -10) minus p, which is
    // why its top left is subtracted below.
    const QRectF scene = canvas.view->sceneRect();
    QCOMPARE(scene.size(), QSizeF(layout.canvasSize));
    // The document's image rectangle lies where the layout puts it.
    QCOMPARE(canvas.view->documentTransform().map(QPointF(0, 0)) - scene.topLeft(),
             QPointF(layout.imageRect.topLeft()));
    QCOMPARE(EditorViewTest::canvasRect(*canvas.view).size(), QSizeF(layout.canvasSize));
    QCOMPARE(canvas.shown(), renderDocument(canvas.document.state()));
}

void TestEditorView::thinCreationIsNotPreviewed()
{
    ViewCanvas canvas;
    canvas.view->setZoomPreference(QStringLiteral("custom"), 1.0);
    canvas.view->setTool(Tool::rectangle);
    canvas.mouse(QEvent::MouseMove, QPointF(100, 100));
    canvas.mouse(QEvent::MouseButtonPress, QPointF(100, 100));
    // The drag is now 80 wide and 0 high: creation is under way, but a shape without height is
    // left out of the preview.
    canvas.mouse(QEvent::MouseMove, QPointF(180, 100));
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Create);
    // The preview state already holds a picture, so the empty list below reflects the thin shape
    // and not a preview that has yet to start.
    QVERIFY(!EditorViewTest::annotationPreviewState(*canvas.view).baseImage.isNull());
    QCOMPARE(EditorViewTest::annotationPreviewState(*canvas.view).annotations.size(), 0);

    // From (100, 100) to (180, 130) the shape has both extents, 80 by 30, and enters the preview.
    canvas.mouse(QEvent::MouseMove, QPointF(180, 130));
    QCOMPARE(EditorViewTest::annotationPreviewState(*canvas.view).annotations.size(), 1);
    QCOMPARE(EditorViewTest::annotationPreviewState(*canvas.view).annotations.first().bounds,
             QRectF(100, 100, 80, 30));
    // The button is still down; a shape reaches the preview without touching the document.
    QCOMPARE(canvas.document.state().annotations.size(), 0);
}

void TestEditorView::presentationPlacesThePicture()
{
    ViewCanvas canvas;
    const QTransform toFrame = QTransform::fromScale(2.0, 2.0);
    test::TestPresentation presentation(*canvas.view);
    presentation.frame = QImage(200, 100, QImage::Format_ARGB32);
    presentation.frame.fill(Qt::darkCyan);
    // Frame and document scale differ on purpose: the 200 by 100 frame is stretched by 800 / 200 =
    // 4 to fill the scene, while document points are scaled by 2. Mixing up the two transforms
    // would fail the checks below.
    presentation.sceneSize = QSize(800, 400);
    presentation.toScene = toFrame;
    canvas.view->refreshPreview();

    QCOMPARE(canvas.view->sceneRect(), QRectF(0, 0, 800, 400));
    QCOMPARE(canvas.view->documentTransform(), toFrame);
    QCOMPARE(EditorViewTest::pixmapItem(*canvas.view)->transform(), QTransform::fromScale(4.0, 4.0));
    canvas.view->setZoomPreference(QStringLiteral("custom"), 1.0);
    // The way back: scene point (400, 200) divided by the document scale of 2 gives (200, 100).
    QCOMPARE(EditorViewTest::documentPoint(*canvas.view, canvas.view->mapFromScene(QPointF(400, 200))),
             QPointF(200, 100));
}

void TestEditorView::refreshPreviewDropsHiddenSelection()
{
    ViewCanvas canvas({rectangle("r", QRectF(10, 10, 50, 50))});
    test::TestPresentation presentation(*canvas.view);
    canvas.view->selectAnnotation(QStringLiteral("r"));
    // Refreshing with nothing hidden must keep the selection; this rules out that any refresh
    // clears it.
    canvas.view->refreshPreview();
    QCOMPARE(canvas.view->selectedId(), QStringLiteral("r"));
    QVERIFY(EditorViewTest::outlined(*canvas.view));

    presentation.hidden = {QStringLiteral("r")};
    // The outline goes as soon as the annotation counts as hidden, but the selected id is dropped
    // at the next refresh.
    QVERIFY(!EditorViewTest::outlined(*canvas.view));
    canvas.view->refreshPreview();
    QCOMPARE(canvas.view->selectedId(), QString());
}

void TestEditorView::videoGestureDisplaysDirectly()
{
    ViewCanvas canvas({rectangle("r", QRectF(100, 100, 100, 100))});
    test::TestPresentation presentation(*canvas.view);
    QList<DocumentState>& rendered = presentation.rendered;
    canvas.view->refreshPreview();
    canvas.view->setZoomPreference(QStringLiteral("custom"), 1.0);
    QSignalSpy jobs(canvas.view.get(), &EditorView::annotationPreviewStarted);
    // Discards the renderings caused by the set-up, so that the count below covers the gesture
    // alone.
    rendered.clear();

    canvas.mouse(QEvent::MouseMove, QPointF(150, 150));
    canvas.mouse(QEvent::MouseButtonPress, QPointF(150, 150));
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Move);
    canvas.mouse(QEvent::MouseMove, QPointF(170, 160));
    QCOMPARE(rendered.size(), 1);
    // The pointer moved by (20, 10), so the bounds go from (100, 100) to (120, 110) with their
    // size unchanged. The rendering is there before the event loop runs again.
    QCOMPARE(rendered.last().annotations.first().bounds, QRectF(120, 110, 100, 100));
    // Gives the event loop time to start a preview job that was merely delayed; none may appear.
    QTest::qWait(40);
    QCOMPARE(jobs.size(), 0);
}

void TestEditorView::hidingDropsPendingPressAndPointer()
{
    ViewCanvas canvas({rectangle("r", QRectF(100, 100, 100, 100))});
    // A widget that was not visible receives no hide event, so the view has to be on screen before
    // hide() can have an effect.
    canvas.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(canvas.view.get()));
    canvas.view->setZoomPreference(QStringLiteral("custom"), 1.0);
    canvas.view->setTool(Tool::arrow);
    canvas.mouse(QEvent::MouseMove, QPointF(150, 150));
    canvas.mouse(QEvent::MouseButtonPress, QPointF(150, 150));
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Pending);
    QVERIFY(EditorViewTest::lastPointerPos(*canvas.view).has_value());

    // Hidden with the button still down and no release sent, so the view itself has to abandon the
    // press and forget the pointer.
    canvas.view->hide();
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
    QVERIFY(EditorViewTest::pendingAnnotationId(*canvas.view).isEmpty());
    QVERIFY(!EditorViewTest::lastPointerPos(*canvas.view).has_value());
    QVERIFY(EditorViewTest::outlinedId(*canvas.view).isEmpty());
    QCOMPARE(canvas.document.undoStack()->count(), 0);
}

// The pictures of a document the canvas no longer shows go on the thread
// pool once the canvas has painted the new one; a canvas that is not shown
// lets them go at once.
void TestEditorView::replacedPicturesWaitForThePaint_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    QTest::newRow("not shown") << false;
}

void TestEditorView::replacedPicturesWaitForThePaint()
{
    QFETCH(bool, shown);
    ViewCanvas canvas({}, QSize());
    // Null as long as the watched picture is alive, then the thread that released it. It is atomic
    // because that thread may be another one than the reader's, and shared because picture and
    // test both use it.
    const test::ReleaseThread releasedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    {
        // The inner scope ends this state's life early. QImage data is shared between copies, so a
        // copy left over here would keep the picture from being released.
        DocumentState first;
        first.id = QStringLiteral("first");
        first.baseImage = test::watchedPicture(QSize(2048, 1536), releasedOn);
        QVERIFY(canvas.document.reset(first));
    }
    if (shown) {
        canvas.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.view.get()));
    }
    {
        // Taken before the reset, so it still refers to the old picture; moving it into the view
        // below leaves no copy behind in the test.
        DocumentState replaced = canvas.document.state();
        DocumentState next;
        next.id = QStringLiteral("next");
        next.baseImage = picture(QSize(400, 300));
        QVERIFY(canvas.document.reset(next));
        canvas.view->releaseAfterPaint(std::move(replaced));
    }
    // Without the event loop nothing is painted.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    // The pool has been drained without running the event loop. A shown canvas has not painted yet
    // and must still hold the picture; a hidden one must already have let it go.
    QCOMPARE(releasedOn->load() != nullptr, !shown);
    // Retries while running the event loop, which lets the pending paint happen.
    QTRY_VERIFY(releasedOn->load() != nullptr);
    QVERIFY(releasedOn->load() != QThread::currentThread());
    QCOMPARE(canvas.shown().size(), QSize(400, 300));
}

// A large picture fitted to the canvas is kept as drawn for the next
// paints; a video's frames are not.
void TestEditorView::fittedPictureKeptUnlessAVideo_data()
{
    QTest::addColumn<bool>("video");
    QTest::newRow("picture") << false;
    QTest::newRow("video") << true;
}

void TestEditorView::fittedPictureKeptUnlessAVideo()
{
    QFETCH(bool, video);
    // Much larger than the 700 by 500 view, so fitting has to shrink it and a scaled copy is worth
    // keeping.
    ViewCanvas canvas({}, QSize(2400, 1600));
    std::optional<test::TestPresentation> presentation;
    if (video) {
        presentation.emplace(*canvas.view);
        canvas.view->refreshPreview();
    }
    canvas.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(canvas.view.get()));
    canvas.view->fitDocument();
    // Grabbing forces a paint right away; the returned image is not needed.
    canvas.view->viewport()->grab();
    QCOMPARE(EditorViewTest::pixmapItem(*canvas.view)->scaled().isNull(), video);
}

// The test class is declared in a .cpp file, so the moc output for it has to be included after its
// definition.
GLIMMORA_TEST_MAIN(TestEditorView)
#include "tst_editorview.moc"
