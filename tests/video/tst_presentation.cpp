/*
 * Checks which video presentations are accepted, what the defaults for webcam placement and cursor
 * colours are, how presentations compare, and when media info counts as having an editable webcam.
 * The validation rows start from a default presentation, which is itself valid, change a little
 * and compare the exact error text, so a row also shows which rule answered. Rows are built in the
 * _data() slots and fetched by the slot they are named after. The class holds no data, so the
 * tests can run in any order.
 */
#include "support/testsession.h"
#include "video/videojsonsupport.h"
#include "video/videopresentation.h"
#include "videofixtures.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace glimmora;
using namespace glimmora::test;

// QTest keeps table cells as QVariant values; this lets addColumn() and QFETCH carry the type. It
// has to stand at global scope.
Q_DECLARE_METATYPE(glimmora::VideoPresentation)

namespace {

// NaN compares false with both ends of a range, so a check written as "too small or too large"
// would let it through; the NaN rows catch that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const QString kPresentationMessage = QStringLiteral("Ungültige Videodarstellung oder Cursorgröße.");
const QString kZoomMessage = QStringLiteral("Ungültiger oder überlappender Video-Zoombereich.");
const QString kWebcamMessage = QStringLiteral("Ungültige Webcam-Position, Form oder Bildausschnitt.");
const QString kBackgroundPngMessage = QStringLiteral(
    "Das Hintergrundbild ist zu groß für das Videoprojekt (maximal 2 MiB als PNG).");

// Lets a table row state just the fields it cares about, inside one expression.
template <typename Change>
VideoPresentation changed(Change change)
{
    VideoPresentation p;
    change(p);
    return p;
}

// The fixed seed gives the same pixels on each run, so the encoded size does not vary. With alpha
// forced to 255, 900 x 900 pixels still carry 3 random bytes each, 2'430'000 bytes, against a
// limit of 2'097'152.
QImage noiseImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

} // namespace

