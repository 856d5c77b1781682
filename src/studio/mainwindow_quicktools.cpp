// The quick tools of the editor window: copying, pinning and reading the
// finished image, and the automatic copy that follows the document. They
// compete for one clipboard; two counters decide who may still write it.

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
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {

void MainWindow::notifyQuickTool(const QString& text)
{
    statusBar()->showMessage(text, 2400);
    Q_EMIT quickToolMessage(text);
}

void MainWindow::cancelOcr()
{
    if (d->ocrRequestId.isEmpty())
        return;
    d->ocrRunning = false;
    d->ocrService->cancel(std::exchange(d->ocrRequestId, QString()));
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
    ++d->clipboardGeneration;
    d->clipboardRevision = -1;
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
    if (d->busy || !hasImage() || d->videoMode || d->archiveMode || QApplication::activeModalWidget())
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
    if (d->busy || !hasImage() || !d->ocrRequestId.isEmpty() || QApplication::activeModalWidget())
        return;
    ++d->clipboardGeneration;
    d->clipboardRevision = d->session.revision();
    if (d->automaticClipboardTimer)
        d->automaticClipboardTimer->stop();
    d->ocrRevision = d->session.revision();
    d->ocrRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    refreshDocument();
    statusBar()->showMessage(tr("Text wird lokal erkannt … Über Abbrechen kannst du die Erkennung beenden."));

    const DocumentState state = d->document.state();
    OcrSource source;
    source.baseImage = state.baseImage;
    source.render = [state](QString* error) { return renderDocument(state, error); };
    d->ocrService->recognize(d->ocrRequestId, std::move(source));
}

void MainWindow::ocrCompleted(const QString& requestId, const OcrResult& result)
{
    if (d->ocrRequestId.isEmpty() || d->ocrRequestId != requestId)
        return;
    const bool direct = std::exchange(d->ocrRunning, false);
    const bool stale = direct && d->ocrGeneration != d->clipboardGeneration;
    d->ocrRequestId.clear();
    refreshDocument();
    if (d->quit.closing() || d->session.revision() != d->ocrRevision || stale)
        return;

    if (result.status != OcrResult::TextFound) {
        if (direct)
            notifyQuickTool(result.message);
        else
            statusBar()->showMessage(result.message);
        return;
    }
    ++d->clipboardGeneration;
    d->clipboardRevision = d->session.revision();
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
    if (d->quit.closing() || !d->autoClipboard->isChecked() || !hasImage() || d->automaticClipboardBusy
        || d->clipboardRevision == d->session.revision())
        return;
    d->automaticClipboardBusy = true;
    const DocumentState state = d->document.state();
    const int revision = d->session.revision();
    const quint64 generation = d->clipboardGeneration;

    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, revision, generation] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        d->automaticClipboardBusy = false;
        const bool wanted = !d->quit.closing() && d->autoClipboard->isChecked()
            && d->clipboardRevision != d->session.revision();
        if (!wanted)
            return;
        if (revision == d->session.revision() && generation == d->clipboardGeneration) {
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
        const QSignalBlocker blocker(d->autoClipboard);
        d->autoClipboard->setChecked(booleanPreference(keys::autoClipboard.name, keys::autoClipboard.fallback));
        return;
    }
    QSettings().setValue(keys::autoClipboard.name, on);
    d->automaticClipboardTimer->stop();
    if (on && d->autoClipboard->isChecked() && !d->quit.closing() && d->clipboardRevision != d->session.revision())
        d->automaticClipboardTimer->start();
}

} // namespace glimmora
