/*
 * Checks how dimension annotations are read, measured, laid out, hit-tested and drawn. A typed
 * value such as "2,24 m" is parsed into number, unit, decimals and separator; on a reference
 * dimension it fixes the document's units per pixel, and other dimensions turn their pixel length
 * into a label with that scale. The geometry tests then compare the layout's paths point by point,
 * and the hit path, bounds and rendered pixels are checked on annotations that went through
 * prepareDimension first. The parser and label results depend on the process-wide default locale,
 * so tests that change it rely on the cleanup between runs.
 */
#include "document/dimension.h"
#include "document/dimension_p.h"
#include "support/testsession.h"

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace glimmora;
using detail::dimensionLayout;

namespace {

// The first two points are the measured ends and the third fixes where the dimension line runs. A
// horizontal dimension takes only y from the third point, a vertical one only x, as the expected
// layouts below show. Text, style, stroke width and font size keep their defaults unless a test
// sets them.
Annotation dimension(QPointF p0, QPointF p1, QPointF p2, bool vertical = false)
{
    Annotation a;
    a.id = QStringLiteral("dim");
    a.kind = AnnotationKind::Dimension;
    a.points = {p0, p1, p2};
    a.dimensionVertical = vertical;
    return a;
}

// Flattens a path into its elements in drawing order, with a start point for each separate line.
// Two unconnected lines therefore give four points, and a closed arrow head gives four because its
// first corner comes back at the end. Tests index into this order, for example with mid(2) to skip
// the dimension line.
QList<QPointF> pointsOf(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points << QPointF(path.elementAt(i));
    return points;
}

// The count has to match before the points are compared, which also keeps the index inside both
// lists. The tolerance is absolute, so it works for coordinates expected at 0, where a relative
// one would leave no room for rounding.
bool fuzzyPoints(const QList<QPointF>& actual, const QList<QPointF>& expected)
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i].x() - expected[i].x()) > 1e-9
            || std::abs(actual[i].y() - expected[i].y()) > 1e-9)
            return false;
    }
    return true;
}

// Turns the points that were found into readable text, since a bare "false" from the comparison
// would not show which coordinate is off.
QString describe(const QList<QPointF>& points)
{
    QStringList parts;
    for (const QPointF& p : points)
        parts << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    return parts.join(u' ');
}

// A macro rather than a function, because QVERIFY2 returns from the function it stands in and
// reports that place. Pass expected lists in an extra pair of parentheses, or the preprocessor
// splits them at their commas. The actual expression appears twice in the expansion, so it must
// have no side effects.
#define COMPARE_POINTS(actual, expected)                                                  \
    QVERIFY2(fuzzyPoints(actual, expected), qPrintable(describe(actual)))

} // namespace

// QtTest runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestDimension : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. Without it the default locale would come from the machine, and
    // labels with a derived separator would differ from one system to the next.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // Runs after every test function and every data row, also after a failed one, so a row that
    // switched to German cannot affect the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void measurementTable_data();
    void measurementTable();
    void calibration();
    void labels_data();
    void labels();
    void architecturalLayout();
    void verticalLayout();
    void mechanicalArrows();
    void labelBeyondTheEnd();
    void shortWitnessLines();
    void emptyLayouts_data();
    void emptyLayouts();
    void hitPathAndBounds();
    void drawing();
    void scaleConsistency_data();
    void scaleConsistency();
};

