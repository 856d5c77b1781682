#pragma once

#include "video/videocolors.h"

#include <QImage>
#include <QRectF>
#include <QVideoFrameFormat>
#include <QSize>
#include <QtGlobal>

class QVideoFrame;

namespace glimmora {

// The planes of a 4:2:0 picture in memory: full-size luma, chroma at half
// size in both directions, either in two planes or interleaved (U, V) in
// one, which `chromaStep` 2 says.
struct Yuv420Planes {
    const uchar* y = nullptr;
    int yStride = 0;
    const uchar* u = nullptr;
    int uStride = 0;
    const uchar* v = nullptr;
    int vStride = 0;
    int chromaStep = 1;
};

// One output row of scaledYuv420Picture() from its blended luma row, in
// steps of the stream's matrix and range.
//   luma: the row's two source rows blended (weights in 1/256, so up to
//     255 * 256), with one sample more past the last one any pixel reads
//     (a copy of it), since each pixel reads `first` and `first` + 1;
//   first, weight: per pixel, the first of its two luma neighbours and the
//     weight of the second in 1/256;
//   chroma: per pixel, the byte offset of its chroma sample in `u` and `v`,
//     which stay readable 3 bytes past the largest offset (the vector code
//     reads four bytes at a time).
struct ScaledYuvRow {
    const quint16* luma = nullptr;
    const qint32* first = nullptr;
    const qint32* weight = nullptr;
    const qint32* chroma = nullptr;
    const uchar* u = nullptr;
    const uchar* v = nullptr;
    int width = 0;
    YuvToRgbSteps steps;
};

// The row in plain C++, and the same with AVX2 vector code, which gives the
// same pixels and returns false (writing nothing) on a processor without
// AVX2.
void scaledYuvRowPlain(const ScaledYuvRow& row, QRgb* out);
bool scaledYuvRowVector(const ScaledYuvRow& row, QRgb* out);

// The part `zoom` (frame pixels) of a 4:2:0 frame of `frameSize` brought to
// `size` with bilinear sampling and turned into RGB with the stream's matrix
// and range (`colors`, as FFmpeg reads them for the export): an opaque
// Format_ARGB32_Premultiplied picture, or null for sizes out of range.
QImage scaledYuv420Picture(const Yuv420Planes& planes, QSize frameSize, const QRectF& zoom, QSize size,
                           const VideoColorEncoding& colors);

// How the samples of a player's frame of a stream whose samples are in
// `stream` (as FFmpeg reads them for the export) are to be read: the
// stream's matrix (the players guess one for an untagged stream, BT.709 above
// SD size, where FFmpeg reads BT.601), and the range the frame's samples are
// in, which is not always the stream's (`range`, the one the frame names:
// the player may have converted the samples, and not every player names the
// range it hands over).
VideoColorEncoding playerFrameColors(QVideoFrameFormat::ColorRange range, const VideoColorEncoding& stream);

// The same for a player's frame, read as playerFrameColors() says, `zoom`
// given in the coordinates of `displaySize` (the size the frame is shown
// at): one pass over the planes in place of converting the whole frame and
// scaling it down after. Null for a frame that is not YUV420P, YV12 or NV12
// in memory; the caller converts it whole then.
QImage playerFrameScaledPicture(const QVideoFrame& frame, QSize displaySize, const QRectF& zoom, QSize size,
                                const VideoColorEncoding& streamColors);

} // namespace glimmora
