#pragma once

#include <csignal>
#include <functional>

class QProcess;

namespace glimmora {

// Makes a child end with this program, however the program ends: a crash,
// kill -9 or the fast exit on a second quit signal. The kernel sends the
// child `signal` when the program goes. `inChild` runs first in the child,
// between fork and exec (only what is safe there).
//
// The signal comes when the thread that started the child ends, so children
// are started from threads that outlive them: the GUI thread, or a worker
// that waits for its child.
void endWithProgram(QProcess& process, int signal = SIGKILL, std::function<void()> inChild = {});

} // namespace glimmora
