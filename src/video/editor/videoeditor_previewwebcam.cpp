// The webcam picture the composed preview uses while the video plays and
// the webcam player has no frame for the main picture's time: the newest
// buffered one not after it, else the earliest one buffered, and none that
// lies more than half a second away (a stalled webcam player's last face
// is no stand-in for the moment shown).

#include "video/editor/videoeditor.h"

#include <QVideoFrame>

#include <cstdlib>

namespace glimmora {

namespace {

constexpr qint64 kStandInLimitUs = 500'000;

} // namespace

VideoEditor::PreviewPicture VideoEditor::previewPlayingWebcam(qint64 sourceMs) const
{
    if (!webcamUsable() || webcamFailed || webcamFrames.isEmpty())
        return {};
    // The buffer is sorted by start time.
    const WebcamFrame* chosen = &webcamFrames.first();
    for (const WebcamFrame& entry : webcamFrames) {
        if (entry.startUs > sourceMs * 1000)
            break;
        chosen = &entry;
    }
    if ((chosen->image.isNull() && !chosen->frame.isValid())
        || std::abs(chosen->startUs - sourceMs * 1000) > kStandInLimitUs)
        return {};
    return webcamPicture(chosen);
}

} // namespace glimmora
