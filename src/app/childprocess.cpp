#include "app/childprocess.h"

#include <QProcess>

#include <sys/prctl.h>
#include <unistd.h>

namespace glimmora {

void endWithProgram(QProcess& process, int signal, std::function<void()> inChild)
{
    const pid_t program = ::getpid();
    process.setChildProcessModifier([program, signal, inChild = std::move(inChild)] {
        if (inChild)
            inChild();
        if (::prctl(PR_SET_PDEATHSIG, signal) != 0)
            ::_exit(127);
        // The program may have gone before the request took hold.
        if (::getppid() != program)
            ::_exit(127);
    });
}

} // namespace glimmora
