// The editor's side of exporting: the export command with its dialog, the
// target checks and the start on the editor's job; the GIF preview rendered
// by a short-lived second job while the dialog is open; the source handed to
// export and sharing; and the close handling that protects a running export
// and unexported cuts.

#include "video/editor/videoeditor.h"

#include "document/background.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videoexportdialog.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videotoolspanel.h"
#include "video/mediamix.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace glimmora {

namespace {

// Leads from the open timeline to a started export and decides whether the window may close.
// chooseExport copies the timeline's state, runs the options dialog and then the file dialog,
// checks the target and hands everything to m_exportJob, which works on after the method has
// returned. m_exportDialogOpen covers the whole time of both dialogs and counts towards
// editingBusyChanged. closeEvent may call chooseExport itself and leaves the result in
// m_closeAfterExport. carriesSound tells the dialog about sound: without tracks the file's own
// audio decides, otherwise an enabled audio track with clips is needed.
bool carriesSound(const VideoExportSource& source)
{
    if (source.tracks.isEmpty())
        return source.media.hasAudio;
    for (const MediaTrack& track : source.tracks) {
        if (track.kind == MediaTrackKind::Audio && track.enabled && !track.clips.isEmpty())
            return true;
    }
    return false;
}

} // namespace

// True means that the job was started, not that a file has been written. False covers a refusal, a
// cancelled dialog, a rejected target and a failed start.
bool VideoEditor::chooseExport(bool offerGif)
{
    if (!videoOpen() || m_loading || m_exportDialogOpen || exportRunning() || m_hostBusy)
        return false;
    // Comes before any state is changed, so a refusal needs no clean-up.
    if (!m_canvasView->commitPendingText())
        return false;

    finishPresentationGesture();
    // A scrub in progress would keep seeking under the dialog; the preview
    // settles on the playhead instead.
    if (m_playback->scrubbing() || m_playback->scrubActive()) {
        m_playback->cancelScrubbing(true);
        seek(m_playback->playheadMs());
    }
    pause();
    // Both dialogs run nested event loops in which the editor stays alive; the flag makes a second
    // call return at once.
    m_exportDialogOpen = true;
    updateControls();
    Q_EMIT editingBusyChanged(true);

    // Used by the exits between here and the start of the job. It lowers the flag and reports as
    // busy only what still holds.
    const auto finish = [this](bool started) {
        if (m_exportDialogOpen) {
            m_exportDialogOpen = false;
            updateControls();
            Q_EMIT editingBusyChanged(m_loading || m_exportDialogOpen || exportRunning());
        }
        return started;
    };

    // Copied once, so that the preview and the export work from the same state.
    const VideoExportSource source = exportSource();
    const QList<VideoOverlay> overlays = m_timeline.overlays;
    const VideoPresentation presentation = m_timeline.presentation;
    const VideoCursorTrack cursor = m_timeline.cursorTrack;
    const QSize canvas = backgroundLayout(m_mediaInfo.displaySize, presentation.background).canvasSize;
    const qint64 duration = m_timeline.durationMs();

    auto dialog = std::make_unique<VideoExportDialog>(canvas, duration, source.media.fps, carriesSound(source), this);
    dialog->setGifEnabled(offerGif);
    if (!offerGif)
        dialog->invalidateGifPreview();
    dialog->setPreviewEnabled(offerGif);

    const int selected = m_mainFilmstrip->selectedSegment();
    if (selected >= 0 && selected < m_timeline.segments.size()) {
        // Positions in the cut are the summed lengths of the segments before. With segments 0 to
        // 4000 and 6000 to 9000 and the second one selected, the GIF range is 4000 to 7000.
        qint64 start = 0;
        for (int i = 0; i < selected; ++i)
            start += m_timeline.segments.at(i).endMs - m_timeline.segments.at(i).startMs;
        const qint64 end = start + (m_timeline.segments.at(selected).endMs - m_timeline.segments.at(selected).startMs);
        if (start >= 0 && end <= duration && end > start)
            dialog->setGifRange(start, end);
        else
            dialog->setGifRange(0, std::max<qint64>(1, duration));
    }

    // The preview lives only while the dialog is open: its own job, writing
    // into a private temporary folder.
    std::unique_ptr<VideoExportJob> previewJob;
    std::unique_ptr<QTemporaryDir> previewFolder;
    VideoExportDialog* const shown = dialog.get();
    connect(shown, &VideoExportDialog::gifPreviewCancelled, this, [&previewJob] { previewJob.reset(); });
    // The lambda holds the local job and folder by reference, so the dialog that emits the signal
    // must be gone before they are.
    connect(shown, &VideoExportDialog::gifPreviewRequested, this, [&, shown](const VideoGifOptions& gif) {
        if (!previewFolder || !previewFolder->isValid()) {
            previewFolder = std::make_unique<QTemporaryDir>();
            if (!previewFolder->isValid()) {
                shown->showGifPreviewError(tr("Die GIF-Vorschau konnte nicht vorbereitet werden."));
                return;
            }
        }
        // A new request replaces the job and destroys the one before, so at most one preview is
        // rendered at a time.
        previewJob = std::make_unique<VideoExportJob>();
        // A queued result can arrive after its job was replaced or cancelled. The pointer is null
        // by then and the result is dropped.
        const QPointer<VideoExportJob> job = previewJob.get();
        connect(job, &VideoExportJob::completed, shown, [job, shown](const QString& path) {
            if (job)
                shown->showGifPreview(path);
        }, Qt::QueuedConnection);
        connect(job, &VideoExportJob::failed, shown, [job, shown](const QString& message) {
            if (job)
                shown->showGifPreviewError(message);
        }, Qt::QueuedConnection);
        job->startGif(source.path, previewFolder->filePath(QStringLiteral("preview.gif")), source.segments,
                      source.media, overlays, presentation, cursor, gif, source.tracks);
    });

    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The choices are read before the dialog is destroyed below.
    const bool gif = accepted && dialog->exportGif();
    const VideoGifOptions gifChoice = dialog->gifOptions();
    const VideoExportOptions mp4Choice = dialog->options();
    // The order matters: first the dialog, whose signals reach the other two, then the job that
    // writes into the folder, then the folder.
    dialog.reset();
    previewJob.reset();
    previewFolder.reset();
    if (!accepted)
        return finish(false);

    const QString suffix = gif ? QStringLiteral("gif") : QStringLiteral("mp4");
    const QFileInfo sourceInfo(source.path);
    QString folder = sourceInfo.absolutePath();
    // completeBaseName drops only the last suffix: talk.v2.mp4 is proposed as talk.v2-Schnitt.mp4.
    QString base = sourceInfo.completeBaseName();
    // A recording in the program's own folders is offered to the user's
    // videos, under a name that tells when it was recorded.
    QStringList own = m_privateFolders;
    if (own.isEmpty())
        own << QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString canonicalSource = sourceInfo.canonicalFilePath();
    for (const QString& privateFolder : std::as_const(own)) {
        const QString root = QFileInfo(privateFolder).canonicalFilePath();
        // Canonical paths see through symbolic links, and the added slash keeps a folder "app2"
        // from matching "app". A path that does not exist has an empty canonical form and is
        // passed over.
        if (root.isEmpty() || canonicalSource.isEmpty() || !canonicalSource.startsWith(root + QLatin1Char('/')))
            continue;
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
        base = tr("Aufnahme %1").arg(sourceInfo.lastModified().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
        break;
    }
    const QString proposed = QDir(folder).filePath(base + QStringLiteral("-Schnitt.") + suffix);
    QFileDialog files(this, gif ? tr("Animiertes GIF speichern") : tr("Geschnittenes Video speichern"), proposed,
                      gif ? tr("Animiertes GIF (*.gif)") : tr("MP4-Video (*.mp4)"));
    files.setObjectName(QStringLiteral("videoExportFileDialog"));
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.setFileMode(QFileDialog::AnyFile);
    files.setDefaultSuffix(suffix);
    files.selectFile(proposed);
    if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty())
        return finish(false);
    const QString target = files.selectedFiles().constFirst();

    const QFileInfo targetInfo(target);
    // Only an existing target can be a source. Comparing canonical paths also finds a source
    // reached through a link or another spelling, which the export would otherwise overwrite while
    // reading it.
    if (targetInfo.exists()) {
        const QString canonical = targetInfo.canonicalFilePath();
        bool isSource = canonical == QFileInfo(source.path).canonicalFilePath();
        for (const MediaTrack& track : m_timeline.mediaTracks()) {
            for (const MediaClip& clip : track.clips) {
                // An empty path stands for the recording itself, already compared above.
                if (!clip.path.isEmpty() && QFileInfo(clip.path).canonicalFilePath() == canonical)
                    isSource = true;
            }
        }
        if (isSource) {
            showError(tr("Eine Quelldatei kann nicht überschrieben werden."), Export);
            return finish(false);
        }
    }

    bool started = false;
    if (gif) {
        // The default suffix is added only to a name without one, so clip.mov arrives here
        // unchanged and is refused.
        if (targetInfo.suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) != 0) {
            showError(tr("Bitte einen Dateinamen mit der Endung .gif wählen."), Export);
            return finish(false);
        }
        // Both flags are set before the start, so code that runs during it sees the dialog as
        // closed and the right kind of export.
        m_exportDialogOpen = false;
        m_exportingGif = true;
        started = m_exportJob.startGif(source.path, target, source.segments, source.media, overlays, presentation,
                                     cursor, gifChoice, source.tracks);
    } else {
        m_exportDialogOpen = false;
        m_exportingGif = false;
        started = m_exportJob.start(source.path, target, source.segments, source.media, overlays, presentation,
                                  cursor, mp4Choice, source.tracks);
    }
    if (!started)
        m_exportingGif = false;
    updateControls();
    // After a successful start exportRunning() keeps the editor busy; after a failed one this
    // releases it.
    Q_EMIT editingBusyChanged(m_loading || m_exportDialogOpen || exportRunning());
    return started;
}

