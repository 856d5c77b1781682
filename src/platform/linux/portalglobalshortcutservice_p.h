#pragma once

// Internals of portalglobalshortcutservice that only its own code and its tests use; not part of
// the shipped interface.

#include "platform/linux/portalglobalshortcutservice.h"

namespace glimmora {

namespace detail {
// Reads a "shortcuts" result: a raw D-Bus a(sa{sv}) or anything Qt can
// convert; an empty list otherwise.
PortalShortcutList shortcutList(const QVariant& value);
} // namespace detail

} // namespace glimmora
