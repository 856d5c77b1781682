#include "video/workerprocess.h"

#include "app/childprocess.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace glimmora {

namespace {

constexpr int pollMs = 50;
constexpr qint64 silenceLimitMs = 119999;
constexpr qsizetype tailLimit = 2000;
// The pipes carry whole frames of megabytes: at the default 64 KiB each
// frame took some sixty turns of writer and reader.
constexpr int pipeBytes = 1 << 20;
constexpr qsizetype outputChunk = 1 << 16;

} // namespace

WorkerProcess::WorkerProcess(std::shared_ptr<std::atomic<bool>> flag)
    : m_cancel(std::move(flag))
{
}

WorkerProcess::~WorkerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    if (m_output >= 0)
        ::close(m_output);
}

bool WorkerProcess::start(const QString& program, const QStringList& arguments)
{
    // The child's standard output is a pipe of our own, read straight into
    // the caller's buffers: through QProcess every frame was copied once
    // more, out of chunks allocated and freed for each read.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    m_output = ends[0];
    const int childEnd = ends[1];
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    endWithProgram(m_process, SIGKILL, [childEnd] {
        if (::dup2(childEnd, STDOUT_FILENO) < 0)
            ::_exit(127);
        // Where the system allows less, the pipes keep their size.
        ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, pipeBytes);
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, pipeBytes);
    });
    m_process.start(program, arguments, QIODevice::ReadWrite);
    // Only the child writes into it now, so its end ends the output.
    ::close(childEnd);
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

qint64 WorkerProcess::readOutput(char* data, qsizetype size)
{
    for (;;) {
        const ssize_t got = ::read(m_output, data, size_t(size));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            return -1;
    }
}

void WorkerProcess::waitForOutput()
{
    pollfd ready{m_output, POLLIN, 0};
    const int polled = ::poll(&ready, 1, pollMs);
    // Past the output's end there is only the child's own end to wait for.
    const bool ended = polled > 0 && (ready.revents & POLLHUP) != 0 && (ready.revents & POLLIN) == 0;
    // Takes in the child's standard error and notices its end.
    m_process.waitForFinished(ended ? pollMs : 0);
}

QByteArray WorkerProcess::availableOutput()
{
    QByteArray all;
    for (;;) {
        const qsizetype at = all.size();
        all.resize(at + outputChunk);
        const qint64 got = readOutput(all.data() + at, outputChunk);
        all.resize(at + std::max<qint64>(got, 0));
        if (got <= 0)
            return all;
    }
}

bool WorkerProcess::finish(const std::function<void(const QByteArray&)>& onOutput)
{
    QElapsedTimer clock;
    clock.start();
    while (m_process.state() != QProcess::NotRunning && !m_cancel->load() && clock.elapsed() <= silenceLimitMs) {
        waitForOutput();
        drain();
        const QByteArray chunk = availableOutput();
        if (!chunk.isEmpty()) {
            clock.restart();
            if (onOutput)
                onOutput(chunk);
        }
    }
    // What the child wrote last, before it ended.
    const QByteArray rest = availableOutput();
    if (!rest.isEmpty() && onOutput)
        onOutput(rest);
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
        const qint64 got = readOutput(buffer->data() + filled, size - filled);
        if (got > 0) {
            filled += got;
            clock.restart();
            continue;
        }
        // The output ended: the child has gone.
        if (got == 0 || errno != EAGAIN)
            break;
        waitForOutput();
        drain();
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
