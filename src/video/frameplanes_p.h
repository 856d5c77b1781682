#pragma once

#include "video/videocolors.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace glimmora {

// The planar 4:2:0 picture H.264 is encoded from, in the studio range of
// BT.601 (what FFmpeg's own conversion of RGB input gives), from a 32-bit
// RGB picture of even sides; written into `planes` when it is of that size
// and not shared.
QByteArray planarFrame(const QImage& frame, QByteArray planes = {});

// The same conversion of `part`, a 32-bit RGB picture, into the part of the
// planar frame `planes` of `frameSize` whose top left corner is `at`: the
// samples planarFrame gives for those pixels of a whole frame. Position and
// sides even, the part inside the frame; false, leaving the planes alone,
// otherwise.
bool planarPart(const QImage& part, QPoint at, QSize frameSize, QByteArray* planes);

// Bytes of one decoded 4:2:0 frame as FFmpeg writes it: the full luma plane
// and two chroma planes of half the sides, rounded up.
qsizetype planarFrameBytes(QSize size);

// The decoded 4:2:0 picture `planes` of `size` in RGB, read with the
// stream's matrix and range; reuses `image` when it has the size already.
// False when the planes do not have that size or memory runs out.
bool rgbFromPlanar(const QByteArray& planes, QSize size, const VideoColorEncoding& colors, QImage* image);

// Only the pixels of `part` (inside the picture) of the same conversion,
// each as rgbFromPlanar gives it, written into `image`; the other pixels
// stay as they are. A picture made anew for it starts opaque black.
bool rgbFromPlanarPart(const QByteArray& planes, QSize size, const VideoColorEncoding& colors, QImage* image,
                       const QRect& part);

} // namespace glimmora
