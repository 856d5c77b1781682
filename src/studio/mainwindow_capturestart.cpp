// Starting a capture (the guards, the count-down, getting the editor out of
// the way and the hand-off to the capture service) and the way back:
// cancelling a count-down, a pending hand-off or a running request, and
// bringing the editor back afterwards.

#include "app/desktopintegration.h"
#include "app/settingskeys.h"
#include "archive/capturearchive.h"
#include "capture/captureservice.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "ocr/ocrservice.h"
#include "video/editor/videoeditor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QStatusBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUuid>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isQuickTool(CaptureTarget target)
{
    return target == CaptureTarget::ColorPick || target == CaptureTarget::Measure
        || target == CaptureTarget::DirectOcr;
}

CaptureAvailability startAvailability(const CaptureCapabilities& capabilities, CaptureTarget target)
{
    switch (target) {
    case CaptureTarget::WindowOrRegion:
        return capabilities.windowOrRegion;
    case CaptureTarget::Region:
        return capabilities.region;
    default:
        return capabilities.systemSelection;
    }
}

// The target the editor's own capture button starts: the chosen one, or the
// desktop's screenshot dialog where the chosen one cannot be had now (on a
// desktop that cannot show the program's selection surfaces) and the
// dialog can.
CaptureTarget offeredTarget(const CaptureCapabilities& capabilities, CaptureTarget chosen)
{
    if (startAvailability(capabilities, chosen) != CaptureAvailability::Available
        && capabilities.systemSelection == CaptureAvailability::Available)
        return CaptureTarget::SystemSelection;
    return chosen;
}

// Whether the video editor left on screen for a capture still shows another
// frame than the one at its playhead.
bool awaitingVideoFrame(const MainWindowPrivate& d)
{
    auto* editor = qobject_cast<VideoEditor*>(d.capture.frozenVideoEditor());
    return editor && !editor->editorCaptureReady();
}

} // namespace

void MainWindow::connectCapture()
{
    connect(d->newCaptureAction, &QAction::triggered, this, &MainWindow::startCapture);
    connect(d->copyImageAction, &QAction::triggered, this, &MainWindow::copyImage);
    connect(d->pinImageAction, &QAction::triggered, this, &MainWindow::pinImage);
    connect(d->recognizeTextAction, &QAction::triggered, this, &MainWindow::recognizeText);
    connect(&d->capture, &CaptureController::interfaceActiveChanged, this, &MainWindow::captureUiActiveChanged);
    connect(&d->capture, &CaptureController::countdownTicked, this, [this](int secondsLeft) {
        statusBar()->showMessage(tr("Aufnahme in %1 Sekunden …").arg(secondsLeft));
    });
    connect(&d->capture, &CaptureController::countdownElapsed, this, &MainWindow::beginPortalCapture);
    connect(&d->capture, &CaptureController::handOffDue, this, &MainWindow::sendPortalCapture);
    connect(&d->captureService, &CaptureService::capabilitiesChanged, this, &MainWindow::updateCapabilities);
    connect(&d->captureService, &CaptureService::completed, this, &MainWindow::captureCompleted);
    connect(d->captureTargetCombo, &QComboBox::currentIndexChanged, this,
            [this] { updateCapabilities(d->captureService.capabilities()); });
    connect(d->ocrService, &OcrService::completed, this, &MainWindow::ocrCompleted);
    if (d->archive)
        connect(d->archive, &CaptureArchive::entryRemoved, this, &MainWindow::archiveEntryRemoved);
}

void MainWindow::startCapture()
{
    startCaptureTarget(offeredTarget(d->captureService.capabilities(),
                                     CaptureTarget(d->captureTargetCombo->currentData().toInt())),
                       CaptureOrigin::FromEditor);
}

void MainWindow::startPanelCapture()
{
    startCaptureTarget(CaptureTarget(d->captureTargetCombo->currentData().toInt()), CaptureOrigin::FromPanel);
}

