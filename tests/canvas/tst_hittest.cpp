/*
 * Checks which annotation, handle or grip the canvas view reports for a given point, and how
 * lineBounds boxes a list of points. A test builds its annotations with make() or dimension(),
 * loads them into a HitCanvas, and asks the view through EditorViewTest, mostly in document
 * coordinates. The data tables place points just inside and just outside each limit, so a changed
 * tolerance makes a row fail. Tolerances are meant in screen pixels, which is why the zoom is part
 * of several tables.
 */
#include "document/dimension.h"
#include "document/document.h"
#include "document/render.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "support/testsession.h"
#include "testpresentation.h"
#include "viewtool.h"

#include <QTest>

#include <memory>

using namespace glimmora;

namespace {

// Members are destroyed in reverse order, so the view goes before the document it was built on.
// Keep the document declared first.
struct HitCanvas {
    Document document;
    std::unique_ptr<EditorView> view;

    explicit HitCanvas(const QList<Annotation>& annotations, double zoom = 1.0)
    {
        DocumentState state;
        state.id = QStringLiteral("hit-test");
        // QImage leaves its pixels uninitialised after this constructor, hence the fill that
        // follows.
        state.baseImage = QImage(400, 300, QImage::Format_ARGB32);
        state.baseImage.fill(Qt::white);
        state.annotations = annotations;
        for (const Annotation& a : annotations) {
            // calibrateDimension works on the state, so it has to run before the state is handed
            // to reset(). The first dimension in the list sets the calibration and later ones are
            // not looked at.
            if (a.kind == AnnotationKind::Dimension) {
                calibrateDimension(state, a);
                break;
            }
        }
        // qFatal ends the whole run, so no test goes on with a canvas whose view was not created.
        if (!document.reset(state))
            qFatal("the test document was refused");
        view = std::make_unique<EditorView>(document);
        view->resize(1000, 800);
        view->setZoomPreference(QStringLiteral("custom"), zoom);
    }

    QPoint at(const QPointF& documentPoint) const
    {
        // Goes from document to scene to viewport. mapFromScene returns a QPoint, so the result is
        // rounded to whole pixels; tests that need fractions map through the transforms
        // themselves.
        return view->mapFromScene(view->documentTransform().map(documentPoint));
    }
};

// Box kinds are described by bounds alone and leave points empty. The default id is enough for a
// single annotation; a test that puts two into one document must name them, or the hit result
// could not tell them apart.
Annotation make(AnnotationKind kind, const QRectF& bounds, const QList<QPointF>& points = {},
                double strokeWidth = 3.0, double rotation = 0.0, const QString& id = QStringLiteral("a"))
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.bounds = bounds;
    a.points = points;
    a.strokeWidth = strokeWidth;
    a.rotationDegrees = rotation;
    return a;
}

Annotation dimension()
{
    Annotation d;
    d.id = QStringLiteral("a");
    d.kind = AnnotationKind::Dimension;
    d.points = {QPointF(100, 100), QPointF(300, 100), QPointF(200, 60)};
    d.dimensionInput = QStringLiteral("2 m");
    DocumentState state;
    // The order matters: prepareDimension completes the annotation from a state that
    // calibrateDimension has already set up. This local state is then dropped, and HitCanvas
    // calibrates its own.
    calibrateDimension(state, d);
    prepareDimension(d, state);
    return d;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself but fills
// the table for the slot of the same name, which then runs once per row.
class TestHitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hitByKind_data();
    void hitByKind();
    void topMostWins();
    void invisibleOverlayIsNeverHit();
    void handlesByKind_data();
    void handlesByKind();
    void rotationHandleKeepsScreenDistance_data();
    void rotationHandleKeepsScreenDistance();
    void handleTolerance_data();
    void handleTolerance();
    void gripsByTool_data();
    void gripsByTool();
    void lineBoundsAtLeastOnePixel_data();
    void lineBoundsAtLeastOnePixel();
};

