#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace glimmora::detail {

// "Dateigröße: …" of a prepared attachment, with the advice to use a cloud
// link from 20 MiB on.
QString emailAttachmentSizeText(qint64 bytes);

// Called on the worker thread before each chunk the e-mail dialog copies to
// a chosen save target, so tests can cancel in the middle of a copy. Empty
// by default; not to be changed while a copy runs.
void setEmailSaveChunkHookForTesting(std::function<void()> hook);

} // namespace glimmora::detail
