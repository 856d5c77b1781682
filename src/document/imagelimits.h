#pragma once

#include <QImage>
#include <QSize>
#include <QtGlobal>

namespace glimmora {

// Limits every picture of a document must keep: a side, the pixel count and
// the memory budget that the base image, the background image and all
// embedded pictures share.
inline constexpr int kImageSideLimit = 32768;
inline constexpr qint64 kImagePixelLimit = 64'000'000;
inline constexpr qint64 imageMemoryBudget = 256LL * 1024 * 1024;

// What a picture costs against the memory budget: four bytes per pixel,
// whatever its storage format. The project reader charges the same for every
// image it decodes, so a grey or palette picture that the model accepts can
// always be saved and opened again; rendering works in 32-bit pixels anyway.
inline qint64 imageBudgetBytes(const QImage& image)
{
    if (image.isNull())
        return 0;
    return 4 * qint64(image.width()) * qint64(image.height());
}

// A side of 1 .. 32768 pixels each and at most 64,000,000 pixels.
inline bool withinImageLimits(QSize size)
{
    return size.width() >= 1 && size.height() >= 1 && size.width() <= kImageSideLimit
        && size.height() <= kImageSideLimit
        && qint64(size.width()) * qint64(size.height()) <= kImagePixelLimit;
}

} // namespace glimmora