void TestHitTest::hitByKind_data()
{
    QTest::addColumn<Annotation>("annotation");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("hit");

    // Half the stroke plus 6 screen pixels explains the limits. At 100 % that is 0.5 + 6 = 6.5
    // units, so 5.9 hits and 7 misses; at 200 % the 6 pixels are 3 units, the limit is 3.5, and
    // 2.9 hits while 4 misses. The cap row lies 7 units past the end and misses for the same
    // reason.
    const Annotation thin = make(AnnotationKind::Line, QRectF(100, 100, 200, 1),
                                 {QPointF(100, 100), QPointF(300, 100)}, 1.0);
    QTest::newRow("thin line, 6 px at 100 %") << thin << 1.0 << QPointF(200, 105.9) << true;
    QTest::newRow("thin line, 7 px at 100 %") << thin << 1.0 << QPointF(200, 107) << false;
    QTest::newRow("thin line, 3 units at 200 %") << thin << 2.0 << QPointF(200, 102.9) << true;
    QTest::newRow("thin line, 4 units at 200 %") << thin << 2.0 << QPointF(200, 104) << false;
    QTest::newRow("line beyond its round cap") << thin << 1.0 << QPointF(307, 100) << false;
    // Half of 30 is 15, so a point 14 units off the line is on the stroke itself and does not
    // depend on the tolerance.
    const Annotation wide = make(AnnotationKind::Line, QRectF(100, 100, 200, 1),
                                 {QPointF(100, 100), QPointF(300, 100)}, 30.0);
    QTest::newRow("wide line inside its stroke") << wide << 1.0 << QPointF(200, 114) << true;

    // The box turns about its centre (200, 120). Turned back by 45 degrees, (250, 170) lies about
    // 70.7 units along the long axis and 0 across, well inside. (105, 104) ends up about 56 units
    // across, far beyond the half height of 20, although it is inside the unrotated box.
    const Annotation rotated = make(AnnotationKind::Rectangle, QRectF(100, 100, 200, 40), {}, 3.0, 45.0);
    QTest::newRow("rotated rectangle, centre") << rotated << 1.0 << QPointF(200, 120) << true;
    QTest::newRow("rotated rectangle, unrotated corner") << rotated << 1.0 << QPointF(105, 104) << false;
    QTest::newRow("rotated rectangle, along its diagonal") << rotated << 1.0 << QPointF(250, 170) << true;

    // The circle is centred at (124, 115) with radius 15, half the shorter side. With 6 pixels of
    // tolerance the limit is 21: the point 20 below the centre hits, while the one 22 to the right
    // misses even though it is still inside the 48 wide box.
    const Annotation step = make(AnnotationKind::Step, QRectF(100, 100, 48, 30));
    QTest::newRow("step inside the circle") << step << 1.0 << QPointF(124, 115) << true;
    QTest::newRow("step box corner outside the circle") << step << 1.0 << QPointF(101, 101) << false;
    QTest::newRow("step within tolerance of the circle") << step << 1.0 << QPointF(124, 135) << true;
    QTest::newRow("step circle, beyond tolerance") << step << 1.0 << QPointF(146, 115) << false;

    // The corner point misses because (90/100)² + (40/50)² = 1.45 is more than 1, and it stays
    // above 1 with both radii widened by 6. The point at x = 305 is 5 units past the right end and
    // hits through the tolerance.
    const Annotation ellipse = make(AnnotationKind::Ellipse, QRectF(100, 100, 200, 100));
    QTest::newRow("ellipse inside") << ellipse << 1.0 << QPointF(200, 150) << true;
    QTest::newRow("ellipse box corner") << ellipse << 1.0 << QPointF(110, 110) << false;
    QTest::newRow("ellipse just outside") << ellipse << 1.0 << QPointF(305, 150) << true;

    const Annotation arrow = make(AnnotationKind::Arrow, QRectF(100, 100, 200, 1),
                                  {QPointF(100, 100), QPointF(300, 100)});
    QTest::newRow("arrow on its shaft") << arrow << 1.0 << QPointF(200, 101) << true;
    QTest::newRow("arrow far off") << arrow << 1.0 << QPointF(200, 130) << false;

    // A highlight gets no extra tolerance: the half width is 10, so 9 units off hits and 12
    // misses, where a tolerance of 6 would still have hit. The cap point is 9 units past the end
    // and 9 off the axis, about 12.7 from the end point, so a round cap of radius 10 would miss
    // it.
    const Annotation highlight = make(AnnotationKind::Highlight, QRectF(100, 100, 200, 1),
                                      {QPointF(100, 100), QPointF(300, 100)}, 20.0);
    QTest::newRow("highlight band") << highlight << 1.0 << QPointF(200, 109) << true;
    QTest::newRow("highlight square cap") << highlight << 1.0 << QPointF(309, 109) << true;
    QTest::newRow("highlight beyond") << highlight << 1.0 << QPointF(200, 112) << false;

    // The tolerance widens the box by 6 on each side and keeps its corners square: (156, 156) is
    // about 8.5 from the corner and still hits. The stroke is not added, since 6 + 1.5 would let x
    // = 157 hit.
    const Annotation rect = make(AnnotationKind::Rectangle, QRectF(100, 100, 50, 50));
    QTest::newRow("box edge plus tolerance") << rect << 1.0 << QPointF(156, 156) << true;
    QTest::newRow("box beyond tolerance") << rect << 1.0 << QPointF(157, 120) << false;

    // The point is taken from the label rectangle of the prepared annotation, so the row follows
    // the label wherever the layout puts it.
    const Annotation dim = dimension();
    QTest::newRow("dimension on its label") << dim << 1.0 << dimensionLabelRect(dim).center() << true;
    QTest::newRow("dimension away from it") << dim << 1.0 << QPointF(200, 200) << false;
}

