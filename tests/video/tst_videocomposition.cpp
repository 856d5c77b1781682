/*
 * Renders small synthetic frames through the video composition functions and checks the resulting
 * pixels: identity, fades, concealment, zoom, background, bounded previews, webcam and refused
 * input. A test builds annotations with object(), gives them a time window with overlay(), sets up
 * a presentation, and usually renders through compose(), which warns and returns a null picture on
 * failure. Concealment is measured by correlating the output with a known pattern; toOutput() maps
 * source pixels to output pixels for that, so it must be given the same presentation and time as
 * the render. The other tests mostly probe single pixels whose expected colours follow from the
 * geometry. Tests share no state apart from the two constants for the frame and the secret area.
 */
#include "document/background.h"
#include "support/picturedifference.h"
#include "support/secretpattern.h"
#include "support/testsession.h"
#include "video/videocomposition.h"
#include "video/videogeometry.h"

#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace glimmora;
using glimmora::test::PictureDifference;
using glimmora::test::pictureDifference;
using glimmora::test::secretPattern;

namespace {

const QSize kFrame(240, 180);
const QRect kSecret(60, 40, 120, 90);

// Fields not named here keep the defaults of Annotation, so tests set fill, stroke or points
// afterwards. The id defaults to "a"; a composition with a second object gives that one its own
// id, so ids stay distinct within a picture.
Annotation object(AnnotationKind kind, QRectF bounds, const QString& id = QStringLiteral("a"))
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.bounds = bounds;
    return a;
}

// The default window of 0 to 10,000 ms without fades contains each time at which tests render with
// it, so such an object has full strength unless its own opacity lowers it. The annotation is
// stored by value: changing the original later does not alter an overlay already built.
VideoOverlay overlay(const Annotation& annotation, qint64 in = 0, qint64 out = 10000,
                     qint64 fadeIn = 0, qint64 fadeOut = 0)
{
    VideoOverlay o;
    o.annotation = annotation;
    o.inMs = in;
    o.outMs = out;
    o.fadeInMs = fadeIn;
    o.fadeOutMs = fadeOut;
    return o;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Weighted sum of the channels with the Rec. 601 luma weights, from 0 for black to 255 for white.
// Alpha is ignored. It is handed to patternCorrelation() so that two pictures can be compared by
// brightness alone.
double luminance(QRgb p)
{
    return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
}

// Where a source point lies in the output frame: the zoom, the layout and
// the output scale as the presentation defines them.
QPointF toOutput(QPointF source, QSize screen, QSize output, const VideoPresentation& presentation,
                 qint64 timeMs)
{
    // The empty cursor track and the -1 are the same arguments compose() passes, so the zoom
    // rectangle computed here is the one the rendered frame used. With a cursor in play the two
    // could drift apart.
    const QRectF z = videoZoomRect(screen, presentation, timeMs, VideoCursorTrack(), -1);
    const BackgroundLayout layout = backgroundLayout(screen, presentation.background);
    // The layout is worked out at full size and then scaled to the real output. Example: a 240 x
    // 180 frame with 30 px padding has a 300 x 240 canvas; in a 150 x 120 preview sx and sy are
    // 0.5, so without zoom the source point (60, 40) lands at ((30 + 60) * 0.5, (30 + 40) * 0.5) =
    // (45, 35).
    const double sx = double(output.width()) / layout.canvasSize.width();
    const double sy = double(output.height()) / layout.canvasSize.height();
    return QPointF((layout.imageRect.left() + (source.x() - z.x()) * screen.width() / z.width())
                       * sx,
                   (layout.imageRect.top() + (source.y() - z.y()) * screen.height() / z.height())
                       * sy);
}

// Pearson correlation between the pattern over `area` (source pixels) and
// the output at the matching places; 0 when either side is constant.
double correlation(const QImage& output, const QImage& pattern, QRect area,
                   const VideoPresentation& presentation, qint64 timeMs)
{
    // The size of the pattern stands in for the size of the screen, so the pattern must have the
    // dimensions of the composed screen; otherwise the zoom and the layout would be computed for
    // another frame.
    const auto place = [&](QPointF source) {
        return toOutput(source, pattern.size(), output.size(), presentation, timeMs);
    };
    return glimmora::test::patternCorrelation(output, pattern, area, place, luminance, 100);
}

// Not symmetric: the first colour is the rendered one and must be fully opaque, while the alpha of
// the second is ignored. A translucent output pixel therefore fails even when its colour channels
// match. The tolerance applies to each channel separately.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == 255;
}

// Gives "red,green,blue,alpha" for failure messages. Alpha is included because near() can fail on
// alpha alone.
QByteArray describe(QColor c)
{
    return QByteArray::number(c.red()) + "," + QByteArray::number(c.green()) + ","
        + QByteArray::number(c.blue()) + "," + QByteArray::number(c.alpha());
}

// Renders without a cursor and, by default, without a size bound or a camera. On failure the error
// text goes to the test log and the null picture is returned, so callers have to check for it
// before reading pixels. Tests that need the error text or a cursor track call the renderer
// directly.
QImage compose(const QImage& screen, const QList<VideoOverlay>& overlays,
               const VideoPresentation& presentation, qint64 timeMs, QSize maxSize = QSize(-1, -1),
               const QImage& webcam = QImage(), bool webcamShown = false)
{
    QString error;
    const QImage out = renderVideoComposition(screen, webcam, webcamShown, overlays, presentation,
                                              timeMs, VideoCursorTrack(), -1, maxSize, &error);
    if (out.isNull())
        qWarning("composition failed: %s", qPrintable(error));
    return out;
}

// Builds a presentation with a single zoom and leaves everything else, including the zoom's
// centre, at its default. Callers may add a background or a webcam, or move the centre, before
// rendering.
VideoPresentation zoomedPresentation(qint64 in, qint64 out, double scale)
{
    VideoZoom zoom;
    zoom.id = QStringLiteral("zoom");
    zoom.inMs = in;
    zoom.outMs = out;
    zoom.scale = scale;
    VideoPresentation presentation;
    presentation.zooms = {zoom};
    return presentation;
}

// Names the ways a frame can be put together in the concealment test. The values are not flags:
// the test body compares against them in several separate conditions (canvas object, zoom,
// background, rotation, preview), so a new value has to be added to each condition that should
// apply to it. CanvasObject also turns on the blurred background, which its name does not tell.
enum class Order {
    Plain,
    Zoomed,
    CanvasObject,
    CanvasObjectZoomed,
    Preview,
    CanvasObjectPreview,
    BlurredBackground,
    Rotated,
    CanvasObjectRotated,
    ScaledPreview,
    CanvasObjectScaledPreview,
    RotatedScaledPreview,
};

} // namespace

// Lets the test table hold Order values in a column. The macro has to stand outside any namespace
// and after the enum is complete, hence its place between the unnamed namespace and the class.
Q_DECLARE_METATYPE(Order)

