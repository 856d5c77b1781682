/*
 * Defines the studio's logging category, enabled from info level upwards.
 */
#include "studio/studiolog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(studioLog, "glimmora.studio", QtInfoMsg)

} // namespace glimmora
