// The editor window kept in step with the capture archive: every image and
// video the editor shows is handed to its archive entry with a numbered
// revision, and only the confirmation of the current revision counts as
// saved. Also the small archive commands of the window: the archive view
// page, the storage text, tag editing and working copies opened in another
// application.

#include "app/actionicon.h"
#include "app/desktopintegration.h"
#include "app/settingskeys.h"
#include "archive/archivetags.h"
#include "archive/capturearchive.h"
#include "archive/capturearchivedialog.h"
#include "archive/capturearchivestrip.h"
#include "document/projectreader.h"
#include "document/rasterexport.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videotoolspanel.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMediaPlayer>
#include <QKeySequence>
#include <QMenu>
#include <QSet>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>
#include <memory>
#include <utility>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

bool autoArchiveImagesOn()
{
    return booleanPreference(keys::autoArchiveImages.name, keys::autoArchiveImages.fallback);
}

// The video editor cannot take a write of its project while it loads a
// video or exports one.
bool videoEditorBlocked(const VideoEditor& editor)
{
    return editor.loading || editor.exportRunning();
}

} // namespace

// --- Construction --------------------------------------------------------

void MainWindow::buildArchiveView()
{
    // Made when the archive is first shown: listing it costs start-up time
    // that the first window does not need.
    if (!d->archive || !d->centralStack || d->archiveView)
        return;
    auto* view = new CaptureArchiveDialog(*d->archive, d->centralStack);
    // After the canvas page and the video editor: the third page.
    d->centralStack->addWidget(view);
    d->archiveView = view;

    QWidget* filters = view->filterPanel();
    if (auto* sidebar = findChild<QWidget*>(u"mediaSidebar"_s); sidebar && sidebar->layout()) {
        filters->setParent(sidebar);
        sidebar->layout()->addWidget(filters);
        if (auto* box = qobject_cast<QBoxLayout*>(sidebar->layout()))
            box->setStretchFactor(filters, 1);
    }
    filters->hide();
    d->archiveViewPanel = filters;
    // The window's lock as setBusy leaves it.
    const bool usable = !d->busy || d->capture.onScreen();
    view->setEnabled(usable);
    filters->setEnabled(usable);

    const std::pair<const char*, ActionIcon> icons[] = {
        {"archiveBack", ActionIcon::Back},        {"captureArchiveOpen", ActionIcon::Open},
        {"archiveProperties", ActionIcon::Document}, {"archiveTags", ActionIcon::Tags},
        {"archiveOpenWith", ActionIcon::Export},  {"captureArchiveDelete", ActionIcon::Delete},
    };
    for (const auto& [name, icon] : icons) {
        if (auto* button = view->findChild<QToolButton*>(QLatin1String(name)))
            button->setIcon(actionIcon(icon, QPalette::ButtonText));
    }

    connect(view, &CaptureArchiveDialog::backRequested, this, [this] { setArchiveMode(false); });
    connect(view, &CaptureArchiveDialog::openRequested, this, [this](const QString& path) { loadImage(path, false); });
    connect(view, &CaptureArchiveDialog::selectionChanged, this, &MainWindow::refreshArchiveStorage);
    connect(view, &CaptureArchiveDialog::openWithRequested, this, &MainWindow::openArchiveWith);
}

void MainWindow::connectArchiveHandOff()
{
    connect(d->saveImageToArchiveAction, &QAction::triggered, this, &MainWindow::saveImageToArchive);
    connect(d->editCaptureTagsAction, &QAction::triggered, this, &MainWindow::editCurrentArchiveTags);
    if (!d->archive)
        return;
    if (d->captureArchiveAction)
        connect(d->captureArchiveAction, &QAction::triggered, this, &MainWindow::showArchive);
    connect(d->archive, &CaptureArchive::saved, this, &MainWindow::archiveSaved);
    connect(d->archive, &CaptureArchive::failed, this, &MainWindow::archiveFailed);
    connect(d->archive, &CaptureArchive::entriesChanged, this, &MainWindow::scheduleArchiveStorageRefresh);
    connect(d->archive, &CaptureArchive::idleChanged, this, &MainWindow::scheduleArchiveStorageRefresh);
    connect(&d->archiveHandOff, &ArchiveHandOff::storageRefreshDue, this, &MainWindow::refreshArchiveStorage);
}

