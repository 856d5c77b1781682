// The quick tools of the editor window.

#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"
#include "ocr/ocrservice.h"

namespace glimmora {

void MainWindow::cancelOcr()
{
    if (d->ocrRequestId.isEmpty())
        return;
    d->ocrRunning = false;
    d->ocrService->cancel(std::exchange(d->ocrRequestId, QString()));
    refreshDocument();
    statusBar()->showMessage(tr("Texterkennung abgebrochen."));
}

} // namespace glimmora
