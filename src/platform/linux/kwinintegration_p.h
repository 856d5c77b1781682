#pragma once

// Internals of kwinintegration that only its own code and its tests use; not part of
// the shipped interface.

#include "platform/linux/kwinintegration.h"

namespace glimmora {

namespace detail {
// Jobs end after 15000 ms; tests shorten that to stay fast.
void setKWinJobTimeoutForTesting(int milliseconds);
// A blocked queue asks KWin again after 1000 ms of its own accord.
void setKWinRecheckDelayForTesting(int milliseconds);
// KWin has 6000 ms to confirm an unloaded script gone.
void setKWinUnloadConfirmForTesting(int milliseconds);
} // namespace detail

} // namespace glimmora
