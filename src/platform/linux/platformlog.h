#pragma once

#include <QLoggingCategory>

namespace glimmora {

// Diagnostics of the Linux desktop integration: where it gives up or refuses
// a peer's reply. Warnings show unless QT_LOGGING_RULES says otherwise:
// "glimmora.platform.*=false" silences all three, "glimmora.platform.kwin.warning=false"
// one of them.
// KWin: its scripts, D-Bus interfaces and the capture helper framesnare.
Q_DECLARE_LOGGING_CATEGORY(kwinLog)
// The desktop portals.
Q_DECLARE_LOGGING_CATEGORY(portalLog)
// Everything else: accessibility, recording helpers, window activation.
Q_DECLARE_LOGGING_CATEGORY(platformLog)

} // namespace glimmora
