#include "video/workerprocess.h"

#include "app/childprocess.h"

#include <QElapsedTimer>

namespace glimmora {

namespace {

constexpr int pollMs = 50;
constexpr qint64 silenceLimitMs = 119999;
constexpr qsizetype tailLimit = 2000;

} // namespace

WorkerProcess::WorkerProcess(std::shared_ptr<std::atomic<bool>> flag)
    : cancel(std::move(flag))
{
    endWithProgram(process);
}

WorkerProcess::~WorkerProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool WorkerProcess::start(const QString& program, const QStringList& arguments)
{
    process.start(program, arguments, QIODevice::ReadWrite);
    QElapsedTimer clock;
    clock.start();
    while (!cancel->load() && clock.elapsed() <= 9999) {
        if (process.waitForStarted(pollMs))
            return true;
        if (process.state() == QProcess::NotRunning)
            break;
    }
    drain();
    return false;
}

bool WorkerProcess::finish(const std::function<void(const QByteArray&)>& onOutput)
{
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && !cancel->load() && clock.elapsed() <= silenceLimitMs) {
        process.waitForFinished(pollMs);
        drain();
        const QByteArray output = process.readAllStandardOutput();
        if (!output.isEmpty()) {
            clock.restart();
            if (onOutput)
                onOutput(output);
        }
    }
    drain();
    return !cancel->load() && process.state() == QProcess::NotRunning
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void WorkerProcess::drain()
{
    const QByteArray error = process.readAllStandardError();
    if (error.isEmpty())
        return;
    tail += QString::fromUtf8(error);
    if (tail.size() > tailLimit)
        tail = tail.right(tailLimit);
}

bool WorkerProcess::readExactly(QByteArray* buffer, qsizetype size)
{
    buffer->resize(size);
    qsizetype filled = 0;
    QElapsedTimer clock;
    clock.start();
    while (filled < size && !cancel->load() && clock.elapsed() <= silenceLimitMs) {
        const qint64 got = process.read(buffer->data() + filled, size - filled);
        if (got > 0) {
            filled += got;
            clock.restart();
            continue;
        }
        drain();
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        process.waitForReadyRead(pollMs);
    }
    drain();
    return filled == size && !cancel->load();
}

bool WorkerProcess::writeAll(const QByteArray& data)
{
    if (cancel->load() || process.state() != QProcess::Running)
        return false;
    // The QByteArray overload lets a large frame into the buffer without a
    // copy of its megabytes.
    if (process.write(data) != data.size())
        return false;
    QElapsedTimer clock;
    clock.start();
    qint64 pending = process.bytesToWrite();
    while (pending > 0 && !cancel->load() && process.state() == QProcess::Running
           && clock.elapsed() <= silenceLimitMs) {
        process.waitForBytesWritten(pollMs);
        drain();
        const qint64 now = process.bytesToWrite();
        if (now < pending)
            clock.restart();
        pending = now;
    }
    return pending == 0 && !cancel->load() && process.state() == QProcess::Running;
}

void WorkerProcess::closeInput()
{
    process.closeWriteChannel();
}

} // namespace glimmora
