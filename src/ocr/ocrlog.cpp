/*
 * Defines the OCR logging category, with debug messages off by default.
 */
#include "ocr/ocrlog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(ocrLog, "glimmora.ocr", QtInfoMsg)

} // namespace glimmora
