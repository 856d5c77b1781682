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
#include "document/document.h"
#include "studio/archivehandoff.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/replaceguard.h"
#include "studio/videosession.h"
#include "studio/windowmode.h"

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

// Turns changes in the editor into archive writes and the archive's answers into what the window
// shows. A write takes its number from the image or video session and leaves through createEntry,
// updateEntry, addVideo or updateVideoProject; the answer comes back through the saved and failed
// signals, where archiveSaved and archiveFailed use the entry id to find whom it concerns. An
// image or video without an entry id sends no updates, so the id held by its session is the link
// the rest depends on. Pending text and gestures are settled before a video project is read,
// because settling them changes it.
bool autoArchiveImagesOn()
{
    return booleanPreference(keys::autoArchiveImages.name, keys::autoArchiveImages.fallback);
}

// The video editor cannot take a write of its project while it loads a
// video or exports one.
bool videoEditorBlocked(const VideoEditor& editor)
{
    return editor.loading() || editor.exportRunning();
}

} // namespace

// --- Construction --------------------------------------------------------

void MainWindow::buildArchiveView()
{
    // Made when the archive is first shown: listing it costs start-up time
    // that the first window does not need.
    if (!m_archive || !m_centralStack || m_archiveView)
        return;
    auto* view = new CaptureArchiveDialog(*m_archive, m_centralStack);
    // After the canvas page and the video editor: the third page.
    m_centralStack->addWidget(view);
    // From here on the guard at the top returns early, so the page and its connections are made
    // once.
    m_archiveView = view;

    // The view builds its filter panel, but the window shows it in the media sidebar. Without a
    // sidebar that has a layout, the panel stays a child of the view.
    QWidget* filters = view->filterPanel();
    if (auto* sidebar = findChild<QWidget*>(u"mediaSidebar"_s); sidebar && sidebar->layout()) {
        // Reparenting also moves ownership: the sidebar now deletes the panel, and
        // m_archiveViewPanel is merely a way to reach it.
        filters->setParent(sidebar);
        sidebar->layout()->addWidget(filters);
        if (auto* box = qobject_cast<QBoxLayout*>(sidebar->layout()))
            box->setStretchFactor(filters, 1);
    }
    // Building the page does not switch to it, so the panel must not appear in the sidebar yet.
    filters->hide();
    m_archiveViewPanel = filters;
    // The window's lock as setBusy leaves it.
    const bool usable = !m_busy || m_capture->onScreen();
    // The page can be made while the window is already locked, and that lock could not reach
    // widgets that did not exist. A busy window still counts as usable while the capture is on
    // screen.
    view->setEnabled(usable);
    filters->setEnabled(usable);

    const std::pair<const char*, ActionIcon> icons[] = {
        {"archiveBack", ActionIcon::Back},        {"captureArchiveOpen", ActionIcon::Open},
        {"archiveProperties", ActionIcon::Document}, {"archiveTags", ActionIcon::Tags},
        {"archiveOpenWith", ActionIcon::Export},  {"captureArchiveDelete", ActionIcon::Delete},
    };
    // Buttons are found by object name, and a name the view does not have is skipped, so renaming
    // a button there costs it its icon without any error.
    for (const auto& [name, icon] : icons) {
        if (auto* button = view->findChild<QToolButton*>(QLatin1String(name)))
            button->setIcon(actionIcon(icon, QPalette::ButtonText));
    }

    connect(view, &CaptureArchiveDialog::backRequested, this, [this] { setArchiveMode(false); });
    connect(view, &CaptureArchiveDialog::openRequested, this, [this](const QString& path) { loadImage(path, false); });
    connect(view, &CaptureArchiveDialog::selectionChanged, this, &MainWindow::refreshArchiveStorage);
    connect(view, &CaptureArchiveDialog::openWithRequested, this, &MainWindow::openArchiveWith);
}

