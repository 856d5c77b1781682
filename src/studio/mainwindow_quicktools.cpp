// The quick tools of the editor window: copying, pinning and reading the
// finished image, and the automatic copy that follows the document. They
// compete for one clipboard; the window's QuickTools decide who may still
// write it.

#include "app/desktopintegration.h"
#include "app/picturerelease.h"
#include "app/pinnedimagewindow.h"
#include "app/settingskeys.h"
#include "document/render.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "ocr/ocrservice.h"
#include "document/document.h"
#include "studio/documentsession.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/quitcoordinator.h"
#include "studio/windowmode.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {

// Posts the message twice, for 2.4 seconds in the status bar and as a signal, so a receiver
// outside the status bar gets the same text. ocrCompleted uses it for region results.
void MainWindow::notifyQuickTool(const QString& text)
{
    statusBar()->showMessage(text, 2400);
    Q_EMIT quickToolMessage(text);
}

// Withdraws the running recognition from QuickTools first and passes the id it returns on to the
// service. An empty id means nothing was running, so copyImage and closeEvent can call this
// without asking beforehand.
void MainWindow::cancelOcr()
{
    const QString running = m_quickTools->recognitionCancelled();
    if (running.isEmpty())
        return;
    m_ocrService->cancel(running);
    refreshDocument();
    statusBar()->showMessage(tr("Texterkennung abgebrochen."));
}

void MainWindow::copyQuickToolText(const QString& text)
{
    if (m_desktopIntegration)
        m_desktopIntegration->copyQuickToolText(text);
    else
        QGuiApplication::clipboard()->setText(text);
}

// The image counterpart of copyQuickToolText, used by the automatic copy. copyImage does not come
// through here but sets the Qt clipboard itself.
void MainWindow::copyQuickToolImage(const QImage& image)
{
    if (m_desktopIntegration)
        m_desktopIntegration->copyQuickToolImage(image);
    else
        QGuiApplication::clipboard()->setMimeData(pictureMimeData(image));
}

// Commits the text being typed and then ends a background preview, so that the state rendered
// afterwards holds both. False means one of them could not be settled and the caller must stop. A
// panel that was never built counts as settled.
bool MainWindow::settleQuickTool(bool editorCanvasOnly)
{
    EditorView* canvas = editorCanvasOnly ? m_editorView : activeCanvas();
    if (!canvas->commitPendingText())
        return false;
    return !m_backgroundPanel || m_backgroundPanel->finishPreview();
}

void MainWindow::copyImage()
{
    // The lock is read again after settling, because committing text or ending the preview can
    // change the window's state; hasImage is likewise asked only then.
    if (m_busy || !settleQuickTool(false) || m_busy || !hasImage())
        return;
    // A recognition still running would otherwise finish later and put its text over the image
    // copied here.
    cancelOcr();
    m_quickTools->imageCopied();
    QString error;
    const QImage image = renderDocument(m_document->state(), &error);
    // A failed render leaves the clipboard as it was and shows the reason for six seconds.
    if (image.isNull()) {
        statusBar()->showMessage(error, 6000);
        return;
    }
    QGuiApplication::clipboard()->setMimeData(pictureMimeData(image));
    statusBar()->showMessage(tr("Fertiges Bild in die Zwischenablage kopiert."));
}

void MainWindow::pinImage()
{
    if (m_busy || !hasImage() || m_mode->videoMode() || m_mode->archiveMode() || QApplication::activeModalWidget())
        return;
    // Video and archive mode are ruled out above, so the image canvas is settled directly.
    if (!settleQuickTool(true))
        return;
    QString error;
    const QImage image = renderDocument(m_document->state(), &error);
    if (image.isNull()) {
        statusBar()->showMessage(error, 6000);
        return;
    }
    // Pointers to pinned windows destroyed since the last call have become null; dropping them
    // keeps the list from growing.
    m_pinnedWindows.removeAll(QPointer<QWidget>());
    auto* pinned = new PinnedImageWindow(image);
    m_pinnedWindows.append(pinned);
    pinned->show();
    if (m_desktopIntegration)
        m_desktopIntegration->keepWindowAbove(pinned);
}

