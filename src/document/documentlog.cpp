/*
 * Defines the document logging category, with debug messages off by default.
 */
#include "document/documentlog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(documentLog, "glimmora.document", QtInfoMsg)

} // namespace glimmora
