#pragma once

// Internals of translations that only its own code and its tests use; not part of
// the shipped interface.

#include "app/translations.h"

namespace glimmora {

namespace detail {
// Reads the language manifest from `path` instead of the compiled-in one; an
// empty path restores the compiled-in manifest.
void setLanguageManifestForTesting(const QString& path);
} // namespace detail

} // namespace glimmora
