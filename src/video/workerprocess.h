#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace glimmora {

// One FFmpeg child of the composed export, driven with blocking waits of at
// most 50 ms from the export thread so that the shared cancel flag is seen
// promptly. Keeps the last 2000 characters of the child's standard error.
class WorkerProcess {
public:
    explicit WorkerProcess(std::shared_ptr<std::atomic<bool>> cancel);
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    bool start(const QString& program, const QStringList& arguments);
    // Waits for the end, handing every chunk of standard output to
    // `onOutput`; gives up after 120 s without output. True only for a
    // normal exit with code 0 and no cancel.
    bool finish(const std::function<void(const QByteArray&)>& onOutput = {});
    void drain();

    // Reads exactly `size` bytes of standard output into `buffer` (emptied
    // first); false on a short read, a stalled child or a cancel.
    bool readExactly(QByteArray* buffer, qsizetype size);
    // Writes all of `data` to standard input and waits until it is taken.
    // The process's write buffer shares `data` rather than copying it.
    bool writeAll(const QByteArray& data);
    void closeInput();

    bool cancelled() const { return m_cancel->load(); }
    const QString& errorTail() const { return m_tail; }

private:
    // One read of the child's standard output: the bytes read, 0 at its
    // end, -1 (errno set) when there is nothing to read now.
    qint64 readOutput(char* data, qsizetype size);
    // Waits up to 50 ms for output, taking in standard error meanwhile.
    void waitForOutput();
    // All the output there is now.
    QByteArray availableOutput();

    QProcess m_process;
    int m_output = -1; // the read end of the child's standard output
    QString m_tail;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace glimmora