void TestHitTest::hitByKind()
{
    QFETCH(Annotation, annotation);
    QFETCH(double, zoom);
    QFETCH(QPointF, point);
    QFETCH(bool, hit);

    HitCanvas canvas({annotation}, zoom);
    // An empty id stands for no hit.
    QCOMPARE(EditorViewTest::hitAnnotation(*canvas.view, point), hit ? annotation.id : QString());
}

void TestHitTest::topMostWins()
{
    // Later list entries lie on top. (120, 120) is inside both boxes and must give the later one,
    // whereas (70, 70) is clear of the upper box even with tolerance.
    HitCanvas canvas({make(AnnotationKind::Rectangle, QRectF(50, 50, 100, 100), {}, 3.0, 0.0, "below"),
                   make(AnnotationKind::Rectangle, QRectF(100, 100, 100, 100), {}, 3.0, 0.0, "above")});
    QCOMPARE(EditorViewTest::hitAnnotation(*canvas.view, QPointF(120, 120)), QStringLiteral("above"));
    QCOMPARE(EditorViewTest::hitAnnotation(*canvas.view, QPointF(70, 70)), QStringLiteral("below"));
    QCOMPARE(EditorViewTest::hitAnnotation(*canvas.view, QPointF(300, 250)), QString());
}

void TestHitTest::invisibleOverlayIsNeverHit()
{
    HitCanvas canvas({make(AnnotationKind::Rectangle, QRectF(50, 50, 100, 100), {}, 3.0, 0.0, "below"),
                   make(AnnotationKind::Rectangle, QRectF(100, 100, 100, 100), {}, 3.0, 0.0, "hidden")});
    // Declared after the canvas, so it is destroyed while the view still exists.
    test::TestPresentation presentation(*canvas.view);
    presentation.hidden = {QStringLiteral("hidden")};
    // A hidden annotation must not swallow the hit: this point falls through to the box
    // underneath, and the next one, covered by the hidden box alone, finds nothing.
    QCOMPARE(EditorViewTest::hitAnnotation(*canvas.view, QPointF(120, 120)), QStringLiteral("below"));
    QCOMPARE(EditorViewTest::hitAnnotation(*canvas.view, QPointF(180, 180)), QString());
}

