// The clip side of the replay controller: every saved clip is listed in the
// journal before the recorder writes it, copied into the capture archive,
// compared with the archived copy and only then deleted here.

#include "gaming/gamingcontroller.h"

#include "app/filehash.h"
#include "app/nosymlinks.h"
#include "archive/capturearchive.h"
#include "gaming/gamingrecordingservice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {

namespace {

constexpr qint64 maxJournalBytes = 1048576;
const QString journalName = QStringLiteral("pending.json");
const QString clipSuffix = QStringLiteral(".mp4");

// What comparing a clip with its archived copy found.
enum class Comparison {
    Same,
    CopyDiffers,  // both read completely, the source unchanged: the copy is not the clip
    Unconfirmed,  // unreadable, changed while hashing, or nothing to compare
};

// Size and modification time, compared to notice that a file changed between two looks. A missing
// file has size -1, apart from an empty one with 0.
struct FileStamp
{
    qint64 size = -1;
    QDateTime modified;

    static FileStamp of(const QString& path)
    {
        const QFileInfo info(path);
        if (!info.exists())
            return {};
        return {info.size(), info.lastModified()};
    }
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Runs on the thread pool; reads the two files and nothing else.
Comparison compareFiles(const QString& source, const QString& archived)
{
    // A file compared with itself would always match, and verifyClip() would then delete the only
    // copy.
    if (archived.isEmpty() || archived == source)
        return Comparison::Unconfirmed;
    const FileStamp before = FileStamp::of(source);
    if (before.size <= 0)
        return Comparison::Unconfirmed;
    const FileStamp copy = FileStamp::of(archived);
    if (copy.size < 0)
        return Comparison::Unconfirmed;
    // Unequal sizes settle the matter without hashing: a clip of 5000 bytes and a copy of 4200
    // cannot be the same.
    if (before.size != copy.size)
        return Comparison::CopyDiffers;
    const QByteArray sourceDigest = fileSha256(source);
    const QByteArray archivedDigest = fileSha256(archived);
    // The source is stamped again because a digest taken while the file was being written says
    // nothing about its final content. The copy gets the same check later, in verifyClip().
    if (sourceDigest.isEmpty() || archivedDigest.isEmpty() || FileStamp::of(source) != before)
        return Comparison::Unconfirmed;
    return sourceDigest == archivedDigest ? Comparison::Same : Comparison::CopyDiffers;
}

bool regularUnlinkedFile(const QString& path, const FileStamp& expected)
{
    const QFileInfo info(path);
    // isFile() follows links, so a link to a regular file has to be excluded separately.
    return info.isFile() && !info.isSymLink() && FileStamp::of(path) == expected;
}

} // namespace

// ---- Journal -----------------------------------------------------------------

void GamingController::loadJournal()
{
    const QDir directory(m_clipDirectory);
    QByteArray bytes;
    // No readable journal leaves the table as it is.
    if (!readRegularFileNoFollow(directory.filePath(journalName), maxJournalBytes, &bytes))
        return;
    const QJsonArray entries = QJsonDocument::fromJson(bytes).array();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString id = entry.value(QLatin1String("id")).toString();
        const QString path = entry.value(QLatin1String("path")).toString();
        // The path must be exactly the one saveClip() builds from the id, in this directory. Since
        // an archived clip's file gets deleted, an altered entry must not be able to name some
        // other file.
        if (QUuid::fromString(id).isNull() || path != directory.absoluteFilePath(id + clipSuffix))
            continue;
        const QFileInfo file(path);
        // An entry without its file is not taken over. It disappears from the journal itself with
        // the next saveJournal().
        if (file.isSymLink() || !file.exists())
            continue;
        // The journal does not record whether a clip was being saved, archived or verified, so a
        // loaded clip starts with the defaults and retryArchive() can take it up.
        Clip clip;
        clip.path = path;
        clip.archiveId = entry.value(QLatin1String("archiveId")).toString();
        clip.blackbox = entry.value(QLatin1String("blackbox")).toBool(false);
        clips.insert(id, clip);
    }
}

