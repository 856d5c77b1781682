#pragma once

// Children of the test process that must not outlive it: each runs in a
// process group of its own, so that stopping it reaches whatever it started,
// and is killed when the test process dies.

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace glimmora::test {

// Runs in the child between fork and exec.
inline void detachAndDieWithParent()
{
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Terminates the child's whole group, kills it after `graceMs`.
inline void stopGroup(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(process.processId());
    if (group > 0)
        ::kill(-group, SIGTERM);
    if (!process.waitForFinished(graceMs)) {
        if (group > 0)
            ::kill(-group, SIGKILL);
        process.waitForFinished(3000);
    }
    // Whatever the leader left behind in its group goes too.
    if (group > 0)
        ::kill(-group, SIGKILL);
}

} // namespace glimmora::test
