// Saving the image document as an editable project: to the file it came
// from or was last saved to, to a file the user picks, or, when the target is
// an archive entry's own project file, through the archive's write queue.
// The revision taken at the start tells whether the document was edited
// while it was written; only then does the save leave it dirty.

#include "archive/capturearchive.h"
#include "canvas/editorview.h"
#include "studio/documentfiles_p.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "app/settingskeys.h"
#include "document/document.h"
#include "studio/documentsession.h"
#include "studio/replaceguard.h"
#include "studio/windowmode.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString projectDirectoryKey = keys::projectDirectory.name;
const QString projectSuffix = u".glimmora"_s;

} // namespace

bool isProgramFolder(const QString& path, const QString& dataDirectory, const CaptureArchive* archive)
{
    if (path.isEmpty())
        return false;
    const QString data =
        dataDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : dataDirectory;
    if (!data.isEmpty() && insideTree(path, resolvedPath(data)))
        return true;
    return archive && insideTree(path, resolvedPath(archive->root()));
}

QString saveDialogStart(const DocumentSession& session, const QString& dataDirectory, const CaptureArchive* archive,
                        const QString& storedFolder, QStandardPaths::StandardLocation fallback, const QString& suffix)
{
    QString folder = storedFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || isProgramFolder(folder, dataDirectory, archive)) {
        folder = QStandardPaths::writableLocation(fallback);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
    }
    QString name;
    for (const QString& file : {session.projectPath(), session.sourceFile()}) {
        if (name.isEmpty() && !file.isEmpty() && !isProgramFolder(file, dataDirectory, archive))
            name = QFileInfo(file).completeBaseName();
    }
    if (name.isEmpty()) {
        QDateTime taken = archiveEntryTime(session.archiveEntryId());
        if (!taken.isValid()) {
            const QDateTime documentTime = session.documentTime();
            taken = documentTime.isValid() ? documentTime : QDateTime::currentDateTime();
        }
        name = MainWindow::tr("Aufnahme %1").arg(taken.toLocalTime().toString(u"yyyy-MM-dd HH.mm.ss"_s));
    }
    return QDir(folder).filePath(name + suffix);
}

void MainWindow::chooseSave(std::function<void(bool)> done)
{
    const auto fail = [&done] {
        if (done)
            done(false);
    };
    if (m_busy || !activeCanvas()->commitPendingText()) {
        fail();
        return;
    }
    // In video mode Save exports the edited video; only the unsaved-changes
    // guard, which asks about the image, saves the image's project.
    if (m_mode->videoMode() && m_videoEditor && !m_replaceGuard->saving()) {
        const bool started = m_videoEditor->chooseExport(true);
        if (done)
            done(started);
        return;
    }
    if (m_document->state().baseImage.isNull()) {
        fail();
        return;
    }
    if (const QString project = m_session->projectPath(); !project.isEmpty()) {
        saveProjectTo(project, std::move(done));
        return;
    }
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("Bearbeitbares Projekt speichern"),
        saveDialogStart(*m_session, m_dataDirectory, m_archive, QSettings().value(projectDirectoryKey).toString(),
                        QStandardPaths::PicturesLocation, projectSuffix),
        tr("Glimmora (*.glimmora)"));
    const QString path = saveSuffix(this, chosen, {projectSuffix});
    if (path.isEmpty()) {
        fail();
        return;
    }
    saveProjectTo(path, std::move(done));
}

void MainWindow::chooseSaveAs()
{
    if (m_busy)
        return;
    // A project of the user's is offered again; an archive entry's own file
    // is not.
    const QString project = m_session->projectPath();
    const QString start = !project.isEmpty() && !isProgramFolder(project, m_dataDirectory, m_archive)
        ? project
        : saveDialogStart(*m_session, m_dataDirectory, m_archive, QSettings().value(projectDirectoryKey).toString(),
                          QStandardPaths::PicturesLocation, projectSuffix);
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Projekt speichern unter"), start,
                                                        tr("Glimmora (*.glimmora)"));
    const QString path = saveSuffix(this, chosen, {projectSuffix});
    if (!path.isEmpty())
        saveProjectTo(path, {});
}

