/*
 * Turns export settings and a canvas size into picture sizes and a rate factor. videoExportSize
 * checks the options through validVideoExportOptions, rounds the canvas up to even sides and only
 * then fits it into the box, while videoGifSize works alone and allows odd sides. No state is
 * shared, and a refused size comes back as (-1, -1).
 */
#include "video/videoexportoptions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace glimmora {

namespace {

constexpr int maximumSide = 16384;

bool sideInRange(int side, int lowest)
{
    return side >= lowest && side <= maximumSide;
}

} // namespace

bool validVideoExportOptions(const VideoExportOptions& options)
{
    // The cast turns a negative quality into a huge unsigned value, so one comparison rejects both
    // -1 and 5.
    if (static_cast<unsigned>(options.quality) > 4U)
        return false;
    if (options.size == QSize(-1, -1))
        return true;
    return sideInRange(options.size.width(), 2) && sideInRange(options.size.height(), 2);
}

QSize videoExportSize(QSize canvas, const VideoExportOptions& options)
{
    const QSize invalid(-1, -1);
    if (!validVideoExportOptions(options))
        return invalid;
    if (!sideInRange(canvas.width(), 1) || !sideInRange(canvas.height(), 1))
        return invalid;
    const int width = (canvas.width() + 1) & ~1;
    const int height = (canvas.height() + 1) & ~1;
    if (options.size == invalid)
        return {width, height};

    const double rw = double(options.size.width()) / width;
    const double rh = double(options.size.height()) / height;
    double scale = 1.0;
    if (rw < 1.0)
        scale = std::min(rw, rh);
    else if (rh < 1.0)
        scale = rh;
    else
        return {width, height};
    const auto even = [scale](int side) {
        // Rounding down to even keeps the side within the box: 1920x1080 into 1000x1000 gives a
        // height of 562.5, which becomes 562.
        return std::max(2, 2 * int(std::floor(side * scale / 2.0)));
    };
    return {even(width), even(height)};
}

int videoExportCrf(const VideoExportOptions& options)
{
    static constexpr std::array<int, 5> crf{32, 27, 23, 18, 15};
    return crf[std::clamp(options.quality, 0, 4)];
}

QSize videoGifSize(QSize canvas, int longEdge)
{
    const int w = canvas.width();
    const int h = canvas.height();
    if (w <= 0 || h <= 0 || longEdge < 1 || longEdge > maximumSide)
        return {-1, -1};
    const int longest = std::max(w, h);
    if (longEdge >= longest)
        return canvas;
    const double s = double(longEdge) / longest;
    // The minimum of 1 keeps thin pictures alive: 3000x2 at edge 640 would otherwise get height 0.
    return {std::max(1, int(w * s + 0.5)), std::max(1, int(h * s + 0.5))};
}

} // namespace glimmora
