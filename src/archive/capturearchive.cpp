/*
 * Keeps archived images and videos under one root directory and writes them one at a time on the
 * global thread pool. A request checks its id, builds a Job and hands it to enqueue, which refuses
 * outdated revisions and merges the job with one still waiting for the same id. startNext passes
 * the oldest queued id to the pool; finishJob reports the outcome and starts the next. Queue, id
 * sets and revisions stay on the store's own thread and need no lock, because the pool works on
 * copies of the root and the job. No write starts before the lock is held and leftovers are
 * cleared.
 */
#include "archive/capturearchive.h"

#include "archive/archivefiles.h"
#include "archive/archivelog.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora {

using namespace archive;

namespace {

// The video members keep their defaults; an image job carries its whole content in `document`.
CaptureArchive::Job imageJob(const QString& id, const DocumentState& document, int revision,
                             const QString& application, const QString& website)
{
    CaptureArchive::Job job;
    job.id = id;
    job.document = document;
    job.revision = revision;
    job.kind = CaptureArchive::Job::Image;
    job.application = application;
    job.website = website;
    return job;
}

} // namespace

QString CaptureArchive::defaultRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("archive"));
}

CaptureArchive::CaptureArchive(const QString& root, QObject* parent)
    : QObject(parent)
    , m_root(canonicalArchiveRoot(root))
{
    // Every write the archive refuses or gives up on ends in failed().
    connect(this, &CaptureArchive::failed, this, [](const QString& id, int revision, const QString& error) {
        qCWarning(archiveLog) << "archive entry" << id << "revision" << revision << "not stored:" << error;
    });
    // A root that cannot be opened safely is not fatal: its message stays in
    // lastError, every write reports it again and the listing stays empty.
    if (!ensureRoot(m_root, &m_lastError))
        qCWarning(archiveLog) << "archive folder refused:" << m_lastError;
    if (safeRoot(m_root)) {
        // The lock comes first: what looks left over may be another store's
        // work in progress.
        const DirectoryHandle rootDir = DirectoryHandle::openRoot(m_root);
        m_lockFd = rootDir.openLocked(StoreLockName);
        if (m_lockFd < 0) {
            // errno still belongs to openLocked here, so no call may come between the two.
            // EWOULDBLOCK means that someone else holds the lock; any other value is reported as a
            // lock file that could not be made.
            m_inUse = errno == EWOULDBLOCK
                ? tr("Das Aufnahmearchiv wird bereits von einem anderen Glimmora-Prozess verwendet.")
                : tr("Die Sperrdatei des Aufnahmearchivs kann nicht angelegt werden.");
            m_lastError = m_inUse;
            qCWarning(archiveLog) << "archive not opened:" << m_inUse;
            // Leaves the store without known ids and with m_inUse set, which makes refuseInUse
            // fail each later write request.
            return;
        }
        // Clearing a deep leftover tree can take long; it runs on the pool,
        // and writes start only after it.
        QStringList leftovers;
        // Names are gathered here, before this store can create hidden work of its own, so the
        // pool never clears a directory that one of our writes is using.
        const QStringList hidden = rootDir.names([](const char* name) { return name[0] == '.'; });
        for (const QString& name : hidden) {
            if (isLeftoverName(name))
                leftovers.append(name);
        }
        m_clearing = QtConcurrent::run(QThreadPool::globalInstance(), &CaptureArchive::clearLeftovers,
                                       m_root, leftovers);
        // A watcher owned by the store, not a continuation with the store as
        // its context: Qt 6.4 posts such a continuation to its context from
        // the pool thread without checking that the context still lives, so
        // a store destroyed as the clearing ends was sent an event after
        // its end (a crash).
        auto* cleared = new QFutureWatcher<void>(this);
        // Requests made during the clearing stay queued, since startNext returns while it runs.
        // This call gets them going; without it they would wait for another request.
        connect(cleared, &QFutureWatcher<void>::finished, this, [this] { startNext(); });
        cleared->setFuture(m_clearing);
    }
    // Seeds the id sets from disk, so that updates of entries from earlier runs are accepted and
    // image updates of video ids are refused.
    const QList<CaptureArchiveEntry> found = entries();
    for (const CaptureArchiveEntry& entry : found) {
        m_knownIds.insert(entry.id);
        if (entry.kind == CaptureArchiveEntry::Video)
            m_videoIds.insert(entry.id);
    }
}