// The accepted rows sit on the limits and the refused ones one step past them: 15 against 16
// digits, 12 against 13 decimals, 16 against 17 unit letters, 64 against 65 characters. Change
// both rows of a pair together when a limit moves.
void TestDimension::measurementTable_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("locale");

    auto accept = [](const char* tag, const QString& input, double value, const QString& unit,
                     int decimals, const QString& separator, const char* locale = "C") {
        QTest::newRow(tag) << input << true << value << unit << decimals << separator
                           << QString::fromLatin1(locale);
    };
    // The value columns only fill the row here. The test returns once it has seen that the input
    // is refused and never compares them.
    auto refuse = [](const char* tag, const QString& input) {
        QTest::newRow(tag) << input << false << 0.0 << QString() << 0 << QString()
                           << QStringLiteral("C");
    };
    accept("comma and unit", QStringLiteral("2,24 m"), 2.24, QStringLiteral("m"), 2, QStringLiteral(","));
    // A whole number carries no separator of its own, so the parser reports the one of the default
    // locale. The same "12" gives a point in English and a comma in German.
    accept("integer, English", QStringLiteral("12"), 12, QString(), 0, QStringLiteral("."), "en_GB");
    accept("integer, German", QStringLiteral("12"), 12, QString(), 0, QStringLiteral(","), "de_DE");
    accept("unit without blank", QStringLiteral("1.5in"), 1.5, QStringLiteral("in"), 1, QStringLiteral("."));
    accept("blanks around", QStringLiteral("  7 cm  "), 7, QStringLiteral("cm"), 0, QStringLiteral("."));
    accept("degree", QStringLiteral("5°"), 5, QStringLiteral("°"), 0, QStringLiteral("."));
    accept("inch sign", QStringLiteral("12\""), 12, QStringLiteral("\""), 0, QStringLiteral("."));
    accept("prime signs", QStringLiteral("3′″'"), 3, QStringLiteral("′″'"), 0, QStringLiteral("."));
    accept("micro and mu", QStringLiteral("0,5 µmμ"), 0.5, QStringLiteral("µmμ"), 1, QStringLiteral(","));
    accept("non-Latin letters", QStringLiteral("4 мм"), 4, QStringLiteral("мм"), 0, QStringLiteral("."));
    // Fifteen digits stay below 2^53, about 9.007e15, so the double holds this integer exactly.
    accept("15 digits", QStringLiteral("123456789012345"), 123456789012345.0, QString(), 0, QStringLiteral("."));
    accept("12 decimals", QStringLiteral("0.000000000001"), 1e-12, QString(), 12, QStringLiteral("."));
    accept("16-letter unit", QStringLiteral("1 abcdefghijklmnop"), 1, QStringLiteral("abcdefghijklmnop"), 0, QStringLiteral("."));
    // The length limit counts the raw input: one digit and 63 blanks make 64 characters and pass,
    // although only "1" is left after trimming. One more blank is refused.
    accept("64 characters", QStringLiteral("1") + QString(63, u' '), 1, QString(), 0, QStringLiteral("."));

    // A reference of zero would give a scale of 0 units per pixel, which calibration refuses too.
    refuse("zero", QStringLiteral("0"));
    refuse("zero with decimals", QStringLiteral("0,00"));
    refuse("sign", QStringLiteral("-2 m"));
    refuse("blank inside unit", QStringLiteral("3 ft 2 in"));
    refuse("superscript", QStringLiteral("1,5 m²"));
    refuse("16 digits", QStringLiteral("1234567890123456"));
    // This has 14 digits in all, within the digit limit, so it is the 13 decimals that get it
    // refused.
    refuse("13 decimals", QStringLiteral("1.0000000000001"));
    refuse("17-letter unit", QStringLiteral("1 abcdefghijklmnopq"));
    refuse("65 characters", QStringLiteral("1") + QString(64, u' '));
    refuse("empty", QString());
    refuse("unit only", QStringLiteral("m"));
    refuse("trailing separator", QStringLiteral("1,"));
    refuse("leading separator", QStringLiteral(",5"));
    refuse("two separators", QStringLiteral("1,2,3"));
    refuse("exponent", QStringLiteral("1e5"));
    refuse("full-width digit", QStringLiteral("１"));
    refuse("blank before separator", QStringLiteral("1 ,5"));
}

void TestDimension::measurementTable()
{
    QFETCH(QString, input);
    QFETCH(bool, valid);
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(QString, separator);
    QFETCH(QString, locale);
    // Has to be set before parsing, since the parser looks up the default locale when the input
    // has no separator.
    QLocale::setDefault(QLocale(locale));

    // The public check and the parser must agree on every row. The optional is only dereferenced
    // after the early return for refused input.
    const auto parsed = detail::measurement(input);
    QCOMPARE(validDimensionInput(input), valid);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(parsed->value, value);
    QCOMPARE(parsed->unit, unit);
    QCOMPARE(parsed->decimals, decimals);
    QCOMPARE(QString(parsed->separator), separator);
}