class TestVideoComposition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
    // "_data", which fills its table first. Renaming one of a pair without the other leaves the
    // test without rows, and its QFETCH calls then fail.
    void identityIsTheOpaqueScreen_data();
    void identityIsTheOpaqueScreen();
    void fadeFactor_data();
    void fadeFactor();
    void fadedObjectsArePaintedAtTheirOpacity_data();
    void fadedObjectsArePaintedAtTheirOpacity();
    void translucentRedactionIsOneEvenTone();
    void concealedContentDoesNotSurvive_data();
    void concealedContentDoesNotSurvive();
    void zoomMagnifiesScreenAndObjects();
    void canvasObjectsReachIntoTheMargin();
    void previewIsBoundedAndNeverUpscaled_data();
    void previewIsBoundedAndNeverUpscaled();
    void previewMatchesTheFullFrameScaledDown_data();
    void previewMatchesTheFullFrameScaledDown();
    void previewFromAScaledPicture();
    void webcamShapes_data();
    void webcamShapes();
    void objectsStayAboveTheCamera_data();
    void objectsStayAboveTheCamera();
    void blurOverTheWebcamBlursTheCamera_data();
    void blurOverTheWebcamBlursTheCamera();
    void invalidInputFails_data();
    void invalidInputFails();
    void overlayLayerRefusesKindsThatNeedTheFrame_data();
    void overlayLayerRefusesKindsThatNeedTheFrame();
};

void TestVideoComposition::identityIsTheOpaqueScreen_data()
{
    QTest::addColumn<QImage>("screen");
    QTest::addColumn<QSize>("maxSize");

    const QImage pattern = secretPattern(kFrame);
    QTest::newRow("opaque") << pattern << QSize(-1, -1);
    QTest::newRow("without alpha")
        << pattern.convertToFormat(QImage::Format_RGB32) << QSize(-1, -1);
    QTest::newRow("premultiplied")
        << pattern.convertToFormat(QImage::Format_ARGB32_Premultiplied) << QSize(-1, -1);
    // A copy, so the opaque pattern stays intact for the row after this one; QImage detaches on
    // the first setPixel().
    QImage translucent = pattern;
    for (int x = 0; x < 40; ++x)
        translucent.setPixel(x, 7, qRgba(255, 80, 0, 128));
    // Fully transparent, so nothing of its colour may show: the expected result is black, not (10,
    // 200, 30).
    translucent.setPixel(5, 5, qRgba(10, 200, 30, 0));
    QTest::newRow("translucent pixels over black") << translucent << QSize(-1, -1);
    // A bound that already holds the frame must change nothing, so this row expects the same
    // pixels as the unbounded ones.
    QTest::newRow("preview bound larger than the frame") << pattern << QSize(1000, 1000);
}

void TestVideoComposition::identityIsTheOpaqueScreen()
{
    QFETCH(QImage, screen);
    QFETCH(QSize, maxSize);
    // No objects, no zoom and a default presentation: any difference from the source beyond
    // rounding comes from the composition itself. A failed render is caught by the size comparison
    // that follows.
    const QImage out = compose(screen, {}, VideoPresentation(), 0, maxSize);
    QCOMPARE(out.size(), screen.size());
    QCOMPARE(out.format(), QImage::Format_ARGB32);
    const QImage source = screen.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb s = source.pixel(x, y);
            // The expected colour is the source laid over black, that is channel * alpha / 255.
            // For (255, 80, 0) with alpha 128 this gives (128, 40, 0). The tolerance of 1 takes up
            // the rounding of premultiplied formats, and near() also demands that the result is
            // opaque.
            const int a = qAlpha(s);
            const QColor expected(qRed(s) * a / 255, qGreen(s) * a / 255, qBlue(s) * a / 255);
            if (!near(out.pixelColor(x, y), expected, 1))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2: %3")
                                     .arg(x)
                                     .arg(y)
                                     .arg(QString::fromLatin1(describe(out.pixelColor(x, y))))));
        }
    }
}

void TestVideoComposition::fadeFactor_data()
{
    QTest::addColumn<qint64>("fadeIn");
    QTest::addColumn<qint64>("fadeOut");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<double>("opacity");

    // An object from 1,000 to 2,000 ms.
    QTest::newRow("before") << qint64(0) << qint64(0) << qint64(999) << 0.0;
    // The in time belongs to the object. Together with the rows for 1,999 and 2,000 ms this pins a
    // half-open window: in is included, out is not.
    QTest::newRow("at in, no fades") << qint64(0) << qint64(0) << qint64(1000) << 1.0;
    QTest::newRow("last millisecond") << qint64(0) << qint64(0) << qint64(1999) << 1.0;
    QTest::newRow("exactly at out") << qint64(0) << qint64(0) << qint64(2000) << 0.0;
    // (1,100 - 1,000) / 200 = 0.5; the fade is linear from the in time.
    QTest::newRow("fade in, half way") << qint64(200) << qint64(0) << qint64(1100) << 0.5;
    QTest::newRow("fade in, done") << qint64(200) << qint64(0) << qint64(1200) << 1.0;
    // The fade out is counted back from the out time: (2,000 - 1,800) / 400 = 0.5.
    QTest::newRow("fade out, half way") << qint64(0) << qint64(400) << qint64(1800) << 0.5;
    // The first moment of a fade in is inside the window and still has opacity 0, unlike the same
    // moment without a fade.
    QTest::newRow("fade in starts at 0") << qint64(200) << qint64(0) << qint64(1000) << 0.0;
    // 600 + 600 ms on a 1,000 ms object shrink to 500 + 500.
    QTest::newRow("long fades, quarter") << qint64(600) << qint64(600) << qint64(1250) << 0.5;
    // Tells shrunk fades from plain ones: with 500 ms fades the middle reaches (1,500 - 1,000) /
    // 500 = 1, whereas unshrunk 600 ms fades would stop at about 0.83. Likewise the quarter point
    // is 250 / 500 = 0.5 instead of about 0.42.
    QTest::newRow("long fades, middle") << qint64(600) << qint64(600) << qint64(1500) << 1.0;
    QTest::newRow("long fades, three quarters")
        << qint64(600) << qint64(600) << qint64(1750) << 0.5;
}

void TestVideoComposition::fadeFactor()
{
    QFETCH(qint64, fadeIn);
    QFETCH(qint64, fadeOut);
    QFETCH(qint64, time);
    QFETCH(double, opacity);
    // Kind and bounds play no part in the expected values; only the window and the fades vary
    // between rows.
    const VideoOverlay o = overlay(object(AnnotationKind::Rectangle, QRectF(0, 0, 10, 10)), 1000,
                                   2000, fadeIn, fadeOut);
    // QCOMPARE compares doubles with a relative tolerance, which does not help next to zero: the
    // rows expecting 0.0 need exactly zero.
    QCOMPARE(videoOverlayOpacity(o, time), opacity);
}

