// How a file, a clipboard image or a fresh image becomes the editor's
// document, and the unsaved-changes guard that runs before the document is
// replaced or the window closes. Files are read on the thread pool; the
// window stays busy until the result is handled, so a result always lands on
// the document it was meant for.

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
#include "studio/videosession.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

bool MainWindow::replaceConfirmationOpen() const
{
    return m_replaceGuard->open();
}

void MainWindow::loadImage(const QString& path, bool fromRecovery)
{
    if (m_busy)
        return;
    if (!fromRecovery && isVideoFile(path)) {
        // A video belongs to the video editor alone and is never read as an
        // image; the editor asks its own questions and probes the file.
        m_videoSession->openingStarted();
        if (!openVideoInEditor(path))
            m_videoSession->openingEnded();
        return;
    }
    const bool archiveFirst = m_archive && !m_archive->entryIdForPath(path).isEmpty();
    confirmReplace([this, path, fromRecovery] { startLoad(path, fromRecovery); }, archiveFirst, {});
}

void MainWindow::startLoad(const QString& path, bool fromRecovery)
{
    setBusy(true);
    statusBar()->showMessage(tr("Datei wird geladen …"));
    auto* watcher = new QFutureWatcher<LoadResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, fromRecovery] {
        // Taken, not copied: a rendered picture held by the future too
        // would be copied again on its way into the canvas.
        LoadResult result = watcher->future().takeResult();
        watcher->deleteLater();
        finishLoad(path, fromRecovery, std::move(result));
    });
    watcher->setFuture(QtConcurrent::run(loadDocumentFile, path, pixmapFormats()));
}

void MainWindow::finishLoad(const QString& path, bool fromRecovery, LoadResult result)
{
    setBusy(false);
    if (!result.document) {
        statusBar()->showMessage(result.error);
        eventLog({{u"event"_s, u"import-failed"_s}});
        return;
    }

    setVideoMode(false);
    m_session->replacing();
    if (!result.rendered.isNull())
        m_editorView->offerRendered(std::move(result.rendered), *result.document);
    // What the replaced document leaves goes once the new one is painted.
    DocumentState replaced = m_document->state();
    const bool installed = m_document->reset(std::move(*result.document));
    m_editorView->offerRendered(QImage(), DocumentState());
    if (!installed) {
        m_session->replaceRefused();
        return;
    }
    m_editorView->releaseAfterPaint(std::move(replaced));
    clearRecovery(QString());
    const QDateTime modified = QFileInfo(path).lastModified();
    if (fromRecovery) {
        m_session->recovered(path, modified);
    } else {
        m_session->opened(path, m_archive ? m_archive->entryIdForPath(path) : QString(), isCurrentProjectFile(path),
                          modified);
        startAutomaticImageArchive();
    }

    fitImage();
    refreshDocument();
    statusBar()->showMessage(tr("Datei geöffnet."));
    // Last: while the pool writes the settings file, every settings object
    // made on this thread waits for that write, and the refreshes above
    // make several.
    if (!fromRecovery)
        rememberFile(path);
    const QSize size = m_document->state().baseImage.size();
    eventLog({{u"event"_s, u"import-success"_s}, {u"width"_s, size.width()}, {u"height"_s, size.height()}});
}

