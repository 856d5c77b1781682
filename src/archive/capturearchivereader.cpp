/*
 * Reads the archive back from disk: it lists the entries and translates between entry ids and file
 * paths. An id carries its UTC capture time, and its file or directory name in the root tells an
 * image from a video, so the listing needs no index. Work on one entry starts from its id:
 * videoPath() consults the manifest, projectPath() builds on that, and entryIdForPath() goes the
 * opposite way by comparing a path with what those two return. Refusals come back as empty values,
 * and a broken entry is left out without ending the listing.
 */
#include "archive/archivefiles.h"
#include "archive/capturearchive.h"
#include "archive/archivelog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <functional>
#include <strings.h>
#include <sys/stat.h>

namespace glimmora {

using namespace archive;

namespace {

// Uses lstat, so a symbolic link is reported as a link and fails the callers' S_ISREG tests even
// when its target is a regular file.
bool statPath(const QString& path, struct stat* info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

// Does no checking of its own: the caller must pass a range inside the text that holds ASCII
// digits, which is why ids go through validId() first. "2024" builds up as 2, 20, 202, 2024.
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
    // For "20240305T142530123" the offsets give 2024, 03, 05, then skip the "T" at index 8 and
    // give 14, 25, 30 and 123, so 14:25:30.123 UTC on 5 March 2024. Digits alone do not make a
    // date: "20240230" is turned down by the check below.
    const QDate date(digits(id, 0, 4), digits(id, 4, 2), digits(id, 6, 2));
    const QTime time(digits(id, 9, 2), digits(id, 11, 2), digits(id, 13, 2), digits(id, 15, 3));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, QTimeZone::utc());
}

// Labels of entries without a title: the capture time in local time, in
// the locale's short date and time form. The date half is formatted once per
// day of a listing; labels are the costliest part of listing large archives.
class TimeLabels {
public:
    // The date half can be cached only if the combined format is exactly date, one space, time.
    // With "dd.MM.yy" and "HH:mm", a combined "dd.MM.yy HH:mm" allows the split; "dd.MM.yy, HH:mm"
    // does not, and label() then formats the whole value each time.
    TimeLabels()
        : m_dateTimeFormat(m_locale.dateTimeFormat(QLocale::ShortFormat))
        , m_dateFormat(m_locale.dateFormat(QLocale::ShortFormat))
        , m_timeFormat(m_locale.timeFormat(QLocale::ShortFormat))
        , m_split(m_dateTimeFormat == m_dateFormat + QLatin1Char(' ') + m_timeFormat)
    {
    }

    QString label(const QDateTime& created)
    {
        // Converted before the date is used as cache key, because captures of one UTC day can fall
        // on two local days.
        const QDateTime local = created.toLocalTime();
        if (!m_split)
            return m_locale.toString(local, m_dateTimeFormat);
        auto date = m_dates.constFind(local.date());
        if (date == m_dates.constEnd())
            date = m_dates.insert(local.date(), m_locale.toString(local.date(), m_dateFormat));
        return *date + QLatin1Char(' ') + m_locale.toString(local.time(), m_timeFormat);
    }

private:
    // The order of these members matters: they are initialised in this order, the formats need the
    // locale, and m_split compares all three formats.
    const QLocale m_locale;
    const QString m_dateTimeFormat;
    const QString m_dateFormat;
    const QString m_timeFormat;
    const bool m_split;
    QHash<QDate, QString> m_dates;
};

// The name must be longer than the suffix, so a bare ".video" with no id in front does not match.
// This overload works on the raw names inside the directory filter, before they are decoded.
bool endsWithIgnoringCase(const char* name, const char* suffix)
{
    const size_t length = std::strlen(name);
    const size_t suffixLength = std::strlen(suffix);
    return length > suffixLength && ::strcasecmp(name + length - suffixLength, suffix) == 0;
}

// Follows the same rule as the overload above, so that a name let through by the filter also finds
// its branch in entries().
bool endsWithIgnoringCase(const QString& name, QLatin1String suffix)
{
    return name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive);
}

// Adds what the entry's library metadata says about it. A missing, linked,
// unreadable or other-version file leaves the fields at their defaults.
void applyLibraryMetadata(const DirectoryHandle& root, CaptureArchiveEntry* entry)
{
    // One open answers both whether the file is there and what it says.
    QByteArray bytes;
    // Stays negative if there is no file to count, which is how a missing file is told from one
    // that exists but could not be used.
    qint64 size = -1;
    const bool read = root.read(entry->id + QStringLiteral(".library.json"), MetadataLimit, &bytes, &size);
    if (size < 0)
        return;
    // Counted before the content is judged: a file that is refused below still takes up space. A
    // failed read gives an empty document, whose version counts as 0, and so ends at the version
    // check.
    entry->storageBytes += size;
    const QJsonDocument document = read ? QJsonDocument::fromJson(bytes) : QJsonDocument();
    const QJsonObject metadata = document.object();
    if (metadata.value(QLatin1String("version")).toInteger(0) != 1)
        return;
    const QJsonValue tagValue = metadata.value(QLatin1String("tags"));
    if (tagValue.isArray()) {
        const QJsonArray array = tagValue.toArray();
        // Too many tags discard the whole array instead of cutting it, and elements that are not
        // strings count towards the limit. Within the limit such elements are skipped, and if
        // normalizeTags() refuses the rest, the entry keeps no tags.
        if (array.size() <= TagCountLimit) {
            QStringList raw;
            for (const QJsonValue& tag : array) {
                if (tag.isString())
                    raw.append(withoutBidiControls(tag.toString()));
            }
            QStringList cleaned;
            if (normalizeTags(raw, &cleaned))
                entry->tags = cleaned;
        }
    }
    entry->application =
        cleanedArchiveText(metadata.value(QLatin1String("application")).toString(), OriginLimit);
    entry->website = cleanedArchiveText(metadata.value(QLatin1String("website")).toString(), OriginLimit);
    entry->stepCapture = metadata.value(QLatin1String("stepCapture")).toBool(false);
}

} // namespace

