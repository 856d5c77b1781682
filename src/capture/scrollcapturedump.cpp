// The one-shot frame dump of an automatic scrolling capture: a trigger file
// that only the user could have written arms the next capture to keep the
// two frames of a stitch that failed for good in a private, empty directory.

#include "capture/scrollcapturecontroller.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace glimmora {
namespace {

// Looked up relative to the opened application data directory, so it is a bare file name without a
// path.
const char TriggerName[] = "scroll-frame-diagnostic-once.json";

// A descriptor closed when it goes out of scope unless released.
struct Descriptor
{
    int fd = -1;
    explicit Descriptor(int value)
        : fd(value)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Hands the descriptor to the caller. The member becomes -1, so the destructor no longer
    // closes it.
    int release() { return std::exchange(fd, -1); }
    // A copy would close the same descriptor number a second time, perhaps after it had been
    // reused.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Owned by the effective user, with no permission bits for group or others: mode 0600 or 0700
// passes, while 0640 fails because 0640 & 077 is 040.
bool privateToUser(const struct stat& info)
{
    return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Creates `name` inside `directory`, never over an existing file.
bool openNewFile(QFile& file, int directory, const char* name)
{
    const int fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // AutoCloseHandle makes the QFile close the descriptor, but only once this open succeeds.
    // Until then it is still ours to close.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool writeImage(int directory, const char* name, const QImage& image)
{
    QFile file;
    // The flush brings buffered write errors, such as a full disk, into the result instead of
    // losing them when the file closes.
    return openNewFile(file, directory, name) && image.save(&file, "PNG") && file.flush();
}

// The dump directory the trigger names, open; -1 when anything is amiss.
int openDumpDirectory(const QByteArray& data)
{
    // The caller reads up to 4097 bytes, so a size of 4097 means the file grew past the limit
    // after its size was checked.
    if (data.size() > 4096)
        return -1;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return -1;
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("schema")).isDouble() || object.value(QStringLiteral("schema")).toDouble() != 1)
        return -1;
    const QDateTime expires = QDateTime::fromString(object.value(QStringLiteral("expires")).toString(), Qt::ISODate);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The expiry may lie at most 30 minutes ahead: at 12:00, 12:30 is accepted, 12:31 and 11:59
    // are refused. A missing or malformed date is invalid and refused too.
    if (!expires.isValid() || expires < now || expires > now.addSecs(1800))
        return -1;
    const QString path = object.value(QStringLiteral("directory")).toString();
    // The canonical path is empty for a missing directory and differs when the path holds a
    // symbolic link or "..", so each of these is refused.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || QFileInfo(path).canonicalFilePath() != path)
        return -1;

    Descriptor directory(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (directory.fd < 0 || ::fstat(directory.fd, &info) != 0 || !S_ISDIR(info.st_mode) || !privateToUser(info))
        return -1;
    // The listing needs its own descriptor because closedir closes the one it was given, while
    // `directory` must stay open for the caller.
    const int listFd = ::openat(directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return -1;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return -1;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty ? directory.release() : -1;
}

} // namespace

void ScrollCaptureController::armFrameDump()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (location.isEmpty())
        return;
    Descriptor parent(
        ::open(QFile::encodeName(location).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (parent.fd < 0)
        return;
    Descriptor trigger(::openat(parent.fd, TriggerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (trigger.fd < 0 || ::fstat(trigger.fd, &info) != 0 || !S_ISREG(info.st_mode) || !privateToUser(info)
        || info.st_size > 4096)
        return;
    // Held until `trigger` closes on return, so it covers reading and unlinking. A second process
    // arming at the same time gives up instead of waiting.
    if (::flock(trigger.fd, LOCK_EX | LOCK_NB) != 0)
        return;
    QByteArray data;
    {
        QFile file;
        if (!file.open(trigger.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return;
        data = file.read(4097);
    }
    // Another process may have used up or replaced the trigger between the open and the lock.
    // Matching device and inode show that the name still refers to the file just read.
    struct stat named {};
    if (::fstatat(parent.fd, TriggerName, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != info.st_dev
        || named.st_ino != info.st_ino)
        return;
    // The trigger works once, even when what it says is refused.
    ::unlinkat(parent.fd, TriggerName, 0);
    m_dumpDirectory = openDumpDirectory(data);
}

void ScrollCaptureController::closeFrameDump()
{
    if (m_dumpDirectory >= 0)
        ::close(std::exchange(m_dumpDirectory, -1));
}

void ScrollCaptureController::writeFrameDump(const QImage& current)
{
    if (m_dumpDirectory < 0)
        return;
    // Taking the descriptor out of the member disarms the dump whatever happens next, so one
    // arming gives at most one attempt.
    Descriptor directory(std::exchange(m_dumpDirectory, -1));
    bool success = !m_lastFrame.isNull() && !current.isNull();
    struct stat info {};
    // Checked again because owner or mode may have changed since the capture was armed.
    success = success && ::fstat(directory.fd, &info) == 0 && privateToUser(info);
    success = success && writeImage(directory.fd, "previous.png", m_lastFrame);
    success = success && writeImage(directory.fd, "current.png", current);
    if (success) {
        QFile metrics;
        const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("phase"), QStringLiteral("stitch")},
                                                          {QStringLiteral("position"), m_currentPosition}})
                                    .toJson(QJsonDocument::Indented);
        // Written last, so this file exists only when both images were written completely.
        success = openNewFile(metrics, directory.fd, "metrics.json") && metrics.write(json) == json.size()
            && metrics.flush();
    }
    diagnostic("frame-dump", {{QStringLiteral("success"), success}});
}

} // namespace glimmora
