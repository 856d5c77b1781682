#pragma once

// Internal seam of the layer-shell presenters: not part of the shipped
// interface.

#include "platform/linux/layershell.h"

namespace glimmora::detail {

// Presenters created afterwards use `backend` (not owned) on any platform;
// null restores the normal choice.
void setLayerShellBackendForTesting(LayerShellBackend* backend);

} // namespace glimmora::detail