// Filters the names, sorts them, then builds one entry per name from its file or directory. Each
// check that fails skips just that name; an archive that is not usable gives an empty list.
QList<CaptureArchiveEntry> CaptureArchive::entries() const
{
    QList<CaptureArchiveEntry> list;
    if (!usable())
        return list;
    const DirectoryHandle rootDir = DirectoryHandle::openRoot(m_root);
    // Only names that can be entries are decoded; hidden ones never are.
    QStringList names = rootDir.names([](const char* name) {
        return name[0] != '.'
            && (endsWithIgnoringCase(name, ".glimmora") || endsWithIgnoringCase(name, ".video"));
    });
    // Newest first. Ids have one fixed length, so sorting the names sorts by
    // id; names are cheaper to move than finished entries.
    std::sort(names.begin(), names.end(), std::greater<QString>());
    // One object for the whole listing, so entries of the same day share its cached date text.
    TimeLabels labels;
    list.reserve(names.size() / 2);
    struct stat info {};
    for (const QString& name : names) {
        CaptureArchiveEntry entry;
        if (endsWithIgnoringCase(name, QLatin1String(".glimmora"))) {
            entry.id = name.left(name.lastIndexOf(QLatin1Char('.')));
            // validId() comes first because createdFromId() reads fixed positions without checking
            // them. The file must be regular and not empty, so a link or a file of zero bytes is
            // not listed.
            if (!validId(entry.id) || !rootDir.stat(name, &info) || !S_ISREG(info.st_mode)
                || info.st_size <= 0)
                continue;
            entry.created = createdFromId(entry.id);
            if (!entry.created.isValid())
                continue;
            entry.path = m_root + QLatin1Char('/') + name;
            entry.label = labels.label(entry.created);
            entry.kind = CaptureArchiveEntry::Image;
            entry.storageBytes = info.st_size;
            const QString thumbnail = entry.id + QStringLiteral(".png");
            // A negative size means no usable thumbnail. The entry is still listed, only without a
            // thumbnail path. With a 5000 byte project, an 800 byte thumbnail and 200 bytes of
            // library metadata, storageBytes ends at 6000.
            const qint64 thumbnailSize = rootDir.regularFileSize(thumbnail);
            if (thumbnailSize >= 0) {
                entry.thumbnailPath = m_root + QLatin1Char('/') + thumbnail;
                entry.storageBytes += thumbnailSize;
            }
        } else if (endsWithIgnoringCase(name, QLatin1String(".video"))) {
            entry.id = name.left(name.lastIndexOf(QLatin1Char('.')));
            if (!validId(entry.id))
                continue;
            const DirectoryHandle dir = rootDir.child(entry.id + QStringLiteral(".video"));
            // A video is listed on the strength of its manifest: without a readable one neither
            // the media file name nor the label is known.
            const QJsonObject manifest = videoManifest(dir);
            if (manifest.isEmpty())
                continue;
            entry.created = createdFromId(entry.id);
            if (!entry.created.isValid())
                continue;
            entry.kind = CaptureArchiveEntry::Video;
            // Trimmed after cleaning, so a label of nothing but spaces becomes empty and falls
            // back to the capture time.
            entry.label = cleanedArchiveText(manifest.value(QLatin1String("label")).toString(), LabelLimit)
                              .trimmed();
            if (entry.label.isEmpty())
                entry.label = labels.label(entry.created);
            const QString directory = videoDirectory(m_root, entry.id) + QLatin1Char('/');
            // For a video both paths name the media file, not the entry's directory; projectPath()
            // returns that same file for a video id.
            entry.path = directory + manifest.value(QLatin1String("mediaFile")).toString();
            entry.mediaPath = entry.path;
            if (!dir.stat(QStringLiteral("project.json"), &info) || S_ISREG(info.st_mode))
                entry.videoProjectPath = directory + QStringLiteral("project.json");
            // A missing or non-numeric duration reads as 0, and a negative one is raised to 0.
            entry.durationMs = qMax<qint64>(0, manifest.value(QLatin1String("durationMs")).toInteger(0));
            if (dir.regularFileSize(QStringLiteral("thumbnail.png")) >= 0)
                entry.thumbnailPath = directory + QStringLiteral("thumbnail.png");
            entry.storageBytes = ownedVideoBytes(dir, manifest);
        } else {
            continue;
        }
        // Has to follow the branches above: it needs the id and adds to storageBytes, which they
        // assign.
        applyLibraryMetadata(rootDir, &entry);
        list.append(std::move(entry));
    }
    return list;
}