// QTest finds the slots through the meta-object and pairs validation_data() with validation() by
// name, so both have to be renamed together. Q_OBJECT in a .cpp file is also why the .moc include
// at the end is needed.
class TestPresentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validation_data()
    {
        QTest::addColumn<VideoPresentation>("presentation");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("message"); // empty: valid

        // 24 h is 24 * 60 * 60 * 1000 = 86'400'000 ms. Both ends of the range are accepted, and
        // one step outside either is refused even for a default presentation.
        const VideoPresentation plain;
        QTest::newRow("default, 1 ms") << plain << qint64(1) << QString();
        QTest::newRow("default, 24 h") << plain << qint64(86'400'000) << QString();
        QTest::newRow("length 0") << plain << qint64(0) << kPresentationMessage;
        QTest::newRow("length 24 h + 1") << plain << qint64(86'400'001) << kPresentationMessage;

        // 129 bad zooms fail on the count, before any zoom is looked at.
        QTest::newRow("129 zooms") << changed([](VideoPresentation& p) {
            for (int i = 0; i < 129; ++i)
                p.zooms.append(VideoZoom());
        }) << qint64(10000) << kPresentationMessage;

        for (double scale : {0.5, 5.0})
            QTest::addRow("cursorScale %g", scale)
                << changed([scale](VideoPresentation& p) { p.cursorScale = scale; }) << qint64(10)
                << QString();
        for (double scale : {0.49, 5.01, kNaN, kInf})
            QTest::addRow("cursorScale %g", scale)
                << changed([scale](VideoPresentation& p) { p.cursorScale = scale; }) << qint64(10)
                << kPresentationMessage;
        QTest::newRow("clickStyle 3")
            << changed([](VideoPresentation& p) { p.cursorEffects.clickStyle = 3; }) << qint64(10)
            << QString();
        QTest::newRow("clickStyle 4")
            << changed([](VideoPresentation& p) { p.cursorEffects.clickStyle = 4; }) << qint64(10)
            << kPresentationMessage;
        QTest::newRow("shape -1") << changed([](VideoPresentation& p) {
            p.cursorEffects.shape = VideoCursorShape(-1);
        }) << qint64(10) << kPresentationMessage;
        QTest::newRow("clickScale NaN")
            << changed([](VideoPresentation& p) { p.cursorEffects.clickScale = kNaN; })
            << qint64(10) << kPresentationMessage;

        QTest::newRow("background padding 1025")
            << changed([](VideoPresentation& p) { p.background.padding = 1025; }) << qint64(10)
            << QStringLiteral("Der Hintergrund enthält ungültige Einstellungen.");

        // Zoom ranges.
        QTest::newRow("zooms out of order") << changed([](VideoPresentation& p) {
            p.zooms = {zoom("b", 2000, 3000), zoom("a", 0, 1000)};
        }) << qint64(5000) << QString();
        QTest::newRow("zooms touch") << changed([](VideoPresentation& p) {
            // The out point is exclusive. A zoom ending at 1000 and one starting at 1000 share no
            // millisecond; with a start at 999 in the next row they share one.
            p.zooms = {zoom("a", 0, 1000), zoom("b", 1000, 2000)};
        }) << qint64(5000) << QString();
        QTest::newRow("zooms overlap") << changed([](VideoPresentation& p) {
            p.zooms = {zoom("a", 0, 1000), zoom("b", 999, 2000)};
        }) << qint64(5000) << kZoomMessage;
        // An exclusive out point may equal the length of 5000, while 5001 may not. In and out at
        // the same point leave an empty range, which is refused.
        QTest::newRow("zoom ends at length")
            << changed([](VideoPresentation& p) { p.zooms = {zoom("a", 0, 5000)}; }) << qint64(5000)
            << QString();
        QTest::newRow("zoom ends after length")
            << changed([](VideoPresentation& p) { p.zooms = {zoom("a", 0, 5001)}; }) << qint64(5000)
            << kZoomMessage;
        QTest::newRow("zoom empty")
            << changed([](VideoPresentation& p) { p.zooms = {zoom("a", 100, 100)}; })
            << qint64(5000) << kZoomMessage;
        QTest::newRow("zoom in -1")
            << changed([](VideoPresentation& p) { p.zooms = {zoom("a", -1, 100)}; })
            << qint64(5000) << kZoomMessage;
        QTest::newRow("zoom ids repeated") << changed([](VideoPresentation& p) {
            p.zooms = {zoom("a", 0, 100), zoom("a", 200, 300)};
        }) << qint64(5000) << kZoomMessage;
        QTest::newRow("zoom id 128")
            << changed([](VideoPresentation& p) { p.zooms = {zoom(QString(128, u'z'), 0, 100)}; })
            << qint64(5000) << QString();
        QTest::newRow("zoom id 129")
            << changed([](VideoPresentation& p) { p.zooms = {zoom(QString(129, u'z'), 0, 100)}; })
            << qint64(5000) << kZoomMessage;
        QTest::newRow("zoom id empty")
            << changed([](VideoPresentation& p) { p.zooms = {zoom(QString(), 0, 100)}; })
            << qint64(5000) << kZoomMessage;
        // The zoom of 0 to 100 ms fits the 5000 ms used by the rows below, so only the changed
        // field can decide the outcome.
        auto zoomWith = [](auto change) {
            return changed([change](VideoPresentation& p) {
                VideoZoom z = zoom("a", 0, 100);
                change(z);
                p.zooms = {z};
            });
        };
        QTest::newRow("scale 1") << zoomWith([](VideoZoom& z) { z.scale = 1; }) << qint64(5000) << QString();
        QTest::newRow("scale 5") << zoomWith([](VideoZoom& z) { z.scale = 5; }) << qint64(5000) << QString();
        QTest::newRow("scale 0.99") << zoomWith([](VideoZoom& z) { z.scale = 0.99; }) << qint64(5000) << kZoomMessage;
        QTest::newRow("centre 0,0") << zoomWith([](VideoZoom& z) { z.center = {0, 0}; }) << qint64(5000) << QString();
        QTest::newRow("centre 1,1") << zoomWith([](VideoZoom& z) { z.center = {1, 1}; }) << qint64(5000) << QString();
        QTest::newRow("centre 1.01") << zoomWith([](VideoZoom& z) { z.center = {1.01, 0.5}; }) << qint64(5000) << kZoomMessage;
        // The transition is limited by the 24 h maximum, not by the zoom: here the zoom lasts 100
        // ms and the timeline 5000 ms.
        QTest::newRow("transition 24 h")
            << zoomWith([](VideoZoom& z) { z.transitionMs = 86'400'000; }) << qint64(5000) << QString();
        QTest::newRow("transition -1")
            << zoomWith([](VideoZoom& z) { z.transitionMs = -1; }) << qint64(5000) << kZoomMessage;
        QTest::newRow("transition 24 h + 1")
            << zoomWith([](VideoZoom& z) { z.transitionMs = 86'400'001; }) << qint64(5000) << kZoomMessage;

        // Webcam style.
        auto webcamWith = [](auto change) {
            return changed([change](VideoPresentation& p) { change(p.webcam); });
        };
        // 0.75 + 0.25 is exactly 1, so the frame may touch the right and bottom edges. Bounds are
        // fractions of the area, not pixels.
        QTest::newRow("webcam at the far edges")
            << webcamWith([](VideoWebcamStyle& w) { w.bounds = {0.75, 0.75, 0.25, 0.25}; })
            << qint64(10) << QString();
        QTest::newRow("webcam too narrow")
            << webcamWith([](VideoWebcamStyle& w) { w.bounds = {0.1, 0.1, 0.0000009, 0.2}; })
            << qint64(10) << kWebcamMessage;
        // 0.5 + 0.500000002 passes the edge by 2e-9. Whatever rounding slack the check grants has
        // to be smaller than that.
        QTest::newRow("webcam past the edge")
            << webcamWith([](VideoWebcamStyle& w) { w.bounds = {0.5, 0.1, 0.500000002, 0.2}; })
            << qint64(10) << kWebcamMessage;
        QTest::newRow("border 64") << webcamWith([](VideoWebcamStyle& w) { w.borderWidth = 64; })
                                   << qint64(10) << QString();
        QTest::newRow("border 65") << webcamWith([](VideoWebcamStyle& w) { w.borderWidth = 65; })
                                   << qint64(10) << kWebcamMessage;
        QTest::newRow("border -1") << webcamWith([](VideoWebcamStyle& w) { w.borderWidth = -1; })
                                   << qint64(10) << kWebcamMessage;
        QTest::newRow("bounds space 2")
            << webcamWith([](VideoWebcamStyle& w) { w.boundsSpace = 2; }) << qint64(10) << kWebcamMessage;
        QTest::newRow("invalid border colour")
            << webcamWith([](VideoWebcamStyle& w) { w.borderColor = QColor(); }) << qint64(10)
            << kWebcamMessage;
        QTest::newRow("shape 3")
            << webcamWith([](VideoWebcamStyle& w) { w.shape = VideoWebcamShape(3); }) << qint64(10)
            << kWebcamMessage;
        QTest::newRow("crop NaN")
            << webcamWith([](VideoWebcamStyle& w) { w.crop = {kNaN, 0, 1, 1}; }) << qint64(10)
            << kWebcamMessage;
    }

    void validation()
    {
        QFETCH(VideoPresentation, presentation);
        QFETCH(qint64, duration);
        QFETCH(QString, message);
        const VideoPresentation before = presentation;
        // The text put in beforehand has to vanish on success, because the expected message is
        // then empty. The second call leaves out the error pointer and must give the same answer.
        QString error = QStringLiteral("left over");
        QCOMPARE(validateVideoPresentation(presentation, duration, &error), message.isEmpty());
        QCOMPARE(error, message);
        QCOMPARE(validateVideoPresentation(presentation, duration), message.isEmpty());
        // Guards the order of the list: the row "zooms out of order" has b first, and checking for
        // overlaps must not leave the caller's zooms sorted.
        if (!presentation.zooms.isEmpty())
            QCOMPARE(presentation.zooms.first().id, before.zooms.first().id);
    }

    void backgroundImageLimit()
    {
        VideoPresentation p;
        p.background.image = solidImage(64, 64);
        QVERIFY(validateVideoPresentation(p, 1000));
        QByteArray png;
        QVERIFY(videojson::backgroundBytes(p.background.image, &png));
        QVERIFY(png.startsWith("\x89PNG"));

        // Noise does not compress: 900 x 900 pixels need well over 2 MiB.
        p.background.image = noiseImage(900, 900);
        QString error;
        QVERIFY(!validateVideoPresentation(p, 1000, &error));
        QCOMPARE(error, kBackgroundPngMessage);
        QVERIFY(!videojson::backgroundBytes(p.background.image, &png));
        QVERIFY(png.isEmpty());

        // The PNG rule comes after the background and webcam rules.
        p.webcam.borderWidth = 99;
        QVERIFY(!validateVideoPresentation(p, 1000, &error));
        QCOMPARE(error, kWebcamMessage);
        // All three faults are now present at once and the background text wins, so the background
        // is looked at before the webcam.
        p.background.padding = -1;
        QVERIFY(!validateVideoPresentation(p, 1000, &error));
        QCOMPARE(error, QStringLiteral("Der Hintergrund enthält ungültige Einstellungen."));

        // No image is a success with no bytes, so an empty array alone does not mean failure; the
        // return value tells the two apart.
        QVERIFY(videojson::backgroundBytes(QImage(), &png));
        QVERIFY(png.isEmpty());
    }

    void backgroundCacheFollowsChanges()
    {
        // Encodes, changes one pixel and encodes again. A result remembered from the first call
        // would come back red at (3, 3); PNG is lossless, so the decoded pixel has to match
        // exactly.
        QImage image = solidImage(32, 32, Qt::red);
        QByteArray first;
        QVERIFY(videojson::backgroundBytes(image, &first));
        image.setPixel(3, 3, qRgb(0, 255, 0)); // detaches: a new cache key
        QByteArray second;
        QVERIFY(videojson::backgroundBytes(image, &second));
        QVERIFY(first != second);
        QImage decoded = QImage::fromData(second, "PNG");
        QCOMPARE(decoded.pixel(3, 3), qRgb(0, 255, 0));
    }

    void defaultWebcamStyle_data()
    {
        QTest::addColumn<QSize>("video");
        QTest::addColumn<QSize>("webcam");
        QTest::addColumn<QRectF>("bounds");

        // The width is a quarter of the video, 480 px. At 640:480 that makes 360 px of height, 1/3
        // of 1080. The right and bottom edges sit at 0.98, so x is 0.98 - 0.25 = 0.73 and y is
        // 0.98 - 1/3.
        QTest::newRow("landscape webcam") << QSize(1920, 1080) << QSize(640, 480)
                                          << QRectF(0.73, 0.98 - 1.0 / 3.0, 0.25, 1.0 / 3.0);
        // A quarter of the width would need 480 * 1920 / 480 = 1920 px of height, more than the
        // video has. Height is capped at 0.96, or 1036.8 px; a quarter of that is 259.2 px wide,
        // 0.135 of 1920. The corner follows as 0.98 - 0.135 = 0.845 and 0.98 - 0.96 = 0.02.
        QTest::newRow("portrait webcam") << QSize(1920, 1080) << QSize(480, 1920)
                                         << QRectF(0.845, 0.02, 0.135, 0.96);
        // Without a webcam size there is no aspect ratio to work from, and the frame falls back to
        // a quarter of each side. A video 20000 wide gets the same fallback.
        QTest::newRow("no webcam size") << QSize(1920, 1080) << QSize()
                                        << QRectF(0.73, 0.73, 0.25, 0.25);
        QTest::newRow("video too wide") << QSize(20000, 1080) << QSize(640, 480)
                                        << QRectF(0.73, 0.73, 0.25, 0.25);
    }

    void defaultWebcamStyle()
    {
        QFETCH(QSize, video);
        QFETCH(QSize, webcam);
        QFETCH(QRectF, bounds);
        const VideoWebcamStyle style = defaultVideoWebcamStyle(video, webcam);
        QVERIFY(std::abs(style.bounds.x() - bounds.x()) < 1e-6);
        QVERIFY(std::abs(style.bounds.y() - bounds.y()) < 1e-6);
        QVERIFY(std::abs(style.bounds.width() - bounds.width()) < 1e-6);
        QVERIFY(std::abs(style.bounds.height() - bounds.height()) < 1e-6);
        QCOMPARE(style.borderWidth, 3);
        QCOMPARE(style.borderColor, QColor(Qt::white));
        QCOMPARE(style.crop, QRectF(0, 0, 1, 1));
        QVERIFY(style.visible && !style.fullscreen);
        QVERIFY(validateVideoWebcamStyle(style));
    }

    void defaultCursorColors()
    {
        const VideoEffectColors dark = defaultVideoCursorColors(VideoCursorShape::DarkArrow);
        QCOMPARE(dark.fill, QColor(Qt::black));
        QCOMPARE(dark.outline, QColor(Qt::white));
        const VideoEffectColors dot = defaultVideoCursorColors(VideoCursorShape::TouchDot);
        QCOMPARE(dot.fill, QColor(255, 255, 255, 210));
        QCOMPARE(dot.outline, QColor(Qt::black));
        for (VideoCursorShape shape : {VideoCursorShape::Standard, VideoCursorShape::Hand,
                                       VideoCursorShape::Crosshair}) {
            QCOMPARE(defaultVideoCursorColors(shape).fill, QColor(Qt::white));
            QCOMPARE(defaultVideoCursorColors(shape).outline, QColor(Qt::black));
        }
    }

    void equality()
    {
        VideoPresentation a;
        VideoPresentation b;
        QVERIFY(a == b);
        b.zoomLanes = {{QStringLiteral("z")}};
        QVERIFY(!(a == b));

        a = b = VideoPresentation();
        // NaN is unequal to itself, so two presentations with the same NaN scale still count as
        // different.
        a.cursorScale = b.cursorScale = kNaN;
        QVERIFY(!(a == b));

        a = b = VideoPresentation();
        a.zooms = {zoom("z", 0, 100)};
        b.zooms = a.zooms;
        // nextafter() yields the very next double, the smallest change there is. QPointF's own ==
        // has a tolerance and ignores it; the plain double used for the scale does not.
        b.zooms[0].center.setX(std::nextafter(0.5, 1.0));
        QVERIFY(a == b); // centres compare fuzzily
        b.zooms = a.zooms;
        b.zooms[0].scale = std::nextafter(2.0, 3.0);
        QVERIFY(!(a == b)); // scales exactly

        a = b = VideoPresentation();
        b.cursorEffects.clickColors.outline = Qt::red;
        QVERIFY(!(a == b));
        b = a;
        b.webcam.borderColor = Qt::black;
        QVERIFY(!(a == b));
    }

    void editableWebcam()
    {
        VideoMediaInfo info;
        QVERIFY(!info.hasEditableWebcam());
        // Stream index and size are filled in, yet ordinal 0 is not editable. Below, ordinal 2 is
        // enough even with a size of 0 x 0, so the size does not decide.
        info.webcamVideoOrdinal = 0;
        info.webcamStreamIndex = 3;
        info.webcamSize = QSize(640, 480);
        QVERIFY(!info.hasEditableWebcam());
        info.webcamVideoOrdinal = 2;
        info.webcamSize = QSize(0, 0);
        QVERIFY(info.hasEditableWebcam());
    }
};

GLIMMORA_TEST_MAIN(TestPresentation)
#include "tst_presentation.moc"
