/*
 * Holds the out-of-line virtual destructors of the capture component interfaces and pulls in the
 * moc code for captureflow.h.
 */
#include "capture/captureflow.h"
#include "capture/scrollcomponents.h"

namespace glimmora {

CaptureBackend::~CaptureBackend() = default;
ScrollPanel::~ScrollPanel() = default;
ScrollCapture::~ScrollCapture() = default;
WindowCatalog::~WindowCatalog() = default;
ScrollPositioner::~ScrollPositioner() = default;

} // namespace glimmora

#include "moc_captureflow.cpp"
