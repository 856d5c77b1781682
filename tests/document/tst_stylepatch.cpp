/*
 * Exercises applyAnnotationStylePatch, which takes an annotation and a property/value pair and
 * returns whether it changed anything. Each test builds a fresh annotation through ofKind, patches
 * it, and compares the result with a copy or a derived shape. One table checks which annotation
 * kinds accept each property, another checks value conversion, limits and side effects, and a
 * sweep checks that an empty QVariant is refused. The last test checks that a dimension's bounds
 * keep matching its hit path as its style changes.
 */
#include "document/dimension.h"
#include "document/stylepatch.h"
#include "support/testsession.h"

#include <QtTest>

#include <functional>
#include <limits>

using namespace glimmora;

namespace {

// Fields not set here keep the defaults of Annotation, and the tables rely on them: the
// "unchanged" rows expect a block size of 12, an alignment of 1, a shape appearance of 0 and a
// stroke of #dc3545 to be there already. Changing such a default flips the expected result of
// those rows.
Annotation ofKind(AnnotationKind kind)
{
    Annotation a;
    a.id = QStringLiteral("a");
    a.kind = kind;
    // The sides differ on purpose for the step rows: the current diameter counts as the smaller
    // side, 30, and the centre is (115, 125). A diameter of 40 must therefore give QRectF(95, 105,
    // 40, 40).
    a.bounds = QRectF(100, 100, 30, 50);
    if (kind == AnnotationKind::Dimension) {
        a.points = {{0, 100}, {200, 100}, {0, 60}};
        a.text = QStringLiteral("2 m");
    }
    return a;
}

struct Case {
    const char* tag;
    AnnotationKind kind;
    const char* property;
    QVariant value;
    // Expected return value; false covers both a refused value and one equal to what the
    // annotation already holds.
    bool changed;
    // Runs before the reference copy is taken, so what it sets belongs to the starting state. An
    // empty function is skipped, which lets short rows leave out both callbacks.
    std::function<void(Annotation&)> prepare = {};
    // Called with the annotation before the patch first and the patched one second.
    std::function<bool(const Annotation&, const Annotation&)> check = {};
};

} // namespace

class TestStylePatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this slot with kindMasks by the _data suffix, so renaming one without the
    // other breaks the link.
    void kindMasks_data();
    void kindMasks();
    void conversions();
    void invalidVariantRefusedEverywhere();
    void dimensionBoundsFollow();
};

// Each value has to differ from what ofKind produces, because a patch that changes nothing returns
// false and would drop that kind's bit from the result.
void TestStylePatch::kindMasks_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<uint>("mask");
    const auto row = [](const char* name, const QVariant& value, uint mask) {
        QTest::newRow(name) << QString::fromLatin1(name) << value << mask;
    };
    // Bit k of a mask stands for the AnnotationKind whose numeric value is k. 0x213F sets bits 0
    // to 5, 8 and 13, so stroke must take effect on those eight kinds. Reordering the enum moves
    // the bits and invalidates these masks.
    row("stroke", QColor(Qt::blue), 0x213F);
    row("fill", QColor(Qt::blue), 0x10C);
    // Equals the stroke mask without bit 4, the text kind: text takes a stroke colour but no
    // stroke width.
    row("strokeWidth", 5.0, 0x212F);
    row("opacity", 0.5, 0x293F);
    row("spotlightOpacity", 0.5, 0x1000);
    row("blockSize", 20, 0x680);
    row("shapeAppearance", 1, 0xC);
    row("arrowHeadStyle", 2, 0x1);
    row("doubleHeaded", true, 0x1);
    row("stepAppearance", 1, 0x100);
    row("stepDiameter", 40.0, 0x100);
    row("fontFamily", QStringLiteral("Serif"), 0x2110);
    row("fontSize", 30.0, 0x2110);
    row("textAlignment", 4, 0x10);
    row("lineHeight", 150.0, 0x10);
    row("bold", true, 0x10);
    row("italic", true, 0x10);
    row("underline", true, 0x10);
    row("strikeOut", true, 0x10);
    row("dimensionStyle", 1, 0x2000);
    row("dimensionShortWitnessLines", true, 0x2000);
    row("dimensionLabelBackgroundEnabled", true, 0x2000);
    row("dimensionLabelBackgroundColor", QColor(Qt::yellow), 0x2000);
    // A zero mask means that no kind may accept the property.
    row("unknown name", 1, 0);
    row("Stroke", QColor(Qt::blue), 0); // names are case-sensitive
}

