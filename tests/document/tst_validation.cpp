/*
 * Checks, rule by rule, which document states validateDocument() accepts and which message it
 * gives for those it refuses. rules_data() pairs each state with the exact message expected, an
 * empty one meaning valid, and rules() runs once per row to compare verdict and message together.
 * The helpers build states that are valid as they stand, so a row can break a single rule and be
 * sure what caused the message. Rows follow the order in which the rules are applied, and some
 * break two rules at once to fix which message wins.
 */
#include "document/validation.h"
#include "support/testsession.h"

#include <QtTest>

#include <limits>

using namespace glimmora;

namespace {

// rules() compares messages for equality, so a change of wording in the validator has to be
// repeated here, punctuation included.
const QString kIdMessage = QStringLiteral("Ungültige Dokumentkennung.");
// At four bytes per pixel, 64 million pixels cost 256,000,000 bytes, less than the 268,435,456 of
// 256 MiB, so a single picture meets the pixel limit first.
const QString kBaseMessage = QStringLiteral(
    "Das Basisbild ist leer oder überschreitet die Bildgrenzen (64 Millionen Pixel, 256 MiB).");
const QString kBudgetMessage
    = QStringLiteral("Bild und Hintergrund überschreiten zusammen das Speicherbudget (256 MiB).");
const QString kCropMessage
    = QStringLiteral("Der Zuschnitt muss vollständig innerhalb des Bildes liegen.");
const QString kSettingsMessage = QStringLiteral("Der Hintergrund enthält ungültige Einstellungen.");
const QString kLimitMessage = QStringLiteral(
    "Der Hintergrund überschreitet die Bildgrenzen (64 Millionen Pixel). Abstand oder "
    "Seitenverhältnis verkleinern.");
const QString kCountMessage = QStringLiteral("Zu viele Bildobjekte (höchstens 10.000).");
const QString kUniqueMessage = QStringLiteral("Bildobjekte benötigen eindeutige Kennungen.");
const QString kInsertedMessage = QStringLiteral(
    "Ein eingefügtes Bild ist leer oder überschreitet das gemeinsame Speicherbudget (256 MiB).");
const QString kEmbeddedMessage
    = QStringLiteral("Nur Bildobjekte dürfen eingebettete Bilddaten enthalten.");
const QString kGeometryMessage
    = QStringLiteral("Ein Bildobjekt enthält ungültige Geometrie- oder Stilwerte.");
const QString kCurvedMessage = QStringLiteral(
    "Ein gebogener Pfeil benötigt zwei Endpunkte und einen Kontrollpunkt.");
const QString kStyleMessage = QStringLiteral("Der Stil passt nicht zum Bildobjekt.");
const QString kLinesMessage
    = QStringLiteral("Linien und Pfeile benötigen mindestens zwei Punkte.");
const QString kDimensionMessage = QStringLiteral("Die Bemaßung ist ungültig.");
const QString kAreaMessage
    = QStringLiteral("Das Bildobjekt benötigt eine Fläche mit positiver Breite und Höhe.");
const QString kPointMessage = QStringLiteral("Ungültige Punktkoordinaten im Bildobjekt.");
const QString kAlignmentMessage = QStringLiteral(
    "Text unterstützt linksbündige, zentrierte, rechtsbündige Ausrichtung oder Blocksatz.");
const QString kRedactionMessage = QStringLiteral(
    "Schwärzungen benötigen eine vollständig deckende Füllung und 100 % Deckkraft.");

// Ordered comparisons with NaN are false, so a check of the form "below minimum or above maximum"
// would let it through. The NaN rows guard against that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One-bit pictures keep the big fixtures cheap: the budget counts four bytes
// per pixel whatever the storage.
QImage mono(int width, int height) { return QImage(width, height, QImage::Format_Mono); }

// Sets only what the kind needs beyond the defaults of Annotation to pass validation. The default
// id is the same on each call, so a document with several objects needs explicit ids.
Annotation object(AnnotationKind kind, const QString& id = QStringLiteral("a"))
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    // Lines and arrows get bounds too, because the area rule (7.7) applies to them although they
    // are described by points.
    a.bounds = QRectF(2, 2, 20, 10);
    switch (kind) {
    case AnnotationKind::Arrow:
    case AnnotationKind::Line:
        a.points = {{2, 2}, {22, 12}};
        break;
    case AnnotationKind::Dimension:
        // The first two points differ in x, as a dimension that is not vertical requires. They
        // share y = 20, so switching on dimensionVertical alone makes the object invalid. The
        // third point is required as well.
        a.points = {{2, 20}, {40, 20}, {2, 10}};
        a.text = QStringLiteral("2 m");
        a.dimensionInput = QStringLiteral("2 m");
        break;
    case AnnotationKind::Image:
        a.image = QImage(4, 4, QImage::Format_ARGB32);
        // QImage leaves the pixels of a new picture uninitialised, so they are filled to give
        // defined content.
        a.image.fill(Qt::green);
        break;
    case AnnotationKind::Redaction:
        // The default fill has alpha 0, which a redaction may not have.
        a.fill = Qt::black;
        break;
    default:
        break;
    }
    return a;
}

