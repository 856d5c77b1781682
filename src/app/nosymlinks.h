#pragma once

#include <QString>

namespace glimmora {

// True when neither `path` (made absolute and cleaned) nor any directory
// above it up to the root is a symbolic link. Components that do not exist
// count as no link; a dangling link counts as a link. Reads only.
bool noSymlinks(QString path);

} // namespace glimmora
