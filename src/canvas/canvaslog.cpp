/*
 * Defines the canvas logging category, whose debug messages are off by default.
 */
#include "canvas/canvaslog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(canvasLog, "glimmora.canvas", QtInfoMsg)

} // namespace glimmora
