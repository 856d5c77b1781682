/*
 * Measures how well two frames agree once one is shifted against the other, and how far a fixed
 * band at their edge reaches. The sampled and full checks walk the overlap row by row, add each
 * pixel pair to a Tally and let summarise turn the sums into a score and a verdict. The bounded
 * forms run the same sums but stop once the verdict is settled. SSE2 code handles groups of four
 * pixels and the scalar code the remainder, with identical integer results. Row numbers are not
 * checked here, so callers must pass ranges that lie inside both images.
 */
#include "capture/stitchmeasures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glimmora::stitch {

namespace {

// A sample is textured when either pixel differs from its left or upper
// neighbour by more than this; only textured samples can prove a seam.
constexpr int TextureThreshold = 15;
// Pairs further apart than this are counted separately, because the mean alone hides local
// changes: 4% of samples differing by 25 give a mean of only 1.0 but exceed the 3% share that
// summarise allows.
constexpr int LargeDifference = 24;

// Integer sums, so the order in which samples arrive and the code path that adds them cannot alter
// the result. `total` covers all samples, `texturedSum` only the textured ones.
struct Tally {
    qint64 total = 0;
    qint64 texturedSum = 0;
    qint64 large = 0;
    qint64 textured = 0;
    qint64 samples = 0;

    void add(int d, int texture)
    {
        total += d;
        if (d > LargeDifference)
            ++large;
        if (texture > TextureThreshold) {
            texturedSum += d;
            ++textured;
        }
        ++samples;
    }
};

// One sample at column x of previous row `pr` (shift + t) and current row `cr`
// (t); `pu` / `cu` are the rows above or null at the top of the overlap.
inline void sample(Tally& tally, const QRgb* pr, const QRgb* pu, const QRgb* cr, const QRgb* cu, int x, bool left)
{
    const QRgb p = pr[x];
    const QRgb q = cr[x];
    int texture = 0;
    // The first compared column passes `left` as false, since x - 1 would fall outside the
    // compared range, and at column 0 outside the row.
    if (left)
        texture = std::max(difference(p, pr[x - 1]), difference(q, cr[x - 1]));
    if (pu)
        texture = std::max({texture, difference(p, pu[x]), difference(q, cu[x])});
    tally.add(difference(p, q), texture);
}

#if defined(__SSE2__)
inline __m128i absDiff(__m128i a, __m128i b)
{
    // Saturating subtraction stops at 0, so one of the two terms is 0 in each byte and OR yields
    // the other. For 10 and 250 the terms are 0 and 240.
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// Per 32-bit lane: the largest of its four bytes.
inline __m128i laneMax(__m128i v)
{
    // Each step folds the upper half onto the lower. Bytes 3, 9, 1, 7 from the low end leave 9 in
    // byte 0 and 7 in byte 2, then 9 in byte 0; the mask drops the leftovers above it.
    v = _mm_max_epu8(v, _mm_srli_epi32(v, 8));
    v = _mm_max_epu8(v, _mm_srli_epi32(v, 16));
    return _mm_and_si128(v, _mm_set1_epi32(0xff));
}

inline qint64 laneSum(__m128i v)
{
    alignas(16) quint32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return qint64(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// n samples whose pixels and neighbours are given side by side, four at a
// time. Returns how many were handled (a multiple of four).
int accumulateVector(Tally& tally, const QRgb* pp, const QRgb* ppl, const QRgb* ppu, const QRgb* pq, const QRgb* pql,
                     const QRgb* pqu, int n)
{
    const __m128i texLimit = _mm_set1_epi32(TextureThreshold);
    const __m128i largeLimit = _mm_set1_epi32(LargeDifference);
    __m128i total = _mm_setzero_si128();
    __m128i texturedSum = _mm_setzero_si128();
    __m128i large = _mm_setzero_si128();
    __m128i textured = _mm_setzero_si128();
    int i = 0;
    // Lane sums stay far below 2^32 for one row of at most 32768 pixels.
    for (; i + 4 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pp + i));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pq + i));
        const __m128i pl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppl + i));
        const __m128i ql = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pql + i));
        const __m128i pup = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppu + i));
        const __m128i qup = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pqu + i));
        const __m128i d = laneMax(absDiff(p, q));
        const __m128i tex = laneMax(_mm_max_epu8(_mm_max_epu8(absDiff(p, pl), absDiff(q, ql)),
                                                 _mm_max_epu8(absDiff(p, pup), absDiff(q, qup))));
        // A true comparison sets all bits of the lane, which is -1 as an integer, so subtracting
        // the mask below counts one. The same mask keeps or clears d for the textured sum.
        const __m128i isTextured = _mm_cmpgt_epi32(tex, texLimit);
        total = _mm_add_epi32(total, d);
        large = _mm_sub_epi32(large, _mm_cmpgt_epi32(d, largeLimit));
        texturedSum = _mm_add_epi32(texturedSum, _mm_and_si128(d, isTextured));
        textured = _mm_sub_epi32(textured, isTextured);
    }
    tally.total += laneSum(total);
    tally.texturedSum += laneSum(texturedSum);
    tally.large += laneSum(large);
    tally.textured += laneSum(textured);
    tally.samples += i;
    return i;
}

