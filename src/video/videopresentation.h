#pragma once

#include "video/videoproject.h"

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// The single judge of whether a presentation may exist in a project whose
// timeline is `durationMs` long. `error`, when given, is emptied first and
// holds the one message of the first broken rule after a failure.
bool validateVideoPresentation(const VideoPresentation& presentation, qint64 durationMs,
                               QString* error = nullptr);
bool validateVideoWebcamStyle(const VideoWebcamStyle& style, QString* error = nullptr);

// The webcam placement of a newly opened recording: a quarter of the video
// width at the bottom right, at most 96 % of its height, 3 px white border.
VideoWebcamStyle defaultVideoWebcamStyle(QSize videoSize, QSize webcamSize);
// The fill and outline a cursor shape is drawn with unless the user chose.
VideoEffectColors defaultVideoCursorColors(VideoCursorShape shape);

// The presentation object, written in the lowest format version that holds
// what differs from the defaults; an empty object when the presentation
// cannot be written (a background PNG over 2 MiB, an invalid webcam style,
// cursor effects out of range).
QJsonObject videoPresentationToJson(const VideoPresentation& presentation);
// Reads any format version strictly and validates the result for a timeline
// of `durationMs`. On failure `presentation` is left alone and `error` (not
// null) holds the message.
bool videoPresentationFromJson(const QJsonObject& object, qint64 durationMs,
                               VideoPresentation* presentation, QString* error);

} // namespace glimmora
