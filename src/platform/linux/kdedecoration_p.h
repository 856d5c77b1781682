#pragma once

// Internals of kdedecoration that only its own code and its tests use; not part of
// the shipped interface.

#include "platform/linux/kdedecoration.h"

namespace glimmora {

namespace detail {
// The pause between KWin's reconfiguration and the confirming check
// (300 ms); tests shorten it.
void setDecorationSettleDelayForTesting(int milliseconds);
} // namespace detail

} // namespace glimmora
