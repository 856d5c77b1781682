#pragma once

// The pixel rules of the capture service's window previews, as pure
// functions that tests reach directly.

#include <QImage>
#include <QRect>
#include <QRectF>

#include <optional>

namespace glimmora::detail {

// The device-pixel rectangle of a logical rectangle at `scale`, each edge
// rounded on its own (halves away from zero); empty for a rectangle without
// area, non-finite values or edges beyond the integer range.
std::optional<QRect> roundedEdges(const QRectF& rect, double scale);

// Whether a window image's opaque pixels form a plain window shape: one
// unbroken run per row and per column, reaching within a pixel of every
// side, with transparent pixels only in a border whose width grows with the
// scale (rounded corners, thin shadows).
bool opaqueWindowShape(const QImage& premultiplied, double scale);

// The window exactly as frozen with its own transparent edges: the opaque
// pixels of KWin's window image `alpha` (device pixels at `alphaScale`)
// replaced by the frozen desktop's pixels under `frame`. Null when the two
// images do not fit together or the window's shape is not a plain one.
QImage composeVisibleWindow(const QImage& frozen, double frozenScale, const QRectF& workspace, const QImage& alpha,
                            double alphaScale, const QRectF& frame);

} // namespace glimmora::detail
