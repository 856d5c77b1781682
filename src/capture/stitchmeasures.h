#pragma once

// Pixel measures the scroll stitcher uses to find and prove a seam between two
// frames of one scrolling area. All images are QImage::Format_ARGB32 of equal
// size; a shift s means that row r of the current frame shows the content of
// row s + r of the previous frame. Kept apart from the stitcher so that the
// numbers behind each decision can be tested directly.

#include <QImage>
#include <QList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace glimmora::stitch {

// Largest of the four absolute channel differences of two 0xAARRGGBB pixels.
inline int difference(QRgb a, QRgb b)
{
    int d = 0;
    for (int bits = 0; bits < 32; bits += 8) {
        const int ca = int((a >> bits) & 0xffu);
        const int cb = int((b >> bits) & 0xffu);
        const int c = ca > cb ? ca - cb : cb - ca;
        if (c > d)
            d = c;
    }
    return d;
}

inline const QRgb* pixelRow(const QImage& image, int y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

inline QRgb pixelAt(const QImage& image, int x, int y)
{
    return pixelRow(image, y)[x];
}

struct OverlapCheck {
    bool accepted = false;
    bool textured = false;      // enough textured samples to judge the seam
    double score = 0.0;         // lower is better
    double meanDifference = 0.0;
    double texturedDifference = 0.0;
    double largeDifferenceFraction = 0.0;
    int texturedSamples = 0;
    int samples = 0;
};

// 16 segments x (red, green, blue, alpha) means of one row.
using RowDescriptor = std::array<std::uint8_t, 64>;

// True when row ra of a and row rb of b are byte-identical over a's width.
bool sameRow(const QImage& a, int ra, const QImage& b, int rb);

// Copies count whole rows (source width x 4 bytes each).
void copyRows(QImage& destination, int destinationRow, const QImage& source, int sourceRow, int count);

std::vector<RowDescriptor> describeRows(const QImage& image);

// Sum of absolute byte differences of two descriptors.
int descriptorDistance(const RowDescriptor& a, const RowDescriptor& b);

// Compares rows [top, end - shift) of cur with the same rows moved by shift in
// previous, over columns [x0, x1) (x1 < 0 means the full width). The sampled
// form looks at no more than 160 x 256 pixel pairs.
OverlapCheck verify(const QImage& previous, const QImage& cur, int top, int end, int shift, bool full,
                    int x0, int x1);

// verify(..., full = true, ...), or nullopt from the first row after which
// the check can no longer be accepted.
std::optional<OverlapCheck> verifyFullBounded(const QImage& previous, const QImage& cur, int top, int end, int shift,
                                              int x0, int x1);

inline bool verifyAccepts(const QImage& previous, const QImage& cur, int top, int end, int shift, int x0, int x1)
{
    const std::optional<OverlapCheck> check = verifyFullBounded(previous, cur, top, end, shift, x0, x1);
    return check && check->accepted;
}

// The sampled verify for a search that only wants the best check: gives up
// (nullopt) once the check can no longer be accepted nor score below
// `bound`, and is known to be textured or its texture no longer matters
// (`textureKnown`). Whatever it does return equals verify's result.
std::optional<OverlapCheck> verifySampledBounded(const QImage& previous, const QImage& cur, int top, int end,
                                                 int shift, int x0, int x1, double bound, bool textureKnown);

// Extends a fixed header (or footer, fromBottom) band of `band` identical rows
// over a small local change just below it, such as a blinking caret.
int fixedBandWithLocalChange(const QImage& previous, const QImage& cur, int band, bool fromBottom);

// With the accepted candidates' scores in ascending order: the seam is
// ambiguous when the runner-up is not clearly worse than the best.
bool ambiguousRanking(const QList<double>& sortedScores);

} // namespace glimmora::stitch
