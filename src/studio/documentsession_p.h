#pragma once

// Test access to the document session of an editor window.

#include "studio/documentsession.h"
#include "studio/mainwindow.h"

namespace glimmora {

// The window's document session, for planting the archive states that a
// running archive passes through too quickly to be seen, or only when it
// fails: an entry whose write it refused, edits not handed to it yet, an
// entry id it would never issue. The session's own transitions still apply.
inline DocumentSession& documentSessionForTesting(const MainWindow& window)
{
    return const_cast<DocumentSession&>(window.documentSession());
}

} // namespace glimmora
