/*
 * Checks how a picture is set on a background: whether a style is accepted, where canvas, frame
 * and picture lie, which pixels come out, and how the blur averages. Validation and layout run
 * from tables and compare exact results and error texts, including which error wins when two
 * apply. The composition tests start from a plain style, change a few fields and probe single
 * pixels whose positions follow from the layout arithmetic. The blur is compared bit for bit with
 * a hand-worked row and with a slow reference written in this file.
 */
#include "document/background.h"
#include "document/blur.h"
#include "support/testsession.h"

#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace glimmora;

namespace {

// The texts are compared in full, so rewording a message in the library means changing it here
// too.
const QString kSettingsMessage = QStringLiteral("Der Hintergrund enthält ungültige Einstellungen.");
const QString kImageMessage
    = QStringLiteral("Das Hintergrundbild fehlt oder überschreitet das Bildbudget.");
const QString kSizeMessage = QStringLiteral("Die Bildgröße für den Hintergrund ist ungültig.");
const QString kLimitMessage = QStringLiteral(
    "Der Hintergrund überschreitet die Bildgrenzen (64 Millionen Pixel). Abstand oder "
    "Seitenverhältnis verkleinern.");
const QString kScaleMessage = QStringLiteral("Ungültiger Maßstab für die Hintergrundvorschau.");

QImage filled(QSize size, QColor color, QImage::Format format = QImage::Format_ARGB32)
{
    // A new QImage of a given size has uninitialised pixels; the fill makes the probes repeatable.
    QImage image(size, format);
    image.fill(color);
    return image;
}

// With no shadow and no rounding the frame has hard pixel edges, so tests can compare colours
// exactly. Padding 20 adds 40 to each dimension.
BackgroundStyle plainStyle(QColor color = QColor(10, 20, 200))
{
    BackgroundStyle style;
    style.enabled = true;
    style.kind = BackgroundKind::Solid;
    style.color = color;
    style.padding = 20;
    style.shadow = 0;
    style.radius = 0;
    return style;
}

// Compares alpha as well as colour. Meant for gradients, blurs and averages, where rounding may
// move a channel by a step or two.
bool near(QColor a, QColor b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance
        && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The blur as its definition reads: per channel, the plain sum of the
// window with indices clamped to the picture, divided by its length; three
// horizontal and vertical passes in turn.
QImage plainBoxBlur(const QImage& image, int radius)
{
    // Averaging has to happen on premultiplied values, so that the colour of a transparent pixel
    // carries no weight.
    QImage work = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = work.width();
    const int height = work.height();
    const std::int64_t window = 2 * std::int64_t(radius) + 1;
    auto pass = [&](bool horizontal) {
        QImage out(work.size(), work.format());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                QRgb averaged = 0;
                // Handles the four bytes of a pixel one by one, from blue at shift 0 to alpha at
                // shift 24.
                for (int shift = 0; shift < 32; shift += 8) {
                    std::int64_t sum = 0;
                    for (std::int64_t i = -radius; i <= radius; ++i) {
                        // Clamping repeats the edge pixel instead of shortening the window. For
                        // the row 255, 0, 0 and radius 1, x = 0 reads indices 0, 0, 1 and gives
                        // 510 / 3 = 170.
                        const int sx = horizontal ? int(std::clamp<std::int64_t>(x + i, 0, width - 1)) : x;
                        const int sy = horizontal ? y : int(std::clamp<std::int64_t>(y + i, 0, height - 1));
                        sum += (reinterpret_cast<const QRgb*>(work.constScanLine(sy))[sx] >> shift) & 0xff;
                    }
                    // The division truncates in each pass, and the loss carries into the next one.
                    // Rounding once at the end would give other values.
                    averaged |= QRgb(sum / window) << shift;
                }
                reinterpret_cast<QRgb*>(out.scanLine(y))[x] = averaged;
            }
        }
        // Replaced after the whole pass, so that no window mixes averaged pixels with unread ones.
        work = out;
    };
    for (int i = 0; i < 3; ++i) {
        // Because of the truncation the order of passes can show in the last bit; the result is
        // compared for equality, so it must stay horizontal, vertical, in turn.
        pass(true);
        pass(false);
    }
    return work;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row, so
// the two must be renamed together.
class TestBackground : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validation_data();
    void validation();
    void validationResetsError();
    void layout_data();
    void layout();
    void disabledComposition();
    void solidAndFrameProbes();
    void gradientCorners();
    void frameEdgeColour_data();
    void frameEdgeColour();
    void cornerRounding();
    void shadowFallsDownwards();
    void imageAndBlurredSources();
    void refusedScales_data();
    void refusedScales();
    void refusedStyleReachesComposition();
    void blurExactValues();
    void blurMatchesPlainAverages_data();
    void blurMatchesPlainAverages();
    void blurProperties();
};

