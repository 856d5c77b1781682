#pragma once

#include <QLoggingCategory>

namespace glimmora {

// Diagnostics of the studio window: where it gives up or refuses what it was handed.
// Warnings show unless QT_LOGGING_RULES says otherwise (for example
// "glimmora.studio.warning=false", or "glimmora.*=false" for every library).
Q_DECLARE_LOGGING_CATEGORY(studioLog)

} // namespace glimmora