// A black redaction and a black filled rectangle over white, faded in over
// 1,000 ms from 0; probed in the middle of the object.
void TestVideoComposition::fadedObjectsArePaintedAtTheirOpacity_data()
{
    // The kind travels as an int and is cast back in the test. The strength column is the product
    // of the object's own opacity and the fade, so the test never has to work out the fade itself.
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("ownOpacity");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<double>("strength");
    QTest::addColumn<bool>("canvasOrder");

    // Both drawing orders are covered, because a canvas object moves the painting of the other
    // objects to after the background. The same object must come out with the same tone either
    // way.
    for (const bool canvas : {false, true}) {
        for (const auto kind : {AnnotationKind::Redaction, AnnotationKind::Rectangle}) {
            const QByteArray name
                = annotationKindName(kind).toLatin1() + (canvas ? ", with a canvas object" : "");
            QTest::addRow("%s, faded in", name.constData())
                << int(kind) << 1.0 << qint64(1000) << 1.0 << canvas;
            QTest::addRow("%s, half faded", name.constData())
                << int(kind) << 1.0 << qint64(500) << 0.5 << canvas;
            // The two factors multiply: 0.5 * (500 / 1,000) = 0.25, which over white gives a level
            // of 191.
            QTest::addRow("%s, half opacity, half faded", name.constData())
                << int(kind) << 0.5 << qint64(500) << 0.25 << canvas;
            // 4,000 ms is the out time used by the test and no longer belongs to the object, so
            // pure white is expected.
            QTest::addRow("%s, at out", name.constData())
                << int(kind) << 1.0 << qint64(4000) << 0.0 << canvas;
        }
    }
}

void TestVideoComposition::fadedObjectsArePaintedAtTheirOpacity()
{
    QFETCH(int, kind);
    QFETCH(double, ownOpacity);
    QFETCH(qint64, time);
    QFETCH(double, strength);
    QFETCH(bool, canvasOrder);
    Annotation a = object(AnnotationKind(kind), QRectF(40, 40, 100, 60));
    a.fill = Qt::black;
    // Without an outline and with the plain fill the rectangle is evenly black up to its corners,
    // as the redaction is, so both kinds can share the probes and expected levels below.
    if (a.kind == AnnotationKind::Rectangle) {
        a.strokeWidth = 0;
        a.shapeAppearance = ShapeAppearance::Fill;
    }
    a.opacity = ownOpacity;
    QList<VideoOverlay> overlays{overlay(a, 0, 4000, 1000, 0)};
    // The mark lies around y = 152, clear of the probed object and of the two white probes. It is
    // there only to switch the drawing order, and its own look is not checked.
    if (canvasOrder) {
        Annotation mark
            = object(AnnotationKind::Line, QRectF(200, 150, 20, 4), QStringLiteral("mark"));
        mark.points = {QPointF(200, 152), QPointF(220, 152)};
        mark.canvasOverlay = true;
        overlays.append(overlay(mark));
    }
    const QImage out = compose(solid(kFrame, Qt::white), overlays, VideoPresentation(), time);
    QVERIFY(!out.isNull());
    // Black of the given strength over white: 255 * (1 - 0.5) = 127.5, rounded to 128. Strength 0
    // leaves 255 and strength 1 gives 0. The tolerance of 2 used with it allows for rounding in
    // the blending.
    const int level = qRound(255 * (1 - strength));
    // The whole object, up to its corners, has the one strength.
    for (const QPoint probe : {QPoint(90, 70), QPoint(40, 40), QPoint(139, 99), QPoint(40, 99)}) {
        const QColor actual = out.pixelColor(probe);
        QVERIFY2(near(actual, QColor(level, level, level), 2), describe(actual).constData());
    }
    // Just outside the object nothing may change at all, hence the exact comparison. The object
    // covers x 40 to 139 and y 40 to 99, so (141, 101) would reveal an edge that bleeds outwards.
    QCOMPARE(out.pixelColor(20, 20), QColor(Qt::white));
    QCOMPARE(out.pixelColor(141, 101), QColor(Qt::white));
}

// The one tone covers what lies beneath evenly; it does not hide it.
void TestVideoComposition::translucentRedactionIsOneEvenTone()
{
    Annotation a = object(AnnotationKind::Redaction, QRectF(40, 40, 100, 60));
    a.fill = QColor(0, 0, 200, 90); // drawn opaque whatever its alpha
    a.opacity = 0.5;
    const QImage out = compose(solid(kFrame, Qt::white), {overlay(a)}, VideoPresentation(), 10);
    // The first pixel in the corner is the reference for the whole area. Half of (0, 0, 200) over
    // white is about (128, 128, 227); had the fill's alpha of 90 counted as well, red and green
    // would be near 210.
    const QColor tone = out.pixelColor(40, 40);
    QVERIFY2(near(tone, QColor(128, 128, 227), 2), describe(tone).constData());
    for (int y = 40; y < 100; ++y) {
        for (int x = 40; x < 140; ++x) {
            // Compared without tolerance: a seam, a softened edge or a part painted twice would
            // show as a slightly different tone.
            if (out.pixelColor(x, y) != tone)
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 differs").arg(x).arg(y)));
        }
    }
}

// The regression guard of what the concealing objects are for: the secret
// pattern beneath them must not be readable in any way a frame is made.
void TestVideoComposition::concealedContentDoesNotSurvive_data()
{
    QTest::addColumn<AnnotationKind>("kind");
    QTest::addColumn<Order>("order");

    // Names and orders are listed once and combined with each of the four concealing kinds below,
    // which gives 48 rows. An order added to the enum is tested only when it is entered here too.
    const QList<std::pair<const char*, Order>> orders{
        {"plain", Order::Plain},
        {"zoomed", Order::Zoomed},
        {"with a canvas object", Order::CanvasObject},
        {"with a canvas object, zoomed", Order::CanvasObjectZoomed},
        {"zoomed preview", Order::Preview},
        {"with a canvas object, zoomed preview", Order::CanvasObjectPreview},
        {"blurred background", Order::BlurredBackground},
        {"rotated 0.01", Order::Rotated},
        {"with a canvas object, rotated 0.01", Order::CanvasObjectRotated},
        {"preview at half size", Order::ScaledPreview},
        {"with a canvas object, blurred background, preview at half size", Order::CanvasObjectScaledPreview},
        {"rotated 0.01, preview at half size", Order::RotatedScaledPreview},
    };
    for (const auto kind : {AnnotationKind::Redaction, AnnotationKind::Pixelate,
                            AnnotationKind::Blur, AnnotationKind::BlurSmooth}) {
        for (const auto& [name, order] : orders)
            QTest::addRow("%s, %s", qPrintable(annotationKindName(kind)), name) << kind << order;
    }
}

