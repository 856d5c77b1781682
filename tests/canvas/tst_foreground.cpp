/*
 * Checks the marks a canvas view paints over its picture by grabbing the viewport and looking up
 * single pixels. ForegroundCanvas shows a view on a checkered picture at a fixed zoom, at() turns
 * document points into viewport pixels, and near() and anyNear() compare the colours found there
 * with the expected ones. The tests cover selection handles and outlines, crop marks, the
 * magnifier and the frame around edited text. Many pair a pixel that must carry a mark with one
 * nearby that must not, so that a mark of the wrong size or in the wrong place fails as well.
 */
#include "capture/selectiongeometry.h"
#include "document/document.h"
#include "document/render.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "support/testsession.h"
#include "viewtool.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <memory>

using namespace glimmora;

namespace {

// Expected mark colours. They are compared with a tolerance, because smoothed edges blend a mark
// with the picture beneath it.
const QColor kHandleFill(0x16, 0x85, 0xf8);
const QColor kSelection(0x83, 0xbd, 0xf4);
const QColor kCrossHair(0xfe, 0xa4, 0x2e);

// The id is the same for each annotation made here, so tests select by "a" and put at most one on
// a canvas. The stroke width of 6 is what the line test measures against.
Annotation makeAnnotation(AnnotationKind kind, const QRectF& bounds, const QList<QPointF>& points = {},
                double rotation = 0.0)
{
    Annotation a;
    a.id = QStringLiteral("a");
    a.kind = kind;
    a.bounds = bounds;
    a.points = points;
    a.rotationDegrees = rotation;
    a.stroke = QColor(40, 40, 40);
    a.strokeWidth = 6.0;
    return a;
}

// Sums the differences of the three channels and ignores alpha. The handle and selection colours
// are 109 + 56 + 4 = 169 apart, so they stay distinct at the tolerances used here. In a negated
// check a larger tolerance is the stricter one.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
        + std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any pixel within `radius` of `point` is near `color`.
bool anyNear(const QImage& image, const QPoint& point, int radius, const QColor& color,
             int tolerance)
{
    // Searches a square, so radius 1 covers nine pixels. Positions outside the image are skipped;
    // if none lies inside, the answer is false.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (image.rect().contains(point + QPoint(dx, dy))
                && near(image.pixelColor(point + QPoint(dx, dy)), color, tolerance))
                return true;
    return false;
}

struct ForegroundCanvas {
    Document document;
    std::unique_ptr<EditorView> view;

    explicit ForegroundCanvas(const QList<Annotation>& annotations = {}, double zoom = 1.0)
    {
        DocumentState state;
        state.id = QStringLiteral("foreground-test");
        // The loop sets each pixel, since a new QImage starts undefined. Squares of 4 by 4 pixels
        // alternate: (0, 0) is light, (4, 0) dark and (4, 4) light again.
        state.baseImage = QImage(400, 300, QImage::Format_ARGB32);
        // A pattern of distinct pixels for the magnifier.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                state.baseImage.setPixelColor(x, y, (x / 4 + y / 4) % 2 ? QColor(30, 30, 30)
                                                                      : QColor(235, 235, 235));
        state.annotations = annotations;
        if (!document.reset(state))
            qFatal("the test document was refused");
        view = std::make_unique<EditorView>(document);
        view->resize(700, 500);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Replaces fitting with a fixed scale, so distances in viewport pixels are known to the
        // tests.
        view->setZoomPreference(QStringLiteral("custom"), zoom);
    }

    // The result is in viewport pixels and is used directly as a position in the grabbed image. It
    // depends on the current zoom and scroll position, so compute it for the same view state as
    // the grab.
    QPoint at(const QPointF& documentPoint) const
    {
        return view->mapFromScene(view->documentTransform().map(documentPoint));
    }

    // Sends a move with no button held, so it counts as hovering and not as a drag; it is handled
    // before the call returns.
    void hover(const QPointF& documentPoint)
    {
        const QPoint local = at(documentPoint);
        QMouseEvent event(QEvent::MouseMove, QPointF(local),
                          QPointF(view->viewport()->mapToGlobal(local)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    // The viewport as painted now; also kept under /tmp for a look.
    QImage grab(const QString& name) const
    {
        // Grabbing paints the viewport on the spot, so a state change is visible here without
        // running the event loop.
        const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        image.save(QDir::temp().filePath(QStringLiteral("canvas-foreground-%1.png").arg(name)));
        return image;
    }
};

} // namespace

class TestForeground : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void handleMarkersKeepTheirSize_data();
    void handleMarkersKeepTheirSize();
    void rotatedOutlineAndHandle();
    void lineShowsItsStrokeNotItsBox();
    void nothingWhilePickingOrPreviewing_data();
    void nothingWhilePickingOrPreviewing();
    void cropMarksFollowTheSides_data();
    void cropMarksFollowTheSides();
    void magnifierOnlyOverTheCanvas_data();
    void magnifierOnlyOverTheCanvas();
    void textEditOutlineIsGrown();
};