void TestStylePatch::kindMasks()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(uint, mask);
    uint applied = 0;
    // The bound must equal the number of AnnotationKind values, and the sweep in
    // invalidVariantRefusedEverywhere repeats it. A kind added at the end stays untested until
    // both loops and the affected masks grow.
    for (int k = 0; k < 14; ++k) {
        Annotation a = ofKind(AnnotationKind(k));
        const Annotation before = a;
        const bool changed = applyAnnotationStylePatch(a, {property, value});
        if (changed)
            applied |= 1u << k;
        else // a refused patch leaves the object alone
            QCOMPARE(a.bounds, before.bounds);
    }
    // Compared as base 16 text so that a failure prints in the same notation as the table.
    QCOMPARE(QString::number(applied, 16), QString::number(mask, 16));
}

void TestStylePatch::conversions()
{
    using K = AnnotationKind;
    const QColor red(Qt::red);
    // The rows sit on both sides of a limit where they can: stroke width 1024 passes and 1024.5
    // fails, a family of 200 characters passes and one of 201 fails. Integer properties take a
    // whole number in another type, such as 2.0 or "16", but refuse 12.5 instead of rounding it.
    // Booleans are stricter, with 1 and "true" both refused for bold. Alignment values are Qt
    // flags, so 8 is AlignJustify while 3, a combination of two flags, is refused.
    const Case cases[] = {
        {"stroke on a highlight writes fill", K::Highlight, "stroke", red, true, {},
         [&](const Annotation& b, const Annotation& a) { return a.fill == red && a.stroke == b.stroke; }},
        {"colour from a hex string", K::Rectangle, "stroke", QStringLiteral("#00ff00"), true, {},
         [](const Annotation&, const Annotation& a) { return a.stroke == QColor(0, 255, 0); }},
        {"colour from a name", K::Rectangle, "fill", QStringLiteral("navy"), true, {},
         [](const Annotation&, const Annotation& a) { return a.fill == QColor(0, 0, 128); }},
        {"not a colour", K::Rectangle, "stroke", QStringLiteral("no colour"), false},
        {"invalid colour", K::Rectangle, "stroke", QColor(), false},
        {"same colour", K::Rectangle, "stroke", QColor(QStringLiteral("#dc3545")), false},
        {"fill on text", K::Text, "fill", red, false},
        {"opacity on a spotlight", K::Spotlight, "opacity", 0.6, false},
        {"spotlight opacity", K::Spotlight, "spotlightOpacity", 0.6, true, {},
         [](const Annotation&, const Annotation& a) { return a.opacity == 0.6; }},
        {"block size on a rectangle", K::Rectangle, "blockSize", 16, false},
        {"block size 12.5", K::Pixelate, "blockSize", 12.5, false},
        {"block size from a string", K::Blur, "blockSize", QStringLiteral("16"), true, {},
         [](const Annotation&, const Annotation& a) { return a.blockSize == 16; }},
        {"block size 257", K::Pixelate, "blockSize", 257, false},
        {"block size 2.0", K::BlurSmooth, "blockSize", 2.0, true, {},
         [](const Annotation&, const Annotation& a) { return a.blockSize == 2; }},
        {"block size unchanged", K::Pixelate, "blockSize", 12, false},
        {"stroke width 1024", K::Line, "strokeWidth", 1024, true},
        {"stroke width 1024.5", K::Line, "strokeWidth", 1024.5, false},
        {"stroke width negative", K::Line, "strokeWidth", -1, false},
        {"stroke width infinite", K::Line, "strokeWidth", std::numeric_limits<double>::infinity(), false},
        {"stroke width not a number", K::Line, "strokeWidth", QStringLiteral("wide"), false},
        {"opacity 1.01", K::Arrow, "opacity", 1.01, false},
        {"bold from int", K::Text, "bold", 1, false},
        {"bold from string", K::Text, "bold", QStringLiteral("true"), false},
        {"bold", K::Text, "bold", true, true, {},
         [](const Annotation&, const Annotation& a) { return a.bold; }},
        {"bold again", K::Text, "bold", true, false, [](Annotation& a) { a.bold = true; }},
        {"alignment 3", K::Text, "textAlignment", 3, false},
        {"alignment 0", K::Text, "textAlignment", 0, false},
        {"justify", K::Text, "textAlignment", 8, true, {},
         [](const Annotation&, const Annotation& a) { return a.textAlignment == Qt::AlignJustify; }},
        {"alignment unchanged", K::Text, "textAlignment", 1, false},
        {"line height 24", K::Text, "lineHeight", 24, false},
        {"step diameter recentres", K::Step, "stepDiameter", 40, true, {},
         [](const Annotation&, const Annotation& a) { return a.bounds == QRectF(95, 105, 40, 40); }},
        {"step diameter equal to the smaller side", K::Step, "stepDiameter", 30, false},
        {"step diameter 0.5", K::Step, "stepDiameter", 0.5, false},
        {"step appearance 3", K::Step, "stepAppearance", 3, false},
        {"raised step", K::Step, "stepAppearance", 2, true, {},
         [](const Annotation&, const Annotation& a) { return a.stepAppearance == StepAppearance::Raised; }},
        {"arrow head 4", K::Arrow, "arrowHeadStyle", 4, false},
        {"block head", K::Arrow, "arrowHeadStyle", 3.0, true, {},
         [](const Annotation&, const Annotation& a) { return a.arrowHeadStyle == ArrowHeadStyle::Block; }},
        {"outline from automatic", K::Rectangle, "shapeAppearance", 1, true,
         [](Annotation& a) { a.strokeWidth = 0; },
         [](const Annotation&, const Annotation& a) {
             // Leaving the automatic appearance has to produce something visible: the width goes
             // from 0 to 3.0, and the fill ends up as the opaque default stroke colour, 0xdc3545.
             return a.shapeAppearance == ShapeAppearance::Outline && a.fill == QColor(0xdc, 0x35, 0x45)
                 && a.fill.alpha() == 255 && a.strokeWidth == 3.0;
         }},
        {"automatic keeps a visible fill", K::Ellipse, "shapeAppearance", 2, true,
         [](Annotation& a) { a.fill = QColor(0, 0, 255, 100); },
         [](const Annotation&, const Annotation& a) {
             // A fill with alpha 100 is already visible, so it must survive with its alpha intact.
             // The next two rows start from an explicit appearance instead, and there a
             // transparent fill stays transparent. Width 0 is kept when switching to 3, fill only,
             // but becomes 3.0 when switching to 2, which draws an outline.
             return a.fill == QColor(0, 0, 255, 100) && a.strokeWidth == 3.0;
         }},
        {"fill from outline", K::Rectangle, "shapeAppearance", 3, true,
         [](Annotation& a) { a.shapeAppearance = ShapeAppearance::Outline, a.strokeWidth = 0; },
         [](const Annotation&, const Annotation& a) { return a.fill.alpha() == 0 && a.strokeWidth == 0; }},
        {"fill to outline-and-fill restores width", K::Rectangle, "shapeAppearance", 2, true,
         [](Annotation& a) { a.shapeAppearance = ShapeAppearance::Fill, a.strokeWidth = 0; },
         [](const Annotation&, const Annotation& a) { return a.fill.alpha() == 0 && a.strokeWidth == 3.0; }},
        {"shape appearance unchanged", K::Rectangle, "shapeAppearance", 0, false},
        {"shape appearance 1.5", K::Rectangle, "shapeAppearance", 1.5, false},
        {"font size 0", K::Text, "fontSize", 0, false},
        {"font size 2048", K::Text, "fontSize", 2048, true},
        {"font size 2048.5", K::Step, "fontSize", 2048.5, false},
        {"font size 0.5", K::Text, "fontSize", 0.5, true},
        {"family of 201", K::Text, "fontFamily", QString(201, u'f'), false},
        {"family of 200", K::Text, "fontFamily", QString(200, u'f'), true},
        {"empty family", K::Dimension, "fontFamily", QString(), true},
        {"family from bytes", K::Text, "fontFamily", QByteArray("Serif"), false},
        {"mechanical", K::Dimension, "dimensionStyle", 1, true},
        {"dimension style 2", K::Dimension, "dimensionStyle", 2, false},
        {"plate colour", K::Dimension, "dimensionLabelBackgroundColor", QStringLiteral("#ffeeaa"), true, {},
         [](const Annotation&, const Annotation& a) { return a.dimensionLabelBackgroundColor == QColor(0xff, 0xee, 0xaa); }},
    };
    for (const Case& c : cases) {
        Annotation a = ofKind(c.kind);
        if (c.prepare)
            c.prepare(a);
        // Copied after prepare, so the comparisons below see only what the patch did.
        const Annotation before = a;
        const bool changed = applyAnnotationStylePatch(a, {QString::fromLatin1(c.property), c.value});
        // QVERIFY2 returns from the function on failure, so the first failing row ends the loop
        // and its tag is the only hint to which row it was.
        QVERIFY2(changed == c.changed, c.tag);
        if (c.check)
            QVERIFY2(c.check(before, a), c.tag);
        if (!changed) {
            // Looks beyond the patched property because one patch can write several fields:
            // shapeAppearance also touches fill and strokeWidth, and stepDiameter writes bounds. A
            // refusal that comes after a partial write is caught here.
            QVERIFY2(a.stroke == before.stroke && a.fill == before.fill
                         && a.strokeWidth == before.strokeWidth && a.opacity == before.opacity
                         && a.bounds == before.bounds && a.blockSize == before.blockSize
                         && a.textAlignment == before.textAlignment && a.fontSize == before.fontSize
                         && a.fontFamily == before.fontFamily && a.bold == before.bold
                         && a.shapeAppearance == before.shapeAppearance,
                     c.tag);
        }
    }
}

