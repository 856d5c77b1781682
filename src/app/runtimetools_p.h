#pragma once

// Seams of the installed-program rule for its tests; not part of the shipped
// interface.

#include "app/runtimetools.h"

namespace glimmora::detail {

// The rule reads the running executable from this link ("/proc/self/exe").
void setSelfExecutableLinkForTesting(const QString& link);

// The root the installed layout lies under: the program "<root>/usr/bin/
// glimmora" and its media tools in "<root>/usr/lib/glimmora/". Empty (the
// default) is the system's own root, so a staged install (DESTDIR) can be
// checked against the very rule the installed program follows.
void setInstallRootForTesting(const QString& root);

} // namespace glimmora::detail