void TestBackground::validation_data()
{
    QTest::addColumn<BackgroundStyle>("style");
    QTest::addColumn<QString>("message"); // empty: valid

    const BackgroundStyle base;
    // Copies the default style and applies one change, so that the fields named in a row are the
    // ones that decide its result.
    auto with = [&base](auto change) {
        BackgroundStyle style = base;
        change(style);
        return style;
    };
    QTest::newRow("default") << base << QString();
    // All bounds are inclusive, and several rows below go one step past them. The aspect ratio
    // sits at both of its ends here, 100 and 1.
    QTest::newRow("all limits") << with([](BackgroundStyle& s) {
        s.padding = 1024, s.inset = 1024, s.radius = 1024, s.shadow = 100;
        s.offsetX = -32768, s.offsetY = 32768, s.aspectWidth = 100, s.aspectHeight = 1;
    }) << QString();
    // An enum can hold a number without an enumerator, so the kind needs a range check like the
    // plain numbers.
    QTest::newRow("kind 4") << with([](BackgroundStyle& s) { s.kind = BackgroundKind(4); })
                            << kSettingsMessage;
    // The colour is checked although the row neither enables the style nor picks a kind that would
    // use it.
    QTest::newRow("invalid colour") << with([](BackgroundStyle& s) { s.color2 = QColor(); })
                                    << kSettingsMessage;
    QTest::newRow("padding -1") << with([](BackgroundStyle& s) { s.padding = -1; })
                                << kSettingsMessage;
    QTest::newRow("inset 1025") << with([](BackgroundStyle& s) { s.inset = 1025; })
                                << kSettingsMessage;
    QTest::newRow("shadow 101") << with([](BackgroundStyle& s) { s.shadow = 101; })
                                << kSettingsMessage;
    QTest::newRow("radius 1025") << with([](BackgroundStyle& s) { s.radius = 1025; })
                                 << kSettingsMessage;
    QTest::newRow("offset 32769") << with([](BackgroundStyle& s) { s.offsetX = 32769; })
                                  << kSettingsMessage;
    // An alignment needs exactly one horizontal and one vertical flag; this one lacks the
    // vertical.
    QTest::newRow("left only") << with([](BackgroundStyle& s) { s.alignment = Qt::AlignLeft; })
                               << kSettingsMessage;
    QTest::newRow("left top") << with([](BackgroundStyle& s) {
        s.alignment = Qt::AlignLeft | Qt::AlignTop;
    }) << QString();
    QTest::newRow("right bottom") << with([](BackgroundStyle& s) {
        s.alignment = Qt::AlignRight | Qt::AlignBottom;
    }) << QString();
    QTest::newRow("two horizontal") << with([](BackgroundStyle& s) {
        s.alignment = Qt::AlignLeft | Qt::AlignRight | Qt::AlignTop;
    }) << kSettingsMessage;
    // AlignAbsolute belongs to Qt's horizontal mask without naming a position, so a test against
    // the mask alone would not be enough to refuse it.
    QTest::newRow("absolute flag") << with([](BackgroundStyle& s) {
        s.alignment = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop;
    }) << kSettingsMessage;
    // AlignBaseline is a vertical flag in Qt, but not one of top, centre or bottom.
    QTest::newRow("baseline") << with([](BackgroundStyle& s) {
        s.alignment = Qt::AlignHCenter | Qt::AlignBaseline;
    }) << kSettingsMessage;
    // 132 is AlignHCenter (4) plus AlignVCenter (128), a valid pair; the extra bit alone causes
    // the refusal.
    QTest::newRow("bit above 0x1ff") << with([](BackgroundStyle& s) { s.alignment = 132 | 0x200; })
                                     << kSettingsMessage;
    // Sets the height and leaves the width at its default of -1. A ratio is either unset on both
    // sides or given on both.
    QTest::newRow("aspect -1/16") << with([](BackgroundStyle& s) { s.aspectHeight = 16; })
                                  << kSettingsMessage;
    QTest::newRow("aspect 0/0") << with([](BackgroundStyle& s) {
        s.aspectWidth = 0, s.aspectHeight = 0;
    }) << kSettingsMessage;
    QTest::newRow("aspect 101/1") << with([](BackgroundStyle& s) {
        s.aspectWidth = 101, s.aspectHeight = 1;
    }) << kSettingsMessage;
    // A missing picture matters once the style is enabled; the same kind passes while it is
    // disabled.
    QTest::newRow("enabled image kind without image") << with([](BackgroundStyle& s) {
        s.enabled = true, s.kind = BackgroundKind::Image;
    }) << kImageMessage;
    QTest::newRow("disabled image kind without image") << with([](BackgroundStyle& s) {
        s.kind = BackgroundKind::Image;
    }) << QString();
    // A picture that is present is measured even when the style is off. At 32769 it is one pixel
    // over the side limit, and one byte per pixel keeps it small.
    QTest::newRow("oversized image while disabled") << with([](BackgroundStyle& s) {
        s.image = QImage(32769, 1, QImage::Format_Grayscale8);
    }) << kImageMessage;
    // Both the picture and the shadow are wrong; the settings are judged first and their message
    // is reported.
    QTest::newRow("settings before image") << with([](BackgroundStyle& s) {
        s.image = QImage(32769, 1, QImage::Format_Grayscale8);
        s.shadow = -1;
    }) << kSettingsMessage;
}

