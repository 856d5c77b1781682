/*
 * Implements path checks, atomic writes, bounded reads, entry validation and tree removal for an
 * archive directory whose contents are checked rather than assumed. Two layers do the work:
 * functions taking a root and a path examine the path element by element with lstat, while
 * DirectoryHandle descends one name at a time with openat. The root has to be clean and absolute,
 * as canonicalArchiveRoot returns it, because noLinksInside compares paths with the root string as
 * given. Failures come back as false, -1, an invalid handle or an empty object, and some callers
 * also look at errno.
 */
#include "archive/archivefiles.h"

#include "app/nosymlinks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora::archive {

namespace {

constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions PrivateDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Uses lstat rather than stat, so a link is reported as itself and a dangling one is still seen.
// On false, safeFile reads errno to tell a missing file from other failures.
bool lstatPath(const QString& path, struct stat* info)
{
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), info) == 0;
}

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Writes to a temporary file beside the target, which commit renames into place. Each early return
// destroys the QSaveFile uncommitted, so a failed or short write leaves the previous file as it
// was.
bool saveAtomically(const QString& root, const QString& path, const QByteArray& bytes)
{
    if (!noLinksInside(root, path) || !safeFile(path))
        return false;
    QSaveFile file(path);
    // The fallback would write into the existing file when no temporary file can be created, and
    // an interruption could then leave it half written.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(PrivateFile))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// Reads a regular file opened as `fd` of at most `maxBytes` bytes; the file
// may not grow past the limit while it is read.
// One name inside a directory, never a way out of it.
bool plainName(const QString& name)
{
    // The DirectoryHandle methods that take a name test it here before the system call. O_NOFOLLOW
    // guards just the last component, so a name such as "a/b" could still pass through a link at
    // "a".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

// A parse error and a top level that is not an object both give an empty object, so callers cannot
// tell damage from a stored "{}".
QJsonObject parseObject(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

} // namespace

// Tests the shape, not the calendar: eight nines pass as a date. An accepted id holds nothing but
// digits, a to f, "T" and hyphens, so no slash or dot can reach a path built from it.
bool validId(const QString& id)
{
    // '#' a decimal digit, 'x' a lower-case hexadecimal digit, anything else
    // itself: "yyyyMMdd", "T", "HHmmsszzz", "-", a UUID without braces.
    static constexpr char shape[] = "########T#########-xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    // sizeof counts the terminating null, hence the minus one: 8 + 1 + 9 + 1 + 36 = 55 characters.
    constexpr qsizetype length = sizeof(shape) - 1;
    if (id.size() != length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = id.at(i).unicode();
        const bool digit = unit >= u'0' && unit <= u'9';
        const bool ok = shape[i] == '#'   ? digit
                      : shape[i] == 'x' ? digit || (unit >= u'a' && unit <= u'f')
                                        : unit == char16_t(shape[i]);
        if (!ok)
            return false;
    }
    return true;
}

// The format has to stay in step with the shape in validId. The fixed-width UTC time comes first,
// so sorting ids as text sorts them by creation time down to the millisecond.
QString newEntryId()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"))
        + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString canonicalArchiveRoot(const QString& path)
{
    const QString absolute = cleanAbsolute(path);
    const QFileInfo info(absolute);
    const QString parent = info.absolutePath();
    // The file system root is its own parent, so there is nothing above it to resolve.
    if (parent == absolute)
        return absolute;
    // canonicalFilePath is empty for a path that does not exist, so the parent is created first.
    // If that fails, the unresolved path is returned and it is left to ensureRoot to report the
    // trouble.
    QDir().mkpath(parent);
    const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
    if (canonicalParent.isEmpty())
        return absolute;
    // With /home/u linked to /data/u, the path /home/u/arch becomes /data/u/arch, even if arch is
    // itself a link.
    return QDir(canonicalParent).filePath(info.fileName());
}

bool isLink(const QString& path)
{
    struct stat info {};
    return lstatPath(path, &info) && S_ISLNK(info.st_mode);
}

// Climbs from the path towards the root and runs lstat on each element. The answer holds for the
// moment of the check; DirectoryHandle is the stricter way when elements may be swapped in
// between.
bool noLinksInside(const QString& root, const QString& path)
{
    QString current = cleanAbsolute(path);
    if (root.isEmpty())
        return false;
    // The added slash keeps siblings out: with the root /data/arch, the path /data/arch2/x is
    // refused although its text begins the same way.
    if (current != root && !current.startsWith(root + QLatin1Char('/')))
        return false;
    while (true) {
        if (isLink(current))
            return false;
        // Comes after the link test, so the root itself has been examined too. The prefix test
        // above guarantees that dropping one component at a time arrives at the root and ends the
        // loop.
        if (current.size() <= root.size())
            return true;
        current = QFileInfo(current).absolutePath();
    }
}

bool safeRoot(const QString& root)
{
    struct stat info {};
    if (root.isEmpty() || !lstatPath(root, &info) || !S_ISDIR(info.st_mode))
        return false;
    // The lstat above judges the last component alone. Comparing the canonical path also refuses a
    // root that is reached through a link higher up or is not written in clean form.
    return QFileInfo(root).canonicalFilePath() == root;
}

// The order matters: the link test runs before mkpath, which would accept a link to an existing
// directory, and the permissions change only once safeRoot has confirmed a real directory.
bool ensureRoot(const QString& root, QString* error)
{
    const bool ok = !root.isEmpty() && !isLink(root) && QDir().mkpath(root) && safeRoot(root)
        && QFile::setPermissions(root, PrivateDirectory);
    if (!ok && error)
        *error = QCoreApplication::translate(
                     "QObject", "Das private Aufnahmearchiv kann nicht sicher geöffnet werden: %1")
                     .arg(root);
    return ok;
}

bool safeFile(const QString& path)
{
    struct stat info {};
    // A missing file or parent counts as absent and may be created. Another error, such as EACCES,
    // says nothing about what is there and therefore refuses.
    if (!lstatPath(path, &info))
        return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG(info.st_mode);
}

// Joins text without checking it, so an id read from outside has to pass validId first.
QString pathFor(const QString& root, const QString& id, const QString& suffix)
{
    return QDir(root).filePath(id + suffix);
}

QString libraryMetadataPath(const QString& root, const QString& id)
{
    return pathFor(root, id, QStringLiteral(".library.json"));
}

QString videoDirectory(const QString& root, const QString& id)
{
    return pathFor(root, id, QStringLiteral(".video"));
}

// The anchors make the whole name match, so neither a directory prefix nor a trailing extension
// gets through.
bool isMediaAssetName(const QString& name)
{
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("asset-[a-f0-9]{64}\\.media")));
    return form.match(name).hasMatch();
}

