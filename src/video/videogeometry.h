#pragma once

#include "video/videoproject.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QtGlobal>

namespace glimmora {

// Where things lie in one moment of a video. `timeMs` is a position on the
// edited timeline (zoom ranges live there), `cursorTimeMs` the matching time
// of the recorded screen (cursor samples live there); callers convert, these
// functions never do. All are stateless and safe on any thread. An empty
// result is QRectF(0, 0, 0, 0).

// The centre of `zoom` as fractions of the source frame, each clamped to
// 0 .. 1: the recorded cursor when the zoom follows it, the track was recorded
// at `sourceSize` and the cursor is visible at that time, else the fixed
// centre.
QPointF videoZoomFocus(QSize sourceSize, const VideoZoom& zoom, const VideoCursorTrack& track,
                       qint64 cursorTimeMs);

// The part of the recorded frame, in source pixels, that fills the picture at
// `timeMs`: the eased zoom of the first active range, kept inside the frame;
// the whole frame without one. Empty for a frame outside 1 .. 16,384 px a
// side or above 64,000,000 px.
QRectF videoZoomRect(QSize sourceSize, const VideoPresentation& presentation, qint64 timeMs,
                     const VideoCursorTrack& track, qint64 cursorTimeMs);

// The webcam picture's placement in the pixels of `size` (the source frame or
// the canvas, by the style's bounds space). Empty for a size outside
// 1 .. 32,768 px a side or above 64,000,000 px, or an invalid style.
QRectF videoWebcamRect(QSize size, const VideoWebcamStyle& style);

// Where the webcam picture lies in the full-size composed frame, in canvas
// pixels: fixed on the canvas for a canvas-space webcam, moving and growing
// with the zoom for a source-space one.
QRectF videoWebcamCanvasRect(QSize sourceSize, const VideoPresentation& presentation, qint64 timeMs,
                             const VideoCursorTrack& track, qint64 cursorTimeMs);

} // namespace glimmora
