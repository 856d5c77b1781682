#include "document/concealfilters.h"

#include "document/blur.h"

#include <QList>
#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace glimmora {

namespace {

constexpr int maxBlurRadius = 1024;

struct TileSum {
    std::uint64_t alpha = 0;
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
};

QRgb tileColour(const TileSum& sum, std::uint64_t pixels)
{
    if (sum.alpha == 0)
        return 0;
    return qRgba(int(sum.red / sum.alpha), int(sum.green / sum.alpha), int(sum.blue / sum.alpha),
                 int(sum.alpha / pixels));
}

} // namespace

void pixelateImageRegion(QImage& image, QRect region, QSize block)
{
    const QRect r = region & image.rect();
    if (r.isEmpty() || block.width() < 1 || block.height() < 1)
        return;
    if (image.format() != QImage::Format_ARGB32) {
        image.convertTo(QImage::Format_ARGB32);
        if (image.isNull())
            return;
    }
    // Detach now: a copy that cannot be made must not leave the caller with
    // the unfiltered pixels.
    if (!image.bits()) {
        image = QImage();
        return;
    }

    const int tileWidth = std::min(block.width(), r.width());
    const int tileHeight = std::min(block.height(), r.height());
    const int columns = (r.width() + tileWidth - 1) / tileWidth;
    QList<TileSum> sums(columns);
    QList<QRgb> colours(columns);

    for (int top = r.top(); top <= r.bottom(); top += tileHeight) {
        const int bottom = std::min(top + tileHeight, r.bottom() + 1);
        sums.fill(TileSum{});
        for (int y = top; y < bottom; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int c = 0; c < columns; ++c) {
                const int x0 = r.left() + c * tileWidth;
                const int x1 = std::min(x0 + tileWidth, r.right() + 1);
                TileSum& sum = sums[c];
                for (int x = x0; x < x1; ++x) {
                    const QRgb p = line[x];
                    const std::uint64_t a = qAlpha(p);
                    sum.alpha += a;
                    sum.red += a * std::uint64_t(qRed(p));
                    sum.green += a * std::uint64_t(qGreen(p));
                    sum.blue += a * std::uint64_t(qBlue(p));
                }
            }
        }
        for (int c = 0; c < columns; ++c) {
            const int x0 = r.left() + c * tileWidth;
            const int x1 = std::min(x0 + tileWidth, r.right() + 1);
            colours[c] = tileColour(sums[c], std::uint64_t(x1 - x0) * std::uint64_t(bottom - top));
        }
        for (int y = top; y < bottom; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int c = 0; c < columns; ++c) {
                const int x0 = r.left() + c * tileWidth;
                const int x1 = std::min(x0 + tileWidth, r.right() + 1);
                std::fill(line + x0, line + x1, colours[c]);
            }
        }
    }
}

void blurImageRegion(QImage& image, QRect region, QSize block, bool coarse)
{
    const QRect r = region & image.rect();
    if (r.isEmpty())
        return;
    // The blurred copy is written back row by row, which needs whole bytes
    // per pixel; palette and one-bit pictures become ARGB32 as for pixelation.
    if (image.depth() < 8 || image.format() == QImage::Format_Indexed8) {
        image.convertTo(QImage::Format_ARGB32);
        if (image.isNull())
            return;
    }
    QImage part = image.copy(r);
    if (!part.isNull() && coarse)
        pixelateImageRegion(part, part.rect(),
                            QSize(qRound(2.0 * block.width()), qRound(2.0 * block.height())));
    if (!part.isNull()) {
        const int radius = std::clamp(std::max(block.width(), block.height()), 1, maxBlurRadius);
        part = blurLayer(part, radius).convertToFormat(image.format());
    }
    // Without the blurred copy, or without a private copy of the target to
    // write into, the result is no image at all rather than readable pixels.
    if (part.isNull() || !image.bits()) {
        image = QImage();
        return;
    }
    // Copied in pixels, not painted, so the device pixel ratio of the target
    // cannot move the rectangle.
    const int bytesPerPixel = image.depth() / 8;
    const qsizetype rowBytes = qsizetype(r.width()) * bytesPerPixel;
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(image.scanLine(r.top() + y) + qsizetype(r.left()) * bytesPerPixel,
                    part.constScanLine(y), size_t(rowBytes));
}

} // namespace glimmora