void MainWindow::connectVideoArchiveHandOff()
{
    VideoEditor* editor = d->videoEditor;
    if (!editor)
        return;
    QAction* save = editor->saveToArchiveAction;
    if (save) {
        save->setText(tr("Bearbeitbares Video im Archiv speichern"));
        save->setToolTip(tr("Originalvideo mit Schnitten, Zooms, Hintergrund und Einblendungen zum "
                            "Weiterbearbeiten im Archiv speichern."));
        save->setShortcut(QKeySequence(u"Ctrl+Alt+S"_s));
        if (d->fileMenu)
            d->fileMenu->insertAction(d->saveImageToArchiveAction, save);
        connect(save, &QAction::triggered, this, &MainWindow::saveVideoToArchive);
    }
    if (!d->archive)
        return;
    const auto linked = [this] {
        return !d->videoSession.opening() && d->archive && !d->videoSession.archiveEntryId().isEmpty();
    };
    connect(editor, &VideoEditor::thumbnailReady, this, [this, linked] {
        if (linked())
            archiveCurrentVideo();
    });
    connect(editor->timeline.undoStack, &QUndoStack::indexChanged, this, [this, linked] {
        if (linked())
            archiveCurrentVideo();
        if (d->mode.videoMode())
            refreshDocument();
    });
    connect(editor, &VideoEditor::exported, this, [this](const QString& path) {
        if (booleanPreference(keys::autoArchiveVideos.name, keys::autoArchiveVideos.fallback)) {
            d->videoSession.exported(path);
            saveVideoToArchive();
        }
    });
    // The open video's entry deleted (from the archive view, usually): the
    // video goes, and the user stays where they were.
    connect(d->archive, &CaptureArchive::entryRemoved, this, [this, editor](const QString& id) {
        if (id.isEmpty() || id != d->videoSession.archiveEntryId())
            return;
        const bool archiveShown = d->mode.archiveMode();
        d->videoSession.unlinked();
        if (editor->player)
            editor->player->pause();
        editor->clearVideo();
        setVideoMode(false);
        if (archiveShown)
            setArchiveMode(true);
    });
}

void MainWindow::refreshVideoArchiveAction()
{
    VideoEditor* editor = d->videoEditor;
    QAction* save = editor ? editor->saveToArchiveAction : nullptr;
    if (!save)
        return;
    const bool usable = !d->busy || d->capture.onScreen();
    const bool shown = d->archive && d->mode.videoShown() && editor->videoOpen();
    const bool commandsUsable = d->mode.videoMode() && usable && !d->mode.archiveMode() && editor->ready();
    save->setVisible(shown);
    save->setEnabled(shown && commandsUsable
                     && (d->archive->isBusy()
                         || (!d->videoSession.opening()
                             && (!d->videoSession.archiveEntryId().isEmpty() || d->videoSession.archivedRevision() < 0))));
}

// --- Images ----------------------------------------------------------------

void MainWindow::startAutomaticImageArchive()
{
    const DocumentSession& session = d->session;
    if (!d->archive || !hasImage() || !session.archiveEntryId().isEmpty() || !autoArchiveImagesOn())
        return;
    d->session.filed(d->archive->createEntry(d->document.state(), session.revision(), session.captureApplication(),
                                             session.captureWebsite()));
    refreshDocument();
}

void MainWindow::saveImageToArchive()
{
    if (!settlePendingEdits())
        return;
    if (!d->archive || !hasImage() || d->busy || d->mode.videoMode() || d->mode.archiveMode() || d->archive->isBusy())
        return;
    // With automatic archiving the entry follows on its own; once the archive
    // holds the document, every change follows through archiveCurrentDocument.
    const DocumentSession& session = d->session;
    if (autoArchiveImagesOn() || session.archivedRevision() >= 0)
        return;
    if (!session.archiveEntryId().isEmpty()) {
        // The first write of this entry did not get through: try again.
        if (!session.archiveSaveFailed())
            return;
        archiveCurrentDocument();
        refreshDocument();
    } else {
        const QString id = d->archive->createEntry(d->document.state(), session.revision(),
                                                   session.captureApplication(), session.captureWebsite());
        if (id.isEmpty()) {
            // The refusal was reported through `failed`.
            refreshDocument();
            return;
        }
        d->archiveHandOff.filedByHand(id);
        d->session.filed(id, QDir(d->archive->root()).filePath(id + u".glimmora"_s));
    }
    statusBar()->showMessage(tr("Aufnahme wird im Archiv gespeichert …"));
}

