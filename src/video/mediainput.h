#pragma once

#include <QStringList>

namespace glimmora {

// The options that go before every "-i" of a media file handed to FFmpeg:
// local files and pipes only, and only the usual media containers, so a file
// that merely claims to be media (a playlist, a concatenation script) cannot
// make FFmpeg open other files or URLs.
QStringList mediaInputOptions();

} // namespace glimmora