void TestBackground::validation()
{
    QFETCH(BackgroundStyle, style);
    QFETCH(QString, message);
    QString error;
    QCOMPARE(validateBackground(style, &error), message.isEmpty());
    QCOMPARE(error, message);
    // The error pointer is optional, and leaving it out must not change the verdict.
    QCOMPARE(validateBackground(style, nullptr), message.isEmpty());
}

void TestBackground::validationResetsError()
{
    QString error = QStringLiteral("stale");
    QVERIFY(validateBackground(BackgroundStyle(), &error));
    // Success has to clear a message left from an earlier call. isNull is stricter than isEmpty:
    // an assigned empty string would not pass.
    QVERIFY(error.isNull());
}

void TestBackground::layout_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<BackgroundStyle>("style");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("image");
    QTest::addColumn<QString>("message");

    // Base for the rows below: enabled, padding 20. Frame and picture rectangles coincide unless a
    // row sets an inset.
    BackgroundStyle on;
    on.enabled = true;
    on.padding = 20;
    auto with = [&on](auto change) {
        BackgroundStyle style = on;
        change(style);
        return style;
    };

    // Padding stays at 20, which shows that a disabled style ignores it and keeps the picture's
    // own size.
    BackgroundStyle off = on;
    off.enabled = false;
    QTest::newRow("disabled") << QSize(100, 50) << off << QSize(100, 50) << QRect(0, 0, 100, 50)
                              << QRect(0, 0, 100, 50) << QString();
    // Canvas 100 + 2 x 20 = 140 by 50 + 2 x 20 = 90.
    QTest::newRow("centred") << QSize(100, 50) << on << QSize(140, 90) << QRect(20, 20, 100, 50)
                             << QRect(20, 20, 100, 50) << QString();
    // Alignment moves the frame but does not shrink the canvas: the 40 spare pixels in each
    // direction all end up on the right and at the bottom.
    QTest::newRow("left top") << QSize(100, 50)
                              << with([](BackgroundStyle& s) { s.alignment = Qt::AlignLeft | Qt::AlignTop; })
                              << QSize(140, 90) << QRect(0, 0, 100, 50) << QRect(0, 0, 100, 50)
                              << QString();
    QTest::newRow("right bottom") << QSize(100, 50)
                                  << with([](BackgroundStyle& s) { s.alignment = Qt::AlignRight | Qt::AlignBottom; })
                                  << QSize(140, 90) << QRect(40, 40, 100, 50)
                                  << QRect(40, 40, 100, 50) << QString();
    // The 140 x 90 canvas grows to 140 x 140, never shrinks, and the frame is centred anew: (140 -
    // 50) / 2 = 45.
    QTest::newRow("aspect 1:1") << QSize(100, 50)
                                << with([](BackgroundStyle& s) { s.aspectWidth = s.aspectHeight = 1; })
                                << QSize(140, 140) << QRect(20, 45, 100, 50)
                                << QRect(20, 45, 100, 50) << QString();
    // The canvas is a whole multiple of the ratio, so it is exact: 1000 / 9 rounds up to 112,
    // giving 112 x 16 = 1792 by 112 x 9 = 1008. The frame then starts at (1792 - 1000) / 2 = 396
    // and (1008 - 1000) / 2 = 4.
    QTest::newRow("aspect 16:9") << QSize(1000, 1000) << with([](BackgroundStyle& s) {
        s.padding = 0, s.aspectWidth = 16, s.aspectHeight = 9;
    }) << QSize(1792, 1008) << QRect(396, 4, 1000, 1000) << QRect(396, 4, 1000, 1000) << QString();
    QTest::newRow("aspect 32:18 reduces") << QSize(1000, 1000) << with([](BackgroundStyle& s) {
        s.padding = 0, s.aspectWidth = 32, s.aspectHeight = 18;
    }) << QSize(1792, 1008) << QRect(396, 4, 1000, 1000) << QRect(396, 4, 1000, 1000) << QString();
    // The inset widens the frame on all sides, 100 + 20 by 50 + 20, and padding goes around that.
    // The picture starts at 20 + 10 = 30.
    QTest::newRow("inset") << QSize(100, 50) << with([](BackgroundStyle& s) { s.inset = 10; })
                           << QSize(160, 110) << QRect(20, 20, 120, 70) << QRect(30, 30, 100, 50)
                           << QString();
    // Offsets are added to the aligned position, 20 - 30 = -10, without clamping; the canvas does
    // not grow to hold the part that sticks out.
    QTest::newRow("offsets off canvas") << QSize(100, 50) << with([](BackgroundStyle& s) {
        s.offsetX = -30, s.offsetY = 5;
    }) << QSize(140, 90) << QRect(-10, 25, 100, 50) << QRect(-10, 25, 100, 50) << QString();
    // 8000 x 8000 is exactly 64 million pixels, which is still allowed. One pixel of padding in
    // the next row makes it 8002 x 8002 and is refused.
    QTest::newRow("8000 square at the limit")
        << QSize(8000, 8000) << with([](BackgroundStyle& s) { s.padding = 0; })
        << QSize(8000, 8000) << QRect(0, 0, 8000, 8000) << QRect(0, 0, 8000, 8000) << QString();
    QTest::newRow("8000 square with padding 1")
        << QSize(8000, 8000) << with([](BackgroundStyle& s) { s.padding = 1; }) << QSize(-1, -1)
        << QRect() << QRect() << kLimitMessage;
    // A height of 8000 at 100:1 would need a width of 800,000.
    QTest::newRow("aspect stretches past the side limit")
        << QSize(8000, 8000) << with([](BackgroundStyle& s) {
               s.padding = 0, s.aspectWidth = 100, s.aspectHeight = 1;
           }) << QSize(-1, -1) << QRect() << QRect() << kLimitMessage;
    QTest::newRow("empty image") << QSize(0, 0) << on << QSize(-1, -1) << QRect() << QRect()
                                 << kSizeMessage;
    // The size limit holds for a disabled style too.
    QTest::newRow("image too wide") << QSize(32769, 1) << off << QSize(-1, -1) << QRect()
                                    << QRect() << kSizeMessage;
    // Picture and style are both unusable; the style is checked before the size.
    QTest::newRow("style message wins") << QSize(0, 0)
                                        << with([](BackgroundStyle& s) { s.shadow = 101; })
                                        << QSize(-1, -1) << QRect() << QRect() << kSettingsMessage;
}

