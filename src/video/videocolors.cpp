/*
 * Turns a stream's textual colour tags into a matrix and range, then turns those into the integer
 * factors for YUV to RGB conversion. The two steps share no state; the encoding value returned by
 * the first is the whole input of the second.
 */
#include "video/videocolors.h"

#include <cmath>

namespace glimmora {

VideoColorEncoding videoColorEncoding(const QString& colorSpace, const QString& colorRange,
                                      const QString& pixelFormat)
{
    VideoColorEncoding encoding;
    // Every other tag (and none) reads as BT.601, as FFmpeg's scaler does.
    if (colorSpace == QLatin1String("bt709"))
        encoding.matrix = VideoColorMatrix::Bt709;
    else if (colorSpace == QLatin1String("fcc"))
        encoding.matrix = VideoColorMatrix::Fcc;
    else if (colorSpace == QLatin1String("smpte240m"))
        encoding.matrix = VideoColorMatrix::Smpte240m;
    else if (colorSpace == QLatin1String("bt2020nc") || colorSpace == QLatin1String("bt2020c"))
        encoding.matrix = VideoColorMatrix::Bt2020;
    // Either sign is enough: a "yuvj" format counts as full range even when the range tag says
    // otherwise, and an empty tag with another format means studio range.
    encoding.fullRange = colorRange == QLatin1String("pc") || pixelFormat.startsWith(QLatin1String("yuvj"));
    return encoding;
}

YuvToRgbSteps yuvToRgbSteps(const VideoColorEncoding& encoding)
{
    // The luma weights of red and blue of each matrix.
    double kr = 0.299;
    double kb = 0.114;
    switch (encoding.matrix) {
    // BT.601 keeps the weights set above.
    case VideoColorMatrix::Bt601:
        break;
    case VideoColorMatrix::Bt709:
        kr = 0.2126;
        kb = 0.0722;
        break;
    case VideoColorMatrix::Fcc:
        kr = 0.30;
        kb = 0.11;
        break;
    case VideoColorMatrix::Smpte240m:
        kr = 0.212;
        kb = 0.087;
        break;
    case VideoColorMatrix::Bt2020:
        kr = 0.2627;
        kb = 0.0593;
        break;
    }
    const double kg = 1.0 - kr - kb;
    const double lumaScale = encoding.fullRange ? 1.0 : 255.0 / 219.0;
    // Already includes the 1/256 step, unlike lumaScale, which is multiplied by 256 below. Studio
    // chroma spans 224 levels, luma 219.
    const double chromaScale = (encoding.fullRange ? 1.0 : 255.0 / 224.0) * 256.0;
    // Rounds to nearest, since truncation would bias the factors: studio BT.601 gives redV = 1.402
    // * 291.43 = 408.58, stored as 409.
    const auto step = [](double value) { return int(std::lround(value)); };
    YuvToRgbSteps steps;
    steps.luma = step(lumaScale * 256.0);
    steps.lumaOffset = encoding.fullRange ? 0 : 16;
    steps.redV = step(2.0 * (1.0 - kr) * chromaScale);
    // Both green factors are stored positive, because the conversion subtracts them.
    steps.greenU = step(2.0 * kb * (1.0 - kb) / kg * chromaScale);
    steps.greenV = step(2.0 * kr * (1.0 - kr) / kg * chromaScale);
    steps.blueU = step(2.0 * (1.0 - kb) * chromaScale);
    return steps;
}

} // namespace glimmora