// Columns [from, to) of one full-mode row whose left and upper neighbours all
// exist. Returns the first column not handled.
int sampleRowVector(Tally& tally, const QRgb* pr, const QRgb* pu, const QRgb* cr, const QRgb* cu, int from, int to)
{
    // The left neighbours are the same rows read one pixel earlier, so `from` must be at least 1
    // and neither upper row may be null.
    return from
        + accumulateVector(tally, pr + from, pr + from - 1, pu + from, cr + from, cr + from - 1, cu + from, to - from);
}
#endif

OverlapCheck notComparable()
{
    OverlapCheck check;
    // The worst value summarise's formula can reach: 0.5 * 255 + 255 + 100 * 1.0.
    check.score = 482.5;
    check.meanDifference = 255.0;
    check.texturedDifference = 255.0;
    check.largeDifferenceFraction = 1.0;
    return check;
}

} // namespace

bool sameRow(const QImage& a, int ra, const QImage& b, int rb)
{
    // Only the pixels are compared, not any padding at the end of a scan line; alpha counts as
    // well.
    return std::memcmp(a.constScanLine(ra), b.constScanLine(rb), size_t(a.width()) * 4) == 0;
}

void copyRows(QImage& destination, int destinationRow, const QImage& source, int sourceRow, int count)
{
    // The length comes from the source, so the destination must be at least as wide.
    const size_t bytes = size_t(source.width()) * 4;
    for (int i = 0; i < count; ++i)
        std::memcpy(destination.scanLine(destinationRow + i), source.constScanLine(sourceRow + i), bytes);
}

std::vector<RowDescriptor> describeRows(const QImage& image)
{
    const int width = image.width();
    std::vector<RowDescriptor> rows(size_t(std::max(image.height(), 0)));
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = pixelRow(image, y);
        RowDescriptor& descriptor = rows[size_t(y)];
        for (int i = 0; i < 16; ++i) {
            const int start = width * i / 16;
            // Below 16 pixels some segments would be empty, so each takes at least one pixel. At
            // width 10 the first segment is 0 to 1 instead of 0 to 0, and n can never be 0.
            const int end = std::max(width * (i + 1) / 16, start + 1);
            const int length = end - start;
            const int n = std::min(length, 8);
            int red = 0, green = 0, blue = 0, alpha = 0;
            for (int t = 0; t < n; ++t) {
                // Up to eight pixels are spread evenly over the segment: at width 1920 a segment
                // has 120 pixels and offsets 0, 15, 30 up to 105 are read.
                const QRgb p = line[start + t * length / n];
                red += qRed(p);
                green += qGreen(p);
                blue += qBlue(p);
                alpha += qAlpha(p);
            }
            descriptor[size_t(4 * i)] = std::uint8_t(red / n);
            descriptor[size_t(4 * i + 1)] = std::uint8_t(green / n);
            descriptor[size_t(4 * i + 2)] = std::uint8_t(blue / n);
            descriptor[size_t(4 * i + 3)] = std::uint8_t(alpha / n);
        }
    }
    return rows;
}

