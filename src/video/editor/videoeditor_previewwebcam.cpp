// The webcam picture the composed preview uses while the video plays and
// the webcam player has no frame for the main picture's time: the newest
// buffered one not after it, else the earliest one buffered.

#include "video/editor/videoeditor.h"

#include <QVideoFrame>

namespace glimmora {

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
    if (chosen->image.isNull() && !chosen->frame.isValid())
        return {};
    return webcamPicture(chosen);
}

} // namespace glimmora