void TestForeground::handleMarkersKeepTheirSize_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("800 %") << 8.0;
}

void TestForeground::handleMarkersKeepTheirSize()
{
    QFETCH(double, zoom);

    ForegroundCanvas canvas({makeAnnotation(AnnotationKind::Rectangle, QRectF(20, 20, 30, 20))}, zoom);
    // At 800 % the picture measures 3200 by 2400 pixels and no longer fits the view. Centring on
    // the middle of the annotation keeps its handles in sight.
    canvas.view->centerOn(35, 30);
    canvas.view->selectAnnotation(QStringLiteral("a"));
    const QImage image = canvas.grab(QStringLiteral("handles-%1").arg(int(zoom * 100)));

    const QPoint corner = canvas.at(QPointF(50, 40)); // bottom-right handle
    QVERIFY(near(image.pixelColor(corner), kHandleFill));
    QVERIFY(near(image.pixelColor(corner + QPoint(3, 0)), kHandleFill));
    // 10 pixels across with a 2-pixel rim: nothing of it 8 pixels away.
    QVERIFY(!near(image.pixelColor(corner + QPoint(8, 0)), kHandleFill, 120));
    QVERIFY(!near(image.pixelColor(corner + QPoint(0, 8)), kHandleFill, 120));
    // The outline between two corners, drawn with the 2-pixel selection pen.
    const QPoint edge = canvas.at(QPointF(35, 40));
    // A 2-pixel pen lies on both sides of the edge, and rounding decides which pixel row the point
    // hits, so the row above is accepted too.
    const bool onOutline = near(image.pixelColor(edge), kSelection)
        || near(image.pixelColor(edge + QPoint(0, -1)), kSelection);
    QVERIFY(onOutline);
    // A pen that grew with the zoom would be 16 pixels wide at 800 %, reach 8 pixels to each side
    // and cover this point.
    QVERIFY(!near(image.pixelColor(edge + QPoint(0, 4)), kSelection, 60));
}

void TestForeground::rotatedOutlineAndHandle()
{
    const Annotation a = makeAnnotation(AnnotationKind::Rectangle, QRectF(100, 100, 160, 80), {}, 30.0);
    ForegroundCanvas canvas({a});
    canvas.view->selectAnnotation(QStringLiteral("a"));
    const QImage image = canvas.grab(QStringLiteral("rotated"));

    // The handles come back in document coordinates with the rotation applied, so at() alone is
    // enough to find them in the image.
    const QList<QPointF> corners = EditorViewTest::handles(*canvas.view, a, true);
    for (const QPointF& corner : corners)
        QVERIFY(near(image.pixelColor(canvas.at(corner)), kHandleFill));
    // The unrotated top-left corner lies outside the rotated outline.
    QVERIFY(!near(image.pixelColor(canvas.at(QPointF(100, 100))), kHandleFill, 120));
    QVERIFY(near(image.pixelColor(canvas.at(EditorViewTest::rotationHandle(*canvas.view, a))), kHandleFill));
    // The grip line starts at the middle of the rotated top edge.
    const QPointF top = annotationTransform(a).map(QPointF(180, 100));
    // Halfway between the edge and the handle, away from both, so the colour found there belongs
    // to the grip line. The tolerance is wider because the line is slanted and thin.
    const QPointF between = (top + EditorViewTest::rotationHandle(*canvas.view, a)) / 2.0;
    QVERIFY(near(image.pixelColor(canvas.at(between)), kSelection, 90));
}

void TestForeground::lineShowsItsStrokeNotItsBox()
{
    const Annotation line = makeAnnotation(AnnotationKind::Line, QRectF(100, 100, 200, 100),
                                 {QPointF(100, 100), QPointF(300, 200)});
    ForegroundCanvas canvas({line});
    canvas.view->selectAnnotation(QStringLiteral("a"));
    const QImage image = canvas.grab(QStringLiteral("line"));
    QVERIFY(near(image.pixelColor(canvas.at(QPointF(100, 100))), kHandleFill));
    QVERIFY(near(image.pixelColor(canvas.at(QPointF(300, 200))), kHandleFill));
    // Corners of the bounding box that are not end points show nothing.
    QVERIFY(!near(image.pixelColor(canvas.at(QPointF(300, 100))), kHandleFill, 120));
    QVERIFY(!near(image.pixelColor(canvas.at(QPointF(300, 100))), kSelection, 60));
    // The band around the 6-unit stroke: 3 units to each side of the
    // middle, not farther.
    const QPointF normal = QPointF(1, -2) / std::sqrt(5.0);
    // The line runs along (2, 1), and (1, -2) divided by its length of the square root of 5 is the
    // unit vector across it. Three units along it from the middle (200, 150) lead to about (201.3,
    // 147.3), on the band's edge; radius 1 absorbs the rounding.
    QVERIFY(anyNear(image, canvas.at(QPointF(200, 150) + normal * 3.0), 1, kSelection, 90));
    QVERIFY(anyNear(image, canvas.at(QPointF(200, 150) - normal * 3.0), 1, kSelection, 90));
    QVERIFY(!anyNear(image, canvas.at(QPointF(200, 150) + normal * 8.0), 1, kSelection, 90));
}