// Writes the whole table anew each time. The old journal stays in place until commit() replaces
// it, so a failure at any step before that loses nothing already listed.
bool GamingController::saveJournal()
{
    QJsonArray entries;
    for (auto it = clips.cbegin(); it != clips.cend(); ++it) {
        entries.append(QJsonObject{
            {QStringLiteral("id"), it.key()},
            {QStringLiteral("path"), it->path},
            {QStringLiteral("archiveId"), it->archiveId},
            {QStringLiteral("blackbox"), it->blackbox},
        });
    }
    const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    if (bytes.size() > maxJournalBytes)
        return false;
    const QString path = QDir(m_clipDirectory).filePath(journalName);
    // A link in the journal's place is refused instead of being written through.
    if (QFileInfo(path).isSymLink())
        return false;
    QSaveFile file(path);
    // The fallback would overwrite the journal in place, and an interruption could then leave half
    // of it.
    file.setDirectWriteFallback(false);
    // Access is limited to the owner before the content goes in. Returning without commit()
    // discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// ---- Saving ------------------------------------------------------------------

void GamingController::saveClip()
{
    if (!gameActive || !m_service || m_service->state() != VideoRecordingState::Recording || m_stopping)
        return;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Clip clip;
    clip.path = QDir(m_clipDirectory).absoluteFilePath(id + clipSuffix);
    // onClipSaveStarted() and onClipSaved() accept only clips with this mark, so it has to be in
    // the table before the recorder is asked.
    clip.saving = true;
    clip.blackbox = blackbox;
    clips.insert(id, clip);
    if (!saveJournal()) {
        // An unlisted clip would be forgotten after a restart, so the recorder is not asked at
        // all.
        clips.remove(id);
        reportError(tr("Clipspeicher ist nicht verfügbar."));
        return;
    }
    updateActive();
    m_service->saveClip(id, clip.path);
}

void GamingController::onClipSaveStarted(const QString& requestId)
{
    const auto it = clips.find(requestId);
    // Reports for unknown or finished saves are ignored, and the flag lets a clip announce its
    // start only once.
    if (it == clips.end() || !it->saving || it->feedbackStarted)
        return;
    it->feedbackStarted = true;
    // Copied first: a receiver of the first signal may change the table and invalidate the
    // iterator.
    const bool fromBlackbox = it->blackbox;
    Q_EMIT clipSaveStarted(requestId);
    Q_EMIT clipFeedbackStarted(fromBlackbox);
}

void GamingController::onClipSaved(const QString& requestId, const VideoRecordingOutcome& outcome)
{
    const auto it = clips.find(requestId);
    // A late answer is ignored too, for instance after failUnfinishedSaves() has already given up
    // on the clip.
    if (it == clips.end() || !it->saving)
        return;
    it->saving = false;
    const QFileInfo file(it->path);
    // The reported status alone is not enough: the path must be the requested one and hold a file
    // that is not empty.
    if (outcome.status == 0 && outcome.filePath == it->path && file.isFile() && file.size() > 0) {
        saveJournal();
        archiveClip(requestId);
        updateActive();
        return;
    }
    // A partly written file keeps its clip, so that nothing is lost unseen.
    if (!file.exists() && !file.isSymLink())
        clips.erase(it);
    saveJournal();
    updateActive();
    reportError(outcome.message.isEmpty() ? tr("Clip konnte nicht gespeichert werden.") : outcome.message);
}

void GamingController::failUnfinishedSaves()
{
    bool any = false;
    for (auto it = clips.begin(); it != clips.end();) {
        if (!it->saving) {
            ++it;
            continue;
        }
        any = true;
        it->saving = false;
        const QFileInfo file(it->path);
        // exists() follows links and reports a dangling one as missing; isSymLink() catches that
        // case. The clip is dropped only if nothing at all is at its path.
        if (!file.exists() && !file.isSymLink())
            it = clips.erase(it);
        else
            ++it;
    }
    // One message is enough, however many saves were cut off.
    if (!any)
        return;
    saveJournal();
    updateActive();
    reportError(tr("Clip konnte nicht gespeichert werden."));
}

// ---- Archiving ---------------------------------------------------------------

void GamingController::archiveClip(const QString& id)
{
    const auto found = clips.find(id);
    // A clip takes one step at a time. Calling this again while a step is running does nothing.
    if (!m_archive || found == clips.end() || found->saving || found->archiving || found->verifying)
        return;
    const QString existing = found->archiveId;
    // An id whose video the archive no longer has falls through, and the clip is added as a new
    // entry.
    if (!existing.isEmpty() && !m_archive->videoPath(existing).isEmpty()) {
        // The entry is there already: rewriting its project is enough for
        // the archive to report it saved again, without a second copy.
        found->archiving = true;
        // The archiving mark is already set here because onArchiveSaved() only takes up clips that
        // carry it.
        const QJsonObject project = m_archive->videoProject(existing);
        m_archive->updateVideoProject(existing, project, 0, QImage(), QString(), QString(), -1);
        updateActive();
        return;
    }
    found->archiving = true;
    const bool fromBlackbox = found->blackbox;
    const QString archiveId = m_archive->addVideo(found->path, QImage(), 0, QJsonObject(), 0,
                                                  fromBlackbox ? tr("Blackbox-Clip") : tr("Gaming-Clip"), QString(),
                                                  QString(), QString());
    // Adding can raise signals that change the table, so the clip is looked up again instead of
    // using the old iterator.
    const auto again = clips.find(id);
    if (again == clips.end())
        return;
    // The archive's reports are matched to the clip by this id. Written to the journal below, it
    // also lets a retry after a restart find the existing entry instead of adding a second one.
    again->archiveId = archiveId;
    // An empty id means the archive took nothing. The mark has to go, or the check at the top
    // would turn away every retry.
    if (archiveId.isEmpty())
        again->archiving = false;
    saveJournal();
    updateActive();
    if (!archiveId.isEmpty())
        Q_EMIT statusChanged(fromBlackbox ? tr("Blackbox-Clip wird im Archiv gespeichert …")
                                        : tr("Gaming-Clip wird im Archiv gespeichert …"));
    else
        reportError(tr("Der Clip bleibt im Clipspeicher erhalten. Archivierung bitte wiederholen."));
}

void GamingController::onArchiveSaved(const QString& archiveId, int revision)
{
    Q_UNUSED(revision)
    for (auto it = clips.begin(); it != clips.end(); ++it) {
        // The archiving mark keeps out reports about an entry that this clip is not currently
        // waiting for.
        if (it->archiveId == archiveId && it->archiving) {
            it->archiving = false;
            verifyClip(it.key());
            // Leaves the loop at once, as verifyClip() can emit signals that change the table
            // under the iterator.
            return;
        }
    }
}

void GamingController::onArchiveFailed(const QString& archiveId, int revision, const QString& error)
{
    Q_UNUSED(revision)
    for (auto it = clips.begin(); it != clips.end(); ++it) {
        if (it->archiveId == archiveId && it->archiving) {
            // The archive id is kept: a retry rewrites that entry if its video is there and
            // otherwise adds a new one.
            it->archiving = false;
            saveJournal();
            updateActive();
            reportError(tr("Archivierung fehlgeschlagen. Der Clip bleibt erhalten: %1").arg(error));
            return;
        }
    }
}

// Decides whether the clip's file may be deleted. The hashing runs on the thread pool, while the
// table, the archive and the deletion are touched only in the finished handler, on this object's
// thread.
void GamingController::verifyClip(const QString& id)
{
    const auto found = clips.find(id);
    if (!m_archive || found == clips.end() || found->verifying)
        return;
    const QString source = found->path;
    const QString archiveId = found->archiveId;
    const QString archived = m_archive->videoPath(archiveId);
    // Taken before the comparison starts, so that the handler can tell whether either file changed
    // up to the moment of deletion.
    const FileStamp sourceStamp = FileStamp::of(source);
    const FileStamp archivedStamp = FileStamp::of(archived);
    found->verifying = true;
    updateActive();

    auto* watcher = new QFutureWatcher<Comparison>(this);
    connect(watcher, &QFutureWatcher<Comparison>::finished, this,
            [this, watcher, id, source, archived, archiveId, sourceStamp, archivedStamp] {
                const Comparison result = watcher->result();
                watcher->deleteLater();
                // The table may have changed during the hashing, so the clip is looked up by id
                // and may be gone.
                const auto it = clips.find(id);
                if (it == clips.end())
                    return;
                it->verifying = false;
                // The entry must still point to the same file, and that file must be unchanged
                // since the stamp.
                const bool copyIntact = m_archive && m_archive->videoPath(archiveId) == archived
                    && regularUnlinkedFile(archived, archivedStamp);
                // The order matters: remove() comes last and runs only if every check before it
                // holds. If the removal itself fails, the clip counts as unconfirmed and stays
                // listed.
                const bool confirmed = copyIntact && result == Comparison::Same
                    && regularUnlinkedFile(source, sourceStamp) && QFile::remove(source);
                if (confirmed) {
                    const bool fromBlackbox = it->blackbox;
                    clips.erase(it);
                    // Written after the deletion. If the program ends in between, loadJournal()
                    // skips the entry because its file is missing.
                    saveJournal();
                    Q_EMIT clipArchived(archiveId);
                    Q_EMIT clipFeedbackCompleted(fromBlackbox);
                    Q_EMIT statusChanged(fromBlackbox ? tr("Blackbox-Clip im Archiv gespeichert.")
                                                    : tr("Gaming-Clip im Archiv gespeichert."));
                    updateActive();
                    return;
                }
                QString message = tr("Archivkopie oder Bereinigung konnte nicht bestätigt werden. Die Exportdatei "
                                     "bleibt erhalten.");
                // A copy that differs from the clip would fail every later
                // check too: it goes, so that a retry copies the clip anew.
                if (copyIntact && result == Comparison::CopyDiffers) {
                    QString error;
                    // Only a copy still unchanged since its stamp is removed. If that succeeds,
                    // the cleared id sends the next retry through addVideo(); if not, the id stays
                    // and the retry returns to the same entry.
                    const bool removed = m_archive->removeEntry(archiveId, &error);
                    const auto again = clips.find(id); // the archive's signals may have changed the table
                    if (removed && again != clips.end())
                        again->archiveId.clear();
                    else if (!removed)
                        message += QLatin1Char(' ')
                            + tr("Die abweichende Archivkopie konnte nicht entfernt werden: %1").arg(error);
                }
                saveJournal();
                reportError(message);
                updateActive();
            });
    // Set after the connection is made, so that a quick result is not missed. The worker gets its
    // own copies of both paths.
    watcher->setFuture(QtConcurrent::run(compareFiles, source, archived));
}

void GamingController::retryArchive()
{
    // Works on a copy of the ids, since archiveClip() can lead to changes in the table; each id is
    // then looked up afresh.
    const QStringList ids = clips.keys();
    for (const QString& id : ids) {
        const auto it = clips.constFind(id);
        // Clips whose file is gone are passed over, and archiveClip() itself turns away those
        // still busy.
        if (it != clips.cend() && QFileInfo::exists(it->path))
            archiveClip(id);
    }
}

} // namespace glimmora
