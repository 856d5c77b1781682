#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryFile>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace glimmora::test {

// Collects what the code under test writes to one of the standard streams
// (standard error unless told otherwise) while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(FILE* stream = stderr)
        : m_stream(stream)
        , m_fd(::fileno(stream))
    {
        m_file.open();
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        const int out = ::open(QFile::encodeName(m_file.fileName()).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ::dup2(out, m_fd);
        ::close(out);
    }
    ~StderrCapture()
    {
        std::fflush(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray all() const
    {
        std::fflush(m_stream);
        QFile file(m_file.fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<QByteArray> lines() const { return all().split('\n'); }
    // The capture diagnostic lines, without their line feeds.
    QList<QByteArray> diagnostics() const
    {
        QList<QByteArray> found;
        for (const QByteArray& line : lines()) {
            if (line.contains("capture-diagnostic"))
                found.append(line);
        }
        return found;
    }

private:
    QTemporaryFile m_file;
    FILE* m_stream;
    int m_fd;
    int m_saved = -1;
};

} // namespace glimmora::test
