#pragma once

// The stacks of a program under test that crashed. A crash that happens
// once in many runs is found out only from what it left: the program may
// leave a core file in its working directory, and once it has crashed the
// stacks of all its threads are printed as a test warning.

#include <QProcess>

namespace glimmora::test {

// Call before `process` starts: it may write a core file (the machine's
// pattern is "core" in the working directory), and when it ends by a crash
// that left one, gdb prints the threads' stacks and the file is removed.
void reportCrashStacks(QProcess& process);

} // namespace glimmora::test
