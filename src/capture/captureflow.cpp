#include "capture/captureflow.h"

namespace glimmora {

CaptureBackend::~CaptureBackend() = default;
ScrollPanel::~ScrollPanel() = default;

} // namespace glimmora
