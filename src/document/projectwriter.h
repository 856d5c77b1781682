#pragma once

#include "document/documentstate.h"

#include <QString>

namespace glimmora {

// Writes `state` as a project file at `path`: a ZIP of stored members,
// "document.json" first, then "raster/original.png", the background picture
// and one picture per image object. Every picture is encoded and the
// description measured against the budgets before the target is touched;
// the file is then written beside the target and moved over it, so on false
// (with the complete message in `*error`, which must not be null) whatever
// was at `path` stays as it was. The file is readable by its owner only.
bool saveProject(const QString& path, const DocumentState& state, QString* error);

} // namespace glimmora
