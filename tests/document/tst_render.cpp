/*
 * Renders small synthetic pictures through renderDocument and renderAnnotations and compares the
 * result pixel by pixel. Helpers at the top build pictures, objects and documents, and read
 * results back as ink rows or as a correlation with the original. Expected values are worked out
 * by hand, taken from a direct call of the region filters, or taken from a second rendering of a
 * related document. Exact equality is used where pixels must be copied or replaced, and a small
 * tolerance where colours are blended. The last test combines the concealers with the ways of
 * rendering and checks that a pattern beneath them can no longer be recognised.
 */
#include "document/background.h"
#include "document/concealfilters.h"
#include "document/render.h"
#include "support/secretpattern.h"
#include "support/testsession.h"

#include <QColor>
#include <QColorSpace>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTransform>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace glimmora;
using glimmora::test::secretPattern;

namespace {

QImage filled(QSize size, QColor colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

QImage noise(QSize size, quint32 seed, bool opaque)
{
    QImage image(size, QImage::Format_ARGB32);
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        // Random 32-bit values may be written directly because ARGB32 is not premultiplied: any
        // mix of alpha and colour bytes is valid. In a premultiplied format a colour byte above
        // its alpha would not be.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = opaque ? random.generate() | 0xff000000u : random.generate();
    }
    return image;
}

// Fields not set here keep their defaults. Tests that put two objects into one list pass different
// ids.
Annotation object(AnnotationKind kind, QRectF bounds, const QString& id = QStringLiteral("a"))
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.bounds = bounds;
    return a;
}

DocumentState document(QImage base, QList<Annotation> annotations = {})
{
    DocumentState state;
    // The id must not be empty, or renderDocument refuses the document, as
    // invalidDocumentIsRefused shows.
    state.id = QStringLiteral("doc");
    state.baseImage = std::move(base);
    state.annotations = std::move(annotations);
    return state;
}

BackgroundStyle solidBackground(QColor colour, int padding)
{
    BackgroundStyle style;
    style.enabled = true;
    style.kind = BackgroundKind::Solid;
    style.color = colour;
    style.padding = padding;
    // Without a shadow and rounded corners, the padding is one flat colour and the image keeps its
    // corners, so single pixels can be compared exactly.
    style.shadow = 0;
    style.radius = 0;
    return style;
}

// The tolerance is inclusive and applies to each channel separately, alpha included. It absorbs
// rounding in blends, where half of 255 may come out as 127 or 128.
bool near(QColor a, QColor b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance
        && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QByteArray describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha())
        .toLatin1();
}

// A macro rather than a function, because QVERIFY2 returns from the function it stands in and must
// end the test itself. The arguments are evaluated more than once, so they must have no side
// effects.
#define VERIFY_NEAR(actual, expected)                                                            \
    QVERIFY2(near((actual), (expected)),                                                         \
             QByteArray(describe(actual) + " instead of " + describe(expected)).constData())

// Rows (top to bottom) or columns holding pixels for which `ink` is true.
QList<int> inkRows(const QImage& image, const QRect& area, auto ink)
{
    QList<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (ink(image.pixelColor(x, y))) {
                rows.append(y);
                // One pixel is enough for a row. Leaving here keeps each row in the list once and
                // in ascending order, which runStarts depends on.
                break;
            }
        }
    }
    return rows;
}

// First rows of the runs of consecutive rows.
QList<int> runStarts(const QList<int>& rows)
{
    QList<int> starts;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row starts a run unless it directly follows the one before: 10, 11, 12, 40, 41 gives
        // 10 and 40. Testing i == 0 first keeps at(i - 1) from reading before the list.
        if (i == 0 || rows.at(i) != rows.at(i - 1) + 1)
            starts.append(rows.at(i));
    }
    return starts;
}

// Pearson correlation of one channel of two pictures over a rectangle; 0
// when either side is constant there (nothing can be read from it).
enum class Channel { Luminance, Alpha };

// The rectangle is given in the coordinates of b, and aOrigin is added only when reading a. That
// lets a be a larger canvas in which b's picture starts at aOrigin. Both areas must lie inside
// their pictures, as nothing is clipped here.
double correlation(const QImage& a, QPoint aOrigin, const QImage& b, QRect r, Channel channel)
{
    auto value = [channel](QRgb p) {
        return channel == Channel::Alpha ? double(qAlpha(p))
                                         : 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
    };
    // One pass collects the sums, the sums of squares and the sum of products; the means are taken
    // out afterwards.
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = double(r.width()) * r.height();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const double va = value(a.pixel(QPoint(x, y) + aOrigin));
            const double vb = value(b.pixel(x, y));
            sa += va;
            sb += vb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
        }
    }
    // Sum of squared deviations from the mean, without a second pass. For the values 0 and 2 it is
    // 4 - 2 * 2 / 2 = 2, the same as 1 + 1 around the mean of 1.
    const double varA = saa - sa * sa / n;
    const double varB = sbb - sb * sb / n;
    // Prevents a division by zero when one side is flat, as under a redaction. The small threshold
    // also catches what rounding leaves of a zero.
    if (varA < 1e-6 || varB < 1e-6)
        return 0.0;
    return (sab - sa * sb / n) / std::sqrt(varA * varB);
}

// Overlay and BlurredBackdrop both switch on the same blurred background and differ only in the
// object's canvasOverlay flag. The two rotated modes turn the object by 0.01 degrees, just enough
// to leave the aligned path.
enum class Mode { Plain, Overlay, BlurredBackdrop, Rotated, AlphaPattern, AlphaPatternRotated };

} // namespace

// Lets QFETCH and addColumn carry these types. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Annotation)
Q_DECLARE_METATYPE(Mode)

