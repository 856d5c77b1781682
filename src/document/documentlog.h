#pragma once

#include <QLoggingCategory>

namespace glimmora {

// Diagnostics of the document model and project files: where it gives up or refuses what it was handed.
// Warnings show unless QT_LOGGING_RULES says otherwise (for example
// "glimmora.document.warning=false", or "glimmora.*=false" for every library).
Q_DECLARE_LOGGING_CATEGORY(documentLog)

} // namespace glimmora