// An invalid QVariant converts quietly to 0, false or an empty string, some of which are
// acceptable values: conversions expects an empty font family to be taken. The patch must
// therefore reject the variant itself before converting it. The names are the 23 known properties
// of kindMasks_data, and a new property belongs in both lists.
void TestStylePatch::invalidVariantRefusedEverywhere()
{
    const char* names[] = {"stroke", "fill", "strokeWidth", "opacity", "spotlightOpacity",
                           "blockSize", "shapeAppearance", "arrowHeadStyle", "doubleHeaded",
                           "stepAppearance", "stepDiameter", "fontFamily", "fontSize",
                           "textAlignment", "lineHeight", "bold", "italic", "underline",
                           "strikeOut", "dimensionStyle", "dimensionShortWitnessLines",
                           "dimensionLabelBackgroundEnabled", "dimensionLabelBackgroundColor"};
    for (const char* name : names) {
        for (int k = 0; k < 14; ++k) {
            Annotation a = ofKind(AnnotationKind(k));
            QVERIFY2(!applyAnnotationStylePatch(a, {QString::fromLatin1(name), QVariant()}), name);
        }
    }
}

void TestStylePatch::dimensionBoundsFollow()
{
    Annotation a = ofKind(AnnotationKind::Dimension);
    prepareDimension(a, DocumentState());
    // Read after prepareDimension, so the later comparisons start from the prepared dimension and
    // not from the raw object ofKind returns.
    const QRectF before = a.bounds;
    const QString label = a.text;
    QVERIFY(applyAnnotationStylePatch(a, {QStringLiteral("dimensionShortWitnessLines"), true}));
    QCOMPARE(a.bounds, dimensionHitPath(a).boundingRect());
    QVERIFY(a.bounds != before); // the witness lines no longer reach the points
    // Styling must leave the measured text alone.
    QCOMPARE(a.text, label);

    // Applied on top of the previous patch, so the bounds have to be refreshed on each change and
    // not just the first.
    QVERIFY(applyAnnotationStylePatch(a, {QStringLiteral("fontSize"), 60}));
    QCOMPARE(a.bounds, dimensionHitPath(a).boundingRect());
    // Y grows downwards in Qt, so a smaller top means the larger label pushed the bounds upwards,
    // past even the bounds from before both patches.
    QVERIFY(a.bounds.top() < before.top());
}

// The moc output is included below because the Q_OBJECT class is defined in a source file and not
// a header; without it the class has no meta-object code to link against.
GLIMMORA_TEST_MAIN(TestStylePatch)
#include "tst_stylepatch.moc"