// The two actions are connected even without an archive, because their slots test for one
// themselves. The archive's own signals can be connected only when it exists.
void MainWindow::connectArchiveHandOff()
{
    connect(m_session->saveToArchiveAction(), &QAction::triggered, this, &MainWindow::saveImageToArchive);
    connect(m_editCaptureTagsAction, &QAction::triggered, this, &MainWindow::editCurrentArchiveTags);
    if (!m_archive)
        return;
    if (m_captureArchiveAction)
        connect(m_captureArchiveAction, &QAction::triggered, this, &MainWindow::showArchive);
    connect(m_archive, &CaptureArchive::saved, this, &MainWindow::archiveSaved);
    connect(m_archive, &CaptureArchive::failed, this, &MainWindow::archiveFailed);
    // Changes to the entries and to the idle state do not recompute the storage text directly.
    // They go to the hand-off object, whose storageRefreshDue signal then runs
    // refreshArchiveStorage.
    connect(m_archive, &CaptureArchive::entriesChanged, this, &MainWindow::scheduleArchiveStorageRefresh);
    connect(m_archive, &CaptureArchive::idleChanged, this, &MainWindow::scheduleArchiveStorageRefresh);
    connect(m_archiveHandOff.get(), &ArchiveHandOff::storageRefreshDue, this, &MainWindow::refreshArchiveStorage);
}

// Has an effect only once the video editor exists, so it must be called after the editor is made.
// The save action is set up even without an archive; the signal connections that keep an entry up
// to date are not.
void MainWindow::connectVideoArchiveHandOff()
{
    VideoEditor* editor = m_videoEditor;
    if (!editor)
        return;
    QAction* save = editor->saveToArchiveAction();
    if (save) {
        save->setText(tr("Bearbeitbares Video im Archiv speichern"));
        save->setToolTip(tr("Originalvideo mit Schnitten, Zooms, Hintergrund und Einblendungen zum "
                            "Weiterbearbeiten im Archiv speichern."));
        save->setShortcut(QKeySequence(u"Ctrl+Alt+S"_s));
        if (m_fileMenu)
            m_fileMenu->insertAction(m_session->saveToArchiveAction(), save);
        connect(save, &QAction::triggered, this, &MainWindow::saveVideoToArchive);
    }
    if (!m_archive)
        return;
    // Automatic writes need a video that already has an entry and is no longer opening. Without
    // the opening test, the thumbnail and undo signals of a loading video could start a write.
    const auto linked = [this] {
        return !m_videoSession->opening() && m_archive && !m_videoSession->archiveEntryId().isEmpty();
    };
    connect(editor, &VideoEditor::thumbnailReady, this, [this, linked] {
        if (linked())
            archiveCurrentVideo();
    });
    // The index moves on undo and redo as well as on a new edit, so a step back is archived like
    // any other change.
    connect(editor->timeline().undoStack, &QUndoStack::indexChanged, this, [this, linked] {
        if (linked())
            archiveCurrentVideo();
        if (m_mode->videoMode())
            refreshDocument();
    });
    connect(editor, &VideoEditor::exported, this, [this](const QString& path) {
        if (booleanPreference(keys::autoArchiveVideos.name, keys::autoArchiveVideos.fallback)) {
            // The path is noted before the save starts, so that archiveSaved can name the exported
            // file when the confirmation comes.
            m_videoSession->exported(path);
            saveVideoToArchive();
        }
    });
    // The open video's entry deleted (from the archive view, usually): the
    // video goes, and the user stays where they were.
    connect(m_archive, &CaptureArchive::entryRemoved, this, [this, editor](const QString& id) {
        if (id.isEmpty() || id != m_videoSession->archiveEntryId())
            return;
        // Read first, because setVideoMode below changes the mode and the user is to return to the
        // page shown at the moment of the deletion.
        const bool archiveShown = m_mode->archiveMode();
        // Unlinking comes before clearVideo: if clearing moves the undo index, the linked test
        // above then fails and nothing is written to the entry just removed.
        m_videoSession->unlinked();
        if (editor->playback().player())
            editor->playback().player()->pause();
        editor->clearVideo();
        setVideoMode(false);
        if (archiveShown)
            setArchiveMode(true);
    });
}

// Visibility and usability are decided apart: the action shows while a video is open and shown,
// but can be disabled there, for example when the archive page covers it.
void MainWindow::refreshVideoArchiveAction()
{
    VideoEditor* editor = m_videoEditor;
    QAction* save = editor ? editor->saveToArchiveAction() : nullptr;
    if (!save)
        return;
    const bool usable = !m_busy || m_capture->onScreen();
    const bool shown = m_archive && m_mode->videoShown() && editor->videoOpen();
    const bool commandsUsable = m_mode->videoMode() && usable && !m_mode->archiveMode() && editor->ready();
    const VideoSession& session = *m_videoSession;
    save->setVisible(shown);
    // While the archive is busy the action stays enabled. When it is idle, a video that is not
    // opening needs an entry, or must never have been confirmed: no entry with archived revision
    // -1 enables the action, no entry with archived revision 3 disables it, matching the early
    // return in saveVideoToArchive.
    save->setEnabled(shown && commandsUsable
                     && (m_archive->isBusy()
                         || (!session.opening()
                             && (!session.archiveEntryId().isEmpty() || session.archivedRevision() < 0))));
}

