#pragma once

#include <QEvent>

namespace glimmora {

class MainWindow;
class VideoEditor;

// The embedded video editor is made on its first use (a video opened, a
// recorded video handed back), not with the window: it brings the media
// framework up, which the window's first frame does not need.

// Makes the window's video editor now, as its first use would, and returns
// it; the same editor on every later call.
VideoEditor* ensureVideoEditor(MainWindow& window);
// The event through which ensureVideoEditor asks the window; the window
// answers with its editor.
QEvent::Type videoEditorRequestEvent();
struct VideoEditorRequest : QEvent {
    VideoEditorRequest()
        : QEvent(videoEditorRequestEvent())
    {
    }
    VideoEditor* editor = nullptr;
};

} // namespace glimmora
