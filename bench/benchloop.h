// Waiting on the event loop and reading this process's CPU time, for the
// benchmarks that measure a player while it runs.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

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

// CPU seconds of this process's live threads, summed by thread name (Qt's
// pool threads are "Thread (pooled)", GStreamer names its streaming threads
// after their elements), so a figure shows where the time went.
inline std::map<std::string, double> threadCpuByName()
{
    std::map<std::string, double> seconds;
    const double tick = double(sysconf(_SC_CLK_TCK));
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return seconds;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream statFile(dir + "/stat");
        std::string stat;
        std::getline(statFile, stat);
        // The name sits in parentheses and may hold spaces; utime and
        // stime are the 12th and 13th fields after it.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 0; i < 13 && rest >> field; ++i) {
            if (i == 11)
                utime = std::stod(field);
            else if (i == 12)
                stime = std::stod(field);
        }
        seconds[stat.substr(open + 1, close - open - 1)] += (utime + stime) / tick;
    }
    closedir(tasks);
    return seconds;
}

// Prints what each thread name used between two snapshots, largest first.
inline void printThreadCpu(const char* label, const std::map<std::string, double>& before,
                           const std::map<std::string, double>& after)
{
    std::multimap<double, std::string, std::greater<>> used;
    for (const auto& [name, total] : after) {
        const auto earlier = before.find(name);
        const double delta = total - (earlier == before.end() ? 0.0 : earlier->second);
        if (delta >= 0.05)
            used.emplace(delta, name);
    }
    std::printf("%s CPU by thread:", label);
    for (const auto& [delta, name] : used)
        std::printf(" %s %.2f s;", name.c_str(), delta);
    std::printf("\n");
}

} // namespace glimmora::bench
