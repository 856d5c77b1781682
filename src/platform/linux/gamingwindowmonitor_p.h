#pragma once

#include "platform/linux/gamingwindowmonitor.h"

namespace glimmora {

// The plug-in name of the current run's script inside KWin; empty while the
// monitor is idle. For tests that ask KWin whether the script is loaded.
QString gamingWindowMonitorScriptName(const GamingWindowMonitor& monitor);

} // namespace glimmora
