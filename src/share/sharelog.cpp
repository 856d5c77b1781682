/*
 * Defines the logging category for sharing, with debug messages off by default.
 */
#include "share/sharelog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(shareLog, "glimmora.share", QtInfoMsg)

} // namespace glimmora
