// Player frames brought down to the preview's size straight from their
// planes: converting a 1080p frame whole costs several milliseconds, most of
// a frame interval, and the preview shows only a part of its pixels.

#include "video/editor/playerframescale_p.h"

#include "video/editor/videoplaybackengine_p.h"

#include <QMutexLocker>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace glimmora {

namespace {

// One output coordinate's two neighbours and the weight of the second in
// 1/256.
struct Tap {
    int first;
    int second;
    int weight;
};

// Output pixel centres mapped to `start` + (o + 0.5) * `step` in pixel
// units of a plane whose samples sit at `offset` + n * `spacing` (luma:
// 0.5 + n; chroma: 1 + 2n, centred between two luma samples).
std::vector<Tap> taps(int count, double start, double step, double offset, double spacing, int limit)
{
    std::vector<Tap> result(size_t(std::max(0, count)));
    for (int o = 0; o < count; ++o) {
        const double at = std::clamp((start + (o + 0.5) * step - offset) / spacing, 0.0, double(limit - 1));
        const int first = std::min(int(at), limit - 1);
        const int second = std::min(first + 1, limit - 1);
        result[size_t(o)] = {first, second, int(std::lround((at - first) * 256.0))};
    }
    return result;
}

} // namespace

void scaledYuvRowPlain(const ScaledYuvRow& row, QRgb* out)
{
    const YuvToRgbSteps& steps = row.steps;
    for (int ox = 0; ox < row.width; ++ox) {
        const int f = row.first[ox];
        const int w = row.weight[ox];
        const int lo = (row.luma[f] * (256 - w) + row.luma[f + 1] * w + (1 << 15)) >> 16;
        const int y = steps.luma * (lo - steps.lumaOffset) + 128;
        const int cb = row.u[row.chroma[ox]] - 128;
        const int cr = row.v[row.chroma[ox]] - 128;
        const int r = std::clamp((y + steps.redV * cr) >> 8, 0, 255);
        const int g = std::clamp((y - steps.greenU * cb - steps.greenV * cr) >> 8, 0, 255);
        const int b = std::clamp((y + steps.blueU * cb) >> 8, 0, 255);
        out[ox] = 0xFF000000u | (uint(r) << 16) | (uint(g) << 8) | uint(b);
    }
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

// A colour sum in 1/256 to 0..255.
__attribute__((target("avx2"))) inline __m256i channelAvx2(__m256i sum)
{
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 8), _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

// Eight pixels at a time: the two luma neighbours of each pixel come in one
// 32-bit gather (adjacent 16-bit samples), its chroma in one gather per
// plane; the sums are the plain code's, in 32-bit lanes. The per-pixel
// gathers were the plain code's main cost (over two thirds of the row).
__attribute__((target("avx2"))) void scaledYuvRowAvx2(const ScaledYuvRow& row, QRgb* out)
{
    const YuvToRgbSteps& steps = row.steps;
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i half = _mm256_set1_epi32(1 << 15);
    const __m256i luma = _mm256_set1_epi32(steps.luma);
    const __m256i lumaBase = _mm256_set1_epi32(128 - steps.luma * steps.lumaOffset);
    const __m256i centre = _mm256_set1_epi32(128);
    const __m256i redV = _mm256_set1_epi32(steps.redV);
    const __m256i greenU = _mm256_set1_epi32(steps.greenU);
    const __m256i greenV = _mm256_set1_epi32(steps.greenV);
    const __m256i blueU = _mm256_set1_epi32(steps.blueU);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    const auto* lumaWords = reinterpret_cast<const int*>(row.luma);
    const auto* uWords = reinterpret_cast<const int*>(row.u);
    const auto* vWords = reinterpret_cast<const int*>(row.v);
    int ox = 0;
    for (; ox + 8 <= row.width; ox += 8) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.first + ox));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.weight + ox));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.chroma + ox));
        const __m256i pair = _mm256_i32gather_epi32(lumaWords, f, 2);
        const __m256i a = _mm256_and_si256(pair, low16);
        const __m256i b = _mm256_srli_epi32(pair, 16);
        // a * (256 - w) + b * w, the same sum.
        const __m256i mixed = _mm256_add_epi32(_mm256_slli_epi32(a, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b, a), w));
        const __m256i lo = _mm256_srli_epi32(_mm256_add_epi32(mixed, half), 16);
        const __m256i y = _mm256_add_epi32(_mm256_mullo_epi32(lo, luma), lumaBase);
        const __m256i cb = _mm256_sub_epi32(_mm256_and_si256(_mm256_i32gather_epi32(uWords, c, 1), low8), centre);
        const __m256i cr = _mm256_sub_epi32(_mm256_and_si256(_mm256_i32gather_epi32(vWords, c, 1), low8), centre);
        const __m256i r = channelAvx2(_mm256_add_epi32(y, _mm256_mullo_epi32(redV, cr)));
        const __m256i g = channelAvx2(
            _mm256_sub_epi32(_mm256_sub_epi32(y, _mm256_mullo_epi32(greenU, cb)), _mm256_mullo_epi32(greenV, cr)));
        const __m256i bl = channelAvx2(_mm256_add_epi32(y, _mm256_mullo_epi32(blueU, cb)));
        const __m256i pixel = _mm256_or_si256(
            _mm256_or_si256(alpha, _mm256_slli_epi32(r, 16)), _mm256_or_si256(_mm256_slli_epi32(g, 8), bl));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + ox), pixel);
    }
    if (ox < row.width) {
        ScaledYuvRow rest = row;
        rest.first += ox;
        rest.weight += ox;
        rest.chroma += ox;
        rest.width -= ox;
        scaledYuvRowPlain(rest, out + ox);
    }
}

} // namespace