// Blocks until everything accepted is on disk: first the running write, then the clearing, then
// the queue. The lock is given up last, so no other store can open the root while these writes go
// on.
CaptureArchive::~CaptureArchive()
{
    m_closing = true;
    if (m_watcher) {
        // The running write finishes, but its origin note and signals are
        // dropped: nobody is left to hear them.
        disconnect(m_watcher, nullptr, this, nullptr);
        m_watcher->waitForFinished();
    }
    m_clearing.waitForFinished();
    // Written on this thread in queue order. Results are dropped, as no signal can reach anyone
    // from here.
    for (const QString& id : std::as_const(m_queue)) {
        const auto job = m_pendingJobs.constFind(id);
        if (job != m_pendingJobs.constEnd())
            writeEntry(m_root, *job);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void CaptureArchive::waitForLeftovers() const
{
    m_clearing.waitForFinished();
}

bool CaptureArchive::usable() const
{
    return m_inUse.isEmpty() && safeRoot(m_root);
}

bool CaptureArchive::refuseInUse(const QString& id, int revision)
{
    // The failed signal is emitted before this returns, so a caller's slot runs while its request
    // is still on the stack.
    if (m_inUse.isEmpty())
        return false;
    Q_EMIT failed(id, revision, m_inUse);
    return true;
}

// Interrupted work from an earlier run: the staging and trash directories
// `leftovers` in the root, and in each video entry the temporary files of an
// atomic save and asset copies that no stored project lists. Left alone they
// would make the entry impossible to remove. Runs on the pool before any
// write of this store starts; touches nothing but the file system.
void CaptureArchive::clearLeftovers(const QString& rootPath, const QStringList& leftovers)
{
    const DirectoryHandle rootDir = DirectoryHandle::openRoot(rootPath);
    for (const QString& name : leftovers) {
        struct stat info {};
        // Only real directories are removed; a file that merely has a leftover name stays.
        if (rootDir.stat(name, &info) && S_ISDIR(info.st_mode))
            rootDir.removeTree(name);
    }
    const QDir root(rootPath);

    // Matches a name followed by a dot and six letters or digits: "project.json.a1B2c3" captures
    // "project.json", while "project.json" itself does not match because its last part has only
    // four characters.
    static const QRegularExpression saveLeftover(
        QRegularExpression::anchoredPattern(QStringLiteral("(.+)\\.[A-Za-z0-9]{6}")));
    const QStringList videos = root.entryList({QStringLiteral("*.video")}, QDir::Dirs);
    for (const QString& name : videos) {
        // Cuts off ".video", which is six characters long.
        const QString id = name.chopped(6);
        const QJsonObject manifest = videoManifest(rootPath, id, true);
        // Without a manifest nothing tells which files belong to the entry, so it is left as it
        // is.
        if (manifest.isEmpty())
            continue;
        const QDir dir(videoDirectory(rootPath, id));
        const QString media = manifest.value(QLatin1String("mediaFile")).toString();
        const QStringList owned{media, QStringLiteral("thumbnail.png"),
                                QStringLiteral("project.json"), QStringLiteral("manifest.json"),
                                media + QStringLiteral(".cursor.json")};
        const QStringList listed = archiveAssets(
            readObject(rootPath, dir.filePath(QStringLiteral("project.json")), VideoProjectLimit));
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& file : files) {
            const QString path = dir.filePath(file);
            if (isLink(path))
                continue;
            const QRegularExpressionMatch staged = saveLeftover.match(file);
            // The suffix alone is not enough: the captured name must be one of the entry's own
            // files or an asset name, so a foreign file that happens to end in six characters is
            // kept.
            const bool unfinishedSave = staged.hasMatch()
                && (owned.contains(staged.captured(1)) || isMediaAssetName(staged.captured(1)));
            const bool unlistedAsset = isMediaAssetName(file) && !listed.contains(file);
            if (unfinishedSave || unlistedAsset)
                QFile::remove(path);
        }
    }
}

QString CaptureArchive::createEntry(const DocumentState& document, int revision,
                                    const QString& application, const QString& website)
{
    if (refuseInUse({}, revision))
        return {};
    // The id counts as known before anything is on disk, so the caller can send updates for it
    // while the first write is still waiting.
    const QString id = newEntryId();
    m_knownIds.insert(id);
    enqueue(imageJob(id, document, revision, application, website));
    return id;
}

void CaptureArchive::updateEntry(const QString& id, const DocumentState& document, int revision,
                                 const QString& application, const QString& website)
{
    if (refuseInUse(id, revision))
        return;
    // Adopts an entry that this store has not seen yet, provided its project path leads back to
    // the same id.
    if (validId(id) && entryIdForPath(projectPath(id)) == id)
        m_knownIds.insert(id);
    // Both video checks guard against writing an image over a video: the set covers imports not
    // yet on disk, the path covers videos found there.
    if (m_closing || !validId(id) || !m_knownIds.contains(id) || m_videoIds.contains(id)
        || !videoPath(id).isEmpty()) {
        Q_EMIT failed(id, revision, tr("Der Eintrag gehört nicht zu diesem Aufnahmearchiv."));
        return;
    }
    enqueue(imageJob(id, document, revision, application, website));
}

QString CaptureArchive::addVideo(const QString& sourceVideoPath, const QImage& thumbnail,
                                 qint64 durationMs, const QJsonObject& project, int revision,
                                 const QString& label, const QString& application,
                                 const QString& website, const QString& id)
{
    if (refuseInUse(id, revision))
        return {};
    const QString entryId = id.isEmpty() ? newEntryId() : id;
    // An empty id asks for a new entry and is refused only while closing. A given id must name a
    // known video with no write running or waiting, so a copy never competes with another job of
    // the same entry.
    const bool refused = m_closing
        || (!id.isEmpty()
            && (!validId(id) || !m_knownIds.contains(id) || !m_videoIds.contains(id)
                || m_runningId == id || m_pendingJobs.contains(id)));
    if (refused) {
        Q_EMIT failed(entryId, revision,
                    tr("Der Videoeintrag kann gerade nicht im Archiv gespeichert werden."));
        return {};
    }
    Job job;
    job.id = entryId;
    job.revision = revision;
    // A known id without a video on disk, such as after a failed import, is imported again; one
    // that has its video only gets an update.
    job.kind = (!id.isEmpty() && !videoPath(id).isEmpty()) ? Job::UpdateVideo : Job::AddVideo;
    job.sourceVideoPath = sourceVideoPath;
    job.thumbnail = thumbnail;
    job.durationMs = durationMs;
    job.project = project;
    job.label = label;
    job.application = application;
    job.website = website;
    m_knownIds.insert(entryId);
    m_videoIds.insert(entryId);
    enqueue(std::move(job));
    return entryId;
}

void CaptureArchive::updateVideoProject(const QString& id, const QJsonObject& project,
                                        int revision, const QImage& thumbnail,
                                        const QString& application, const QString& website,
                                        qint64 durationMs)
{
    if (refuseInUse(id, revision))
        return;
    const auto waiting = m_pendingJobs.constFind(id);
    // A video still being copied has no path yet. Its edits are accepted all the same: they merge
    // into a waiting import or queue up behind a running one.
    const bool importing = m_knownIds.contains(id) && m_videoIds.contains(id)
        && (m_runningId == id
            || (waiting != m_pendingJobs.constEnd() && waiting->kind == Job::AddVideo));
    if (m_closing || !validId(id) || (videoPath(id).isEmpty() && !importing)) {
        Q_EMIT failed(id, revision,
                    tr("Kein gespeicherter oder gerade importierter Videoeintrag im Archiv."));
        return;
    }
    m_knownIds.insert(id);
    m_videoIds.insert(id);
    Job job;
    job.id = id;
    job.revision = revision;
    job.kind = Job::UpdateVideo;
    job.project = project;
    job.thumbnail = thumbnail;
    job.durationMs = durationMs;
    job.application = application;
    job.website = website;
    enqueue(std::move(job));
}

bool CaptureArchive::isBusy() const
{
    return m_watcher || !m_pendingJobs.isEmpty();
}

void CaptureArchive::enqueue(Job job)
{
    // Equal revisions pass, so a failed write can be repeated under its number: after 5, another 5
    // is accepted and 4 is refused. The number is recorded on request, not on success, and the
    // table starts empty with each store.
    const auto newest = m_revisions.constFind(job.id);
    if (newest != m_revisions.constEnd() && job.revision < *newest) {
        Q_EMIT failed(job.id, job.revision,
                    tr("Eine veraltete Bearbeitung wurde nicht über die neuere Archivfassung "
                       "geschrieben."));
        return;
    }
    // Taken before the job is added, as isBusy would be true afterwards and idleChanged(false)
    // would never be sent.
    const bool wasBusy = isBusy();
    m_revisions.insert(job.id, job.revision);

    const auto waiting = m_pendingJobs.constFind(job.id);
    const bool hasWaiting = waiting != m_pendingJobs.constEnd();
    if (hasWaiting) {
        const Job& before = *waiting;
        // The merged job stays an AddVideo with the waiting job's source path and label, since the
        // update brings neither and the video has yet to be copied.
        if (job.kind == Job::UpdateVideo && before.kind == Job::AddVideo) {
            // A new video and its first edits are written as one copy.
            Job merged = before;
            merged.project = job.project;
            merged.revision = job.revision;
            // A waiting length of 12000 survives an update with -1 and becomes 8000 with an update
            // of 8000. Zero counts as a given length.
            if (job.durationMs >= 0)
                merged.durationMs = job.durationMs;
            if (!job.thumbnail.isNull())
                merged.thumbnail = job.thumbnail;
            if (!job.application.isEmpty())
                merged.application = job.application;
            if (!job.website.isEmpty())
                merged.website = job.website;
            job = std::move(merged);
        } else if (job.kind == Job::UpdateVideo && before.kind == Job::UpdateVideo) {
            // What the newer update leaves out it means to keep, and the
            // waiting update would have stored it.
            if (job.thumbnail.isNull())
                job.thumbnail = before.thumbnail;
            if (job.durationMs < 0)
                job.durationMs = before.durationMs;
        }
        // Applies to images as well: the replaced job will never reach recordOrigin, so its origin
        // has to travel on with the newer one.
        if (job.application.isEmpty())
            job.application = before.application;
        if (job.website.isEmpty())
            job.website = before.website;
    } else {
        // Each waiting id is queued once. With A and B waiting, a new job for A replaces A's job
        // and keeps its place ahead of B.
        m_queue.append(job.id);
    }
    // Copied first, because moving the job into the table may empty job.id before it is read as
    // the key.
    const QString id = job.id;
    m_pendingJobs.insert(id, std::move(job));

    // Starting from a timer lets requests of the same event loop pass merge, and lets createEntry
    // return its id before any outcome arrives. While a write runs no timer is needed, as
    // finishJob calls startNext.
    if (!m_startScheduled && !m_watcher) {
        m_startScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_startScheduled = false;
            startNext();
        });
    }
    if (!wasBusy)
        Q_EMIT idleChanged(false);
}

