// Bringing the editor to rest before a screen capture that leaves it on
// screen: nothing may move under the capture, and the preview must show the
// frame at the playhead.

#include "video/editor/videoeditor.h"

#include "video/editor/videotoolspanel.h"

namespace glimmora {

bool VideoEditor::prepareEditorCapture()
{
    if (!videoOpen() || loading || exportDialogOpen || exportRunning() || timelineGesturePending)
        return false;
    if (!canvasView->commitPendingText())
        return false;
    canvasView->finishPresentationDrag();
    toolsPanel->finishGesture();
    pause();
    if (scrubbing || scrubActive)
        cancelScrubSeeking(true);
    // A frame of another time (after a scrub, or one still on its way) is
    // asked for again: player, webcam picture and preview.
    if (!editorCaptureReady())
        seek(playheadMs);
    return true;
}

} // namespace glimmora