void TestBackground::layout()
{
    QFETCH(QSize, imageSize);
    QFETCH(BackgroundStyle, style);
    QFETCH(QSize, canvas);
    QFETCH(QRect, frame);
    QFETCH(QRect, image);
    QFETCH(QString, message);
    QString error;
    const BackgroundLayout result = backgroundLayout(imageSize, style, &error);
    // On failure the rows expect an invalid canvas size and two null rectangles, so no partly
    // computed layout may leak out.
    QCOMPARE(result.canvasSize, canvas);
    QCOMPARE(result.frameRect, frame);
    QCOMPARE(result.imageRect, image);
    QCOMPARE(error, message);
}

void TestBackground::disabledComposition()
{
    const QImage image = filled(QSize(30, 20), Qt::red, QImage::Format_RGB32);
    BackgroundStyle style = plainStyle();
    style.enabled = false;
    QString error;
    const QImage out = composeBackground(image, style, &error);
    QCOMPARE(out, image);
    // A disabled style hands back the picture in its own format, whereas an enabled one produces
    // ARGB32.
    QCOMPARE(out.format(), QImage::Format_RGB32);
    QVERIFY(error.isEmpty());
}

void TestBackground::solidAndFrameProbes()
{
    QImage image = filled(QSize(20, 10), Qt::red);
    image.setDevicePixelRatio(2.0); // placement works in device pixels
    QString error;
    const QImage out = composeBackground(image, plainStyle(), &error);
    QVERIFY2(!out.isNull(), qPrintable(error));
    QCOMPARE(out.size(), QSize(60, 50));
    QCOMPARE(out.format(), QImage::Format_ARGB32);
    QCOMPARE(out.devicePixelRatio(), 1.0);
    // The probes sit on both sides of the frame edge. The picture covers x 20 to 39 and y 20 to
    // 29, so 19 and 40 across, and 19 and 30 down, must already be background.
    QCOMPARE(out.pixelColor(0, 0), QColor(10, 20, 200));
    QCOMPARE(out.pixelColor(19, 19), QColor(10, 20, 200));
    QCOMPARE(out.pixelColor(20, 20), QColor(Qt::red));
    QCOMPARE(out.pixelColor(39, 29), QColor(Qt::red));
    QCOMPARE(out.pixelColor(40, 30), QColor(10, 20, 200));
}