void TestDimension::calibration()
{
    // The ends are 458 - 10 = 448 pixels apart, and 2.24 / 448 = 0.005 units per pixel. The blanks
    // around the input must not reach the stored format.
    Annotation a = dimension({10, 10}, {458, 10}, {10, 50});
    a.dimensionInput = QStringLiteral(" 2,24 m ");
    DocumentState state;
    QVERIFY(calibrateDimension(state, a));
    QCOMPARE(state.unitsPerPixel, 0.005);
    QCOMPARE(state.dimensionReference, QStringLiteral("dim"));
    QCOMPARE(state.dimensionFormat, QStringLiteral("2,24 m"));

    // Measured right to left: the length counts, not its sign.
    std::swap(a.points[0], a.points[1]);
    DocumentState reversed;
    QVERIFY(calibrateDimension(reversed, a));
    QCOMPARE(reversed.unitsPerPixel, 0.005);

    // Refusals leave the state as it was.
    const auto refused = [&state](Annotation b) {
        DocumentState copy = state;
        copy.unitsPerPixel = 0.25;
        const bool result = calibrateDimension(copy, b);
        return !result && copy.unitsPerPixel == 0.25 && copy.dimensionReference == u"dim";
    };
    Annotation vertical = a;
    vertical.dimensionVertical = true; // both points share y: length 0
    QVERIFY(refused(vertical));
    Annotation noValue = a;
    noValue.dimensionInput.clear();
    QVERIFY(refused(noValue));
    Annotation twoPoints = a;
    twoPoints.points.removeLast();
    QVERIFY(refused(twoPoints));
    Annotation tiny = a;
    // An infinite length gives 2.24 / infinity = 0, and a scale of 0 is as unusable as a missing
    // one. The length itself passes a test for being greater than zero, so the result has to be
    // checked too.
    tiny.points = {{0, 0}, {std::numeric_limits<double>::infinity(), 0}, {0, 5}};
    QVERIFY(refused(tiny)); // 0 units per pixel
    Annotation undefinedLength = a;
    // Comparisons with NaN are false, so a check written as "length <= 0" would let this one
    // through.
    undefinedLength.points = {{0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0, 5}};
    QVERIFY(refused(undefinedLength));
}

void TestDimension::labels_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("unitsPerPixel");
    QTest::addColumn<double>("pixels");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");

    const QString metres = QStringLiteral("2,24 m");
    QTest::newRow("two decimals") << metres << 0.005 << 300.0 << QString() << "C" << "1,50 m";
    QTest::newRow("small length gains digits") << metres << 0.005 << 0.8 << QString() << "C" << "0,004 m";
    QTest::newRow("three decimals kept") << QStringLiteral("2,240 m") << 0.005 << 300.0 << QString() << "C" << "1,500 m";
    QTest::newRow("no decimals typed, English") << QStringLiteral("3 m") << 0.5 << 3.0 << QString() << "en_GB" << "1.5 m";
    QTest::newRow("whole value") << QStringLiteral("3 m") << 0.5 << 4.0 << QString() << "en_GB" << "2 m";
    QTest::newRow("no decimals typed, German") << QStringLiteral("3 m") << 0.5 << 3.0 << QString() << "de_DE" << "1,5 m";
    QTest::newRow("no unit") << QStringLiteral("10.5") << 0.5 << 7.0 << QString() << "C" << "3.5";
    QTest::newRow("vanishing length") << metres << 1e-20 << 1.0 << QString() << "C" << "0,00 m";
    // Without a format or without a scale there is nothing to measure with, so the label is an
    // ellipsis. A value typed on the dimension itself needs neither and is shown trimmed, with its
    // own unit.
    QTest::newRow("no format") << QString() << 0.0 << 300.0 << QString() << "C" << "…";
    QTest::newRow("no scale") << metres << 0.0 << 300.0 << QString() << "C" << "…";
    QTest::newRow("own value shown as typed") << metres << 0.005 << 300.0 << QStringLiteral("  5 cm ") << "C" << "5 cm";
    QTest::newRow("own value without a scale") << QString() << 0.0 << 300.0 << QStringLiteral("7 in") << "C" << "7 in";
}