// The comparison is case-sensitive: "mp4" is accepted, "MP4" and an empty suffix are not.
bool supportedVideoSuffix(const QString& suffix)
{
    static const QStringList suffixes{QStringLiteral("mp4"), QStringLiteral("mkv"),
                                      QStringLiteral("webm"), QStringLiteral("mov"),
                                      QStringLiteral("avi"), QStringLiteral("m4v")};
    return suffixes.contains(suffix);
}

QString shortDigest(const QByteArray& bytes)
{
    QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    if (digest.size() > 16)
        digest.truncate(16);
    return QString::fromLatin1(digest.toHex());
}

// A missing or mistyped list reads as an empty array, and an element that is not a string becomes
// an empty name, which the form test drops.
QStringList archiveAssets(const QJsonObject& project)
{
    QStringList names;
    const QJsonArray listed = project.value(QLatin1String("archiveAssets")).toArray();
    for (const QJsonValue& value : listed) {
        const QString name = value.toString();
        if (isMediaAssetName(name) && !names.contains(name))
            names.append(name);
    }
    return names;
}

// Works on copies of the nested arrays. A project without "mediaTracks" counts as success, and
// clips without a path are passed over without calling rewrite.
bool rewriteClipPaths(QJsonObject& project, const std::function<QString(const QString& path)>& rewrite)
{
    if (!project.contains(QLatin1String("mediaTracks")))
        return true;
    const QJsonValue tracksValue = project.value(QLatin1String("mediaTracks"));
    if (!tracksValue.isArray())
        return false;
    QJsonArray tracks = tracksValue.toArray();
    for (qsizetype t = 0; t < tracks.size(); ++t) {
        QJsonObject track = tracks.at(t).toObject();
        QJsonArray clips = track.value(QLatin1String("clips")).toArray();
        for (qsizetype c = 0; c < clips.size(); ++c) {
            QJsonObject clip = clips.at(c).toObject();
            const QString path = clip.value(QLatin1String("path")).toString();
            if (path.isEmpty())
                continue;
            const QString replacement = rewrite(path);
            if (replacement.isEmpty())
                return false;
            // Qt's JSON containers hand out values, not references, so the changed clip goes back
            // into its array, the array into its track and the track into the list.
            clip.insert(QLatin1String("path"), replacement);
            clips.replace(c, clip);
        }
        track.insert(QLatin1String("clips"), clips);
        tracks.replace(t, track);
    }
    // The project is changed here for the first time, after the last rewrite succeeded, which is
    // why a refusal leaves it untouched.
    project.insert(QLatin1String("mediaTracks"), tracks);
    return true;
}

