#pragma once

#include "document/documentstate.h"

#include <QByteArray>
#include <QColor>
#include <QString>

namespace glimmora {

// Renders the document and writes it to `path` as "PNG" or "JPEG"/"jpg" (any
// case). A PNG keeps its alpha channel; a JPEG is laid on `background`, which
// must be fully opaque, and saved at quality 95. The file is replaced
// atomically: on any failure (false, with the message in `error`) an
// existing file stays as it was and nothing partial is left behind.
bool exportRaster(const QString& path, const DocumentState& state, const QByteArray& format,
                  QColor background, QString* error = nullptr);

} // namespace glimmora