void TestDimension::labels()
{
    QFETCH(QString, format);
    QFETCH(double, unitsPerPixel);
    QFETCH(double, pixels);
    QFETCH(QString, input);
    QFETCH(QString, locale);
    QFETCH(QString, label);
    QLocale::setDefault(QLocale(locale));

    DocumentState state;
    state.dimensionFormat = format;
    state.unitsPerPixel = unitsPerPixel;
    // The first end lies to the right of the second, so the length comes out negative unless its
    // absolute value is taken. The vertical case below runs in the positive direction.
    Annotation a = dimension({100 + pixels, 40}, {100, 40}, {100, 20});
    a.dimensionInput = input;
    prepareDimension(a, state);
    QCOMPARE(a.text, label);
    // The stored bounds must be those of the hit path computed from the finished annotation, so
    // the label text has to be set before the bounds are derived.
    QCOMPARE(a.bounds, dimensionHitPath(a).boundingRect());
    QVERIFY(a.bounds.width() > 0 && a.bounds.height() > 0);

    // The same along y.
    Annotation v = dimension({40, 100}, {40, 100 + pixels}, {20, 100}, true);
    v.dimensionInput = input;
    prepareDimension(v, state);
    QCOMPARE(v.text, label);
}

// The expected numbers follow from the overshoot of 9: the dimension line at y 60 runs from -9 to
// 209, witness lines end 9 past it at 51, and ticks reach 9 to each side of the corners at x 0 and
// x 200.
void TestDimension::architecturalLayout()
{
    const Annotation a = dimension({0, 100}, {200, 100}, {0, 60});
    const auto layout = dimensionLayout(a);
    COMPARE_POINTS(pointsOf(layout.ticks), (QList<QPointF>{{-9, 69}, {9, 51}, {191, 69}, {209, 51}}));
    COMPARE_POINTS(pointsOf(layout.lines), (QList<QPointF>{{-9, 60}, {209, 60}, {0, 100}, {0, 51},
                                                          {200, 100}, {200, 51}}));
    QVERIFY(layout.arrows.isEmpty());
    // Label above the line, centred on the span, a gap of max(1.5 w, 3) away.
    QCOMPARE(layout.labelRect.center().x(), 100.0);
    QCOMPARE(layout.labelRect.bottom(), 60 - 4.5);
    QCOMPARE(dimensionLabelRect(a), layout.labelRect);

    // Measured points above the line: the witness lines come down to it and
    // the label still sits above the line.
    const auto below = dimensionLayout(dimension({0, 20}, {200, 20}, {0, 60}));
    COMPARE_POINTS(pointsOf(below.lines).mid(2), (QList<QPointF>{{0, 20}, {0, 69}, {200, 20}, {200, 69}}));
    QCOMPARE(below.labelRect.bottom(), 60 - 4.5);
}

void TestDimension::verticalLayout()
{
    Annotation a = dimension({100, 0}, {100, 200}, {60, 0}, true);
    // The label needs some text here, because the test tells a turned label by its height
    // exceeding its width.
    a.text = QStringLiteral("12 m");
    const auto layout = dimensionLayout(a);
    COMPARE_POINTS(pointsOf(layout.ticks), (QList<QPointF>{{51, 9}, {69, -9}, {51, 209}, {69, 191}}));
    COMPARE_POINTS(pointsOf(layout.lines), (QList<QPointF>{{60, -9}, {60, 209}, {100, 0}, {51, 0},
                                                          {100, 200}, {51, 200}}));
    // Turned label left of the line: long side along y.
    QVERIFY(layout.labelRect.height() > layout.labelRect.width());
    QCOMPARE(layout.labelRect.right(), 60 - 4.5);
    QCOMPARE(layout.labelRect.center().y(), 100.0);
}

