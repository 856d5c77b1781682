#include "capture/captureflow.h"

namespace glimmora {

CaptureBackend::~CaptureBackend() = default;
RecordingPanel::~RecordingPanel() = default;
ScrollPanel::~ScrollPanel() = default;

} // namespace glimmora