void MainWindow::archiveCurrentDocument()
{
    const DocumentSession& session = d->session;
    if (!d->archive || session.archiveEntryId().isEmpty() || !hasImage())
        return;
    d->session.archiving();
    d->archive->updateEntry(session.archiveEntryId(), d->document.state(), session.revision(),
                            session.captureApplication(), session.captureWebsite());
}

// --- Videos ----------------------------------------------------------------

void MainWindow::saveVideoToArchive()
{
    VideoEditor* editor = d->videoEditor;
    if (!editor)
        return;
    if (editor->canvasView && !editor->canvasView->commitPendingText())
        return;
    if (!d->archive || !d->mode.videoMode())
        return;
    if (d->busy || d->mode.archiveMode() || d->videoSession.opening() || videoEditorBlocked(*editor) || !editor->videoOpen())
        return;
    // Confirmed once, then unlinked (the stored project could not be read):
    // its edits are never written over the stored ones.
    VideoSession& session = d->videoSession;
    if (session.archiveEntryId().isEmpty() && session.archivedRevision() >= 0)
        return;
    editor->finishPresentationGesture();

    const QString id = session.archiveEntryId();
    if (!id.isEmpty()
        && (!d->archive->videoPath(id).isEmpty() || (d->archive->isBusy() && !session.archiveSaveFailed()))) {
        archiveCurrentVideo();
        statusBar()->showMessage(tr("Videobearbeitungen werden im Archiv gespeichert …"));
        refreshDocument();
        return;
    }

    const int revision = session.archiving();
    const QJsonObject project = editor->timeline.toJson();
    const qint64 duration = editor->timeline.durationMs();
    const QImage thumbnail = editor->thumbnail();
    d->archiveHandOff.addingVideo(ArchiveHandOff::VideoAdd::OpenVideo);
    const QString added = d->archive->addVideo(editor->videoPath, thumbnail, duration, project,
                                               revision, QString(), session.application(), session.website(),
                                               session.archiveEntryId());
    d->archiveHandOff.videoAddReturned();
    if (!added.isEmpty()) {
        session.linked(added);
        statusBar()->showMessage(tr("Video wird im Archiv gespeichert …"));
    }
    refreshDocument();
}

void MainWindow::archiveCurrentVideo()
{
    VideoEditor* editor = d->videoEditor;
    VideoSession& session = d->videoSession;
    if (!d->archive || !editor || session.archiveEntryId().isEmpty() || d->videoSession.opening() || !editor->videoOpen())
        return;
    // Committing pending text or a gesture changes the project, which hands
    // it on by itself; numbering this write afterwards keeps it the newest.
    if (editor->canvasView)
        editor->canvasView->commitPendingText();
    if (editor->toolsPanel)
        editor->toolsPanel->finishGesture();
    const qint64 duration = editor->timeline.durationMs();
    const QImage thumbnail = editor->thumbnail();
    const int revision = session.archiving();
    const QJsonObject project = editor->timeline.toJson();
    d->archive->updateVideoProject(session.archiveEntryId(), project, revision, thumbnail, session.application(),
                                   session.website(), duration);
}

// --- The archive's reports -----------------------------------------------------

