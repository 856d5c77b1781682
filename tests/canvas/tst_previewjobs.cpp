/*
 * Drives an EditorView's background and annotation previews over a real Document and checks which
 * results reach the screen and how near they come to renderDocument. A canvas test builds a
 * PreviewCanvas, requests a preview directly or through synthetic mouse events, then lets the
 * event loop turn until the signal spies or settle() show the outcome. A job announces its start
 * by a signal, and runOnce uses that moment to slip in a competing request, crop or release.
 * Scaled pictures are judged by meanDifference, while a return to the document itself must match
 * pixel for pixel.
 */
#include "document/background.h"
#include "document/document.h"
#include "document/render.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "canvas/pictureitem_p.h"
#include "support/testsession.h"
#include "testpresentation.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace glimmora;

namespace {

// The fixed opaque-looking fill stands out from the gradient image, so a misplaced annotation
// shows up in the mean difference. Callers that pass another kind still get this fill and override
// what they need.
Annotation rectangleAnnotation(const QString& id, const QRectF& bounds, AnnotationKind kind = AnnotationKind::Rectangle)
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.bounds = bounds;
    a.fill = QColor(40, 90, 200);
    return a;
}

// Despite the name the kind is Gradient. Only the padding varies between calls, so two styles
// differ in canvas size and a test can tell from the scene rectangle which request was shown last.
BackgroundStyle solid(int padding)
{
    BackgroundStyle style;
    style.enabled = true;
    style.kind = BackgroundKind::Gradient;
    style.padding = padding;
    return style;
}

// Red grows with x and green with y, so a shifted or wrongly scaled picture differs nearly
// everywhere. At width 1600, x = 800 gives red 800 * 255 / 1600 = 127 and the last column gives
// 254. The integer division needs a non-empty size only inside the loops, which an empty size
// skips.
QImage gradientImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 255 / size.width(), y * 255 / size.height(), 120));
    return image;
}

// The view is built on the document, so it is declared after it: members are destroyed in reverse
// order and the view goes first. The view is not shown, and input reaches it as events sent
// straight to its viewport.
struct PreviewCanvas {
    Document document;
    std::unique_ptr<EditorView> view;

    explicit PreviewCanvas(const QList<Annotation>& annotations = {}, QSize size = QSize(1600, 1200),
                    const BackgroundStyle& background = BackgroundStyle(), const QRect& crop = QRect())
    {
        DocumentState state;
        state.id = QStringLiteral("preview-test");
        state.baseImage = gradientImage(size);
        state.annotations = annotations;
        state.background = background;
        state.crop = crop;
        // A constructor cannot return a failure to the test, so a refused state ends the process
        // here instead of letting later checks run on an empty document.
        if (!document.reset(state))
            qFatal("the test document was refused");
        view = std::make_unique<EditorView>(document);
        view->resize(800, 600);
        // At zoom 0.5 the 1600 x 1200 default image measures 800 x 600 on screen, the size of the
        // view. One viewport pixel then covers two document units.
        view->setZoomPreference(QStringLiteral("custom"), 0.5);
    }

