#include "video/workerprocess.h"

#include "app/childprocess.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <unistd.h>

namespace glimmora {

namespace {

constexpr int pollMs = 50;
constexpr qint64 silenceLimitMs = 119999;
constexpr qsizetype tailLimit = 2000;
// The pipes carry whole frames of megabytes: at the default 64 KiB each
// frame took some sixty turns of writer and reader.
constexpr int pipeBytes = 1 << 20;

} // namespace

WorkerProcess::WorkerProcess(std::shared_ptr<std::atomic<bool>> flag)
    : m_cancel(std::move(flag))
{
    endWithProgram(m_process, SIGKILL, [] {
        // Where the system allows less, the pipes keep their size.
        ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, pipeBytes);
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, pipeBytes);
    });
}

WorkerProcess::~WorkerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool WorkerProcess::start(const QString& program, const QStringList& arguments)
{
    m_process.start(program, arguments, QIODevice::ReadWrite);
    QElapsedTimer clock;
    clock.start();
    while (!m_cancel->load() && clock.elapsed() <= 9999) {
        if (m_process.waitForStarted(pollMs))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    drain();
    return false;
}

bool WorkerProcess::finish(const std::function<void(const QByteArray&)>& onOutput)
{
    QElapsedTimer clock;
    clock.start();
    while (m_process.state() != QProcess::NotRunning && !m_cancel->load() && clock.elapsed() <= silenceLimitMs) {
        m_process.waitForFinished(pollMs);
        drain();
        const QByteArray output = m_process.readAllStandardOutput();
        if (!output.isEmpty()) {
            clock.restart();
            if (onOutput)
                onOutput(output);
        }
    }
    drain();
    return !m_cancel->load() && m_process.state() == QProcess::NotRunning
        && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void WorkerProcess::drain()
{
    const QByteArray error = m_process.readAllStandardError();
    if (error.isEmpty())
        return;
    m_tail += QString::fromUtf8(error);
    if (m_tail.size() > tailLimit)
        m_tail = m_tail.right(tailLimit);
}

bool WorkerProcess::readExactly(QByteArray* buffer, qsizetype size)
{
    buffer->resize(size);
    qsizetype filled = 0;
    QElapsedTimer clock;
    clock.start();
    while (filled < size && !m_cancel->load() && clock.elapsed() <= silenceLimitMs) {
        const qint64 got = m_process.read(buffer->data() + filled, size - filled);
        if (got > 0) {
            filled += got;
            clock.restart();
            continue;
        }
        drain();
        if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0)
            break;
        m_process.waitForReadyRead(pollMs);
    }
    drain();
    return filled == size && !m_cancel->load();
}

bool WorkerProcess::writeAll(const QByteArray& data)
{
    if (m_cancel->load() || m_process.state() != QProcess::Running)
        return false;
    // The QByteArray overload lets a large frame into the buffer without a
    // copy of its megabytes.
    if (m_process.write(data) != data.size())
        return false;
    QElapsedTimer clock;
    clock.start();
    qint64 pending = m_process.bytesToWrite();
    while (pending > 0 && !m_cancel->load() && m_process.state() == QProcess::Running
           && clock.elapsed() <= silenceLimitMs) {
        m_process.waitForBytesWritten(pollMs);
        drain();
        const qint64 now = m_process.bytesToWrite();
        if (now < pending)
            clock.restart();
        pending = now;
    }
    return pending == 0 && !m_cancel->load() && m_process.state() == QProcess::Running;
}

void WorkerProcess::closeInput()
{
    m_process.closeWriteChannel();
}

} // namespace glimmora
