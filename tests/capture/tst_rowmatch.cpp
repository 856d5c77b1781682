#include "capture/rowmatch.h"
#include "capture/scrollstitcher.h"
#include "support/testsession.h"

#include <QApplication>
#include <QTest>

#include <climits>

using namespace glimmora;
using namespace glimmora::detail;

namespace {

struct Band {
    int start;
    int length;
};

// A page of textured rows with bands of one colour each. Every row is its
// own (its green and blue levels count the rows), while a row one off looks
// the same on average but differs in every pixel (the checker flips), like
// text moved by one row.
QImage rasterPage(int rows, const QList<Band>& bands, int period = 0)
{
    QImage page(64, rows, QImage::Format_ARGB32);
    for (int y = 0; y < rows; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        const int source = period > 0 ? y % period : y;
        if (period > 0 && y >= period) {
            std::copy_n(reinterpret_cast<const QRgb*>(page.constScanLine(source)), 64, line);
            continue;
        }
        for (int x = 0; x < 64; ++x)
            line[x] = qRgb((x + y) % 2 ? 220 : 20, y & 0xff, 60 + 40 * (y >> 8));
        for (qsizetype i = 0; i < bands.size(); ++i) {
            if (source >= bands[i].start && source < bands[i].start + bands[i].length)
                std::fill_n(line, 64, qRgb(40 + 30 * int(i), 200 - 20 * int(i), 90));
        }
    }
    return page;
}

// The frame after scrolling by `shift`, where the rows [a, b) of the new
// frame were snapped one row further up.
QImage snapped(const QImage& page, int height, int shift, int a, int b)
{
    QImage frame(page.width(), height, QImage::Format_ARGB32);
    for (int r = 0; r < height; ++r) {
        const int source = r + shift + (r >= a && r < b ? 1 : 0);
        std::copy_n(reinterpret_cast<const QRgb*>(page.constScanLine(source)), page.width(),
                    reinterpret_cast<QRgb*>(frame.scanLine(r)));
    }
    return frame;
}

// 400-row frames moved by 100 rows; the rows [150, 230) landed one row
// higher. Page bands sit where the switches happen (page rows 250 and 330)
// and where a seam can go (page rows 120 to 130).
struct Pair {
    QImage page;
    QImage previous;
    QImage current;
};

Pair standardPair()
{
    const QImage page = rasterPage(520, {{120, 11}, {245, 11}, {325, 11}, {400, 10}});
    return {page, page.copy(0, 0, 64, 400), snapped(page, 400, 100, 150, 230)};
}

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

class RowMatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void describesRows()
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(qRgb(9, 9, 9));
        image.setPixel(3, 1, qRgb(9, 9, 10));
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, 2, qRgba(9, 9, 9, 0));
        const std::vector<RasterRow> rows = describe(image);
        QCOMPARE(rows.size(), size_t(4));
        QVERIFY(rows[0].uniform);
        QVERIFY(!rows[1].uniform);
        QVERIFY(!rows[2].uniform); // one colour, but not opaque
        QCOMPARE(rows[0].first, quint32(qRgb(9, 9, 9)));
        QCOMPARE(rows[0].hash, rows[3].hash);
        QVERIFY(rows[0].hash != rows[1].hash);
        QVERIFY(rows[0].hash != rows[2].hash);
    }

    void matchesSnappedRows()
    {
        const Pair pair = standardPair();
        const RasterMatch match = matchRasterScrollRows(pair.previous, pair.current, 1 << 24);
        QVERIFY(match.found);
        QCOMPARE(match.shift, 100);
        QCOMPARE(match.cut, 21); // first row inside the band at frame rows 20 to 30
        // Every row of the overlap that is not plain belongs to one phase:
        // the snapped rows [150, 230) to the second, the others to the first.
        const std::vector<RasterRow> rows = describe(pair.current);
        int first = 0, second = 0;
        for (int r = 0; r < 300; ++r) {
            if (!rows[size_t(r)].uniform)
                ++(r >= 150 && r < 230 ? second : first);
        }
        QCOMPARE(match.firstPhaseRows, first);
        QCOMPARE(match.secondPhaseRows, second);
        QCOMPARE(second, 69);
    }

    void refusals_data()
    {
        QTest::addColumn<QImage>("previous");
        QTest::addColumn<QImage>("current");
        QTest::addColumn<qint64>("budget");

        const Pair pair = standardPair();
        const qint64 enough = 145 * 400 + 65536;
        QTest::newRow("other sizes") << pair.previous << pair.current.copy(0, 0, 64, 399) << enough;
        QTest::newRow("no previous frame") << QImage() << pair.current << enough;
        QTest::newRow("other format") << pair.previous.convertToFormat(QImage::Format_RGB32)
                                      << pair.current.convertToFormat(QImage::Format_RGB32) << enough;
        QTest::newRow("one byte short") << pair.previous << pair.current << enough - 1;
        QImage sparse = pair.current.copy();
        for (int y = 7; y < 128; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(sparse.scanLine(y)), 64, qRgb(1, 2, 3));
        QTest::newRow("seven anchor rows") << pair.previous << sparse << enough;
        QImage huge(2001, 2000, QImage::Format_ARGB32);
        huge.fill(Qt::white);
        QTest::newRow("more than 4,000,000 pixels") << huge << huge << (qint64(1) << 40);
        // Without the raster offset the frames are simply shifted: one phase.
        QTest::newRow("nothing snapped") << pair.previous << snapped(pair.page, 400, 100, 0, 0) << enough;
        // Content repeating every 100 rows: shifts 60, 160 and 260 all
        // explain the frames.
        const QImage periodic = rasterPage(600, {{10, 10}, {45, 11}, {80, 12}}, 100);
        QTest::newRow("several explanations") << periodic.copy(0, 0, 64, 400)
                                              << snapped(periodic, 400, 60, 90, 126) << enough;
    }

    void refusals()
    {
        QFETCH(QImage, previous);
        QFETCH(QImage, current);
        QFETCH(qint64, budget);
        const RasterMatch match = matchRasterScrollRows(previous, current, budget);
        QVERIFY(!match.found);
        QCOMPARE(match.shift, 0);
        QCOMPARE(match.cut, -1);
        QCOMPARE(match.firstPhaseRows, 0);
        QCOMPARE(match.secondPhaseRows, 0);
    }

    void budgetExactlyEnough()
    {
        const Pair pair = standardPair();
        QVERIFY(matchRasterScrollRows(pair.previous, pair.current, 145 * 400 + 65536).found);
        // The repeating page has one explanation once the frames are too low
        // for a second period.
        const QImage periodic = rasterPage(600, {{10, 10}, {45, 11}, {80, 12}}, 100);
        const RasterMatch single =
            matchRasterScrollRows(periodic.copy(0, 0, 64, 250), snapped(periodic, 250, 60, 90, 126), 1 << 24);
        QVERIFY(single.found);
        QCOMPARE(single.shift, 60);
    }

    void overlapOf128Rows_data()
    {
        QTest::addColumn<int>("shift");
        QTest::addColumn<bool>("found");
        QTest::newRow("128 rows") << 172 << true;
        QTest::newRow("127 rows") << 173 << false;
    }

    void overlapOf128Rows()
    {
        QFETCH(int, shift);
        QFETCH(bool, found);
        // Seam band at frame rows 10 to 24, switches at frame rows 60 and 90.
        const QImage page = rasterPage(520, {{shift + 8, 15}, {shift + 55, 11}, {shift + 84, 12}});
        const RasterMatch match =
            matchRasterScrollRows(page.copy(0, 0, 64, 300), snapped(page, 300, shift, 60, 90), 1 << 24);
        QCOMPARE(match.found, found);
        if (found)
            QCOMPARE(match.shift, shift);
    }

    void seamRows()
    {
        // Rows 10 to 20 of the new frame and 40 to 50 of the previous one
        // are plain (shift 30).
        QImage previous = filled(16, 60, qRgb(1, 1, 1));
        QImage current = filled(16, 60, qRgb(2, 2, 2));
        for (int y = 10; y <= 20; ++y) {
            std::fill_n(reinterpret_cast<QRgb*>(current.scanLine(y)), 16, qRgb(7, 7, 7));
            std::fill_n(reinterpret_cast<QRgb*>(previous.scanLine(y + 30)), 16, qRgb(7, 7, 7));
        }
        QCOMPARE(rasterScrollCut(previous, current, 30, 0, 60), 11);
        QCOMPARE(rasterScrollCut(previous, current, 30, 9, 60), 11);
        QCOMPARE(rasterScrollCut(previous, current, 30, 11, 60), 12); // strictly after start
        QCOMPARE(rasterScrollCut(previous, current, 30, 18, 60), 19);
        QCOMPARE(rasterScrollCut(previous, current, 30, 19, 60), -1);
        QCOMPARE(rasterScrollCut(previous, current, 30, 11, 14), 12); // row 13 still below the limit
        QCOMPARE(rasterScrollCut(previous, current, 30, 11, 13), -1);
        QCOMPARE(rasterScrollCut(previous, current, 30, INT_MAX, 60), 11);
        QCOMPARE(rasterScrollCut(previous, current, 30, -5, 60), 11);
        QCOMPARE(rasterScrollCut(previous, current, 0, 0, 60), -1);
        QCOMPARE(rasterScrollCut(QImage(), current, 30, 0, 60), -1);
        QCOMPARE(rasterScrollCut(previous.copy(0, 0, 16, 59), current, 30, 0, 60), -1);
        // A transparent band is no seam.
        QImage clear = current.copy();
        QImage clearPrevious = previous.copy();
        for (int y = 10; y <= 20; ++y) {
            std::fill_n(reinterpret_cast<QRgb*>(clear.scanLine(y)), 16, qRgba(7, 7, 7, 0));
            std::fill_n(reinterpret_cast<QRgb*>(clearPrevious.scanLine(y + 30)), 16, qRgba(7, 7, 7, 0));
        }
        QCOMPARE(rasterScrollCut(clearPrevious, clear, 30, 0, 60), -1);
    }

    void stitcherUsesTheRasterSeam()
    {
        const Pair pair = standardPair();
        ScrollStitcher stitcher;
        stitcher.append(pair.previous, 0, 0, true);
        ScrollStitcher strict = stitcher;

        const ScrollStitcher::Result result = stitcher.append(pair.current, 0, 0, true);
        QCOMPARE(result.status, int(ScrollStitcher::Result::Appended));
        QCOMPARE(result.offset, 100);
        QVERIFY(result.metrics.rasterSeam);
        QCOMPARE(result.metrics.rasterCut, 21);
        // Everything above the seam from the previous frame, the rest from the new one.
        const QImage stitched = stitcher.stitched();
        QCOMPARE(stitched.height(), 500);
        QCOMPARE(stitched.copy(0, 0, 64, 121), pair.previous.copy(0, 0, 64, 121));
        QCOMPARE(stitched.copy(0, 121, 64, 379), pair.current.copy(0, 21, 64, 379));

        const ScrollStitcher::Result refused = strict.append(pair.current, 0, 0, false);
        QCOMPARE(int(refused.error), int(ScrollStitcher::ContentChanged));
        QCOMPARE(refused.message, QStringLiteral("Der überlappende Inhalt passt nicht zuverlässig zusammen. Die "
                                                 "Aufnahme wurde nicht verlängert."));
    }
};

GLIMMORA_TEST_MAIN(RowMatchTest)
#include "tst_rowmatch.moc"