bool scaledYuvRowVector(const ScaledYuvRow& row, QRgb* out)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!avx2)
        return false;
    scaledYuvRowAvx2(row, out);
    return true;
}

#else

bool scaledYuvRowVector(const ScaledYuvRow&, QRgb*)
{
    return false;
}

#endif

// Built for AVX2 as well, picked at run time where the processor has it,
// for the luma rows' blend (the baseline's SSE2 code takes twice the
// steps); each output row then goes through the vector code where the
// processor has AVX2, else the plain code.
__attribute__((target_clones("avx2", "default"))) QImage
scaledYuv420Picture(const Yuv420Planes& planes, QSize frameSize, const QRectF& zoom, QSize size,
                    const VideoColorEncoding& colors)
{
    const QRectF frame(QPointF(0, 0), QSizeF(frameSize));
    if (!planes.y || !planes.u || !planes.v || frameSize.width() < 2 || frameSize.height() < 2
        || size.width() < 1 || size.height() < 1 || size.width() > 16384 || size.height() > 16384
        || !(zoom.width() > 0) || !(zoom.height() > 0) || !frame.contains(zoom))
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    const int chromaWidth = (frameSize.width() + 1) / 2;
    const int chromaHeight = (frameSize.height() + 1) / 2;
    const double stepX = zoom.width() / size.width();
    const double stepY = zoom.height() / size.height();
    const std::vector<Tap> lumaX = taps(size.width(), zoom.x(), stepX, 0.5, 1.0, frameSize.width());
    const std::vector<Tap> lumaY = taps(size.height(), zoom.y(), stepY, 0.5, 1.0, frameSize.height());
    const std::vector<Tap> chromaX = taps(size.width(), zoom.x(), stepX, 1.0, 2.0, chromaWidth);
    const std::vector<Tap> chromaY = taps(size.height(), zoom.y(), stepY, 1.0, 2.0, chromaHeight);
    const int step = planes.chromaStep;

    // Luma rows are blended first (two source rows into one, over the
    // columns in view), then each output pixel mixes two neighbours of that
    // row. Chroma has half the resolution and is taken from the nearest
    // sample, as the players' own conversion does for every pixel.
    const int lumaLow = lumaX.front().first;
    const int lumaHigh = lumaX.back().second;
    const int lumaCount = lumaHigh - lumaLow + 1;
    // One sample more: a pixel reads its first neighbour and the one after
    // it, which at the right edge is the same sample again.
    std::vector<quint16> rowY(size_t(lumaCount + 1));
    const int width = size.width();
    std::vector<qint32> first(static_cast<size_t>(width));
    std::vector<qint32> weight(static_cast<size_t>(width));
    std::vector<qint32> chroma(static_cast<size_t>(width));
    int chromaHigh = 0;
    for (int ox = 0; ox < width; ++ox) {
        const Tap& l = lumaX[size_t(ox)];
        const Tap& c = chromaX[size_t(ox)];
        const int nearest = c.weight >= 128 ? c.second : c.first;
        first[size_t(ox)] = l.first - lumaLow;
        // The second neighbour is the first's successor or, at the edge,
        // the first itself with no weight.
        weight[size_t(ox)] = l.second > l.first ? l.weight : 0;
        chroma[size_t(ox)] = nearest * step;
        chromaHigh = std::max(chromaHigh, nearest * step);
    }
    // The chroma rows are copied with room to spare for the vector code's
    // four-byte reads; an interleaved row holds both.
    const int chromaBytes = chromaHigh + step;
    std::vector<uchar> rowU(size_t(chromaBytes + 4), 0);
    std::vector<uchar> rowV(step == 1 ? size_t(chromaBytes + 4) : 0, 0);

    ScaledYuvRow row;
    row.luma = rowY.data();
    row.first = first.data();
    row.weight = weight.data();
    row.chroma = chroma.data();
    row.width = width;
    row.steps = yuvToRgbSteps(colors);
    for (int oy = 0; oy < size.height(); ++oy) {
        const Tap& ly = lumaY[size_t(oy)];
        const Tap& cy = chromaY[size_t(oy)];
        {
            const uchar* a = planes.y + qsizetype(ly.first) * planes.yStride + lumaLow;
            const uchar* b = planes.y + qsizetype(ly.second) * planes.yStride + lumaLow;
            const int w = ly.weight;
            quint16* out = rowY.data();
            for (int x = 0; x < lumaCount; ++x)
                out[x] = quint16(a[x] * (256 - w) + b[x] * w);
            out[lumaCount] = out[lumaCount - 1];
        }
        const qsizetype chromaRow = qsizetype(cy.weight >= 128 ? cy.second : cy.first);
        const uchar* u = planes.u + chromaRow * planes.uStride;
        const uchar* v = planes.v + chromaRow * planes.vStride;
        if (step == 1) {
            std::memcpy(rowU.data(), u, size_t(chromaBytes));
            std::memcpy(rowV.data(), v, size_t(chromaBytes));
            row.u = rowU.data();
            row.v = rowV.data();
        } else {
            // U and V interleaved: V is the byte after U, and the row's last
            // V sample is the one byte past the last U offset.
            std::memcpy(rowU.data(), u, size_t(chromaBytes));
            row.u = rowU.data();
            row.v = rowU.data() + 1;
        }
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(oy));
        if (!scaledYuvRowVector(row, out))
            scaledYuvRowPlain(row, out);
    }
    return image;
}

