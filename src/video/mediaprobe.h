#pragma once

#include "video/videoproject.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace glimmora {

// The ffprobe arguments that describe `path` as one JSON object. Only local
// files and pipes may be opened, and only the usual media containers read:
// a playlist, manifest or concatenation script that merely carries a video
// name is refused instead of followed.
QStringList videoProbeArguments(const QString& path);

// Whether the container named in ffprobe's answer is one of those.
bool probedContainerAllowed(const QByteArray& output);

// Reads ffprobe's answer for a video. True: `info` is replaced as a whole
// (its media tracks emptied) and `error` is left alone. False: `info` stays
// as it was and `error` holds the one message that says why the file is not
// a supported video.
bool parseVideoProbe(const QByteArray& output, VideoMediaInfo* info, QString* error);

} // namespace glimmora
