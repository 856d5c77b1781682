/*
 * Defines the logging category, which leaves debug messages off by default.
 */
#include "app/applog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(appLog, "glimmora.app", QtInfoMsg)

} // namespace glimmora
