#pragma once

#include "document/documentstate.h"

#include <QSet>
#include <QString>

#include <optional>

namespace glimmora {

// Opens a project file written by saveProject (also the earlier "*.brimlet"
// files) and rebuilds its document. The file may come from anywhere, so
// nothing in it is trusted: the container is checked member by member
// against fixed names, types and size budgets before any byte is kept, and
// the description and pictures are checked key by key before anything is
// decoded. No value on refusal, with one complete message in `*error` when
// `error` is given. Safe on any thread.
std::optional<DocumentState> loadProject(const QString& path, QString* error = nullptr);

} // namespace glimmora