void TestDimension::mechanicalArrows()
{
    // Arrow heads are 19.2 long with a gap of 4.5, and they fit inside only if the span holds both
    // twice: 2 * (19.2 + 4.5) = 47.4. Below that they stand outside, pointing inwards, and the
    // line runs on 9 past each head: 40 + 19.2 + 9 = 68.2.
    Annotation a = dimension({0, 100}, {40, 100}, {0, 60}); // span 40 < 47.4: outside
    a.dimensionStyle = 1;
    auto layout = dimensionLayout(a);
    const double h = 4.224;
    COMPARE_POINTS(pointsOf(layout.arrows),
                   (QList<QPointF>{{0, 60}, {-19.2, 60 + h}, {-19.2, 60 - h}, {0, 60},
                                   {40, 60}, {59.2, 60 + h}, {59.2, 60 - h}, {40, 60}}));
    COMPARE_POINTS(pointsOf(layout.lines).mid(0, 2), (QList<QPointF>{{-28.2, 60}, {68.2, 60}}));
    QVERIFY(layout.ticks.isEmpty());

    // With the heads inside, the tips touch the witness lines, so the dimension line ends at the
    // measured span without an overshoot.
    a.points[1] = {60, 100}; // span 60: inside
    layout = dimensionLayout(a);
    COMPARE_POINTS(pointsOf(layout.arrows),
                   (QList<QPointF>{{0, 60}, {19.2, 60 + h}, {19.2, 60 - h}, {0, 60},
                                   {60, 60}, {40.8, 60 + h}, {40.8, 60 - h}, {60, 60}}));
    COMPARE_POINTS(pointsOf(layout.lines).mid(0, 2), (QList<QPointF>{{0, 60}, {60, 60}}));

    // A wide stroke lengthens the head to 4 w and widens it to at least w.
    a.strokeWidth = 10;
    a.fontSize = 5;
    layout = dimensionLayout(a);
    const QRectF head = layout.arrows.boundingRect();
    QCOMPARE(head.height(), 2 * 10.0);
    QCOMPARE(head.width(), 60.0 + 2 * 40.0); // outside now: span 60 < 2 (15 + 40)
}

void TestDimension::labelBeyondTheEnd()
{
    Annotation a = dimension({0, 100}, {200, 100}, {0, 60});
    a.text = QStringLiteral("label");
    // The fraction places the label's centre along the span from the first point: 1.5 * 200 = 300,
    // and -1 gives -200. The line is drawn out to the far edge of the label on that side, while
    // the other end keeps its overshoot of 9.
    a.dimensionLabelFraction = 1.5;
    auto layout = dimensionLayout(a);
    QCOMPARE(layout.labelRect.center().x(), 300.0);
    const QList<QPointF> line = pointsOf(layout.lines).mid(0, 2);
    QCOMPARE(line[0].x(), -9.0);
    QCOMPARE(line[1].x(), layout.labelRect.right());

    a.dimensionLabelFraction = -1;
    layout = dimensionLayout(a);
    QCOMPARE(layout.labelRect.center().x(), -200.0);
    QCOMPARE(pointsOf(layout.lines)[0].x(), layout.labelRect.left());
    QCOMPARE(pointsOf(layout.lines)[1].x(), 209.0);
}

// A short witness line starts near the dimension line instead of at the measured point. At a
// distance of 20 it starts 15 away, at y 75. At 40 and at 100 it starts 27 away, at y 87, which is
// three times the overshoot of 9.
void TestDimension::shortWitnessLines()
{
    Annotation a = dimension({0, 80}, {100, 100}, {0, 60});
    a.dimensionShortWitnessLines = true;
    COMPARE_POINTS(pointsOf(dimensionLayout(a).lines).mid(2),
                   (QList<QPointF>{{0, 75}, {0, 51}, {100, 87}, {100, 51}}));
    a.points[1] = {100, 160}; // 100 away: still 3 e
    COMPARE_POINTS(pointsOf(dimensionLayout(a).lines).mid(4), (QList<QPointF>{{100, 87}, {100, 51}}));
}