void TestBackground::gradientCorners()
{
    BackgroundStyle style = plainStyle();
    style.kind = BackgroundKind::Gradient;
    style.color = QColor(255, 0, 0);
    style.color2 = QColor(0, 0, 255);
    style.color3 = QColor(0, 255, 0);
    // Gives a 250 x 250 canvas whose corners lie well away from the white picture.
    style.padding = 100;
    const QImage out = composeBackground(filled(QSize(50, 50), Qt::white), style);
    QVERIFY(!out.isNull());
    // The linear gradient starts at the top left, where the glow has faded out.
    QVERIFY(near(out.pixelColor(0, 0), QColor(255, 0, 0), 3));
    // The glow is centred on the bottom-right corner.
    QVERIFY(near(out.pixelColor(out.width() - 1, out.height() - 1), QColor(0, 255, 0), 3));
}

void TestBackground::frameEdgeColour_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QImage>("backdrop");
    QTest::addColumn<QColor>("frame");

    // A null backdrop means that the frame colour is taken from the picture itself.
    QTest::newRow("opaque border") << filled(QSize(40, 30), QColor(0, 128, 0)) << QImage()
                                   << QColor(0, 128, 0);
    QTest::newRow("transparent border gives white")
        << filled(QSize(40, 30), QColor(255, 0, 0, 0)) << QImage() << QColor(Qt::white);

    // Left column transparent red, everything else opaque blue: only
    // alpha-weighted colour counts, so the red leaves no trace.
    QImage mixed = filled(QSize(40, 30), QColor(0, 0, 255));
    // ARGB32 is not premultiplied and keeps the red behind alpha 0. In a premultiplied picture it
    // would be lost, and this row would prove nothing.
    for (int y = 0; y < mixed.height(); ++y)
        mixed.setPixelColor(0, y, QColor(255, 0, 0, 0));
    QTest::newRow("alpha weighted") << mixed << QImage() << QColor(0, 0, 255);

    // Half of the samples black, half white: the integer mean.
    QImage halves = filled(QSize(40, 30), Qt::black);
    for (int y = 0; y < halves.height(); ++y) {
        for (int x = 20; x < 40; ++x)
            halves.setPixelColor(x, y, Qt::white);
    }
    // Half of the samples are 0 and half 255, so the mean is 127.5, truncated to 127.
    QTest::newRow("mean of samples") << halves << QImage() << QColor(127, 127, 127);

    // The backdrop need not have the picture's size; once given, the red picture no longer affects
    // the frame colour.
    QTest::newRow("backdrop source decides") << filled(QSize(40, 30), Qt::red)
                                             << filled(QSize(8, 8), QColor(200, 100, 0))
                                             << QColor(200, 100, 0);
}

