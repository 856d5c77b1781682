#include "support/picturedifference.h"
#include "video/editor/playerframescale_p.h"

#include <QPainter>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>

using namespace glimmora;

namespace {

constexpr QSize kFrame(320, 180);

// A frame of smooth luma with two hard-edged blocks, and chroma that runs
// from blue to red across and from green to magenta down, so that every
// plane and both directions count.
QVideoFrame makeFrame(QVideoFrameFormat::PixelFormat format)
{
    QVideoFrame frame(QVideoFrameFormat(kFrame, format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const auto luma = [](int x, int y) {
        if (QRect(40, 30, 60, 40).contains(x, y))
            return 230;
        if (QRect(200, 100, 80, 50).contains(x, y))
            return 30;
        return 40 + (x * 150) / kFrame.width() + (y * 40) / kFrame.height();
    };
    for (int y = 0; y < kFrame.height(); ++y) {
        for (int x = 0; x < kFrame.width(); ++x)
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(luma(x, y));
    }
    const auto cb = [](int x, int) { return 70 + (x * 120) / (kFrame.width() / 2); };
    const auto cr = [](int, int y) { return 60 + (y * 140) / (kFrame.height() / 2); };
    for (int y = 0; y < kFrame.height() / 2; ++y) {
        for (int x = 0; x < kFrame.width() / 2; ++x) {
            if (format == QVideoFrameFormat::Format_NV12) {
                uchar* line = frame.bits(1) + y * frame.bytesPerLine(1);
                line[2 * x] = uchar(cb(x, y));
                line[2 * x + 1] = uchar(cr(x, y));
            } else {
                const int u = format == QVideoFrameFormat::Format_YV12 ? 2 : 1;
                frame.bits(u)[y * frame.bytesPerLine(u) + x] = uchar(cb(x, y));
                frame.bits(3 - u)[y * frame.bytesPerLine(3 - u) + x] = uchar(cr(x, y));
            }
        }
    }
    frame.unmap();
    return frame;
}

} // namespace

class TestPlayerFrameScale : public QObject {
    Q_OBJECT

private slots:
    void matchesTheWholeConversionScaledDown_data();
    void matchesTheWholeConversionScaledDown();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
};

// Brought down straight from the planes, a frame looks as the players' own
// conversion of the whole frame does after a smooth scaling of the same
// part: colours (which plane is which, the colour matrix) and places.
void TestPlayerFrameScale::matchesTheWholeConversionScaledDown_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<QSize>("display");
    QTest::addColumn<QRectF>("zoom");
    QTest::addColumn<QSize>("size");

    const QRectF whole(QPointF(0, 0), QSizeF(kFrame));
    QTest::newRow("YUV420P, whole, to 0.6") << QVideoFrameFormat::Format_YUV420P << kFrame << whole << QSize(192, 108);
    QTest::newRow("YV12, whole, to 0.6") << QVideoFrameFormat::Format_YV12 << kFrame << whole << QSize(192, 108);
    QTest::newRow("NV12, whole, to 0.6") << QVideoFrameFormat::Format_NV12 << kFrame << whole << QSize(192, 108);
    QTest::newRow("YUV420P, zoomed part, magnified")
        << QVideoFrameFormat::Format_YUV420P << kFrame << QRectF(30.5, 20.25, 120, 67.5) << QSize(200, 112);
    QTest::newRow("NV12, zoomed part, reduced")
        << QVideoFrameFormat::Format_NV12 << kFrame << QRectF(100, 50, 200, 112.5) << QSize(150, 84);
    QTest::newRow("shown twice as wide")
        << QVideoFrameFormat::Format_YUV420P << QSize(640, 180) << QRectF(0, 0, 640, 180) << QSize(320, 90);
}

void TestPlayerFrameScale::matchesTheWholeConversionScaledDown()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(QSize, display);
    QFETCH(QRectF, zoom);
    QFETCH(QSize, size);

    const QVideoFrame frame = makeFrame(format);
    QVERIFY(frame.isValid());
    const QImage picture = playerFrameScaledPicture(frame, display, zoom, size);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), size);
    QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);

    // The whole conversion, shown at the display size, and the same part.
    const QImage whole = QVideoFrame(frame).toImage().scaled(display, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QVERIFY(!whole.isNull());
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(expected.rect()), whole, zoom);
    }

    const glimmora::test::PictureDifference difference = glimmora::test::pictureDifference(picture, expected, 40);
    QVERIFY(difference.opaque);
    // Only the blocks' edges may land a fraction of a pixel apart.
    QVERIFY2(difference.mean < 3.0, qPrintable(QStringLiteral("mean difference %1").arg(difference.mean)));
    QVERIFY2(difference.far < difference.pixels / 50,
             qPrintable(QStringLiteral("%1 of %2 pixels far off").arg(difference.far).arg(difference.pixels)));
}

// What it cannot read gives a null picture (the caller converts the whole
// frame then); nothing is read outside the planes.
void TestPlayerFrameScale::refusesWhatItCannotRead_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<QSize>("display");
    QTest::addColumn<QRectF>("zoom");
    QTest::addColumn<QSize>("size");

    const QRectF whole(QPointF(0, 0), QSizeF(kFrame));
    QTest::newRow("packed RGB") << QVideoFrameFormat::Format_BGRA8888 << kFrame << whole << QSize(100, 56);
    QTest::newRow("packed 4:2:2") << QVideoFrameFormat::Format_YUYV << kFrame << whole << QSize(100, 56);
    QTest::newRow("no frame") << QVideoFrameFormat::Format_Invalid << kFrame << whole << QSize(100, 56);
    QTest::newRow("empty display size") << QVideoFrameFormat::Format_YUV420P << QSize(0, 0) << whole << QSize(100, 56);
    QTest::newRow("empty zoom") << QVideoFrameFormat::Format_YUV420P << kFrame << QRectF(10, 10, 0, 20) << QSize(100, 56);
    QTest::newRow("zoom outside the frame")
        << QVideoFrameFormat::Format_YUV420P << kFrame << QRectF(400, 10, 50, 20) << QSize(100, 56);
    QTest::newRow("empty size") << QVideoFrameFormat::Format_YUV420P << kFrame << whole << QSize(0, 56);
    QTest::newRow("oversized") << QVideoFrameFormat::Format_YUV420P << kFrame << whole << QSize(20000, 56);
}

void TestPlayerFrameScale::refusesWhatItCannotRead()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(QSize, display);
    QFETCH(QRectF, zoom);
    QFETCH(QSize, size);
    const QVideoFrame frame = format == QVideoFrameFormat::Format_Invalid
        ? QVideoFrame()
        : QVideoFrame(QVideoFrameFormat(kFrame, format));
    QVERIFY(playerFrameScaledPicture(frame, display, zoom, size).isNull());
}

QTEST_MAIN(TestPlayerFrameScale)
#include "tst_playerframescale.moc"