// Each step may refuse the close: pending text, a running export, unexported cuts. What cannot be
// taken back, such as stopping a load, comes after the last question, though an export cancelled
// on the way stays cancelled.
void VideoEditor::closeEvent(QCloseEvent* event)
{
    if (!m_canvasView->commitPendingText()) {
        event->ignore();
        return;
    }
    m_toolsPanel->finishGesture();
    if (m_playback->scrubbing() || m_playback->scrubActive()) {
        m_playback->cancelScrubbing(true);
        seek(m_playback->playheadMs());
    }
    pause();

    if (exportRunning()) {
        const auto answer = QMessageBox::question(this, tr("Videoexport läuft"),
                                                  tr("Export abbrechen und Videoeditor schließen?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        // Asked again because the export may have ended while the question was open.
        if (exportRunning())
            m_exportJob.cancel();
    }

    if (!m_timeline.undoStack->isClean()) {
        QMessageBox box(QMessageBox::Question, tr("Schnitte noch nicht exportiert"),
                        tr("Die Schnitte wurden noch nicht als Video gespeichert."), QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("videoUnexportedCuts"));
        QPushButton* exportButton = box.addButton(tr("MP4 exportieren"), QMessageBox::AcceptRole);
        QPushButton* discardButton = box.addButton(tr("Schnitte verwerfen"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.exec();
        if (box.clickedButton() == exportButton) {
            // The window stays open either way. The flag becomes true only if the export has
            // started, so backing out of its dialogs also drops the wish to close.
            m_closeAfterExport = chooseExport(false);
            event->ignore();
            return;
        }
        // Cancel and Escape both end here; only discarding goes on to close.
        if (box.clickedButton() != discardButton) {
            event->ignore();
            return;
        }
    }

    if (m_loading) {
        setLoading(false);
        m_probeTimer.stop();
        cancelSidecarJob();
        if (m_probeProcess.state() != QProcess::NotRunning)
            m_probeProcess.kill();
        updateControls();
        Q_EMIT editingBusyChanged(m_exportDialogOpen || exportRunning());
    }
    // No frame picture is made for a window that is gone.
    stopThumbnails();
    event->accept();
}

} // namespace glimmora
