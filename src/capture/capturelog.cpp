/*
 * Defines the capture logging category, which by default lets info messages and above through.
 */
#include "capture/capturelog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(captureLog, "glimmora.capture", QtInfoMsg)

} // namespace glimmora
