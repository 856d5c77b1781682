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
    for (int y = 0; y < height; y += 2) {
        const auto* top = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        const auto* bottom = reinterpret_cast<const QRgb*>(frame.constScanLine(y + 1));
        uchar* lumaTop = luma + qsizetype(y) * width;
        lumaRow(top, lumaTop, width);
        lumaRow(bottom, lumaTop + width, width);
        chromaOfBlocks(top, bottom, blue + qsizetype(y / 2) * (width / 2), red + qsizetype(y / 2) * (width / 2),
                       width / 2);
    }
    return planes;
}

qsizetype planarFrameBytes(QSize size)
{
    const qsizetype chroma = qsizetype((size.width() + 1) / 2) * ((size.height() + 1) / 2);
    return qsizetype(size.width()) * size.height() + 2 * chroma;
}

// The decoded picture in RGB for the composition, read with the stream's
// matrix and range as FFmpeg's own conversion does (BT.601 when untagged).
// Chroma is interpolated between its samples (sited level with the even
// luma columns and between two luma rows, as H.264 puts them): repeating
// each sample over its four pixels left a wrong colour along every hard
// edge, some 10 dB of PSNR lost against FFmpeg's own conversion once a GIF
// brought the frame down. Decoding to 4:2:0 and converting here, on the
// render threads, keeps the decoder and the pipe fast.
__attribute__((target_clones("avx2", "default"))) bool
rgbFromPlanar(const QByteArray& planes, QSize size, const VideoColorEncoding& colors, QImage* image)
{
    const int width = size.width();
    const int height = size.height();
    if (planes.size() != planarFrameBytes(size))
        return false;
    if (image->size() != size || image->format() != QImage::Format_RGB32)
        *image = QImage(size, QImage::Format_RGB32);
    if (image->isNull())
        return false;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const auto* luma = reinterpret_cast<const uchar*>(planes.constData());
    const uchar* blue = luma + qsizetype(width) * height;
    const uchar* red = blue + qsizetype(chromaWidth) * chromaHeight;
    const YuvToRgbSteps steps = yuvToRgbSteps(colors);
    std::vector<int> rowBlue(static_cast<size_t>(width));
    std::vector<int> rowRed(static_cast<size_t>(width));
    std::vector<int> mix(static_cast<size_t>(chromaWidth));
    for (int y = 0; y < height; ++y) {
        const int near = y / 2;
        const int far = std::clamp(y % 2 == 0 ? near - 1 : near + 1, 0, chromaHeight - 1);
        chromaRow(blue + qsizetype(near) * chromaWidth, blue + qsizetype(far) * chromaWidth, mix.data(),
                  rowBlue.data(), chromaWidth, width);
        chromaRow(red + qsizetype(near) * chromaWidth, red + qsizetype(far) * chromaWidth, mix.data(),
                  rowRed.data(), chromaWidth, width);
        rgbRow(luma + qsizetype(y) * width, rowBlue.data(), rowRed.data(),
               reinterpret_cast<QRgb*>(image->scanLine(y)), width, steps);
    }
    return true;
}

} // namespace glimmora
