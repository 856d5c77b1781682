// The conversions between the decoders' and the encoder's 4:2:0 planes and
// the composition's RGB, done for every frame of a composed export. Their
// loops run in blocks of a fixed length, which the compiler turns into
// vector instructions; the file is built at -O3, and the two entry points
// have an AVX2 variant picked at run time where the processor has it.

#include "video/frameplanes_p.h"

#include <algorithm>
#include <vector>

namespace glimmora {

namespace {

// The row helpers are inlined into the entry points, so each of their
// variants gets its own vector code.

inline int lumaOf(int r, int g, int b)
{
    return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
}

// One row of luma from 32-bit RGB.
[[gnu::always_inline]] inline void lumaRow(const QRgb* __restrict in, uchar* __restrict out, int width)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        for (int i = 0; i < 16; ++i) {
            const QRgb p = in[x + i];
            out[x + i] = uchar(lumaOf(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)));
        }
    }
    for (; x < width; ++x) {
        const QRgb p = in[x];
        out[x] = uchar(lumaOf(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)));
    }
}

// The two chroma samples of each 2x2 block of two rows, from the block's
// mean colour.
[[gnu::always_inline]] inline void chromaOfBlocks(const QRgb* __restrict top, const QRgb* __restrict bottom, uchar* __restrict blue,
                    uchar* __restrict red, int chromaWidth)
{
    const auto block = [&](int c) {
        const QRgb p0 = top[2 * c];
        const QRgb p1 = top[2 * c + 1];
        const QRgb p2 = bottom[2 * c];
        const QRgb p3 = bottom[2 * c + 1];
        const auto channel = [&](int shift) {
            return (int((p0 >> shift) & 0xff) + int((p1 >> shift) & 0xff) + int((p2 >> shift) & 0xff)
                    + int((p3 >> shift) & 0xff) + 2)
                >> 2;
        };
        const int r = channel(16);
        const int g = channel(8);
        const int b = channel(0);
        blue[c] = uchar(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        red[c] = uchar(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    };
    int c = 0;
    for (; c + 16 <= chromaWidth; c += 16) {
        for (int i = 0; i < 16; ++i)
            block(c + i);
    }
    for (; c < chromaWidth; ++c)
        block(c);
}

// One row's chroma at full width around zero, in eighths of a step: 3:1
// between the two nearest chroma rows (quarters, into `mix`), then 1:1
// between two samples across.
[[gnu::always_inline]] inline void chromaRow(const uchar* __restrict nearRow, const uchar* __restrict farRow, int* __restrict mix,
               int* __restrict out, int chromaWidth, int width)
{
    int c = 0;
    for (; c + 16 <= chromaWidth; c += 16) {
        for (int i = 0; i < 16; ++i)
            mix[c + i] = 3 * nearRow[c + i] + farRow[c + i] - 4 * 128;
    }
    for (; c < chromaWidth; ++c)
        mix[c] = 3 * nearRow[c] + farRow[c] - 4 * 128;
    // The last sample has no right neighbour and stands for both its pixels.
    const int last = chromaWidth - 1;
    c = 0;
    for (; c + 16 <= last; c += 16) {
        for (int i = 0; i < 16; ++i) {
            out[2 * (c + i)] = 2 * mix[c + i];
            out[2 * (c + i) + 1] = mix[c + i] + mix[c + i + 1];
        }
    }
    for (; c < last; ++c) {
        out[2 * c] = 2 * mix[c];
        out[2 * c + 1] = mix[c] + mix[c + 1];
    }
    out[2 * last] = 2 * mix[last];
    if (2 * last + 1 < width)
        out[2 * last + 1] = 2 * mix[last];
}

// One row of RGB from its luma and the chroma chromaRow gave. Chroma in
// eighths: the 1/256 steps over 8 give 1/2048, hence the shift of 11.
[[gnu::always_inline]] inline void rgbRow(const uchar* __restrict luma, const int* __restrict blue, const int* __restrict red,
            QRgb* __restrict out, int width, const YuvToRgbSteps& steps)
{
    const int lumaStep = steps.luma * 8;
    const int lumaBase = 1024 - steps.luma * steps.lumaOffset * 8;
    const int redV = steps.redV;
    const int greenU = steps.greenU;
    const int greenV = steps.greenV;
    const int blueU = steps.blueU;
    const auto pixel = [=](int y, int d, int e) {
        const int c = lumaStep * y + lumaBase;
        const uint r = uint(std::clamp((c + redV * e) >> 11, 0, 255));
        const uint g = uint(std::clamp((c - greenU * d - greenV * e) >> 11, 0, 255));
        const uint b = uint(std::clamp((c + blueU * d) >> 11, 0, 255));
        return 0xff000000u | (r << 16) | (g << 8) | b;
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        for (int i = 0; i < 16; ++i)
            out[x + i] = pixel(luma[x + i], blue[x + i], red[x + i]);
    }
    for (; x < width; ++x)
        out[x] = pixel(luma[x], blue[x], red[x]);
}

// The planes of the part of a frame `picture` covers, its top left corner
// at luma row `top` and column `left` (both even) of planes whose luma rows
// are `width` samples long.
[[gnu::always_inline]] inline void planarRows(const QImage& picture, uchar* __restrict luma, uchar* __restrict blue,
                                              uchar* __restrict red, int width, int left, int top)
{
    const int partWidth = picture.width();
    const int chromaStride = width / 2;
    for (int y = 0; y < picture.height(); y += 2) {
        const auto* upper = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const auto* lower = reinterpret_cast<const QRgb*>(picture.constScanLine(y + 1));
        uchar* lumaTop = luma + qsizetype(top + y) * width + left;
        lumaRow(upper, lumaTop, partWidth);
        lumaRow(lower, lumaTop + width, partWidth);
        const qsizetype chromaAt = qsizetype((top + y) / 2) * chromaStride + left / 2;
        chromaOfBlocks(upper, lower, blue + chromaAt, red + chromaAt, partWidth / 2);
    }
}

// The pixels of `rect` (inside the picture) of the decoded 4:2:0 picture
// `planes` of `size` into `image` (of that size), each as the conversion of
// the whole picture gives it. Chroma is interpolated between its samples
// (sited level with the even luma columns and between two luma rows, as
// H.264 puts them): repeating each sample over its four pixels left a wrong
// colour along every hard edge, some 10 dB of PSNR lost against FFmpeg's
// own conversion once a GIF brought the frame down. Decoding to 4:2:0 and
// converting here, on the render threads, keeps the decoder and the pipe
// fast.
[[gnu::always_inline]] inline void convertPlanarRect(const QByteArray& planes, QSize size,
                                                     const VideoColorEncoding& colors, QImage* image,
                                                     const QRect& rect)
{
    const int width = size.width();
    const int height = size.height();
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const auto* luma = reinterpret_cast<const uchar*>(planes.constData());
    const uchar* blue = luma + qsizetype(width) * height;
    const uchar* red = blue + qsizetype(chromaWidth) * chromaHeight;
    const YuvToRgbSteps steps = yuvToRgbSteps(colors);
    // The chroma samples from the one left of the rect's first pixel to one
    // past the right neighbour of its last: the interpolation of the last
    // sample taken differs from the whole row's, but no pixel of the rect
    // uses it.
    const int firstSample = rect.left() / 2;
    const int samples = std::min(chromaWidth - firstSample, (rect.right() + 1 - 2 * firstSample + 1) / 2 + 1);
    const int spanWidth = std::min(width - 2 * firstSample, 2 * samples);
    const int skip = rect.left() - 2 * firstSample;
    std::vector<int> rowBlue(static_cast<size_t>(spanWidth));
    std::vector<int> rowRed(static_cast<size_t>(spanWidth));
    std::vector<int> mix(static_cast<size_t>(samples));
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const int near = y / 2;
        const int far = std::clamp(y % 2 == 0 ? near - 1 : near + 1, 0, chromaHeight - 1);
        chromaRow(blue + qsizetype(near) * chromaWidth + firstSample,
                  blue + qsizetype(far) * chromaWidth + firstSample, mix.data(), rowBlue.data(), samples, spanWidth);
        chromaRow(red + qsizetype(near) * chromaWidth + firstSample, red + qsizetype(far) * chromaWidth + firstSample,
                  mix.data(), rowRed.data(), samples, spanWidth);
        rgbRow(luma + qsizetype(y) * width + rect.left(), rowBlue.data() + skip, rowRed.data() + skip,
               reinterpret_cast<QRgb*>(image->scanLine(y)) + rect.left(), rect.width(), steps);
    }
}

} // namespace

