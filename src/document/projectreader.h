#pragma once

#include "document/documentstate.h"

#include <QSet>
#include <QString>

#include <optional>

struct archive_entry;

namespace glimmora {

// Opens a project file written by saveProject (also the earlier "*.brimlet"
// files) and rebuilds its document. The file may come from anywhere, so
// nothing in it is trusted: the container is checked member by member
// against fixed names, types and size budgets before any byte is kept, and
// the description and pictures are checked key by key before anything is
// decoded. No value on refusal, with one complete message in `*error` when
// `error` is given. Safe on any thread.
std::optional<DocumentState> loadProject(const QString& path, QString* error = nullptr);

namespace detail {

// The name of a ZIP member when the member may be part of a project: an
// allowed name seen for the first time, a plain regular file (no directory,
// no link), not encrypted, with a declared size. No value otherwise.
std::optional<QString> projectMemberName(archive_entry* entry, const QSet<QString>& seen);

} // namespace detail

} // namespace glimmora
