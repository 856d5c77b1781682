// Bringing the editor to rest before a screen capture that leaves it on
// screen: nothing may move under the capture, and the preview must show the
// frame at the playhead.

#include "video/editor/videoeditor.h"

#include "video/editor/videotoolspanel.h"

namespace glimmora {

bool VideoEditor::prepareEditorCapture()
{
    if (!videoOpen() || m_loading || m_exportDialogOpen || exportRunning() || m_timelineGesturePending)
        return false;
    if (!m_canvasView->commitPendingText())
        return false;
    m_canvasView->finishPresentationDrag();
    m_toolsPanel->finishGesture();
    pause();
    if (m_playback->scrubbing() || m_playback->scrubActive())
        m_playback->cancelScrubbing(true);
    // A frame of another time (after a scrub, or one still on its way) is
    // asked for again: player, webcam picture and preview.
    if (!editorCaptureReady())
        seek(m_playback->playheadMs());
    return true;
}

} // namespace glimmora