// An empty result means "not a readable video" and also "archive in use", since m_inUse is tested
// first. The path is built from the manifest; whether the media file exists is not tested here.
QString CaptureArchive::videoPath(const QString& id) const
{
    if (!m_inUse.isEmpty())
        return {};
    const QJsonObject manifest = videoManifest(m_root, id);
    if (manifest.isEmpty())
        return {};
    return QDir(videoDirectory(m_root, id)).filePath(manifest.value(QLatin1String("mediaFile")).toString());
}

// Gives the path of the edits only for an id that videoPath() accepts, and only if no link lies on
// the way inside the root.
QString CaptureArchive::videoProjectPath(const QString& id) const
{
    if (videoPath(id).isEmpty())
        return {};
    const QString path = QDir(videoDirectory(m_root, id)).filePath(QStringLiteral("project.json"));
    return noLinksInside(m_root, path) && safeFile(path) ? path : QString();
}

// The path to open for an id: the media file of a video, otherwise the .glimmora file. The video
// is tried first, so its manifest decides the kind.
QString CaptureArchive::projectPath(const QString& id) const
{
    if (!validId(id) || !usable())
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

// Answers with an id only if the path is the very one the archive itself would hand out for that
// id; a manifest or thumbnail next to a video therefore gives an empty result.
QString CaptureArchive::entryIdForPath(const QString& path) const
{
    if (QDir::isRelativePath(path) || path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return {};
    // Paths may name the root through a link above it (a linked home); the
    // root itself was canonicalised, so compare the canonical directory.
    QString file = QDir::cleanPath(path);
    // A path that cleaning would change is refused, not corrected, for example one with "//",
    // "/./" or a trailing slash.
    if (file != path)
        return {};
    const QFileInfo given(file);
    if (!file.startsWith(m_root + QLatin1Char('/'))) {
        // Only the directory is canonicalised and the file name is put back as given, so a link in
        // the last place stays visible to the checks below. If /home links to /data/home and the
        // root is /data/home/archive, "/home/archive/X.glimmora" becomes
        // "/data/home/archive/X.glimmora".
        const QString directory = QFileInfo(given.absolutePath()).canonicalFilePath();
        if (directory.isEmpty())
            return {};
        file = QDir(directory).filePath(given.fileName());
    }
    if (!noLinksInside(m_root, file) || !usable())
        return {};

    const QFileInfo info(file);
    const QFileInfo parent(info.absolutePath());
    // A file directly inside "<id>.video", itself directly below the root, can only be a video's
    // media file, hence the comparison with videoPath().
    if (parent.suffix() == QLatin1String("video") && parent.absolutePath() == m_root) {
        const QString id = parent.completeBaseName();
        return validId(id) && file == videoPath(id) ? id : QString();
    }
    const QString id = info.completeBaseName();
    struct stat stats {};
    // validId() stands before projectPath() in the chain. If the id belongs to a video,
    // projectPath() returns its media file, the comparison fails and the .glimmora file is not
    // taken for the entry.
    if (info.absolutePath() != m_root || !statPath(file, &stats) || !S_ISREG(stats.st_mode)
        || info.suffix() != QLatin1String("glimmora") || !validId(id)
        || info.canonicalFilePath() != projectPath(id))
        return {};
    return id;
}

// Returns the stored edits with clip names turned into absolute paths. The error text may be null;
// it is cleared at the start, so text in it afterwards means refusal, and the returned object is
// then empty.
QJsonObject CaptureArchive::videoProject(const QString& id, QString* error) const
{
    if (error)
        error->clear();
    const auto fail = [error, &id] {
        qCWarning(archiveLog) << "video edits of archive entry" << id << "refused";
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
    // Has to be read before the next line drops the key. The list limits which clip names are
    // accepted below and is not part of what the caller receives.
    const QStringList assets = archiveAssets(project);
    project.remove(QLatin1String("archiveAssets"));
    const QDir dir = QFileInfo(path).absoluteDir();

    // The callback answers with an absolute path for a name that is listed as an asset and is a
    // regular file reached without links, and with an empty string for anything else. One refused
    // clip fails the whole project, so a caller does not get edits with a clip missing.
    const bool clipsFound = rewriteClipPaths(project, [&](const QString& name) {
        const QString file = dir.filePath(name);
        struct stat info {};
        if (!assets.contains(name) || !noLinksInside(m_root, file) || !statPath(file, &info)
            || !S_ISREG(info.st_mode))
            return QString();
        return QFileInfo(file).absoluteFilePath();
    });
    if (!clipsFound)
        return fail();
    return project;
}

} // namespace glimmora
