/*
 * Hashes a file through one descriptor and hands the digest out only if the file held still. The
 * status taken before the first read is compared with a second one taken after the last, and the
 * bytes read must add up to the first size. Whatever fails leaves the digest empty.
 */
#include "app/filehash.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora {

namespace {

constexpr qsizetype pieceBytes = 1048576;

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The change time is compared as well, since a program can set the modification time back after
// writing but not the change time.
bool unchanged(const struct stat& before, const struct stat& after)
{
    return after.st_size == before.st_size && sameTime(after.st_mtim, before.st_mtim)
        && sameTime(after.st_ctim, before.st_ctim);
}

} // namespace

QByteArray fileSha256(const QString& path, const std::atomic<bool>* cancel)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat before {};
    QByteArray digest;
    if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray piece(pieceBytes, Qt::Uninitialized);
        qint64 total = 0;
        bool ok = true;
        while (ok) {
            if (cancel && cancel->load()) {
                ok = false;
                break;
            }
            const ssize_t got = ::read(fd, piece.data(), size_t(piece.size()));
            // A signal arrived before anything was read; the retry passes the cancel check again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            hash.addData(QByteArrayView(piece.constData(), got));
            total += got;
        }
        struct stat after {};
        if (ok && total == before.st_size && ::fstat(fd, &after) == 0 && unchanged(before, after))
            digest = hash.result();
    }
    ::close(fd);
    return digest;
}

} // namespace glimmora
