#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

namespace glimmora {

// The filters behind pixelate, blur and blur-smooth objects. They hide what
// lies beneath a rectangle by recomputing its pixels; only the part of
// `region` inside the image is touched.

// Replaces the rectangle by tiles of `block` size anchored at its top-left
// corner, each filled with the alpha-weighted mean colour of its pixels (a
// fully transparent tile becomes transparent black). Converts the image to
// Format_ARGB32 in place first; does nothing for a block side below 1.
void pixelateImageRegion(QImage& image, QRect region, QSize block);

// Blurs the rectangle with a radius of the larger block side (1 .. 1024);
// `coarse` pixelates it with tiles of twice the block size first. The image
// becomes null when memory runs out, so the caller never mistakes unfiltered
// pixels for concealed ones.
void blurImageRegion(QImage& image, QRect region, QSize block, bool coarse);

} // namespace glimmora