void MainWindow::confirmReplace(std::function<void()> onContinue, bool archiveFirst, std::function<void()> onCancel)
{
    const auto cancel = [&onCancel] {
        if (onCancel)
            onCancel();
    };
    if (!settlePendingEdits()) {
        cancel();
        return;
    }

    const bool dirty = m_session->unsavedChanges() || !m_document->undoStack()->isClean();
    if (m_archive && m_archive->isBusy() && (archiveFirst || (!m_session->archiveEntryId().isEmpty() && dirty))) {
        // The edits of the current entry are still being written: wait for
        // the archive, then ask again.
        m_replaceGuard->waitForArchive(
            [this, onContinue, onCancel] { confirmReplace(onContinue, false, onCancel); });
        setBusy(true);
        statusBar()->showMessage(tr("Die bisherigen Bearbeitungen werden im Archiv gespeichert …"));
        return;
    }

    if (!dirty) {
        onContinue();
        return;
    }
    const bool wasOpen = m_replaceGuard->questionOpened();
    QMessageBox question(QMessageBox::Question, tr("Änderungen speichern?"),
                         tr("Das aktuelle Bild enthält ungesicherte Änderungen. Möchtest du es als bearbeitbares "
                            "Projekt speichern?"),
                         QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    question.setDefaultButton(QMessageBox::Save);
    const int answer = question.exec();
    if (answer == QMessageBox::Discard) {
        onContinue();
    } else if (answer == QMessageBox::Save) {
        const bool wasSaving = m_replaceGuard->savingStarted();
        chooseSave([onContinue, onCancel](bool saved) {
            if (saved)
                onContinue();
            else if (onCancel)
                onCancel();
        });
        m_replaceGuard->savingEnded(wasSaving);
    } else {
        cancel();
    }
    m_replaceGuard->questionClosed(wasOpen);
}

bool MainWindow::setImage(const QImage& image, bool unsaved)
{
    setVideoMode(false);
    if (image.isNull())
        return false;
    m_session->replacing();
    DocumentState state;
    state.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.baseImage = image;
    state.baseImage.setDevicePixelRatio(1.0);
    if (!m_document->reset(state)) {
        m_session->replaceRefused();
        return false;
    }
    m_session->started(unsaved, QDateTime::currentDateTime());
    clearRecovery(QString());
    fitImage();
    refreshDocument();
    return true;
}

void MainWindow::pasteImage()
{
    if (m_busy)
        return;
    const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    if (image.isNull()) {
        statusBar()->showMessage(tr("Die Zwischenablage enthält kein Bild."));
        return;
    }
    confirmReplace(
        [this, image] {
            if (setImage(image, true))
                startAutomaticImageArchive();
        },
        false, {});
}

void MainWindow::openFileDialog(bool projectsOnly)
{
    if (m_busy)
        return;
    const QString directoryKey = projectsOnly ? keys::projectDirectory.name : keys::openDirectory.name;
    const QString path = projectsOnly
        ? QFileDialog::getOpenFileName(this, tr("Projekt öffnen"), QSettings().value(directoryKey).toString(),
                                       tr("Glimmora-Projekte (*.glimmora *.brimlet)"))
        : QFileDialog::getOpenFileName(this, tr("Bild, Video oder Projekt öffnen"),
                                       QSettings().value(directoryKey).toString(),
                                       tr("Bilder, Videos und Projekte (*.glimmora *.brimlet *.png *.jpg *.jpeg *.mp4 "
                                          "*.mkv *.webm *.mov *.avi *.m4v);;Alle Dateien (*)"));
    if (path.isEmpty())
        return;
    QSettings().setValue(directoryKey, QFileInfo(path).absolutePath());
    loadImage(path, false);
}

void MainWindow::openVideoFileDialog()
{
    if (m_busy)
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Video öffnen"), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation),
        tr("Videos (*.mp4 *.mkv *.webm *.mov *.avi *.m4v);;Alle Dateien (*)"));
    // The window may have become busy while the dialog was open.
    if (path.isEmpty() || m_busy)
        return;
    buildVideoEditor();
    if (!m_videoEditor)
        return;
    m_videoSession->openingStarted();
    if (!m_videoEditor->openVideo(path))
        m_videoSession->openingEnded();
}

void MainWindow::dismissEditorError()
{
    m_captureErrorTimer->stop();
    m_captureErrorLabel->hide();
    m_captureErrorLabel->clear();
    for (const char* property : {"errorSource", "archiveErrorId", "archiveErrorRevision"})
        m_captureErrorLabel->setProperty(property, QVariant());
}

} // namespace glimmora
