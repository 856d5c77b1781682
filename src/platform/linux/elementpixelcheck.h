#pragma once

#include "capture/capturetypes.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <functional>

namespace glimmora {

// Maps a logical rectangle of the checked window to the pixels it covers in
// a window image of the given size.
using WindowPixelMap = std::function<QRect(const QRectF& logicalRect, const QSize& imageSize)>;

// The regions the selection overlay may offer for a window: `confirmed` as
// it is, followed by those accessible elements (kind 0) of `candidates` that
// lie inside `frame` and whose pixels in `fresh` equal, byte for byte as
// 8-bit RGBA, the pixels in `shown`, the image the overlay shows. Elements
// are checked smallest first (equal areas keep their order) within a shared
// budget of 33,554,432 compared pixels; an element whose pixels would not
// fit in what is left, or that does not lie inside both images, is left out.
// Both images must have one size; otherwise only `confirmed` comes back.
//
// A window that had the keyboard when the desktop was frozen redraws itself
// as inactive once the selection takes the keyboard from it: `inactiveLook`,
// when not null and of the shown image's size, is that window as it stood
// afterwards, and an element whose fresh pixels equal its pixels there
// passes too. Each comparison made is charged to the budget.
QList<CaptureRegionCandidate> verifiedElementRegions(const QImage& shown, const QImage& fresh,
                                                     const QList<CaptureRegionCandidate>& confirmed,
                                                     QList<CaptureRegionCandidate> candidates, const QRectF& frame,
                                                     const WindowPixelMap& pixelsOf,
                                                     const QImage& inactiveLook = QImage());

} // namespace glimmora
