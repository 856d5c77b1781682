/*
 * Checks both directions of an embedded picture: annotationImagePng turns a QImage into PNG bytes,
 * and annotationImageFromPng turns such bytes back into a QImage. Both take a byte budget and a
 * pointer for an error text, and report a refusal by an empty or null result with a fixed message.
 * The encode tests probe side length, pixel count and budget at their limits, the round trip shows
 * that metadata is left behind, and the decode tests feed damaged, altered and oversized input.
 */
#include "document/embeddedimage.h"
#include "support/testsession.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

using namespace glimmora;

namespace {

// The messages are compared literally, so a new wording in the tested code has to be repeated
// here. This one stands for a null picture, too large a size, or a budget of zero or less.
const QString kEncodeRefused
    = QStringLiteral("Das eingefügte Bild ist leer oder überschreitet das Speicherbudget.");
const QString kOverBudget = QStringLiteral(
    "Das eingefügte Bild kann nicht innerhalb des Speicherbudgets eingebettet werden.");
const QString kDecodeRefused
    = QStringLiteral("Das eingebettete Bild ist beschädigt oder überschreitet das Speicherbudget.");

// 268,435,456 bytes. At four bytes a pixel even 8001 x 8000 would fit with 256,032,000, so the
// pixel limit bites before this budget does.
constexpr qint64 kBudget = 256LL * 1024 * 1024;

// Random colour and alpha hardly compress, so the PNG stays about as large as its pixels; the
// fixed seed repeats the same picture in each run.
QImage noise(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate();
    }
    return image;
}

// Goes straight through Qt's writer, without annotationImagePng's limits or stripping, so the
// decoder can also be given JPEG and 16-bit PNG.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// The checksum of PNG chunks (CRC-32, polynomial 0xEDB88320).
quint32 chunkCrc(const char* data, int length)
{
    quint32 crc = 0xffffffffu;
    for (int i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        // One step per bit: 0u - 1u is all ones and lets the polynomial through, while 0u - 0u is
        // zero and leaves just the shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG with its header's width and height replaced (checksum fixed), so
// that the header promises what the data does not hold.
QByteArray withHeaderSize(QByteArray png, quint32 width, quint32 height)
{
    // In a PNG, 8 bytes of signature and 4 of length put the header's type at 12, width at 16 and
    // height at 20. The checksum covers the type and 13 data bytes, 17 in all, and so lies at 12 +
    // 17 = 29. It has to be computed after both sizes are written, or it would not match them.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    const quint32 crc = chunkCrc(png.constData() + 12, 17);
    qToBigEndian(crc, png.data() + 29);
    return png;
}

} // namespace

class TestEmbeddedImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodeSizeLimits_data();
    void encodeSizeLimits();
    void encodeBudget();
    void roundTripKeepsOnlyPixels_data();
    void roundTripKeepsOnlyPixels();
    void decodeRefusals_data();
    void decodeRefusals();
    void decodeBudgetEdges();
};

// A budget of one byte lets the size checks pass and stops the encoder at
// its first write, which tells the two refusals apart cheaply.
void TestEmbeddedImage::encodeSizeLimits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<QString>("message"); // empty: encoded

    // 64,000,000 pixels are just allowed, so this row reaches the encoder; one more column makes
    // 64,008,000 and is refused for its size.
    QTest::newRow("8000 x 8000 (64,000,000 pixels)") << QSize(8000, 8000) << qint64(1) << kOverBudget;
    QTest::newRow("8001 x 8000") << QSize(8001, 8000) << qint64(1) << kEncodeRefused;
    QTest::newRow("width 32768") << QSize(32768, 1) << kBudget << QString();
    QTest::newRow("width 32769") << QSize(32769, 1) << kBudget << kEncodeRefused;
    QTest::newRow("height 32768") << QSize(1, 32768) << kBudget << QString();
    QTest::newRow("height 32769") << QSize(1, 32769) << kBudget << kEncodeRefused;
    QTest::newRow("budget 0") << QSize(4, 4) << qint64(0) << kEncodeRefused;
    QTest::newRow("negative budget") << QSize(4, 4) << qint64(-5) << kEncodeRefused;
}