__attribute__((target_clones("avx2", "default"))) QByteArray planarFrame(const QImage& frame, QByteArray planes)
{
    const int width = frame.width();
    const int height = frame.height();
    const qsizetype lumaSize = qsizetype(width) * height;
    if (planes.size() != lumaSize + 2 * (lumaSize / 4) || !planes.isDetached())
        planes = QByteArray(lumaSize + 2 * (lumaSize / 4), Qt::Uninitialized);
    auto* luma = reinterpret_cast<uchar*>(planes.data());
    uchar* blue = luma + lumaSize;
    uchar* red = blue + lumaSize / 4;
    planarRows(frame, luma, blue, red, width, 0, 0);
    return planes;
}

__attribute__((target_clones("avx2", "default"))) bool planarPart(const QImage& part, QPoint at, QSize frameSize,
                                                                   QByteArray* planes)
{
    const QRect frame(QPoint(0, 0), frameSize);
    const QRect region(at, part.size());
    if (frameSize.width() % 2 != 0 || frameSize.height() % 2 != 0 || at.x() % 2 != 0 || at.y() % 2 != 0
        || part.width() % 2 != 0 || part.height() % 2 != 0 || !frame.contains(region)
        || planes->size() != planarFrameBytes(frameSize)
        || (part.format() != QImage::Format_ARGB32 && part.format() != QImage::Format_RGB32))
        return false;
    const qsizetype lumaSize = qsizetype(frameSize.width()) * frameSize.height();
    auto* luma = reinterpret_cast<uchar*>(planes->data());
    uchar* blue = luma + lumaSize;
    uchar* red = blue + lumaSize / 4;
    planarRows(part, luma, blue, red, frameSize.width(), at.x(), at.y());
    return true;
}

