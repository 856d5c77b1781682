#pragma once

#include "video/videoproject.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// The overlays array of a video project, embedded images included.
QJsonArray videoOverlaysToJson(const QList<VideoOverlay>& overlays);
// Reads the array strictly and validates it for a timeline of `durationMs`.
// On failure `overlays` is left alone and `error` (not null) holds the
// message of the first broken rule.
bool videoOverlaysFromJson(const QJsonArray& array, qint64 durationMs,
                           QList<VideoOverlay>* overlays, QString* error);
// The rules every overlay list must keep before it enters a timeline, an
// export or an image insertion. `error` may be null.
bool validateVideoOverlays(const QList<VideoOverlay>& overlays, qint64 durationMs,
                           QString* error = nullptr);

} // namespace glimmora
