#pragma once

// Test access to the capture controller of an editor window.

#include "studio/capturecontroller.h"
#include "studio/mainwindow.h"

namespace glimmora {

// The window's capture controller, for planting the stages that no start of
// the window reaches, such as a request out at the service while a text
// recognition runs (a start ends the recognition, and a busy window starts
// none). The controller's own transitions still apply.
inline CaptureController& captureControllerForTesting(const MainWindow& window)
{
    return const_cast<CaptureController&>(window.capture());
}

} // namespace glimmora
