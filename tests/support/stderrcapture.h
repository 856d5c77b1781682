#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryFile>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace glimmora::test {

// Collects what the code under test writes to standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int out = ::open(QFile::encodeName(m_file.fileName()).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ::dup2(out, 2);
        ::close(out);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray all() const
    {
        std::fflush(stderr);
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
    int m_saved = -1;
};

} // namespace glimmora::test
