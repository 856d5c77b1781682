#pragma once

// Where the recording lies in a composed frame of the video editor, and the
// small comparisons its preview uses to tell requests apart.

#include "document/annotation.h"
#include "video/videoproject.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QTransform>
#include <QtGlobal>

namespace glimmora {

// One composed preview frame with its geometry. presentationGeometry fills
// only the geometry.
struct VideoPreviewResult {
    QImage image;
    QImage thumbnail;
    QImage zoomFrame;
    QSize canvasSize{-1, -1};
    QTransform transform; // recording pixels to canvas pixels
    QRectF videoRect;     // the part of the recording shown, recording pixels
};

// The canvas size of the presentation's background for `displaySize`, the
// zoomed part of the recording at `t` and the transform that maps that part
// onto the background's image rectangle. Without a positive zoom rectangle
// the transform stays the identity.
VideoPreviewResult presentationGeometry(QSize displaySize, const VideoPresentation& presentation, qint64 t,
                                        const VideoCursorTrack& cursor, qint64 sourceMs);

// The presentation the zoom page shows: no zooms, no background, and no
// webcam picture when it is placed on the canvas rather than the recording.
VideoPresentation zoomSourcePresentation(VideoPresentation presentation);

// Whether two annotation lists draw alike: every field but the dimension
// fields, floating-point values equal only when both are numbers.
bool sameAnnotations(const QList<Annotation>& a, const QList<Annotation>& b);

} // namespace glimmora
