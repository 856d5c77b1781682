#pragma once

// Internals of autostart that only its own code and its tests use; not part of
// the shipped interface.

#include "app/autostart.h"

namespace glimmora {

namespace detail {
// Runs after the new entry is written and before it is verified and
// committed; lets tests change the file in between. Empty: nothing runs.
void setAutostartBeforeCommitHookForTesting(std::function<void()> hook);
} // namespace detail

} // namespace glimmora
