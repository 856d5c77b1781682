/*
 * Exercises the pixel measures that judge whether and where two captured frames overlap: the
 * overlap check with its bounded variants, the fixed band at either end, row descriptors, row
 * copies and the ranking of scores. The inputs are drawn in memory, either as flat or dotted
 * images whose textured pixels can be counted, or as crops of one rendered page, so the true shift
 * is known beforehand. Most expectations are exact numbers, which pins thresholds, weights and
 * rounding. A score is a penalty: identical textured content gives 0 and larger is worse.
 */
#include "capture/stitchmeasures.h"
#include "stitchpage.h"
#include "support/testsession.h"

#include <QApplication>
#include <QTest>

#include <limits>

using namespace glimmora;
using namespace glimmora::stitch;

namespace {

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A QRgb selects the overload that stores the raw pixel value, which equals the colour only
    // because the format is a 32-bit one.
    image.fill(colour);
    return image;
}

// One row of `width` grey pixels with `dots` isolated bright pixels inside
// (each makes itself and its right neighbour textured) and, optionally, one
// in the last column (textured only itself).
QImage dottedRow(int width, int dots, bool lastColumn)
{
    QImage image = filled(width, 1, qRgb(100, 100, 100));
    // Ten columns between the dots keep their textured pairs apart. Dot 0 sits in column 10 and
    // dot 11 in column 120, so the row must be wider than 10 * dots + 1.
    for (int i = 0; i < dots; ++i)
        image.setPixel(10 + 10 * i, 0, qRgb(200, 200, 200));
    if (lastColumn)
        image.setPixel(width - 1, 0, qRgb(200, 200, 200));
    return image;
}

// Two frames of 200 x 300: identical rows above row 40 except for a small
// change, different content from row 40 on (or mirrored from the bottom).
struct BandCase {
    QImage previous;
    QImage cur;
};

