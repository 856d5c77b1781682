#pragma once

// The hook the composed preview's tests use.

#include "video/editor/videopreviewcomposer.h"

namespace glimmora {

// The request recorded last is for `timelineMs`, as if the playhead had
// moved on while its job ran.
void moveRequestTime(VideoPreviewComposer& composer, qint64 timelineMs);

} // namespace glimmora
