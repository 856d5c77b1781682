#pragma once

#include "video/videoproject.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// One finished output frame of an edited recording: input effects, webcam,
// video objects, zoom and background, for the editor canvas, the preview and
// the export alike. `screen` is the recorded frame, `webcam` the camera frame
// (null when there is none) and `webcamShown` whether it takes part now.
// `cursorTimeMs` < 0 means the frame shows no recorded screen time. `maxSize`
// (-1, -1) renders at full size, anything else bounds a preview frame. The
// result is an opaque Format_ARGB32 picture, or null with a message in
// `error` (cleared first); a few failures leave the message to the caller.
QImage renderVideoComposition(const QImage& screen, const QImage& webcam, bool webcamShown,
                              const QList<VideoOverlay>& overlays,
                              const VideoPresentation& presentation, qint64 timeMs,
                              const VideoCursorTrack& track, qint64 cursorTimeMs, QSize maxSize,
                              QString* error);

// Whether the full-size composition of the same inputs is nothing but the
// screen picture, neither zoomed nor drawn on, framed by the presentation's
// background: no zoom, cursor effect, webcam or video object shows at that
// time. The background is then all that differs from the picture.
bool videoCompositionShowsScreenOnly(QSize screenSize, bool webcamShown, const QList<VideoOverlay>& overlays,
                                     const VideoPresentation& presentation, qint64 timeMs,
                                     const VideoCursorTrack& track, qint64 cursorTimeMs);

// Where a bounded preview (a canvas larger than `maxSize`) starts: the part
// `zoom` of the recorded screen of `screenSize`, brought down to `size`.
// False when such a frame is composed from the full-size picture.
struct VideoPreviewSource {
    QRectF zoom;
    QSize size;
};
bool videoPreviewSource(QSize screenSize, const VideoPresentation& presentation, qint64 timeMs,
                        const VideoCursorTrack& track, qint64 cursorTimeMs, QSize maxSize,
                        VideoPreviewSource* source);

// The same bounded preview as renderVideoComposition, composed from
// `scaled`: what videoPreviewSource names, already at its size (an opaque
// picture). Any other size fails with a message.
QImage renderVideoCompositionFromScaled(const QImage& scaled, QSize screenSize, const QImage& webcam,
                                        bool webcamShown, const QList<VideoOverlay>& overlays,
                                        const VideoPresentation& presentation, qint64 timeMs,
                                        const VideoCursorTrack& track, qint64 cursorTimeMs,
                                        QSize maxSize, QString* error);

// Zoom and background applied to an already drawn source picture, at full
// size. `backdrop`, when not null, is what a blurred background is made of.
QImage renderVideoPresentation(const QImage& picture, const VideoPresentation& presentation,
                               qint64 timeMs, const VideoCursorTrack& track, qint64 cursorTimeMs,
                               QString* error, const QImage& backdrop = QImage());

// The same fitted into `maxSize`, zooming and downscaling in one step; never
// larger than the full-size frame.
QImage renderVideoPresentationPreview(const QImage& picture, const VideoPresentation& presentation,
                                      qint64 timeMs, const VideoCursorTrack& track,
                                      qint64 cursorTimeMs, QSize maxSize, QString* error,
                                      const QImage& backdrop = QImage());

// One video object on a transparent Format_ARGB32 picture of `frameSize`.
// Spotlights and image filters need the frame beneath and are refused.
QImage renderVideoOverlay(QSize frameSize, const VideoOverlay& overlay, QString* error);

// The object's fade factor 0 .. 1 at timeline time `timeMs`: 0 outside
// [inMs, outMs), linear ramps in and out otherwise.
double videoOverlayOpacity(const VideoOverlay& overlay, qint64 timeMs);

} // namespace glimmora