void TestBackground::frameEdgeColour()
{
    QFETCH(QImage, image);
    QFETCH(QImage, backdrop);
    QFETCH(QColor, frame);
    BackgroundStyle style = plainStyle();
    style.inset = 10;
    QString error;
    const QImage out = composeBackground(image, style, &error, 1.0, backdrop);
    QVERIFY2(!out.isNull(), qPrintable(error));
    // Padding 20 plus inset 10 on two sides adds 60. Pixels 20 to 29 from the corner are therefore
    // inset border, which the probe at 25 hits.
    QCOMPARE(out.size(), image.size() + QSize(60, 60));
    QVERIFY(near(out.pixelColor(25, 25), frame, 1));                    // inset border
    QCOMPARE(out.pixelColor(5, 5), QColor(10, 20, 200));                // padding
}

void TestBackground::cornerRounding()
{
    const QColor backdrop(10, 20, 200);
    const QColor picture(Qt::red);
    BackgroundStyle style = plainStyle(backdrop);
    style.radius = 500; // clamped to half the shorter side: 30
    const QImage centred = composeBackground(filled(QSize(100, 60), picture), style);
    QVERIFY(!centred.isNull());
    // Frame at (20, 20) .. (119, 79). A corner pixel is cut away, a pixel
    // just inside the rounding circle is kept.
    QCOMPARE(centred.pixelColor(21, 21), backdrop);
    QCOMPARE(centred.pixelColor(118, 78), backdrop);
    QCOMPARE(centred.pixelColor(20 + 30, 21), picture);
    // The rounding circle is centred at (50, 50) with radius 30. This pixel is about 28 away and
    // stays, while (21, 21) is about 40 away and is cut.
    QCOMPARE(centred.pixelColor(30, 30), picture);

    // Flush with the left and bottom canvas edges: only the top-right corner
    // lies away from both of its edges.
    style.alignment = Qt::AlignLeft | Qt::AlignBottom;
    const QImage flush = composeBackground(filled(QSize(100, 60), picture), style);
    QVERIFY(!flush.isNull());
    QCOMPARE(flush.size(), QSize(140, 100));
    // Aligned to the bottom left, the frame starts at 100 - 60 = 40. A corner that touches a
    // canvas edge stays square, so that no background shows between picture and edge.
    const QRect frame(0, 40, 100, 60);
    QCOMPARE(flush.pixelColor(frame.topLeft()), picture);
    QCOMPARE(flush.pixelColor(frame.bottomLeft()), picture);
    QCOMPARE(flush.pixelColor(frame.bottomRight()), picture);
    // One pixel in from the corner on both axes, at (98, 41), which is still outside the circle.
    QCOMPARE(flush.pixelColor(frame.topRight() + QPoint(-1, 1)), backdrop);
}

void TestBackground::shadowFallsDownwards()
{
    const QColor backdrop(Qt::white);
    BackgroundStyle style = plainStyle(backdrop);
    style.padding = 60;
    style.shadow = 50; // moved down 14 px, alpha 90
    const QImage out = composeBackground(filled(QSize(100, 100), Qt::red), style);
    QVERIFY(!out.isNull());
    // Frame at (60, 60) .. (159, 159).
    const QColor below = out.pixelColor(110, 159 + 10);
    // Both probes are 10 pixels outside the frame. A shadow that was not moved down would darken
    // them equally.
    const QColor above = out.pixelColor(110, 60 - 10);
    QVERIFY2(below.red() < above.red(), qPrintable(below.name() + u' ' + above.name()));
    // The lower bound is 255 - 90 = 165 with 5 to spare: black at alpha 90 over white cannot get
    // darker. The upper bound makes sure that there is a visible shadow at all.
    QVERIFY(below.red() < 235);
    QVERIFY(below.red() > 255 - 90 - 5); // never darker than the silhouette
    // The shadow has to fade out before the canvas corner, leaving the backdrop exact.
    QCOMPARE(out.pixelColor(0, 0), backdrop);
    QCOMPARE(out.pixelColor(110, 110), QColor(Qt::red));
}