void TestHitTest::handlesByKind_data()
{
    QTest::addColumn<Annotation>("annotation");
    QTest::addColumn<QList<QPointF>>("expected");

    // The order is part of the contract, because hitHandle returns an index into it: top left, top
    // right, bottom right, bottom left.
    QTest::newRow("box: four corners")
        << make(AnnotationKind::Rectangle, QRectF(10, 20, 30, 40))
        << QList<QPointF>{{10, 20}, {40, 20}, {40, 60}, {10, 60}};
    // The order follows the box, not the screen. Turning about the centre (10, 10) by 90 degrees
    // takes the top left (0, 0) to (20, 0), which stays the first handle.
    QTest::newRow("rotated box: rotated corners")
        << make(AnnotationKind::Rectangle, QRectF(0, 0, 20, 20), {}, 3.0, 90.0)
        << QList<QPointF>{{20, 0}, {20, 20}, {0, 20}, {0, 0}};
    QTest::newRow("straight arrow: ends and middle")
        << make(AnnotationKind::Arrow, QRectF(0, 0, 100, 1), {{0, 0}, {100, 40}})
        << QList<QPointF>{{0, 0}, {100, 40}, {50, 20}};
    // The third point is the control point of a quadratic curve. Its middle is a quarter of each
    // end plus half the control point: x = 25 + 50 / 2 = 50 and y = 100 / 2 = 50. The handle sits
    // on the curve, not on the control point.
    Annotation curved = make(AnnotationKind::Arrow, QRectF(0, 0, 100, 50), {{0, 0}, {100, 0}, {50, 100}});
    curved.curvedArrow = true;
    QTest::newRow("curved arrow: curve middle") << curved << QList<QPointF>{{0, 0}, {100, 0}, {50, 50}};
    // Three points without curvedArrow form a polyline, so the inner point is no control point and
    // gets no handle.
    QTest::newRow("polyline arrow: ends only")
        << make(AnnotationKind::Arrow, QRectF(0, 0, 100, 1), {{0, 0}, {50, 5}, {100, 0}})
        << QList<QPointF>{{0, 0}, {100, 0}};
    QTest::newRow("line: ends")
        << make(AnnotationKind::Line, QRectF(0, 0, 100, 1), {{5, 5}, {50, 8}, {95, 5}})
        << QList<QPointF>{{5, 5}, {95, 5}};
    QTest::newRow("dimension: none") << dimension() << QList<QPointF>{};
}

void TestHitTest::handlesByKind()
{
    QFETCH(Annotation, annotation);
    QFETCH(QList<QPointF>, expected);

    // The document stays empty because the handles are worked out from the annotation passed in.
    HitCanvas canvas({});
    const QList<QPointF> actual = EditorViewTest::handles(*canvas.view, annotation, true);
    // A failed QCOMPARE leaves the function, so the loop below cannot read past the end of
    // expected.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i)
        QVERIFY2(QLineF(actual.at(i), expected.at(i)).length() < 1e-9,
                 qPrintable(QStringLiteral("handle %1").arg(i)));
}

void TestHitTest::rotationHandleKeepsScreenDistance_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("rotation");
    QTest::newRow("100 %") << 1.0 << 0.0;
    QTest::newRow("400 %") << 4.0 << 0.0;
    QTest::newRow("50 %, rotated") << 0.5 << 30.0;
}

void TestHitTest::rotationHandleKeepsScreenDistance()
{
    QFETCH(double, zoom);
    QFETCH(double, rotation);

    const Annotation a = make(AnnotationKind::Rectangle, QRectF(100, 100, 80, 60), {}, 3.0, rotation);
    HitCanvas canvas({a}, zoom);
    // Qt applies the left transform first: document to scene, then scene to viewport. Mapping in
    // floating point avoids whole pixel rounding, which the 1e-6 limits below would not allow.
    const QTransform toViewport = canvas.view->documentTransform() * canvas.view->viewportTransform();
    const QTransform turn = annotationTransform(a);
    const QPointF top = toViewport.map(turn.map(QPointF(140, 100)));
    const QPointF centre = toViewport.map(turn.map(QPointF(140, 130)));
    const QPointF handle = toViewport.map(EditorViewTest::rotationHandle(*canvas.view, a));
    // The distance is measured in the viewport, so it has to be 24 at any zoom. At 400 % the
    // centre is 30 * 4 = 120 pixels from the top edge and the handle 144.
    QVERIFY(std::abs(QLineF(top, handle).length() - 24.0) < 1e-6);
    // Straight out from the centre through the middle of the top edge.
    QVERIFY(std::abs(QLineF(centre, handle).length() - QLineF(centre, top).length() - 24.0) < 1e-6);
}

