// Player frames brought down to the preview's size straight from their
// planes: converting a 1080p frame whole costs several milliseconds, most of
// a frame interval, and the preview shows only a part of its pixels.

#include "video/editor/playerframescale_p.h"

#include "video/editor/videoeditor_playback_p.h"

#include <QMutexLocker>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>
#include <vector>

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

inline int mix(int a, int b, int weight)
{
    return a * (256 - weight) + b * weight;
}

} // namespace

// Built for AVX2 as well, picked at run time where the processor has it
// (about 40 % faster than the baseline's SSE2 code).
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
    const YuvToRgbSteps steps = yuvToRgbSteps(colors);
    const int luma = steps.luma;
    const int lumaOffset = steps.lumaOffset;
    const int redV = steps.redV;
    const int greenU = steps.greenU;
    const int greenV = steps.greenV;
    const int blueU = steps.blueU;

    // Luma rows are blended first (two source rows into one, over the
    // columns in view), then each output pixel mixes two neighbours of that
    // row. Chroma has half the resolution and is taken from the nearest
    // sample, as the players' own conversion does for every pixel.
    const int lumaLow = lumaX.front().first;
    const int lumaHigh = lumaX.back().second;
    std::vector<quint16> rowY(size_t(lumaHigh - lumaLow + 1));
    struct Column {
        int first;
        int second;
        int weight;
        int chroma;
    };
    std::vector<Column> columns(size_t(size.width()));
    for (int ox = 0; ox < size.width(); ++ox) {
        const Tap& l = lumaX[size_t(ox)];
        const Tap& c = chromaX[size_t(ox)];
        const int nearest = c.weight >= 128 ? c.second : c.first;
        columns[size_t(ox)] = {l.first - lumaLow, l.second - lumaLow, l.weight, nearest * step};
    }

    // Three passes per row, each a plain loop over arrays that the compiler
    // turns into vector code: the luma rows' blend, the gather of each
    // output pixel's samples, and the conversion to RGB.
    const int width = size.width();
    std::vector<int> lumaOut(static_cast<size_t>(width));
    std::vector<int> cbOut(static_cast<size_t>(width));
    std::vector<int> crOut(static_cast<size_t>(width));
    for (int oy = 0; oy < size.height(); ++oy) {
        const Tap& ly = lumaY[size_t(oy)];
        const Tap& cy = chromaY[size_t(oy)];
        {
            const uchar* a = planes.y + qsizetype(ly.first) * planes.yStride + lumaLow;
            const uchar* b = planes.y + qsizetype(ly.second) * planes.yStride + lumaLow;
            const int w = ly.weight;
            quint16* row = rowY.data();
            const int n = int(rowY.size());
            for (int x = 0; x < n; ++x)
                row[x] = quint16(a[x] * (256 - w) + b[x] * w);
        }
        const qsizetype chromaRow = qsizetype(cy.weight >= 128 ? cy.second : cy.first);
        const uchar* u = planes.u + chromaRow * planes.uStride;
        const uchar* v = planes.v + chromaRow * planes.vStride;
        const quint16* ry = rowY.data();
        int* lo = lumaOut.data();
        int* cbo = cbOut.data();
        int* cro = crOut.data();
        for (int ox = 0; ox < width; ++ox) {
            const Column& column = columns[size_t(ox)];
            lo[ox] = (mix(ry[column.first], ry[column.second], column.weight) + (1 << 15)) >> 16;
            cbo[ox] = u[column.chroma];
            cro[ox] = v[column.chroma];
        }
        // The stream's own matrix and range, in 1/256 steps.
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(oy));
        for (int ox = 0; ox < width; ++ox) {
            const int y = luma * (lo[ox] - lumaOffset) + 128;
            const int cb = cbo[ox] - 128;
            const int cr = cro[ox] - 128;
            const int r = std::clamp((y + redV * cr) >> 8, 0, 255);
            const int g = std::clamp((y - greenU * cb - greenV * cr) >> 8, 0, 255);
            const int b = std::clamp((y + blueU * cb) >> 8, 0, 255);
            out[ox] = 0xFF000000u | (uint(r) << 16) | (uint(g) << 8) | uint(b);
        }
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
