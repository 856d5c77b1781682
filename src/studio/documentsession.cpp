/*
 * Records where the open document is kept and how far its file, its archive entry and its recovery
 * copy have caught up with it. The methods that alter this record pass a lambda to transition(),
 * which emits `changed` once if the fields differ afterwards. Reports about writes arrive later
 * than the edits they cover, so edited() raises a revision counter, and archived(),
 * archiveFailed() and saved() compare their revision with it before they touch the unsaved flag.
 * replacing() sets the entry id aside before another document comes in, and replaceRefused() puts
 * it back.
 */
#include "studio/documentsession.h"

#include "studio/mainwindow.h"

#include <QAction>
#include <QUuid>

#include <algorithm>
#include <tuple>
#include <utility>

namespace glimmora {

namespace {

QString newRecoveryId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

DocumentSession::DocumentSession(QWidget* window)
    : m_recoveryId(newRecoveryId())
{
    // The cast gives both branches of the conditional the common type QObject*; a QWidget* and a
    // DocumentSession* have none of their own.
    m_saveToArchiveAction =
        new QAction(MainWindow::tr("Im Archiv speichern"), window ? static_cast<QObject*>(window) : this);
    m_saveToArchiveAction->setObjectName(QStringLiteral("saveImageToArchiveAction"));
    m_saveToArchiveAction->setProperty("toolHelp",
                                       MainWindow::tr("Aktuelles Bild mit Bearbeitungen im Archiv speichern."));
}

void DocumentSession::updateSaveToArchive(bool offered, bool usable)
{
    const bool shown = offered && m_archivedRevision < 0;
    m_saveToArchiveAction->setVisible(shown);
    // An entry without a refusal means its write is still expected, so the command stays visible
    // but cannot file the image a second time.
    m_saveToArchiveAction->setEnabled(shown && usable && (m_archiveEntryId.isEmpty() || m_archiveSaveFailed));
}

// A field left out of this tuple can change without `changed` being emitted, so a new announced
// field has to be added here.
auto DocumentSession::snapshot() const
{
    return std::make_tuple(m_projectPath, m_sourceFile, m_documentTime, m_archiveEntryId, m_releasedEntryId,
                           m_archivedRevision, m_archiveSaveFailed, m_captureApplication, m_captureWebsite,
                           m_unsavedChanges, m_revision, m_recoveryId, m_recoverySource, m_recoveryGeneration,
                           m_recoveredRevision);
}

// The signal goes out after `change` has finished, so listeners see the complete new state. A
// `return` inside the lambda leaves only the lambda; the comparison still runs.
template<typename Change>
void DocumentSession::transition(Change change)
{
    const auto before = snapshot();
    change();
    if (snapshot() != before)
        Q_EMIT changed();
}

void DocumentSession::replacing()
{
    // With the entry id empty, late archive reports for the old entry no longer match. Call this
    // once per replacement: a second call would overwrite the id set aside with an empty one.
    transition([this] { m_releasedEntryId = std::exchange(m_archiveEntryId, QString()); });
}

void DocumentSession::replaceRefused()
{
    transition([this] { m_archiveEntryId = std::exchange(m_releasedEntryId, QString()); });
}

void DocumentSession::opened(const QString& path, const QString& entryId, bool ownProject, const QDateTime& modified)
{
    transition([&] {
        m_releasedEntryId.clear();
        m_archiveEntryId = entryId;
        m_captureApplication.clear();
        m_captureWebsite.clear();
        // A file that belongs to an entry counts as archived at the present revision, which hides
        // the command for filing by hand.
        m_archivedRevision = entryId.isEmpty() ? -1 : m_revision;
        m_archiveSaveFailed = false;
        // A project of an earlier format is written again only under a
        // name the user picks.
        m_projectPath = ownProject ? path : QString();
        m_sourceFile = ownProject ? QString() : path;
        m_documentTime = modified;
        m_unsavedChanges = false;
    });
}

void DocumentSession::recovered(const QString& copy, const QDateTime& modified)
{
    transition([&] {
        // A recovery copy is never the document's own file.
        m_releasedEntryId.clear();
        m_archiveEntryId.clear();
        m_captureApplication.clear();
        m_captureWebsite.clear();
        m_archivedRevision = -1;
        m_archiveSaveFailed = false;
        m_projectPath.clear();
        m_sourceFile.clear();
        m_documentTime = modified;
        m_unsavedChanges = true;
        // recoveryRestarted() clears this field, so a restart has to come before recovered(), not
        // after it.
        m_recoverySource = copy;
    });
}

void DocumentSession::started(bool unsaved, const QDateTime& time)
{
    transition([&] {
        m_releasedEntryId.clear();
        m_archiveEntryId.clear();
        m_projectPath.clear();
        m_sourceFile.clear();
        m_documentTime = time;
        m_captureApplication.clear();
        m_captureWebsite.clear();
        m_archiveSaveFailed = false;
        m_archivedRevision = -1;
        m_unsavedChanges = unsaved;
    });
}

void DocumentSession::adopted(const QString& entryId, const QString& application, const QString& website,
                              const QString& entryProject)
{
    // Neither the archived revision nor the unsaved flag is touched: after started() the revision
    // stays -1 until the archive reports.
    transition([&] {
        m_archiveEntryId = entryId;
        m_captureApplication = application;
        m_captureWebsite = website;
        if (!entryProject.isEmpty())
            m_projectPath = entryProject;
    });
}

void DocumentSession::filed(const QString& entryId, const QString& entryProject)
{
    transition([&] {
        m_archiveEntryId = entryId;
        m_archivedRevision = -1;
        m_archiveSaveFailed = false;
        if (!entryProject.isEmpty()) {
            m_projectPath = entryProject;
            m_unsavedChanges = true;
        }
    });
}

void DocumentSession::edited()
{
    transition([this] { ++m_revision; });
}

void DocumentSession::archiving()
{
    transition([this] { m_archiveSaveFailed = false; });
}

bool DocumentSession::archived(const QString& id, int revision, const QString& entryProject)
{
    bool saved = false;
    transition([&] {
        // The test for an empty id is needed because a document without an entry would otherwise
        // match it.
        if (id.isEmpty() || id != m_archiveEntryId)
            return;
        // Reports may come out of order: with 5 confirmed, a late 4 leaves 5 in place.
        m_archivedRevision = std::max(m_archivedRevision, revision);
        if (revision != m_revision)
            return; // a newer revision is on its way
        m_archiveSaveFailed = false;
        if (m_projectPath.isEmpty())
            m_projectPath = entryProject;
        else if (m_projectPath != entryProject)
            return; // the document is kept in a file of its own as well
        m_unsavedChanges = false;
        saved = true;
    });
    return saved;
}

void DocumentSession::archiveFailed(const QString& id, int revision, const QString& entryProject)
{
    transition([&] {
        // A refusal of an older revision is ignored, since the write of the current one decides.
        if (id.isEmpty() || id != m_archiveEntryId || revision != m_revision)
            return;
        m_archiveSaveFailed = true;
        if (m_projectPath.isEmpty() || m_projectPath == entryProject)
            m_unsavedChanges = true;
    });
}

bool DocumentSession::saved(const QString& path, const QString& entryId, int revision)
{
    // Written at revision 3 and edited twice since, the document is at 5: the path is taken over,
    // but the unsaved flag stays as it was.
    const bool unchanged = revision == m_revision;
    transition([&] {
        m_projectPath = path;
        m_sourceFile.clear();
        if (!entryId.isEmpty()) {
            if (entryId != m_archiveEntryId) {
                m_captureApplication.clear();
                m_captureWebsite.clear();
            }
            m_archiveEntryId = entryId;
            m_archivedRevision = revision;
            m_archiveSaveFailed = false;
        }
        // Edits made while the file was written are not in it.
        if (unchanged)
            m_unsavedChanges = false;
    });
    return unchanged;
}

void DocumentSession::entryRemoved(const QString& id, const QString& entryProject, bool hasImage)
{
    transition([&] {
        if (id.isEmpty() || id != m_archiveEntryId)
            return;
        m_archiveEntryId.clear();
        m_archivedRevision = -1;
        m_archiveSaveFailed = false;
        // Two empty paths match as well, so a document that has an image but no file at all
        // becomes unsaved here.
        if (m_projectPath == entryProject) {
            m_projectPath.clear();
            if (hasImage)
                m_unsavedChanges = true;
        }
    });
}

void DocumentSession::discarded()
{
    transition([this] {
        m_releasedEntryId.clear();
        m_archiveEntryId.clear();
        m_captureApplication.clear();
        m_captureWebsite.clear();
        m_projectPath.clear();
        m_sourceFile.clear();
        m_archivedRevision = -1;
        m_archiveSaveFailed = false;
        m_unsavedChanges = false;
    });
}

void DocumentSession::recoveryRestarted()
{
    transition([this] {
        // The raised generation lets a writer recognise that its copy was begun for the time
        // before the restart.
        ++m_recoveryGeneration;
        m_recoveredRevision = -1;
        m_recoverySource.clear();
        m_recoveryId = newRecoveryId();
    });
}

void DocumentSession::recoveryWritten(int revision)
{
    transition([&] {
        m_recoveredRevision = revision;
        m_recoverySource.clear();
    });
}

} // namespace glimmora

#include "moc_documentsession.cpp"