    // Waits until no preview job runs or is scheduled.
    bool settle()
    {
        // Both the running flag and the delay timer count for each kind of preview, because a
        // request may still be waiting on its timer with no job running. The result is false if
        // the wait times out, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([this] {
            return !EditorViewTest::backgroundPreviewRunning(*view) && !EditorViewTest::backgroundPreviewTimer(*view)->isActive()
                && !EditorViewTest::annotationPreviewRunning(*view) && !EditorViewTest::annotationPreviewTimer(*view)->isActive();
        });
    }

    // Takes document coordinates, so tests stay independent of zoom and scroll position. The point
    // goes from document to scene to viewport and is rounded to a whole pixel on the way.
    void mouse(QEvent::Type type, const QPointF& documentPoint)
    {
        const QPoint local = view->mapFromScene(view->documentTransform().map(documentPoint));
        // A release reports the buttons still down afterwards, hence none. Presses and moves
        // report the left button as held, including the hover move that some tests send before the
        // press.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease
            ? Qt::MouseButtons(Qt::NoButton) : Qt::MouseButtons(Qt::LeftButton);
        // A move is not caused by a button, so its button argument is NoButton and the held state
        // travels in the separate buttons argument.
        QMouseEvent event(type, QPointF(local), QPointF(view->viewport()->mapToGlobal(local)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    // The item's own pixmap is returned, which for a preview may be smaller than the scene
    // rectangle it fills. QImage equality also depends on the format, so the conversion is needed
    // for the exact comparisons with renderDocument.
    QImage shown() const
    {
        return EditorViewTest::pixmapItem(*view)->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

// Runs `action` inside the first emission of `signal`.
template <typename Signal, typename Action>
void runOnce(EditorView* view, Signal signal, Action action)
{
    // Sender and receiver live in one thread, so the action runs directly within the emission,
    // before the emitting code goes on. The single-shot connection keeps an action that triggers
    // another start from running again. Actions capture locals by reference, so the emission has
    // to come while the test function is still active.
    QObject::connect(view, signal, view, action, Qt::SingleShotConnection);
}

// Mean absolute channel difference of two images of one size, 0 to 255.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Pictures of different size count as wholly different: 255 is the largest possible mean and
    // fails every threshold used here.
    if (x.size() != y.size())
        return 255.0;
    double sum = 0.0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            sum += std::abs(qRed(p[column]) - qRed(q[column]))
                + std::abs(qGreen(p[column]) - qGreen(q[column]))
                + std::abs(qBlue(p[column]) - qBlue(q[column]));
        }
    }
    // Dividing by three channels per pixel gives a mean on the 0 to 255 scale. Images that differ
    // by 30 in red alone yield 30 / 3 = 10. Alpha is left out.
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot once for each row of its matching _data
// slot. Each run builds its own canvas, so no preview state passes from one row to the next.
class TestPreviewJobs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boundedSize_data();
    void boundedSize();
    void backgroundRequestsCoalesce();
    void backgroundPreviewLooksLikeTheRender_data();
    void backgroundPreviewLooksLikeTheRender();
    void documentChangeDropsBackgroundResult();
    void finishThenPreviewStaysActive();
    void finishShowsDocumentOnNextTurn();
    void noBackgroundPreviewInVideoMode();
    void annotationPreviewCachesBelowTheDraft_data();
    void annotationPreviewCachesBelowTheDraft();
    void releaseDropsLateAnnotationResult();
};

void TestPreviewJobs::boundedSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<qint64>("maxPixels");
    QTest::addColumn<QSize>("expected");
    // The side limit alone would give 1200 x 900, or 1,080,000 pixels, which is over budget. The
    // pixel limit scales by sqrt(1,000,000 / 12,000,000), about 0.2887, and 1154.7 x 866.03 is
    // rounded down to 1154 x 866.
    QTest::newRow("pixel budget wins") << QSize(4000, 3000) << 1200 << qint64(1'000'000) << QSize(1154, 866);
    QTest::newRow("within both") << QSize(800, 600) << 1200 << qint64(1'000'000) << QSize(800, 600);
    // The scale is 1024 / 5000 = 0.2048. The long side must come out at exactly 1024, not 1023
    // through rounding error, and the height 2.048 becomes 2.
    QTest::newRow("side wins, exact") << QSize(5000, 10) << 1024 << qint64(750'000) << QSize(1024, 2);
    // A height of about 0.01 would round down to 0 and give an empty picture, so each side is held
    // at one pixel or more.
    QTest::newRow("never below one") << QSize(100000, 1) << 1024 << qint64(750'000) << QSize(1024, 1);
    QTest::newRow("tall") << QSize(300, 2400) << 1200 << qint64(1'000'000) << QSize(150, 1200);
}

void TestPreviewJobs::boundedSize()
{
    QFETCH(QSize, size);
    QFETCH(int, maxSide);
    QFETCH(qint64, maxPixels);
    QFETCH(QSize, expected);
    const QSize bounded = boundedPreviewSize(size, maxSide, maxPixels);
    QCOMPARE(bounded, expected);
    // The width is widened before the multiplication, so the product is formed in 64 bits and
    // cannot overflow an int.
    QVERIFY(qint64(bounded.width()) * bounded.height() <= maxPixels);
}

void TestPreviewJobs::backgroundRequestsCoalesce()
{
    PreviewCanvas canvas;
    QSignalSpy started(canvas.view.get(), &EditorView::backgroundPreviewStarted);
    QSignalSpy displayed(canvas.view.get(), &EditorView::backgroundPreviewDisplayed);
    // Requests made right when the first job starts arrive while it runs:
    // its completion needs the event loop.
    BackgroundStyle last;
    bool whileRunning = false;
    runOnce(canvas.view.get(), &EditorView::backgroundPreviewStarted, [&] {
        whileRunning = EditorViewTest::backgroundPreviewRunning(*canvas.view);
        // Fifty requests arrive during one job. Only the latest, with padding 60, should be
        // rendered afterwards; the ones between are replaced before any job takes them up.
        for (int padding = 11; padding <= 60; ++padding) {
            last = solid(padding);
            canvas.view->previewBackground(last);
        }
    });
    canvas.view->previewBackground(solid(10));
    QTRY_VERIFY(started.size() >= 1);
    // Guards the premise of the test: had the job already ended inside the signal, the requests
    // would not have overlapped it and the counts below would prove nothing.
    QVERIFY(whileRunning);
    QVERIFY(canvas.settle());
    QTest::qWait(40); // a stray third job would have started by now
    // One job for padding 10 and one for padding 60. The first result is still displayed although
    // newer requests were waiting, so continuous changes keep showing progress.
    QCOMPARE(started.size(), 2);
    QCOMPARE(displayed.size(), 2);

    const BackgroundLayout layout = backgroundLayout(QSize(1600, 1200), last);
    // The scene takes the full canvas size of the last style even though the picture itself is
    // kept within the preview limits checked below.
    QCOMPARE(canvas.view->sceneRect().size(), QSizeF(layout.canvasSize));
    QVERIFY(EditorViewTest::backgroundPreviewActive(*canvas.view));
    QCOMPARE(canvas.document.undoStack()->count(), 0);
    const QImage shown = canvas.shown();
    QVERIFY(shown.width() <= 1024 && qint64(shown.width()) * shown.height() <= 750'000);
}

void TestPreviewJobs::backgroundPreviewLooksLikeTheRender_data()
{
    QTest::addColumn<QList<Annotation>>("annotations");

    QTest::newRow("plain") << QList<Annotation>{rectangleAnnotation("r", QRectF(200, 200, 400, 300))};
    // The pixelated block and the overlay text are kinds whose look depends on scale or on the
    // canvas, so they would reveal a preview that shrinks the image without adapting them.
    Annotation pixelate = rectangleAnnotation("p", QRectF(700, 300, 500, 400), AnnotationKind::Pixelate);
    pixelate.blockSize = 40;
    Annotation text = rectangleAnnotation("t", QRectF(100, 900, 900, 200), AnnotationKind::Text);
    text.text = QStringLiteral("Vorschau");
    text.fontSize = 150.0;
    text.stroke = Qt::black;
    text.fill = Qt::transparent;
    text.canvasOverlay = true;
    QTest::newRow("pixelated, with a canvas-overlay text") << QList<Annotation>{pixelate, text};
}

void TestPreviewJobs::backgroundPreviewLooksLikeTheRender()
{
    QFETCH(QList<Annotation>, annotations);

    PreviewCanvas canvas(annotations);
    BackgroundStyle style = solid(120);
    // Unequal offsets of opposite sign make a swapped axis or a lost sign visible in both the
    // picture and the transform.
    style.offsetX = 60;
    style.offsetY = -40;
    style.radius = 40;
    QSignalSpy displayed(canvas.view.get(), &EditorView::backgroundPreviewDisplayed);
    canvas.view->previewBackground(style);
    QTRY_COMPARE(displayed.size(), 1);

    // The style is put into a copy of the state, so the reference picture is what a commit would
    // render while the document itself stays unchanged.
    DocumentState committed = canvas.document.state();
    committed.background = style;
    const QImage full = renderDocument(committed);
    QVERIFY(!full.isNull());
    const QImage shown = canvas.shown();
    // The picture is kept in the temporary directory for inspection by eye. The result of save()
    // is not checked, so the test does not depend on it.
    shown.save(QDir::temp().filePath(
        QStringLiteral("canvas-background-preview-%1.png").arg(QTest::currentDataTag()).replace(' ', '-')));
    QCOMPARE(canvas.view->sceneRect().size(), QSizeF(full.size()));
    const double difference
        = meanDifference(shown, full.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The limit leaves room for resampling: the preview is rendered small, whereas the reference
    // is rendered at full size and then scaled down.
    QVERIFY2(difference < 6.0, qPrintable(QString::number(difference)));
    // The canvas keeps its place: document (0, 0) sits at the style's offset.
    QCOMPARE(canvas.view->documentTransform().map(QPointF(0, 0)), QPointF(60, -40));
}

void TestPreviewJobs::documentChangeDropsBackgroundResult()
{
    PreviewCanvas canvas({rectangleAnnotation("r", QRectF(200, 200, 400, 300))});
    QSignalSpy started(canvas.view.get(), &EditorView::backgroundPreviewStarted);
    QSignalSpy displayed(canvas.view.get(), &EditorView::backgroundPreviewDisplayed);
    bool cropped = false;
    runOnce(canvas.view.get(), &EditorView::backgroundPreviewStarted, [&] {
        // The crop lands while the job is running on the older state, so its result no longer fits
        // the document when it arrives.
        cropped = canvas.document.setCrop(QRect(100, 100, 800, 600));
    });
    canvas.view->previewBackground(solid(200));
    QTRY_COMPARE(started.size(), 1);
    QVERIFY(cropped);
    // The preview must end with the document change itself, before the outdated job has been
    // waited for.
    QVERIFY(!EditorViewTest::backgroundPreviewActive(*canvas.view));
    QVERIFY(canvas.settle());
    QTest::qWait(30);

    QCOMPARE(displayed.size(), 0);
    // Without a background the scene uses document coordinates, so the rectangle starts at the
    // crop's corner (100, 100) and not at the origin.
    QCOMPARE(canvas.view->sceneRect(), QRectF(100, 100, 800, 600));
    QCOMPARE(canvas.shown(), renderDocument(canvas.document.state()));
}

void TestPreviewJobs::finishThenPreviewStaysActive()
{
    PreviewCanvas canvas;
    QSignalSpy displayed(canvas.view.get(), &EditorView::backgroundPreviewDisplayed);
    canvas.view->previewBackground(solid(30));
    QTRY_COMPARE(displayed.size(), 1);
    canvas.view->finishBackgroundPreview();
    QVERIFY(EditorViewTest::backgroundPreviewFinishing(*canvas.view));
    // Called before the event loop turns, so the finish is still pending. The new request has to
    // cancel it; otherwise the deferred step would end the preview during the wait below.
    canvas.view->previewBackground(solid(90));
    QTest::qWait(20);
    QVERIFY(EditorViewTest::backgroundPreviewActive(*canvas.view));
    QVERIFY(!EditorViewTest::backgroundPreviewFinishing(*canvas.view));
    QTRY_COMPARE(displayed.size(), 2);
    QCOMPARE(canvas.view->sceneRect().size(),
             QSizeF(backgroundLayout(QSize(1600, 1200), solid(90)).canvasSize));
}

void TestPreviewJobs::finishShowsDocumentOnNextTurn()
{
    PreviewCanvas canvas;
    QSignalSpy displayed(canvas.view.get(), &EditorView::backgroundPreviewDisplayed);
    canvas.view->previewBackground(solid(30));
    QTRY_COMPARE(displayed.size(), 1);
    const QRectF previewRect = canvas.view->sceneRect();
    canvas.view->finishBackgroundPreview();
    // The last preview picture stays until the event loop turns.
    QCOMPARE(canvas.view->sceneRect(), previewRect);
    QTRY_VERIFY(!EditorViewTest::backgroundPreviewFinishing(*canvas.view));
    QCOMPARE(canvas.view->sceneRect(), QRectF(0, 0, 1600, 1200));
    QCOMPARE(canvas.document.undoStack()->count(), 0);
}

void TestPreviewJobs::noBackgroundPreviewInVideoMode()
{
    PreviewCanvas canvas;
    test::TestPresentation presentation(*canvas.view);
    QSignalSpy started(canvas.view.get(), &EditorView::backgroundPreviewStarted);
    canvas.view->previewBackground(solid(30));
    // With a presentation on the view the request is refused at once, not merely delayed. The wait
    // that follows shows that no timer starts a job later.
    QVERIFY(!EditorViewTest::backgroundPreviewActive(*canvas.view));
    QTest::qWait(30);
    QCOMPARE(started.size(), 0);
}

void TestPreviewJobs::annotationPreviewCachesBelowTheDraft_data()
{
    QTest::addColumn<QList<Annotation>>("annotations");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<BackgroundStyle>("background");
    QTest::addColumn<QRect>("crop");
    const Annotation moved = rectangleAnnotation("moved", QRectF(200, 200, 300, 200));
    const Annotation other = rectangleAnnotation("other", QRectF(900, 600, 300, 200));
    Annotation blur = rectangleAnnotation("blur", QRectF(900, 100, 300, 300), AnnotationKind::Blur);
    BackgroundStyle styled = solid(80);
    styled.offsetX = 30;
    // Later annotations lie above earlier ones. With the moved one last, all else can be rendered
    // once as a base and only the draft drawn over it on each move.
    QTest::newRow("top-most: drawn over a cached base")
        << QList<Annotation>{other, moved} << true << BackgroundStyle() << QRect();
    // The blur spans x from 900 to 1200 and the moved box stays left of it, yet no base is used.
    // What decides is the stacking order, not whether the two overlap.
    QTest::newRow("below a blur: rendered whole")
        << QList<Annotation>{moved, blur} << false << BackgroundStyle() << QRect();
    QTest::newRow("cropped, on a styled background")
        << QList<Annotation>{other, moved} << true << styled << QRect(100, 50, 1300, 1000);
    // Differs from the previous row in the inset and the missing crop. The moved box is still
    // top-most, but the whole picture is rendered.
    BackgroundStyle inset = styled;
    inset.inset = 12;
    QTest::newRow("background with an inset: rendered whole")
        << QList<Annotation>{other, moved} << false << inset << QRect();
}

void TestPreviewJobs::annotationPreviewCachesBelowTheDraft()
{
    QFETCH(QList<Annotation>, annotations);
    QFETCH(bool, cached);
    QFETCH(BackgroundStyle, background);
    QFETCH(QRect, crop);

    PreviewCanvas canvas(annotations, QSize(1600, 1200), background, crop);
    QSignalSpy displayed(canvas.view.get(), &EditorView::annotationPreviewDisplayed);
    // (350, 300) is the centre of the box from (200, 200) to (500, 400), well away from its edges,
    // so the press starts a move and not a resize.
    canvas.mouse(QEvent::MouseMove, QPointF(350, 300));
    canvas.mouse(QEvent::MouseButtonPress, QPointF(350, 300));
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Move);
    canvas.mouse(QEvent::MouseMove, QPointF(450, 380));
    QTRY_COMPARE(displayed.size(), 1);
    QCOMPARE(EditorViewTest::annotationPreviewBase(*canvas.view).isNull(), !cached);

    // The shown preview is the document with the draft moved.
    DocumentState expected = canvas.document.state();
    // The document keeps the old position until the release, so the draft replaces its annotation
    // in a copy to form the reference picture.
    for (Annotation& a : expected.annotations)
        if (a.id == QLatin1String("moved"))
            a = EditorViewTest::draft(*canvas.view);
    const QImage shown = canvas.shown();
    shown.save(QDir::temp().filePath(
        QStringLiteral("canvas-annotation-preview-%1.png").arg(QTest::currentDataTag()).replace(' ', '-')));
    const QImage full = renderDocument(expected).scaled(shown.size(), Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation);
    const double difference = meanDifference(shown, full);
    QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));

    canvas.mouse(QEvent::MouseMove, QPointF(500, 420));
    QTRY_COMPARE(displayed.size(), 2);
    // A second move in the same drag must keep to the same choice, with the base still held or
    // still absent.
    QCOMPARE(EditorViewTest::annotationPreviewBase(*canvas.view).isNull(), !cached);
    canvas.mouse(QEvent::MouseButtonRelease, QPointF(500, 420));
    // The base belongs to one drag. Kept after the release, it would show the other annotations as
    // they were before later edits.
    QVERIFY(EditorViewTest::annotationPreviewBase(*canvas.view).isNull());
}

void TestPreviewJobs::releaseDropsLateAnnotationResult()
{
    PreviewCanvas canvas({rectangleAnnotation("r", QRectF(200, 200, 300, 200))});
    QSignalSpy started(canvas.view.get(), &EditorView::annotationPreviewStarted);
    QSignalSpy displayed(canvas.view.get(), &EditorView::annotationPreviewDisplayed);
    canvas.mouse(QEvent::MouseMove, QPointF(350, 300));
    canvas.mouse(QEvent::MouseButtonPress, QPointF(350, 300));
    // Released while the job runs: its completion is still queued.
    runOnce(canvas.view.get(), &EditorView::annotationPreviewStarted,
            [&] { canvas.mouse(QEvent::MouseButtonRelease, QPointF(420, 340)); });
    // This move schedules the job, so the release hook has to be connected before it.
    canvas.mouse(QEvent::MouseMove, QPointF(400, 330));
    QTRY_COMPARE(started.size(), 1);
    // The release commits the move as one undo step without waiting for the preview.
    QCOMPARE(canvas.document.undoStack()->count(), 1);
    QVERIFY(canvas.settle());
    QTest::qWait(30);

    QCOMPARE(displayed.size(), 0);
    // An exact match shows that the full document picture is on display and that the late, reduced
    // preview did not replace it.
    QCOMPARE(canvas.shown(), renderDocument(canvas.document.state()));
}

// The test class is declared in a source file, so the moc output has to be included after it to
// supply its meta-object.
GLIMMORA_TEST_MAIN(TestPreviewJobs)
#include "tst_previewjobs.moc"