class TestRender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void annotationTransformRotatesAboutCentre();
    void plainDocumentIsExactCopy_data();
    void plainDocumentIsExactCopy();
    void invalidDocumentIsRefused();
    void overlayObjectsReachThePadding();
    void overlayFrameComesFromBaseImage();
    void concealerPaths_data();
    void concealerPaths();
    void rotatedConcealerKeepsOutsidePixels();
    void worldScaleScalesBlocks_data();
    void worldScaleScalesBlocks();
    void devicePixelRatioDoesNotMoveConcealers();
    void paintedKinds_data();
    void paintedKinds();
    void redactionIsAlwaysOpaque_data();
    void redactionIsAlwaysOpaque();
    void freehandHighlightMultiplies();
    void textParagraphsWithLineHeight();
    void plainTextStaysInItsBox();
    void stepNumberShrinksToFit();
    void spotlight();
    void renderAnnotationsEdges();
    void opaqueAndTranslucentPicturesAgree();
    void everyPixelOpaqueFindsOneTranslucentPixel_data();
    void everyPixelOpaqueFindsOneTranslucentPixel();

    void concealedContentDoesNotSurvive_data();
    void concealedContentDoesNotSurvive();
};

void TestRender::annotationTransformRotatesAboutCentre()
{
    Annotation a = object(AnnotationKind::Rectangle, QRectF(10, 10, 20, 10));
    QVERIFY(annotationTransform(a).isIdentity());
    a.rotationDegrees = 90;
    const QTransform t = annotationTransform(a);
    // The centre of the 20 by 10 rectangle at (10, 10) is (20, 15), and a rotation about it must
    // leave that point in place.
    QCOMPARE(t.map(QPointF(20, 15)), QPointF(20, 15));
    // Positive angles turn clockwise on screen: right of the centre becomes
    // below it.
    const QPointF turned = t.map(QPointF(30, 15));
    // The point ten pixels right of the centre has to land ten pixels below it, at (20, 25). The
    // tolerance is for the trigonometry.
    QVERIFY(std::abs(turned.x() - 20) < 1e-9 && std::abs(turned.y() - 25) < 1e-9);
    // Not a number is not zero, so it must not be treated as the unturned case and get the
    // identity.
    a.rotationDegrees = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(!annotationTransform(a).isIdentity());
}

void TestRender::plainDocumentIsExactCopy_data()
{
    QTest::addColumn<QImage>("base");
    QTest::addColumn<QRect>("crop");

    const QImage translucent = noise(QSize(37, 23), 1, false);
    QTest::newRow("translucent ARGB32") << translucent << QRect();
    // Starts from opaque noise, so that dropping the alpha channel here does not change the
    // colours.
    QTest::newRow("RGB32") << noise(QSize(20, 30), 2, true).convertToFormat(QImage::Format_RGB32)
                           << QRect();
    QTest::newRow("premultiplied")
        << translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied) << QRect();
    QTest::newRow("cropped") << translucent << QRect(5, 3, 20, 11);
    // The same pixels with metadata attached. None of it may reach the result, which is checked
    // after the pixels.
    QImage tagged = translucent;
    tagged.setDevicePixelRatio(2.0);
    tagged.setText(QStringLiteral("Author"), QStringLiteral("someone"));
    tagged.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("ratio, text and colour space") << tagged << QRect();
}

void TestRender::plainDocumentIsExactCopy()
{
    QFETCH(QImage, base);
    QFETCH(QRect, crop);
    DocumentState state = document(base);
    state.crop = crop;
    QString error = QStringLiteral("stale");
    const QImage out = renderDocument(state, &error);
    QVERIFY2(!out.isNull(), qPrintable(error));
    QVERIFY(error.isEmpty());
    // Converted from the base under test and not from the original noise: premultiplying
    // translucent pixels loses precision, and that loss is already in the input.
    QImage expected = base.convertToFormat(QImage::Format_ARGB32);
    if (!crop.isNull())
        expected = expected.copy(crop);
    QCOMPARE(out.format(), QImage::Format_ARGB32);
    QCOMPARE(out.devicePixelRatio(), 1.0);
    QCOMPARE(out.size(), expected.size());
    // Comparing raw bytes also covers the colour bytes of fully transparent pixels, which look
    // alike whatever they hold. Only width * 4 bytes of each line are pixels.
    for (int y = 0; y < out.height(); ++y)
        QVERIFY(std::memcmp(out.constScanLine(y), expected.constScanLine(y), out.width() * 4) == 0);
    QVERIFY(out.textKeys().isEmpty());
    QVERIFY(!out.colorSpace().isValid());
}

void TestRender::invalidDocumentIsRefused()
{
    DocumentState state = document(filled(QSize(10, 10), Qt::white));
    state.id.clear();
    QString error;
    QVERIFY(renderDocument(state, &error).isNull());
    QCOMPARE(error, QStringLiteral("Ungültige Dokumentkennung."));
    // Leaving out the message pointer must work on the failing path too.
    QVERIFY(renderDocument(state).isNull());

    state = document(filled(QSize(10, 10), Qt::white));
    // The crop would reach to 15 in a picture of 10 by 10 pixels.
    state.crop = QRect(5, 5, 10, 10);
    QVERIFY(renderDocument(state, &error).isNull());
    QCOMPARE(error, QStringLiteral("Der Zuschnitt muss vollständig innerhalb des Bildes liegen."));
}

