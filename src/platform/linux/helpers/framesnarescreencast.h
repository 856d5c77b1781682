#pragma once

#include "framesnarerules.h"

namespace glimmora::framesnare {

// Left before the first frame when this session offers no screen cast (no
// such compositor interface, no PipeWire, or no frame from the stream): the
// caller takes the area stream instead.
inline constexpr int screencastUnavailableExit = 5;

// Screencast mode: the compositor casts the area into a PipeWire stream, and
// its frames go to standard output like the area stream's (raw BGRx of the
// frame size, paced at the given rate, the newest frame repeated while the
// screen stands still). With a pointer descriptor the pointer stays out of
// the frames, and each change of it is written there as one line
// "<wall-clock seconds> <x> <y> <1 shown | 0 off the area>", in frame
// pixels. Ends when a write fails (3), the cast ends or breaks (4), or with
// screencastUnavailableExit. A locked screen gives black frames.
int runScreencastStream(const AreaArguments& arguments);

} // namespace glimmora::framesnare
