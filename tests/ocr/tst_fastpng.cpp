/*
 * Checks encodeFastPng from two sides. A data-driven test encodes pictures of several formats and
 * sizes, lets Qt's PNG reader decode them and compares the pixels. The other test measures how the
 * byte limit, the second argument, decides between a full result and an empty one. Flat drawings
 * and seeded random pixels serve as well and badly compressible input, and the large pictures are
 * there for the path that deflates in bands.
 */
#include "ocr/fastpng.h"

#include "support/testsession.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using glimmora::detail::encodeFastPng;

namespace {

QImage screenLike(QImage::Format format, QSize size)
{
    QImage image(size, format);
    image.fill(QColor(240, 241, 243));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(0, 0, size.width(), size.height() / 5, QColor(30, 60, 200));
    painter.setBrush(QColor(250, 120, 20, 160));
    painter.drawEllipse(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2));
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QStringLiteral("Größe 123"));
    return image;
}

// The fixed seed gives the same pixels in every run, so a failure can be repeated. Setting the top
// byte keeps each pixel opaque and leaves three random bytes per pixel, which deflate can hardly
// shrink.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

} // namespace

class TestFastPng : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void limits();
};

void TestFastPng::roundTrip_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QImage::Format>("compareAs");

    QTest::newRow("opaque screenshot") << screenLike(QImage::Format_RGB32, QSize(321, 203))
                                       << QImage::Format_RGB32;
    QImage translucent(97, 61, QImage::Format_ARGB32);
    translucent.fill(Qt::transparent);
    {
        // The block ends the painter before the image is handed to the next row. The rectangles
        // overlap, and the picture ends up with alpha 0, 128 and 255.
        QPainter painter(&translucent);
        painter.fillRect(10, 10, 60, 30, QColor(200, 20, 90, 128));
        painter.fillRect(40, 20, 50, 35, QColor(10, 200, 40, 255));
    }
    QTest::newRow("alpha channel") << translucent << QImage::Format_ARGB32;
    QTest::newRow("premultiplied alpha") << screenLike(QImage::Format_ARGB32_Premultiplied, QSize(64, 40))
                                         << QImage::Format_ARGB32;
    QTest::newRow("grey") << screenLike(QImage::Format_RGB32, QSize(130, 77)).convertToFormat(QImage::Format_Grayscale8)
                          << QImage::Format_Grayscale8;
    // Reducing to a palette may lose colours, but that happens before encoding: the decoded PNG is
    // compared with the indexed picture, its palette resolved to RGB.
    QTest::newRow("indexed")
        << screenLike(QImage::Format_RGB32, QSize(50, 50)).convertToFormat(QImage::Format_Indexed8)
        << QImage::Format_RGB32;
    QTest::newRow("one pixel") << QImage(1, 1, QImage::Format_RGB32) << QImage::Format_RGB32;
    QTest::newRow("noise across several deflate buffers") << noise(QSize(300, 300)) << QImage::Format_RGB32;
    // Large pictures are deflated in bands of rows joined into one stream.
    QTest::newRow("screenshot in bands") << screenLike(QImage::Format_RGB32, QSize(1920, 1080))
                                         << QImage::Format_RGB32;
    QTest::newRow("alpha channel in bands") << screenLike(QImage::Format_ARGB32, QSize(1300, 900))
                                            << QImage::Format_ARGB32;
    // 4001 grey bytes are no multiple of four, so QImage pads each row to 4004. Padding that
    // slipped into the PNG would spoil the decoded rows.
    QTest::newRow("grey in bands")
        << screenLike(QImage::Format_RGB32, QSize(4001, 1003)).convertToFormat(QImage::Format_Grayscale8)
        << QImage::Format_Grayscale8;
    QTest::newRow("noise in bands") << noise(QSize(1000, 1100)) << QImage::Format_RGB32;
    // One row of 600000 pixels, 1.8 MB at three bytes each, leaves no row boundary at which to
    // split.
    QTest::newRow("one row wider than a band") << noise(QSize(600000, 1)) << QImage::Format_RGB32;
}

void TestFastPng::roundTrip()
{
    QFETCH(QImage, image);
    QFETCH(QImage::Format, compareAs);
    const QByteArray png = encodeFastPng(image, 64 * 1024 * 1024);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1A\n"));
    QImage decoded;
    QVERIFY(decoded.loadFromData(png, "PNG"));
    QCOMPARE(decoded.size(), image.size());
    // The reader picks its own image format, so both sides are converted before their pixels are
    // compared.
    QCOMPARE(decoded.convertToFormat(compareAs), image.convertToFormat(compareAs));
    // The bytes depend on the picture alone, not on how the work was shared.
    QCOMPARE(encodeFastPng(image, 64 * 1024 * 1024), png);
}

void TestFastPng::limits()
{
    QVERIFY(encodeFastPng(QImage(), 1 << 20).isEmpty());
    const QImage image = noise(QSize(200, 200)); // about 120 kB, hardly compressible
    const QByteArray whole = encodeFastPng(image, 1 << 20);
    QVERIFY(whole.size() > 100000);
    // The limit is inclusive: a result of exactly that size is returned, while one byte less gives
    // an empty array, not a shortened PNG.
    QCOMPARE(encodeFastPng(image, whole.size()), whole);
    QVERIFY(encodeFastPng(image, whole.size() - 1).isEmpty());
    QVERIFY(encodeFastPng(image, 50000).isEmpty());

    // The limit holds for the joined bands of a large picture, and for each
    // band alone.
    const QImage large = noise(QSize(1000, 1100)); // about 3.3 MB, in bands
    const QByteArray joined = encodeFastPng(large, 1 << 23);
    QVERIFY(joined.size() > 3000000);
    QCOMPARE(encodeFastPng(large, joined.size()), joined);
    QVERIFY(encodeFastPng(large, joined.size() - 1).isEmpty());
    QVERIFY(encodeFastPng(large, 1 << 20).isEmpty());
}

GLIMMORA_TEST_MAIN(TestFastPng)

#include "tst_fastpng.moc"
