#include "document/arrowshape.h"
#include "support/testsession.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QtTest>

using namespace glimmora;

namespace {

Annotation arrow(QList<QPointF> points, double width, ArrowHeadStyle style = ArrowHeadStyle::Classic,
                 bool doubleHeaded = false, bool curved = false)
{
    Annotation a;
    a.id = QStringLiteral("arrow");
    a.kind = AnnotationKind::Arrow;
    a.points = std::move(points);
    a.strokeWidth = width;
    a.arrowHeadStyle = style;
    a.doubleHeaded = doubleHeaded;
    a.curvedArrow = curved;
    return a;
}

using Points = QList<QPointF>;

} // namespace

Q_DECLARE_METATYPE(Annotation)

class TestArrowShape : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyOutlines_data();
    void emptyOutlines();
    void headAndShaftSizes_data();
    void headAndShaftSizes();
    void openHeadLineWidth();
    void spineStaysInside_data();
    void spineStaysInside();
    void hugePolylineStaysFilled();
};

void TestArrowShape::emptyOutlines_data()
{
    QTest::addColumn<Annotation>("annotation");

    QTest::newRow("not an arrow") << [] {
        Annotation a = arrow({{0, 0}, {100, 0}}, 2);
        a.kind = AnnotationKind::Line;
        return a;
    }();
    QTest::newRow("one point") << arrow({{0, 0}}, 2);
    QTest::newRow("points closer than epsilon") << arrow({{0, 0}, {0.000001, 0}}, 2);
    QTest::newRow("styled points closer than epsilon")
        << arrow({{0, 0}, {0, 0.000001}}, 2, ArrowHeadStyle::Block);
    QTest::newRow("curved with two points") << arrow({{0, 0}, {100, 0}}, 2, {}, false, true);
    QTest::newRow("curved with four points")
        << arrow({{0, 0}, {100, 0}, {50, 50}, {20, 20}}, 2, {}, false, true);
    QTest::newRow("curved of no length") << arrow({{5, 5}, {5, 5}, {5, 5}}, 2, {}, false, true);
    QTest::newRow("classic width 0") << arrow({{0, 0}, {100, 0}}, 0);
    QTest::newRow("styled width 0") << arrow({{0, 0}, {100, 0}}, 0, ArrowHeadStyle::Open);
    QTest::newRow("double-headed width 0") << arrow({{0, 0}, {100, 0}}, 0, {}, true);
    QTest::newRow("curved width 0") << arrow({{0, 0}, {100, 0}, {50, 40}}, 0, {}, false, true);
    QTest::newRow("unknown head style") << arrow({{0, 0}, {100, 0}}, 2, ArrowHeadStyle(9));
}

void TestArrowShape::emptyOutlines()
{
    QFETCH(Annotation, annotation);
    QVERIFY(arrowShape(annotation).isEmpty());
}

