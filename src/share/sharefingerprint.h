#pragma once

#include "document/render.h"
#include "share/sharecontent.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>

namespace glimmora {

// SHA-256 (32 bytes) over everything that decides the file a share would
// produce: the rendered image, or the source video's bytes with the edits
// that shape the export. Empty when cancelled or when the content cannot be
// read or rendered; an empty fingerprint matches nothing. A null `cancel`
// never cancels. Safe on any thread; the source video is streamed in 1 MiB
// chunks and must not change while it is read.
QByteArray shareContentFingerprint(const ShareContent& content,
                                   const std::shared_ptr<std::atomic<bool>>& cancel);

} // namespace glimmora