// A canvas-overlay object is drawn on the composed picture, so it reaches
// over the padding; without the flag it is cut at the image edge.
void TestRender::overlayObjectsReachThePadding()
{
    // In image coordinates the box runs from -10 to 20. With a padding of 20 the image starts at
    // (20, 20), so on the canvas the box spans 10 to 40 and lies partly over the padding.
    Annotation box = object(AnnotationKind::Rectangle, QRectF(-10, -10, 30, 30));
    box.fill = Qt::green;
    box.strokeWidth = 0;
    DocumentState state = document(filled(QSize(60, 40), Qt::white), {box});
    state.background = solidBackground(Qt::blue, 20);

    QImage out = renderDocument(state);
    QCOMPARE(out.size(), QSize(100, 80));
    // Canvas pixel (12, 12) is (-8, -8) in the image: inside the box but outside the picture, so
    // the box is cut off here.
    QCOMPARE(out.pixelColor(12, 12), QColor(Qt::blue));
    QCOMPARE(out.pixelColor(22, 22), QColor(Qt::green));
    QCOMPARE(out.pixelColor(50, 50), QColor(Qt::white));

    state.annotations[0].canvasOverlay = true;
    out = renderDocument(state);
    QCOMPARE(out.pixelColor(12, 12), QColor(Qt::green));
    QCOMPARE(out.pixelColor(22, 22), QColor(Qt::green));
    QCOMPARE(out.pixelColor(5, 5), QColor(Qt::blue));
    QCOMPARE(out.pixelColor(50, 50), QColor(Qt::white));

    // Cropped: the offset follows the crop, so the object stays on the
    // same image pixels.
    state.crop = QRect(5, 5, 40, 30);
    out = renderDocument(state);
    QCOMPARE(out.size(), QSize(80, 70));
    // With the crop at (5, 5), image pixel p lies at p - 5 + 20 on the canvas. The box ends at
    // image position 20, which is canvas 35, so 34 is still green and 36 is white.
    QCOMPARE(out.pixelColor(20 + 14, 20 + 14), QColor(Qt::green));
    QCOMPARE(out.pixelColor(20 + 16, 20 + 16), QColor(Qt::white));
    // Canvas (22, 12) is image (7, -3), above the picture, where only an overlay object can paint.
    QCOMPARE(out.pixelColor(20 + 2, 20 - 8), QColor(Qt::green));
}

// With an overlay object present the frame shows the base image with every
// object drawn once on top, while the blurred backdrop is made from the
// annotated picture.
void TestRender::overlayFrameComesFromBaseImage()
{
    Annotation wash = object(AnnotationKind::Rectangle, QRectF(0, 0, 40, 40), QStringLiteral("w"));
    // Half-transparent red over white leaves green and blue at 255 * 127 / 255 = 127. Laid on
    // twice it would leave about 63, so the probe in the frame tells one pass from two.
    wash.fill = QColor(255, 0, 0, 128);
    wash.strokeWidth = 0;
    Annotation marker = object(AnnotationKind::Rectangle, QRectF(1, 1, 2, 2), QStringLiteral("m"));
    // This tiny object is here to bring an overlay into the document. It stays clear of the probe
    // at the centre.
    marker.canvasOverlay = true;
    marker.strokeWidth = 0;
    DocumentState state = document(filled(QSize(40, 40), Qt::white), {wash, marker});
    state.background.enabled = true;
    state.background.kind = BackgroundKind::Blurred;
    state.background.padding = 30;
    state.background.shadow = 0;
    state.background.radius = 0;

    const QImage out = renderDocument(state);
    QCOMPARE(out.size(), QSize(100, 100));
    const QColor once(255, 127, 127);
    VERIFY_NEAR(out.pixelColor(50, 50), once);
    // The corner lies in the backdrop. It can only have the washed colour if the backdrop was
    // blurred from the annotated picture; the base image alone would give white.
    VERIFY_NEAR(out.pixelColor(3, 3), once);
}

// Exactly 0 degrees filters the aligned rectangle; anything else takes the
// masked path, whose tiles are anchored at the turned object's bounding box.
void TestRender::concealerPaths_data()
{
    QTest::addColumn<Annotation>("annotation");
    QTest::addColumn<bool>("aligned");

    for (const auto kind : {AnnotationKind::Pixelate, AnnotationKind::Blur,
                            AnnotationKind::BlurSmooth}) {
        // Fractional bounds, so that the rounding to whole pixels is tested along with the choice
        // of path.
        Annotation a = object(kind, QRectF(10.4, 8.6, 30, 20));
        a.blockSize = 6;
        const QByteArray name = annotationKindName(kind).toLatin1();
        QTest::newRow(QByteArray(name + " at 0").constData()) << a << true;
        // The turn moves the edges by far less than a pixel, yet it must already select the masked
        // path.
        a.rotationDegrees = 0.01;
        QTest::newRow(QByteArray(name + " at 0.01").constData()) << a << false;
    }
}

void TestRender::concealerPaths()
{
    QFETCH(Annotation, annotation);
    QFETCH(bool, aligned);
    const QImage base = noise(QSize(60, 40), 5, true);
    const QImage out = renderAnnotations(base, {annotation}, QTransform());

    QImage viaAligned = base;
    // The region grows outwards to whole pixels: 10.4 to 40.4 becomes columns 10 to 40, and 8.6 to
    // 28.6 becomes rows 8 to 28.
    const QRect region = annotation.bounds.toAlignedRect();
    if (annotation.kind == AnnotationKind::Pixelate)
        pixelateImageRegion(viaAligned, region, QSize(6, 6));
    else
        blurImageRegion(viaAligned, region, QSize(6, 6), annotation.kind == AnnotationKind::Blur);
    // Works in both directions. Unturned objects must match the direct filter call exactly, and
    // turned ones must differ from it, which shows that the other path was taken.
    QCOMPARE(out == viaAligned, aligned);
    // A concealer that did nothing would also differ from the filtered picture, so that case is
    // excluded here.
    QVERIFY(out != base);
}