void TestEmbeddedImage::encodeSizeLimits()
{
    QFETCH(QSize, size);
    QFETCH(qint64, budget);
    QFETCH(QString, message);
    // One bit per pixel keeps the big sources small.
    QImage image(size, QImage::Format_Mono);
    image.fill(0);
    // The preset text shows that success clears the error instead of leaving it alone.
    QString error = QStringLiteral("stale");
    const QByteArray png = annotationImagePng(image, budget, &error);
    QCOMPARE(error, message);
    QCOMPARE(png.isEmpty(), !message.isEmpty());
    if (message.isEmpty())
        QVERIFY(png.startsWith("\x89PNG"));
}

void TestEmbeddedImage::encodeBudget()
{
    QString error;
    QVERIFY(annotationImagePng(QImage(), kBudget, &error).isEmpty());
    QCOMPARE(error, kEncodeRefused);

    const QImage image = noise(QSize(40, 30), 1);
    const QByteArray full = annotationImagePng(image, kBudget, &error);
    QVERIFY(!full.isEmpty());
    QVERIFY(error.isEmpty());
    // The budget is inclusive: exactly the finished length succeeds, and one byte less yields
    // nothing rather than a cut-off PNG.
    QCOMPARE(annotationImagePng(image, full.size(), &error), full);
    QVERIFY(error.isEmpty());
    QVERIFY(annotationImagePng(image, full.size() - 1, &error).isEmpty());
    QCOMPARE(error, kOverBudget);
    QVERIFY(annotationImagePng(image, 100, nullptr).isEmpty());
}

void TestEmbeddedImage::roundTripKeepsOnlyPixels_data()
{
    QTest::addColumn<QImage>("source");

    const QImage plain = noise(QSize(33, 17), 2);
    QTest::newRow("ARGB32") << plain;
    QTest::newRow("premultiplied") << plain.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("RGB888") << plain.convertToFormat(QImage::Format_RGB888);
    QImage tagged = plain;
    tagged.setDevicePixelRatio(2.0);
    tagged.setDotsPerMeterX(11811);
    tagged.setText(QStringLiteral("Description"), QStringLiteral("do not keep"));
    // This labels the pixels without converting them, so the same raw values are expected back.
    tagged.setColorSpace(QColorSpace::AdobeRgb);
    QTest::newRow("with metadata") << tagged;
}