void MainWindow::archiveSaved(const QString& id, int revision)
{
    d->archiveHandOff.clipboardCaptureReported(id);

    QLabel* errorLabel = d->captureErrorLabel;
    const QVariant errorRevision = errorLabel->property("archiveErrorRevision");
    if (errorLabel->property("errorSource").toString() == "archive"_L1
        && errorLabel->property("archiveErrorId").toString() == id && errorRevision.isValid()
        && errorRevision.toInt() <= revision)
        dismissEditorError();

    if (!d->archive->videoPath(id).isEmpty()) {
        const bool current = id == d->videoSession.archiveEntryId();
        if (current) {
            if (d->videoSession.archived(id, revision)) {
                if (VideoEditor* editor = d->videoEditor) {
                    if (editor->noticeKind == VideoEditor::Archive)
                        editor->dismissErrorNotice();
                    editor->timeline.undoStack->setClean();
                }
            }
            refreshDocument();
        }
        // After an export the file it wrote is what the user looks for.
        const QString exported = current ? d->videoSession.takeExportedPath() : QString();
        if (exported.isEmpty())
            statusBar()->showMessage(tr("Video im Archiv gespeichert."), 6000);
        else
            statusBar()->showMessage(
                tr("Video gespeichert: %1 · Die Bearbeitungen sind im Archiv gespeichert.").arg(exported), 15000);
        return;
    }

    if (id.isEmpty() || id != d->session.archiveEntryId())
        return;
    const bool saved = d->session.archived(id, revision, d->archive->projectPath(id));
    // The archive's state shows as well, changed or not.
    refreshDocument();
    if (!saved)
        return;
    d->document.undoStack()->setClean();
    clearRecovery(d->session.projectPath());
    refreshDocument();
    QString message = tr("Aufnahme und Bearbeitungen im Archiv gespeichert.");
    const QString notice = d->archiveHandOff.savedNotice(id);
    if (!notice.isEmpty())
        message += u' ' + notice;
    statusBar()->showMessage(message);
}

void MainWindow::archiveFailed(const QString& id, int revision, const QString& error)
{
    const QString message = tr("Archivspeicherung fehlgeschlagen: %1").arg(error);

    // A refused new video entry is reported while addVideo still runs, under
    // an id the window does not hold yet: it is the video's failure, not the
    // image's.
    const ArchiveHandOff::VideoAdd adding = d->archiveHandOff.videoAdding();
    if (adding != ArchiveHandOff::VideoAdd::None) {
        statusBar()->showMessage(message, 6000);
        if (adding == ArchiveHandOff::VideoAdd::OpenVideo && d->videoEditor) {
            d->videoSession.fileRefused();
            d->videoEditor->setErrorNotice(tr("Video konnte nicht im Archiv gespeichert werden: %1").arg(error),
                                           VideoEditor::Archive);
        }
        return;
    }
    if (d->archiveHandOff.clipboardCaptureReported(id)) {
        statusBar()->showMessage(message, 2400);
        Q_EMIT quickToolMessage(message);
        return;
    }
    // A frame taken from the video has its own report.
    if (d->archiveHandOff.isPendingFrame(id))
        return;

    statusBar()->showMessage(message, 6000);
    if (!id.isEmpty() && id == d->videoSession.archiveEntryId()) {
        d->videoSession.archiveFailed(id, revision);
        if (d->videoEditor)
            d->videoEditor->setErrorNotice(tr("Video konnte nicht im Archiv gespeichert werden: %1").arg(error),
                                           VideoEditor::Archive);
        refreshDocument();
        return;
    }
    const bool current = !id.isEmpty() && id == d->session.archiveEntryId();
    if (current && revision == d->session.revision()) {
        d->session.archiveFailed(id, revision, d->archive->projectPath(id));
        refreshDocument();
    }

    QLabel* label = d->captureErrorLabel;
    label->setProperty("errorSource", u"archive"_s);
    label->setProperty("archiveErrorId", id);
    label->setProperty("archiveErrorRevision", revision);
    const QString hint = current && d->session.archivedRevision() == -1 && !autoArchiveImagesOn()
        ? tr("Über ‚Im Archiv speichern‘ erneut versuchen oder das Bild über ‚Projekt speichern unter‘ sichern.")
        : tr("Bitte das Bild bei Bedarf über ‚Projekt speichern unter‘ sichern.");
    label->setText(message + u'\n' + hint);
    label->show();
    d->captureErrorTimer->start();
}

// --- Commands ----------------------------------------------------------------

void MainWindow::editCurrentArchiveTags()
{
    const QString id = d->mode.videoMode() ? d->videoSession.archiveEntryId() : d->session.archiveEntryId();
    if (!d->archive || id.isEmpty() || d->busy || d->archive->isBusy())
        return;
    if (editArchiveTags(*d->archive, {id}, this))
        refreshDocument();
}