// A turned concealer replaces exactly the pixels whose centres lie inside
// the turned rectangle.
void TestRender::rotatedConcealerKeepsOutsidePixels()
{
    const QImage base = noise(QSize(120, 100), 9, true);
    for (const auto kind : {AnnotationKind::Pixelate, AnnotationKind::Blur,
                            AnnotationKind::BlurSmooth}) {
        // Turned by 30 degrees about (60, 50), the rectangle spans roughly x 26 to 94 and y 22 to
        // 78. It stays within the picture, so the picture's edge does not affect the count.
        Annotation a = object(kind, QRectF(30, 35, 60, 30));
        a.rotationDegrees = 30;
        const QImage out = renderAnnotations(base, {a}, QTransform());
        QPainterPath rect;
        rect.addRect(a.bounds);
        const QPainterPath turned = annotationTransform(a).map(rect);
        int changedInside = 0;
        int inside = 0;
        for (int y = 0; y < base.height(); ++y) {
            for (int x = 0; x < base.width(); ++x) {
                // Pixel (x, y) covers a unit square whose centre is half a pixel further on.
                // Testing the corner instead would shift the expected shape by half a pixel.
                const QPointF centre(x + 0.5, y + 0.5);
                if (turned.contains(centre)) {
                    ++inside;
                    changedInside += out.pixel(x, y) != base.pixel(x, y);
                } else {
                    QCOMPARE(out.pixel(x, y), base.pixel(x, y));
                }
            }
        }
        // Not all pixels need to change, since a filtered value can happen to equal the original.
        // Of about 1800 pixels inside, more than 1620 have to differ.
        QVERIFY(changedInside > inside * 9 / 10);
        QCOMPARE(out.format(), QImage::Format_ARGB32);
    }
}

void TestRender::worldScaleScalesBlocks_data()
{
    QTest::addColumn<AnnotationKind>("kind");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("block");

    QTest::newRow("pixelate halved") << AnnotationKind::Pixelate << 8 << 0.5 << QSize(4, 4);
    // 4 * 0.1 would be 0.4, and a block needs at least one pixel.
    QTest::newRow("pixelate never below 1") << AnnotationKind::Pixelate << 4 << 0.1 << QSize(1, 1);
    QTest::newRow("blur halved") << AnnotationKind::Blur << 8 << 0.5 << QSize(4, 4);
    QTest::newRow("smooth doubled") << AnnotationKind::BlurSmooth << 3 << 2.0 << QSize(6, 6);
}

void TestRender::worldScaleScalesBlocks()
{
    QFETCH(AnnotationKind, kind);
    QFETCH(int, blockSize);
    QFETCH(double, scale);
    QFETCH(QSize, block);
    const QImage base = noise(QSize(80, 60), 13, true);
    Annotation a = object(kind, QRectF(10, 10, 50, 30));
    a.blockSize = blockSize;
    const QTransform world = QTransform::fromScale(scale, scale);
    const QImage out = renderAnnotations(base, {a}, world);

    QImage expected = base;
    // The bounds are scaled first and rounded to pixels afterwards. In the doubled row the region
    // runs from (20, 20) for 100 by 60 pixels, past the edge of the 80 by 60 picture, so clipping
    // is compared as well.
    const QRect region = world.mapRect(a.bounds).toAlignedRect();
    if (kind == AnnotationKind::Pixelate)
        pixelateImageRegion(expected, region, block);
    else
        blurImageRegion(expected, region, block, kind == AnnotationKind::Blur);
    QCOMPARE(out, expected);
}

// The world transform ends in pixels; a picture's device pixel ratio must
// not shift or shrink what is concealed.
void TestRender::devicePixelRatioDoesNotMoveConcealers()
{
    QImage base = noise(QSize(40, 40), 17, true);
    // A QPainter on this picture would work in units of two pixels, so a 20 by 20 rectangle would
    // cover all 40 by 40 pixels unless the ratio is dealt with.
    base.setDevicePixelRatio(2.0);
    // One round for the aligned path and one for the masked path.
    for (const double rotation : {0.0, 0.01}) {
        Annotation a = object(AnnotationKind::BlurSmooth, QRectF(0, 0, 20, 20));
        a.rotationDegrees = rotation;
        Annotation r = object(AnnotationKind::Redaction, QRectF(20, 20, 20, 20), QStringLiteral("r"));
        r.fill = Qt::black;
        const QImage out = renderAnnotations(base, {a, r}, QTransform());
        QCOMPARE(out.devicePixelRatio(), 2.0);
        // Close to the far corner of the concealed area, so a shrunken concealer would miss it.
        // The untouched pixel (25, 5) catches one that grew, and (38, 38) checks the redaction's
        // far corner.
        QVERIFY(out.pixel(18, 18) != base.pixel(18, 18));
        QVERIFY(out.pixel(2, 2) != base.pixel(2, 2));
        QCOMPARE(out.pixel(25, 5), base.pixel(25, 5));
        QCOMPARE(out.pixel(38, 38), qRgb(0, 0, 0));
    }
}