int descriptorDistance(const RowDescriptor& a, const RowDescriptor& b)
{
#if defined(__SSE2__)
    __m128i sum = _mm_setzero_si128();
    for (size_t i = 0; i < 64; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(va, vb));
    }
    // The sum of absolute differences arrives as two 64-bit halves, one for every eight bytes. The
    // largest possible total, 64 * 255 = 16320, fits an int easily.
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
#else
    int sum = 0;
    for (size_t i = 0; i < 64; ++i)
        sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return sum;
#endif
}

namespace {

OverlapCheck summarise(const Tally& tally)
{
    OverlapCheck check;
    const qint64 h = tally.samples;
    const qint64 t = tally.textured;
    // From 5000 samples on, one in 200 must be textured; below that, at least 24 must be. Callers
    // return notComparable for an empty overlap, so h is not zero in the divisions below.
    const bool enough = h > 4999 ? t >= h / 200 : t > 23;
    check.textured = enough;
    check.samples = int(h);
    check.texturedSamples = int(t);
    check.meanDifference = double(tally.total) / double(h);
    check.largeDifferenceFraction = double(tally.large) / double(h);
    if (t > 0) {
        check.texturedDifference = double(tally.texturedSum) / double(t);
        check.score = 0.5 * check.texturedDifference + check.meanDifference + 100.0 * check.largeDifferenceFraction;
        // The textured mean has its own limit because a large flat background would otherwise
        // dilute mismatched text until the overall mean looks good.
        check.accepted = enough && check.meanDifference <= 3.0 && check.texturedDifference <= 8.0
            && check.largeDifferenceFraction <= 0.03;
    } else {
        // Without texture the check stays unaccepted even when all pixels match, since blank areas
        // match at many shifts. 127.5 is half of the 255 assumed for the textured difference.
        check.texturedDifference = 255.0;
        check.score = 127.5 + check.meanDifference + 100.0 * check.largeDifferenceFraction;
    }
    return check;
}

// The sampled check; with a finite `bound` it gives up as soon as the
// outcome can no longer matter (see verifySampledBounded).
std::optional<OverlapCheck> sampledCheck(const QImage& previous, const QImage& cur, int top, int end, int shift,
                                         int x0, int x1, double bound, bool textureKnown)
{
    const int overlap = end - top - shift;
    const int columns = x1 - x0;
    // The first row and first column are left out because they lack a neighbour, so an overlap of
    // one row or one column gives nothing to sample.
    const int rows = std::min(overlap - 1, 160);
    const int cols = std::min(columns - 1, 256);
    if (rows <= 0 || cols <= 0)
        return notComparable();
    const qint64 h = qint64(rows) * cols;
    // Must agree with the texture rule in summarise, or giving up early could hide whether a check
    // was textured.
    const qint64 texturedNeeded = h > 4999 ? h / 200 : 24;
    const bool bounded = bound != std::numeric_limits<double>::infinity();
    int xs[256];
    // Spreads the samples from x0 + 1 to x1 - 1 inclusive: with 1000 columns and 256 samples the
    // last offset is 1 + 255 * 998 / 255 = 999. The rows below are spread the same way.
    for (int k = 0; k < cols; ++k)
        xs[k] = x0 + 1 + k * (columns - 2) / std::max(cols - 1, 1);
    Tally tally;
    for (int j = 0; j < rows; ++j) {
        const int t = top + 1 + j * (overlap - 2) / std::max(rows - 1, 1);
        const QRgb* pr = pixelRow(previous, shift + t);
        const QRgb* cr = pixelRow(cur, t);
        const QRgb* pu = pixelRow(previous, shift + t - 1);
        const QRgb* cu = pixelRow(cur, t - 1);
        // Every sampled column lies right of x0 and every sampled row below
        // the top, so each sample has both neighbours: gather them side by
        // side and compare four at a time.
        QRgb gathered[6][256];
        for (int k = 0; k < cols; ++k) {
            const int x = xs[k];
            gathered[0][k] = pr[x];
            gathered[1][k] = pr[x - 1];
            gathered[2][k] = pu[x];
            gathered[3][k] = cr[x];
            gathered[4][k] = cr[x - 1];
            gathered[5][k] = cu[x];
        }
        int k = 0;
#if defined(__SSE2__)
        k = accumulateVector(tally, gathered[0], gathered[1], gathered[2], gathered[3], gathered[4], gathered[5], cols);
#endif
        for (; k < cols; ++k) {
            const int texture = std::max({difference(gathered[0][k], gathered[1][k]),
                                          difference(gathered[0][k], gathered[2][k]),
                                          difference(gathered[3][k], gathered[4][k]),
                                          difference(gathered[3][k], gathered[5][k])});
            tally.add(difference(gathered[0][k], gathered[3][k]), texture);
        }
        if (bounded) {
            // Every later sample can only add to the mean and the share of
            // large differences, so the check is lost for good once either
            // is past its limit, and its score stays at or above that sum.
            const bool rejected = tally.large * 100 > h * 3 || tally.total > h * 3;
            // Divided by the planned sample count h, not by the samples seen so far, so it is a
            // true lower bound; the textured part of the score is left out because it is not yet
            // final.
            const double lowest = double(tally.total) / double(h) + 100.0 * double(tally.large) / double(h);
            // All three conditions are needed: a rejected check may still have the best score, and
            // a caller without known texture still needs to learn whether this one had enough.
            if (rejected && lowest >= bound && (textureKnown || tally.textured >= texturedNeeded))
                return std::nullopt;
        }
    }
    return summarise(tally);
}

} // namespace

