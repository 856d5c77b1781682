#pragma once

#include "framesnarerules.h"

#include <QDBusConnection>
#include <QImage>

namespace glimmora::framesnare {

// What both frame streams share.
qint64 monotonicNs();
// Late: the screen saver did not answer within its time; Unknown: it
// answered with an error.
enum class Locked { Yes, No, Unknown, Late };
// Whether the screen is locked; a session without a screen saver never is.
Locked screenLocked(QDBusConnection& bus);
// Waits until the compositor has written `bytes` bytes into `fd`.
bool waitForPixels(int fd, qint64 bytes);
// Writes all of `data` to standard output; false when the reader is gone.
bool writeAll(const uchar* data, qint64 size);
// Sleeps until `deadlineNs` on the monotonic clock, if it lies ahead.
void sleepUntil(qint64 deadlineNs);
// From installStopHandler() on, SIGTERM asks a stream to end at its next
// frame, so that what it set up in the compositor is taken down again.
void installStopHandler();
bool stopRequested();

// One step of the replay stream. Ready: `frame` holds the active window
// fitted and centred, or black when it may not or cannot be shown. Late: the
// compositor did not answer in time, so this step has no frame. Failed: the
// stream must end.
enum class FrameStep { Ready, Late, Failed };
FrameStep captureBlackboxFrame(QDBusConnection& bus, bool includeCursor, qint64 excludedPid, QImage& frame);

// Frame-stream mode: writes frames of the active window to standard output
// at the given rate until a write fails (3) or a frame cannot be made (4).
// A step the compositor answers too late is left out: the reader holds the
// picture before, and notices itself when no frames come any more.
int runFrameStream(const StreamArguments& arguments);

} // namespace glimmora::framesnare
