// The document commands while the window shows the embedded video editor:
// the export and discard commands speak of the video, the image-only
// commands rest, and the status line, the save state, the title and the
// modified mark follow the video's own undo stack and archive state.

#include "archive/capturearchive.h"
#include "document/background.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videotoolspanel.h"
#include "studio/capturecontroller.h"
#include "studio/quicktools.h"
#include "studio/videosession.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QStatusBar>
#include <QUndoStack>

#include <algorithm>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

void MainWindow::refreshMediaCommands()
{
    VideoEditor* editor = m_videoEditor;
    if (!m_mode->videoMode() || !editor) {
        m_exportMediaAction->setText(tr("Bild speichern …"));
        m_exportMediaAction->setProperty(
            "toolHelp", tr("Das fertige Bild mit Bearbeitungen als PNG- oder JPEG-Datei speichern."));
        m_saveProjectAction->setProperty("toolHelp", tr("Bild und Bearbeitungen als weiter bearbeitbares Projekt "
                                                         "speichern."));
        return;
    }

    const bool usable = !m_busy || m_capture->onScreen();
    const bool locked = m_busy && !m_capture->onScreen();

    // The drawing tools work on the video's overlays without an image; crop
    // and dimension belong to images.
    for (QAction* action : std::as_const(m_imageActions)) {
        if (action->property("editorTool").isValid())
            action->setEnabled(!locked && !action->property("imageOnly").toBool());
    }

    m_exportMediaAction->setEnabled(usable && !m_mode->archiveMode());
    m_exportMediaAction->setText(tr("Video speichern …"));
    m_exportMediaAction->setProperty(
        "toolHelp", tr("Video mit Schnitten und Einblendungen als MP4 oder animiertes GIF speichern."));
    for (QAction* action :
         {m_saveProjectAction, m_saveProjectAsAction, m_copyImageAction, m_quickTools->recognizeTextAction()})
        action->setEnabled(false);

    m_removeCurrentImageAction->setEnabled(usable);
    if (!m_videoSession->archiveEntryId().isEmpty()) {
        m_removeCurrentImageAction->setText(tr("Aktuelles Video aus dem Archiv löschen"));
        m_removeCurrentImageAction->setProperty(
            "toolHelp", tr("Aktuelles Video einschließlich Bearbeitungen aus dem Archiv löschen. Externe "
                           "Originaldateien bleiben erhalten."));
    } else {
        m_removeCurrentImageAction->setText(tr("Aktuelles Video verwerfen"));
        m_removeCurrentImageAction->setProperty("toolHelp",
                                                 tr("Video aus dem Editor entfernen. Die Originaldatei bleibt erhalten."));
    }

    const QSize output =
        backgroundLayout(editor->mediaInfo().displaySize, editor->timeline().presentation.background).canvasSize;
    m_documentInfoLabel->setText(
        tr("Video · %1 × %2 Pixel").arg(std::max(0, output.width())).arg(std::max(0, output.height())));

    // A presentation drag or tools gesture still held counts as an edit of
    // the video. It is not ended here: this refresh also follows archive
    // writes and overlay changes, which must not cut off a drag or a text the
    // user is still busy with.
    const bool clean = editor->timeline().undoStack->isClean() && !editor->toolsPanel()->hasPendingPresentation();

    if (auto* saveStatus = findChild<QLabel*>(u"saveStatus"_s)) {
        const VideoSession& session = *m_videoSession;
        const bool linked = m_archive && !session.archiveEntryId().isEmpty();
        const bool archiveBusy = m_archive && m_archive->isBusy();
        const bool stored = linked && !session.archiveSaveFailed() && clean
            && session.archivedRevision() == session.archiveRevision();
        QString text;
        if (session.archiveSaveFailed())
            text = tr("Archivspeicherung fehlgeschlagen");
        else if (stored)
            text = tr("Im Archiv");
        else if (linked)
            text = archiveBusy ? tr("Wird gespeichert …") : clean ? tr("Nicht im Archiv") : tr("Schnitt ungespeichert");
        else if (session.archivedRevision() >= 0)
            text = tr("Archivstand konnte nicht geladen werden");
        else
            text = clean ? tr("Nicht im Archiv") : tr("Schnitt ungespeichert");
        setArchiveStatus(saveStatus, stored, text);
    }

    setWindowModified(!clean);
    setWindowTitle(QFileInfo(editor->videoPath()).fileName() + u"[*] – Glimmora"_s);
}

// The discard command in video mode: the video leaves the editor, and its
// archive entry goes with it; a file opened from elsewhere stays on disk.
void MainWindow::removeCurrentVideo()
{
    VideoEditor* editor = m_videoEditor;
    if (!editor || m_busy)
        return;
    if (editor->playback().player())
        editor->playback().player()->pause();
    if (const QString entry = m_videoSession->archiveEntryId(); m_archive && !entry.isEmpty()) {
        QString error;
        if (!m_archive->removeEntry(entry, &error)) {
            statusBar()->showMessage(error, 6000);
            return;
        }
    }
    m_videoSession->unlinked();
    editor->clearVideo();
    setVideoMode(false);
}

} // namespace glimmora
