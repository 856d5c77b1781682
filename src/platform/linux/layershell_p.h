#pragma once

// Internal seam of the layer-shell presenters: not part of the shipped
// interface.

#include "platform/linux/layershell.h"

namespace glimmora::detail {

// Presenters created afterwards use `backend` (not owned) on any platform;
// null restores the normal choice.
void setLayerShellBackendForTesting(LayerShellBackend* backend);

#ifdef GLIMMORA_TEST_LAYER_SHELL
// Test builds only: a backend that reports layer-shell version 4 and shows
// each surface as an ordinary window, full screen where it spans a screen.
// Presenters also take it when GLIMMORA_TEST_LAYER_SHELL is "windowed" in
// the environment, so the real program can run its selection flows on a
// compositor without usable layer-shell surfaces.
LayerShellBackend* windowedLayerShell();
#endif

} // namespace glimmora::detail