void MainWindow::showArchive()
{
    if (!d->archive || d->busy || d->replaceGuard.open())
        return;
    cancelOrShowEditor();
    setArchiveMode(!d->mode.archiveMode());
}

void MainWindow::scheduleArchiveStorageRefresh()
{
    d->archiveHandOff.storageChanged();
}

void MainWindow::refreshArchiveStorage()
{
    auto* label = findChild<QLabel*>(u"archiveStorageUsage"_s);
    if (!label)
        return;

    QStringList selected;
    auto* strip = qobject_cast<CaptureArchiveStrip*>(d->archiveStrip);
    if (d->mode.archiveMode()) {
        if (auto* view = qobject_cast<CaptureArchiveDialog*>(d->archiveView))
            selected = view->selectedEntryIds();
    } else if (strip && strip->isVisible()) {
        selected = strip->selectedEntryIds();
    }

    qint64 total = 0;
    qint64 selectedBytes = 0;
    if (d->archive) {
        const QSet<QString> chosen(selected.cbegin(), selected.cend());
        for (const CaptureArchiveEntry& entry : d->archive->entries()) {
            total += entry.storageBytes;
            if (chosen.contains(entry.id))
                selectedBytes += entry.storageBytes;
        }
    }

    const QLocale locale;
    QString text = tr("Archiv: %1").arg(locale.formattedDataSize(total, 2, QLocale::DataSizeIecFormat));
    if (!selected.isEmpty())
        text += tr(" · %1 ausgewählt · %2")
                    .arg(selected.size())
                    .arg(locale.formattedDataSize(selectedBytes, 2, QLocale::DataSizeIecFormat));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);

    if (auto* remove = findChild<QAbstractButton*>(u"deleteArchiveSelection"_s)) {
        remove->setEnabled(!selected.isEmpty() && d->archive && !d->archive->isBusy()
                           && (!d->busy || d->capture.onScreen()));
        remove->setToolTip(tr("Ausgewählte Archivdateien löschen (%1)").arg(selected.size()));
    }
}

void MainWindow::openArchiveWith(const QStringList& ids)
{
    if (!d->archive || d->archive->isBusy() || ids.isEmpty())
        return;
    auto directory = std::make_shared<QTemporaryDir>(QDir::tempPath() + u"/glimmora-open-XXXXXX"_s);
    if (!directory->isValid()) {
        statusBar()->showMessage(tr("Arbeitskopien konnten nicht angelegt werden."), 10000);
        return;
    }

    QList<QString> copies;
    QString error;
    bool failed = false;
    for (const QString& id : ids) {
        const QString source = d->archive->projectPath(id);
        if (source.isEmpty() || d->archive->entryIdForPath(source) != id) {
            error = tr("Eine ausgewählte Datei ist nicht mehr verfügbar.");
            failed = true;
            break;
        }
        // The id is one the archive issued, so it names a file inside the
        // temporary directory and nothing else.
        if (!d->archive->videoPath(id).isEmpty()) {
            const QString target = directory->filePath(id + u'.' + QFileInfo(source).suffix());
            if (!QFile::copy(source, target)) {
                error = tr("Videokopie konnte nicht erstellt werden.");
                failed = true;
                break;
            }
            copies << target;
            continue;
        }
        const std::optional<DocumentState> state = loadProject(source, &error);
        const QString target = directory->filePath(id + u".png"_s);
        if (!state || !exportRaster(target, *state, "PNG", Qt::white, &error)) {
            failed = true;
            break;
        }
        copies << target;
    }

    if (failed) {
        statusBar()->showMessage(error.isEmpty() ? tr("Arbeitskopie konnte nicht erstellt werden.") : error, 12000);
        return; // the directory goes with its copies
    }
    if (!d->desktopIntegration)
        return;
    QString openError;
    if (d->desktopIntegration->openWith(copies, this, &openError)) {
        // The other application reads the copies whenever it likes: they
        // stay until the window goes.
        connect(this, &QObject::destroyed, [directory] {});
        statusBar()->showMessage(tr("Arbeitskopien geöffnet; Archivoriginale bleiben erhalten."), 8000);
    } else if (!openError.isEmpty()) {
        statusBar()->showMessage(openError, 12000);
    }
}

} // namespace glimmora