// Too few points, a NaN position and a label at 2,000,000 * 10 = 20,000,000 pixels must each give
// a fully empty layout, not a partial one, so that no such coordinate reaches a path.
void TestDimension::emptyLayouts_data()
{
    QTest::addColumn<Annotation>("annotation");
    Annotation two = dimension({0, 0}, {10, 0}, {0, 5});
    two.points.removeLast();
    QTest::newRow("two points") << two;
    Annotation nan = dimension({0, 0}, {10, 0}, {0, 5});
    nan.dimensionLabelFraction = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("label fraction NaN") << nan;
    Annotation far = dimension({0, 0}, {10, 0}, {0, 5});
    far.dimensionLabelFraction = 2'000'000;
    QTest::newRow("label beyond the coordinate limit") << far;
}

void TestDimension::emptyLayouts()
{
    QFETCH(Annotation, annotation);
    const auto layout = dimensionLayout(annotation);
    QVERIFY(layout.lines.isEmpty() && layout.ticks.isEmpty() && layout.arrows.isEmpty());
    QCOMPARE(layout.labelRect, QRectF(0, 0, 0, 0));
    prepareDimension(annotation, DocumentState());
    QCOMPARE(annotation.bounds, QRectF(0, 0, 0, 0));
}

void TestDimension::hitPathAndBounds()
{
    for (int style : {0, 1}) {
        Annotation a = dimension({0, 100}, {200, 100}, {0, 60});
        a.dimensionStyle = style;
        a.dimensionInput = QStringLiteral("2 m");
        // The typed "2 m" gives a label without a scale, so an empty state is enough.
        prepareDimension(a, DocumentState());
        const QPainterPath hit = dimensionHitPath(a);
        // The lines and the label overlap in one path. With the odd-even rule those overlaps would
        // count as holes and miss hits.
        QCOMPARE(hit.fillRule(), Qt::WindingFill);
        QCOMPARE(a.bounds, hit.boundingRect());
        QVERIFY(hit.contains(QPointF(150, 60)));                // on the dimension line
        QVERIFY(hit.contains(QPointF(0, 90)));                  // on a witness line
        QVERIFY(hit.contains(dimensionLabelRect(a).center()));  // on the label
        QVERIFY(!hit.contains(QPointF(100, 90)));               // between the lines
    }
}

