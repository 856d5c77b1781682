#pragma once

// Internals of projectreader that only its own code and its tests use; not part of
// the shipped interface.

#include "document/projectreader.h"

#include <QSet>

#include <optional>

struct archive_entry;

namespace glimmora {

namespace detail {

// The name of a ZIP member when the member may be part of a project: an
// allowed name seen for the first time, a plain regular file (no directory,
// no link), not encrypted, with a declared size. No value otherwise.
std::optional<QString> projectMemberName(archive_entry* entry, const QSet<QString>& seen);

} // namespace detail

} // namespace glimmora
