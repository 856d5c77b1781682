/*
 * Checks the plain value types of a document: what they hold when newly made, how enum values turn
 * into names and back, when two backgrounds are equal, and which kinds count as image filters or
 * privacy objects. The name tests run once per row supplied by the method with the same name and
 * the suffix _data. Their tables list names in order of numeric value, so they fix the enum
 * numbers as well as the spelling.
 */
#include "document/annotation.h"
#include "document/documentstate.h"
#include "support/testsession.h"

#include <QtTest>

using namespace glimmora;

class TestValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void annotationDefaults();
    void documentDefaults();
    void kindNames_data();
    void kindNames();
    void smallEnumNames_data();
    void smallEnumNames();
    void fromNameRefusals_data();
    void fromNameRefusals();
    void outOfRangeNamesAreEmpty();
    void backgroundEquality();
    void kindPredicates();
};

// Other code may start from a default annotation and set only what differs, so a changed default
// alters such objects without an error. The id and the bounds start empty and have to be supplied.
void TestValues::annotationDefaults()
{
    const Annotation a;
    QCOMPARE(a.kind, AnnotationKind::Rectangle);
    QVERIFY(a.id.isEmpty());
    QVERIFY(!a.canvasOverlay && !a.curvedArrow && !a.doubleHeaded);
    QCOMPARE(a.arrowHeadStyle, ArrowHeadStyle::Classic);
    QCOMPARE(a.bounds, QRectF(0, 0, 0, 0));
    QVERIFY(a.points.isEmpty());
    QCOMPARE(a.stroke, QColor(QStringLiteral("#dc3545")));
    // Only the transparency is fixed here; the colour behind alpha 0 is left open.
    QCOMPARE(a.fill.alpha(), 0);
    QCOMPARE(a.strokeWidth, 3.0);
    QCOMPARE(a.opacity, 1.0);
    QCOMPARE(a.rotationDegrees, 0.0);
    QVERIFY(a.image.isNull());
    QCOMPARE(a.fontFamily, QStringLiteral("Sans Serif"));
    QCOMPARE(a.fontSize, 24.0);
    // textAlignment is a plain int, and QCOMPARE wants both sides of one type, hence the cast.
    QCOMPARE(a.textAlignment, int(Qt::AlignLeft));
    QCOMPARE(a.lineHeight, 100.0);
    QVERIFY(!a.bold && !a.italic && !a.underline && !a.strikeOut);
    QCOMPARE(a.blockSize, 12);
    QCOMPARE(a.sequenceValue, 1);
    QCOMPARE(a.stepAppearance, StepAppearance::Outlined);
    QCOMPARE(a.shapeAppearance, ShapeAppearance::Automatic);
    QVERIFY(!a.dimensionVertical && !a.dimensionShortWitnessLines
            && !a.dimensionLabelBackgroundEnabled);
    QCOMPARE(a.dimensionStyle, 0);
    QCOMPARE(a.dimensionLabelBackgroundColor, QColor(Qt::white));
    QCOMPARE(a.dimensionLabelFraction, 0.5);
    QVERIFY(a.dimensionInput.isEmpty());
}

void TestValues::documentDefaults()
{
    const DocumentState s;
    QVERIFY(s.id.isEmpty());
    QVERIFY(s.baseImage.isNull());
    QVERIFY(s.annotations.isEmpty());
    QCOMPARE(s.crop, QRect());
    // right() is left + width - 1, so an empty rectangle at the origin gives 0 + 0 - 1 = -1.
    QCOMPARE(s.crop.right(), -1);
    QVERIFY(s.dimensionReference.isEmpty() && s.dimensionFormat.isEmpty());
    // QCOMPARE allows doubles a small relative tolerance, but against 0.0 that shrinks to nothing,
    // so the value must be exactly zero.
    QCOMPARE(s.unitsPerPixel, 0.0);

    const BackgroundStyle& b = s.background;
    QVERIFY(!b.enabled);
    QCOMPARE(b.kind, BackgroundKind::Gradient);
    QCOMPARE(b.color, QColor(QStringLiteral("#667eea")));
    QCOMPARE(b.color2, QColor(QStringLiteral("#ee7aa8")));
    QCOMPARE(b.color3, QColor(QStringLiteral("#ffd29b")));
    QVERIFY(b.image.isNull());
    QCOMPARE(b.padding, 64);
    QCOMPARE(b.inset, 0);
    QCOMPARE(b.shadow, 35);
    QCOMPARE(b.radius, 16);
    QCOMPARE(b.alignment, 132);
    QCOMPARE(b.offsetX, 0);
    QCOMPARE(b.offsetY, 0);
    QCOMPARE(b.aspectWidth, -1);
    QCOMPARE(b.aspectHeight, -1);
}

void TestValues::kindNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    // The index is the enum value: "arrow" is 0 and "dimension" is 13. A name inserted in the
    // middle would shift those after it.
    const char* names[] = {"arrow", "line", "rectangle", "ellipse", "text",
                           "highlight", "redaction", "pixelate", "step", "blur",
                           "blur-smooth", "image", "spotlight", "dimension"};
    for (int i = 0; i < 14; ++i)
        QTest::newRow(names[i]) << i << QString::fromLatin1(names[i]);
}

// Goes from number to name and back, so two kinds sharing a name would fail on the way back.
void TestValues::kindNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(annotationKindName(AnnotationKind(value)), name);
    const auto back = annotationKindFromName(name);
    // QVERIFY leaves the test on failure, so the optional is not dereferenced when empty.
    QVERIFY(back.has_value());
    QCOMPARE(int(*back), value);
}