void TestDimension::drawing()
{
    const QColor red(220, 53, 69);
    const QColor plate(255, 230, 150);
    Annotation a = dimension({20, 100}, {220, 100}, {20, 60});
    a.dimensionInput = QStringLiteral("2 m");
    a.stroke = red;
    a.dimensionLabelBackgroundEnabled = true;
    a.dimensionLabelBackgroundColor = plate;
    // Must run before drawing, since it sets the label text that is drawn.
    prepareDimension(a, DocumentState());

    auto render = [](const Annotation& d) {
        QImage image(260, 140, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        drawDimension(painter, d);
        return image;
    };
    const QImage drawn = render(a);
    // x 200 is on the line but well away from the label, which is centred at x 120. y 80 lies
    // halfway down the witness line between 60 and 100.
    QCOMPARE(drawn.pixelColor(200, 60), red);   // dimension line
    QCOMPARE(drawn.pixelColor(20, 80), red);    // witness line
    const QRectF label = dimensionLabelRect(a);
    // Three pixels in and two down from the corner is on the background plate but still clear of
    // the letters.
    QCOMPARE(drawn.pixelColor(label.topLeft().toPoint() + QPoint(3, 2)), plate);

    // A stroke of 0 removes the lines but not the label. The rectangle was taken before this
    // change, so the probe point has to lie on the plate in both drawings.
    a.strokeWidth = 0;
    const QImage labelOnly = render(a);
    QCOMPARE(labelOnly.pixelColor(200, 60), QColor(Qt::white));
    QCOMPARE(labelOnly.pixelColor(20, 80), QColor(Qt::white));
    QCOMPARE(labelOnly.pixelColor(label.topLeft().toPoint() + QPoint(3, 2)), plate);
    bool textDrawn = false;
    for (int y = int(label.top()); y < int(label.bottom()) && !textDrawn; ++y) {
        // Green is 255 in the white, 230 in the plate and 53 in the red, so a value below 150
        // cannot come from the background. With the lines gone, it has to be text.
        for (int x = int(label.left()); x < int(label.right()) && !textDrawn; ++x)
            textDrawn = labelOnly.pixelColor(x, y).green() < 150;
    }
    QVERIFY(textDrawn);
}

void TestDimension::scaleConsistency_data()
{
    QTest::addColumn<DocumentState>("state");
    QTest::addColumn<bool>("valid");

    Annotation reference = dimension({10, 10}, {458, 10}, {10, 50});
    reference.id = QStringLiteral("ref");
    reference.dimensionInput = QStringLiteral("2,24 m");
    Annotation other = dimension({0, 0}, {100, 0}, {0, 20});
    other.id = QStringLiteral("other");

    DocumentState calibrated;
    // The reference must stay first, because the rows below change it through index 0.
    calibrated.annotations = {reference, other};
    calibrated.dimensionReference = QStringLiteral("ref");
    calibrated.unitsPerPixel = 0.005;
    calibrated.dimensionFormat = QStringLiteral("2,24 m");
    // Each row starts from a fresh copy of the calibrated state, so its one change is the sole
    // reason for the result.
    auto with = [&calibrated](auto change) {
        DocumentState s = calibrated;
        change(s);
        return s;
    };

    QTest::newRow("empty") << DocumentState() << true;
    DocumentState strayScale;
    strayScale.unitsPerPixel = 0.005;
    QTest::newRow("scale without dimensions") << strayScale << false;
    DocumentState strayReference;
    strayReference.dimensionReference = QStringLiteral("ref");
    QTest::newRow("reference without dimensions") << strayReference << false;
    QTest::newRow("calibrated") << calibrated << true;
    // The scale may outlive its reference because the other dimension still measures with it.
    QTest::newRow("reference deleted, scale kept")
        << with([](DocumentState& s) { s.annotations.removeFirst(), s.dimensionReference.clear(); }) << true;
    QTest::newRow("bad format") << with([](DocumentState& s) { s.dimensionFormat = QStringLiteral("m"); }) << false;
    QTest::newRow("zero scale") << with([](DocumentState& s) { s.unitsPerPixel = 0; }) << false;
    QTest::newRow("NaN scale")
        << with([](DocumentState& s) { s.unitsPerPixel = std::numeric_limits<double>::quiet_NaN(); }) << false;
    QTest::newRow("reference missing") << with([](DocumentState& s) { s.dimensionReference = QStringLiteral("gone"); }) << false;
    QTest::newRow("reference not a dimension")
        << with([](DocumentState& s) { s.annotations[0].kind = AnnotationKind::Rectangle; }) << false;
    QTest::newRow("reference input with a blank")
        << with([](DocumentState& s) { s.annotations[0].dimensionInput = QStringLiteral("2,24 m "); }) << true;
    QTest::newRow("reference input differs")
        << with([](DocumentState& s) { s.annotations[0].dimensionInput = QStringLiteral("3 m"); }) << false;
    // Both ends have y 10, so as a vertical dimension the reference has length 0.
    QTest::newRow("reference cannot calibrate")
        << with([](DocumentState& s) { s.annotations[0].dimensionVertical = true; }) << false;
    // These two rows bracket the tolerance between the stored scale and the one derived again from
    // the reference: a relative error of 2e-8 is refused, while 1e-13, about what rounding leaves,
    // is accepted.
    QTest::newRow("scale off in the tenth digit")
        << with([](DocumentState& s) { s.unitsPerPixel = 0.0050000001; }) << false;
    QTest::newRow("scale off in the fourteenth digit")
        << with([](DocumentState& s) { s.unitsPerPixel = 0.005 * (1 + 1e-13); }) << true;
}

void TestDimension::scaleConsistency()
{
    QFETCH(DocumentState, state);
    QFETCH(bool, valid);
    QCOMPARE(validDimensionScale(state), valid);
}

// The moc file is included below because the Q_OBJECT class is defined in this source and not in a
// header. It needs the complete class above it.
GLIMMORA_TEST_MAIN(TestDimension)
#include "tst_dimension.moc"
