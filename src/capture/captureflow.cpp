#include "capture/captureflow.h"

namespace glimmora {

CaptureBackend::~CaptureBackend() = default;
LayerShellSupport::~LayerShellSupport() = default;
CaptureOverlay::~CaptureOverlay() = default;
RecordingPanel::~RecordingPanel() = default;
ScrollCapture::~ScrollCapture() = default;
ScrollPanel::~ScrollPanel() = default;
OriginLookup::~OriginLookup() = default;

} // namespace glimmora
