#pragma once

#include <QtGlobal>

namespace glimmora::test {

// The process id that fakes give a window or client of another program:
// above the highest id the kernel hands out, so never this test's own. A
// small fixed id is the test's own now and then, on a machine whose ids
// wrap at 32768, and the test then takes the fake for one of its own.
inline constexpr qint64 foreignPid = 4194305;

} // namespace glimmora::test