// Renders the frame twice, with and without the concealer, and makes three checks: the pattern no
// longer correlates with the output in the secret area, it does correlate once the concealer is
// gone, and the picture outside that area is identical in both renders.
void TestVideoComposition::concealedContentDoesNotSurvive()
{
    QFETCH(AnnotationKind, kind);
    QFETCH(Order, order);
    const QImage screen = secretPattern(kFrame);
    Annotation concealer = object(kind, QRectF(kSecret), QStringLiteral("concealer"));
    // Fill and block size are set whatever the kind, so one object definition serves all the rows.
    concealer.fill = Qt::black;
    concealer.blockSize = 12;
    // A turn of 0.01 degrees moves the corners of the 120 x 90 area, 75 px from its centre, by
    // only about 0.013 px. The rotation is not zero, yet the upright rectangles used for the
    // checks below still fit the object.
    if (order == Order::Rotated || order == Order::CanvasObjectRotated || order == Order::RotatedScaledPreview)
        concealer.rotationDegrees = 0.01;
    QList<VideoOverlay> overlays{overlay(concealer)};
    // The arrow runs from (10, 10) to (50, 30) and so stays clear of the secret area, which starts
    // at (60, 40). It is present in both renders and cancels out in the comparison.
    if (order == Order::CanvasObject || order == Order::CanvasObjectZoomed
        || order == Order::CanvasObjectPreview || order == Order::CanvasObjectRotated
        || order == Order::CanvasObjectScaledPreview) {
        Annotation arrow = object(AnnotationKind::Arrow, QRectF(), QStringLiteral("arrow"));
        arrow.points = {QPointF(10, 10), QPointF(50, 30)};
        arrow.bounds = QRectF(10, 10, 40, 20);
        arrow.canvasOverlay = true;
        overlays.append(overlay(arrow));
    }

    VideoPresentation presentation;
    // The zoom spans 0 to 10,000 ms and the frame is rendered at 5,000 ms, well inside it. In the
    // zoomed previews, magnification by 2 and reduction to half cancel, so one source pixel takes
    // about one output pixel.
    if (order == Order::Zoomed || order == Order::CanvasObjectZoomed || order == Order::Preview
        || order == Order::CanvasObjectPreview)
        presentation = zoomedPresentation(0, 10000, 2.0);
    // The padding turns the 240 x 180 frame into a 300 x 240 canvas. Radius 0 keeps the picture's
    // corners square, so they can take part in the comparison of untouched pixels.
    if (order == Order::BlurredBackground || order == Order::CanvasObject
        || order == Order::CanvasObjectScaledPreview) {
        presentation.background.enabled = true;
        presentation.background.kind = BackgroundKind::Blurred;
        presentation.background.padding = 30;
        presentation.background.radius = 0;
    }
    const bool preview = order == Order::Preview || order == Order::CanvasObjectPreview
        || order == Order::ScaledPreview || order == Order::CanvasObjectScaledPreview
        || order == Order::RotatedScaledPreview;
    // Half the canvas: the pattern's 2 x 2 cells stay readable without the
    // concealer.
    const QSize maxSize = !preview                                ? QSize(-1, -1)
        : order == Order::CanvasObjectScaledPreview ? QSize(150, 120)
                                                    : QSize(120, 90);

    const QImage out = compose(screen, overlays, presentation, 5000, maxSize);
    QVERIFY(!out.isNull());
    // Staying 3 px inside the edge keeps out pixels where scaling mixes the concealed area with
    // the open picture around it.
    const QRect inside = kSecret.adjusted(3, 3, -3, -3);
    // The sign is dropped because an inverted pattern would be just as readable. An evenly
    // coloured area, as a redaction leaves it, yields 0 and passes.
    const double r = correlation(out, screen, inside, presentation, 5000);
    QVERIFY2(std::abs(r) < 0.3, qPrintable(QStringLiteral("correlation %1").arg(r)));

    // The test must be able to see the pattern where it is left.
    QList<VideoOverlay> bare = overlays;
    // Relies on the concealer being the first entry of the list. A canvas object, if there is one,
    // stays, so both renders use the same drawing order.
    bare.removeFirst();
    const QImage open = compose(screen, bare, presentation, 5000, maxSize);
    // Without this control a wrong mapping in toOutput() would also bring the correlation near 0
    // and make the check above pass for nothing.
    QVERIFY(correlation(open, screen, inside, presentation, 5000) > 0.6);

    // The rest of the picture is untouched. Only the picture is compared:
    // a backdrop made from the picture changes with what it shows.
    const QPointF origin = toOutput(QPointF(0, 0), kFrame, out.size(), presentation, 5000);
    // The mapping is a shift and a scale, so two points are enough to invert it: origin is where
    // the source's corner lands, unit is the number of output pixels per source pixel. With the
    // padded half-size preview origin is (15, 15) and unit is 0.5.
    const QPointF unit = toOutput(QPointF(1, 1), kFrame, out.size(), presentation, 5000) - origin;
    // The 3 px rim around the secret is left out, since scaling and edge smoothing may carry the
    // concealer slightly beyond its bounds. The picture is likewise taken in by 1 px to avoid
    // pixels shared with the backdrop.
    const QRectF around = QRectF(kSecret).adjusted(-3, -3, 3, 3);
    const QRectF picture = QRectF(QPointF(0, 0), QSizeF(kFrame)).adjusted(1, 1, -1, -1);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            // The centre of the output pixel is mapped back, hence the 0.5. With origin 15 and
            // unit 0.5, output column 45 gives (45.5 - 15) / 0.5 = 61 in the source.
            const QPointF source((x + 0.5 - origin.x()) / unit.x(),
                                 (y + 0.5 - origin.y()) / unit.y());
            // Exact equality is possible because the two renders differ only in the concealer; a
            // deviation of a single step here means that it reached beyond its area.
            if (picture.contains(source) && !around.contains(source)
                && out.pixel(x, y) != open.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1, %2 changed").arg(x).arg(y)));
        }
    }
}

// A red square at the frame's centre, a zoom of 2 centred on the frame:
// the square doubles about the centre, and so does an object on it.
void TestVideoComposition::zoomMagnifiesScreenAndObjects()
{
    QImage screen = solid(QSize(200, 100), Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is rendered.
        QPainter painter(&screen);
        painter.fillRect(QRect(90, 40, 20, 20), Qt::red);
    }
    Annotation mark = object(AnnotationKind::Rectangle, QRectF(96, 46, 8, 8));
    mark.fill = Qt::blue;
    mark.strokeWidth = 0;
    mark.shapeAppearance = ShapeAppearance::Fill;
    // The zoom shows the source area (50, 25, 100, 50), so x becomes (x - 50) * 2 and y becomes (y
    // - 25) * 2. The red square from 90 to 110 covers 80 to 120, and the blue one from 96 to 104
    // covers 92 to 108, which places the probes at 94, 86 and 76 in blue, red and white.
    const QImage out = compose(screen, {overlay(mark)}, zoomedPresentation(0, 1000, 2.0), 500);
    QCOMPARE(out.size(), screen.size());
    QCOMPARE(out.pixelColor(100, 50), QColor(Qt::blue));
    QCOMPARE(out.pixelColor(100 - 6, 50), QColor(Qt::blue)); // 8 px became 16
    QCOMPARE(out.pixelColor(100 - 14, 50), QColor(Qt::red)); // 20 px became 40
    QCOMPARE(out.pixelColor(100 - 24, 50), QColor(Qt::white));
    // Near the lower right corner of the enlarged square, which ends at (120, 70): it shows that
    // the height is magnified too and that the corner stays square.
    QCOMPARE(out.pixelColor(100 + 18, 50 + 18), QColor(Qt::red));
}

