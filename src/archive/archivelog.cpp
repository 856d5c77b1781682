/*
 * Defines the glimmora.archive logging category, whose debug messages are off by default.
 */
#include "archive/archivelog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(archiveLog, "glimmora.archive", QtInfoMsg)

} // namespace glimmora
