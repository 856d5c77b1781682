#include "support/picturedifference.h"
#include "support/testsession.h"
#include "video/editor/playerframescale_p.h"

#include <QPainter>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

private Q_SLOTS:
    void matchesTheWholeConversionScaledDown_data();
    void matchesTheWholeConversionScaledDown();
    void readsTheStreamsColours_data();
    void readsTheStreamsColours();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void vectorRowsMatchThePlainRows_data();
    void vectorRowsMatchThePlainRows();
};

Q_DECLARE_METATYPE(glimmora::VideoColorEncoding)
Q_DECLARE_METATYPE(QVideoFrameFormat::ColorRange)

// Flat pictures of one YUV sample come out as the stream's matrix and the
// range of the frame's samples make them (the same sums in floating point),
// not as one fixed matrix. A frame that names the video range (as Qt 6.4's
// GStreamer back end names every frame) is in the stream's range; one that
// names the full range is in it; one that names none is in the studio range
// (Qt 6.8's FFmpeg back end converts full-range yuvj420p frames so, and names
// no range for them).
void TestPlayerFrameScale::readsTheStreamsColours_data()
{
    QTest::addColumn<VideoColorEncoding>("colors");
    QTest::addColumn<QVideoFrameFormat::ColorRange>("named");
    QTest::addColumn<bool>("full");
    QTest::addColumn<double>("kr");
    QTest::addColumn<double>("kb");
    const struct {
        const char* name;
        VideoColorMatrix matrix;
        double kr;
        double kb;
    } matrices[] = {{"BT.601", VideoColorMatrix::Bt601, 0.299, 0.114},
                    {"BT.709", VideoColorMatrix::Bt709, 0.2126, 0.0722},
                    {"FCC", VideoColorMatrix::Fcc, 0.30, 0.11},
                    {"SMPTE 240M", VideoColorMatrix::Smpte240m, 0.212, 0.087},
                    {"BT.2020", VideoColorMatrix::Bt2020, 0.2627, 0.0593}};
    for (const auto& m : matrices) {
        for (const bool full : {false, true})
            QTest::addRow("%s, %s", m.name, full ? "full range" : "studio range")
                << VideoColorEncoding{m.matrix, full} << QVideoFrameFormat::ColorRange_Video << full << m.kr << m.kb;
    }
    const struct {
        const char* name;
        bool streamFull;
        QVideoFrameFormat::ColorRange named;
        bool full;
    } ranges[] = {{"full-range stream, frame named full", true, QVideoFrameFormat::ColorRange_Full, true},
                  {"full-range stream, frame naming no range", true, QVideoFrameFormat::ColorRange_Unknown, false},
                  {"studio-range stream, frame naming no range", false, QVideoFrameFormat::ColorRange_Unknown, false},
                  {"studio-range stream, frame named full", false, QVideoFrameFormat::ColorRange_Full, true}};
    for (const auto& r : ranges) {
        QTest::addRow("BT.709, %s", r.name) << VideoColorEncoding{VideoColorMatrix::Bt709, r.streamFull} << r.named
                                            << r.full << 0.2126 << 0.0722;
    }
}

void TestPlayerFrameScale::readsTheStreamsColours()
{
    QFETCH(VideoColorEncoding, colors);
    QFETCH(QVideoFrameFormat::ColorRange, named);
    QFETCH(bool, full);
    QFETCH(double, kr);
    QFETCH(double, kb);
    QCOMPARE(playerFrameColors(named, colors).fullRange, full);
    QVERIFY(playerFrameColors(named, colors).matrix == colors.matrix);
    // Saturated red, green and blue, a grey and a light skin tone, as
    // (Y, U, V) samples.
    const int samples[][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {126, 128, 128}, {180, 110, 150}};
    for (const auto& sample : samples) {
        QVideoFrameFormat format(kFrame, QVideoFrameFormat::Format_YUV420P);
        format.setColorRange(named);
        QVideoFrame frame(format);
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        std::memset(frame.bits(0), sample[0], size_t(frame.mappedBytes(0)));
        std::memset(frame.bits(1), sample[1], size_t(frame.mappedBytes(1)));
        std::memset(frame.bits(2), sample[2], size_t(frame.mappedBytes(2)));
        frame.unmap();
        const QImage picture
            = playerFrameScaledPicture(frame, kFrame, QRectF(QPointF(0, 0), QSizeF(kFrame)), QSize(64, 36), colors);
        QVERIFY(!picture.isNull());

        const double kg = 1.0 - kr - kb;
        const double y = full ? sample[0] : (sample[0] - 16) * 255.0 / 219.0;
        const double chroma = full ? 1.0 : 255.0 / 224.0;
        const double u = (sample[1] - 128) * chroma;
        const double v = (sample[2] - 128) * chroma;
        const auto channel = [](double value) { return std::clamp(int(std::lround(value)), 0, 255); };
        const QColor expected(channel(y + 2.0 * (1.0 - kr) * v),
                              channel(y - 2.0 * kb * (1.0 - kb) / kg * u - 2.0 * kr * (1.0 - kr) / kg * v),
                              channel(y + 2.0 * (1.0 - kb) * u));
        const QColor shown = picture.pixelColor(32, 18);
        QVERIFY2(std::abs(shown.red() - expected.red()) <= 2 && std::abs(shown.green() - expected.green()) <= 2
                     && std::abs(shown.blue() - expected.blue()) <= 2,
                 qPrintable(QStringLiteral("(%1, %2, %3) shows as %4, expected %5")
                                .arg(sample[0])
                                .arg(sample[1])
                                .arg(sample[2])
                                .arg(shown.name(), expected.name())));
    }
}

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
    const QImage picture = playerFrameScaledPicture(frame, display, zoom, size, VideoColorEncoding());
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
    QVERIFY(playerFrameScaledPicture(frame, display, zoom, size, VideoColorEncoding()).isNull());
}


