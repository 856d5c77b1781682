/*
 * Checks LimitedBuffer, a write device over a QByteArray that refuses to grow past a given number
 * of bytes, and pixelsOnly, which copies an image without its metadata. The buffer tests write
 * through the normal device interface and look at both the returned count and the array, since a
 * refused write must leave the array as it was. The image tests compare raw pixel bytes and check
 * each kind of metadata separately.
 */
#include "document/limitedbuffer.h"
#include "support/testsession.h"

#include <QColorSpace>
#include <QImage>
#include <QtTest>

#include <cstring>

using namespace glimmora;

namespace {

// Reaches the device's write entry point directly, as an encoder's writes do.
class ProbeBuffer : public LimitedBuffer {
public:
    using LimitedBuffer::LimitedBuffer;
    using LimitedBuffer::writeData;
};

} // namespace

class TestLimitedBuffer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesUpToTheCap();
    void rewritingWithinTheCap();
    void negativeLengthRefused();
    void pixelsOnlyKeepsOnlyPixels_data();
    void pixelsOnlyKeepsOnlyPixels();
    void pixelsOnlyOfNull();
};

void TestLimitedBuffer::writesUpToTheCap()
{
    QByteArray data;
    LimitedBuffer buffer(&data, 10);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QCOMPARE(buffer.write("abcd", 4), 4);
    QCOMPARE(buffer.write("efghij", 6), 6);
    // 4 + 6 bytes have filled the cap of 10 exactly, so a single further byte fails.
    QCOMPARE(buffer.write("k", 1), -1);
    QCOMPARE(data, QByteArray("abcdefghij"));
    QCOMPARE(buffer.write("", 0), 0);
}

void TestLimitedBuffer::rewritingWithinTheCap()
{
    QByteArray data;
    LimitedBuffer buffer(&data, 8);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QCOMPARE(buffer.write("12345678", 8), 8);
    // The cap applies to the end position, not to the sum of bytes written: 4 + 4 = 8 fits,
    // whereas 6 + 3 = 9 below does not.
    QVERIFY(buffer.seek(4));
    QCOMPARE(buffer.write("abcd", 4), 4);
    QCOMPARE(data, QByteArray("1234abcd"));
    QVERIFY(buffer.seek(6));
    QCOMPARE(buffer.write("xyz", 3), -1);
    QCOMPARE(data, QByteArray("1234abcd"));
    // A write that would be too long fails as a whole, from the start.
    QByteArray other;
    LimitedBuffer small(&other, 3);
    QVERIFY(small.open(QIODevice::WriteOnly));
    QCOMPARE(small.write("abcd", 4), -1);
    QVERIFY(other.isEmpty());
}

void TestLimitedBuffer::negativeLengthRefused()
{
    QByteArray data;
    ProbeBuffer buffer(&data, 100);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    // QIODevice::write turns away negative lengths itself, so only a direct call shows that
    // writeData refuses them too.
    QCOMPARE(buffer.writeData("abc", -1), -1);
    QCOMPARE(buffer.writeData("abc", 3), 3);
    QCOMPARE(data, QByteArray("abc"));
}

void TestLimitedBuffer::pixelsOnlyKeepsOnlyPixels_data()
{
    QTest::addColumn<QImage>("source");

    QImage argb(5, 3, QImage::Format_ARGB32);
    // Alpha runs from 30 to 230 and is never opaque, so a copy that lost it would differ.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            argb.setPixel(x, y, qRgba(40 * x, 80 * y, 200, 50 * x + 30));
    }
    QTest::newRow("ARGB32") << argb;
    QTest::newRow("RGB888") << argb.convertToFormat(QImage::Format_RGB888);
    QTest::newRow("grey") << argb.convertToFormat(QImage::Format_Grayscale8);
    QImage tagged = argb;
    tagged.setDevicePixelRatio(3.0);
    tagged.setDotsPerMeterX(11811);
    tagged.setDotsPerMeterY(5000);
    tagged.setText(QStringLiteral("Comment"), QStringLiteral("secret path /home/user"));
    tagged.setColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("with metadata") << tagged;
}

void TestLimitedBuffer::pixelsOnlyKeepsOnlyPixels()
{
    QFETCH(QImage, source);
    const QImage copy = pixelsOnly(source);
    QCOMPARE(copy.format(), QImage::Format_RGBA8888);
    QCOMPARE(copy.size(), source.size());
    QCOMPARE(copy.devicePixelRatio(), 1.0);
    QVERIFY(copy.textKeys().isEmpty());
    QVERIFY(!copy.colorSpace().isValid());
    // The default density is not a fixed number, so a fresh image supplies it.
    const QImage fresh(1, 1, QImage::Format_RGBA8888);
    QCOMPARE(copy.dotsPerMeterX(), fresh.dotsPerMeterX());
    QCOMPARE(copy.dotsPerMeterY(), fresh.dotsPerMeterY());
    // This conversion keeps the source's ratio and colour space, which is why the pixel rows are
    // compared as bytes and not the images as a whole.
    const QImage expected = source.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < copy.height(); ++y)
        QVERIFY(std::memcmp(copy.constScanLine(y), expected.constScanLine(y), 4 * copy.width()) == 0);
}

void TestLimitedBuffer::pixelsOnlyOfNull()
{
    QVERIFY(pixelsOnly(QImage()).isNull());
}

GLIMMORA_TEST_MAIN(TestLimitedBuffer)
#include "tst_limitedbuffer.moc"
