#pragma once

#include <QStringList>

namespace glimmora {

// The options that go before every "-i" of a media file handed to FFmpeg:
// local files and pipes only, and only the usual media containers, so a file
// that merely claims to be media (a playlist, a concatenation script) cannot
// make FFmpeg open other files or URLs.
QStringList mediaInputOptions();

// The containers of that list, by FFmpeg's demuxer names.
QStringList mediaInputFormats();

// Whether FFmpeg's name of the demuxer that read a file ("mov,mp4,m4a,…",
// as ffprobe reports it) is one of those containers.
bool mediaInputFormatAllowed(const QString& formatName);

} // namespace glimmora