// With a canvas object everything is drawn after the background, so an
// arrow can point from the margin into the picture; without one, objects
// are part of the picture and end at its edge.
void TestVideoComposition::canvasObjectsReachIntoTheMargin()
{
    // No shadow and no rounding, so the margin is plain white and the picture is full size up to
    // its edge; either one could tint or cut the probed pixels.
    VideoPresentation presentation;
    presentation.background.enabled = true;
    presentation.background.kind = BackgroundKind::Solid;
    presentation.background.color = Qt::white;
    presentation.background.padding = 40;
    presentation.background.shadow = 0;
    presentation.background.radius = 0;

    Annotation line = object(AnnotationKind::Line, QRectF(), QStringLiteral("line"));
    // The points are in picture coordinates and start left of the picture at x = -30. With 40 px
    // padding the line runs from x = 10 to 140 on the canvas at y = 60, so the margin probe at x =
    // 25 lies on it.
    line.points = {QPointF(-30, 20), QPointF(100, 20)};
    line.bounds = QRectF(-30, 17, 130, 6);
    line.stroke = Qt::red;
    line.strokeWidth = 6;
    const QImage screen = solid(QSize(200, 100), Qt::black);

    const QImage inPicture = compose(screen, {overlay(line)}, presentation, 0);
    // The flag is the only difference between the two renders. The first one holds its own copy of
    // the line and is not affected.
    line.canvasOverlay = true;
    const QImage onCanvas = compose(screen, {overlay(line)}, presentation, 0);
    QVERIFY(!inPicture.isNull() && !onCanvas.isNull());
    // 200 + 2 * 40 by 100 + 2 * 40: the canvas object reaches into the margin but does not enlarge
    // the canvas.
    QCOMPARE(onCanvas.size(), QSize(280, 180));
    // The picture starts at (40, 40); (25, 60) lies in the margin.
    QVERIFY(near(inPicture.pixelColor(40 + 50, 60), Qt::red, 2));
    QVERIFY(near(onCanvas.pixelColor(40 + 50, 60), Qt::red, 2));
    QVERIFY(near(inPicture.pixelColor(25, 60), Qt::white, 2));
    QVERIFY(near(onCanvas.pixelColor(25, 60), Qt::red, 2));
}

void TestVideoComposition::previewIsBoundedAndNeverUpscaled_data()
{
    QTest::addColumn<QSize>("maxSize");
    QTest::addColumn<QSize>("expected");

    // A 240 x 180 frame with 30 px padding: a 300 x 240 canvas.
    QTest::newRow("half the width") << QSize(150, 1000) << QSize(150, 120);
    QTest::newRow("half the height") << QSize(1000, 120) << QSize(150, 120);
    QTest::newRow("exactly the canvas") << QSize(300, 240) << QSize(300, 240);
    // The bound would allow a factor of more than 3, but the scale stops at 1.
    QTest::newRow("larger than the canvas") << QSize(1200, 800) << QSize(300, 240);
}

void TestVideoComposition::previewIsBoundedAndNeverUpscaled()
{
    QFETCH(QSize, maxSize);
    QFETCH(QSize, expected);
    VideoPresentation presentation;
    presentation.background.enabled = true;
    presentation.background.kind = BackgroundKind::Solid;
    presentation.background.color = Qt::green;
    presentation.background.padding = 30;
    presentation.background.shadow = 0;
    presentation.background.radius = 0;
    const QImage out = compose(solid(kFrame, Qt::blue), {}, presentation, 0, maxSize);
    QCOMPARE(out.size(), expected);
    // The padding is scaled with the frame: the picture's edge stays at the
    // same fraction of the canvas.
    const double g = double(expected.width()) / 300;
    // At half size the probes are (10, 10) and (20, 20), on either side of the margin's edge at
    // 15. A padding left at 30 px in the preview would turn the second one green.
    QVERIFY(near(out.pixelColor(int(20 * g), int(20 * g)), Qt::green, 2));
    QVERIFY(near(out.pixelColor(int(40 * g), int(40 * g)), Qt::blue, 2));
}

// The preview composed from a picture already brought down (as the player
// frames are) is the preview composed from the full-size screen; a picture
// of another size is refused with a message, and a canvas that fits the
// bound has no scaled start.
void TestVideoComposition::previewFromAScaledPicture()
{
    const QImage screen = secretPattern(QSize(480, 270)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The padding makes the canvas 540 x 330; the bound of 200 x 150 is smaller, so a scaled start
    // exists for this presentation.
    VideoPresentation presentation = zoomedPresentation(0, 10000, 1.5);
    presentation.background.enabled = true;
    presentation.background.padding = 30;
    Annotation blur = object(AnnotationKind::Blur, QRectF(100, 80, 120, 60));
    blur.blockSize = 12;
    const QList<VideoOverlay> overlays{overlay(blur)};
    const QSize bound(200, 150);

    VideoPreviewSource source;
    // Tells a caller which part of the screen is needed and at what size. The picture handed over
    // later has to be made with exactly these two values.
    QVERIFY(videoPreviewSource(screen.size(), presentation, 5000, VideoCursorTrack(), -1, bound, &source));
    QCOMPARE(source.zoom, videoZoomRect(screen.size(), presentation, 5000, VideoCursorTrack(), -1));
    QImage scaled(source.size, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&scaled);
        // The new image has undefined contents. Source mode overwrites them instead of blending
        // with them, so even translucent pixels arrive unchanged.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Crop and reduction happen in a single smooth step, from the zoom rectangle straight to
        // the requested size. Scaling first and cropping afterwards would sample other pixels and
        // break the exact comparison below.
        painter.drawImage(QRectF(scaled.rect()), screen, source.zoom);
    }
    QString error;
    const QImage fromScaled = renderVideoCompositionFromScaled(scaled, screen.size(), QImage(), false, overlays,
                                                               presentation, 5000, VideoCursorTrack(), -1, bound,
                                                               &error);
    QVERIFY2(!fromScaled.isNull(), qPrintable(error));
    const QImage direct = compose(screen, overlays, presentation, 5000, bound);
    // Compared pixel for pixel: the two routes must agree completely, not just look alike.
    QCOMPARE(fromScaled, direct);

    // One column too few is enough to be refused, so the size has to match exactly and is not
    // adjusted silently.
    const QImage refused = renderVideoCompositionFromScaled(scaled.copy(0, 0, scaled.width() - 1, scaled.height()),
                                                            screen.size(), QImage(), false, overlays, presentation,
                                                            5000, VideoCursorTrack(), -1, bound, &error);
    QVERIFY(refused.isNull());
    QCOMPARE(error, QStringLiteral("Ungültige Bildgröße für die Videovorschau."));

    QVERIFY(!videoPreviewSource(screen.size(), presentation, 5000, VideoCursorTrack(), -1, QSize(1200, 800),
                                &source));
}

// The bounded preview is composed at its own scale; it shows what the
// full-size frame shows, scaled down: screen, zoom, cursor and click,
// webcam, objects and background in the same places and colours.
void TestVideoComposition::previewMatchesTheFullFrameScaledDown_data()
{
    QTest::addColumn<bool>("background");
    QTest::addColumn<int>("webcamSpace");
    QTest::addColumn<bool>("canvasObject");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("maxSize");

    // The canvas is 560 x 350 here, and a bound of 240 x 160 scales it by about 0.43. With a zoom
    // of 1.5 the screen is still reduced overall, to about 0.64.
    QTest::newRow("everything, source-space webcam") << true << 0 << false << 1.5 << QSize(240, 160);
    QTest::newRow("everything, canvas-space webcam") << true << 1 << false << 1.5 << QSize(240, 160);
    QTest::newRow("with a canvas object") << true << 0 << true << 1.5 << QSize(240, 160);
    QTest::newRow("no background, no zoom") << false << 0 << false << 1.0 << QSize(200, 200);
    // A zoom of 3 times about 0.43 is about 1.29: the visible part of the screen is enlarged even
    // in the preview, the opposite case to the rows above.
    QTest::newRow("zoomed past the preview's scale") << true << 0 << false << 3.0 << QSize(240, 160);
}

