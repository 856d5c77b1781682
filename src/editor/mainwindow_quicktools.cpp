// The quick tools of the editor window.

#include "app/desktopintegration.h"
#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"
#include "ocr/ocrservice.h"

#include <QClipboard>
#include <QGuiApplication>

namespace glimmora {

void MainWindow::cancelOcr()
{
    if (d->ocrRequestId.isEmpty())
        return;
    d->ocrRunning = false;
    // The id is emptied before the service is called, so a second cancelOcr() during that call
    // returns at once.
    d->ocrService->cancel(std::exchange(d->ocrRequestId, QString()));
    refreshDocument();
    statusBar()->showMessage(tr("Texterkennung abgebrochen."));
}

void MainWindow::copyQuickToolText(const QString& text)
{
    // The desktop integration takes precedence; without one the text goes straight to the system
    // clipboard.
    if (d->desktopIntegration)
        d->desktopIntegration->copyQuickToolText(text);
    else
        QGuiApplication::clipboard()->setText(text);
}

} // namespace glimmora