// --- Images ----------------------------------------------------------------

void MainWindow::startAutomaticImageArchive()
{
    const DocumentSession& session = *m_session;
    if (!m_archive || !hasImage() || !session.archiveEntryId().isEmpty() || !autoArchiveImagesOn())
        return;
    m_session->filed(m_archive->createEntry(m_document->state(), session.revision(), session.captureApplication(),
                                             session.captureWebsite()));
    refreshDocument();
}

void MainWindow::saveImageToArchive()
{
    // Edits still in progress are settled before the state is read, otherwise the entry would lack
    // them. If they cannot be settled, nothing is saved.
    if (!settlePendingEdits())
        return;
    if (!m_archive || !hasImage() || m_busy || m_mode->videoMode() || m_mode->archiveMode() || m_archive->isBusy())
        return;
    // With automatic archiving the entry follows on its own; once the archive
    // holds the document, every change follows through archiveCurrentDocument.
    const DocumentSession& session = *m_session;
    // An archived revision of 0 or more means that a write was confirmed, so the command has
    // nothing left to do; -1 lets it go on.
    if (autoArchiveImagesOn() || session.archivedRevision() >= 0)
        return;
    if (!session.archiveEntryId().isEmpty()) {
        // The first write of this entry did not get through: try again.
        if (!session.archiveSaveFailed())
            return;
        archiveCurrentDocument();
        refreshDocument();
    } else {
        const QString id = m_archive->createEntry(m_document->state(), session.revision(),
                                                   session.captureApplication(), session.captureWebsite());
        if (id.isEmpty()) {
            // The refusal was reported through `failed`.
            refreshDocument();
            return;
        }
        m_archiveHandOff->filedByHand(id);
        // The session also gets the project path, built from the archive root, the id and the
        // suffix: root /a and id x give /a/x.glimmora.
        m_session->filed(id, QDir(m_archive->root()).filePath(id + u".glimmora"_s));
    }
    // Reached by a new entry and by a retry alike. It announces the write only; success is
    // reported by archiveSaved.
    statusBar()->showMessage(tr("Aufnahme wird im Archiv gespeichert …"));
}

// Sends the whole document state with its revision, not a difference. Without an entry it returns
// quietly, so callers need not test for one.
void MainWindow::archiveCurrentDocument()
{
    const DocumentSession& session = *m_session;
    if (!m_archive || session.archiveEntryId().isEmpty() || !hasImage())
        return;
    // The session is told before the write goes out, so that a report arriving while updateEntry
    // still runs would find it prepared.
    m_session->archiving();
    m_archive->updateEntry(session.archiveEntryId(), m_document->state(), session.revision(),
                            session.captureApplication(), session.captureWebsite());
}

// --- Videos ----------------------------------------------------------------

void MainWindow::saveVideoToArchive()
{
    VideoEditor* editor = m_videoEditor;
    if (!editor)
        return;
    // Text that cannot be committed stops the command, since the stored project would lack it. The
    // automatic write in archiveCurrentVideo goes on regardless.
    if (editor->canvasView() && !editor->canvasView()->commitPendingText())
        return;
    if (!m_archive || !m_mode->videoMode())
        return;
    if (m_busy || m_mode->archiveMode() || m_videoSession->opening() || videoEditorBlocked(*editor)
        || !editor->videoOpen())
        return;
    // Confirmed once, then unlinked (the stored project could not be read):
    // its edits are never written over the stored ones.
    VideoSession& session = *m_videoSession;
    if (session.archiveEntryId().isEmpty() && session.archivedRevision() >= 0)
        return;
    // Must come before the timeline is turned into JSON below, so that an unfinished gesture is
    // part of the project.
    editor->finishPresentationGesture();

    const QString id = session.archiveEntryId();
    // An empty video path alone does not prove that the file is missing, as a first write may not
    // have finished. With a busy archive and no failure the project update is therefore enough;
    // with an idle archive, or after a failure, the file is added again under the id the session
    // holds.
    if (!id.isEmpty()
        && (!m_archive->videoPath(id).isEmpty() || (m_archive->isBusy() && !session.archiveSaveFailed()))) {
        archiveCurrentVideo();
        statusBar()->showMessage(tr("Videobearbeitungen werden im Archiv gespeichert …"));
        refreshDocument();
        return;
    }

    const int revision = session.archiving();
    const QJsonObject project = editor->timeline().toJson();
    const qint64 duration = editor->timeline().durationMs();
    const QImage thumbnail = editor->thumbnail();
    // Marks the time in which a failure belongs to this addVideo call. videoAddReturned must
    // follow directly, or archiveFailed would blame later failures of other entries on the open
    // video.
    m_archiveHandOff->addingVideo(ArchiveHandOff::VideoAdd::OpenVideo);
    const QString added = m_archive->addVideo(editor->videoPath(), thumbnail, duration, project,
                                               revision, QString(), session.application(), session.website(),
                                               session.archiveEntryId());
    m_archiveHandOff->videoAddReturned();
    // An empty id means the archive refused the video. The session then keeps its old link, and
    // archiveFailed has already shown the reason.
    if (!added.isEmpty()) {
        session.linked(added);
        statusBar()->showMessage(tr("Video wird im Archiv gespeichert …"));
    }
    refreshDocument();
}

