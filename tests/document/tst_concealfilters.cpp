/*
 * Checks the two filters that hide part of an image in place, pixelateImageRegion() and
 * blurImageRegion(), pixel by pixel. Tile colours are worked out again by plain sums, and blurs
 * are compared with blurLayer() run on a cut-out copy of the region. Seeded noise serves as input,
 * and sameOutside() shows whether a filter touched pixels beyond its rectangle. The odd cases are
 * regions partly or wholly outside the image, and blocks that are zero, negative or larger than
 * the region.
 */
#include "document/blur.h"
#include "document/concealfilters.h"
#include "support/testsession.h"

#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <QRect>
#include <QtTest>

using namespace glimmora;

namespace {

// Every pixel a different colour and alpha, so any moved or mixed pixel shows.
QImage noise(QSize size, quint32 seed = 1, bool opaque = false)
{
    QImage image(size, QImage::Format_ARGB32);
    // A fixed seed repeats the same numbers on each run, so a failure can be reproduced.
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 v = random.generate();
            // Forcing the top byte to 0xff makes alpha 255 and leaves the random colour bits as
            // they are.
            line[x] = opaque ? (v | 0xff000000u) : v;
        }
    }
    return image;
}

// Pixels of `a` and `b` outside `keep` are identical.
bool sameOutside(const QImage& a, const QImage& b, const QRect& keep)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // An empty `keep` contains no point, so the whole image is then compared.
            if (!keep.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
}

// What the filter must produce inside its rectangle: the blurred copy,
// straight alpha.
QImage expectedBlur(const QImage& image, QRect r, QSize block, bool coarse)
{
    // Cut out before blurring, so colours from around the rectangle cannot bleed into the expected
    // result.
    QImage part = image.copy(r);
    if (coarse)
        pixelateImageRegion(part, part.rect(), block * 2);
    // The longer side of the block sets the radius, kept within 1 to 1024: a 9 x 3 block gives 9,
    // a 0 x 0 block gives 1.
    const int radius = std::clamp(std::max(block.width(), block.height()), 1, 1024);
    return blurLayer(part, radius).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestConcealFilters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unitBlockKeepsPixels();
    void alphaWeightedTile();
    void transparentTileIsTransparentBlack();
    void tilesAnchoredAtRectangle();
    void regionCutToImage_data();
    void regionCutToImage();
    void blockLargerThanRectangle();
    void blockBelowOneDoesNothing();
    void pixelateConvertsFormat();
    void blurFixtures_data();
    void blurFixtures();
    void blurOfRegionOutsideDoesNothing();
};

void TestConcealFilters::unitBlockKeepsPixels()
{
    QImage image = noise(QSize(16, 12));
    image.setPixel(3, 4, qRgba(200, 100, 50, 0));
    const QImage before = image;
    pixelateImageRegion(image, image.rect(), QSize(1, 1));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb was = before.pixel(x, y);
            // A tile of one pixel returns its own colour, as c * a / a is c again. With alpha 0
            // there is no weight to divide by, and the pixel becomes plain 0 even if it held a
            // colour, like the one set at (3, 4).
            QCOMPARE(image.pixel(x, y), qAlpha(was) == 0 ? QRgb(0) : was);
        }
    }
}

void TestConcealFilters::alphaWeightedTile()
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    image.setPixel(1, 0, qRgba(0, 0, 255, 255));
    // The 2 x 2 block is cut to the 2 x 1 image, so alpha is divided by the 2 pixels present and
    // not by 4. Fractions are dropped: 169.8 becomes 169 and 191.5 becomes 191.
    pixelateImageRegion(image, image.rect(), QSize(2, 2));
    // Colour weighted by alpha (255 * 128 / 383, 255 * 255 / 383), alpha
    // the plain mean (383 / 2).
    const QRgb expected = qRgba(85, 0, 169, 191);
    QCOMPARE(image.pixel(0, 0), expected);
    QCOMPARE(image.pixel(1, 0), expected);
}

