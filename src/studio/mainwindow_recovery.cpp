// Three small services that keep the user's work safe and reachable:
// recovery copies of unsaved work (written every 30 seconds, offered after a
// start that found one left behind), the recent files, and the command that
// empties the editor, deleting the capture from the archive when it is an
// archive entry.

#include "archive/capturearchive.h"
#include "studio/documentfiles_p.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "app/settingskeys.h"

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
    return QDir(recoveryDirectory(d->dataDirectory)).filePath(d->session.recoveryId() + u".glimmora"_s);
}

void MainWindow::clearRecovery(const QString& keep)
{
    QStringList copies;
    if (const QString copy = recoveryPath(); !sameFile(copy, keep))
        copies.append(copy);
    const QString source = d->session.recoverySource();
    if (!source.isEmpty() && !sameFile(source, keep))
        copies.append(source);
    d->session.recoveryRestarted();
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
    if (d->busy || d->session.recoveryWriting() || d->replaceGuard.open())
        return;
    const bool dirty = d->session.unsavedChanges() || !d->document.undoStack()->isClean();
    if (!dirty || d->document.state().baseImage.isNull() || d->session.recoveredRevision() == d->session.revision())
        return;

    // A copy holds the pixels as captured, beneath any redaction, so its
    // folder is the owner's alone (the copies themselves are written 0600).
    const QString directory = recoveryDirectory(d->dataDirectory);
    QDir().mkpath(d->dataDirectory);
    QDir().mkdir(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    d->session.recoveryWriteStarted();
    const int revision = d->session.revision();
    const int generation = d->session.recoveryGeneration();
    const QString path = recoveryPath();
    auto* watcher = new QFutureWatcher<WriteResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, revision, generation, path] {
        const WriteResult result = watcher->result();
        watcher->deleteLater();
        d->session.recoveryWriteEnded();
        d->quit.scheduleCheck();
        if (generation != d->session.recoveryGeneration()) {
            // The document was replaced meanwhile: this copy belongs to none.
            QFile::remove(path);
            return;
        }
        if (!result.ok) {
            statusBar()->showMessage(tr("Wiederherstellungskopie konnte nicht gespeichert werden: %1").arg(result.error));
            return;
        }
        if (const QString source = d->session.recoverySource(); !source.isEmpty())
            QFile::remove(source);
        d->session.recoveryWritten(revision);
    });
    watcher->setFuture(QtConcurrent::run(writeProjectFile, path, d->document.state()));
}

void MainWindow::offerRecovery()
{
    const QFileInfoList copies = QDir(recoveryDirectory(d->dataDirectory))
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
    d->recentFilesWritten = d->recentFilesWritten.then(QThreadPool::globalInstance(), [change = std::move(change)] {
        QSettings settings;
        QStringList files = settings.value(recentFilesKey).toStringList();
        change(files);
        settings.setValue(recentFilesKey, files);
    });
    d->recentFilesWritten.then(this, [this] { refreshRecentFiles(); });
}

void MainWindow::refreshRecentFiles()
{
    d->recentFilesMenu->clear();
    const QStringList files = QSettings().value(recentFilesKey).toStringList();
    for (const QString& path : files) {
        // An "&" in a path is a character of the name, not a mnemonic.
        QString text = path;
        text.replace(u'&', u"&&"_s);
        QAction* entry = d->recentFilesMenu->addAction(text);
        connect(entry, &QAction::triggered, this, [this, path] { loadImage(path, false); });
    }
    d->recentFilesMenu->setEnabled(!files.isEmpty());
}

void MainWindow::removeCurrentImage()
{
    const QString entry = d->mode.videoMode() ? d->videoSession.archiveEntryId() : d->session.archiveEntryId();
    if (d->busy)
        return;
    if (!entry.isEmpty() && booleanPreference(keys::confirmArchiveDelete.name, false)) {
        QMessageBox question(QMessageBox::Question, tr("Archivdatei löschen"), tr("Diese Archivdatei endgültig löschen?"),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes || d->busy)
            return;
    }
    if (d->mode.videoMode()) {
        removeCurrentVideo();
        return;
    }
    if (d->replaceGuard.open() || d->document.state().baseImage.isNull() || QApplication::activeModalWidget())
        return;

    const ArchiveHandOff::Removal removal{d->session.archiveEntryId(), d->document.state().id, d->session.revision()};
    d->archiveHandOff.removalAsked(removal);
    setBusy(true);
    if (d->archive && !removal.entryId.isEmpty() && d->archive->isBusy()) {
        statusBar()->showMessage(tr("Die laufende Archivspeicherung wird vor dem Löschen abgeschlossen …"));
        return;
    }
    finishRemoveCurrentImage();
}

void MainWindow::finishRemoveCurrentImage()
{
    if (!d->archiveHandOff.removalPending())
        return;
    const QString entry = d->archiveHandOff.removal().entryId;
    if (!entry.isEmpty() && d->archive && d->archive->isBusy())
        return;
    const ArchiveHandOff::Removal removal = d->archiveHandOff.takeRemoval();

    if (d->document.state().id != removal.documentId || d->session.revision() != removal.revision
        || d->session.archiveEntryId() != entry) {
        setBusy(false);
        statusBar()->showMessage(tr("Das aktuelle Bild hat sich geändert. Es wurde nichts gelöscht."), 6000);
        return;
    }

    QString removedProject;
    if (!entry.isEmpty() && d->archive) {
        removedProject = d->archive->projectPath(entry);
        QString error;
        if (!d->archive->removeEntry(entry, &error)) {
            setBusy(false);
            d->captureErrorLabel->setText(
                tr("Aufnahme konnte nicht gelöscht werden: %1\nDas Bild bleibt im Editor.").arg(error));
            d->captureErrorLabel->setProperty("errorSource", u"delete"_s);
            d->captureErrorLabel->show();
            d->captureErrorTimer->start();
            return;
        }
    }

    d->session.discarded();
    clearRecovery(QString());
    d->document.clear();
    if (d->automaticClipboardTimer)
        d->automaticClipboardTimer->stop();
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