void TestForeground::nothingWhilePickingOrPreviewing_data()
{
    QTest::addColumn<bool>("picking");
    QTest::newRow("colour pick") << true;
    QTest::newRow("background preview") << false;
}

void TestForeground::nothingWhilePickingOrPreviewing()
{
    QFETCH(bool, picking);

    ForegroundCanvas canvas({makeAnnotation(AnnotationKind::Rectangle, QRectF(20, 20, 100, 80))});
    canvas.view->selectAnnotation(QStringLiteral("a"));
    // The bottom-right handle at (20 + 100, 20 + 80) must be visible first, otherwise its absence
    // later would prove nothing.
    QVERIFY(near(canvas.grab(QStringLiteral("before-pick")).pixelColor(canvas.at(QPointF(120, 100))),
                 kHandleFill));
    if (picking) {
        canvas.view->startColorPick();
        QVERIFY(canvas.view->colorPickActive());
    } else {
        BackgroundStyle style;
        style.enabled = true;
        canvas.view->previewBackground(style);
        // Confirms that the preview is still under way, since that is the state the next grab has
        // to capture.
        QVERIFY(canvas.view->backgroundPreviewBusy());
    }
    const QImage image = canvas.grab(picking ? QStringLiteral("picking") : QStringLiteral("previewing"));
    // Runs after the grab, so it has no influence on the image examined below.
    canvas.view->selectAnnotation(QStringLiteral("a"));
    QVERIFY(!near(image.pixelColor(canvas.at(QPointF(120, 100))), kHandleFill, 120));
    QVERIFY(!near(image.pixelColor(canvas.at(EditorViewTest::rotationHandle(*canvas.view, 
                      *canvas.view->annotation(QStringLiteral("a"))))),
                  kHandleFill, 120));
}

void TestForeground::cropMarksFollowTheSides_data()
{
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<bool>("topMark");
    QTest::addColumn<bool>("sideMark");
    // A mark depends on the length of its own side: 40 pixels are too short for one, 200 are
    // enough. The top mark follows the width and the side mark the height.
    QTest::newRow("40 x 200: side marks only") << QRect(100, 50, 40, 200) << false << true;
    QTest::newRow("200 x 40: top marks only") << QRect(100, 50, 200, 40) << true << false;
    QTest::newRow("200 x 200: both") << QRect(100, 50, 200, 200) << true << true;
}

void TestForeground::cropMarksFollowTheSides()
{
    QFETCH(QRect, crop);
    QFETCH(bool, topMark);
    QFETCH(bool, sideMark);

    ForegroundCanvas canvas;
    canvas.view->setTool(Tool::crop);
    // Set again after the tool switch, so that the pixel offsets below hold whatever the switch
    // does to the zoom.
    canvas.view->setZoomPreference(QStringLiteral("custom"), 1.0);
    EditorViewTest::setCropSelection(*canvas.view, crop);
    QCOMPARE(canvas.view->cropRect(), crop);
    const QImage image = canvas.grab(QStringLiteral("crop-%1x%2").arg(crop.width()).arg(crop.height()));

    const QRectF c(crop.x(), crop.y(), crop.width(), crop.height());
    const QPoint topMiddle = canvas.at(QPointF(c.center().x(), c.top()));
    const QPoint leftMiddle = canvas.at(QPointF(c.left(), c.center().y()));
    QCOMPARE(near(image.pixelColor(topMiddle + QPoint(4, 1)), Qt::white, 30), topMark);
    QCOMPARE(near(image.pixelColor(leftMiddle + QPoint(1, 4)), Qt::white, 30), sideMark);
    // Corner arms: a quarter of the side, at most 12 pixels.
    const QPoint topLeft = canvas.at(c.topLeft());
    // A width of 40 gives an arm of 10 pixels; a width of 200 would give 50 and is cut to 12. The
    // probe sits two pixels before the end, at 8 or 10.
    const int arm = int(std::min(0.25 * crop.width(), 12.0));
    QVERIFY(near(image.pixelColor(topLeft + QPoint(arm - 2, 1)), Qt::white, 30));
    // Outside the crop the picture is shaded: darker than inside.
    const QColor inside = image.pixelColor(canvas.at(c.center()));
    const QColor outside = image.pixelColor(canvas.at(QPointF(20, 20)));
    // The centre may fall on a dark square with a grey value of 30, where the shaded point need
    // not be darker; a centre below 60 is therefore accepted.
    QVERIFY(qGray(outside.rgb()) < qGray(inside.rgb()) || qGray(inside.rgb()) < 60);
    // Document point (20, 20) lies in a light square, as 5 + 5 is even. Its grey value of 235
    // drops below 130 through the shading alone.
    QVERIFY(qGray(outside.rgb()) < 130);
}