void TestConcealFilters::transparentTileIsTransparentBlack()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    // The pixels hold a colour that cannot be seen, and it must not survive in the result.
    image.fill(qRgba(10, 200, 30, 0));
    pixelateImageRegion(image, image.rect(), QSize(2, 2));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            QCOMPARE(image.pixel(x, y), QRgb(0));
    }
}

// Tiles start at the rectangle, not at the image origin, and the last row
// and column are cut at the rectangle's edge.
void TestConcealFilters::tilesAnchoredAtRectangle()
{
    // Opaque noise keeps the alpha sum `a` above zero, so the divisions below are always defined.
    const QImage source = noise(QSize(20, 20), 7, true);
    QImage image = source;
    const QRect region(3, 5, 10, 7);
    pixelateImageRegion(image, region, QSize(4, 3));

    // The region covers x 3 to 12 and y 5 to 11, so steps of 4 and 3 start tiles at these places.
    const QList<int> columnStarts{3, 7, 11};
    const QList<int> rowStarts{5, 8, 11};
    for (int top : rowStarts) {
        for (int left : columnStarts) {
            // The tile at (11, 11) shrinks to 2 x 1 here, and its mean is taken over those 2
            // pixels alone. QRect's right() and bottom() are the last pixels inside, hence the <=
            // in the loops.
            const QRect tile = QRect(left, top, 4, 3) & region;
            quint64 a = 0, r = 0, g = 0, b = 0;
            for (int y = tile.top(); y <= tile.bottom(); ++y) {
                for (int x = tile.left(); x <= tile.right(); ++x) {
                    const QRgb p = source.pixel(x, y);
                    a += qAlpha(p);
                    r += quint64(qRed(p)) * qAlpha(p);
                    g += quint64(qGreen(p)) * qAlpha(p);
                    b += quint64(qBlue(p)) * qAlpha(p);
                }
            }
            const quint64 n = quint64(tile.width()) * tile.height();
            const QRgb colour = qRgba(int(r / a), int(g / a), int(b / a), int(a / n));
            for (int y = tile.top(); y <= tile.bottom(); ++y) {
                for (int x = tile.left(); x <= tile.right(); ++x)
                    QCOMPARE(image.pixel(x, y), colour);
            }
        }
    }
    QVERIFY(sameOutside(image, source, region));
}

void TestConcealFilters::regionCutToImage_data()
{
    QTest::addColumn<QRect>("region");
    QTest::addColumn<QRect>("changed");

    // The image is 16 x 10, and `changed` is its overlap with the region. From (10, 6) there are 6
    // columns and 4 rows left; a region from -5 with width 8 ends at 2, which leaves 3 x 3.
    QTest::newRow("reaching beyond") << QRect(10, 6, 40, 40) << QRect(10, 6, 6, 4);
    QTest::newRow("entirely outside") << QRect(30, 30, 5, 5) << QRect();
    QTest::newRow("before the origin") << QRect(-5, -5, 8, 8) << QRect(0, 0, 3, 3);
}

void TestConcealFilters::regionCutToImage()
{
    QFETCH(QRect, region);
    QFETCH(QRect, changed);
    const QImage source = noise(QSize(16, 10), 3, true);

    QImage pixelated = source;
    pixelateImageRegion(pixelated, region, QSize(64, 64));
    QVERIFY(sameOutside(pixelated, source, changed));
    QImage blurred = source;
    blurImageRegion(blurred, region, QSize(2, 2), false);
    QVERIFY(sameOutside(blurred, source, changed));
    // Without overlap nothing may change at all, and an empty rectangle has no corner pixels to
    // read below.
    if (changed.isEmpty()) {
        QCOMPARE(pixelated, source);
        QCOMPARE(blurred, source);
        return;
    }
    // One tile of the cut rectangle: all its pixels share one colour.
    const QRgb tile = pixelated.pixel(changed.topLeft());
    QCOMPARE(pixelated.pixel(changed.bottomRight()), tile);
    // Shows that the filter really ran, since an untouched region would satisfy the checks outside
    // it too.
    QVERIFY(tile != source.pixel(changed.topLeft()));
    const QImage expected = expectedBlur(source, changed, QSize(2, 2), false);
    QCOMPARE(blurred.copy(changed), expected);
}

