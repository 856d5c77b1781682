// The guarded capture start shared by the editor's commands, the panel and
// the global shortcut: refusals, the availability check and the request.
// The count-down and hiding the editor for the capture are not done here.

#include "capture/captureservice.h"
#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"

#include <QApplication>
#include <QUuid>

#include <memory>

namespace glimmora {

namespace {

bool targetAvailable(CaptureTarget target, const CaptureCapabilities& capabilities)
{
    switch (target) {
    case CaptureTarget::WindowOrRegion:
        return capabilities.windowOrRegion == CaptureAvailability::Available;
    case CaptureTarget::Region:
        return capabilities.region == CaptureAvailability::Available;
    case CaptureTarget::ColorPick:
        return capabilities.colorPick == CaptureAvailability::Available;
    case CaptureTarget::Measure:
    case CaptureTarget::DirectOcr:
        return capabilities.measure == CaptureAvailability::Available;
    case CaptureTarget::SystemSelection:
        break;
    }
    return capabilities.systemSelection == CaptureAvailability::Available;
}

} // namespace

void MainWindow::startCaptureTarget(CaptureTarget target, CaptureOrigin origin)
{
    const QDateTime requested = origin == CaptureOrigin::FromPanel ? QDateTime::currentDateTimeUtc() : QDateTime();
    // A game recording (not the blackbox) takes only still captures from the
    // shortcut, and those of a window or region.
    if (d->gamingActive && !d->gamingBlackbox) {
        if (origin != CaptureOrigin::FromShortcut) {
            statusBar()->showMessage(tr("Bitte zuerst den Gaming-Modus beenden."), 6000);
            return;
        }
        target = CaptureTarget::WindowOrRegion;
        d->gameStillCapture = true;
    } else {
        d->gameStillCapture = false;
    }
    if (d->busy || d->closing || d->quitRequested || d->modalDialogOpen || QApplication::activeModalWidget()
        || !d->currentRequestId.isEmpty())
        return;
    if (!targetAvailable(target, d->captureService.capabilities())) {
        statusBar()->showMessage(tr("Der gewählte Aufnahmemodus ist nicht verfügbar. Bitte erneut prüfen oder die "
                                    "Systemauswahl wählen."),
                                 6000);
        return;
    }

    d->currentCaptureTarget = target;
    d->captureOrigin = origin;
    d->captureRequestTime = requested;
    d->currentRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    setBusy(true);
    statusBar()->showMessage(tr("Aufnahme auswählen oder mit Esc abbrechen."));

    CaptureRequest request;
    request.id = d->currentRequestId;
    request.mode = target;
    request.detectApplication = booleanPreference(QStringLiteral("preferences/detectApplication"), true);
    request.detectWebsite = booleanPreference(QStringLiteral("preferences/detectWebsite"), true);
    request.requested = requested;
    request.fromGamingMode = d->gameStillCapture;

    // The answer to exactly this request ends it: a picture becomes the
    // document, anything else is reported in the status line.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&d->captureService, &CaptureService::completed, this,
                          [this, connection, id = request.id](const QString& requestId, const CaptureOutcome& outcome) {
                              if (requestId != id)
                                  return;
                              disconnect(*connection);
                              if (d->currentRequestId == id)
                                  d->currentRequestId.clear();
                              setBusy(false);
                              if (outcome.status == CaptureStatus::Captured && !outcome.image.isNull())
                                  setImage(outcome.image, true);
                              else if (outcome.status == CaptureStatus::Failed)
                                  statusBar()->showMessage(outcome.message, 6000);
                              else
                                  statusBar()->clearMessage();
                          });
    d->captureService.requestCapture(request);
}

} // namespace glimmora
