// Three small services that keep the user's work safe and reachable:
// recovery copies of unsaved work (written every 30 seconds, offered after a
// start that found one left behind), the recent files, and the command that
// empties the editor, deleting the capture from the archive when it is an
// archive entry.

#include "archive/capturearchive.h"
#include "capture/capturetypes.h"
#include "studio/documentfiles_p.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "app/settingskeys.h"
#include "document/document.h"
#include "studio/archivehandoff.h"
#include "studio/documentsession.h"
#include "studio/quitcoordinator.h"
#include "studio/replaceguard.h"
#include "studio/videosession.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString recentFilesKey = keys::recentFiles;
constexpr int recentFilesLimit = keys::recentFilesLimit;

QString recoveryDirectory(const QString& dataDirectory)
{
    return QDir(dataDirectory).filePath(u"recovery"_s);
}

} // namespace

QString MainWindow::recoveryPath() const
{
    return QDir(recoveryDirectory(m_dataDirectory)).filePath(m_session->recoveryId() + u".glimmora"_s);
}

void MainWindow::clearRecovery(const QString& keep)
{
    QStringList copies;
    if (const QString copy = recoveryPath(); !sameFile(copy, keep))
        copies.append(copy);
    const QString source = m_session->recoverySource();
    if (!source.isEmpty() && !sameFile(source, keep))
        copies.append(source);
    m_session->recoveryRestarted();
    // Deleted on the pool: a copy written a moment ago may still be on its
    // way to the disk, and deleting it then waits for the disk. No later
    // copy takes these names.
    QThreadPool::globalInstance()->start([copies] {
        for (const QString& copy : copies)
            QFile::remove(copy);
    });
}

void MainWindow::recoverPeriodically()
{
    if (m_busy || m_session->recoveryWriting() || m_replaceGuard->open())
        return;
    const bool dirty = m_session->unsavedChanges() || !m_document->undoStack()->isClean();
    if (!dirty || m_document->state().baseImage.isNull() || m_session->recoveredRevision() == m_session->revision())
        return;

    // A copy holds the pixels as captured, beneath any redaction, so its
    // folder is the owner's alone (the copies themselves are written 0600).
    const QString directory = recoveryDirectory(m_dataDirectory);
    QDir().mkpath(m_dataDirectory);
    QDir().mkdir(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_session->recoveryWriteStarted();
    const int revision = m_session->revision();
    const int generation = m_session->recoveryGeneration();
    const QString path = recoveryPath();
    auto* watcher = new QFutureWatcher<WriteResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, revision, generation, path] {
        const WriteResult result = watcher->result();
        watcher->deleteLater();
        m_session->recoveryWriteEnded();
        m_quit->scheduleCheck();
        if (generation != m_session->recoveryGeneration()) {
            // The document was replaced meanwhile: this copy belongs to none.
            QFile::remove(path);
            return;
        }
        if (!result.ok) {
            statusBar()->showMessage(tr("Wiederherstellungskopie konnte nicht gespeichert werden: %1").arg(result.error));
            return;
        }
        if (const QString source = m_session->recoverySource(); !source.isEmpty())
            QFile::remove(source);
        m_session->recoveryWritten(revision);
    });
    watcher->setFuture(QtConcurrent::run(writeProjectFile, path, m_document->state()));
}

