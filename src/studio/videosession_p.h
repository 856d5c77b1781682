#pragma once

// Test access to the video session of an editor window.

#include "studio/mainwindow.h"
#include "studio/videosession.h"

namespace glimmora {

// The window's video session, for planting the archive states of the open
// video that only an archive with a stored copy or a refused write would
// give. The session's own transitions still apply.
inline VideoSession& videoSessionForTesting(const MainWindow& window)
{
    return const_cast<VideoSession&>(window.videoSession());
}

} // namespace glimmora