void MainWindow::recognizeText()
{
    // Settled before anything is checked or counted: a commit can change the document, and the
    // revision handed to recognitionStarted has to be the one that is actually read.
    if (!settleQuickTool(false))
        return;
    if (m_busy || !hasImage() || m_quickTools->recognising() || QApplication::activeModalWidget())
        return;
    const QString requestId = m_quickTools->recognitionStarted(m_session->revision());
    // Keeps an automatic copy that is already waiting from starting during the recognition.
    if (m_automaticClipboardTimer)
        m_automaticClipboardTimer->stop();
    refreshDocument();
    statusBar()->showMessage(tr("Text wird lokal erkannt … Über Abbrechen kannst du die Erkennung beenden."));

    // Base image and render callback come from this one copy of the state, so edits made during
    // the recognition do not reach its input.
    const DocumentState state = m_document->state();
    OcrSource source;
    source.baseImage = state.baseImage;
    source.render = [state](QString* error) { return renderDocument(state, error); };
    m_ocrService->recognize(requestId, std::move(source));
}

// QuickTools judges the result by its request id and the current revision. An ignored answer
// changes nothing, a dropped one only refreshes the window, and the others are reported or copied.
void MainWindow::ocrCompleted(const QString& requestId, const OcrResult& result)
{
    const QuickTools::Recognition answer = m_quickTools->recognitionFinished(requestId, m_session->revision());
    if (answer == QuickTools::Recognition::Ignored)
        return;
    // Comes before the dropped case returns, so the window also leaves its recognising state when
    // the text is not used.
    refreshDocument();
    if (m_quit->closing() || answer == QuickTools::Recognition::Dropped)
        return;

    const bool direct = answer == QuickTools::Recognition::Region;
    // Without text the clipboard stays untouched and only the message is shown, by the route that
    // fits the request.
    if (result.status != OcrResult::TextFound) {
        if (direct)
            notifyQuickTool(result.message);
        else
            statusBar()->showMessage(result.message);
        return;
    }
    // Recorded together with stopping the timer before the text is written, so a waiting automatic
    // copy does not replace the text with the image.
    m_quickTools->clipboardWritten(m_session->revision());
    if (m_automaticClipboardTimer)
        m_automaticClipboardTimer->stop();
    if (direct) {
        copyQuickToolText(result.text);
        notifyQuickTool(tr("Text in die Zwischenablage kopiert."));
    } else {
        QGuiApplication::clipboard()->setText(result.text);
        statusBar()->showMessage(result.message);
    }
}

// Renders the current state on the pool and decides about the clipboard only when the result is
// back on the window's thread. Nothing starts while closing, with the option off, without an
// image, or when QuickTools sees no copy due for this revision.
void MainWindow::updateAutomaticClipboard()
{
    if (m_quit->closing() || !m_properties->copiesAutomatically() || !hasImage()
        || !m_quickTools->automaticCopyDue(m_session->revision()))
        return;
    m_quickTools->automaticCopyStarted(m_session->revision());
    // The pool thread works on its own copy of the state, so the user can go on editing meanwhile.
    const DocumentState state = m_document->state();

    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Taken, so that no copy stays behind in the future, and let go on
        // the pool however this ends: the picture may be the document's
        // own, which the document has let go of meanwhile.
        QImage image = watcher->future().takeResult();
        const auto release = qScopeGuard([&image] { releaseOnPool(std::move(image)); });
        watcher->deleteLater();
        // The revision is read anew here: if rendering began at revision 7 and an edit has led to
        // 8, QuickTools is asked about 8.
        const QuickTools::AutomaticCopy next = m_quickTools->automaticCopyFinished(m_session->revision());
        if (m_quit->closing() || !m_properties->copiesAutomatically() || next == QuickTools::AutomaticCopy::Dropped)
            return;
        if (next == QuickTools::AutomaticCopy::Write) {
            // A failed render writes nothing and does not restart the timer.
            if (!image.isNull())
                copyQuickToolImage(image);
            return;
        }
        // The document or the clipboard moved on while this rendered.
        m_automaticClipboardTimer->start();
    });
    // A picture without objects, crop or background is the finished image
    // itself: the clipboard shares it rather than holding a copy of its size.
    watcher->setFuture(
        QtConcurrent::run([state] { return showsBaseAlone(state) ? state.baseImage : renderDocument(state); }));
}

void MainWindow::automaticClipboardToggled(bool on)
{
    // While busy the switch is set back to the stored preference, so the dock does not show a
    // choice that was never saved.
    if (m_busy) {
        m_properties->revertAutomaticCopy(
            booleanPreference(keys::autoClipboard.name, keys::autoClipboard.fallback));
        return;
    }
    QSettings().setValue(keys::autoClipboard.name, on);
    m_automaticClipboardTimer->stop();
    // Switching on also copies the picture already open, without waiting for an edit, unless this
    // revision was copied before.
    if (on && m_properties->copiesAutomatically() && !m_quit->closing()
        && !m_quickTools->isCopied(m_session->revision()))
        m_automaticClipboardTimer->start();
}

} // namespace glimmora