void MainWindow::archiveCurrentVideo()
{
    VideoEditor* editor = m_videoEditor;
    VideoSession& session = *m_videoSession;
    if (!m_archive || !editor || session.archiveEntryId().isEmpty() || session.opening() || !editor->videoOpen())
        return;
    // Committing pending text or a gesture changes the project, which hands
    // it on by itself; numbering this write afterwards keeps it the newest.
    if (editor->canvasView())
        editor->canvasView()->commitPendingText();
    if (editor->toolsPanel())
        editor->toolsPanel()->finishGesture();
    const qint64 duration = editor->timeline().durationMs();
    const QImage thumbnail = editor->thumbnail();
    // Suppose committing text above moved the undo index: that calls this function again from
    // within, and the inner write takes number 7. This one then takes 8 and reads the project
    // afterwards, so the highest number carries the newest content.
    const int revision = session.archiving();
    const QJsonObject project = editor->timeline().toJson();
    m_archive->updateVideoProject(session.archiveEntryId(), project, revision, thumbnail, session.application(),
                                   session.website(), duration);
}

// --- The archive's reports -----------------------------------------------------

void MainWindow::archiveSaved(const QString& id, int revision)
{
    m_archiveHandOff->clipboardCaptureReported(id);

    QLabel* errorLabel = m_captureErrorLabel;
    // A saved revision clears the error of the same entry if it is at least as new: a failure of
    // revision 4 goes when 4 or 5 is saved, but stays when 3 is. The validity test matters because
    // a missing property would read as revision 0 and pass the comparison.
    const QVariant errorRevision = errorLabel->property("archiveErrorRevision");
    if (errorLabel->property("errorSource").toString() == "archive"_L1
        && errorLabel->property("archiveErrorId").toString() == id && errorRevision.isValid()
        && errorRevision.toInt() <= revision)
        dismissEditorError();

    // A video path is what tells a video entry from an image entry here.
    if (!m_archive->videoPath(id).isEmpty()) {
        const bool current = id == m_videoSession->archiveEntryId();
        if (current) {
            // The undo stack is marked clean only when the session accepts the report. A late
            // confirmation of an older revision must not mark newer edits as saved.
            if (m_videoSession->archived(id, revision)) {
                if (VideoEditor* editor = m_videoEditor) {
                    if (editor->noticeKind() == VideoEditor::Archive)
                        editor->dismissErrorNotice();
                    editor->timeline().undoStack->setClean();
                }
            }
            refreshDocument();
        }
        // After an export the file it wrote is what the user looks for.
        const QString exported = current ? m_videoSession->takeExportedPath() : QString();
        if (exported.isEmpty())
            statusBar()->showMessage(tr("Video im Archiv gespeichert."), 6000);
        else
            statusBar()->showMessage(
                tr("Video gespeichert: %1 · Die Bearbeitungen sind im Archiv gespeichert.").arg(exported), 15000);
        return;
    }

    // Clipboard captures and other image entries that are not the open document end here. The test
    // for an empty id keeps it from matching a document that has no entry.
    if (id.isEmpty() || id != m_session->archiveEntryId())
        return;
    const bool saved = m_session->archived(id, revision, m_archive->projectPath(id));
    // The archive's state shows as well, changed or not.
    refreshDocument();
    if (!saved)
        return;
    m_document->undoStack()->setClean();
    // The recovery data goes only after the confirmation. Until then it may be the only copy of
    // the latest edits outside memory.
    clearRecovery(m_session->projectPath());
    // The refresh above ran while the undo stack was still unclean, so the window has to be
    // brought up to date again.
    refreshDocument();
    QString message = tr("Aufnahme und Bearbeitungen im Archiv gespeichert.");
    const QString notice = m_archiveHandOff->savedNotice(id);
    if (!notice.isEmpty())
        message += u' ' + notice;
    statusBar()->showMessage(message);
}

