#pragma once

// Notes when the processes that carry a real-time stream could not run. A
// thread reads, every 20 ms, how long the threads of the watched processes
// (this one, where GStreamer's threads run, and, say, the sound server) have
// waited on a run queue (the kernel's schedstat), and records each interval
// in which one of them was ready to run but waited for half of it or more,
// as an interval on the caller's clock (a SinkRecording's, say). A test that listens to the
// stream can then tell a gap the machine made, when the stream's threads
// were ready but got no processor, from a gap the program made.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace glimmora::test {

class SchedulingWatch
{
public:
    // `clock` gives milliseconds on the caller's clock and is called from
    // the watch's thread; `processes` are watched besides this one.
    explicit SchedulingWatch(std::function<qint64()> clock, QList<qint64> processes = {})
        : m_clock(std::move(clock)), m_processes(std::move(processes) << qint64(::getpid())),
          m_thread([this] { watch(); })
    {
    }
    ~SchedulingWatch() { stop(); }
    SchedulingWatch(const SchedulingWatch&) = delete;
    SchedulingWatch& operator=(const SchedulingWatch&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Whether the watched processes were held up during [fromMs, toMs], or
    // so shortly before it that a stream's buffer of `bufferMs` ran dry.
    bool heldUpWithin(qint64 fromMs, qint64 toMs, qint64 bufferMs) const
    {
        const std::lock_guard lock(m_mutex);
        for (const QPair<qint64, qint64>& interval : m_heldUp) {
            if (interval.first <= toMs && interval.second + bufferMs >= fromMs)
                return true;
        }
        return false;
    }

    // How long in all the watched processes were held up.
    qint64 heldUpMs() const
    {
        const std::lock_guard lock(m_mutex);
        qint64 total = 0;
        for (const QPair<qint64, qint64>& interval : m_heldUp)
            total += interval.second - interval.first;
        return total;
    }

private:
    // Nanoseconds each thread of the watched processes has waited to run.
    QHash<QString, qint64> waited() const
    {
        QHash<QString, qint64> threads;
        for (qint64 pid : m_processes) {
            const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
            for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
                if (fields.size() >= 2)
                    threads.insert(task, fields.at(1).toLongLong());
            }
        }
        return threads;
    }

    void watch()
    {
        constexpr qint64 periodMs = 20;
        qint64 before = m_clock();
        QHash<QString, qint64> waitedBefore = waited();
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
            const qint64 now = m_clock();
            const QHash<QString, qint64> waitedNow = waited();
            qint64 longest = 0;
            for (auto it = waitedNow.cbegin(); it != waitedNow.cend(); ++it)
                longest = std::max(longest, it.value() - waitedBefore.value(it.key(), it.value()));
            // A thread that was ready to run for half the time, or this
            // one itself late.
            const bool heldUp = longest / 1000000 * 2 >= now - before || now - before > periodMs + 40;
            if (heldUp) {
                const std::lock_guard lock(m_mutex);
                m_heldUp.append({before, now});
            }
            before = now;
            waitedBefore = waitedNow;
        }
    }

    std::function<qint64()> m_clock;
    const QList<qint64> m_processes;
    mutable std::mutex m_mutex;
    QList<QPair<qint64, qint64>> m_heldUp;
    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: it starts once the members above exist
};

} // namespace glimmora::test
