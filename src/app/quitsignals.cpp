/*
 * Carries termination signals from the signal handler to Qt's event loop through a pipe. The
 * handler writes the number as one byte, the notifier wakes the loop, and readPipe emits it. Pipe,
 * counter and previous actions are process-wide because a handler receives no object pointer.
 */
#include "app/quitsignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace glimmora {

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGHUP, SIGINT};

int pipeEnds[2] = {-1, -1};
std::atomic<int> signalsSeen{0};
struct sigaction previousActions[handledSignals.size()];

// Runs in signal context: only async-signal-safe calls.
void onSignal(int number)
{
    // The count does not fall once the first signal is dealt with, so a later one ends the process
    // as well; SIGTERM, 15, gives exit status 143.
    if (signalsSeen.fetch_add(1) >= 1)
        ::_exit(128 + number);
    const unsigned char byte = static_cast<unsigned char>(number);
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    // An open pipe belongs to another instance. This one stays inactive, and its destructor then
    // leaves that pipe and the handlers alone.
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalsSeen = 0;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    // The handlers go in last, when the pipe they write to already exists.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction(handledSignals[i], &action, &previousActions[i]);
    m_active = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_active)
        return;
    // The old handlers return before the pipe closes, so no signal is written to a closed or
    // reused descriptor.
    for (std::size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction(handledSignals[i], &previousActions[i], nullptr);
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    // Empties the pipe; being non-blocking, the read then fails instead of waiting.
    while (::read(pipeEnds[0], &byte, 1) == 1)
        Q_EMIT received(int(byte));
}

} // namespace glimmora

#include "moc_quitsignals.cpp"
