#pragma once

// Test access to the archive hand-off of an editor window.

#include "studio/archivehandoff.h"
#include "studio/mainwindow.h"

namespace glimmora {

// The window's archive hand-off, for planting entries the window filed
// besides its document (a capture that went to the clipboard, a frame of
// the video) under ids whose report a test controls. The hand-off's own
// transitions still apply.
inline ArchiveHandOff& archiveHandOffForTesting(const MainWindow& window)
{
    return const_cast<ArchiveHandOff&>(window.archiveHandOff());
}

} // namespace glimmora
