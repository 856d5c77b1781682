#pragma once

#include "framesnarerules.h"

namespace glimmora::framesnare {

// Area-stream mode: writes frames of one area of the workspace to standard
// output as raw BGRx pixels of the frame size, paced at the given rate, until
// a write fails (3) or the compositor refuses the area (4). A locked screen
// gives black frames.
int runAreaStream(const AreaArguments& arguments);

} // namespace glimmora::framesnare
