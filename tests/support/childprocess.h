#pragma once

// Children of the test process that must not outlive it: each runs in a
// process group of its own, so that stopping it reaches whatever it started,
// and is killed when the test process dies.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// Whether a child's Unix socket at `path` takes connections yet: the sign
// that a server the test started is ready for clients.
inline bool socketAccepts(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace glimmora::test
