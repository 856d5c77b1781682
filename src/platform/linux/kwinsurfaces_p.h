#pragma once

// Internals of the KWin surface backend that only its own code and its
// tests use; not part of the shipped interface.

#include "platform/linux/kwinsurfaces.h"

namespace glimmora::detail {

// The placer's first report is awaited 20000 ms and a failed one loaded
// again after 2000 ms (then later each time); tests shorten both.
void setKWinSurfaceTimingForTesting(int startTimeoutMs, int retryMs);

} // namespace glimmora::detail
