/*
 * Carries out one archive job: it stores an image, updates a stored video entry or creates a new
 * one. writeEntry() prepares the root, checks the video limits and hands the job to one of three
 * writers, which return an empty result on success and a message otherwise. Images and new videos
 * are first built in a staging directory inside the root and then moved into place. Clip files of
 * video projects pass through storeVideoProject() and assetForClip(), which copy them into the
 * entry by way of SourceFile.
 */
#include "archive/archivefiles.h"
#include "archive/capturearchive.h"
#include "archive/cursorsidecar.h"

#include "app/filehash.h"
#include "document/projectwriter.h"
#include "document/render.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora {

using namespace archive;

namespace {

constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions PrivateDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

CaptureArchive::Result failure(const char* text)
{
    return {QCoreApplication::translate("QObject", text)};
}

CaptureArchive::Result failure(const char* text, const QString& detail)
{
    return {QCoreApplication::translate("QObject", text).arg(detail)};
}

// lstat() describes a link itself instead of the file it points to.
bool statPath(const QString& path, struct stat* info)
{
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

// A dangling link counts as existing; a path that cannot be examined counts as missing.
bool pathExists(const QString& path)
{
    struct stat info {};
    return statPath(path, &info);
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return statPath(path, &info) && S_ISREG(info.st_mode);
}

// Device and inode identify the file, size and modification time its contents. Another file put
// under the same name thus differs even when size and time agree.
bool sameVersion(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Makes a finished rename or a new name in the directory durable. This is best effort: errors are
// ignored and do not fail the job.
void syncDirectory(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A file from outside the archive, opened once so that every later check
// and the copy itself concern the same file. The file itself must not be a
// link; the directories above it are the user's and may be.
class SourceFile {
public:
    explicit SourceFile(const QString& path)
        : m_path(path)
    {
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
        m_fd = ::open(QFile::encodeName(path).constData(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        // The type is checked on the descriptor, so `m_before` describes the file that is really
        // read. Resetting `m_fd` also keeps the destructor from closing it twice.
        if (m_fd >= 0 && (::fstat(m_fd, &m_before) != 0 || !S_ISREG(m_before.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SourceFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    qint64 size() const { return m_before.st_size; }

    // Copies the whole file in bounded reads; the number of bytes taken by
    // `target`, or -1 when a read or write failed. A file that grows past
    // its opened size is not followed further (a recorder still writing it
    // would keep the copy going): the count then tells the caller.
    qint64 copyTo(QFileDevice* target)
    {
        QByteArray buffer(qsizetype(CopyChunk), Qt::Uninitialized);
        qint64 total = 0;
        while (true) {
            // Reading moves the descriptor's offset, so one SourceFile can be copied only once.
            const ssize_t got = ::read(m_fd, buffer.data(), size_t(buffer.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return -1;
            if (got == 0)
                return total;
            if (target->write(buffer.constData(), got) != got)
                return -1;
            total += got;
            // The count then exceeds size(), for example 12 bytes read from a file opened with 10,
            // and both callers treat the difference as a failure.
            if (total > m_before.st_size)
                return total;
        }
    }

    // The path still names the same, unchanged regular file.
    bool unchanged() const
    {
        // The path check notices a file swapped under the name, the descriptor check a rewrite of
        // the opened file.
        struct stat now {};
        struct stat open {};
        return statPath(m_path, &now) && S_ISREG(now.st_mode) && ::fstat(m_fd, &open) == 0
            && sameVersion(m_before, now) && sameVersion(m_before, open);
    }

    // "<size>/<modification time in ms>" of the version that was opened.
    QByteArray versionText() const
    {
        // With 2048 bytes, 12 s and 345678901 ns the time is 12345 ms and the text "2048/12345".
        const qint64 ms = qint64(m_before.st_mtim.tv_sec) * 1000 + m_before.st_mtim.tv_nsec / 1000000;
        return QByteArray::number(qint64(m_before.st_size)) + '/' + QByteArray::number(ms);
    }

private:
    QString m_path;
    int m_fd = -1;
    struct stat m_before {};
};

// The asset a clip path stands for in `entry`, copying the file when this
// version of it is not there yet. Empty on failure.
QString assetForClip(const QString& root, const QDir& entry, const QString& clipPath,
                     QStringList* assets, QStringList* copied)
{
    // A relative path would be resolved against the working directory of the process, which says
    // nothing about the clip.
    if (QDir::isRelativePath(clipPath))
        return {};
    const QFileInfo info(clipPath);
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    if (isLink(absolute))
        return {};
    // A file in the entry directory that is not a listed asset falls through and is handled like a
    // file from outside.
    if (info.absolutePath() == entry.absolutePath()) {
        // Already one of this entry's assets, as stored projects hand them out.
        if (assets->contains(info.fileName()) && noLinksInside(root, absolute)
            && isRegularFile(absolute))
            return info.fileName();
    }
    // The name joins a digest of the path with one of size and time. Versions of the same path
    // share the prefix, while a changed file gets a new name.
    const QString prefix = QStringLiteral("asset-") + shortDigest(absolute.toUtf8());
    if (!pathExists(absolute)) {
        // The file is gone: keep the copy made of it earlier.
        for (qsizetype i = assets->size() - 1; i >= 0; --i) {
            // New copies are appended to the list, so walking backwards meets the latest one
            // first.
            const QString& name = assets->at(i);
            const QString path = entry.filePath(name);
            if (name.startsWith(prefix) && noLinksInside(root, path) && isRegularFile(path))
                return name;
        }
        return {};
    }
    SourceFile source(absolute);
    if (!source.isOpen())
        return {};
    const QString name = prefix + shortDigest(source.versionText()) + QStringLiteral(".media");
    const QString target = entry.filePath(name);
    if (!noLinksInside(root, target) || !safeFile(target))
        return {};
    if (assets->contains(name) && isRegularFile(target))
        return name;
    // Empty files are refused, and so is a target that exists without being a listed asset; it is
    // not overwritten.
    if (source.size() <= 0 || pathExists(target))
        return {};
    QSaveFile save(target);
    // Without this QSaveFile could write straight into the target when it cannot create its
    // temporary file.
    save.setDirectWriteFallback(false);
    if (!save.open(QIODevice::WriteOnly) || !save.setPermissions(PrivateFile))
        return {};
    const qint64 copiedBytes = source.copyTo(&save);
    // commit() comes last, so any mismatch before it leaves the temporary file to be discarded and
    // the target name unused.
    if (copiedBytes != source.size() || save.size() != source.size() || !source.unchanged()
        || !save.commit())
        return {};
    assets->append(name);
    // `copied` holds just the files made during this call, which lets the caller undo them without
    // touching older assets.
    copied->append(name);
    return name;
}

// Points the clips at assets of the entry and writes its project.json. When it returns false,
// files named in `copied` may already exist and are the caller's to remove.
bool storeVideoProject(const QString& root, const QDir& entry, QJsonObject project,
                       QStringList* copied)
{
    const QString projectPath = entry.filePath(QStringLiteral("project.json"));
    QStringList assets = archiveAssets(readObject(root, projectPath, VideoProjectLimit));
    const bool clipsCopied = rewriteClipPaths(project, [&](const QString& path) {
        return assetForClip(root, entry, path, &assets, copied);
    });
    if (!clipsCopied)
        return false;
    // A list brought along by the incoming project is dropped; the stored list plus the new copies
    // replaces it.
    project.remove(QLatin1String("archiveAssets"));
    if (!assets.isEmpty())
        project.insert(QLatin1String("archiveAssets"), QJsonArray::fromStringList(assets));
    // Measured again after writeEntry() because the rewritten paths and the asset list have
    // changed the size.
    if (QJsonDocument(project).toJson(QJsonDocument::Compact).size() > VideoProjectLimit)
        return false;
    return writeObject(root, projectPath, project);
}

// Stores the project of an image entry and then its thumbnail. A project already stored under the
// same id is replaced in one step by the commit, so a failure before that leaves it as it was.
CaptureArchive::Result writeImage(const QString& root, const CaptureArchive::Job& job)
{
    const QString projectPath = pathFor(root, job.id, QStringLiteral(".glimmora"));
    const QString thumbnailPath = pathFor(root, job.id, QStringLiteral(".png"));
    if (!validId(job.id) || !noLinksInside(root, projectPath) || !safeFile(projectPath))
        return failure("Verknüpfte oder ungültige Archivziele werden nicht überschrieben.");

    // The directory and whatever is left in it are removed on each return path.
    QTemporaryDir staging(QDir(root).filePath(QStringLiteral(".write-XXXXXX")));
    if (!staging.isValid())
        return failure("Der Archivspeicher ist nicht beschreibbar.");
    const QString stagedPath = staging.filePath(QStringLiteral("capture.glimmora"));
    QString error;
    if (!saveProject(stagedPath, job.document, &error))
        return {error};
    if (!QFile::setPermissions(stagedPath, PrivateFile))
        return failure("Die privaten Dateirechte konnten nicht gesetzt werden.");

    QFile staged(stagedPath);
    QSaveFile target(projectPath);
    target.setDirectWriteFallback(false);
    // Checked again because saving the staged project took time in which the directory could have
    // changed.
    if (!safeRoot(root) || !noLinksInside(root, projectPath) || !safeFile(projectPath)
        || !staged.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)
        || !target.setPermissions(PrivateFile))
        return failure("Die Aufnahme konnte nicht im privaten Archiv abgelegt werden.");
    while (!staged.atEnd()) {
        const QByteArray chunk = staged.read(CopyChunk);
        // An empty chunk before the end of the file means a read error; without this test the loop
        // would not end.
        if (chunk.isEmpty() || target.write(chunk) != chunk.size())
            return failure("Das Schreiben der Archivdatei ist fehlgeschlagen: %1",
                           target.errorString());
    }
    if (!target.commit())
        return failure("Die Archivdatei konnte nicht atomisch gespeichert werden: %1",
                       target.errorString());
    syncDirectory(root);

    // A thumbnail of an older version must not stay beside the new project.
    const QImage picture = renderDocument(job.document);
    // The project is already stored, so a missing thumbnail does not turn the job into a failure.
    const bool thumbnailed = !picture.isNull() && safeRoot(root)
        && writeThumbnail(root, thumbnailPath, picture);
    if (!thumbnailed && safeRoot(root) && noLinksInside(root, thumbnailPath)
        && safeFile(thumbnailPath))
        QFile::remove(thumbnailPath);
    return {};
}

// Updates project, duration and thumbnail of an existing video in this order; the recorded media
// file is not touched.
CaptureArchive::Result writeVideoUpdate(const QString& root, const CaptureArchive::Job& job)
{
    const char* const refused = "Die Videobearbeitung konnte nicht sicher gespeichert werden.";
    QJsonObject manifest = videoManifest(root, job.id);
    if (manifest.isEmpty())
        return failure(refused);
    const QDir entry(videoDirectory(root, job.id));
    QStringList copied;
    if (!storeVideoProject(root, entry, job.project, &copied)) {
        for (const QString& name : std::as_const(copied))
            QFile::remove(entry.filePath(name));
        return failure(refused);
    }
    // A negative duration means "keep the stored one". With 5000 stored, -1 and 5000 leave the
    // manifest alone, while 6000 rewrites it.
    if (job.durationMs >= 0
        && job.durationMs != manifest.value(QLatin1String("durationMs")).toInteger(0)) {
        manifest.insert(QLatin1String("durationMs"), job.durationMs);
        if (!writeObject(root, entry.filePath(QStringLiteral("manifest.json")), manifest))
            return failure(refused);
    }
    if (!job.thumbnail.isNull()) {
        const QString thumbnail = entry.filePath(QStringLiteral("thumbnail.png"));
        // As with images, an older thumbnail is removed when the new one cannot be written.
        if (!writeThumbnail(root, thumbnail, job.thumbnail) && noLinksInside(root, thumbnail)
            && safeFile(thumbnail))
            QFile::remove(thumbnail);
    }
    return {};
}

// Builds the complete entry in a staging directory and makes it visible with a single rename.
// Unlike an image, an existing entry is refused, not replaced.
CaptureArchive::Result writeNewVideo(const QString& root, const CaptureArchive::Job& job)
{
    const QString videoPath = job.sourceVideoPath;
    const QString suffix = QFileInfo(videoPath).suffix().toLower();
    const QString entryPath = videoDirectory(root, job.id);
    if (!validId(job.id) || QDir::isRelativePath(videoPath) || !supportedVideoSuffix(suffix)
        || pathExists(entryPath))
        return failure("Die Videodatei ist nicht lesbar oder das Archivziel ist bereits vorhanden.");
    SourceFile source(QDir::cleanPath(videoPath));
    if (!source.isOpen() || source.size() <= 0)
        return failure("Die Videodatei ist nicht lesbar oder das Archivziel ist bereits vorhanden.");

    QTemporaryDir staging(QDir(root).filePath(QStringLiteral(".video-write-XXXXXX")));
    if (!staging.isValid() || !QFile::setPermissions(staging.path(), PrivateDirectory))
        return failure("Der private Videospeicher ist nicht beschreibbar.");
    const QDir stagingDir(staging.path());

    const QString mediaName = QStringLiteral("media.") + suffix;
    const QString mediaPath = stagingDir.filePath(mediaName);
    QFile media(mediaPath);
    if (!media.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !media.setPermissions(PrivateFile))
        return failure("Das Video konnte nicht in das Archiv kopiert werden.");
    const qint64 copiedBytes = source.copyTo(&media);
    if (copiedBytes < 0)
        return failure("Das Kopieren der Videodatei ist fehlgeschlagen.");
    // flush() empties Qt's buffer before fsync(), which sees only what has reached the kernel. The
    // source is compared last, after all of it was read.
    if (copiedBytes != source.size() || !media.flush() || ::fsync(media.handle()) != 0
        || !source.unchanged())
        return failure("Die Videodatei wurde während des Kopierens verändert oder konnte nicht "
                       "vollständig geschrieben werden.");
    media.close();

    QByteArray sidecar;
    QString sidecarError;
    if (!readCursorSidecar(videoPath, &sidecar, &sidecarError))
        return {sidecarError};
    // Empty bytes mean that the recording has no sidecar, which is not an error.
    if (!sidecar.isEmpty()) {
        const QByteArray named = QJsonDocument::fromJson(sidecar)
                                     .object()
                                     .value(QLatin1String("sourceSha256"))
                                     .toString()
                                     .toLatin1();
        // The digest is taken from the copy, so the sidecar is tied to the bytes the archive
        // keeps. An absent name is refused before the comparison.
        if (named.isEmpty() || named != fileSha256(mediaPath).toHex()
            || isLink(videoPath + QStringLiteral(".cursor.json"))
            || !writeBytes(root, mediaPath + QStringLiteral(".cursor.json"), sidecar))
            return {cursorFailureMessage()};
    }

    QStringList copiedAssets;
    if (!storeVideoProject(root, stagingDir, job.project, &copiedAssets))
        return failure("Die Videobearbeitung konnte nicht gespeichert werden.");
    // A video without a thumbnail is still a complete entry, so the result is not checked.
    if (!job.thumbnail.isNull())
        writeThumbnail(root, stagingDir.filePath(QStringLiteral("thumbnail.png")), job.thumbnail);

    const QJsonObject manifest{
        {QStringLiteral("version"), 1},
        {QStringLiteral("type"), QStringLiteral("video")},
        {QStringLiteral("mediaFile"), mediaName},
        {QStringLiteral("durationMs"), job.durationMs},
        {QStringLiteral("label"), job.label.left(LabelLimit)},
    };
    if (!writeObject(root, stagingDir.filePath(QStringLiteral("manifest.json")), manifest))
        return failure("Das Video konnte nicht vollständig im Archiv veröffentlicht werden.");
    // The entry's names reach the disk before the entry becomes visible.
    syncDirectory(staging.path());
    // The target is checked again because copying can take long. After the rename the staging path
    // no longer exists, so the cleanup of `staging` does not reach the entry.
    if (!safeRoot(root) || pathExists(entryPath)
        || !QDir(root).rename(staging.path(), entryPath))
        return failure("Das Video konnte nicht vollständig im Archiv veröffentlicht werden.");
    syncDirectory(root);
    return {};
}

} // namespace

CaptureArchive::Result CaptureArchive::writeEntry(QString root, Job job)
{
    QString error;
    if (!ensureRoot(root, &error))
        return {error};
    if (job.kind == Job::Image)
        return writeImage(root, job);
    const qint64 projectSize = QJsonDocument(job.project).toJson(QJsonDocument::Compact).size();
    // Only an update may pass -1 to keep the stored duration: -1 is refused for a new video, -2
    // for both.
    const qint64 lowest = job.kind == Job::UpdateVideo ? -1 : 0;
    if (projectSize > VideoProjectLimit || job.durationMs < lowest)
        return failure("Die Videometadaten sind ungültig oder zu groß.");
    return job.kind == Job::UpdateVideo ? writeVideoUpdate(root, job) : writeNewVideo(root, job);
}

} // namespace glimmora