void MainWindow::offerRecovery()
{
    const QFileInfoList copies = QDir(recoveryDirectory(m_dataDirectory))
                                     .entryInfoList({u"*.glimmora"_s}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    QString newest;
    for (const QFileInfo& copy : copies) {
        if (copy.isFile()) {
            newest = copy.absoluteFilePath();
            break;
        }
    }
    if (newest.isEmpty())
        return;

    restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
    QMessageBox question(QMessageBox::Question, tr("Ungesichertes Projekt gefunden"),
                         tr("Eine frühere Sitzung hat eine lokale Wiederherstellungskopie hinterlassen. Möchtest du "
                            "die neueste Kopie öffnen?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::Yes);
    if (question.exec() == QMessageBox::Yes)
        loadImage(newest, true);
}

void MainWindow::offerInterruptedRecording(const QString& target, const QString& partial)
{
    if (!partial.isEmpty()) {
        statusBar()->showMessage(
            tr("Eine Aufnahme wurde beim letzten Beenden unterbrochen. Unvollständige Aufnahme erhalten: %1").arg(partial));
        return;
    }
    // Taken as a finished recording is: filed in the archive as the
    // settings say and opened, unless the editor holds other work.
    if (!isBusy() && !hasImage() && !videoMode()) {
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.videoPath = target;
        outcome.time = QFileInfo(target).lastModified().toUTC();
        takeRecordedVideo(outcome);
    }
    statusBar()->showMessage(tr("Eine beim letzten Beenden laufende Aufnahme wurde gesichert: %1").arg(target));
}

void MainWindow::rememberFile(const QString& path)
{
    changeRecentFiles([path](QStringList& files) {
        files.removeAll(path);
        files.prepend(path);
        while (files.size() > recentFilesLimit)
            files.removeLast();
    });
}

void MainWindow::changeRecentFiles(std::function<void(QStringList&)> change)
{
    // Written on the pool, one change after the other in the order asked:
    // the settings file is synced to the disk on every write, and after a
    // large file was written that sync waits for the disk. A settings
    // object made on this thread meanwhile waits for the write as well, so
    // a change is best asked for after a refresh of the window. The chain
    // stays on the pool, so a closed window loses no change asked before.
    m_recentFilesWritten = m_recentFilesWritten.then(QThreadPool::globalInstance(), [change = std::move(change)] {
        QSettings settings;
        QStringList files = settings.value(recentFilesKey).toStringList();
        change(files);
        settings.setValue(recentFilesKey, files);
    });
    // The window hears of the write through a watcher of its own. A
    // continuation on the window itself would be posted to it from the
    // pool thread, which reads whether the window is still there and then
    // posts, unguarded: a window closed in between got an event after its
    // end, and the program crashed as it delivered it.
    if (!m_recentFilesWatcher) {
        m_recentFilesWatcher = new QFutureWatcher<void>(this);
        connect(m_recentFilesWatcher, &QFutureWatcherBase::finished, this, &MainWindow::refreshRecentFiles);
    }
    m_recentFilesWatcher->setFuture(m_recentFilesWritten);
}

void MainWindow::refreshRecentFiles()
{
    m_recentFilesMenu->clear();
    const QStringList files = QSettings().value(recentFilesKey).toStringList();
    for (const QString& path : files) {
        // An "&" in a path is a character of the name, not a mnemonic.
        QString text = path;
        text.replace(u'&', u"&&"_s);
        QAction* entry = m_recentFilesMenu->addAction(text);
        connect(entry, &QAction::triggered, this, [this, path] { loadImage(path, false); });
    }
    m_recentFilesMenu->setEnabled(!files.isEmpty());
}

void MainWindow::removeCurrentImage()
{
    const QString entry = m_mode->videoMode() ? m_videoSession->archiveEntryId() : m_session->archiveEntryId();
    if (m_busy)
        return;
    if (!entry.isEmpty() && booleanPreference(keys::confirmArchiveDelete.name, false)) {
        QMessageBox question(QMessageBox::Question, tr("Archivdatei löschen"), tr("Diese Archivdatei endgültig löschen?"),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes || m_busy)
            return;
    }
    if (m_mode->videoMode()) {
        removeCurrentVideo();
        return;
    }
    if (m_replaceGuard->open() || m_document->state().baseImage.isNull() || QApplication::activeModalWidget())
        return;

    const ArchiveHandOff::Removal removal{m_session->archiveEntryId(), m_document->state().id, m_session->revision()};
    m_archiveHandOff->removalAsked(removal);
    setBusy(true);
    if (m_archive && !removal.entryId.isEmpty() && m_archive->isBusy()) {
        statusBar()->showMessage(tr("Die laufende Archivspeicherung wird vor dem Löschen abgeschlossen …"));
        return;
    }
    finishRemoveCurrentImage();
}

void MainWindow::finishRemoveCurrentImage()
{
    if (!m_archiveHandOff->removalPending())
        return;
    const QString entry = m_archiveHandOff->removal().entryId;
    if (!entry.isEmpty() && m_archive && m_archive->isBusy())
        return;
    const ArchiveHandOff::Removal removal = m_archiveHandOff->takeRemoval();

    if (m_document->state().id != removal.documentId || m_session->revision() != removal.revision
        || m_session->archiveEntryId() != entry) {
        setBusy(false);
        statusBar()->showMessage(tr("Das aktuelle Bild hat sich geändert. Es wurde nichts gelöscht."), 6000);
        return;
    }

    QString removedProject;
    if (!entry.isEmpty() && m_archive) {
        removedProject = m_archive->projectPath(entry);
        QString error;
        if (!m_archive->removeEntry(entry, &error)) {
            setBusy(false);
            m_captureErrorLabel->setText(
                tr("Aufnahme konnte nicht gelöscht werden: %1\nDas Bild bleibt im Editor.").arg(error));
            m_captureErrorLabel->setProperty("errorSource", u"delete"_s);
            m_captureErrorLabel->show();
            m_captureErrorTimer->start();
            return;
        }
    }

    m_session->discarded();
    clearRecovery(QString());
    m_document->clear();
    if (m_automaticClipboardTimer)
        m_automaticClipboardTimer->stop();
    dismissEditorError();
    const bool deleted = !entry.isEmpty();
    if (deleted && !removedProject.isEmpty())
        changeRecentFiles([removedProject](QStringList& files) { files.removeAll(removedProject); });

    setBusy(false);
    refreshDocument();
    statusBar()->showMessage(deleted ? tr("Aufnahme aus dem Archiv gelöscht. Editor geleert.")
                                     : tr("Bild verworfen. Gespeicherte Dateien bleiben erhalten."));
}

} // namespace glimmora