void TestForeground::magnifierOnlyOverTheCanvas_data()
{
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<bool>("shown");
    QTest::newRow("over the picture") << QPointF(60, 60) << true;
    QTest::newRow("outside the picture") << QPointF(-30, 60) << false;
}

void TestForeground::magnifierOnlyOverTheCanvas()
{
    QFETCH(QPointF, pointer);
    QFETCH(bool, shown);

    ForegroundCanvas canvas;
    canvas.view->setTool(Tool::dimension);
    canvas.hover(pointer);
    // The pointer is recorded in both rows, so a missing magnifier outside the picture is not due
    // to a missing position.
    QVERIFY(EditorViewTest::lastPointerPos(*canvas.view).has_value());
    const QImage image = canvas.grab(shown ? QStringLiteral("magnifier") : QStringLiteral("no-magnifier"));
    // Computes where the magnifier belongs for this pointer, whether it is painted or not, so both
    // rows examine the same kind of spot.
    const QRectF g = magnifierGeometry(QPointF(*EditorViewTest::lastPointerPos(*canvas.view)),
                                       QRectF(canvas.view->viewport()->rect()));
    QVERIFY(!g.isEmpty());
    const QPoint centre = g.center().toPoint();
    // A third of the height below the centre lies on the vertical line of the cross hair, well
    // inside the lens.
    QCOMPARE(anyNear(image, centre + QPoint(0, int(g.height() / 3)), 1, kCrossHair, 90), shown);
    if (!shown)
        return;
    // 17 enlarged pixels: the lens shows the 4-pixel checks of the image
    // as bands of g.width() / 17 * 4 pixels, dark and light alternating.
    const double cell = g.width() / 17.0;
    // The two probes are 4 cells apart, the width of one square, so they fall into neighbouring
    // squares of opposite shade. The half cells aim at cell centres, and 1.5 cells above the
    // middle avoids the horizontal cross hair. The squares differ by 235 - 30 = 205, well over the
    // limit of 150.
    const QColor a = image.pixelColor(QPointF(g.left() + cell * 2.5, g.center().y() - cell * 1.5).toPoint());
    const QColor b = image.pixelColor(QPointF(g.left() + cell * 6.5, g.center().y() - cell * 1.5).toPoint());
    QVERIFY(std::abs(qGray(a.rgb()) - qGray(b.rgb())) > 150);
}

void TestForeground::textEditOutlineIsGrown()
{
    Annotation t = makeAnnotation(AnnotationKind::Text, QRectF(100, 100, 120, 40));
    t.text = QStringLiteral("Hallo");
    t.fontSize = 30.0;
    ForegroundCanvas canvas({t});
    EditorViewTest::beginTextEdit(*canvas.view, t, false);
    QVERIFY(EditorViewTest::textItem(*canvas.view));
    const QImage image = canvas.grab(QStringLiteral("text-edit"));
    // Uses the text box as the view currently holds it, not the annotation passed in. The frame
    // lies 4 units outside it, which is 4 pixels at zoom 1.0.
    const QRectF grown = EditorViewTest::textAnnotation(*canvas.view).bounds.adjusted(-4, -4, 4, 4);
    QVERIFY(near(image.pixelColor(canvas.at(grown.topLeft())), kHandleFill));
    QVERIFY(near(image.pixelColor(canvas.at(grown.bottomRight())), kHandleFill));
    // A copy with the grown bounds tells where a rotation handle would sit on this frame; none may
    // be painted there during text editing.
    Annotation plain = EditorViewTest::textAnnotation(*canvas.view);
    plain.bounds = grown;
    QVERIFY(!near(image.pixelColor(canvas.at(EditorViewTest::rotationHandle(*canvas.view, plain))), kHandleFill, 120));
}

GLIMMORA_TEST_MAIN(TestForeground)
#include "tst_foreground.moc"