void TestRender::paintedKinds_data()
{
    QTest::addColumn<Annotation>("annotation");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<QColor>("colour");

    const QColor white(Qt::white);

    Annotation arrowObject = object(AnnotationKind::Arrow, QRectF(10, 30, 80, 2));
    // The shaft is 6 wide around y = 30, so it covers 27 to 33. The probe at (75, 35) is outside
    // it and can only be hit by the head, and (40, 36) lies just below the shaft.
    arrowObject.points = {{10, 30}, {90, 30}};
    arrowObject.stroke = Qt::red;
    arrowObject.strokeWidth = 6;
    QTest::newRow("arrow shaft") << arrowObject << QPoint(40, 30) << QColor(Qt::red);
    QTest::newRow("arrow head") << arrowObject << QPoint(75, 35) << QColor(Qt::red);
    QTest::newRow("arrow beside") << arrowObject << QPoint(40, 36) << white;

    Annotation line = object(AnnotationKind::Line, QRectF(10, 50, 80, 1));
    line.points = {{10, 50}, {90, 50}};
    line.stroke = Qt::blue;
    line.strokeWidth = 4;
    QTest::newRow("line") << line << QPoint(50, 50) << QColor(Qt::blue);
    line.strokeWidth = 0;
    QTest::newRow("line of width 0") << line << QPoint(50, 50) << white;

    Annotation rect = object(AnnotationKind::Rectangle, QRectF(20.5, 20.5, 40, 30));
    rect.stroke = Qt::blue;
    rect.fill = Qt::green;
    // The 3 pixel stroke is centred on x = 20.5 and covers 19 to 22.
    rect.strokeWidth = 3;
    QTest::newRow("rectangle edge") << rect << QPoint(20, 35) << QColor(Qt::blue);
    QTest::newRow("rectangle inside") << rect << QPoint(40, 35) << QColor(Qt::green);
    rect.shapeAppearance = ShapeAppearance::Outline;
    QTest::newRow("outline leaves inside") << rect << QPoint(40, 35) << white;
    rect.shapeAppearance = ShapeAppearance::Fill;
    // Column 19 would belong to the stroke but lies left of the filled area, so it stays white
    // only if no edge is drawn.
    QTest::newRow("fill has no edge") << rect << QPoint(19, 35) << white;
    rect.shapeAppearance = ShapeAppearance::Automatic;
    rect.strokeWidth = 0;
    // With neither stroke width nor a visible fill, nothing may be painted.
    rect.fill = Qt::transparent;
    QTest::newRow("rectangle of width 0") << rect << QPoint(20, 35) << white;

    Annotation ellipse = object(AnnotationKind::Ellipse, QRectF(10, 10, 80, 40));
    ellipse.fill = Qt::yellow;
    ellipse.shapeAppearance = ShapeAppearance::Fill;
    QTest::newRow("ellipse centre") << ellipse << QPoint(50, 30) << QColor(Qt::yellow);
    QTest::newRow("ellipse corner") << ellipse << QPoint(12, 12) << white;

    Annotation half = ellipse;
    half.opacity = 0.5;
    half.fill = Qt::black;
    QTest::newRow("opacity") << half << QPoint(50, 30) << QColor(127, 127, 127);

    // Unturned it spans 30 to 70 by 27 to 33. A quarter turn about (50, 30) makes that 47 to 53 by
    // 10 to 50, so (50, 45) is covered only after the turn and (65, 30) only before it.
    Annotation turned = object(AnnotationKind::Rectangle, QRectF(30, 27, 40, 6));
    turned.fill = Qt::red;
    turned.shapeAppearance = ShapeAppearance::Fill;
    turned.rotationDegrees = 90;
    QTest::newRow("rotated, along") << turned << QPoint(50, 45) << QColor(Qt::red);
    QTest::newRow("rotated, across") << turned << QPoint(65, 30) << white;

    Annotation picture = object(AnnotationKind::Image, QRectF(20, 20, 40, 20));
    // Each of the 4 by 2 source pixels becomes 10 by 10 pixels. The cyan one fills 20 to 29 both
    // ways, and a probe at (22, 22) is far enough from its neighbours for smooth scaling not to
    // matter.
    picture.image = filled(QSize(4, 2), Qt::magenta);
    picture.image.setPixelColor(0, 0, Qt::cyan);
    QTest::newRow("image scaled in") << picture << QPoint(55, 35) << QColor(Qt::magenta);
    QTest::newRow("image corner pixel") << picture << QPoint(22, 22) << QColor(Qt::cyan);

    Annotation highlight = object(AnnotationKind::Highlight, QRectF(10, 10, 30, 20));
    // A fully transparent fill selects the default colour instead of an invisible highlight.
    highlight.fill = Qt::transparent;
    QTest::newRow("highlight default colour") << highlight << QPoint(20, 20) << QColor(255, 225, 0);
}

void TestRender::paintedKinds()
{
    QFETCH(Annotation, annotation);
    QFETCH(QPoint, probe);
    QFETCH(QColor, colour);
    const QImage out = renderAnnotations(filled(QSize(100, 70), Qt::white), {annotation},
                                         QTransform());
    VERIFY_NEAR(out.pixelColor(probe), colour);
}

void TestRender::redactionIsAlwaysOpaque_data()
{
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<QColor>("colour");

    // The fill's own alpha is dropped, not blended. Transparent is black with alpha 0 and so
    // becomes solid black, and the translucent blue below becomes solid blue.
    QTest::newRow("transparent fill") << QColor(Qt::transparent) << 1.0 << 0.0 << QColor(Qt::black);
    QTest::newRow("opacity 0.2") << QColor(Qt::black) << 0.2 << 0.0 << QColor(Qt::black);
    QTest::newRow("translucent fill") << QColor(0, 0, 255, 40) << 1.0 << 0.0 << QColor(Qt::blue);
    QTest::newRow("rotated") << QColor(Qt::transparent) << 0.5 << 45.0 << QColor(Qt::black);
}

void TestRender::redactionIsAlwaysOpaque()
{
    QFETCH(QColor, fill);
    QFETCH(double, opacity);
    QFETCH(double, rotation);
    QFETCH(QColor, colour);
    // The base is translucent as well, so the redaction also has to raise the alpha of what it
    // covers to 255.
    const QImage base = noise(QSize(60, 60), 3, false);
    Annotation a = object(AnnotationKind::Redaction, QRectF(10.3, 10.7, 40, 40));
    a.fill = fill;
    a.opacity = opacity;
    a.rotationDegrees = rotation;
    const QImage out = renderAnnotations(base, {a}, QTransform());
    // The bounds end at 50.3 and 50.7, so pixels 10 to 50 are touched, 41 each way. Those touched
    // only in part must be fully covered too, or the original would shine through at the edge. For
    // the turned case a small square around the centre is checked.
    const QRect probe = rotation == 0 ? QRect(10, 10, 41, 41) : QRect(25, 25, 10, 10);
    for (int y = probe.top(); y <= probe.bottom(); ++y) {
        for (int x = probe.left(); x <= probe.right(); ++x)
            QCOMPARE(out.pixelColor(x, y), colour);
    }
    if (rotation == 0)
        QCOMPARE(out.pixel(9, 30), base.pixel(9, 30));
}

