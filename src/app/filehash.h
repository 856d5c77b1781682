#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

namespace glimmora {

// The SHA-256 (32 raw bytes) of the regular file at `path`, read in 1 MiB
// pieces from one descriptor. The file is opened without following a link
// at its last component and without waiting on a FIFO put in its place.
// Empty when it is no regular file, cannot be read whole, changes while it
// is read, or `cancel` (when given) is set meanwhile. Safe on any thread.
QByteArray fileSha256(const QString& path, const std::atomic<bool>* cancel = nullptr);

} // namespace glimmora