qsizetype planarFrameBytes(QSize size)
{
    const qsizetype chroma = qsizetype((size.width() + 1) / 2) * ((size.height() + 1) / 2);
    return qsizetype(size.width()) * size.height() + 2 * chroma;
}

__attribute__((target_clones("avx2", "default"))) bool
rgbFromPlanar(const QByteArray& planes, QSize size, const VideoColorEncoding& colors, QImage* image)
{
    if (planes.size() != planarFrameBytes(size))
        return false;
    if (image->size() != size || image->format() != QImage::Format_RGB32)
        *image = QImage(size, QImage::Format_RGB32);
    if (image->isNull())
        return false;
    convertPlanarRect(planes, size, colors, image, QRect(QPoint(0, 0), size));
    return true;
}

__attribute__((target_clones("avx2", "default"))) bool rgbFromPlanarPart(const QByteArray& planes, QSize size,
                                                                          const VideoColorEncoding& colors,
                                                                          QImage* image, const QRect& part)
{
    if (planes.size() != planarFrameBytes(size) || !QRect(QPoint(0, 0), size).contains(part))
        return false;
    if (image->size() != size || image->format() != QImage::Format_RGB32) {
        *image = QImage(size, QImage::Format_RGB32);
        if (image->isNull())
            return false;
        image->fill(Qt::black);
    }
    if (!part.isEmpty())
        convertPlanarRect(planes, size, colors, image, part);
    return true;
}

} // namespace glimmora