void MainWindow::startColorPick()
{
    startCaptureTarget(CaptureTarget::ColorPick, CaptureOrigin::FromEditor);
}

void MainWindow::startMeasure()
{
    startCaptureTarget(CaptureTarget::Measure, CaptureOrigin::FromEditor);
}

void MainWindow::startDirectOcr()
{
    startCaptureTarget(CaptureTarget::DirectOcr, CaptureOrigin::FromEditor);
}

void MainWindow::startCaptureTarget(CaptureTarget target, CaptureOrigin origin)
{
    const QDateTime requestTime =
        origin == CaptureOrigin::FromPanel ? QDateTime::currentDateTimeUtc() : QDateTime();

    bool gameStill = false;
    if (d->capture.gameRecording()) {
        if (origin != CaptureOrigin::FromShortcut) {
            notifyQuickTool(tr("Bitte zuerst den Gaming-Modus beenden."));
            return;
        }
        // A still picture during a game: never a tool, never a recording.
        target = CaptureTarget::WindowOrRegion;
        gameStill = true;
    }

    if (d->busy || d->quit.closing() || d->quit.requested() || d->replaceGuard.open() || d->shareDialog
        || QApplication::activeModalWidget())
        return;

    const CaptureCapabilities capabilities = d->captureService.capabilities();
    const bool quick = isQuickTool(target);
    if (quick) {
        const CaptureAvailability tool =
            target == CaptureTarget::ColorPick ? capabilities.colorPick : capabilities.measure;
        if (tool != CaptureAvailability::Available) {
            notifyQuickTool(tr("Dieses Auswahlwerkzeug ist auf diesem System nicht verfügbar."));
            return;
        }
    } else if (startAvailability(capabilities, target) != CaptureAvailability::Available) {
        restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
        statusBar()->showMessage(tr("Der gewählte Aufnahmemodus ist nicht verfügbar. Bitte erneut prüfen oder die "
                                    "Systemauswahl wählen."),
                                 6000);
        return;
    }

    if (!activeCanvas()->commitPendingText())
        return;
    if (d->backgroundPanel && !d->backgroundPanel->finishPreview())
        return;

    const bool visible = isVisible();
    bool inBackground = false;
    bool stayVisible = false;
    if (visible && !quick) {
        if (isMinimized()
            || (d->desktopIntegration && d->desktopIntegration->captureWindowIsUnexposed(windowHandle())))
            inBackground = true;
        else if (!d->properties.hidesDuringCapture())
            stayVisible = true;
    }
    // A video page that stays on screen must first come to rest on the
    // frame at its playhead; when it cannot, the start is dropped (it says why).
    QWidget* frozen = nullptr;
    if (stayVisible && d->mode.videoMode() && d->videoEditor && d->centralStack
        && d->centralStack->currentWidget() == d->videoEditor && d->videoEditor->isVisible()) {
        if (!d->videoEditor->prepareEditorCapture())
            return;
        frozen = d->videoEditor;
    }

    cancelOcr();

    if (quick) {
        d->quickTools.quickCaptureStarted(clipboardFingerprint(), d->session.revision());
        if (d->automaticClipboardTimer)
            d->automaticClipboardTimer->stop();
    }

    d->capture.hiding({visible && !quick, inBackground, quick, windowState() & ~Qt::WindowActive, geometry()});
    d->capture.started({target, origin, requestTime, gameStill}, stayVisible, frozen);
    if (d->captureErrorLabel->isVisible() && d->captureErrorLabel->property("errorSource").toString() == "capture"_L1)
        dismissEditorError();

    const int delay = quick ? 0 : d->captureDelayCombo->currentData().toInt();
    if (delay <= 0) {
        beginPortalCapture();
        return;
    }
    d->capture.countingDown(delay);
    setBusy(true);
    statusBar()->showMessage(tr("Aufnahme in %1 Sekunden …").arg(delay));
}