// Goes from the special case to the general one: an addVideo call in progress, a clipboard
// capture, a pending frame, the open video. Each of these returns, so the error label at the end
// is left to images and entries that are not open.
void MainWindow::archiveFailed(const QString& id, int revision, const QString& error)
{
    const QString message = tr("Archivspeicherung fehlgeschlagen: %1").arg(error);

    // A refused new video entry is reported while addVideo still runs, under
    // an id the window does not hold yet: it is the video's failure, not the
    // image's.
    const ArchiveHandOff::VideoAdd adding = m_archiveHandOff->videoAdding();
    if (adding != ArchiveHandOff::VideoAdd::None) {
        statusBar()->showMessage(message, 6000);
        // A refused recording gets just the status message here, because the notice belongs to the
        // open video and takeRecordedVideo reports the recording itself.
        if (adding == ArchiveHandOff::VideoAdd::OpenVideo && m_videoEditor) {
            m_videoSession->fileRefused();
            m_videoEditor->setErrorNotice(tr("Video konnte nicht im Archiv gespeichert werden: %1").arg(error),
                                           VideoEditor::Archive);
        }
        return;
    }
    if (m_archiveHandOff->clipboardCaptureReported(id)) {
        statusBar()->showMessage(message, 2400);
        // A clipboard capture can leave the window in the background, where the status bar is not
        // seen, so the message also goes out as a signal.
        Q_EMIT quickToolMessage(message);
        return;
    }
    // A frame taken from the video has its own report.
    if (m_archiveHandOff->isPendingFrame(id))
        return;

    statusBar()->showMessage(message, 6000);
    // Without the test for an empty id, a failure that carries none would match a video that has
    // no entry.
    if (!id.isEmpty() && id == m_videoSession->archiveEntryId()) {
        m_videoSession->archiveFailed(id, revision);
        if (m_videoEditor)
            m_videoEditor->setErrorNotice(tr("Video konnte nicht im Archiv gespeichert werden: %1").arg(error),
                                           VideoEditor::Archive);
        refreshDocument();
        return;
    }
    const bool current = !id.isEmpty() && id == m_session->archiveEntryId();
    // A failure of an older revision does not mark the session as failed: if revision 3 fails
    // while the document is at 5, only the label below reports it.
    if (current && revision == m_session->revision()) {
        m_session->archiveFailed(id, revision, m_archive->projectPath(id));
        refreshDocument();
    }

    QLabel* label = m_captureErrorLabel;
    // These three properties are what archiveSaved reads to decide whether a later success settles
    // this error.
    label->setProperty("errorSource", u"archive"_s);
    label->setProperty("archiveErrorId", id);
    label->setProperty("archiveErrorRevision", revision);
    // Trying the command again is suggested only where saveImageToArchive would act: the open
    // image, nothing confirmed yet, and automatic archiving off. Otherwise the hint points to
    // saving a project file.
    const QString hint = current && m_session->archivedRevision() == -1 && !autoArchiveImagesOn()
        ? tr("Über ‚Im Archiv speichern‘ erneut versuchen oder das Bild über ‚Projekt speichern unter‘ sichern.")
        : tr("Bitte das Bild bei Bedarf über ‚Projekt speichern unter‘ sichern.");
    label->setText(message + u'\n' + hint);
    label->show();
    m_captureErrorTimer->start();
}

// --- Commands ----------------------------------------------------------------

void MainWindow::editCurrentArchiveTags()
{
    const QString id = m_mode->videoMode() ? m_videoSession->archiveEntryId() : m_session->archiveEntryId();
    if (!m_archive || id.isEmpty() || m_busy || m_archive->isBusy())
        return;
    // A false result means there is nothing to show anew, so the window is left as it is.
    if (editArchiveTags(*m_archive, {id}, this))
        refreshDocument();
}