OverlapCheck verify(const QImage& previous, const QImage& cur, int top, int end, int shift, bool full, int x0,
                    int x1)
{
    if (x1 < 0)
        x1 = cur.width();
    // An infinite bound switches the early exit off, so the optional always holds a value here.
    if (!full)
        return *sampledCheck(previous, cur, top, end, shift, x0, x1, std::numeric_limits<double>::infinity(), false);

    const int overlap = end - top - shift;
    if (overlap <= 0 || x1 - x0 <= 0)
        return notComparable();
    Tally tally;
    for (int t = top; t < top + overlap; ++t) {
        const QRgb* pr = pixelRow(previous, shift + t);
        const QRgb* cr = pixelRow(cur, t);
        // Rows above `top` are outside the comparison, so the first row has no upper neighbours
        // and takes the scalar path throughout.
        const QRgb* pu = t > top ? pixelRow(previous, shift + t - 1) : nullptr;
        const QRgb* cu = t > top ? pixelRow(cur, t - 1) : nullptr;
        sample(tally, pr, pu, cr, cu, x0, false);
        int x = x0 + 1;
#if defined(__SSE2__)
        if (pu)
            x = sampleRowVector(tally, pr, pu, cr, cu, x, x1);
#endif
        for (; x < x1; ++x)
            sample(tally, pr, pu, cr, cu, x, true);
    }
    return summarise(tally);
}

