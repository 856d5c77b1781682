#pragma once

#include <QByteArray>
#include <QImage>

namespace glimmora::detail {

// Encodes `image` as a PNG built for speed rather than size (one fixed row
// filter, the fastest deflate level): the general encoder spends several
// times longer on a screenshot, and the file only lives in a pipe. Grey
// images stay grey, images with an alpha channel keep it. Empty when the
// image is null, memory runs out or the PNG would exceed `maxBytes`.
QByteArray encodeFastPng(const QImage& image, qsizetype maxBytes);

} // namespace glimmora::detail