// Cuts two frames 150 rows apart from one page and then forces 40 rows at one end to match.
// `change` is always given as if the band were at the top, so one table of cases serves both
// directions.
BandCase bandCase(QRect change, bool fromBottom)
{
    QImage content = test::renderPage(200, 600, 3);
    // Row numbers in the two leftmost columns: no content row repeats.
    for (int y = 0; y < content.height(); ++y) {
        // The row number is split over red and green, so row 300 gets red 44 and green 1. Red
        // alone would repeat after 256 of the 600 rows.
        QRgb* line = reinterpret_cast<QRgb*>(content.scanLine(y));
        line[0] = line[1] = qRgb(y & 0xff, y >> 8, 90);
    }
    QImage previous = content.copy(0, 0, 200, 300);
    QImage cur = content.copy(0, 150, 200, 300);
    QPainter painter(&cur);
    // The fixed band: rows [0, 40) alike in both frames.
    const int top = fromBottom ? 260 : 0;
    painter.drawImage(QPoint(0, top), previous, QRect(0, top, 200, 40));
    QRect mirrored = change;
    // Rows 12 to 19 become rows 280 to 287: the last changed row, 19, gives the new top 299 - 19 =
    // 280.
    if (fromBottom)
        mirrored.moveTop(299 - change.bottom());
    painter.fillRect(mirrored, QColor(255, 255, 255));
    painter.end();
    // Black here against white in the other frame makes the change differ fully, whatever the page
    // shows at that place.
    QPainter marker(&previous);
    marker.fillRect(mirrored, QColor(0, 0, 0));
    return {previous, cur};
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself but fills
// the table of rows for the slot of the same name.
class StitchMeasuresTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The image has 10 rows, so a shift of 9 leaves one common row and a shift of 10 leaves none.
    // Both count as not comparable.
    void notComparable_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("shift");
        QTest::newRow("sampled, one row of overlap") << false << 9;
        QTest::newRow("full, no overlap") << true << 10;
    }

    void notComparable()
    {
        QFETCH(bool, full);
        QFETCH(int, shift);
        const QImage image = test::renderPage(40, 10);
        const OverlapCheck check = verify(image, image, 0, 10, shift, full, 0, -1);
        QVERIFY(!check.accepted);
        QVERIFY(!check.textured);
        // The worst value of every part: 255 mean, half of the 255 textured difference and 100
        // times the large fraction, so 255 + 127.5 + 100 = 482.5.
        QCOMPARE(check.score, 482.5);
        QCOMPARE(check.meanDifference, 255.0);
        QCOMPARE(check.texturedDifference, 255.0);
        QCOMPARE(check.largeDifferenceFraction, 1.0);
        QCOMPARE(check.samples, 0);
        QCOMPARE(check.texturedSamples, 0);
    }

    // Without texture the textured difference stays at 255 and adds 127.5 to each score. Two
    // levels apart add a mean of 2, giving 129.5. Thirty levels apart add 30 and, as every sample
    // counts as large, another 100, giving 257.5.
    void uniformOverlapIsNeverAccepted_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("score");
        QTest::addColumn<double>("large");
        QTest::newRow("equal") << 100 << 127.5 << 0.0;
        QTest::newRow("two levels apart") << 102 << 129.5 << 0.0;
        QTest::newRow("far apart") << 130 << 257.5 << 1.0;
    }

    // Even two equal flat frames must be refused, since flat content matches at any shift and
    // proves none of them. The sampled and the full check must agree on this.
    void uniformOverlapIsNeverAccepted()
    {
        QFETCH(int, level);
        QFETCH(double, score);
        QFETCH(double, large);
        const QImage previous = filled(64, 64, qRgb(100, 100, 100));
        const QImage cur = filled(64, 64, qRgb(level, level, level));
        for (bool full : {false, true}) {
            const OverlapCheck check = verify(previous, cur, 0, 64, 8, full, 0, -1);
            QVERIFY(!check.accepted);
            QVERIFY(!check.textured);
            QCOMPARE(check.texturedSamples, 0);
            QCOMPARE(check.texturedDifference, 255.0);
            QCOMPARE(check.largeDifferenceFraction, large);
            QCOMPARE(check.score, score);
        }
    }

    void texturedThreshold_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("lastColumn");
        QTest::addColumn<int>("texturedSamples");
        QTest::addColumn<bool>("textured");
        // Up to 4999 samples 24 textured ones suffice; from 5000 on it takes
        // one in 200.
        QTest::newRow("4999 samples, 24 textured") << 4999 << false << 24 << true;
        // 5000 / 200 raises the requirement to 25 just as the fixed minimum of 24 stops being
        // enough.
        QTest::newRow("5000 samples, 24 textured") << 5000 << false << 24 << false;
        QTest::newRow("5000 samples, 25 textured") << 5000 << true << 25 << true;
        // One in 200 would ask for a single pixel here, so this row is held back by the minimum of
        // 24 alone.
        QTest::newRow("200 samples, 23 textured") << 200 << true << 23 << false;
    }

    void texturedThreshold()
    {
        QFETCH(int, width);
        QFETCH(bool, lastColumn);
        QFETCH(int, texturedSamples);
        QFETCH(bool, textured);
        // A dot inside the row yields two textured samples and one in the last column yields one.
        // 25 samples therefore need (25 - 1) / 2 = 12 dots plus the last column.
        const int dots = lastColumn ? (texturedSamples - 1) / 2 : texturedSamples / 2;
        const QImage image = dottedRow(width, dots, lastColumn);
        // Comparing the image with itself at shift 0 makes all differences 0, so acceptance
        // depends on texture alone.
        const OverlapCheck check = verify(image, image, 0, 1, 0, true, 0, -1);
        QCOMPARE(check.samples, width);
        QCOMPARE(check.texturedSamples, texturedSamples);
        QCOMPARE(check.textured, textured);
        QCOMPARE(check.accepted, textured);
        QCOMPARE(check.meanDifference, 0.0);
        QCOMPARE(check.score, 0.0);
    }

    void sampledCheckIsBounded()
    {
        const QImage page = test::renderPage(600, 1000);
        const OverlapCheck sampled = verify(page, page, 0, 1000, 200, false, 0, -1);
        // The overlap has 800 rows of 600 pixels, but the sampled form looks at no more than
        // 40,960 of its 480,000 pixels.
        QCOMPARE(sampled.samples, 160 * 256);
        // The last two arguments limit the columns to [100, 400), which gives 300 samples for each
        // of the 1000 rows. Elsewhere -1 as the end stands for the full width.
        const OverlapCheck full = verify(page, page, 0, 1000, 0, true, 100, 400);
        QCOMPARE(full.samples, 1000 * 300);
        QVERIFY(full.accepted);
    }

    void differencesAreMeasured()
    {
        // Shifting the content by one row against the claimed shift must be
        // seen both in the mean and in the textured difference.
        const QImage page = test::renderPage(300, 600);
        const QImage previous = page.copy(0, 0, 300, 300);
        const QImage cur = page.copy(0, 41, 300, 300);
        const OverlapCheck right = verify(previous, cur, 0, 300, 41, true, 0, -1);
        QVERIFY(right.accepted);
        QCOMPARE(right.meanDifference, 0.0);
        const OverlapCheck wrong = verify(previous, cur, 0, 300, 40, true, 0, -1);
        QVERIFY(!wrong.accepted);
        QVERIFY(wrong.texturedDifference > 8.0);
        // The gap must exceed 2.0 because ambiguousRanking() treats scores that lie 2.0 or less
        // apart as undecided.
        QVERIFY(wrong.score > right.score + 2.0);
    }

    // Tries every shift from 40 to 79 around the true one, 57. A bounded form returns either
    // exactly what the plain form returns or nothing, and nothing is allowed only where the plain
    // form refuses the shift.
    void boundedChecksAgreeWithTheFullOnes()
    {
        // The bounded forms may only stop early where the outcome is decided.
        const QImage page = test::renderPage(300, 900);
        const QImage previous = page.copy(0, 0, 300, 400);
        const QImage cur = page.copy(0, 57, 300, 400);
        for (int shift = 40; shift < 80; ++shift) {
            const OverlapCheck sampled = verify(previous, cur, 0, 400, shift, false, 0, 300);
            const OverlapCheck full = verify(previous, cur, 0, 400, shift, true, 0, 300);
            const auto same = [](const OverlapCheck& a, const OverlapCheck& b) {
                return a.accepted == b.accepted && a.textured == b.textured && a.score == b.score
                    && a.samples == b.samples && a.texturedSamples == b.texturedSamples;
            };
            // An infinite bound can't be reached, so this call must run to the end and give a
            // result.
            const std::optional<OverlapCheck> unbounded = verifySampledBounded(
                previous, cur, 0, 400, shift, 0, 300, std::numeric_limits<double>::infinity(), false);
            QVERIFY(unbounded && same(*unbounded, sampled));
            // Minus infinity lets every refused shift be dropped, as any score reaches it. An
            // accepted check must still come back complete, whatever the bound.
            for (double bound : {-std::numeric_limits<double>::infinity(), 5.0, 40.0}) {
                const std::optional<OverlapCheck> bounded =
                    verifySampledBounded(previous, cur, 0, 400, shift, 0, 300, bound, true);
                if (bounded)
                    QVERIFY(same(*bounded, sampled));
                else
                    QVERIFY(!sampled.accepted && sampled.score >= bound);
            }
            const std::optional<OverlapCheck> fullBounded = verifyFullBounded(previous, cur, 0, 400, shift, 0, 300);
            if (fullBounded)
                QVERIFY(same(*fullBounded, full));
            else
                QVERIFY(!full.accepted);
            QCOMPARE(verifyAccepts(previous, cur, 0, 400, shift, 0, 300), full.accepted);
            QCOMPARE(full.accepted, shift == 57);
        }
    }

    // `band` is the number of identical rows known so far and `expected` the band after looking
    // past a small local change. Where the change doesn't qualify, the band comes back as it was.
    void fixedBand_data()
    {
        QTest::addColumn<QRect>("change");
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("expected");

        // The frames are identical above row 40 except for the change.
        QTest::newRow("caret extends the band") << QRect(100, 12, 2, 8) << 12 << 40;
        QTest::newRow("no band") << QRect(100, 12, 2, 8) << 0 << 0;
        QTest::newRow("one row") << QRect(100, 12, 2, 8) << 1 << 1;
        QTest::newRow("two rows") << QRect(100, 12, 2, 8) << 2 << 2;
        // The band already reaches beyond the change here, so there is nothing to bridge.
        QTest::newRow("band of a third") << QRect(100, 12, 2, 8) << 100 << 100;
        QTest::newRow("change too wide") << QRect(60, 12, 50, 4) << 12 << 12;
        QTest::newRow("change at the left edge") << QRect(2, 12, 3, 8) << 12 << 12;
        QTest::newRow("change at the right edge") << QRect(195, 12, 2, 8) << 12 << 12;
        // The change ends in row 37, leaving only rows 38 and 39 identical below it. The next case
        // ends one row earlier, and three identical rows are enough to accept the extension to 40.
        QTest::newRow("change three rows above the content") << QRect(100, 12, 2, 26) << 12 << 12;
        QTest::newRow("change four rows above the content") << QRect(100, 12, 2, 25) << 12 << 40;
    }

    void fixedBand()
    {
        QFETCH(QRect, change);
        QFETCH(int, band);
        QFETCH(int, expected);
        for (bool fromBottom : {false, true}) {
            const BandCase frames = bandCase(change, fromBottom);
            QCOMPARE(fixedBandWithLocalChange(frames.previous, frames.cur, band, fromBottom), expected);
        }
    }

    void descriptors()
    {
        // Narrower than 16 pixels: every segment still samples one pixel.
        QImage narrow(5, 1, QImage::Format_ARGB32);
        for (int x = 0; x < 5; ++x)
            narrow.setPixel(x, 0, qRgba(10 * x, 20 * x, 30 * x, 200 + x));
        const std::vector<RowDescriptor> rows = describeRows(narrow);
        QCOMPARE(rows.size(), size_t(1));
        for (int i = 0; i < 16; ++i) {
            // Segment i starts at column 5 * i / 16, so segments 0 to 3 read column 0, segment 4
            // reads column 1 and segment 15 reads column 4.
            const QRgb pixel = narrow.pixel(5 * i / 16, 0);
            QCOMPARE(int(rows[0][size_t(4 * i)]), qRed(pixel));
            QCOMPARE(int(rows[0][size_t(4 * i + 1)]), qGreen(pixel));
            QCOMPARE(int(rows[0][size_t(4 * i + 2)]), qBlue(pixel));
            QCOMPARE(int(rows[0][size_t(4 * i + 3)]), qAlpha(pixel));
        }

        // Wide rows: the integer mean of eight samples per segment.
        QImage wide(160, 2, QImage::Format_ARGB32);
        for (int x = 0; x < 160; ++x) {
            wide.setPixel(x, 0, qRgb(x % 10, 0, 0));
            wide.setPixel(x, 1, qRgb(x % 10, 0, 0));
        }
        const std::vector<RowDescriptor> wideRows = describeRows(wide);
        // Segment of 10 pixels, samples at t * 10 / 8: 0,1,2,3,5,6,7,8 -> 32 / 8.
        QCOMPARE(int(wideRows[0][0]), 4);
        QCOMPARE(int(wideRows[0][3]), 255);
        QCOMPARE(descriptorDistance(wideRows[0], wideRows[1]), 0);
        RowDescriptor other = wideRows[0];
        // Bytes 5 and 63 belong to different segments and move in opposite directions. The
        // distance adds absolute differences, 7 + 3 = 10, so they must not cancel out.
        other[5] = std::uint8_t(other[5] + 7);
        other[63] = std::uint8_t(other[63] - 3);
        QCOMPARE(descriptorDistance(wideRows[0], other), 10);
    }

    void wholeRows()
    {
        QImage a = filled(33, 3, qRgb(1, 2, 3));
        QImage b = a.copy();
        QVERIFY(sameRow(a, 1, b, 2));
        // One level of blue in the last of 33 columns: the comparison is exact and reaches the end
        // of the row.
        b.setPixel(32, 2, qRgb(1, 2, 4));
        QVERIFY(!sameRow(a, 1, b, 2));
        QImage target = filled(33, 4, qRgb(0, 0, 0));
        // Rows 1 and 2 are replaced, while rows 0 and 3 around them must keep their black.
        copyRows(target, 1, b, 1, 2);
        QCOMPARE(target.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(target.copy(0, 1, 33, 2), b.copy(0, 1, 33, 2));
        QCOMPARE(target.pixel(32, 3), qRgb(0, 0, 0));
    }

    // The gap between the two best scores decides: 2.0 is still ambiguous, 2.01 is not. A single
    // candidate has no rival.
    void ranking_data()
    {
        QTest::addColumn<QList<double>>("scores");
        QTest::addColumn<bool>("ambiguous");
        QTest::newRow("one candidate") << QList<double>{1.0} << false;
        QTest::newRow("1.0 and 3.0") << QList<double>{1.0, 3.0} << true;
        QTest::newRow("1.0 and 3.01") << QList<double>{1.0, 3.01} << false;
        QTest::newRow("equal scores") << QList<double>{2.0, 2.0, 9.0} << true;
    }

    void ranking()
    {
        QFETCH(QList<double>, scores);
        QFETCH(bool, ambiguous);
        QCOMPARE(ambiguousRanking(scores), ambiguous);
    }

    void differenceIsTheLargestChannel()
    {
        QCOMPARE(difference(qRgba(10, 20, 30, 255), qRgba(10, 20, 30, 255)), 0);
        QCOMPARE(difference(qRgba(10, 20, 30, 255), qRgba(13, 18, 30, 255)), 3);
        // Alpha counts like a colour channel, so equal colours with opposite opacity are 255
        // apart.
        QCOMPARE(difference(qRgba(10, 20, 30, 255), qRgba(10, 20, 30, 0)), 255);
        QCOMPARE(difference(qRgba(0, 0, 200, 255), qRgba(0, 0, 0, 255)), 200);
    }
};

GLIMMORA_TEST_MAIN(StitchMeasuresTest)
#include "tst_stitchmeasures.moc"
