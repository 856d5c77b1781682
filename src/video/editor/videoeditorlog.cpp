/*
 * Defines the video editor's logging category, with debug output off by default.
 */
#include "video/editor/videoeditorlog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(videoEditorLog, "glimmora.video.editor", QtInfoMsg)

} // namespace glimmora
