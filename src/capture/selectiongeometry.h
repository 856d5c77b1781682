#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace glimmora {

// Selection geometry is kept in global logical coordinates; these helpers
// convert it to image pixels and place the pixel magnifier. They are shared by
// the selection overlay, its surfaces, the capture service and the editor.

// True when no coordinate or extent of the rectangle is infinite or NaN.
bool finiteRect(const QRectF& rect);

// Maps a rectangle given relative to `from` to the same relative place of
// `to`. Callers pass rectangles of positive size.
QRectF mappedRect(const QRectF& rect, const QRectF& from, const QRectF& to);

// The image pixels covered by a logical rectangle: the start is floored and
// the end ceiled so that every touched pixel is included, then clamped to the
// image. A zero-size rectangle inside the workspace maps to one pixel.
// QRect() when nothing maps.
QRect logicalToPixelRect(const QRectF& logical, const QRect& workspace, const QSize& imageSize);

// The square of the magnifier next to the cursor: 28 units below and to the
// right, flipped to the other side where it would come within 8 units of the
// screen's far edge, always 8 units inside the screen. Empty for screens
// below 24 units or non-finite input.
QRectF magnifierGeometry(const QPointF& cursor, const QRectF& screen);

// The grid × grid image pixels around the cursor for the magnifier, the
// pixel under the cursor at (grid / 2, grid / 2). A live window preview is
// drawn over its frame, scaled without smoothing; pixels beyond the frozen
// image stay transparent. Null for a null image, an invalid workspace, a grid
// outside 1..65 or a cursor outside the workspace.
QImage magnifierPixels(const QImage& frozen, const QRect& workspace, const QPointF& cursor, int grid,
                       const QImage& preview, const QRectF& previewFrame);

// The grid × grid pixels whose colour a click would pick. Over the preview
// frame the samples follow the preview's own pixel grid and the preview is
// drawn over the frozen samples (source-over), elsewhere the frozen image's
// grid. Null under the same conditions as magnifierPixels, with the
// workspace taken half-open.
QImage colorPickPixels(const QImage& frozen, const QRect& workspace, const QPointF& cursor, int grid,
                       const QImage& preview, const QRectF& previewFrame);

} // namespace glimmora
