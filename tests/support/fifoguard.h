#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora::test {

// A FIFO at `path` for code that must not wait on one. Should the code under
// test block in opening or reading it, the guard opens and closes the write
// end after `graceMs`, which ends the wait, and records that it had to: a
// test then fails instead of hanging.
class FifoGuard
{
public:
    explicit FifoGuard(const QString& path, int graceMs = 2000)
        : m_path(QFile::encodeName(path))
        , m_valid(::mkfifo(m_path.constData(), 0600) == 0)
    {
        if (!m_valid)
            return;
        m_thread = std::thread([this, graceMs] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
            while (!m_done.load()) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    // Succeeds only while someone waits on the read end.
                    const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        m_released.store(true);
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoGuard()
    {
        m_done.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_valid)
            ::unlink(m_path.constData());
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool isValid() const { return m_valid; }
    // The code under test waited on the FIFO until the guard let it go.
    bool hadToRelease() const { return m_released.load(); }

private:
    QByteArray m_path;
    bool m_valid = false;
    std::atomic_bool m_done{false};
    std::atomic_bool m_released{false};
    std::thread m_thread;
};

} // namespace glimmora::test
