/*
 * Defines the three logging categories of the platform code, with debug messages off by default.
 */
#include "platform/linux/platformlog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(kwinLog, "glimmora.platform.kwin", QtInfoMsg)
Q_LOGGING_CATEGORY(portalLog, "glimmora.platform.portal", QtInfoMsg)
Q_LOGGING_CATEGORY(platformLog, "glimmora.platform", QtInfoMsg)

} // namespace glimmora
