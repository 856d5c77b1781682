#include "archive/archivefiles.h"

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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora::archive {

namespace {

constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions PrivateDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool lstatPath(const QString& path, struct stat* info)
{
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), info) == 0;
}

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool saveAtomically(const QString& root, const QString& path, const QByteArray& bytes)
{
    if (!noLinksInside(root, path) || !safeFile(path))
        return false;
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(PrivateFile))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace

bool validId(const QString& id)
{
    // Anchored for real: a plain "$" would also accept a trailing line break.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
        "[0-9]{8}T[0-9]{9}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    return form.match(id).hasMatch();
}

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
    if (parent == absolute)
        return absolute;
    QDir().mkpath(parent);
    const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
    if (canonicalParent.isEmpty())
        return absolute;
    return QDir(canonicalParent).filePath(info.fileName());
}

bool isLink(const QString& path)
{
    struct stat info {};
    return lstatPath(path, &info) && S_ISLNK(info.st_mode);
}

bool noLinksInside(const QString& root, const QString& path)
{
    QString current = cleanAbsolute(path);
    if (root.isEmpty())
        return false;
    if (current != root && !current.startsWith(root + QLatin1Char('/')))
        return false;
    while (true) {
        if (isLink(current))
            return false;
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
    return QFileInfo(root).canonicalFilePath() == root;
}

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
    if (!lstatPath(path, &info))
        return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG(info.st_mode);
}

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

bool isMediaAssetName(const QString& name)
{
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("asset-[a-f0-9]{64}\\.media")));
    return form.match(name).hasMatch();
}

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
    if (!writer.write(thumbnailPicture(image)))
        return false;
    return file.commit();
}

bool readFileInside(const QString& root, const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    if (!noLinksInside(root, path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    // No link at the last element, and a FIFO put in its place must not hang us.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes;
    QByteArray content;
    if (ok) {
        content.resize(qsizetype(info.st_size) + 1);
        qint64 total = 0;
        while (total < content.size()) {
            const ssize_t got = ::read(fd, content.data() + total, size_t(content.size() - total));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            total += got;
            if (total > maxBytes) {
                ok = false; // the file grew past the limit while we read it
                break;
            }
            if (total == content.size())
                content.resize(qMin<qint64>(content.size() * 2, maxBytes + 1));
        }
        content.truncate(qsizetype(total));
    }
    ::close(fd);
    if (ok)
        *bytes = std::move(content);
    return ok;
}

QJsonObject readObject(const QString& root, const QString& path, qint64 maxBytes)
{
    QByteArray bytes;
    if (!readFileInside(root, path, maxBytes, &bytes))
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

QJsonObject videoManifest(const QString& root, const QString& id, bool rootChecked)
{
    if (!validId(id) || (!rootChecked && !safeRoot(root)))
        return {};
    const QString directory = videoDirectory(root, id);
    struct stat info {};
    if (!lstatPath(directory, &info) || !S_ISDIR(info.st_mode))
        return {};
    const QDir dir(directory);
    const QJsonObject manifest =
        readObject(root, dir.filePath(QStringLiteral("manifest.json")), MetadataLimit);
    if (manifest.value(QLatin1String("version")).toInteger(0) != 1)
        return {};
    if (manifest.value(QLatin1String("type")).toString() != QLatin1String("video"))
        return {};
    const QString media = manifest.value(QLatin1String("mediaFile")).toString();
    const qsizetype dot = media.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : media.mid(dot + 1);
    if (media != QLatin1String("media.") + suffix || !supportedVideoSuffix(suffix))
        return {};
    const QString mediaPath = dir.filePath(media);
    if (!noLinksInside(root, mediaPath) || !lstatPath(mediaPath, &info) || !S_ISREG(info.st_mode)
        || info.st_size <= 0)
        return {};
    return manifest;
}

qint64 ownedVideoBytes(const QString& root, const QString& id, const QJsonObject& manifest)
{
    const QDir dir(videoDirectory(root, id));
    const QString media = manifest.value(QLatin1String("mediaFile")).toString();
    qint64 total = 0;
    const QStringList names{media, QStringLiteral("manifest.json"), QStringLiteral("project.json"),
                            QStringLiteral("thumbnail.png"),
                            media.isEmpty() ? QString() : media + QStringLiteral(".cursor.json")};
    struct stat info {};
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const QString path = dir.filePath(name);
        if (noLinksInside(root, path) && lstatPath(path, &info) && S_ISREG(info.st_mode))
            total += info.st_size;
    }
    if (!noLinksInside(root, dir.absolutePath()))
        return total;
    const QStringList assets =
        dir.entryList({QStringLiteral("asset-*.media")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : assets) {
        if (isMediaAssetName(name) && lstatPath(dir.filePath(name), &info) && S_ISREG(info.st_mode))
            total += info.st_size;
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

QString newTrashName()
{
    return QStringLiteral(".trash-") + QUuid::createUuid().toString(QUuid::Id128);
}

bool isLeftoverName(const QString& name)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("\\.(?:write-.{6}|video-write-.{6}|trash-[0-9a-f]{32})")));
    return form.match(name).hasMatch();
}

bool removeTreeInside(const QString& root, const QString& path)
{
    const QString clean = cleanAbsolute(path);
    if (clean == root || !noLinksInside(root, clean))
        return false;
    struct stat info {};
    if (!lstatPath(clean, &info))
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return QFile::remove(clean);
    bool ok = true;
    const QDir dir(clean);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString child = dir.filePath(name);
        if (lstatPath(child, &info) && S_ISDIR(info.st_mode))
            ok = removeTreeInside(root, child) && ok;
        else
            ok = QFile::remove(child) && ok;
    }
    return QDir(root).rmdir(clean) && ok;
}

} // namespace glimmora::archive