void TestBackground::imageAndBlurredSources()
{
    const QImage capture = filled(QSize(40, 40), Qt::red);
    const QImage annotated = filled(QSize(40, 40), QColor(0, 160, 0));
    BackgroundStyle style = plainStyle();

    style.kind = BackgroundKind::Blurred;
    // The last argument, when given, replaces the capture as the source of the blurred backdrop.
    // Both pictures have one colour, so blurring leaves it unchanged and the probe tells which was
    // used.
    QImage out = composeBackground(capture, style, nullptr, 1.0, annotated);
    QVERIFY(!out.isNull());
    QVERIFY(near(out.pixelColor(2, 2), QColor(0, 160, 0)));
    out = composeBackground(capture, style);
    QVERIFY(near(out.pixelColor(2, 2), QColor(Qt::red)));

    // A style picture wins over both and covers the canvas: a picture of two
    // halves shows its centre part, so both colours appear.
    QImage picture(200, 100, QImage::Format_ARGB32);
    picture.fill(Qt::yellow);
    // The temporary painter ends with this statement, so the picture is no longer being painted on
    // when the style copies it.
    QPainter(&picture).fillRect(100, 0, 100, 100, Qt::cyan);
    style.kind = BackgroundKind::Image;
    style.image = picture;
    out = composeBackground(capture, style, nullptr, 1.0, annotated);
    QVERIFY(!out.isNull());
    QCOMPARE(out.size(), QSize(80, 80));
    // To cover 80 x 80 the picture is scaled to 160 x 80 and loses 40 pixels on each side, which
    // puts the colour change at x = 40. Squeezing it to fit would also show both colours here.
    QVERIFY(near(out.pixelColor(1, 40), QColor(Qt::yellow)));
    QVERIFY(near(out.pixelColor(78, 40), QColor(Qt::cyan)));
}

void TestBackground::refusedScales_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -0.5;
    QTest::newRow("above one") << 1.5;
    // Comparisons with NaN are false, so a check that looks for values at or below 0, or above 1,
    // would let it through.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
}

void TestBackground::refusedScales()
{
    QFETCH(double, scale);
    QString error;
    // Style and picture are valid, so the scale is the one reason for the refusal.
    QVERIFY(composeBackground(filled(QSize(10, 10), Qt::red), plainStyle(), &error, scale).isNull());
    QCOMPARE(error, kScaleMessage);
}

void TestBackground::refusedStyleReachesComposition()
{
    BackgroundStyle style = plainStyle();
    style.kind = BackgroundKind::Image;
    QString error;
    QVERIFY(composeBackground(filled(QSize(10, 10), Qt::red), style, &error).isNull());
    QCOMPARE(error, kImageMessage);
    // Reuses the error string, so the new message has to replace the one from the call before.
    QVERIFY(composeBackground(QImage(), plainStyle(), &error).isNull());
    QCOMPARE(error, kSizeMessage);
}

void TestBackground::blurExactValues()
{
    // One opaque white pixel at the left of a 3 x 1 row, radius 1: edge
    // pixels repeat and each pass truncates (255 -> 170,85,0 -> 141,85,28 ->
    // 122,84,47).
    QImage row(3, 1, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    row.setPixel(0, 0, 0xffffffff);
    // The picture is one row high, so vertical passes average equal values and change nothing; the
    // three steps above are the horizontal passes. The last one starts with (141 + 141 + 85) / 3 =
    // 122.
    const QImage all = blurLayer(row, 1);
    const QImage alpha = blurLayer<BlurChannels::AlphaOnly>(row, 1);
    QCOMPARE(all.format(), QImage::Format_ARGB32_Premultiplied);
    const int expected[] = {122, 84, 47};
    for (int x = 0; x < 3; ++x) {
        const QRgb a = all.pixel(x, 0);
        // Reads the stored word itself, because the colour bits of the alpha-only result are
        // checked too.
        const QRgb b = reinterpret_cast<const QRgb*>(alpha.constScanLine(0))[x];
        QCOMPARE(int(qAlpha(reinterpret_cast<const QRgb*>(all.constScanLine(0))[x])), expected[x]);
        QCOMPARE(qAlpha(a), expected[x]);
        QCOMPARE(int(qAlpha(b)), expected[x]);
        QCOMPARE(int(b & 0xffffff), 0); // alpha-only writes premultiplied black
    }
}

void TestBackground::blurMatchesPlainAverages_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("radius");
    // With one pixel all seven window positions clamp to it, so it must come back unchanged.
    QTest::newRow("one pixel") << QSize(1, 1) << 3;
    QTest::newRow("radius 1") << QSize(23, 17) << 1;
    QTest::newRow("radius 5, wider than the window") << QSize(40, 31) << 5;
    // A window of 41 over 9 columns clamps at both ends at once.
    QTest::newRow("radius beyond the picture") << QSize(9, 30) << 20;
    // Large windows divide in a different precision from small ones: sums
    // near 255 times the window are where a rounded division would err.
    QTest::newRow("largest single-precision window") << QSize(30, 3) << 8191;
    // The two windows, 2 x 8191 + 1 = 16383 and 2 x 8192 + 1 = 16385, lie on either side of 16384,
    // where the precision changes.
    QTest::newRow("smallest double-precision window") << QSize(30, 3) << 8192;
    // The reference adds up the whole window for each pixel, about two million terms here, so the
    // picture has to stay tiny.
    QTest::newRow("largest radius") << QSize(2, 1) << (1 << 20);
}

