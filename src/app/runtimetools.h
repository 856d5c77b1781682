#pragma once

#include <QString>

namespace glimmora {

// Resolves the helper program `name` ("ffmpeg", "ffprobe", "tesseract" or an
// absolute path) to the canonical path of an executable regular file, or a
// null string when it is refused or not found. Outside programs are never
// started by bare name. The installed program takes its media tools only from
// its private library directory; everything else comes from the directory of
// the running executable or the absolute entries of PATH. Keeps no state, so
// any thread may call it and a tool installed meanwhile is found next time.
QString findRuntimeTool(const QString& name);

} // namespace glimmora
