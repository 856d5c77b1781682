#pragma once

#include <QLoggingCategory>

namespace glimmora {

// Diagnostics of sharing (never a password, token or key): where it gives up or refuses what it was handed.
// Warnings show unless QT_LOGGING_RULES says otherwise (for example
// "glimmora.share.warning=false", or "glimmora.*=false" for every library).
Q_DECLARE_LOGGING_CATEGORY(shareLog)

} // namespace glimmora