// Probes just inside and just outside the expected head and shaft edges;
// several lie where head and shaft overlap, where a badly joined outline
// would have a hole.
void TestArrowShape::headAndShaftSizes_data()
{
    QTest::addColumn<Annotation>("annotation");
    QTest::addColumn<Points>("inside");
    QTest::addColumn<Points>("outside");

    // Length 100, W 2: head 10 long (N = 10 wins over 0.8 x 100), 9 wide,
    // shaft 2 wide ending at the head base x = 90 with a round cap.
    const Points classicInside{{99.8, 0}, {90.5, 4.1}, {90.5, -4.1}, {50, 0.9}, {50, -0.9},
                               {-0.9, 0}, {90.2, 0.5}, {89.5, 0.5}};
    const Points classicOutside{{100.3, 0}, {90.5, 4.5}, {90.5, -4.5}, {89.5, 3}, {50, 1.1},
                                {50, -1.1}, {-1.1, 0}};
    QTest::newRow("classic 100 W2") << arrow({{0, 0}, {100, 0}}, 2) << classicInside
                                    << classicOutside;
    // Trailing points that coincide with the tip (or nearly) do not turn
    // the head: its direction comes from the last point that differs.
    QTest::newRow("classic, coinciding last points")
        << arrow({{0, 0}, {100, 0}, {100, 0.000001}, {100, 0.000001}}, 2) << classicInside
        << classicOutside;
    // A curved arrow along a straight line has the same outline.
    QTest::newRow("classic curved along a line")
        << arrow({{0, 0}, {100, 0}, {50, 0}}, 2, {}, false, true) << classicInside
        << classicOutside;

    // Length 5, W 4: head 4 (0.8 x 5), shaft 2 (half the head).
    QTest::newRow("classic 5 W4") << arrow({{0, 0}, {5, 0}}, 4)
                                  << Points{{4.9, 0}, {1.05, 1.7}, {0.5, 0.9}, {-0.9, 0}}
                                  << Points{{1.05, 1.85}, {0.5, 1.1}, {-1.1, 0}, {5.2, 0}};

    // Bent polyline: the shaft follows every point, the head the last leg.
    QTest::newRow("classic bent polyline")
        << arrow({{0, 0}, {50, 50}, {50, 100}}, 2)
        << Points{{25, 25}, {50, 75}, {50, 99.8}, {54.1, 90.5}, {45.9, 90.5}}
        << Points{{50, 100.3}, {54.5, 90.5}, {52, 75}, {27, 25}};

    // Double-headed, length 20, W 4: both heads 8 (0.4 x 20) with 3.6 half
    // width, shaft 4, pulled back 4.4 from both tips.
    QTest::newRow("double-headed 20 W4")
        << arrow({{0, 0}, {20, 0}}, 4, ArrowHeadStyle::Classic, true)
        << Points{{19.8, 0}, {0.2, 0}, {12.5, 3.3}, {7.5, -3.3}, {10, 1.9}, {12.2, 1.9}}
        << Points{{20.3, 0}, {-0.3, 0}, {12.5, 3.45}, {7.5, -3.45}, {10, 2.1}};

    // Block, W 4, long shaft: head 16 long, 11.2 to each side, shaft 10
    // (min(14.4, 10)), pulled back 14.4.
    QTest::newRow("block W4")
        << arrow({{0, 0}, {200, 0}}, 4, ArrowHeadStyle::Block)
        << Points{{199.8, 0}, {184.2, 11.0}, {184.2, -11.0}, {100, 4.9}, {185, 4.9}}
        << Points{{200.3, 0}, {184.2, 11.2}, {183.5, 6}, {100, 5.1}};

    // Stealth, W 4: head 16 with the notch 8.8 behind the tip; the notch
    // leaves a gap between the barbs and the 4-wide shaft.
    QTest::newRow("stealth W4")
        << arrow({{0, 0}, {200, 0}}, 4, ArrowHeadStyle::Stealth)
        << Points{{199.8, 0}, {186, 5.7}, {186, -5.7}, {192, 1.9}, {100, 1.9}}
        << Points{{186, 4}, {186, -4}, {186, 6.5}, {100, 2.1}, {200.3, 0}};

    // Open, W 4: chevron of line width 4 (a quarter of 16), the shaft stops
    // 2 before the tip; the chevron is not filled.
    QTest::newRow("open W4")
        << arrow({{0, 0}, {200, 0}}, 4, ArrowHeadStyle::Open)
        << Points{{199.8, 0}, {184.5, 7.5}, {184.5, -7.5}, {190, 4.3}, {100, 1.9}}
        << Points{{186, 3.5}, {186, -3.5}, {200.3, 0}, {100, 2.1}, {182, 11}};
}

void TestArrowShape::headAndShaftSizes()
{
    QFETCH(Annotation, annotation);
    QFETCH(Points, inside);
    QFETCH(Points, outside);
    const QPainterPath outline = arrowShape(annotation);
    QVERIFY(!outline.isEmpty());
    for (const QPointF& p : inside)
        QVERIFY2(outline.contains(p), qPrintable(QStringLiteral("(%1, %2) should be filled")
                                                     .arg(p.x())
                                                     .arg(p.y())));
    for (const QPointF& p : outside)
        QVERIFY2(!outline.contains(p), qPrintable(QStringLiteral("(%1, %2) should be empty")
                                                      .arg(p.x())
                                                      .arg(p.y())));
}