void TestBackground::blurMatchesPlainAverages()
{
    QFETCH(QSize, size);
    QFETCH(int, radius);
    // Random premultiplied pixels, mostly opaque and bright so that the
    // window sums reach the top of their range.
    QRandomGenerator random(radius * 7919 + size.width());
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // One pixel in four gets a random alpha, the others are opaque.
            const int alpha = random.bounded(4) == 0 ? int(random.bounded(256)) : 255;
            // Subtracts at most 8 and never more than alpha, so a channel stays within 0 and alpha
            // as premultiplied data requires: alpha 255 gives 247 to 255, alpha 3 gives 0 to 3.
            const auto channel = [&] { return alpha - int(random.bounded(std::min(alpha, 8) + 1)); };
            line[x] = qRgba(channel(), channel(), channel(), alpha);
        }
    }
    const QImage expected = plainBoxBlur(picture, radius);
    QCOMPARE(blurLayer(picture, radius), expected);

    // The alpha-only blur must give the same alpha as the full one, with the colour bits zero. The
    // first write detaches this copy, so the expected picture stays intact.
    QImage alphaOnly = expected;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(alphaOnly.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] &= 0xff000000u;
    }
    QCOMPARE(blurLayer<BlurChannels::AlphaOnly>(picture, radius), alphaOnly);
}

void TestBackground::blurProperties()
{
    QVERIFY(blurLayer(QImage(), 3).isNull());

    const QImage uniform = filled(QSize(17, 9), QColor(30, 60, 90), QImage::Format_RGB32);
    // An even colour must survive right up to the edges. A window that counted missing neighbours
    // as 0 would darken the border.
    const QImage same = blurLayer(uniform, 4);
    QCOMPARE(same.size(), uniform.size());
    for (int y = 0; y < same.height(); ++y) {
        for (int x = 0; x < same.width(); ++x)
            QCOMPARE(same.pixelColor(x, y), QColor(30, 60, 90));
    }

    // Radius 0 (and a negative radius) leaves the picture as it is; the
    // caller's image is never written to.
    QImage dot(9, 9, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(4, 4, 0xffffffff);
    // A deep copy: plain assignment would share pixels with dot, and a stray write could then
    // change both unnoticed.
    const QImage original = dot.copy();
    QCOMPARE(blurLayer(dot, 0), dot);
    QCOMPARE(blurLayer(dot, -5), dot);

    // A radius far beyond the picture still averages sensibly and spreads
    // symmetrically.
    const QImage wide = blurLayer(dot, 2);
    // The dot is in the centre, and columns 2 and 6 are equally far from it; a window shifted by
    // one would make them differ.
    QCOMPARE(wide.pixel(2, 4), wide.pixel(6, 4));
    QCOMPARE(wide.pixel(4, 2), wide.pixel(4, 6));
    QVERIFY(qAlpha(wide.pixel(4, 4)) < 255 && qAlpha(wide.pixel(3, 4)) > 0);
    // One pixel of 255 divided by a window of 2,000,001 truncates to 0, so no colour is left to
    // probe and the size is what gets compared.
    const QImage huge = blurLayer(dot, 1'000'000);
    QCOMPARE(huge.size(), dot.size());
    QCOMPARE(dot, original);
}

GLIMMORA_TEST_MAIN(TestBackground)
#include "tst_background.moc"
