#pragma once

#include "framesnarerules.h"

#include <QDBusConnection>
#include <QImage>

namespace glimmora::framesnare {

// Fills `frame` for one step of the stream: the active window fitted and
// centred, or black when it may not or cannot be shown. False when the
// stream must end.
bool captureBlackboxFrame(QDBusConnection& bus, bool includeCursor, qint64 excludedPid, QImage& frame);

// Frame-stream mode: writes frames of the active window to standard output
// at the given rate until a write fails (3) or a frame cannot be made (4).
int runFrameStream(const StreamArguments& arguments);

} // namespace glimmora::framesnare
