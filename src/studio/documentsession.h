#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace glimmora {

// Where the open image document came from and where it is kept: its project
// file or the picture it was opened from, its archive entry and how far the
// archive holds it, whether its changes are saved, and its recovery copy.
// The state changes only through the transitions below, each named after
// what happened to the document; every change is announced by `changed`.
// It keeps the command "Im Archiv speichern", which files the image by
// hand; the window places it and connects it to its filing.
class DocumentSession : public QObject
{
    Q_OBJECT

public:
    // The command is a child of `window`, as the window's other commands
    // are: it lives as long as its menus and counts as part of it. Without
    // a window it is the session's.
    explicit DocumentSession(QWidget* window = nullptr);

    // "Im Archiv speichern", see updateSaveToArchive.
    QAction* saveToArchiveAction() const { return m_saveToArchiveAction; }
    // With `offered` the window offers filing the image by hand (it has an
    // archive and an image, shows neither a video nor the archive, and does
    // not archive automatically); with `usable` it takes input and its
    // archive is idle. The command shows until the archive confirmed a
    // revision of the document, and can be used until the document has an
    // entry, or again once the archive refused it.
    void updateSaveToArchive(bool offered, bool usable);

    // The project file the document is saved to; empty when it has none.
    QString projectPath() const { return m_projectPath; }
    // The picture file the document was opened from, as it still is there.
    QString sourceFile() const { return m_sourceFile; }
    // When the document came into the window: a capture's or a file's time.
    QDateTime documentTime() const { return m_documentTime; }
    // The archive entry that holds the document; empty when none does.
    QString archiveEntryId() const { return m_archiveEntryId; }
    // The newest revision the archive confirmed for the entry; -1 for none.
    int archivedRevision() const { return m_archivedRevision; }
    // The archive refused the current revision of the entry.
    bool archiveSaveFailed() const { return m_archiveSaveFailed; }
    // The application and website the capture was taken of, for the entry.
    QString captureApplication() const { return m_captureApplication; }
    QString captureWebsite() const { return m_captureWebsite; }
    // Changes not kept anywhere yet, beyond what the undo stack tells.
    bool unsavedChanges() const { return m_unsavedChanges; }
    // Counts every change of the document's content; never goes back.
    int revision() const { return m_revision; }
    // The name of the document's recovery copy; new with every document.
    QString recoveryId() const { return m_recoveryId; }
    // The recovery copy the document was restored from, until a copy of its
    // own replaces it.
    QString recoverySource() const { return m_recoverySource; }
    // Counts the recovery copies started over; a copy written for an older
    // generation belongs to no document.
    int recoveryGeneration() const { return m_recoveryGeneration; }
    // The revision the last recovery copy holds; -1 for none.
    int recoveredRevision() const { return m_recoveredRevision; }
    // A recovery copy is on its way to the disk. Not announced: nothing the
    // window shows depends on it.
    bool recoveryWriting() const { return m_recoveryWriting; }

    // --- Transitions ----------------------------------------------------------

    // Another document is about to take the window's: the entry is let go
    // so that nothing of the new content is written into it.
    void replacing();
    // The new document was refused; the entry is the document's again.
    void replaceRefused();
    // A file became the document: `entryId` is the archive entry the file
    // belongs to (or empty), `ownProject` tells that the file is a project
    // the document may be saved back to, `modified` its time.
    void opened(const QString& path, const QString& entryId, bool ownProject, const QDateTime& modified);
    // A recovery copy became the document: unsaved, with no file of its own.
    void recovered(const QString& copy, const QDateTime& modified);
    // A new picture (a capture, the clipboard's) became the document at
    // `time`, unsaved when `unsaved`.
    void started(bool unsaved, const QDateTime& time);
    // The new picture is the one a capture already put into the archive:
    // the entry, its origin and (when the archive has one) its project.
    void adopted(const QString& entryId, const QString& application, const QString& website,
                 const QString& entryProject);
    // An archive entry was made for the document. With `entryProject` the
    // user filed it: the entry's project becomes the document's file, and
    // the document counts as unsaved until the archive has written it.
    void filed(const QString& entryId, const QString& entryProject = QString());
    // The document's content changed.
    void edited();
    // The current revision is on its way into the entry.
    void archiving();
    // The archive wrote `revision` of entry `id`, whose project is
    // `entryProject`. True when that saved the document: it was the current
    // revision and the document has no file of its own besides the entry.
    bool archived(const QString& id, int revision, const QString& entryProject);
    // The archive refused `revision` of entry `id`.
    void archiveFailed(const QString& id, int revision, const QString& entryProject);
    // The document was written to `path` at `revision`; `entryId` names the
    // archive entry when the file is one's. True when no edit came after.
    bool saved(const QString& path, const QString& entryId, int revision);
    // Archive entry `id` was removed; `entryProject` is the project file it
    // had. A document saved only there is unsaved again when `hasImage`.
    void entryRemoved(const QString& id, const QString& entryProject, bool hasImage);
    // The document was thrown away; the window is empty.
    void discarded();
    // The recovery copy starts over under a new name.
    void recoveryRestarted();
    // A recovery copy is being written, until recoveryWriteEnded.
    void recoveryWriteStarted() { m_recoveryWriting = true; }
    void recoveryWriteEnded() { m_recoveryWriting = false; }
    // A recovery copy of `revision` was written; the copy restored from is
    // no longer needed.
    void recoveryWritten(int revision);

Q_SIGNALS:
    void changed();

private:
    auto snapshot() const;
    // Applies `change` and announces it when it changed anything.
    template<typename Change>
    void transition(Change change);

    QAction* m_saveToArchiveAction = nullptr;
    QString m_projectPath;
    QString m_sourceFile;
    QDateTime m_documentTime;
    QString m_archiveEntryId;
    QString m_releasedEntryId;
    int m_archivedRevision = -1;
    bool m_archiveSaveFailed = false;
    QString m_captureApplication;
    QString m_captureWebsite;
    bool m_unsavedChanges = false;
    int m_revision = 0;
    QString m_recoveryId;
    QString m_recoverySource;
    int m_recoveryGeneration = 0;
    int m_recoveredRevision = -1;
    bool m_recoveryWriting = false;
};

} // namespace glimmora