void CaptureArchive::startNext()
{
    if (m_watcher || m_pendingJobs.isEmpty() || m_closing || m_queue.isEmpty()
        || !m_clearing.isFinished())
        return;
    // Once taken, the job can no longer be merged with. A request for the same id made during the
    // write becomes a new job at the end of the queue.
    const QString id = m_queue.takeFirst();
    const Job job = m_pendingJobs.take(id);
    m_runningId = id;
    m_watcher = new QFutureWatcher<Result>(this);
    const int revision = job.revision;
    const QString application = job.application;
    const QString website = job.website;
    // Connected before setFuture, so that even a write that ends at once is reported. The lambda
    // holds its own copies, as the local job is gone by then.
    connect(m_watcher, &QFutureWatcher<Result>::finished, this,
            [this, id, revision, application, website] {
                finishJob(id, revision, application, website);
            });
    m_watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &CaptureArchive::writeEntry, m_root, job));
}

// Adds the origin to the entry's library metadata and leaves its other members, such as the tags,
// in place. False means that the file was not written.
bool CaptureArchive::recordOrigin(const QString& id, const QString& application,
                                  const QString& website) const
{
    if (!usable() || !validId(id) || application.size() > OriginLimit
        || website.size() > OriginLimit || !hasNoControlCharacters(application)
        || !hasNoControlCharacters(website))
        return false;
    const QString path = libraryMetadataPath(m_root, id);
    if (!noLinksInside(m_root, path) || !safeFile(path))
        return false;
    QJsonObject metadata;
    if (QFileInfo::exists(path)) {
        metadata = readObject(m_root, path, MetadataLimit);
        // Another format (or a file we cannot read) is never overwritten.
        if (metadata.value(QLatin1String("version")).toInteger(0) != 1)
            return false;
    }
    metadata.insert(QLatin1String("version"), 1);
    // An empty value leaves the stored one alone, so an update without an origin does not erase
    // it.
    if (!application.isEmpty())
        metadata.insert(QLatin1String("application"), application);
    if (!website.isEmpty())
        metadata.insert(QLatin1String("website"), website);
    // Measured on the merged object before writing, so metadata that grew too large leaves the old
    // file unchanged.
    if (QJsonDocument(metadata).toJson(QJsonDocument::Compact).size() > MetadataLimit)
        return false;
    return writeObject(m_root, path, metadata);
}