void TestVideoComposition::previewMatchesTheFullFrameScaledDown()
{
    QFETCH(bool, background);
    QFETCH(int, webcamSpace);
    QFETCH(bool, canvasObject);
    QFETCH(double, zoom);
    QFETCH(QSize, maxSize);

    // Smooth content with a few large shapes: what a downscale keeps.
    const QSize frame(480, 270);
    QImage screen(frame, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height(); ++y) {
        // Each pixel of the uninitialised image is written here. Writing whole QRgb values is
        // valid because the format has 32 bits per pixel, and since qRgb() is opaque the values
        // need no premultiplying.
        auto* line = reinterpret_cast<QRgb*>(screen.scanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            line[x] = qRgb(x * 255 / frame.width(), y * 255 / frame.height(), 128);
    }
    {
        QPainter painter(&screen);
        painter.fillRect(QRect(60, 40, 90, 60), QColor(250, 250, 250));
        painter.fillRect(QRect(300, 160, 120, 70), QColor(20, 20, 90));
    }
    QImage camera(160, 90, QImage::Format_ARGB32);
    camera.fill(QColor(200, 40, 160));

    VideoPresentation presentation = zoomedPresentation(0, 10000, zoom);
    // Off the centre and different in x and y, so that a mix-up of the axes or a zoom about the
    // wrong point shows up as shifted content.
    presentation.zooms.first().center = QPointF(0.4, 0.45);
    // The details below are set even when the background is disabled; the row without a background
    // thereby also shows that they do not matter then.
    presentation.background.enabled = background;
    presentation.background.kind = BackgroundKind::Solid;
    presentation.background.color = QColor(40, 160, 60);
    presentation.background.padding = 40;
    presentation.background.radius = 12;
    presentation.cursorVisible = true;
    presentation.clicksVisible = true;
    presentation.cursorEffects.shape = VideoCursorShape::DarkArrow;
    presentation.cursorScale = 2.0;
    presentation.webcam.visible = true;
    presentation.webcam.shape = VideoWebcamShape::Circle;
    presentation.webcam.borderWidth = 3;
    presentation.webcam.boundsSpace = webcamSpace;
    presentation.webcam.bounds = QRectF(0.6, 0.1, 0.3, 0.4);

    VideoCursorTrack track;
    track.sourceSize = frame;
    track.samples = {VideoCursorSample{0, 200, 120, QImage(), QPoint(), true}};
    VideoInputEvent click;
    // 100 ms before the rendered moment of 5,000 ms and at the same place as the cursor sample, so
    // the click is recent in both renders.
    click.timeMs = 4900;
    click.position = QPointF(200, 120);
    click.button = 1;
    track.inputEvents = {click};

    Annotation box = object(AnnotationKind::Rectangle, QRectF(120, 150, 80, 50), QStringLiteral("box"));
    box.fill = QColor(30, 60, 230);
    box.strokeWidth = 0;
    box.shapeAppearance = ShapeAppearance::Fill;
    // The blur and the redaction lie exactly on the two large shapes painted into the screen, the
    // dark and the light one, so a shifted object would leave a strip of the shape uncovered.
    Annotation blur = object(AnnotationKind::Blur, QRectF(300, 160, 120, 70), QStringLiteral("blur"));
    blur.blockSize = 12;
    Annotation redaction = object(AnnotationKind::Redaction, QRectF(60, 40, 90, 60), QStringLiteral("hide"));
    redaction.fill = Qt::black;
    QList<VideoOverlay> overlays{overlay(box), overlay(blur), overlay(redaction)};
    if (canvasObject) {
        Annotation mark = object(AnnotationKind::Rectangle, QRectF(220, 60, 60, 40), QStringLiteral("mark"));
        mark.fill = QColor(250, 200, 0);
        mark.strokeWidth = 0;
        mark.shapeAppearance = ShapeAppearance::Fill;
        mark.canvasOverlay = true;
        overlays.append(overlay(mark));
    }

    QString error;
    // Called directly rather than through compose(), because the cursor track has to be passed.
    // The preview render must repeat all arguments apart from the bound, or the two pictures would
    // not be comparable.
    const QImage full = renderVideoComposition(screen, camera, true, overlays, presentation, 5000, track, 5000,
                                               QSize(-1, -1), &error);
    QVERIFY2(!full.isNull(), qPrintable(error));
    const QImage preview = renderVideoComposition(screen, camera, true, overlays, presentation, 5000, track, 5000,
                                                  maxSize, &error);
    QVERIFY2(!preview.isNull(), qPrintable(error));
    // The size must follow the integer arithmetic of QSize::scaled(): 560 x 350 into 240 x 160
    // gives 240 x 150, and 480 x 270 into 200 x 200 gives 200 x 112, where 112.5 is cut off and
    // not rounded up.
    QCOMPARE(preview.size(), full.size().scaled(maxSize, Qt::KeepAspectRatio));
    QCOMPARE(preview.format(), QImage::Format_ARGB32);

    const QImage expected = full.scaled(preview.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const PictureDifference difference = pictureDifference(preview, expected, 64);
    QVERIFY(difference.opaque);
    // Edges land a fraction of a pixel apart and a blur of already smaller
    // pixels looks a little different: only those may differ much.
    QVERIFY2(difference.mean < 6.0, qPrintable(QStringLiteral("mean difference %1").arg(difference.mean)));
    // Fewer than one pixel in fifty may be far off; with 36,000 pixels the limit is 720. The mean
    // catches a slight change over the whole picture, this count a strong one in a small place.
    QVERIFY2(difference.far < difference.pixels / 50,
             qPrintable(QStringLiteral("%1 of %2 pixels far off").arg(difference.far).arg(difference.pixels)));
    // Setting the variable stores both pictures in the temporary directory for a look by eye. The
    // row's tag in the file name keeps the rows from overwriting each other.
    if (qEnvironmentVariableIsSet("GLIMMORA_TEST_KEEP_PICTURES")) {
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        preview.save(QDir::temp().filePath(QStringLiteral("glimmora-preview-%1.png").arg(tag)));
        expected.save(QDir::temp().filePath(QStringLiteral("glimmora-expected-%1.png").arg(tag)));
    }
}

// A 20 x 20 green camera on a white 200 x 200 screen, placed at
// (80, 80, 40, 40); probes at the centre, in the border ring and in the
// corner of the square.
void TestVideoComposition::webcamShapes_data()
{
    QTest::addColumn<int>("space");
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<int>("border");
    QTest::addColumn<QColor>("borderColor");
    // The border lies outside the camera's rectangle, which starts at y = 80: a 3 px border covers
    // y = 78, and without a border the screen shows there.
    QTest::addColumn<QColor>("ring");   // at (100, 78): 2 px above the picture
    // For the circle of radius 20 around (100, 100) this point is about 25.5 px from the centre,
    // outside even a 3 px border, so the screen must show. A rectangle or square has the camera
    // there.
    QTest::addColumn<QColor>("corner"); // at (82, 82)

    const QColor camera(Qt::green);
    const QColor screen(Qt::white);
    const QColor red(Qt::red);
    // Red with alpha 128 over the white screen; green and blue drop to about half.
    const QColor halfRed = QColor(255, 128, 128);
    // The canvas equals the screen here, as there is neither background nor zoom, so both
    // coordinate spaces must give the same picture.
    for (const int space : {0, 1}) {
        const QByteArray where = space == 0 ? "source" : "canvas";
        QTest::addRow("%s, rectangle", where.constData())
            << space << 0 << false << 0 << red << screen << camera;
        QTest::addRow("%s, circle without border", where.constData())
            << space << 2 << false << 0 << red << screen << screen;
        QTest::addRow("%s, circle with 3 px border", where.constData())
            << space << 2 << false << 3 << red << red << screen;
        QTest::addRow("%s, square with border", where.constData())
            << space << 1 << false << 3 << red << red << camera;
        QTest::addRow("%s, half transparent border", where.constData())
            << space << 1 << false << 3 << QColor(255, 0, 0, 128) << halfRed << camera;
        // The camera fills the frame, so both expected colours are the camera's. The ring value
        // only completes the row; the test does not read it in fullscreen.
        QTest::addRow("%s, fullscreen circle is a rectangle", where.constData())
            << space << 2 << true << 0 << red << camera << camera;
    }
}

void TestVideoComposition::webcamShapes()
{
    QFETCH(int, space);
    QFETCH(int, shape);
    QFETCH(bool, fullscreen);
    QFETCH(int, border);
    QFETCH(QColor, borderColor);
    QFETCH(QColor, ring);
    QFETCH(QColor, corner);

    VideoPresentation presentation;
    presentation.webcam.bounds = QRectF(0.4, 0.4, 0.2, 0.2);
    presentation.webcam.boundsSpace = space;
    presentation.webcam.shape = VideoWebcamShape(shape);
    presentation.webcam.fullscreen = fullscreen;
    presentation.webcam.borderWidth = border;
    presentation.webcam.borderColor = borderColor;
    // The camera picture is a square like its place on the screen, so fitting it needs no change
    // of shape, and its single colour makes the result independent of scaling.
    const QImage out = compose(solid(QSize(200, 200), Qt::white), {}, presentation, 0,
                               QSize(-1, -1), solid(QSize(20, 20), Qt::green), true);
    QVERIFY(!out.isNull());
    QVERIFY2(near(out.pixelColor(100, 100), Qt::green, 2),
             describe(out.pixelColor(100, 100)).constData());
    // In fullscreen the fixed probes say nothing about the shape, because they lie deep inside the
    // camera. The frame's corner does: a circle would leave it white.
    if (!fullscreen) {
        QVERIFY2(near(out.pixelColor(100, 78), ring, 3),
                 describe(out.pixelColor(100, 78)).constData());
        QVERIFY2(near(out.pixelColor(82, 82), corner, 3),
                 describe(out.pixelColor(82, 82)).constData());
    } else {
        QVERIFY(near(out.pixelColor(1, 1), corner, 2));
    }

    // The camera takes part only when shown.
    const QImage hidden = compose(solid(QSize(200, 200), Qt::white), {}, presentation, 0,
                                  QSize(-1, -1), solid(QSize(20, 20), Qt::green), false);
    // The camera picture is still passed, so this shows that the flag alone decides. Tolerance 0
    // allows no trace of it.
    QVERIFY(near(hidden.pixelColor(100, 100), Qt::white, 0));
}

void TestVideoComposition::objectsStayAboveTheCamera_data()
{
    QTest::addColumn<int>("space");
    QTest::addColumn<bool>("zoomed");
    QTest::newRow("source-space camera") << 0 << false;
    QTest::newRow("canvas-space camera") << 1 << false;
    // Here the bar grows with the zoom while the canvas-space camera keeps its place and size, so
    // the two are scaled differently in one frame.
    QTest::newRow("canvas-space camera, zoomed") << 1 << true;
}

// A blue bar across the frame's middle row crosses the camera at the
// frame's centre; the zoom is centred, so the centre stays put.
void TestVideoComposition::objectsStayAboveTheCamera()
{
    QFETCH(int, space);
    QFETCH(bool, zoomed);
    VideoPresentation presentation
        = zoomed ? zoomedPresentation(0, 1000, 2.0) : VideoPresentation();
    presentation.webcam.bounds = QRectF(0.4, 0.4, 0.2, 0.2);
    presentation.webcam.boundsSpace = space;
    Annotation bar = object(AnnotationKind::Rectangle, QRectF(0, 96, 200, 8));
    bar.fill = Qt::blue;
    bar.strokeWidth = 0;
    bar.shapeAppearance = ShapeAppearance::Fill;
    const QImage out = compose(solid(QSize(200, 200), Qt::white), {overlay(bar)}, presentation, 500,
                               QSize(-1, -1), solid(QSize(20, 20), Qt::green), true);
    QVERIFY(!out.isNull());
    QVERIFY2(near(out.pixelColor(100, 100), Qt::blue, 2),
             describe(out.pixelColor(100, 100)).constData());
    // The camera covers y 80 to 120. The bar starts at 96, or at 92 when zoomed, so y = 86 shows
    // the camera in all rows.
    QVERIFY(near(out.pixelColor(100, 86), Qt::green, 2));
    // The bar keeps its scaled width on the camera: 8 px, 16 px when zoomed.
    const int half = zoomed ? 8 : 4;
    // Checks the upper edge from both sides: the bar starts at 96 without zoom and at (96 - 50) *
    // 2 = 92 with it, giving probes at 97 and 94, or 93 and 90.
    QVERIFY(near(out.pixelColor(100, 100 - half + 1), Qt::blue, 2));
    QVERIFY(near(out.pixelColor(100, 100 - half - 2), Qt::green, 2));
}

void TestVideoComposition::blurOverTheWebcamBlursTheCamera_data()
{
    QTest::addColumn<int>("space");
    QTest::newRow("source-space camera") << 0;
    QTest::newRow("canvas-space camera") << 1;
}

// The camera shows the secret pattern; a blur over its place hides it.
void TestVideoComposition::blurOverTheWebcamBlursTheCamera()
{
    QFETCH(int, space);
    VideoPresentation presentation;
    presentation.webcam.bounds = QRectF(0.25, 0.2, 0.5, 0.6); // kSecret on a 240 x 180 frame
    presentation.webcam.boundsSpace = space;
    const QImage camera = secretPattern(kFrame);
    // 4 px larger than the secret area on each side, while the comparison stays 3 px inside it:
    // the soft rim of the blur is not measured.
    Annotation blur = object(AnnotationKind::Blur, QRectF(kSecret).adjusted(-4, -4, 4, 4));
    blur.blockSize = 12;

    const QImage screen = solid(kFrame, Qt::gray);
    const QImage out
        = compose(screen, {overlay(blur)}, presentation, 0, QSize(-1, -1), camera, true);
    const QImage open = compose(screen, {}, presentation, 0, QSize(-1, -1), camera, true);
    QVERIFY(!out.isNull() && !open.isNull());
    // The camera fills kSecret with its crop of the pattern: compare with the
    // unblurred frame instead of the pattern itself.
    const QRect inside = kSecret.adjusted(3, 3, -3, -3);
    // The unblurred render takes the place of the pattern. It has the frame's size, as
    // correlation() requires, since this presentation has no padding and no bound.
    const double r = correlation(out, open, inside, presentation, 0);
    QVERIFY2(std::abs(r) < 0.3, qPrintable(QStringLiteral("correlation %1").arg(r)));
    // A picture correlates perfectly with itself unless it is constant, which would give 0. This
    // proves that the camera's pattern is really visible in the reference.
    QVERIFY(correlation(open, open, inside, presentation, 0) > 0.99);
}

void TestVideoComposition::invalidInputFails_data()
{
    QTest::addColumn<QImage>("screen");
    QTest::addColumn<VideoPresentation>("presentation");
    QTest::addColumn<QImage>("webcam");
    QTest::addColumn<bool>("webcamShown");
    QTest::addColumn<QSize>("maxSize");
    QTest::addColumn<QString>("message");

    const QImage screen = solid(kFrame, Qt::white);
    // The frame and the cursor settings share one message, so these rows show that the input is
    // refused but not which value was the reason. Each row therefore changes a single setting away
    // from the accepted defaults, apart from hiding the cursor in the first.
    const QString badFrame = QStringLiteral("Ungültiges Videobild oder Cursorgröße.");
    VideoPresentation small;
    small.cursorScale = 0.4;
    // Hiding the cursor does not excuse an invalid scale; the settings are checked whether or not
    // they would be used.
    small.cursorVisible = false;
    QTest::newRow("cursor scale 0.4, cursor hidden")
        << screen << small << QImage() << false << QSize(-1, -1) << badFrame;
    VideoPresentation nanScale;
    // Comparisons with NaN are false, so a range check written as "too small or too large" would
    // let it through.
    nanScale.cursorScale = std::nan("");
    QTest::newRow("cursor scale not a number")
        << screen << nanScale << QImage() << false << QSize(-1, -1) << badFrame;
    VideoPresentation clickStyle;
    clickStyle.cursorEffects.clickStyle = 4;
    QTest::newRow("click style 4")
        << screen << clickStyle << QImage() << false << QSize(-1, -1) << badFrame;
    VideoPresentation clickScale;
    clickScale.cursorEffects.clickScale = 5.5;
    QTest::newRow("click scale 5.5")
        << screen << clickScale << QImage() << false << QSize(-1, -1) << badFrame;
    VideoPresentation shape;
    // The cast makes a value without a known enumerator, as could come from a stored number.
    shape.cursorEffects.shape = VideoCursorShape(5);
    QTest::newRow("cursor shape 5")
        << screen << shape << QImage() << false << QSize(-1, -1) << badFrame;
    QTest::newRow("no screen picture")
        << QImage() << VideoPresentation() << QImage() << false << QSize(-1, -1) << badFrame;
    VideoPresentation webcamStyle;
    // The crop starts at 0.5 and is 0.8 wide, so it ends at 1.3, outside the unit square. The
    // webcam style is checked even though the camera is not shown.
    webcamStyle.webcam.crop = QRectF(0.5, 0.5, 0.8, 0.8);
    QTest::newRow("invalid webcam style")
        << screen << webcamStyle << QImage() << false << QSize(-1, -1)
        << QStringLiteral("Ungültige Webcam-Position, Form oder Bildausschnitt.");
    QTest::newRow("webcam picture missing")
        << screen << VideoPresentation() << QImage() << true << QSize(-1, -1)
        << QStringLiteral("Das Webcam-Bild fehlt oder ist ungültig.");
    VideoPresentation canvasWebcam;
    canvasWebcam.webcam.boundsSpace = 1;
    QTest::newRow("canvas webcam picture too wide")
        << screen << canvasWebcam << QImage(16385, 1, QImage::Format_ARGB32) << true
        << QSize(-1, -1) << QStringLiteral("Das Webcam-Bild fehlt oder ist ungültig.");
    // Zero is an invalid bound and not another way of saying "no bound", which is the negative
    // size used in the other rows.
    QTest::newRow("preview bound zero")
        << screen << VideoPresentation() << QImage() << false << QSize(0, 10)
        << QStringLiteral("Ungültige Bildgröße für die Videovorschau.");
    // Fitting 4,000 px into 10 scales by 0.0025, which leaves 0.025 px of the height of 10. The
    // bound itself is valid, hence a different message from the row above. The contents of the
    // screen are undefined but never looked at.
    QTest::newRow("preview bound too flat")
        << QImage(4000, 10, QImage::Format_ARGB32) << VideoPresentation() << QImage() << false
        << QSize(10, 10) << QStringLiteral("Die Videovorschau ist zu klein.");
}

void TestVideoComposition::invalidInputFails()
{
    QFETCH(QImage, screen);
    QFETCH(VideoPresentation, presentation);
    QFETCH(QImage, webcam);
    QFETCH(bool, webcamShown);
    QFETCH(QSize, maxSize);
    QFETCH(QString, message);
    // Preset so that a failure that leaves the error text untouched does not pass.
    QString error = QStringLiteral("stale");
    const QImage out = renderVideoComposition(screen, webcam, webcamShown, {}, presentation, 0,
                                              VideoCursorTrack(), -1, maxSize, &error);
    QVERIFY(out.isNull());
    QCOMPARE(error, message);
}

void TestVideoComposition::overlayLayerRefusesKindsThatNeedTheFrame_data()
{
    QTest::addColumn<AnnotationKind>("kind");
    QTest::addColumn<QString>("message");
    const QString filters = QStringLiteral("Bildfilter benötigen das aktuelle Videobild.");
    QTest::newRow("spotlight") << AnnotationKind::Spotlight
                               << QStringLiteral("Spotlight benötigt das aktuelle Videobild.");
    QTest::newRow("pixelate") << AnnotationKind::Pixelate << filters;
    QTest::newRow("blur") << AnnotationKind::Blur << filters;
    QTest::newRow("blur-smooth") << AnnotationKind::BlurSmooth << filters;
    // The counterpart to the refused kinds: an empty message stands for success, and the test then
    // inspects the layer.
    QTest::newRow("rectangle") << AnnotationKind::Rectangle << QString();
}

void TestVideoComposition::overlayLayerRefusesKindsThatNeedTheFrame()
{
    QFETCH(AnnotationKind, kind);
    QFETCH(QString, message);
    QString error;
    // Renders one object alone on a layer, without any screen picture. That is why kinds that work
    // on the pixels beneath them have to be refused.
    const QImage layer
        = renderVideoOverlay(kFrame, overlay(object(kind, QRectF(10, 10, 50, 50))), &error);
    // Ties the two outcomes together: a layer exists exactly when no message is expected, and the
    // error text stays empty on success.
    QCOMPARE(layer.isNull(), !message.isEmpty());
    QCOMPARE(error, message);
    if (!layer.isNull()) {
        // The layer has the size of the frame and not of the object, and (100, 100), outside the
        // object's 10 to 60, must be fully transparent so that the video shows through.
        QCOMPARE(layer.size(), kFrame);
        QCOMPARE(qAlpha(layer.pixel(100, 100)), 0);
    }
}

// The test class is declared in a source file and not in a header, so the generated moc code has
// to be included at the end, after the class definition it needs.
GLIMMORA_TEST_MAIN(TestVideoComposition)
#include "tst_videocomposition.moc"
