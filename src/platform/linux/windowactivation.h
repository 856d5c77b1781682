#pragma once

#include <QString>

class QWindow;

namespace glimmora {

// Activates `window`. On Wayland Qt reads the desktop's activation token from
// XDG_ACTIVATION_TOKEN while the window asks for activation, so the token is
// placed there for exactly that request and the variable is restored after.
// Returns false when nothing was done (no window, wrong thread, or the
// environment could not be set).
bool requestPortalWindowActivation(QWindow* window, const QString& token);

} // namespace glimmora
