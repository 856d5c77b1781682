/*
 * Fetches the cursor data stored beside a video through a replaceable reader. readCursorSidecar()
 * takes the installed reader, or the built-in one when none is set, and `readerLock` guards that
 * choice across threads.
 */
#include "archive/cursorsidecar.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora::archive {

namespace {

QMutex readerLock;
CursorSidecarReader installedReader;

bool failCursor(QString* error)
{
    if (error)
        *error = cursorFailureMessage();
    return false;
}

bool builtInReader(const QString& videoPath, QByteArray* raw, QString* error)
{
    raw->clear();
    const QByteArray native = QFile::encodeName(videoPath + QStringLiteral(".cursor.json"));
    struct stat info {};
    // Only a missing file counts as "no sidecar"; other errors are failures.
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT ? true : failCursor(error);
    if (!S_ISREG(info.st_mode) || info.st_size > CursorSidecarLimit)
        return failCursor(error);
    // The flags also cover a file exchanged for a link or a FIFO since lstat().
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failCursor(error);
    QFile file;
    // QFile takes over the descriptor only when open() succeeds.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failCursor(error);
    }
    // One byte more than allowed reveals a file that grew past the limit after lstat().
    const QByteArray bytes = file.read(CursorSidecarLimit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > CursorSidecarLimit)
        return failCursor(error);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    static const QRegularExpression digest(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    if (!document.isObject()
        || !digest.match(document.object().value(QLatin1String("sourceSha256")).toString())
                .hasMatch())
        return failCursor(error);
    *raw = bytes;
    return true;
}

} // namespace

void installCursorSidecarReader(CursorSidecarReader reader)
{
    QMutexLocker locker(&readerLock);
    installedReader = std::move(reader);
}

bool readCursorSidecar(const QString& videoPath, QByteArray* raw, QString* error)
{
    CursorSidecarReader reader;
    {
        QMutexLocker locker(&readerLock);
        // Copied under the lock but called outside it, so a slow read does not block installing
        // another reader, and a replaced reader lives until its call ends.
        reader = installedReader;
    }
    return reader ? reader(videoPath, raw, error) : builtInReader(videoPath, raw, error);
}

QString cursorFailureMessage()
{
    return QCoreApplication::translate(
        "QObject", "Die getrennten Cursordaten sind beschädigt oder gehören nicht zu diesem Video.");
}

} // namespace glimmora::archive