void TestPlayerFrameScale::vectorRowsMatchThePlainRows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("chromaStep");
    QTest::addColumn<VideoColorEncoding>("colors");
    const VideoColorEncoding studio601;
    const VideoColorEncoding full709{VideoColorMatrix::Bt709, true};
    const VideoColorEncoding studio2020{VideoColorMatrix::Bt2020, false};
    // Widths below, at and around the eight pixels the vector code takes at
    // a time, odd ones, and a preview row's.
    for (const int width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 101, 640, 1126, 1127}) {
        QTest::addRow("%d planar studio 601", width) << width << 1 << studio601;
        QTest::addRow("%d interleaved full 709", width) << width << 2 << full709;
        QTest::addRow("%d planar studio 2020", width) << width << 1 << studio2020;
    }
}

// The vector code gives the plain code's pixels, edges and extremes
// included: random rows of blended luma (up to 255 * 256), neighbours,
// weights (0 to 256) and chroma from 0 to 255, which push every channel
// past both ends of its range.
void TestPlayerFrameScale::vectorRowsMatchThePlainRows()
{
    QFETCH(int, width);
    QFETCH(int, chromaStep);
    QFETCH(VideoColorEncoding, colors);
    QRandomGenerator random(quint32(width * 4 + chromaStep));
    const int lumaCount = width * 2 + 1;
    std::vector<quint16> luma(size_t(lumaCount + 1));
    for (quint16& sample : luma)
        sample = quint16(random.bounded(255 * 256 + 1));
    luma[0] = 0;
    luma[1] = 255 * 256;
    const int chromaCount = width + 1;
    std::vector<uchar> u(size_t(chromaCount * chromaStep + 4));
    std::vector<uchar> v(size_t(chromaCount * chromaStep + 4));
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = uchar(random.bounded(256));
        v[i] = uchar(random.bounded(256));
    }
    u[0] = 0;
    v[0] = 255;
    std::vector<qint32> first(static_cast<size_t>(width));
    std::vector<qint32> weight(static_cast<size_t>(width));
    std::vector<qint32> chroma(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        first[size_t(x)] = x == width - 1 ? lumaCount - 1 : random.bounded(lumaCount);
        weight[size_t(x)] = x % 5 == 0 ? (x % 2 ? 256 : 0) : random.bounded(257);
        chroma[size_t(x)] = (x == width - 1 ? chromaCount - 1 : random.bounded(chromaCount)) * chromaStep;
    }
    ScaledYuvRow row;
    row.luma = luma.data();
    row.first = first.data();
    row.weight = weight.data();
    row.chroma = chroma.data();
    row.u = u.data();
    row.v = v.data();
    row.width = width;
    row.steps = yuvToRgbSteps(colors);
    std::vector<QRgb> plain(size_t(width), 0);
    std::vector<QRgb> vector(size_t(width), 0);
    scaledYuvRowPlain(row, plain.data());
    if (!scaledYuvRowVector(row, vector.data()))
        QSKIP("the processor has no AVX2: the vector code does not run here");
    for (int x = 0; x < width; ++x) {
        QVERIFY2(vector[size_t(x)] == plain[size_t(x)],
                 qPrintable(QStringLiteral("pixel %1: vector %2, plain %3")
                                .arg(x)
                                .arg(vector[size_t(x)], 8, 16, QLatin1Char('0'))
                                .arg(plain[size_t(x)], 8, 16, QLatin1Char('0'))));
    }
}

GLIMMORA_PLAIN_TEST_MAIN(TestPlayerFrameScale)
#include "tst_playerframescale.moc"
