/*
 * Defines the videoLog category, which by default drops debug messages.
 */
#include "video/videolog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(videoLog, "glimmora.video", QtInfoMsg)

} // namespace glimmora
