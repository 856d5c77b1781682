#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace glimmora {

// True when neither `path` (made absolute and cleaned) nor any directory
// above it up to the root is a symbolic link. Components that do not exist
// count as no link; a dangling link counts as a link. Reads only.
bool noSymlinks(QString path);

// Reads the whole regular file behind an open descriptor, at most `maxBytes`.
// False for any other kind of file, a read error, or more bytes than allowed
// (also when the file grew after the size check). `*size`, when given,
// receives the size the descriptor reported, -1 when it reported none. The
// descriptor stays open.
bool readOpenRegularFile(int fd, qint64 maxBytes, QByteArray* bytes, qint64* size = nullptr);

// Opens `path` without following a link at its last component, and without
// waiting on a FIFO put in its place, then reads it as readOpenRegularFile.
// Links above the last component are the caller's to check.
bool readRegularFileNoFollow(const QString& path, qint64 maxBytes, QByteArray* bytes);

// Opens `path` for reading into `file` only when the opened descriptor is a
// regular file, so a FIFO or device chosen or swapped in under the name is
// refused at once instead of blocking. `*size`, when given, receives the
// file's size. False, with `file` left closed, otherwise.
bool openRegularFile(const QString& path, QFile* file, qint64* size = nullptr);

} // namespace glimmora