std::optional<OverlapCheck> verifyFullBounded(const QImage& previous, const QImage& cur, int top, int end, int shift,
                                              int x0, int x1)
{
    if (x1 < 0)
        x1 = cur.width();
    const int overlap = end - top - shift;
    if (overlap <= 0 || x1 - x0 <= 0)
        return notComparable();
    // The final sample count is known in advance, which lets the running sums be held against the
    // final limits. For 100 rows of 800 pixels, h is 80000 and the loop ends once the total passes
    // 240000 or more than 2400 differences are large. Exactly reaching a limit does not end it, as
    // summarise accepts equality.
    const qint64 h = qint64(overlap) * (x1 - x0);
    Tally tally;
    for (int t = top; t < top + overlap; ++t) {
        const QRgb* pr = pixelRow(previous, shift + t);
        const QRgb* cr = pixelRow(cur, t);
        const QRgb* pu = t > top ? pixelRow(previous, shift + t - 1) : nullptr;
        const QRgb* cu = t > top ? pixelRow(cur, t - 1) : nullptr;
        sample(tally, pr, pu, cr, cu, x0, false);
        int x = x0 + 1;
#if defined(__SSE2__)
        if (pu)
            x = sampleRowVector(tally, pr, pu, cr, cu, x, x1);
#endif
        for (; x < x1; ++x)
            sample(tally, pr, pu, cr, cu, x, true);
        // The mean and the share of large differences only grow.
        if (tally.large * 100 > h * 3 || tally.total > h * 3)
            return std::nullopt;
    }
    return summarise(tally);
}

std::optional<OverlapCheck> verifySampledBounded(const QImage& previous, const QImage& cur, int top, int end,
                                                 int shift, int x0, int x1, double bound, bool textureKnown)
{
    if (x1 < 0)
        x1 = cur.width();
    return sampledCheck(previous, cur, top, end, shift, x0, x1, bound, textureKnown);
}

int fixedBandWithLocalChange(const QImage& previous, const QImage& cur, int band, bool fromBottom)
{
    const int width = cur.width();
    const int height = cur.height();
    if (band <= 2 || band >= height / 3)
        return band;

    // Walks away from the band's edge and gathers changed rows into one cluster, skipping
    // identical rows. The first changed row that does not fit the cluster decides the result; if
    // none turns up within the outer third, the band stays as it was.
    bool cluster = false;
    qint64 pixels = 0;
    int firstRow = 0;
    int lastRow = 0;
    int left = 0;
    int right = 0;
    for (int i = band; i < height / 3; ++i) {
        const int y = fromBottom ? height - 1 - i : i;
        const QRgb* pr = pixelRow(previous, y);
        const QRgb* cr = pixelRow(cur, y);
        int first = -1;
        int last = -1;
        int count = 0;
        for (int x = 0; x < width; ++x) {
            if (pr[x] != cr[x]) {
                if (first < 0)
                    first = x;
                last = x;
                ++count;
            }
        }
        if (count == 0)
            continue;
        const int joinedLeft = cluster ? std::min(left, first) : first;
        const int joinedRight = cluster ? std::max(right, last) : last;
        const int start = cluster ? firstRow : i;
        // A row joins only if the combined span stays under a quarter of the width and the cluster
        // under a sixth of the height, so real scrolling content soon fails to fit.
        if (joinedRight - joinedLeft + 1 < width / 4 && i - start < height / 6) {
            if (!cluster)
                firstRow = i;
            cluster = true;
            pixels += count;
            lastRow = i;
            left = joinedLeft;
            right = joinedRight;
            continue;
        }
        // The cluster counts as local when identical rows separate it from this row, it keeps
        // clear of both sides and it changed at most an eighth of the area so far. With an 800 ×
        // 900 frame and a band of 60, a caret 2 pixels wide in rows 70 to 89 and a full-width
        // change at row 120 give 40 * 8 <= 120 * 800, so the band grows to 120.
        const bool local = cluster && i - lastRow > 3 && left > 2 && (width - 1 - right) > 3
            && pixels * 8 <= qint64(i) * width;
        return local ? i : band;
    }
    return band;
}

bool ambiguousRanking(const QList<double>& sortedScores)
{
    // Scores of 3.1 and 5.0 are ambiguous, 3.1 and 5.2 are not. A single candidate has no rival
    // and is never ambiguous.
    return sortedScores.size() >= 2 && !(sortedScores.at(1) > sortedScores.at(0) + 2.0);
}

} // namespace glimmora::stitch