bool writeObject(const QString& root, const QString& path, const QJsonObject& object)
{
    return saveAtomically(root, path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool writeBytes(const QString& root, const QString& path, const QByteArray& bytes)
{
    return saveAtomically(root, path, bytes);
}

QImage thumbnailPicture(const QImage& image)
{
    // Taking the smaller value per side prevents enlarging. A 1920 by 1080 image gets bounds of
    // 960 by 640 and comes out as 960 by 540; an 800 by 1280 one gets 800 by 640 and comes out as
    // 400 by 640.
    const QSize bounds(qMin(image.width(), ThumbnailWidth), qMin(image.height(), ThumbnailHeight));
    if (image.width() <= bounds.width() && image.height() <= bounds.height())
        return image;
    return image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool writeThumbnail(const QString& root, const QString& path, const QImage& image)
{
    if (image.isNull() || !noLinksInside(root, path) || !safeFile(path))
        return false;
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(PrivateFile))
        return false;
    QImageWriter writer(&file, "png");
    // Encodes straight into the temporary file, so a failed encode returns before commit and the
    // old thumbnail survives.
    if (!writer.write(thumbnailPicture(image)))
        return false;
    return file.commit();
}

bool readFileInside(const QString& root, const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    if (!noLinksInside(root, path))
        return false;
    return readRegularFileNoFollow(path, maxBytes, bytes);
}

QJsonObject readObject(const QString& root, const QString& path, qint64 maxBytes)
{
    QByteArray bytes;
    if (!readFileInside(root, path, maxBytes, &bytes))
        return {};
    return parseObject(bytes);
}

// O_NOFOLLOW covers the last component alone; links above it are what safeRoot has to rule out
// beforehand. A failed open gives -1 and thus an invalid handle.
DirectoryHandle DirectoryHandle::openRoot(const QString& root)
{
    const int fd = ::open(QFile::encodeName(root).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return DirectoryHandle(fd);
}

DirectoryHandle::~DirectoryHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left with -1, so exactly one handle closes the descriptor.
DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed first, or a loop such as the one in
        // removeTreeInside would leak one per step.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

// An invalid handle yields another invalid handle, so openRoot(root).child(name) can be chained
// and tested once at the end.
DirectoryHandle DirectoryHandle::child(const QString& name) const
{
    if (m_fd < 0 || !plainName(name))
        return {};
    return DirectoryHandle(::openat(m_fd, QFile::encodeName(name).constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool DirectoryHandle::stat(const QString& name, struct ::stat* info) const
{
    if (m_fd < 0 || !plainName(name))
        return false;
    return ::fstatat(m_fd, QFile::encodeName(name).constData(), info, AT_SYMLINK_NOFOLLOW) == 0;
}

// An empty file gives 0, while a missing name, a link or a directory gives -1, so callers can tell
// the two cases apart.
qint64 DirectoryHandle::regularFileSize(const QString& name) const
{
    struct ::stat info {};
    return stat(name, &info) && S_ISREG(info.st_mode) ? qint64(info.st_size) : -1;
}

bool DirectoryHandle::read(const QString& name, qint64 maxBytes, QByteArray* bytes,
                           qint64* size) const
{
    // Set before the first possible return, so the caller never reads a stale size after a
    // failure.
    if (size)
        *size = -1;
    if (m_fd < 0 || !plainName(name))
        return false;
    // A FIFO put in place of the file must not hang us.
    const int fd = ::openat(m_fd, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = readOpenRegularFile(fd, maxBytes, bytes, size);
    ::close(fd);
    return ok;
}

QJsonObject DirectoryHandle::readObject(const QString& name, qint64 maxBytes) const
{
    QByteArray bytes;
    if (!read(name, maxBytes, &bytes))
        return {};
    return parseObject(bytes);
}

QStringList DirectoryHandle::names(const std::function<bool(const char*)>& keep) const
{
    QStringList list;
    // fdopendir takes over the descriptor and closedir closes it, so a duplicate is handed over
    // and m_fd stays usable.
    const int fd = m_fd < 0 ? -1 : ::dup(m_fd);
    if (fd < 0)
        return list;
    // The duplicate shares its read position with m_fd. Without the rewind below, a second call on
    // the same handle would start where the first one ended and find nothing.
    DIR* directory = ::fdopendir(fd);
    if (!directory) {
        ::close(fd);
        return list;
    }
    ::rewinddir(directory);
    while (const dirent* item = ::readdir(directory)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        if (!keep || keep(item->d_name))
            list.append(QFile::decodeName(item->d_name));
    }
    ::closedir(directory);
    return list;
}

namespace {

// The names in the open directory `fd`; its files, links and special files
// are unlinked on the way, so only the subdirectories are returned.
bool unlinkFilesIn(int fd, std::vector<QByteArray>* subdirectories)
{
    const int listing = ::dup(fd);
    DIR* directory = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!directory) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    bool ok = true;
    // Names are collected first and unlinked after the listing is closed, so removals do not
    // disturb readdir. They are copied because readdir may reuse its buffer.
    std::vector<QByteArray> files;
    while (const dirent* item = ::readdir(directory)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        struct ::stat info {};
        // A name that cannot be examined is skipped without clearing ok. If it is still there
        // later, removing this directory fails and reports it.
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        (S_ISDIR(info.st_mode) ? subdirectories : &files)->emplace_back(item->d_name);
    }
    ::closedir(directory);
    // The unlink stands before "&& ok", so an earlier failure does not stop the remaining files
    // from being removed. A file that has already vanished counts as removed.
    for (const QByteArray& name : files)
        ok = (::unlinkat(fd, name.constData(), 0) == 0 || errno == ENOENT) && ok;
    return ok;
}

} // namespace

// For a tree top/a/b plus a file top/f: entering top unlinks f and queues a, then a queues b. With
// b empty, the walk climbs to a and removes b, climbs to top and removes a, and finally removes
// top through m_fd. A name that does not exist counts as success.
bool DirectoryHandle::removeTree(const QString& name) const
{
    if (m_fd < 0 || !plainName(name))
        return false;
    const QByteArray top = QFile::encodeName(name);
    struct ::stat info {};
    if (::fstatat(m_fd, top.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(m_fd, top.constData(), 0) == 0 || errno == ENOENT;

    // Depth first with one descriptor open at a time: each level keeps its
    // identity and the subdirectories still to clear, and the walk climbs
    // back through ".." only where that leads to the very directory it came
    // from. Nothing is ever looked up by a path, so no depth is too deep.
    struct Level {
        // Device and inode together identify a directory whatever its name, which lets the climb
        // verify where ".." has led.
        dev_t device;
        ino_t inode;
        QByteArray name;
        std::vector<QByteArray> subdirectories;
    };
    std::vector<Level> levels;
    bool ok = true;
    int fd = ::openat(m_fd, top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Works on the directory that fd refers to at the time of the call, so fd has to be switched
    // before entering. It records the identity, unlinks the files and pushes a level; false means
    // that fstat failed and no level was added.
    const auto enter = [&](const QByteArray& entered) {
        struct ::stat here {};
        if (::fstat(fd, &here) != 0)
            return false;
        Level level{here.st_dev, here.st_ino, entered, {}};
        ok = unlinkFilesIn(fd, &level.subdirectories) && ok;
        levels.push_back(std::move(level));
        return true;
    };
    if (fd < 0 || !enter(top)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    while (!levels.empty()) {
        if (!levels.back().subdirectories.empty()) {
            // Moved out into a local before enter pushes a new level, since push_back may
            // reallocate the vector that holds it.
            const QByteArray child = std::move(levels.back().subdirectories.back());
            levels.back().subdirectories.pop_back();
            const int below =
                ::openat(fd, child.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A directory that exists but cannot be opened makes the plain unlink fail too, so ok
            // becomes false. The walk still goes on with its siblings.
            if (below < 0) {
                // Gone, or no longer a directory: unlink whatever stands there.
                if (errno != ENOENT)
                    ok = (::unlinkat(fd, child.constData(), 0) == 0 || errno == ENOENT) && ok;
                continue;
            }
            ::close(fd);
            fd = below;
            if (!enter(child)) {
                ::close(fd);
                return false;
            }
            continue;
        }
        // The topmost directory is not left through ".."; it is removed after the loop by its name
        // in m_fd.
        if (levels.size() == 1)
            break;
        // The child is still open at this point, so ".." is resolved from the directory itself and
        // not from a remembered path.
        const int above = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = above;
        struct ::stat there {};
        const Level& parent = levels[levels.size() - 2];
        if (fd < 0 || ::fstat(fd, &there) != 0 || there.st_dev != parent.device
            || there.st_ino != parent.inode) {
            // Moved while we worked: stop rather than clear a stranger's tree.
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        // Its contents are gone by now, so this normally succeeds. If something was left behind,
        // the removal fails and ok records it while the walk continues.
        ok = ::unlinkat(fd, levels.back().name.constData(), AT_REMOVEDIR) == 0 && ok;
        levels.pop_back();
    }
    ::close(fd);
    // The removal is tried even when ok is already false; the result is true only if each recorded
    // step succeeded as well.
    return ::unlinkat(m_fd, top.constData(), AT_REMOVEDIR) == 0 && ok;
}

// The caller owns the returned descriptor, and closing it releases the lock. The file is not
// truncated, so existing content stays.
int DirectoryHandle::openLocked(const QString& name) const
{
    if (m_fd < 0 || !plainName(name))
        return -1;
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting on a special file,
    // which the fstat test then rejects.
    const int fd = ::openat(m_fd, QFile::encodeName(name).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct ::stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, and the caller needs the reason from flock to recognise a
        // lock held elsewhere.
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

// Validates the id before building a name from it. A missing root or entry directory needs no test
// here, because the invalid handle makes the overload return an empty object.
QJsonObject videoManifest(const QString& root, const QString& id, bool rootChecked)
{
    if (!validId(id) || (!rootChecked && !safeRoot(root)))
        return {};
    return videoManifest(DirectoryHandle::openRoot(root).child(id + QStringLiteral(".video")));
}

QJsonObject videoManifest(const DirectoryHandle& entry)
{
    if (!entry.isValid())
        return {};
    const QJsonObject manifest = entry.readObject(QStringLiteral("manifest.json"), MetadataLimit);
    // A missing or non-integer version falls back to 0 and is refused like an unknown one.
    if (manifest.value(QLatin1String("version")).toInteger(0) != 1)
        return {};
    if (manifest.value(QLatin1String("type")).toString() != QLatin1String("video"))
        return {};
    const QString media = manifest.value(QLatin1String("mediaFile")).toString();
    const qsizetype dot = media.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : media.mid(dot + 1);
    // Rebuilding the name from its suffix admits one form only. "media.mp4" passes, while
    // "x/media.mp4" and "media.old.mp4" both have the suffix mp4 but differ from the rebuilt name.
    if (media != QLatin1String("media.") + suffix || !supportedVideoSuffix(suffix))
        return {};
    // Refuses an empty media file (0) as well as a missing one or a link (-1).
    if (entry.regularFileSize(media) <= 0)
        return {};
    return manifest;
}

qint64 ownedVideoBytes(const QString& root, const QString& id, const QJsonObject& manifest)
{
    if (!validId(id))
        return 0;
    return ownedVideoBytes(DirectoryHandle::openRoot(root).child(id + QStringLiteral(".video")),
                           manifest);
}

qint64 ownedVideoBytes(const DirectoryHandle& entry, const QJsonObject& manifest)
{
    const QString media = manifest.value(QLatin1String("mediaFile")).toString();
    qint64 total = 0;
    // Without a media name the first and last elements are empty; plainName refuses those, so they
    // give -1 and add nothing.
    const QStringList names{media, QStringLiteral("manifest.json"), QStringLiteral("project.json"),
                            QStringLiteral("thumbnail.png"),
                            media.isEmpty() ? QString() : media + QStringLiteral(".cursor.json")};
    for (const QString& name : names)
        total += qMax<qint64>(0, entry.regularFileSize(name));
    // Asset copies are found by listing the directory instead of reading the project, so copies
    // the project no longer names are counted too.
    const QStringList present = entry.names();
    for (const QString& name : present) {
        if (isMediaAssetName(name))
            total += qMax<qint64>(0, entry.regularFileSize(name));
    }
    return total;
}

bool hasNoControlCharacters(const QString& text)
{
    for (const QChar unit : text) {
        if (unit.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

namespace {

// Marks that reorder the text around them, so a label or tag could show
// something other than what it holds.
bool isBidiControl(char16_t unit)
{
    return unit == 0x061C || unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E)
        || (unit >= 0x2066 && unit <= 0x2069);
}

} // namespace

// Unlike cleanedArchiveText, this keeps line breaks and other control characters and sets no
// length limit.
QString withoutBidiControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar unit : text) {
        if (!isBidiControl(unit.unicode()))
            out.append(unit);
    }
    return out;
}

// The limit applies to the output, so dropped marks use none of it. With a limit of 3, "a", a line
// feed, "b", "c" becomes "a b".
QString cleanedArchiveText(const QString& text, int limit)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), limit));
    for (const QChar unit : text) {
        if (out.size() >= limit)
            break;
        if (isBidiControl(unit.unicode()))
            continue;
        const QChar::Category category = unit.category();
        const bool breaking = category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
        out.append(breaking ? QChar(QLatin1Char(' ')) : unit);
    }
    // A cut never leaves half of a surrogate pair behind.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

// The count is checked before blanks are dropped, so 65 tags fail even if some are empty. The list
// " a ", "a", "" adds a single "a". On false, tags accepted before the bad one are already in the
// output list.
bool normalizeTags(const QStringList& tags, QStringList* out)
{
    if (tags.size() > TagCountLimit)
        return false;
    for (const QString& tag : tags) {
        const QString cleaned = tag.trimmed();
        if (cleaned.size() > TagLengthLimit || !hasNoControlCharacters(cleaned))
            return false;
        if (cleaned.isEmpty() || out->contains(cleaned))
            continue;
        out->append(cleaned);
    }
    return true;
}

// Id128 gives 32 hexadecimal digits without hyphens, the form isLeftoverName expects, so the two
// have to change together. The leading dot keeps the name from ever passing validId.
QString newTrashName()
{
    return QStringLiteral(".trash-") + QUuid::createUuid().toString(QUuid::Id128);
}

bool isLeftoverName(const QString& name)
{
    // Matches whole names with exact lengths: ".write-" needs six more characters, so a longer or
    // shorter tail is left alone, and so is the store's lock file.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.(?:write-.{6}|video-write-.{6}|trash-[0-9a-f]{32})")));
    return form.match(name).hasMatch();
}

bool removeTreeInside(const QString& root, const QString& path)
{
    const QString clean = cleanAbsolute(path);
    // The root itself is refused, so a wrong path cannot clear the whole archive.
    if (clean == root || !noLinksInside(root, clean))
        return false;
    // Down to the parent one name at a time, so a link put in meanwhile
    // stops the walk instead of leading it out of the archive.
    const QStringList names = QDir(root).relativeFilePath(clean).split(QLatin1Char('/'));
    DirectoryHandle parent = DirectoryHandle::openRoot(root);
    // Stops before the last name, which removeTree handles in its parent. For x/y/z below the
    // root, x and y are opened and z is removed inside y.
    for (qsizetype i = 0; i + 1 < names.size() && parent.isValid(); ++i)
        parent = parent.child(names.at(i));
    // A parent that does not exist means there is nothing to remove, which counts as success;
    // other reasons fail.
    if (!parent.isValid())
        return errno == ENOENT;
    return parent.removeTree(names.last());
}

} // namespace glimmora::archive
