/*
 * Deletes archive entries from disk. removeEntry() is the gate: it checks that the archive is
 * free, that the id is managed and that no save for it is running, then holds the preview lock
 * while removeVideo() or removeImage() does the work. Both check everything they can before the
 * first deletion and take away last what makes the entry appear in the listing, so a failure on
 * the way leaves it listed. Only after success is the id forgotten and the change announced.
 */
#include "archive/archivefiles.h"
#include "archive/capturearchive.h"
#include "archive/previewlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

namespace glimmora {

using namespace archive;

namespace {

// False for a missing file as well as for a link, a directory or another special file, because
// lstat does not follow links.
bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Counts a dangling link as existing, which QFile::exists() would not.
bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

// The error pointer must not be null: it is cleared at once and written without a check.
bool CaptureArchive::removeEntry(const QString& id, QString* error)
{
    error->clear();
    if (!m_inUse.isEmpty()) {
        *error = m_inUse;
        return false;
    }
    // The id goes to a path and back. An id without a file yields an empty path, which
    // entryIdForPath() refuses as relative, so it is not added.
    if (validId(id) && entryIdForPath(projectPath(id)) == id)
        m_knownIds.insert(id); // an entry on disk is removable even if we did not write it
    if (!m_knownIds.contains(id) || !validId(id) || !usable()) {
        *error = tr("Kein verwalteter Archiveintrag.");
        return false;
    }
    // A running or queued job may still write files for this id and would bring back part of a
    // deleted entry.
    if (m_runningId == id || m_pendingJobs.contains(id)) {
        *error = tr("Diese Aufnahme wird noch gespeichert. Bitte kurz warten.");
        return false;
    }

    PreviewLockGuard previewLock;
    const QString lib = libraryMetadataPath(m_root, id);
    if (!noLinksInside(m_root, lib) || !safeFile(lib)) {
        *error = tr("Die Archivmetadaten sind nicht sicher löschbar.");
        return false;
    }
    // A manifest selects the video route. A known video whose manifest broke goes to
    // removeImage(), which refuses it through m_videoIds.
    const QJsonObject manifest = videoManifest(m_root, id);
    const bool removed = manifest.isEmpty() ? removeImage(id, error) : removeVideo(id, manifest, error);
    if (!removed)
        return false;

    // Reached only after success, so after a failure the entry stays known and can be removed by
    // another call.
    m_knownIds.remove(id);
    m_videoIds.remove(id);
    m_revisions.remove(id);
    // Listeners may well remove the next entry: they must not find the
    // preview lock still held by this call.
    previewLock.release();
    // A slot may delete the archive itself. After the first signal no member is touched unless the
    // pointer still holds.
    const QPointer<CaptureArchive> alive(this);
    Q_EMIT entryRemoved(id);
    if (alive)
        Q_EMIT entriesChanged();
    return true;
}

bool CaptureArchive::removeVideo(const QString& id, const QJsonObject& manifest, QString* error)
{
    const QString directory = videoDirectory(m_root, id);
    const QDir dir(directory);
    const QString media = manifest.value(QLatin1String("mediaFile")).toString();
    // The names this entry may contain, completed by the assets its project file lists. Anything
    // else in the directory stops the removal before a single file is touched.
    QStringList owned{media, QStringLiteral("thumbnail.png"), QStringLiteral("project.json"),
                      QStringLiteral("manifest.json"), media + QStringLiteral(".cursor.json")};
    owned += archiveAssets(
        readObject(m_root, dir.filePath(QStringLiteral("project.json")), VideoProjectLimit));

    // Hidden and system entries are included so that dangling links and dot files are seen by the
    // check as well. A subdirectory fails it too, since it is not a regular file.
    const QStringList present =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : present) {
        const QString path = dir.filePath(name);
        if (!owned.contains(name) || !isRegularFile(path) || !noLinksInside(m_root, path)) {
            *error = tr("Der Videoeintrag enthält unverwaltete oder verknüpfte Dateien und wurde "
                        "nicht gelöscht.");
            return false;
        }
    }

    const QString lib = libraryMetadataPath(m_root, id);
    if (exists(lib) && !QFile::remove(lib)) {
        *error = tr("Die Archivmetadaten konnten nicht gelöscht werden. Die Aufnahme bleibt "
                    "erhalten.");
        return false;
    }
    // One rename takes the entry out of the archive as a whole; deleting its
    // files one by one in place could stop halfway and leave a directory
    // that is neither listed nor removable. What the emptying below leaves
    // behind is cleared when the store opens next.
    const QString trash = QDir(m_root).filePath(newTrashName());
    if (!QDir(m_root).rename(directory, trash)) {
        *error = tr("Eine private Archivdatei konnte nicht gelöscht werden.");
        return false;
    }
    // The rename has already decided the outcome, so files left in the trash directory do not turn
    // the result into a failure.
    removeTreeInside(m_root, trash);
    return true;
}

// Deletes thumbnail, library metadata and project file in that order. The listing goes by the
// project file, so if an earlier step fails the entry is still listed and the removal can be
// repeated; the exists() tests let a repeat pass over what is already gone.
bool CaptureArchive::removeImage(const QString& id, QString* error)
{
    const QString project = projectPath(id);
    const QString png = pathFor(m_root, id, QStringLiteral(".png"));
    if (m_videoIds.contains(id) || project.isEmpty() || !safeFile(png) || !isRegularFile(project)) {
        *error = tr("Der Archiveintrag ist nicht sicher löschbar.");
        return false;
    }
    if (exists(png) && !QFile::remove(png)) {
        *error = tr("Das Vorschaubild konnte nicht gelöscht werden. Die Aufnahme bleibt erhalten.");
        return false;
    }
    const QString lib = libraryMetadataPath(m_root, id);
    if (exists(lib) && !QFile::remove(lib)) {
        *error = tr("Die Archivmetadaten konnten nicht gelöscht werden. Die Aufnahme bleibt "
                    "erhalten.");
        return false;
    }
    if (!QFile::remove(project)) {
        *error = tr("Die Archivdatei konnte nicht gelöscht werden.");
        return false;
    }
    return true;
}

} // namespace glimmora