void TestRender::freehandHighlightMultiplies()
{
    const QImage base = filled(QSize(60, 40), QColor(100, 150, 200));
    Annotation a = object(AnnotationKind::Highlight, QRectF(5, 10, 50, 20));
    a.points = {{5, 20}, {30, 20}, {55, 20}};
    a.fill = QColor(255, 0, 0);
    a.strokeWidth = 10;
    const QImage out = renderAnnotations(base, {a}, QTransform());
    // Multiplying (100, 150, 200) by pure red keeps 100 and takes the other two channels to 0.
    VERIFY_NEAR(out.pixelColor(30, 20), QColor(100, 0, 0));
    // Flat caps: nothing before the first point.
    QCOMPARE(out.pixelColor(3, 20), QColor(100, 150, 200));
    // The stroke is 10 wide around y = 20, so row 8 is beyond it.
    QCOMPARE(out.pixelColor(30, 8), QColor(100, 150, 200));

    // Without points the object covers its rectangle in the plain fill colour, and nothing is
    // multiplied.
    a.points.clear();
    const QImage covered = renderAnnotations(base, {a}, QTransform());
    VERIFY_NEAR(covered.pixelColor(30, 20), QColor(255, 0, 0));
}

// Carriage return + line feed and a lone carriage return both break the
// paragraph; at 150 % each line starts 1.5 line heights below the last.
void TestRender::textParagraphsWithLineHeight()
{
    Annotation a = object(AnnotationKind::Text, QRectF(10, 10, 300, 200));
    // The H gives each line the same top and the g gives it a descender. Each line then forms one
    // unbroken run of inked rows, and the distance between two run starts is the line advance.
    a.text = QStringLiteral("Hxg\r\nHxg\rHxg");
    a.stroke = Qt::black;
    a.fontSize = 20;
    a.lineHeight = 150;
    const QImage out = renderAnnotations(filled(QSize(320, 220), Qt::white), {a}, QTransform());

    QFont font(a.fontFamily);
    font.setPixelSize(20);
    const double line = QFontMetricsF(font).lineSpacing();
    const QList<int> starts = runStarts(
        inkRows(out, QRect(10, 10, 300, 200), [](QColor c) { return c.value() < 128; }));
    QCOMPARE(starts.size(), 3);
    // The advance is fractional but rows are whole pixels, hence the tolerance of 1.5.
    QVERIFY2(std::abs((starts[1] - starts[0]) - 1.5 * line) <= 1.5,
             qPrintable(QStringLiteral("advance %1, line %2").arg(starts[1] - starts[0]).arg(line)));
    QVERIFY(std::abs((starts[2] - starts[1]) - 1.5 * line) <= 1.5);

    // At 100 % the plain path lays out line feeds with the normal spacing
    // (Qt's plain text drawing takes a lone carriage return for a space).
    a.lineHeight = 100;
    a.text = QStringLiteral("Hxg\nHxg\nHxg");
    const QImage plain = renderAnnotations(filled(QSize(320, 220), Qt::white), {a}, QTransform());
    const QList<int> plainStarts = runStarts(
        inkRows(plain, QRect(10, 10, 300, 200), [](QColor c) { return c.value() < 128; }));
    QCOMPARE(plainStarts.size(), 3);
    QVERIFY(std::abs((plainStarts[1] - plainStarts[0]) - line) <= 1.5);
}

void TestRender::plainTextStaysInItsBox()
{
    // The text is far too long for a box of 60 by 30, so whatever does not fit must be cut off for
    // either alignment.
    for (const int alignment : {int(Qt::AlignLeft), int(Qt::AlignJustify)}) {
        Annotation a = object(AnnotationKind::Text, QRectF(20, 20, 60, 30));
        a.text = QStringLiteral("viele Wörter, die nicht in das kleine Feld passen");
        a.stroke = Qt::black;
        a.fontSize = 14;
        a.textAlignment = alignment;
        const QImage out = renderAnnotations(filled(QSize(100, 100), Qt::white), {a},
                                             QTransform());
        bool inked = false;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                // Any difference from white counts, so even faint antialiasing outside the box
                // fails.
                if (out.pixelColor(x, y) != QColor(Qt::white)) {
                    QVERIFY(QRect(20, 20, 60, 30).contains(x, y));
                    inked = true;
                }
            }
        }
        // Without this check, a renderer that drew no text at all would pass.
        QVERIFY(inked);
    }
}