void MainWindow::showArchive()
{
    if (!m_archive || m_busy || m_replaceGuard->open())
        return;
    cancelOrShowEditor();
    // The command toggles: from the archive page it leads back to the editor. The mode is read
    // after cancelOrShowEditor, so any change made there counts.
    setArchiveMode(!m_mode->archiveMode());
}

void MainWindow::scheduleArchiveStorageRefresh()
{
    m_archiveHandOff->storageChanged();
}

// Recomputes the text and the state of the delete button from scratch at each call. If the label
// does not exist, the button is left alone too.
void MainWindow::refreshArchiveStorage()
{
    auto* label = findChild<QLabel*>(u"archiveStorageUsage"_s);
    if (!label)
        return;

    QStringList selected;
    auto* strip = qobject_cast<CaptureArchiveStrip*>(m_archiveStrip);
    // The selection comes from the archive page when that is shown, otherwise from the strip if it
    // is visible. A selection left in a hidden strip does not count, so the button is not enabled
    // by something the user cannot see.
    if (m_mode->archiveMode()) {
        if (auto* view = qobject_cast<CaptureArchiveDialog*>(m_archiveView))
            selected = view->selectedEntryIds();
    } else if (strip && strip->isVisible()) {
        selected = strip->selectedEntryIds();
    }

    qint64 total = 0;
    qint64 selectedBytes = 0;
    if (m_archive) {
        // Entries of 1 MiB and 512 KiB with the second one selected give a total of 1.5 MiB and a
        // selection of 512 KiB. A selected id that has left the archive still counts in the number
        // shown, but adds no bytes.
        const QSet<QString> chosen(selected.cbegin(), selected.cend());
        for (const CaptureArchiveEntry& entry : m_archive->entries()) {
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
    // Keeps the label from guessing whether the text is markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);

    if (auto* remove = findChild<QAbstractButton*>(u"deleteArchiveSelection"_s)) {
        remove->setEnabled(!selected.isEmpty() && m_archive && !m_archive->isBusy()
                           && (!m_busy || m_capture->onScreen()));
        remove->setToolTip(tr("Ausgewählte Archivdateien löschen (%1)").arg(selected.size()));
    }
}

void MainWindow::openArchiveWith(const QStringList& ids)
{
    if (!m_archive || m_archive->isBusy() || ids.isEmpty())
        return;
    // QTemporaryDir deletes its folder when it is destroyed and cannot be copied, hence the shared
    // pointer. After a successful opening, the empty slot connected below holds a copy of it; on
    // every other return the last pointer goes here and the files go with it.
    auto directory = std::make_shared<QTemporaryDir>(QDir::tempPath() + u"/glimmora-open-XXXXXX"_s);
    if (!directory->isValid()) {
        statusBar()->showMessage(tr("Arbeitskopien konnten nicht angelegt werden."), 10000);
        return;
    }

    QList<QString> copies;
    QString error;
    bool failed = false;
    // All or nothing: the first entry that fails ends the loop, and no application is opened with
    // a partial set.
    for (const QString& id : ids) {
        const QString source = m_archive->projectPath(id);
        // The path is looked up in both directions, so an entry that has gone, or a path that now
        // belongs to another id, is caught before anything is copied.
        if (source.isEmpty() || m_archive->entryIdForPath(source) != id) {
            error = tr("Eine ausgewählte Datei ist nicht mehr verfügbar.");
            failed = true;
            break;
        }
        // The id is one the archive issued, so it names a file inside the
        // temporary directory and nothing else.
        if (!m_archive->videoPath(id).isEmpty()) {
            // The video path only served to recognise a video; the file copied is the one
            // projectPath named. The copy takes its suffix, so that another application can tell
            // the type: id x with a source ending in .mp4 becomes x.mp4.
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
        // An image entry is a project, so it is rendered to a PNG file instead of being copied.
        // The state is tested first, because it may be dereferenced only if loading succeeded.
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
    if (!m_desktopIntegration)
        return;
    QString openError;
    // A false result with an empty error text shows no message. The copies are deleted on return
    // in that case as well.
    if (m_desktopIntegration->openWith(copies, this, &openError)) {
        // The other application reads the copies whenever it likes: they
        // stay until the window goes.
        connect(this, &QObject::destroyed, [directory] {});
        statusBar()->showMessage(tr("Arbeitskopien geöffnet; Archivoriginale bleiben erhalten."), 8000);
    } else if (!openError.isEmpty()) {
        statusBar()->showMessage(openError, 12000);
    }
}

} // namespace glimmora