void TestValues::smallEnumNames_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    const struct {
        // smallEnumNames() picks the functions to call by this text, so both places must spell it
        // alike.
        const char* enumeration;
        QStringList names;
    } tables[] = {
        {"arrowHead", {"classic", "open", "stealth", "block"}},
        {"step", {"outlined", "flat", "raised"}},
        {"shape", {"automatic", "outline", "outline-and-fill", "fill"}},
        {"background", {"solid", "gradient", "image", "blurred"}},
        {"dimensionStyle", {"architectural", "mechanical"}},
    };
    for (const auto& table : tables) {
        for (int i = 0; i < table.names.size(); ++i) {
            // The tag joins table and index, for example "step-2" for "raised".
            QTest::addRow("%s-%d", table.enumeration, i)
                << QString::fromLatin1(table.enumeration) << i << table.names.at(i);
        }
    }
}

void TestValues::smallEnumNames()
{
    QFETCH(QString, enumeration);
    QFETCH(int, value);
    QFETCH(QString, name);
    if (enumeration == u"arrowHead") {
        QCOMPARE(arrowHeadStyleName(ArrowHeadStyle(value)), name);
        // Comparing with an optional makes an unknown name a plain mismatch, with no need to
        // unwrap the result first.
        QCOMPARE(arrowHeadStyleFromName(name), std::optional(ArrowHeadStyle(value)));
    } else if (enumeration == u"step") {
        QCOMPARE(stepAppearanceName(StepAppearance(value)), name);
        QCOMPARE(stepAppearanceFromName(name), std::optional(StepAppearance(value)));
    } else if (enumeration == u"shape") {
        QCOMPARE(shapeAppearanceName(ShapeAppearance(value)), name);
        QCOMPARE(shapeAppearanceFromName(name), std::optional(ShapeAppearance(value)));
    } else if (enumeration == u"background") {
        // Backgrounds and dimension styles are checked from value to name only.
        QCOMPARE(backgroundKindName(BackgroundKind(value)), name);
    } else {
        // Whatever matched no branch above ends here as a dimension style, so a new table needs
        // its own branch.
        QCOMPARE(dimensionStyleName(value), name);
    }
}

// Names must match exactly: case and blanks count, and nothing is trimmed.
void TestValues::fromNameRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("capital") << QStringLiteral("Arrow");
    QTest::newRow("trailing blank") << QStringLiteral("arrow ");
    QTest::newRow("leading blank") << QStringLiteral(" line");
    QTest::newRow("empty") << QString();
    // Longer than "blur" and shorter than "blur-smooth", so matching by prefix in either direction
    // would be caught.
    QTest::newRow("prefix") << QStringLiteral("blur-");
    // The number of a value is not accepted in place of its name.
    QTest::newRow("number") << QStringLiteral("0");
}

void TestValues::fromNameRefusals()
{
    QFETCH(QString, name);
    QVERIFY(!annotationKindFromName(name));
    QVERIFY(!arrowHeadStyleFromName(name));
    QVERIFY(!stepAppearanceFromName(name));
    QVERIFY(!shapeAppearanceFromName(name));
}

// Uses the first number past the end, such as 14 after the kinds 0 to 13, and -1 below the start.
// The answer must be an empty name.
void TestValues::outOfRangeNamesAreEmpty()
{
    QVERIFY(annotationKindName(AnnotationKind(14)).isEmpty());
    QVERIFY(annotationKindName(AnnotationKind(-1)).isEmpty());
    QVERIFY(arrowHeadStyleName(ArrowHeadStyle(4)).isEmpty());
    QVERIFY(stepAppearanceName(StepAppearance(3)).isEmpty());
    QVERIFY(shapeAppearanceName(ShapeAppearance(-1)).isEmpty());
    QVERIFY(backgroundKindName(BackgroundKind(4)).isEmpty());
    QVERIFY(dimensionStyleName(2).isEmpty());
    // A present value 0 is not the same as no value.
    QCOMPARE(arrowHeadStyleFromName(QStringLiteral("classic")), std::optional(ArrowHeadStyle::Classic));
}

void TestValues::backgroundEquality()
{
    BackgroundStyle a;
    BackgroundStyle b;
    QVERIFY(a == b);

    a.image = QImage(4, 4, QImage::Format_ARGB32);
    a.image.fill(Qt::red);
    // A plain assignment would share the data, and equality could then hold without looking at the
    // pixels.
    b.image = a.image.copy(); // separate data, same pixels
    QVERIFY(a == b);
    // (3, 3) is the last pixel of the 4 x 4 picture, so the comparison has to reach the end.
    b.image.setPixel(3, 3, qRgb(0, 0, 255));
    QVERIFY(!(a == b));

    // Each check starts again from an equal copy, so a single field makes the difference and a
    // field left out of the comparison shows up.
    b = a;
    b.aspectHeight = 9;
    QVERIFY(!(a == b));
    b = a;
    b.color3 = QColor(1, 2, 3);
    QVERIFY(!(a == b));
    b = a;
    b.offsetY = 1;
    QVERIFY(!(a == b));
}

// Collecting the numbers catches kinds wrongly included as well as those left out. The two lists
// differ by 6, the redaction, which is private but not an image filter.
void TestValues::kindPredicates()
{
    QList<int> filters;
    QList<int> privacy;
    for (int k = 0; k < 14; ++k) {
        if (isImageFilterAnnotation(AnnotationKind(k)))
            filters << k;
        if (isPrivacyAnnotation(AnnotationKind(k)))
            privacy << k;
    }
    QCOMPARE(filters, (QList<int>{7, 9, 10}));
    QCOMPARE(privacy, (QList<int>{6, 7, 9, 10}));
}

GLIMMORA_TEST_MAIN(TestValues)
#include "tst_values.moc"
