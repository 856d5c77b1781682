#include "archive/archivefiles.h"
#include "archive/capturearchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace glimmora {

using namespace archive;

namespace {

bool statPath(const QString& path, struct stat* info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

int digits(const QString& text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (text.at(i).unicode() - '0');
    return value;
}

// The capture time from a valid id: "yyyyMMdd", "T", "HHmmsszzz", in UTC.
// An impossible date or time gives an invalid value.
QDateTime createdFromId(const QString& id)
{
    const QDate date(digits(id, 0, 4), digits(id, 4, 2), digits(id, 6, 2));
    const QTime time(digits(id, 9, 2), digits(id, 11, 2), digits(id, 13, 2), digits(id, 15, 3));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

QString timeLabel(const QLocale& locale, const QDateTime& created)
{
    return locale.toString(created.toLocalTime(), QLocale::ShortFormat);
}

bool endsWithIgnoringCase(const QString& name, QLatin1String suffix)
{
    return name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive);
}

// Adds what the entry's library metadata says about it. A missing, linked,
// unreadable or other-version file leaves the fields at their defaults.
void applyLibraryMetadata(const QString& root, CaptureArchiveEntry* entry)
{
    const QString path = libraryMetadataPath(root, entry->id);
    struct stat info {};
    if (!statPath(path, &info) || !S_ISREG(info.st_mode))
        return;
    entry->storageBytes += info.st_size;
    const QJsonObject metadata = readObject(root, path, MetadataLimit);
    if (metadata.value(QLatin1String("version")).toInteger(0) != 1)
        return;
    const QJsonValue tagValue = metadata.value(QLatin1String("tags"));
    if (tagValue.isArray()) {
        const QJsonArray array = tagValue.toArray();
        if (array.size() <= TagCountLimit) {
            QStringList raw;
            for (const QJsonValue& tag : array) {
                if (tag.isString())
                    raw.append(tag.toString());
            }
            QStringList cleaned;
            if (normalizeTags(raw, &cleaned))
                entry->tags = cleaned;
        }
    }
    entry->application = metadata.value(QLatin1String("application")).toString().left(OriginLimit);
    entry->website = metadata.value(QLatin1String("website")).toString().left(OriginLimit);
    entry->stepCapture = metadata.value(QLatin1String("stepCapture")).toBool(false);
}

} // namespace

QList<CaptureArchiveEntry> CaptureArchive::entries() const
{
    QList<CaptureArchiveEntry> list;
    if (!safeRoot(m_root))
        return list;

    QStringList projectNames;
    QStringList videoNames;
    if (DIR* directory = ::opendir(QFile::encodeName(m_root).constData())) {
        while (const dirent* item = ::readdir(directory)) {
            if (item->d_name[0] == '.')
                continue;
            const QString name = QFile::decodeName(item->d_name);
            if (endsWithIgnoringCase(name, QLatin1String(".glimmora")))
                projectNames.append(name);
            else if (endsWithIgnoringCase(name, QLatin1String(".video")))
                videoNames.append(name);
        }
        ::closedir(directory);
    }

    const QLocale locale;
    const QDir root(m_root);
    list.reserve(projectNames.size() + videoNames.size());
    struct stat info {};
    for (const QString& name : std::as_const(projectNames)) {
        CaptureArchiveEntry entry;
        entry.id = name.left(name.lastIndexOf(QLatin1Char('.')));
        if (!validId(entry.id))
            continue;
        entry.path = root.filePath(name);
        if (!statPath(entry.path, &info) || !S_ISREG(info.st_mode) || info.st_size <= 0)
            continue;
        entry.created = createdFromId(entry.id);
        if (!entry.created.isValid())
            continue;
        entry.label = timeLabel(locale, entry.created);
        entry.kind = CaptureArchiveEntry::Image;
        entry.storageBytes = info.st_size;
        const QString thumbnail = pathFor(m_root, entry.id, QStringLiteral(".png"));
        if (statPath(thumbnail, &info) && S_ISREG(info.st_mode)) {
            entry.thumbnailPath = thumbnail;
            entry.storageBytes += info.st_size;
        }
        applyLibraryMetadata(m_root, &entry);
        list.append(std::move(entry));
    }

    for (const QString& name : std::as_const(videoNames)) {
        CaptureArchiveEntry entry;
        entry.id = name.left(name.lastIndexOf(QLatin1Char('.')));
        const QJsonObject manifest = videoManifest(m_root, entry.id, true);
        if (manifest.isEmpty())
            continue;
        entry.created = createdFromId(entry.id);
        if (!entry.created.isValid())
            continue;
        entry.kind = CaptureArchiveEntry::Video;
        entry.label = manifest.value(QLatin1String("label")).toString();
        if (entry.label.isEmpty())
            entry.label = timeLabel(locale, entry.created);
        const QDir dir(videoDirectory(m_root, entry.id));
        entry.path = dir.filePath(manifest.value(QLatin1String("mediaFile")).toString());
        entry.mediaPath = entry.path;
        const QString project = dir.filePath(QStringLiteral("project.json"));
        if (safeFile(project))
            entry.videoProjectPath = project;
        entry.durationMs = manifest.value(QLatin1String("durationMs")).toInteger(0);
        const QString thumbnail = dir.filePath(QStringLiteral("thumbnail.png"));
        if (statPath(thumbnail, &info) && S_ISREG(info.st_mode))
            entry.thumbnailPath = thumbnail;
        entry.storageBytes = ownedVideoBytes(m_root, entry.id, manifest);
        applyLibraryMetadata(m_root, &entry);
        list.append(std::move(entry));
    }

    std::sort(list.begin(), list.end(),
              [](const CaptureArchiveEntry& a, const CaptureArchiveEntry& b) { return a.id > b.id; });
    return list;
}

QString CaptureArchive::videoPath(const QString& id) const
{
    const QJsonObject manifest = videoManifest(m_root, id);
    if (manifest.isEmpty())
        return {};
    return QDir(videoDirectory(m_root, id)).filePath(manifest.value(QLatin1String("mediaFile")).toString());
}

QString CaptureArchive::videoProjectPath(const QString& id) const
{
    if (videoPath(id).isEmpty())
        return {};
    const QString path = QDir(videoDirectory(m_root, id)).filePath(QStringLiteral("project.json"));
    return noLinksInside(m_root, path) && safeFile(path) ? path : QString();
}

QString CaptureArchive::projectPath(const QString& id) const
{
    if (!validId(id) || !safeRoot(m_root))
        return {};
    const QString video = videoPath(id);
    if (!video.isEmpty())
        return video;
    const QString path = pathFor(m_root, id, QStringLiteral(".glimmora"));
    // A video entry whose manifest broke never turns into a project file.
    if (!safeFile(path) || m_videoIds.contains(id))
        return {};
    return path;
}

QString CaptureArchive::entryIdForPath(const QString& path) const
{
    if (QDir::isRelativePath(path) || path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return {};
    // Paths may name the root through a link above it (a linked home); the
    // root itself was canonicalised, so compare the canonical directory.
    QString file = QDir::cleanPath(path);
    if (file != path)
        return {};
    const QFileInfo given(file);
    if (!file.startsWith(m_root + QLatin1Char('/'))) {
        const QString directory = QFileInfo(given.absolutePath()).canonicalFilePath();
        if (directory.isEmpty())
            return {};
        file = QDir(directory).filePath(given.fileName());
    }
    if (!noLinksInside(m_root, file) || !safeRoot(m_root))
        return {};

    const QFileInfo info(file);
    const QFileInfo parent(info.absolutePath());
    if (parent.suffix() == QLatin1String("video") && parent.absolutePath() == m_root) {
        const QString id = parent.completeBaseName();
        return validId(id) && file == videoPath(id) ? id : QString();
    }
    const QString id = info.completeBaseName();
    struct stat stats {};
    if (info.absolutePath() != m_root || !statPath(file, &stats) || !S_ISREG(stats.st_mode)
        || info.suffix() != QLatin1String("glimmora") || !validId(id)
        || info.canonicalFilePath() != projectPath(id))
        return {};
    return id;
}

QJsonObject CaptureArchive::videoProject(const QString& id, QString* error) const
{
    if (error)
        error->clear();
    const auto fail = [error] {
        if (error)
            *error = tr("Die Videobearbeitung konnte nicht sicher gelesen werden.");
        return QJsonObject();
    };
    const QString path = videoProjectPath(id);
    QByteArray bytes;
    if (path.isEmpty() || !readFileInside(m_root, path, VideoProjectLimit, &bytes))
        return fail();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return fail();
    QJsonObject project = document.object();
    const QStringList assets = archiveAssets(project);
    project.remove(QLatin1String("archiveAssets"));
    const QDir dir = QFileInfo(path).absoluteDir();

    if (project.contains(QLatin1String("mediaTracks"))) {
        const QJsonValue tracksValue = project.value(QLatin1String("mediaTracks"));
        if (!tracksValue.isArray())
            return fail();
        QJsonArray tracks = tracksValue.toArray();
        for (qsizetype t = 0; t < tracks.size(); ++t) {
            QJsonObject track = tracks.at(t).toObject();
            QJsonArray clips = track.value(QLatin1String("clips")).toArray();
            for (qsizetype c = 0; c < clips.size(); ++c) {
                QJsonObject clip = clips.at(c).toObject();
                const QString name = clip.value(QLatin1String("path")).toString();
                if (name.isEmpty())
                    continue;
                const QString file = dir.filePath(name);
                struct stat info {};
                if (!assets.contains(name) || !noLinksInside(m_root, file)
                    || !statPath(file, &info) || !S_ISREG(info.st_mode))
                    return fail();
                clip.insert(QLatin1String("path"), QFileInfo(file).absoluteFilePath());
                clips.replace(c, clip);
            }
            track.insert(QLatin1String("clips"), clips);
            tracks.replace(t, track);
        }
        project.insert(QLatin1String("mediaTracks"), tracks);
    }
    return project;
}

} // namespace glimmora
