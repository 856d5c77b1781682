/*
 * Checks screenPng, which looks through the chunks of a PNG before it is decoded and returns the
 * bytes to use, or an empty array as a refusal. Each table row is run in both modes: Refuse
 * rejects a PNG with text chunks, Skip drops those chunks and keeps the picture. Damaged data and
 * unusable colour profiles are refused in both, and data in other formats is handed back
 * unchanged.
 */
#include "document/pngchunks.h"
#include "support/pngfixtures.h"
#include "support/testsession.h"

#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

QImage sample()
{
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(40 * x, 80 * y, 200, 255 - 10 * x));
    return image;
}

// Qt's reader may choose another pixel format, so the result is brought to ARGB32 to be comparable
// with sample().
QImage decoded(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    image.setColorSpace(QColorSpace()); // the pixels count, not their profile
    return image;
}

} // namespace

class PngChunksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screening_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("refused");  // under Refuse
        QTest::addColumn<bool>("decodes");  // under Skip, to the sample's pixels

        const QByteArray plain = encodedPng(sample());
        QImage described = sample();
        described.setText(QStringLiteral("Title"), QStringLiteral("Ein Titel"));
        QImage profiled = sample();
        profiled.setColorSpace(QColorSpace(QColorSpace::DisplayP3));

        QTest::newRow("plain") << plain << false << true;
        QTest::newRow("text") << encodedPng(described) << true << true;
        QTest::newRow("compressed text inflating to 126 MB")
            << withChunk(plain, compressedTextChunks(16)) << true << true;
        QTest::newRow("international text")
            << withChunk(plain, pngChunk("iTXt", QByteArray("Comment\0\0\0\0", 11) + "Hallo")) << true << true;
        QTest::newRow("colour profile") << encodedPng(profiled) << false << true;
        // 67,108,864 zeros deflate to a small chunk. Unlike text, a bad profile is not dropped
        // under Skip; the whole PNG is refused.
        QTest::newRow("colour profile inflating to 64 MiB")
            << withChunk(plain, profileChunk(zlibZeros(64LL << 20))) << true << false;
        QTest::newRow("colour profile that does not inflate")
            << withChunk(plain, profileChunk("not zlib data")) << true << false;
        // The end chunk takes 12 bytes, so 20 fewer also damage the chunk before it.
        QTest::newRow("cut short") << plain.left(plain.size() - 20) << true << false;
        // The length field reads 0x7fffffff, or 2,147,483,647 bytes. Skip cannot step over this
        // chunk even though its type is a text one, as its end lies beyond the data.
        QTest::newRow("chunk longer than the data")
            << withChunk(plain, QByteArray("\x7f\xff\xff\xfftEXt", 8)) << true << false;
        QTest::newRow("bytes after the end chunk") << plain + "trailing" << false << true;
    }
    void screening()
    {
        QFETCH(QByteArray, png);
        QFETCH(bool, refused);
        QFETCH(bool, decodes);
        const QImage expected = sample();

        // What Refuse accepts comes back byte for byte, including bytes after the end chunk.
        const QByteArray kept = screenPng(png, PngTextChunks::Refuse);
        QCOMPARE(kept.isEmpty(), refused);
        if (!refused)
            QCOMPARE(kept, png);

        // Skip may return other bytes than it was given, so the decoded pixels are compared
        // instead.
        const QByteArray skipped = screenPng(png, PngTextChunks::Skip);
        QCOMPARE(!skipped.isEmpty(), decodes);
        if (decodes) {
            QVERIFY(!skipped.contains("tEXt") && !skipped.contains("zTXt") && !skipped.contains("iTXt"));
            QCOMPARE(decoded(skipped), expected);
        }
    }

    // Without a PNG signature the mode makes no difference, and empty input gives an empty result.
    void otherFormatsPassUnchanged()
    {
        const QByteArray jpeg("\xff\xd8\xff\xe0 not a PNG at all");
        QCOMPARE(screenPng(jpeg, PngTextChunks::Refuse), jpeg);
        QCOMPARE(screenPng(QByteArray(), PngTextChunks::Skip), QByteArray());
    }
};

GLIMMORA_TEST_MAIN(PngChunksTest)
#include "tst_pngchunks.moc"