void CaptureArchive::finishJob(const QString& id, int revision, const QString& application,
                               const QString& website)
{
    const QString error = m_watcher->future().result().error;
    // The entry is written whatever happens to its origin note; reporting it
    // as failed would only invite the caller to write it a second time.
    QString warning;
    if (error.isEmpty() && (!application.isEmpty() || !website.isEmpty())
        && !recordOrigin(id, application, website))
        warning = tr("Die Aufnahme wurde gespeichert, ihre Herkunft konnte nicht gespeichert "
                     "werden.");

    // Called from the watcher's own finished signal, so deleting it directly would destroy the
    // sender while it is still emitting. Clearing the pointer is what lets startNext go on.
    m_watcher->deleteLater();
    m_watcher = nullptr;
    m_runningId.clear();
    // Also cleared by a write without error or warning, so lastError speaks of the latest finished
    // write only.
    m_lastError = error.isEmpty() ? warning : error;
    // Comes before the signals, so a listener asking isBusy already sees the next write, and the
    // idle check below does not report a pause between two jobs.
    startNext();

    // A slot may destroy the store, so no member is touched after an emit without asking this
    // pointer.
    const QPointer<CaptureArchive> alive(this);
    if (!error.isEmpty()) {
        Q_EMIT failed(id, revision, error);
    } else {
        Q_EMIT entriesChanged();
        if (alive)
            Q_EMIT saved(id, revision);
        if (alive && !warning.isEmpty())
            Q_EMIT saveWarning(id, revision, warning);
    }
    // Checked anew after the signals, because a slot may have queued another job; the store then
    // is not idle.
    if (alive && !m_watcher && m_pendingJobs.isEmpty())
        Q_EMIT idleChanged(true);
}

} // namespace glimmora

#include "moc_capturearchive.cpp"
