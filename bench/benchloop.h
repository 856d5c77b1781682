// Waiting on the event loop and reading this process's CPU time, for the
// benchmarks that measure a player while it runs.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include <sys/resource.h>

namespace glimmora::bench {

// Runs the event loop until `condition` holds; false when `timeoutMs`
// passed first.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// As waitUntil, but sleeping until the next event (or a look every
// `pollMs`) instead of spinning: a waiting benchmark then takes no CPU time
// from the players it measures, nor adds any to the figures.
inline bool waitSleeping(const std::function<bool()>& condition, int timeoutMs, int pollMs = 2)
{
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    look.setInterval(pollMs);
    look.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// User and system CPU seconds of this process so far.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

} // namespace glimmora::bench