// 123456 in a 20-pixel marker: the number is shrunk once so that it fits
// within d - 2m (14 pixels for a flat marker).
void TestRender::stepNumberShrinksToFit()
{
    auto inkBox = [](int number) {
        Annotation a = object(AnnotationKind::Step, QRectF(10, 10, 20, 20));
        a.stepAppearance = StepAppearance::Flat;
        a.fill = Qt::blue;
        a.stroke = Qt::white;
        // Far larger than the marker of 20 pixels, so the number has to be shrunk.
        a.fontSize = 40;
        a.sequenceValue = number;
        const QImage out = renderAnnotations(filled(QSize(40, 40), Qt::black), {a}, QTransform());
        QRect box;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const QColor c = out.pixelColor(x, y);
                // Neither the blue marker nor the black base has red or green, so this selects the
                // white digits only. Faint antialiased edges below the threshold are left out.
                if (c.red() > 60 && c.green() > 60)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    const QRect big = inkBox(1);
    const QRect small = inkBox(123456);
    QVERIFY(!small.isEmpty());
    // With a margin of 3, the digits may use 20 - 2 * 3 = 14 pixels, from 13 to 27. One more pixel
    // is allowed on the left for antialiasing.
    QVERIFY(small.left() >= 10 + 3 - 1 && small.right() <= 30 - 3);
    QVERIFY(small.height() < big.height());
}

void TestRender::spotlight()
{
    QImage base = filled(QSize(60, 60), QColor(200, 100, 50));
    // A fully transparent pixel outside the spotlight: darkening must not give it any alpha.
    base.setPixel(2, 2, qRgba(0, 0, 0, 0));
    Annotation a = object(AnnotationKind::Spotlight, QRectF(20, 20, 20, 20));
    a.opacity = 0.5;
    const QImage out = renderAnnotations(base, {a}, QTransform());
    VERIFY_NEAR(out.pixelColor(30, 30), QColor(200, 100, 50));
    // An opacity of 0.5 halves the colour outside the rectangle, while the pixel inside it keeps
    // its own.
    VERIFY_NEAR(out.pixelColor(50, 50), QColor(100, 50, 25));
    QCOMPARE(qAlpha(out.pixel(2, 2)), 0);

    a.opacity = 0;
    QCOMPARE(renderAnnotations(base, {a}, QTransform()), base);
    a.opacity = 0.5;
    // An empty rectangle has to switch the effect off, not darken the whole picture.
    a.bounds = QRectF(20, 20, 0, 20);
    QCOMPARE(renderAnnotations(base, {a}, QTransform()), base);
}

void TestRender::renderAnnotationsEdges()
{
    Annotation a = object(AnnotationKind::Redaction, QRectF(0, 0, 5, 5));
    QVERIFY(renderAnnotations(QImage(), {a}, QTransform()).isNull());
    const QImage base = noise(QSize(8, 8), 4, false);
    const QImage same = renderAnnotations(base, {}, QTransform());
    QCOMPARE(same, base);
    // Equal data pointers show that a call without annotations returns the same shared pixels
    // instead of a copy.
    QCOMPARE(same.constBits(), base.constBits());
}

// Opaque pictures are painted through premultiplied pixels in place, others
// straight; both must give the same picture (Qt rounds one level apart in
// places), and the opaque one must stay opaque.
void TestRender::everyPixelOpaqueFindsOneTranslucentPixel_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("translucent");
    // The scan reads eight pixels at a time and the rest of a row one by
    // one: a pixel in either part, in the first and the last row.
    QTest::newRow("one pixel") << QSize(1, 1) << QPoint(0, 0);
    // Seven pixels never fill a block, so only the loop for the rest of the row can find this one.
    QTest::newRow("shorter than a block") << QSize(7, 3) << QPoint(6, 2);
    QTest::newRow("one block, first pixel") << QSize(8, 2) << QPoint(0, 0);
    QTest::newRow("one block, second half") << QSize(8, 2) << QPoint(5, 1);
    // 17 is two blocks and one more pixel, and index 16 is that one.
    QTest::newRow("after the blocks") << QSize(17, 4) << QPoint(16, 0);
    // 1203 is 150 blocks and 3 pixels. Index 1202 falls into the rest, while 603 in the next row
    // of data falls inside block 75, counted from 0.
    QTest::newRow("last pixel of a wide picture") << QSize(1203, 9) << QPoint(1202, 8);
    QTest::newRow("inside a wide picture") << QSize(1203, 9) << QPoint(603, 4);
}

void TestRender::everyPixelOpaqueFindsOneTranslucentPixel()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, translucent);
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage picture = noise(size, 5, true).convertToFormat(format);
        // The picture has to pass before the change, so that the later refusal can only come from
        // the one altered pixel.
        QVERIFY(everyPixelOpaque(picture));
        // Alpha 254 under colour bytes of 255: only the alpha byte may count.
        picture.setPixel(translucent, qRgba(255, 255, 255, 254));
        QVERIFY(!everyPixelOpaque(picture));
    }
    // Neither of these two pictures is filled, so their pixels are undefined and the answer has to
    // follow from the format alone.
    QVERIFY(everyPixelOpaque(QImage(size, QImage::Format_RGB32)));
    QVERIFY(!everyPixelOpaque(QImage(size, QImage::Format_RGBA8888)));
}

void TestRender::opaqueAndTranslucentPicturesAgree()
{
    QList<Annotation> all;
    auto add = [&all](Annotation a) {
        // The current list size serves as the id, so each object gets a different one.
        a.id = QString::number(all.size());
        all.append(std::move(a));
    };
    Annotation arrow = object(AnnotationKind::Arrow, QRectF(10, 10, 100, 60));
    arrow.points = {{10, 10}, {110, 70}};
    arrow.arrowHeadStyle = ArrowHeadStyle::Stealth;
    add(arrow);
    Annotation text = object(AnnotationKind::Text, QRectF(20, 80, 150, 60));
    text.text = QStringLiteral("Schrift über Bild");
    text.stroke = QColor(0, 0, 0, 180);
    text.lineHeight = 120;
    add(text);
    // The bounds are only a placeholder: the highlight is drawn along its points, which reach far
    // beyond them.
    Annotation highlight = object(AnnotationKind::Highlight, QRectF(0, 0, 1, 1));
    highlight.points = {{10, 150}, {90, 140}, {170, 160}};
    highlight.strokeWidth = 18;
    add(highlight);
    Annotation step = object(AnnotationKind::Step, QRectF(130, 20, 40, 40));
    step.stepAppearance = StepAppearance::Raised;
    step.fill = QColor(40, 90, 220);
    add(step);
    Annotation shape = object(AnnotationKind::Ellipse, QRectF(60, 30, 80, 50));
    shape.fill = QColor(0, 200, 0, 90);
    shape.rotationDegrees = 30;
    shape.opacity = 0.6;
    add(shape);
    Annotation spot = object(AnnotationKind::Spotlight, QRectF(100, 100, 60, 60));
    spot.opacity = 0.4;
    add(spot);
    Annotation pixelate = object(AnnotationKind::Pixelate, QRectF(15, 100, 40, 40));
    add(pixelate);

    const QImage opaque = noise(QSize(200, 180), 21, true);
    QImage translucent = opaque;
    // One translucent pixel in the far corner is enough to send the whole picture down the other
    // path while the rest of the input stays the same.
    translucent.setPixel(199, 179, qRgba(1, 2, 3, 128));
    const QImage a = renderAnnotations(opaque, all, QTransform());
    const QImage b = renderAnnotations(translucent, all, QTransform());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            QCOMPARE(p.alpha(), 255);
            // Only the comparison skips the altered pixel, whose inputs differ. The alpha check
            // above still covers it in the opaque picture.
            if (x == 199 && y == 179)
                continue;
            const QColor q = b.pixelColor(x, y);
            QVERIFY2(near(p, q, 1), QByteArray(describe(p) + " vs " + describe(q)).constData());
        }
    }
    // Two untouched pictures would agree as well, so something must have been painted.
    QVERIFY(a != opaque);
}