void TestEmbeddedImage::roundTripKeepsOnlyPixels()
{
    QFETCH(QImage, source);
    QString error;
    const QByteArray png = annotationImagePng(source, kBudget, &error);
    QVERIFY2(!png.isEmpty(), qPrintable(error));
    QVERIFY(!png.contains("tEXt") && !png.contains("zTXt") && !png.contains("iTXt"));
    QVERIFY(!png.contains("iCCP") && !png.contains("sRGB") && !png.contains("gAMA"));

    const QImage back = annotationImageFromPng(png, kBudget, &error);
    QVERIFY2(!back.isNull(), qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(back.format(), QImage::Format_ARGB32);
    QCOMPARE(back.devicePixelRatio(), 1.0);
    QVERIFY(back.textKeys().isEmpty());
    QVERIFY(!back.colorSpace().isValid());
    QCOMPARE(back.dotsPerMeterX(), QImage(1, 1, QImage::Format_ARGB32).dotsPerMeterX());
    // Built from the source and not from the first noise image, because premultiplying or dropping
    // alpha has already lost detail. The conversion carries ratio and colour space along, so both
    // are reset before comparing.
    QImage expected = source.convertToFormat(QImage::Format_ARGB32);
    expected.setDevicePixelRatio(1.0);
    expected.setColorSpace(QColorSpace());
    QCOMPARE(back, expected);
}

void TestEmbeddedImage::decodeRefusals_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("budget");

    const QImage image = noise(QSize(20, 10), 3);
    const QByteArray png = encoded(image, "PNG");
    QTest::newRow("empty") << QByteArray() << kBudget;
    QTest::newRow("no budget") << png << qint64(0);
    QTest::newRow("JPEG") << encoded(image.convertToFormat(QImage::Format_RGB32), "JPEG") << kBudget;
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\nnot really") << kBudget;
    // Noise hardly compresses, so this half holds the whole header and breaks off in the pixel
    // data.
    QTest::newRow("truncated") << png.left(png.size() / 2) << kBudget;
    QTest::newRow("header larger than data") << withHeaderSize(png, 40, 20) << kBudget;
    QTest::newRow("header beyond the pixel limit") << withHeaderSize(png, 20000, 20000) << kBudget;
    QTest::newRow("header side beyond 32768") << withHeaderSize(png, 32769, 1) << kBudget;
    QTest::newRow("header of 8001 x 8000") << withHeaderSize(png, 8001, 8000) << kBudget;
    // Within the pixel limit, but 256,000,000 bytes at four a pixel exceed this budget.
    QTest::newRow("header over the budget") << withHeaderSize(png, 8000, 8000) << qint64(1'000'000);
    // A complete PNG padded with zeros to 268,435,457 bytes, one more than 256 MiB.
    QTest::newRow("longer than 256 MiB") << png + QByteArray(kBudget - png.size() + 1, '\0')
                                        << kBudget;
}

void TestEmbeddedImage::decodeRefusals()
{
    QFETCH(QByteArray, data);
    QFETCH(qint64, budget);
    QString error;
    QVERIFY(annotationImageFromPng(data, budget, &error).isNull());
    QCOMPARE(error, kDecodeRefused);
}

// The header test charges four bytes a pixel; the decoded picture is
// charged what it really takes, so a 16-bit PNG needs twice the budget.
void TestEmbeddedImage::decodeBudgetEdges()
{
    const QImage image = noise(QSize(25, 16), 4);
    const QByteArray png = encoded(image, "PNG");
    // 1600 bytes for 400 pixels. The PNG of this noise is longer than that, so the budget that
    // just suffices measures pixels, not input length.
    const qint64 pixelBytes = 4 * 25 * 16;
    QString error;
    QVERIFY(!annotationImageFromPng(png, pixelBytes, &error).isNull());
    QVERIFY(annotationImageFromPng(png, pixelBytes - 1, &error).isNull());
    QCOMPARE(error, kDecodeRefused);

    // The longest side allowed decodes.
    QImage line(32768, 1, QImage::Format_ARGB32);
    // At alpha 4 a detour through premultiplied colour would round 1, 2 and 3 to 0, so the pixel
    // check below would notice it.
    line.fill(qRgba(1, 2, 3, 4));
    const QImage wideLine = annotationImageFromPng(encoded(line, "PNG"), kBudget, &error);
    QCOMPARE(wideLine.size(), QSize(32768, 1));
    QCOMPARE(wideLine.pixel(32767, 0), qRgba(1, 2, 3, 4));

    const QByteArray deep = encoded(image.convertToFormat(QImage::Format_RGBA64), "PNG");
    QVERIFY(annotationImageFromPng(deep, pixelBytes, &error).isNull());
    QCOMPARE(error, kDecodeRefused);
    // Eight bytes a pixel make 3200 while decoding, although the picture returned is 32-bit again.
    const QImage wide = annotationImageFromPng(deep, 2 * pixelBytes, &error);
    QVERIFY2(!wide.isNull(), qPrintable(error));
    QCOMPARE(wide.format(), QImage::Format_ARGB32);
}

GLIMMORA_TEST_MAIN(TestEmbeddedImage)
#include "tst_embeddedimage.moc"
