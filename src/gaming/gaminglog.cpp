/*
 * Defines the gaming log category, with debug messages off by default.
 */
#include "gaming/gaminglog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(gamingLog, "glimmora.gaming", QtInfoMsg)

} // namespace glimmora
