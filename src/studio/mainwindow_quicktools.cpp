// The quick tools of the editor window: copying, pinning and reading the
// finished image, and the automatic copy that follows the document. They
// compete for one clipboard; `d->quickTools` decides who may still write it.

#include "app/desktopintegration.h"
#include "app/pinnedimagewindow.h"
#include "app/settingskeys.h"
#include "document/render.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "ocr/ocrservice.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {

void MainWindow::notifyQuickTool(const QString& text)
{
    statusBar()->showMessage(text, 2400);
    Q_EMIT quickToolMessage(text);
}

void MainWindow::cancelOcr()
{
    const QString running = d->quickTools.recognitionCancelled();
    if (running.isEmpty())
        return;
    d->ocrService->cancel(running);
    refreshDocument();
    statusBar()->showMessage(tr("Texterkennung abgebrochen."));
}

void MainWindow::copyQuickToolText(const QString& text)
{
    if (d->desktopIntegration)
        d->desktopIntegration->copyQuickToolText(text);
    else
        QGuiApplication::clipboard()->setText(text);
}

bool MainWindow::settleQuickTool(bool editorCanvasOnly)
{
    EditorView* canvas = editorCanvasOnly ? d->editorView : activeCanvas();
    if (!canvas->commitPendingText())
        return false;
    return !d->backgroundPanel || d->backgroundPanel->finishPreview();
}

void MainWindow::copyImage()
{
    if (d->busy || !settleQuickTool(false) || d->busy || !hasImage())
        return;
    cancelOcr();
    d->quickTools.imageCopied();
    QString error;
    const QImage image = renderDocument(d->document.state(), &error);
    if (image.isNull()) {
        statusBar()->showMessage(error, 6000);
        return;
    }
    QGuiApplication::clipboard()->setImage(image);
    statusBar()->showMessage(tr("Fertiges Bild in die Zwischenablage kopiert."));
}

void MainWindow::pinImage()
{
    if (d->busy || !hasImage() || d->mode.videoMode() || d->mode.archiveMode() || QApplication::activeModalWidget())
        return;
    if (!settleQuickTool(true))
        return;
    QString error;
    const QImage image = renderDocument(d->document.state(), &error);
    if (image.isNull()) {
        statusBar()->showMessage(error, 6000);
        return;
    }
    d->pinnedWindows.removeAll(QPointer<QWidget>());
    auto* pinned = new PinnedImageWindow(image);
    d->pinnedWindows.append(pinned);
    pinned->show();
    if (d->desktopIntegration)
        d->desktopIntegration->keepWindowAbove(pinned);
}

void MainWindow::recognizeText()
{
    if (!settleQuickTool(false))
        return;
    if (d->busy || !hasImage() || d->quickTools.recognising() || QApplication::activeModalWidget())
        return;
    const QString requestId = d->quickTools.recognitionStarted(d->session.revision());
    if (d->automaticClipboardTimer)
        d->automaticClipboardTimer->stop();
    refreshDocument();
    statusBar()->showMessage(tr("Text wird lokal erkannt … Über Abbrechen kannst du die Erkennung beenden."));

    const DocumentState state = d->document.state();
    OcrSource source;
    source.baseImage = state.baseImage;
    source.render = [state](QString* error) { return renderDocument(state, error); };
    d->ocrService->recognize(requestId, std::move(source));
}

void MainWindow::ocrCompleted(const QString& requestId, const OcrResult& result)
{
    const QuickTools::Recognition answer = d->quickTools.recognitionFinished(requestId, d->session.revision());
    if (answer == QuickTools::Recognition::Ignored)
        return;
    refreshDocument();
    if (d->quit.closing() || answer == QuickTools::Recognition::Dropped)
        return;

    const bool direct = answer == QuickTools::Recognition::Region;
    if (result.status != OcrResult::TextFound) {
        if (direct)
            notifyQuickTool(result.message);
        else
            statusBar()->showMessage(result.message);
        return;
    }
    d->quickTools.clipboardWritten(d->session.revision());
    if (d->automaticClipboardTimer)
        d->automaticClipboardTimer->stop();
    if (direct) {
        copyQuickToolText(result.text);
        notifyQuickTool(tr("Text in die Zwischenablage kopiert."));
    } else {
        QGuiApplication::clipboard()->setText(result.text);
        statusBar()->showMessage(result.message);
    }
}

void MainWindow::updateAutomaticClipboard()
{
    if (d->quit.closing() || !d->properties.copiesAutomatically() || !hasImage()
        || !d->quickTools.automaticCopyDue(d->session.revision()))
        return;
    d->quickTools.automaticCopyStarted(d->session.revision());
    const DocumentState state = d->document.state();

    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        const QuickTools::AutomaticCopy next = d->quickTools.automaticCopyFinished(d->session.revision());
        if (d->quit.closing() || !d->properties.copiesAutomatically() || next == QuickTools::AutomaticCopy::Dropped)
            return;
        if (next == QuickTools::AutomaticCopy::Write) {
            if (!image.isNull())
                QGuiApplication::clipboard()->setImage(image);
            return;
        }
        // The document or the clipboard moved on while this rendered.
        d->automaticClipboardTimer->start();
    });
    // A picture without objects, crop or background is the finished image
    // itself: the clipboard shares it rather than holding a copy of its size.
    watcher->setFuture(
        QtConcurrent::run([state] { return showsBaseAlone(state) ? state.baseImage : renderDocument(state); }));
}

void MainWindow::automaticClipboardToggled(bool on)
{
    if (d->busy) {
        d->properties.revertAutomaticCopy(
            booleanPreference(keys::autoClipboard.name, keys::autoClipboard.fallback));
        return;
    }
    QSettings().setValue(keys::autoClipboard.name, on);
    d->automaticClipboardTimer->stop();
    if (on && d->properties.copiesAutomatically() && !d->quit.closing()
        && !d->quickTools.isCopied(d->session.revision()))
        d->automaticClipboardTimer->start();
}

} // namespace glimmora
