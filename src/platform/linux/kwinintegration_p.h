#pragma once

// Internals of kwinintegration that only its own code and its tests use; not part of
// the shipped interface.

#include "platform/linux/kwinintegration.h"

namespace glimmora {

namespace detail {
// Jobs end after 5000 ms; tests shorten that to stay fast.
void setKWinJobTimeoutForTesting(int milliseconds);
} // namespace detail

} // namespace glimmora