void TestConcealFilters::blockLargerThanRectangle()
{
    QImage image = noise(QSize(8, 8), 5, true);
    pixelateImageRegion(image, QRect(1, 1, 5, 3), QSize(100, 100));
    for (int y = 1; y < 4; ++y) {
        for (int x = 1; x < 6; ++x)
            QCOMPARE(image.pixel(x, y), image.pixel(1, 1));
    }
}

void TestConcealFilters::blockBelowOneDoesNothing()
{
    // RGB32 input reveals a call that converts the image before it looks at the block. One side
    // below 1 is enough to leave everything as it was.
    const QImage source = noise(QSize(8, 8)).convertToFormat(QImage::Format_RGB32);
    for (const QSize block : {QSize(0, 4), QSize(4, 0), QSize(-1, -1)}) {
        QImage image = source;
        pixelateImageRegion(image, image.rect(), block);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(image, source);
    }
}

void TestConcealFilters::pixelateConvertsFormat()
{
    QImage image = noise(QSize(8, 8)).convertToFormat(QImage::Format_RGB32);
    // Only a quarter of the image is pixelated, yet the format changes for the whole of it. RGB32
    // pixels count as opaque, so alpha comes out as 255.
    pixelateImageRegion(image, QRect(0, 0, 4, 4), QSize(2, 2));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
}

void TestConcealFilters::blurFixtures_data()
{
    QTest::addColumn<QSize>("block");
    QTest::addColumn<bool>("coarse");
    QTest::addColumn<int>("radius");

    // Coarse with block 8: 16 x 16 tiles, then radius 8.
    QTest::newRow("coarse 8") << QSize(8, 8) << true << 8;
    // The radius is written out as a number in each row, so the test does not depend on a second
    // copy of the clamping rule.
    QTest::newRow("smooth 8") << QSize(8, 8) << false << 8;
    QTest::newRow("smooth, wide block") << QSize(9, 3) << false << 9;
    QTest::newRow("block 5000 caps at 1024") << QSize(5000, 5000) << false << 1024;
    QTest::newRow("block 0 blurs with 1") << QSize(0, 0) << false << 1;
}

void TestConcealFilters::blurFixtures()
{
    QFETCH(QSize, block);
    QFETCH(bool, coarse);
    QFETCH(int, radius);
    const QImage source = noise(QSize(60, 40), 11);
    // Lies wholly inside the image. At 41 x 29 it is no multiple of 16, so coarse tiles are cut to
    // 9 columns on the right and 13 rows at the bottom.
    const QRect region(7, 5, 41, 29);
    QImage image = source;
    blurImageRegion(image, region, block, coarse);
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QVERIFY(sameOutside(image, source, region));

    QImage part = source.copy(region);
    if (coarse) {
        QImage tiles = part;
        // The tile size is twice the block of 8 in the one coarse row. A coarse row with another
        // block needs this size to follow it.
        pixelateImageRegion(tiles, tiles.rect(), QSize(16, 16));
        part = tiles;
    }
    const QImage expected = blurLayer(part, radius).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.copy(region), expected);
}

void TestConcealFilters::blurOfRegionOutsideDoesNothing()
{
    const QImage source = noise(QSize(10, 10));
    QImage image = source;
    blurImageRegion(image, QRect(20, 20, 5, 5), QSize(4, 4), true);
    QCOMPARE(image, source);
    // A null image has to pass through without a crash and stay null.
    QImage empty;
    blurImageRegion(empty, QRect(0, 0, 5, 5), QSize(4, 4), true);
    QVERIFY(empty.isNull());
}

GLIMMORA_TEST_MAIN(TestConcealFilters)
#include "tst_concealfilters.moc"
