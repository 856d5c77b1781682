// The editor's event lines: one compact JSON object per line on standard
// output, so that a process that starts the program can follow captures and
// imports without reading the interface.

#include "studio/mainwindow_p.h"

#include <QJsonDocument>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <stdio_ext.h>

namespace glimmora {

void eventLog(const QJsonObject& event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);

    // A reader that went away must cost the line, not the program: SIGPIPE
    // is held back for this thread during the write, and one that the write
    // raised is taken before the mask is restored.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    std::fprintf(stdout, "%s\n", line.constData());
    const bool written = std::fflush(stdout) == 0;

    if (!written) {
        // What could not be written never reaches anyone; it must not come
        // out later in front of another line either.
        __fpurge(stdout);
        std::clearerr(stdout);
        if (!alreadyPending) {
            const timespec noWait{0, 0};
            int taken = 0;
            do {
                taken = sigtimedwait(&pipeSignal, nullptr, &noWait);
            } while (taken < 0 && errno == EINTR);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace glimmora
