/*
 * Checks what a path really leads to before its content is used. noSymlinks inspects the names
 * along a path, while the other functions open first and then ask the descriptor, so that check
 * and read concern the same file even if the name is replaced in between. readRegularFileNoFollow
 * leaves limits and reading to readOpenRegularFile; openRegularFile hands its descriptor to a
 * QFile.
 */
#include "app/nosymlinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora {

bool noSymlinks(QString path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // For /home/a/b this looks at /home/a/b, /home/a, /home and /. The root is its own parent,
    // which ends the loop.
    while (true) {
        if (QFileInfo(current).isSymLink())
            return false;
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return true;
        current = parent;
    }
}

bool readOpenRegularFile(int fd, qint64 maxBytes, QByteArray* bytes, qint64* size)
{
    if (size)
        *size = -1;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (size)
        *size = info.st_size;
    if (maxBytes < 0 || info.st_size > maxBytes)
        return false;
    // One byte beyond the reported size shows a file that grew meanwhile.
    QByteArray content(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (true) {
        // A full buffer may mean more data, so it doubles, up to one byte above the limit. With 10
        // bytes reported and a limit of 100 the sizes run 11, 22, 44, 88, 101, and a total of 101
        // is refused.
        if (total == content.size()) {
            if (total > maxBytes)
                return false;
            content.resize(qsizetype(qMin<qint64>(total * 2, maxBytes + 1)));
        }
        const ssize_t got = ::read(fd, content.data() + total, size_t(content.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes)
        return false;
    // The caller's buffer is assigned only from here on, so a failure leaves it as it was.
    content.truncate(qsizetype(total));
    *bytes = std::move(content);
    return true;
}

bool readRegularFileNoFollow(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = readOpenRegularFile(fd, maxBytes, bytes);
    ::close(fd);
    return ok;
}

bool openRegularFile(const QString& path, QFile* file, qint64* size)
{
    // O_NOCTTY keeps a terminal opened under this name from becoming the controlling one.
    // O_NONBLOCK serves only the open and is cleared before the QFile takes over.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (size)
        *size = info.st_size;
    return true;
}

} // namespace glimmora