// The base picture of 64 x 48 is what the crop rows measure against. The crop stays a default
// QRect, meaning none, and the background stays disabled.
DocumentState validState(QList<Annotation> annotations = {})
{
    DocumentState s;
    s.id = QStringLiteral("doc");
    s.baseImage = QImage(64, 48, QImage::Format_ARGB32);
    s.baseImage.fill(Qt::gray);
    s.annotations = std::move(annotations);
    return s;
}

// Applies the change to a valid object before the state is built. Being a template, it takes both
// lambdas and the function pointers from the tables below.
template <typename Change>
DocumentState withObject(AnnotationKind kind, Change change)
{
    Annotation a = object(kind);
    change(a);
    return validState({a});
}

} // namespace

// Qt Test runs the private slots as tests and finds rules_data() by its suffix, calling it before
// rules() to fill the table.
class TestValidation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rules_data();
    void rules();
    void errorIsClearedOnSuccess();
};

void TestValidation::rules_data()
{
    // QFETCH in rules() looks columns up by name and type, so both must match there.
    QTest::addColumn<DocumentState>("state");
    QTest::addColumn<QString>("message"); // empty: valid

    using K = AnnotationKind;
    const auto row = [](const char* tag, const DocumentState& state, const QString& message) {
        QTest::newRow(tag) << state << message;
    };

    row("valid, no objects", validState(), QString());
    {
        QList<Annotation> all;
        // The kinds are numbered 0 to 13. The number doubles as the id, since the default id would
        // make the objects duplicates.
        for (int k = 0; k < 14; ++k)
            all << object(K(k), QString::number(k));
        row("one valid object of every kind", validState(all), QString());
    }

    // 1. Document id.
    DocumentState s = validState();
    s.id.clear();
    row("1 empty id", s, kIdMessage);
    // This state has no base picture either, so the id message proves that the id is judged first.
    s = DocumentState();
    s.id = QString(129, u'x');
    row("1 long id before anything else", s, kIdMessage);
    s = validState();
    // 128 characters is the longest id accepted; the row above is one over.
    s.id = QString(128, u'x');
    row("1 id of 128", s, QString());

    // 2. Base image.
    s = validState();
    s.baseImage = QImage();
    row("2 null base", s, kBaseMessage);
    // One line of 32,768 pixels separates this row from the next, with the limit of 64,000,000 in
    // between. The width is also the longest side allowed, so the accepted row covers that bound
    // too.
    s.baseImage = mono(32768, 1954);
    row("2 64,028,672 pixels", s, kBaseMessage);
    s.baseImage = mono(32768, 1953);
    row("2 63,995,904 pixels", s, QString());
    // With only 327,690 pixels, the side length is the one limit broken.
    s.baseImage = mono(32769, 10);
    row("2 side over 32768", s, kBaseMessage);

    // 3. Base and background together, four bytes per pixel each: a picture
    // stored in fewer bytes still costs what it costs once decoded.
    s = validState();
    // The base costs 63,995,904 x 4 = 255,983,616 bytes and leaves 12,451,840 of the budget. The
    // grey background counts as 16,000,000 and is refused, though its 4,000,000 stored bytes would
    // fit. The background is not enabled here and is counted all the same.
    s.baseImage = mono(32768, 1953);
    s.background.image = QImage(2000, 2000, QImage::Format_Grayscale8);
    row("3 grey background over the shared budget", s, kBudgetMessage);
    s.background.image = mono(100, 100);
    row("3 small background within", s, QString());

    // 4. Crop.
    s = validState();
    s.crop = QRect(0, 0, 64, 48);
    row("4 crop equal to the image", s, QString());
    s.crop = QRect(0, 0, 65, 48);
    row("4 crop one pixel wider", s, kCropMessage);
    // A QRect of width and height 0 at the origin has right and bottom -1 and so equals a default
    // QRect, the value for no crop.
    s.crop = QRect(0, 0, 0, 0);
    row("4 zero rectangle is no crop", s, QString());
    // The rectangle is not normalised first: it lies within the picture once turned round, yet a
    // negative width is refused.
    s.crop = QRect(10, 10, -3, 5);
    row("4 inverted crop", s, kCropMessage);
    s.crop = QRect(-1, 0, 10, 10);
    row("4 crop left of the image", s, kCropMessage);

    // 5. Background layout, of the crop when there is one.
    s = validState();
    // The background is still disabled, so its settings must be valid even while it is not in use.
    s.background.shadow = 101;
    row("5 disabled background still judged", s, kSettingsMessage);
    s = validState();
    // 4000 x 16000 is exactly 64,000,000 pixels, so the picture alone passes and a padding of 1 is
    // enough to exceed the limit.
    s.baseImage = mono(4000, 16000);
    s.background.enabled = true;
    s.background.padding = 1;
    row("5 background over the pixel limit", s, kLimitMessage);
    // The crop leaves 60,000,000 pixels, which gives the same padding room.
    s.crop = QRect(0, 0, 4000, 15000);
    row("5 the crop is what gets laid out", s, QString());

    // 6. Object count.
    {
        QList<Annotation> many;
        Annotation a = object(K::Rectangle);
        // One object is reused with a new id each time; the list stores a copy, so earlier entries
        // keep theirs.
        for (int i = 0; i < 10'000; ++i) {
            a.id = QString::number(i);
            many << a;
        }
        row("6 10,000 objects", validState(many), QString());
        // This id cannot match a number from the loop, so the count is the only rule broken.
        a.id = QStringLiteral("one more");
        many << a;
        row("6 10,001 objects", validState(many), kCountMessage);
    }

    // 7.1 Object ids.
    row("7.1 empty id", validState({object(K::Rectangle, QString())}), kUniqueMessage);
    // An id that is too long gets the same message as an empty or repeated one.
    row("7.1 id of 129", validState({object(K::Rectangle, QString(129, u'x'))}), kUniqueMessage);
    // Ids must be unique across kinds, and the next row shows that case counts.
    row("7.1 duplicate", validState({object(K::Rectangle, "a"), object(K::Ellipse, "a")}), kUniqueMessage);
    row("7.1 ids differ in case", validState({object(K::Rectangle, "a"), object(K::Ellipse, "A")}), QString());

    // 7.2 Embedded pictures.
    row("7.2 image object without picture",
        withObject(K::Image, [](Annotation& a) { a.image = QImage(); }), kInsertedMessage);
    // The picture is tiny and well within the budget; it is refused because the kind may not carry
    // one.
    row("7.2 rectangle with picture",
        withObject(K::Rectangle, [](Annotation& a) { a.image = QImage(2, 2, QImage::Format_RGB32); }),
        kEmbeddedMessage);
    {
        Annotation first = object(K::Image, "first");
        first.image = mono(7000, 7500); // 210,000,000 budget bytes, about 200 MiB
        // The copy shares its pixel data with the first picture, but the budget counts each
        // object: 2 x 210,000,000 = 420,000,000 bytes, over 268,435,456.
        Annotation second = first;
        second.id = QStringLiteral("second");
        row("7.2 one picture of 200 MiB", validState({first}), QString());
        row("7.2 second picture of 200 MiB", validState({first, second}), kInsertedMessage);
        Annotation oversized = object(K::Image, "big");
        // 80,000 pixels are cheap, so this breaks only the limit on the side.
        oversized.image = mono(40000, 2);
        row("7.2 picture side over 32768", validState({oversized}), kInsertedMessage);
    }

    // 7.3 Geometry and style values.
    const struct {
        const char* tag;
        // A lambda converts to this pointer only if it captures nothing.
        void (*change)(Annotation&);
        // Accepted values sit on a limit or just inside it. The bounds case uses -10,000,000
        // because moveLeft() keeps the width of 20, which leaves the whole rectangle within the
        // limit there.
        bool valid;
    } values[] = {
        {"kind 14", [](Annotation& a) { a.kind = K(14); }, false},
        {"arrow head 4", [](Annotation& a) { a.arrowHeadStyle = ArrowHeadStyle(4); }, false},
        {"bounds NaN", [](Annotation& a) { a.bounds.setX(kNaN); }, false},
        {"bounds beyond 1e7", [](Annotation& a) { a.bounds.moveLeft(10'000'001); }, false},
        {"bounds at 1e7", [](Annotation& a) { a.bounds.moveLeft(-10'000'000); }, true},
        {"negative width", [](Annotation& a) { a.bounds.setWidth(-1); }, false},
        {"invalid stroke", [](Annotation& a) { a.stroke = QColor(); }, false},
        {"invalid fill", [](Annotation& a) { a.fill = QColor(); }, false},
        {"stroke width 1024", [](Annotation& a) { a.strokeWidth = 1024; }, true},
        {"stroke width 1024.5", [](Annotation& a) { a.strokeWidth = 1024.5; }, false},
        {"stroke width NaN", [](Annotation& a) { a.strokeWidth = kNaN; }, false},
        {"opacity 1.1", [](Annotation& a) { a.opacity = 1.1; }, false},
        {"rotation 360", [](Annotation& a) { a.rotationDegrees = 360; }, false},
        {"rotation negative", [](Annotation& a) { a.rotationDegrees = -0.1; }, false},
        {"rotation 359.9", [](Annotation& a) { a.rotationDegrees = 359.9; }, true},
        {"font size 0", [](Annotation& a) { a.fontSize = 0; }, false},
        {"font size 2048", [](Annotation& a) { a.fontSize = 2048; }, true},
        {"line height 24.9", [](Annotation& a) { a.lineHeight = 24.9; }, false},
        {"line height 400", [](Annotation& a) { a.lineHeight = 400; }, true},
        {"block size 1", [](Annotation& a) { a.blockSize = 1; }, false},
        {"block size 257", [](Annotation& a) { a.blockSize = 257; }, false},
        {"text of 100,000", [](Annotation& a) { a.text = QString(100'000, u'x'); }, true},
        {"text of 100,001", [](Annotation& a) { a.text = QString(100'001, u'x'); }, false},
        {"number 0", [](Annotation& a) { a.sequenceValue = 0; }, false},
        {"number 1,000,000", [](Annotation& a) { a.sequenceValue = 1'000'000; }, false},
        {"family of 201", [](Annotation& a) { a.fontFamily = QString(201, u'f'); }, false},
        {"one point", [](Annotation& a) { a.points = {{1, 1}}; }, false},
        {"two points on a rectangle", [](Annotation& a) { a.points = {{1, 1}, {2, 2}}; }, true},
        {"100,001 points", [](Annotation& a) { a.points.fill(QPointF(1, 1), 100'001); }, false},
        {"100,000 points", [](Annotation& a) { a.points.fill(QPointF(1, 1), 100'000); }, true},
    };
    // The changes are applied to a rectangle, which needs no points. That is why exactly one point
    // is refused here while two are accepted.
    for (const auto& value : values) {
        QTest::addRow("7.3 %s", value.tag)
            << withObject(K::Rectangle, value.change) << (value.valid ? QString() : kGeometryMessage);
    }

    // 7.4 Curved arrows.
    row("7.4 curved line", withObject(K::Line, [](Annotation& a) { a.curvedArrow = true; }), kCurvedMessage);
    // The arrow keeps its two end points, so the control point is missing.
    row("7.4 curved arrow with two points",
        withObject(K::Arrow, [](Annotation& a) { a.curvedArrow = true; }), kCurvedMessage);
    row("7.4 curved arrow with three points", withObject(K::Arrow, [](Annotation& a) {
            a.curvedArrow = true;
            a.points << QPointF(10, 0);
        }), QString());

    // 7.5 Appearances.
    row("7.5 step with shape appearance",
        withObject(K::Step, [](Annotation& a) { a.shapeAppearance = ShapeAppearance::Outline; }), kStyleMessage);
    row("7.5 ellipse with step appearance",
        withObject(K::Ellipse, [](Annotation& a) { a.stepAppearance = StepAppearance::Raised; }), kStyleMessage);
    // An appearance out of range gets the style message, unlike an arrow head out of range, which
    // rule 7.3 reports as geometry.
    row("7.5 step appearance 3",
        withObject(K::Step, [](Annotation& a) { a.stepAppearance = StepAppearance(3); }), kStyleMessage);
    row("7.5 rectangle filled", withObject(K::Rectangle, [](Annotation& a) {
            a.shapeAppearance = ShapeAppearance::Fill;
        }), QString());
    row("7.5 raised step",
        withObject(K::Step, [](Annotation& a) { a.stepAppearance = StepAppearance::Raised; }), QString());

    // 7.6 Kind rules.
    row("7.6 line without points", withObject(K::Line, [](Annotation& a) { a.points.clear(); }), kLinesMessage);
    // An empty list passes rule 7.3, which refuses a single point, and so reaches the rule for
    // lines and arrows.
    row("7.6 arrow without points", withObject(K::Arrow, [](Annotation& a) { a.points.clear(); }), kLinesMessage);
    row("7.6 polyline of three", withObject(K::Line, [](Annotation& a) { a.points << QPointF(30, 3); }), QString());
    const struct {
        const char* tag;
        // Each change starts from the points (2,20), (40,20) and (2,10), which measure 38 units
        // along x.
        void (*change)(Annotation&);
        bool valid;
    } dimensions[] = {
        {"two points", [](Annotation& a) { a.points.removeLast(); }, false},
        {"label of 351", [](Annotation& a) { a.text = QString(351, u'1'); }, false},
        {"label of 350", [](Annotation& a) { a.text = QString(350, u'1'); }, true},
        {"invalid plate colour", [](Annotation& a) { a.dimensionLabelBackgroundColor = QColor(); }, false},
        {"infinite fraction",
         [](Annotation& a) { a.dimensionLabelFraction = std::numeric_limits<double>::infinity(); }, false},
        {"style 2", [](Annotation& a) { a.dimensionStyle = 2; }, false},
        {"mechanical", [](Annotation& a) { a.dimensionStyle = 1; }, true},
        {"input not a value", [](Annotation& a) { a.dimensionInput = QStringLiteral("abc"); }, false},
        {"measuring only", [](Annotation& a) { a.dimensionInput.clear(); }, true},
        {"same x", [](Annotation& a) { a.points[1].setX(2); }, false},
        {"same x but vertical", [](Annotation& a) {
             // With x equal and y going from 20 to 40, only a vertical dimension has a length to
             // measure.
             a.points[1] = {2, 40};
             a.dimensionVertical = true;
         }, true},
        {"vertical with same y", [](Annotation& a) { a.dimensionVertical = true; }, false},
        {"NaN x judged here, not as a point", [](Annotation& a) { a.points[0].setX(kNaN); }, false},
        {"label beyond the limit", [](Annotation& a) { a.dimensionLabelFraction = 1e6; }, false},
    };
    for (const auto& d : dimensions) {
        QTest::addRow("7.6 dimension %s", d.tag)
            << withObject(K::Dimension, d.change) << (d.valid ? QString() : kDimensionMessage);
    }

    // 7.7 Area, for every kind.
    row("7.7 rectangle of width 0",
        withObject(K::Rectangle, [](Annotation& a) { a.bounds.setWidth(0); }), kAreaMessage);
    // The points are untouched and fine; the bounds alone are judged, so even a level line needs
    // some height.
    row("7.7 horizontal line of height 0",
        withObject(K::Line, [](Annotation& a) { a.bounds.setHeight(0); }), kAreaMessage);

    // 7.8 Points.
    row("7.8 point beyond 1e7",
        withObject(K::Line, [](Annotation& a) { a.points[1].setX(10'000'001); }), kPointMessage);
    row("7.8 NaN point",
        withObject(K::Arrow, [](Annotation& a) { a.points[0].setY(kNaN); }), kPointMessage);
    // A vertical dimension measures along y, so NaN in x passes the dimension rule and is caught
    // by the point rule. In 7.6 the same NaN lies on the measured axis and gets the dimension
    // message.
    row("7.8 NaN across a vertical dimension", withObject(K::Dimension, [](Annotation& a) {
            a.dimensionVertical = true;
            a.points[1] = {2, 40};
            a.points[0].setX(kNaN);
        }), kPointMessage);

    // 7.9 Text alignment, for every kind.
    row("7.9 centre with a vertical flag",
        withObject(K::Text, [](Annotation& a) { a.textAlignment = Qt::AlignHCenter | Qt::AlignTop; }),
        kAlignmentMessage);
    // An alignment of 0 is refused on an arrow too, so objects of any kind must keep a valid
    // value.
    row("7.9 arrow with alignment 0",
        withObject(K::Arrow, [](Annotation& a) { a.textAlignment = 0; }), kAlignmentMessage);
    row("7.9 justified", withObject(K::Text, [](Annotation& a) { a.textAlignment = Qt::AlignJustify; }),
        QString());

    // 7.10 Redactions.
    row("7.10 opacity 0.999", withObject(K::Redaction, [](Annotation& a) { a.opacity = 0.999; }),
        kRedactionMessage);
    // 254 of 255 is not fully opaque, and a redaction may let nothing show through. The opacity of
    // 0.999 above passes the general rule 7.3 and fails for the same reason.
    row("7.10 fill alpha 254",
        withObject(K::Redaction, [](Annotation& a) { a.fill.setAlpha(254); }), kRedactionMessage);

    // The first broken rule decides.
    Annotation twice = object(K::Line, QString());
    twice.points.clear();
    row("order: id before points", validState({twice}), kUniqueMessage);
    s = validState({object(K::Rectangle, "a"), object(K::Rectangle, "a")});
    s.crop = QRect(0, 0, 100, 100);
    row("order: crop before objects", s, kCropMessage);
}

// The second call checks that the error pointer is optional and that leaving it out does not
// change the verdict.
void TestValidation::rules()
{
    QFETCH(DocumentState, state);
    QFETCH(QString, message);
    QString error;
    QCOMPARE(validateDocument(state, &error), message.isEmpty());
    QCOMPARE(error, message);
    QCOMPARE(validateDocument(state, nullptr), message.isEmpty());
}

// rules() starts with an empty string and so could not notice an old message left in place; this
// starts with one.
void TestValidation::errorIsClearedOnSuccess()
{
    QString error = QStringLiteral("stale");
    QVERIFY(validateDocument(validState(), &error));
    QVERIFY(error.isEmpty());
}

GLIMMORA_TEST_MAIN(TestValidation)
#include "tst_validation.moc"
