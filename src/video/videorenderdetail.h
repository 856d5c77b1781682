#pragma once

// Helpers shared by the frame renderer's files (geometry, input effects and
// composition). Internal to src/video.

#include "video/videoproject.h"

#include <QRectF>
#include <QSize>
#include <QTransform>
#include <QtGlobal>

namespace glimmora::videorender {

// Each side 1 .. `maxSide` px and at most 64,000,000 px.
bool frameSizeWithin(QSize size, int maxSide);

// The latest sample at or before `cursorTimeMs`, or null when there is none,
// the track's size is out of range or the sample's coordinates are not
// finite or beyond 65,536 in magnitude. Whether it is visible is not judged.
const VideoCursorSample* cursorAt(const VideoCursorTrack& track, qint64 cursorTimeMs);

// Where a webcam picture and its border go, in the coordinates of the
// transform given to webcamGeometry.
struct WebcamGeometry {
    QRectF pictureRect;
    QRectF outerRect; // the picture plus its border
};

WebcamGeometry webcamGeometry(QSize size, const VideoWebcamStyle& style,
                              const QTransform& transform);

} // namespace glimmora::videorender
