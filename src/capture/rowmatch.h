#pragma once

// Exact row matching for content that a renderer snapped to its pixel raster
// while scrolling: blocks of the page land one row higher or lower than the
// rest, so no single shift explains the whole overlap. The matcher proves a
// frame pair with two neighbouring shifts that may only switch inside bands of
// uniform colour, and puts the seam into such a band. Stateless; frames are
// QImage::Format_ARGB32 of equal size.

#include <QImage>
#include <QtGlobal>

#include <vector>

namespace glimmora::detail {

struct RasterRow {
    quint64 hash = 0;
    bool uniform = false; // every pixel equals the first, and that one is opaque
    quint32 first = 0;
};

struct RasterMatch {
    bool found = false;
    int shift = 0; // rows the content moved up
    int cut = -1;  // seam row in the new frame
    int firstPhaseRows = 0;
    int secondPhaseRows = 0;
};

std::vector<RasterRow> describe(const QImage& image);

// `budget` is the memory still available in bytes; the match needs 145 bytes
// per row plus 64 KiB.
RasterMatch matchRasterScrollRows(const QImage& previous, const QImage& current, qint64 budget);

// First row r > start (r + 1 below min(limit, H - shift)) at which the rows
// r - 1 .. r + 1 of current and shift + r - 1 .. shift + r + 1 of previous are
// all of current's opaque colour at (0, r); -1 when there is none.
int rasterScrollCut(const QImage& previous, const QImage& current, int shift, int start, int limit);

} // namespace glimmora::detail
