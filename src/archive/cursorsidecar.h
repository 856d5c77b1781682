#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The archive keeps the cursor sidecar that a screen recording leaves beside
// its video ("<video>.cursor.json"). Judging a sidecar document belongs to
// the video model; the archive reaches it through this one narrow hook, so
// the two sides do not depend on each other's headers.
namespace glimmora::archive {

// Reads the sidecar of `videoPath`. No sidecar: true with `*raw` empty. A
// sidecar that is a link, not a regular file, over 32 MiB, unreadable or not
// a valid sidecar document: false with the message in `*error`. Otherwise
// true with the file's bytes in `*raw`. Must be safe on any thread.
using CursorSidecarReader =
    std::function<bool(const QString& videoPath, QByteArray* raw, QString* error)>;

inline constexpr qint64 CursorSidecarLimit = 33554432;

// Replaces the reader the archive uses (the video model installs its own at
// start-up); an empty function restores the built-in one, which checks the
// file and that it is a JSON object naming its video's "sourceSha256".
void installCursorSidecarReader(CursorSidecarReader reader);

bool readCursorSidecar(const QString& videoPath, QByteArray* raw, QString* error);

// "Die getrennten Cursordaten sind beschädigt oder gehören nicht zu diesem Video."
QString cursorFailureMessage();

} // namespace glimmora::archive
