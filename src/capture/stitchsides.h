#pragma once

// Image tests for the parts at the left and right edge of a scrolling area
// that do not scroll with the content: side panels (sidebars) and a smooth
// outer border with small floating objects on it. Stateless; the scroll
// stitcher decides when each runs and what a failure means. Images are
// QImage::Format_ARGB32.

#include <QImage>
#include <QList>
#include <QRect>

namespace glimmora::stitch {

struct SidebarCandidate {
    int width = 0; // columns from the image edge
    int extra = 0; // rows the sidebar content moved up between the two frames
};

// Every pixel of column x lies within 3 of the column's bottom pixel.
bool uniformColumn(const QImage& image, int x);

// More than 23 pixels of columns [x, x + w) differ from their upper or left
// neighbour by more than 15.
bool sidebarTexture(const QImage& image, int x, int w);

// Column x of cur against the same column of previous moved down by j rows;
// `full` compares every row and requires opaque columns.
bool sidebarColumn(const QImage& previous, const QImage& cur, int x, int j, bool full, bool right);

QList<SidebarCandidate> sidebarCandidates(const QImage& previous, const QImage& cur, bool right, int step);

bool sameSidebar(const QImage& strip, const QImage& cur, int x);

// The column next to a sidebar scrolls with the content at `shift`.
bool sidebarBoundary(const QImage& previous, const QImage& cur, int x, int top, int end, int shift);

// (x, y) lies in a transparent rounded bottom corner of the window.
bool roundedBottomCorner(const QImage& image, int x, int y);

// Width of the smooth border at one edge: 0 for none, -1 for not a border.
int smoothOuterWidth(const QImage& first, bool right);

// Finds a small floating object in the border strip [x, x + w) of image that
// is not in the reference; false when the strip changed in any other way.
bool edgeObject(const QImage& reference, const QImage& image, int x, int w, QRect& rect);

bool samePatch(const QImage& a, const QImage& b, const QRect& rect);

// Paints the border strip [x, x + w) of out by stretching the first frame's
// strip to out's height, then places the edge object of cur on it.
void composeBackground(QImage& out, const QImage& first, const QImage& cur, int x, int w, const QRect& rect);

} // namespace glimmora::stitch