void TestHitTest::handleTolerance_data()
{
    QTest::addColumn<QPointF>("target"); // document point
    QTest::addColumn<QPoint>("offset");  // viewport pixels
    QTest::addColumn<int>("expected");
    // The bottom right corner of the box used by the test, which is handle 2 in the corner order.
    const QPointF corner(200, 180);
    // Holds at 100 % zoom, where 24 pixels are 24 units: 100 - 24 = 76.
    const QPointF rotation(150, 76); // 24 px above the middle of the top edge
    QTest::newRow("on the corner") << corner << QPoint(0, 0) << 2;
    // Corner handles are tested per axis: 7 on both axes is about 9.9 away and still hits, yet 8
    // on one axis misses.
    QTest::newRow("corner, 7 px off on both axes") << corner << QPoint(7, -7) << 2;
    QTest::newRow("corner, 8 px off") << corner << QPoint(8, 0) << -1;
    QTest::newRow("rotation handle") << rotation << QPoint(0, 0) << 100;
    // The rotation handle, reported as 100, is tested by radius instead: 8 straight down hits, but
    // (6, 6) is about 8.5 away and misses.
    QTest::newRow("rotation handle, 8 px off") << rotation << QPoint(0, 8) << 100;
    QTest::newRow("rotation handle, 6 px off on both axes") << rotation << QPoint(6, 6) << -1;
}

void TestHitTest::handleTolerance()
{
    QFETCH(QPointF, target);
    QFETCH(QPoint, offset);
    QFETCH(int, expected);

    const Annotation a = make(AnnotationKind::Rectangle, QRectF(100, 100, 100, 80));
    HitCanvas canvas({a});
    QCOMPARE(EditorViewTest::hitHandle(*canvas.view, canvas.at(target) + offset, &a), expected);
    QCOMPARE(EditorViewTest::hitHandle(*canvas.view, canvas.at(QPointF(200, 180)), nullptr), -1);
    const Annotation d = dimension();
    // This point is also the top left corner of the rectangle in the document. The result is still
    // -1, as the search covers the annotation passed in and a dimension has no handles.
    QCOMPARE(EditorViewTest::hitHandle(*canvas.view, canvas.at(d.points.at(0)), &d), -1);
}

void TestHitTest::gripsByTool_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("grips");
    // The select tool and the tool of the annotation's own kind offer grips without a selection.
    // Another drawing tool needs the annotation selected, and crop refuses even then.
    QTest::newRow("select") << Tool::select << false << true;
    QTest::newRow("own kind") << Tool::rectangle << false << true;
    QTest::newRow("other kind") << Tool::arrow << false << false;
    QTest::newRow("other kind, selected") << Tool::arrow << true << true;
    QTest::newRow("crop, selected") << Tool::crop << true << false;
}

void TestHitTest::gripsByTool()
{
    QFETCH(Tool, tool);
    QFETCH(bool, selected);
    QFETCH(bool, grips);

    const Annotation a = make(AnnotationKind::Rectangle, QRectF(100, 100, 100, 80));
    HitCanvas canvas({a});
    canvas.view->setTool(tool);
    // Sets the selection directly, so the outcome does not depend on how a click would select
    // under this tool.
    if (selected)
        EditorViewTest::plantSelectedId(*canvas.view, a.id);
    QCOMPARE(EditorViewTest::canUseGrips(*canvas.view, &a), grips);
    QVERIFY(!EditorViewTest::canUseGrips(*canvas.view, nullptr));
}

void TestHitTest::lineBoundsAtLeastOnePixel_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QRectF>("bounds");
    QTest::newRow("diagonal") << QList<QPointF>{{30, 40}, {10, 90}} << QRectF(10, 40, 20, 50);
    // A side of length 0 is raised to 1, so flat lines and single points still have a box with an
    // area. The top left stays at the smallest coordinates.
    QTest::newRow("horizontal") << QList<QPointF>{{10, 5}, {50, 5}} << QRectF(10, 5, 40, 1);
    QTest::newRow("one point") << QList<QPointF>{{7, 8}} << QRectF(7, 8, 1, 1);
    // The box covers the points, not the drawn curve: a curve with this control point would reach
    // only y = -30, but the box goes up to -60.
    QTest::newRow("control point outside")
        << QList<QPointF>{{0, 0}, {100, 0}, {50, -60}} << QRectF(0, -60, 100, 60);
}

void TestHitTest::lineBoundsAtLeastOnePixel()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(QRectF, bounds);
    QCOMPARE(lineBounds(points), bounds);
}

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
GLIMMORA_TEST_MAIN(TestHitTest)
#include "tst_hittest.moc"
