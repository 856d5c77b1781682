#pragma once

// Internals of applicationactivation that only its own code and its tests use; not part of
// the shipped interface.

#include "platform/linux/applicationactivation.h"

namespace glimmora {

namespace detail {
// Whether a live process of this program and this user holds the lock file
// "instance.lock" in `dataDirectory` (a starting first instance).
bool liveInstanceHoldsLock(const QString& dataDirectory);
// The user id that callers of Activate must have; tests pretend to be someone
// else to see a foreign caller refused. A negative value restores getuid().
void setOwnUserIdForTesting(qint64 uid);
} // namespace detail

} // namespace glimmora