void MainWindow::saveProjectTo(const QString& path, std::function<void(bool)> done)
{
    const auto fail = [&done] {
        if (done)
            done(false);
    };
    if (m_busy || !activeCanvas()->commitPendingText()) {
        fail();
        return;
    }
    if (m_session->recoveryWriting()) {
        statusBar()->showMessage(tr("Die Wiederherstellungskopie wird gerade geschrieben. Bitte danach erneut "
                                    "speichern."));
        fail();
        return;
    }
    if (m_document->state().baseImage.isNull()) {
        fail();
        return;
    }

    setBusy(true);
    const DocumentState state = m_document->state();
    const int revision = m_session->revision();

    // Inside the archive only an image entry's own project file may be
    // written, and only by the archive. Everything else in its tree (the
    // root, a video entry's folder, a name that a link leads there) is
    // refused, so no stray file ever lands among the entries.
    QString entryId;
    if (m_archive) {
        const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const QString root = m_archive->root();
        entryId = m_archive->entryIdForPath(target);
        if (!entryId.isEmpty() && !m_archive->videoPath(entryId).isEmpty())
            entryId.clear();
        const QString currentEntry = m_session->archiveEntryId();
        if (entryId.isEmpty() && !currentEntry.isEmpty()
            && resolvedPath(target) == resolvedPath(QDir(root).filePath(currentEntry + projectSuffix)))
            entryId = currentEntry;
        if (entryId.isEmpty() && insideTree(target, root)) {
            setBusy(false);
            statusBar()->showMessage(tr("Dieses Ziel ist kein verwalteter Archiveintrag. Bitte einen anderen "
                                        "Speicherort wählen."));
            fail();
            return;
        }
    }

    const auto complete = [this, path, entryId, revision, done](const WriteResult& result) {
        setBusy(false);
        if (!result.ok) {
            statusBar()->showMessage(result.error);
            if (done)
                done(false);
            return;
        }
        // The archive is no folder of the user's to come back to.
        if (entryId.isEmpty() && !isProgramFolder(path, m_dataDirectory, m_archive))
            QSettings().setValue(projectDirectoryKey, QFileInfo(path).absolutePath());
        // Edits made while the file was written are not in it.
        const bool unchanged = m_session->saved(path, entryId, revision);
        if (unchanged) {
            m_document->undoStack()->setClean();
            clearRecovery(path);
        }
        refreshDocument();
        statusBar()->showMessage(!entryId.isEmpty() ? tr("Aufnahme und Bearbeitungen im Archiv gespeichert.")
                                                    : tr("Projekt gespeichert: %1").arg(QDir::toNativeSeparators(path)));
        // After the refresh, whose settings reads would wait for the write.
        rememberFile(path);
        // Edits made during the write go to the entry as its next revision.
        if (!entryId.isEmpty() && !unchanged)
            archiveCurrentDocument();
        if (done)
            done(unchanged);
    };

    if (!entryId.isEmpty()) {
        auto* context = new QObject(this);
        const auto finish = [this, context, complete](const WriteResult& result) {
            m_archive->disconnect(context);
            context->deleteLater();
            complete(result);
        };
        connect(m_archive, &CaptureArchive::saved, context, [entryId, revision, finish](const QString& id, int written) {
            if (id == entryId && written == revision)
                finish({true, {}});
        });
        connect(m_archive, &CaptureArchive::failed, context,
                [entryId, revision, finish](const QString& id, int written, const QString& error) {
                    if (id == entryId && written == revision)
                        finish({false, error});
                });
        const bool own = entryId == m_session->archiveEntryId();
        m_archive->updateEntry(entryId, state, revision, own ? m_session->captureApplication() : QString(),
                                own ? m_session->captureWebsite() : QString());
        return;
    }

    auto* watcher = new QFutureWatcher<WriteResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, complete] {
        const WriteResult result = watcher->result();
        watcher->deleteLater();
        complete(result);
    });
    watcher->setFuture(QtConcurrent::run(writeProjectFile, path, state));
}

} // namespace glimmora