void MainWindow::beginPortalCapture()
{
    d->capture.handingOff();
    setBusy(true);

    QList<QPointer<QWidget>> hiddenEditors;
    for (const QPointer<QWidget>& editor : std::as_const(d->videoEditors)) {
        if (!editor || editor == d->capture.frozenVideoEditor())
            continue;
        if (editor->isVisible()) {
            hiddenEditors.append(editor);
            editor->hide();
        }
    }
    d->capture.hidVideoEditors(hiddenEditors);

    const bool quick = isQuickTool(d->capture.request().target);
    const bool hideEditor = d->properties.hidesDuringCapture() || quick;
    if (hideEditor) {
        statusBar()->showMessage(tr("Glimmora wird für die Aufnahme ausgeblendet …"));
        if (!d->capture.placement().inBackground)
            hide();
        else if (!isMinimized())
            showMinimized();
    }

    const bool awaitingFrame = awaitingVideoFrame(*d);
    const bool immediate = !d->properties.hidesDuringCapture() && !quick && !d->backgroundPanelAvailable
        && hiddenEditors.isEmpty() && !awaitingFrame;
    if (immediate)
        sendPortalCapture();
    else
        d->capture.scheduleHandOff(awaitingFrame);
}

void MainWindow::sendPortalCapture()
{
    if (d->capture.stage() != CaptureController::Stage::HandingOff)
        return;
    if (awaitingVideoFrame(*d)) {
        if (d->capture.awaitFrame())
            return;
        d->capture.cancelled();
        restoreCaptureWindow(CaptureWindowRestore::ShowIfShownBefore);
        endCaptureInterface();
        statusBar()->showMessage(
            tr("Die Videovorschau konnte nicht für die Aufnahme vorbereitet werden. Bitte erneut versuchen."), 6000);
        return;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    d->capture.requested(id);
    setBusy(true);
    statusBar()->showMessage(tr("Aufnahme auswählen oder mit Esc abbrechen."));
    eventLog(QJsonObject{{u"event"_s, u"capture-requested"_s}});

    CaptureRequest request;
    request.id = id;
    request.mode = d->capture.request().target;
    request.detectApplication = booleanPreference(keys::detectApplication.name, keys::detectApplication.fallback);
    request.detectWebsite = booleanPreference(keys::detectWebsite.name, keys::detectWebsite.fallback);
    request.requested = d->capture.request().time;
    request.fromGamingMode = d->capture.request().gameStill;
    d->captureService.requestCapture(request);
}

void MainWindow::endCaptureInterface()
{
    d->capture.ended();
    setBusy(false);
}

void MainWindow::updateCapabilities(const CaptureCapabilities& capabilities)
{
    const auto chosen = CaptureTarget(d->captureTargetCombo->currentData().toInt());
    const CaptureTarget target = offeredTarget(capabilities, chosen);
    if (startAvailability(capabilities, target) != CaptureAvailability::Available) {
        d->newCaptureAction->setEnabled(false);
        d->captureHintLabel->setText(capabilities.detail);
        // The disabled button tells why, also where the hint line is hidden
        // behind a message.
        if (!capabilities.detail.trimmed().isEmpty())
            d->newCaptureAction->setProperty("toolHelp", capabilities.detail.trimmed());
        return;
    }
    d->newCaptureAction->setProperty("toolHelp", QString());
    d->newCaptureAction->setEnabled(!d->busy || d->capture.onScreen());
    if (target != chosen) {
        d->captureHintLabel->setText(
            tr("%1 Aufnehmen öffnet stattdessen die Systemauswahl.").arg(capabilities.detail.trimmed()));
        return;
    }
    switch (target) {
    case CaptureTarget::WindowOrRegion:
        d->captureHintLabel->setText(
            tr("Klicken: Fenster wählen · Ziehen: Bereich wählen · Aufnahme im Auswahlpanel bestätigen."));
        break;
    case CaptureTarget::Region:
        d->captureHintLabel->setText(
            tr("Bereich aufziehen, Rahmen anpassen und Aufnahme im Auswahlpanel bestätigen. Esc bricht ab."));
        break;
    default:
        d->captureHintLabel->setText(tr("Die Systemauswahl bestimmt die verfügbaren Aufnahmeziele."));
        break;
    }
}

bool MainWindow::captureInProgress() const
{
    return d->capture.inProgress();
}

bool MainWindow::stillCaptureDuringGame() const
{
    return d->capture.request().gameStill;
}

bool MainWindow::hiddenForCapture() const
{
    return d->capture.windowHidden();
}

bool MainWindow::videoMode() const
{
    return d->mode.videoMode();
}

void MainWindow::cancelCapture()
{
    cancelOcr();
    const auto endCaptureUi = [this](const QString& message) {
        restoreCaptureWindow(CaptureWindowRestore::ShowIfShownBefore);
        endCaptureInterface();
        statusBar()->showMessage(message);
    };
    switch (d->capture.stage()) {
    case CaptureController::Stage::CountingDown:
        d->capture.cancelled();
        endCaptureUi(tr("Countdown abgebrochen."));
        break;
    case CaptureController::Stage::HandingOff:
        d->capture.cancelled();
        endCaptureUi(tr("Aufnahme vor der Systemauswahl abgebrochen."));
        break;
    case CaptureController::Stage::Requested:
        // The service answers through its completion with a cancel.
        d->captureService.cancel(d->capture.requestId());
        break;
    case CaptureController::Stage::Idle:
        break;
    }
}

void MainWindow::cancelOrShowEditor()
{
    d->capture.editorAskedFor();
    cancelOcr();
    if (captureInProgress()) {
        const bool recording = d->captureService.videoCaptureActive();
        cancelCapture();
        if (recording)
            return;
    }
    restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
}

void MainWindow::keepCaptureEditorInBackground()
{
    const CaptureController::Placement& before = d->capture.placement();
    if (!before.inBackground && (!before.shown || d->backgroundPanelAvailable)) {
        hide();
        return;
    }
    if (isMinimized() && isVisible())
        return;
    const bool withoutActivating = testAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    showMinimized();
    setAttribute(Qt::WA_ShowWithoutActivating, withoutActivating);
}

void MainWindow::restoreCaptureWindow(CaptureWindowRestore mode)
{
    if (mode == CaptureWindowRestore::KeepInBackground) {
        d->capture.keptInBackground();
        keepCaptureEditorInBackground();
    }
    for (const QPointer<QWidget>& editor : d->capture.takeHiddenVideoEditors()) {
        if (editor && d->mode.videoMode() && d->centralStack && d->centralStack->currentWidget() == editor)
            editor->show();
    }
    const bool wasHidden = d->capture.restored();
    if (mode == CaptureWindowRestore::KeepInBackground)
        return;

    bool wasUnexposed = false;
    if (isVisible() && d->desktopIntegration && d->desktopIntegration->captureWindowIsUnexposed(windowHandle())) {
        hide();
        wasUnexposed = true;
    }
    const CaptureController::Placement& before = d->capture.placement();
    if (wasHidden) {
        const Qt::WindowStates state = before.state & ~Qt::WindowMinimized;
        setWindowState(state);
        const QRect& geometry = before.geometry;
        if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && geometry.right() >= geometry.left()
            && geometry.bottom() >= geometry.top())
            setGeometry(geometry);
    } else if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }

    if (mode == CaptureWindowRestore::ShowIfShownBefore && !before.shown
        && (before.keepsHidden || d->backgroundPanelAvailable)) {
        hide();
        return;
    }
    d->capture.editorShown();
    show();
    raise();
    activateWindow();
    if (wasUnexposed && d->desktopIntegration)
        d->desktopIntegration->activateWindow(this, QString());
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

} // namespace glimmora