VideoColorEncoding playerFrameColors(QVideoFrameFormat::ColorRange range, const VideoColorEncoding& stream)
{
    VideoColorEncoding colors = stream;
    switch (range) {
    case QVideoFrameFormat::ColorRange_Full:
        colors.fullRange = true;
        break;
    case QVideoFrameFormat::ColorRange_Unknown:
        // Qt 6.8's FFmpeg back end names the range of the frames it hands
        // over as decoded where the stream is tagged with one. It names
        // none for an untagged stream (the studio range, as FFmpeg reads
        // it), nor for the frames of the JPEG-range formats (yuvj420p: what
        // FFmpeg decodes every full-range H.264 and HEVC stream to), which
        // it converts into YUV420P, squeezing the samples into the studio
        // range. Unnamed, the samples are in the studio range, as Qt's own
        // conversion reads them.
        colors.fullRange = false;
        break;
    case QVideoFrameFormat::ColorRange_Video:
        // Qt 6.4's GStreamer back end names every frame so, full range or
        // not: the stream's range holds.
        break;
    }
    return colors;
}

QImage playerFrameScaledPicture(const QVideoFrame& frame, QSize displaySize, const QRectF& zoom, QSize size,
                                const VideoColorEncoding& streamColors)
{
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    if (!frame.isValid() || frame.handleType() != QVideoFrame::NoHandle
        || (format != QVideoFrameFormat::Format_YUV420P && format != QVideoFrameFormat::Format_YV12
            && format != QVideoFrameFormat::Format_NV12)
        || displaySize.width() <= 0 || displaySize.height() <= 0 || frame.width() < 2 || frame.height() < 2)
        return {};
    const double fx = double(frame.width()) / displaySize.width();
    const double fy = double(frame.height()) / displaySize.height();
    const QRectF inFrame = QRectF(zoom.x() * fx, zoom.y() * fy, zoom.width() * fx, zoom.height() * fy)
        & QRectF(0, 0, frame.width(), frame.height());

    // Copies of a frame share their data: mapping takes turns with the
    // other conversions.
    const QMutexLocker lock(&playerFrameConversionLock());
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return {};
    Yuv420Planes planes;
    planes.y = mapped.bits(0);
    planes.yStride = mapped.bytesPerLine(0);
    if (format == QVideoFrameFormat::Format_NV12 && mapped.planeCount() >= 2) {
        planes.u = mapped.bits(1);
        planes.v = mapped.bits(1) ? mapped.bits(1) + 1 : nullptr;
        planes.uStride = planes.vStride = mapped.bytesPerLine(1);
        planes.chromaStep = 2;
    } else if (mapped.planeCount() >= 3) {
        const int u = format == QVideoFrameFormat::Format_YV12 ? 2 : 1;
        planes.u = mapped.bits(u);
        planes.uStride = mapped.bytesPerLine(u);
        planes.v = mapped.bits(3 - u);
        planes.vStride = mapped.bytesPerLine(3 - u);
    }
    QImage image = scaledYuv420Picture(planes, frame.size(), inFrame, size,
                                       playerFrameColors(frame.surfaceFormat().colorRange(), streamColors));
    mapped.unmap();
    return image;
}

} // namespace glimmora