// W 10 on a 30 long arrow: head 24, shaft 10, chevron line 6 = 24 / 4.
void TestArrowShape::openHeadLineWidth()
{
    const QPainterPath outline = arrowShape(arrow({{0, 0}, {30, 0}}, 10, ArrowHeadStyle::Open));
    const double head = 24;
    const QPointF u(1, 0);
    const QPointF n(0, 1);
    const QPointF tip(30, 0);
    const QPointF from = tip - u * head + n * (0.5 * head);
    const QPointF to = tip - u * 3.0; // tip - q/2 along the axis
    const QPointF mid = (from + to) / 2;
    QPointF across(-(to - from).y(), (to - from).x()); // points away from the shaft
    across /= std::hypot(across.x(), across.y());
    if (across.y() < 0)
        across = -across;
    QVERIFY(outline.contains(mid + across * 2.9));
    QVERIFY(!outline.contains(mid + across * 3.1));
}

// Shafts and heads form one connected outline: every point of the spine
// between the tips lies inside it, also where a strongly bent curve puts a
// head off the shortened shaft and the shaft has to be run on into it.
void TestArrowShape::spineStaysInside_data()
{
    QTest::addColumn<Annotation>("annotation");

    QTest::newRow("self-crossing polyline")
        << arrow({{0, 0}, {100, 100}, {100, 0}, {0, 100}, {50, -20}}, 3, ArrowHeadStyle::Classic);
    QTest::newRow("self-crossing polyline, double stealth")
        << arrow({{0, 0}, {100, 100}, {100, 0}, {0, 100}, {50, -20}}, 3, ArrowHeadStyle::Stealth,
                 true);
    QTest::newRow("gentle curve, classic")
        << arrow({{0, 0}, {200, 0}, {100, 80}}, 4, ArrowHeadStyle::Classic, false, true);
    QTest::newRow("gentle curve, double block")
        << arrow({{0, 0}, {200, 0}, {100, 80}}, 4, ArrowHeadStyle::Block, true, true);
    QTest::newRow("bent curve, end head off the shaft")
        << arrow({{0, 0}, {50, 56.5}, {23, 98.6}}, 20, ArrowHeadStyle::Stealth, false, true);
    QTest::newRow("bent curve, start head off the shaft")
        << arrow({{0, 0}, {54.3, 30.1}, {-3.2, 7.3}}, 4.3, ArrowHeadStyle::Classic, true, true);
    QTest::newRow("bent curve, double stealth")
        << arrow({{0, 0}, {48.4, 52.3}, {5.3, -19.9}}, 14.75, ArrowHeadStyle::Stealth, true, true);
}

void TestArrowShape::spineStaysInside()
{
    QFETCH(Annotation, annotation);
    const QPainterPath outline = arrowShape(annotation);
    const QList<QPointF>& p = annotation.points;
    QPainterPath spine(p.first());
    if (annotation.curvedArrow) {
        spine.quadTo(p.at(2), p.at(1));
    } else {
        for (qsizetype i = 1; i < p.size(); ++i)
            spine.lineTo(p.at(i));
    }
    // The tips themselves are corners of the heads, so stop just short.
    for (int i = 1; i < 400; ++i) {
        const QPointF point = spine.pointAtPercent(i / 400.0);
        QVERIFY2(outline.contains(point),
                 qPrintable(QStringLiteral("gap at %1, %2").arg(point.x()).arg(point.y())));
    }
}

// A freehand-like zigzag of 30,000 points: the shaft pieces overlap at every
// turn and with the head, and all of it must stay filled.
void TestArrowShape::hugePolylineStaysFilled()
{
    Points points;
    for (int i = 0; i < 30'000; ++i)
        points.append(QPointF(i * 0.1, (i / 20) % 2 ? 0.0 : 6.0));
    const QPointF tip(3020, 3);
    points.append(tip);
    const QPainterPath outline = arrowShape(arrow(points, 2));
    for (qsizetype i = 1; i < points.size() - 1; i += 997)
        QVERIFY(outline.contains((points.at(i - 1) + points.at(i)) / 2));
    const QPointF u = (tip - points.at(points.size() - 2)) / 20.0; // last leg is ~20 long
    QVERIFY(outline.contains(tip - u * 5.0));
    QVERIFY(!outline.contains(QPointF(1500, 9)));
    QVERIFY(!outline.contains(QPointF(1500, -3)));
}

GLIMMORA_TEST_MAIN(TestArrowShape)
#include "tst_arrowshape.moc"