// The regression guard for what this code is for: a fine pattern under any
// concealer must not be readable afterwards, in every way a document can be
// rendered, and every pixel beyond the concealed rectangle stays as it was.
void TestRender::concealedContentDoesNotSurvive_data()
{
    QTest::addColumn<AnnotationKind>("kind");
    QTest::addColumn<Mode>("mode");

    const QList<std::pair<const char*, Mode>> modes{
        {"plain", Mode::Plain},
        {"canvas overlay", Mode::Overlay},
        {"blurred backdrop", Mode::BlurredBackdrop},
        {"rotated 0.01", Mode::Rotated},
        {"pattern in alpha", Mode::AlphaPattern},
        {"pattern in alpha, rotated 0.01", Mode::AlphaPatternRotated},
    };
    // Four kinds times six modes gives 24 rows, so a failure names the exact combination.
    for (const auto kind : {AnnotationKind::Redaction, AnnotationKind::Pixelate,
                            AnnotationKind::Blur, AnnotationKind::BlurSmooth}) {
        for (const auto& [name, mode] : modes)
            QTest::addRow("%s, %s", qPrintable(annotationKindName(kind)), name) << kind << mode;
    }
}

void TestRender::concealedContentDoesNotSurvive()
{
    QFETCH(AnnotationKind, kind);
    QFETCH(Mode, mode);
    const bool inAlpha = mode == Mode::AlphaPattern || mode == Mode::AlphaPatternRotated;
    // The pattern lies either in the colours or in the alpha channel. A filter that handled only
    // colour would leave the second kind readable.
    const QImage base = secretPattern(QSize(240, 180), inAlpha);
    const QRect secret(60, 40, 120, 90);

    Annotation concealer = object(kind, QRectF(secret), QStringLiteral("concealer"));
    concealer.fill = Qt::black;
    concealer.blockSize = 12;
    if (mode == Mode::Rotated || mode == Mode::AlphaPatternRotated)
        concealer.rotationDegrees = 0.01;
    concealer.canvasOverlay = mode == Mode::Overlay;

    DocumentState state = document(base, {concealer});
    if (mode == Mode::Overlay || mode == Mode::BlurredBackdrop) {
        state.background.enabled = true;
        state.background.kind = BackgroundKind::Blurred;
        state.background.padding = 30;
        state.background.radius = 0;
        state.background.shadow = 30;
    }
    QString error;
    const QImage out = renderDocument(state, &error);
    QVERIFY2(!out.isNull(), qPrintable(error));
    // Translates image coordinates into the output, where the picture may sit behind padding.
    const QPoint origin = backgroundLayout(base.size(), state.background).imageRect.topLeft();

    const Channel channel = inAlpha ? Channel::Alpha : Channel::Luminance;
    const double r = correlation(out, origin, base, secret, channel);
    // An unchanged pattern would give a value near 1. The absolute value is tested because an
    // inverted pattern is just as readable.
    QVERIFY2(std::abs(r) < 0.3, qPrintable(QStringLiteral("correlation %1").arg(r)));
    // The test itself must be able to see a pattern where one is left.
    QVERIFY(correlation(base, QPoint(), base, secret, channel) > 0.99);

    DocumentState bare = state;
    // The same document without the concealer, background included, so any difference outside the
    // rectangle comes from the concealer.
    bare.annotations.clear();
    const QImage reference = renderDocument(bare);
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            if (!secret.contains(x, y) && out.pixel(QPoint(x, y) + origin)
                                              != reference.pixel(QPoint(x, y) + origin))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 changed").arg(x).arg(y)));
        }
    }

    // The backdrop is made from the concealed picture, never from the
    // original: it is the backdrop of a document whose base image already
    // has the concealer applied.
    if (state.background.enabled) {
        DocumentState preconcealed = bare;
        // The concealer is now part of the base image. If the real backdrop had been blurred from
        // the unconcealed picture, traces of the pattern would make it differ from this one.
        preconcealed.baseImage = renderAnnotations(base, {concealer}, QTransform());
        const QImage expected = renderDocument(preconcealed);
        QCOMPARE(expected.size(), out.size());
        const QRect frame(origin, base.size());
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                // Only the area around the picture is compared here; the picture itself was
                // covered by the checks above.
                if (!frame.contains(x, y) && out.pixel(x, y) != expected.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("backdrop pixel %1, %2").arg(x).arg(y)));
            }
        }
    }
}

GLIMMORA_TEST_MAIN(TestRender)
#include "tst_render.moc"
