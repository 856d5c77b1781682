#pragma once

#include <QString>

class QByteArray;
class QLockFile;

namespace glimmora {

// KdeConfig reads and writes through KDE's own KConfig where it was found at
// build time, and through the program's own reader and writer otherwise.
// Both keep the class's rules; where KConfig's own reading differs (a
// broken group header, empty groups, groups and keys in its own order, its
// own layout and escapes on a rewrite), KConfig's way holds there.
bool kdeConfigUsesKConfig();

namespace kdeconfigfile {

// How long sync() waits for KDE's own lock of the file before it gives up.
constexpr int lockWaitMs = 1000;

enum class LoadResult { Loaded, Missing, Failed };

// Reads the file as it is now. It is opened without waiting on a FIFO put
// in its place, and only a regular file within the size limit is read. A
// link is followed, as KDE's own programs do: dotfile managers keep these
// files as links.
LoadResult readConfigFile(const QString& filePath, QByteArray* bytes, QString* reason);

// Creates the directory of a configuration file that is about to be
// written, private to its owner as KDE creates it.
bool ensureDirectory(const QString& filePath, QString* reason);

// Takes KDE's lock "<file>.lock", waiting lockWaitMs at most; false with
// `*reason` when another program holds it or it cannot be made.
bool takeLock(QLockFile& lock, const QString& filePath, QString* reason);

} // namespace kdeconfigfile
} // namespace glimmora
