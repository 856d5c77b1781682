#pragma once

// Internals of portalemailcomposer that only its own code and its tests use; not part of
// the shipped interface.

#include "platform/linux/portalemailcomposer.h"

namespace glimmora {

namespace detail {
// Shortens the 1,500 ms mail-handler probe limit and the 120 s wait for the
// portal's answer for composers created afterwards; a value below 0 restores
// the default.
void setEmailComposerTimingForTesting(int probeLimitMs, int responseTimeoutMs);
// Sets how long a new composer waits before it asks for the mail handler
// (2,000 ms by default); a value below 0 restores the default.
void setEmailComposerProbeDelayForTesting(int delayMs);
} // namespace detail

} // namespace glimmora
