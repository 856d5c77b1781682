#pragma once

#include "video/videoproject.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <atomic>

namespace glimmora {

// Reads the cursor sidecar "<videoPath>.cursor.json" that the screen
// recorder writes beside a video, and checks it against the video: its
// size (unless `videoSize` is (-1, -1)), its duration within 200 ms (unless
// `videoDurationMs` is 0) and the SHA-256 of the video file. Events at or
// after the video's end are dropped. No sidecar is no error: the empty track
// and a visible default. On success `track`, `defaultVisible` and, when
// given, `sidecarBytes` are written; on failure nothing but `error` changes.
// `track`, `defaultVisible` and `error` are required. Raising `cancel`
// (when given) stops the read, which then rejects the sidecar; hashing a
// long recording is the slow part.
bool readTrack(const QString& videoPath, QSize videoSize, qint64 videoDurationMs,
               VideoCursorTrack* track, bool* defaultVisible, QByteArray* sidecarBytes,
               QString* error, const std::atomic<bool>* cancel = nullptr);

// The SHA-256 of a regular file's content as 64 lower-case hexadecimal
// characters, streamed; empty when it cannot be read.
QByteArray sourceHash(const QString& path, const std::atomic<bool>* cancel = nullptr);

// Sets `error` (when given) to the one message of every rejected sidecar.
void failure(QString* error);

} // namespace glimmora
