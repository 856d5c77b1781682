// Starting a capture (the guards, the count-down, getting the editor out of
// the way and the hand-off to the capture service) and the way back:
// cancelling a count-down, a pending hand-off or a running request, and
// bringing the editor back afterwards.

#include "app/desktopintegration.h"
#include "app/settingskeys.h"
#include "archive/capturearchive.h"
#include "capture/captureservice.h"
#include "capture/windowhiding_p.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "ocr/ocrservice.h"
#include "video/editor/videoeditor.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/quitcoordinator.h"
#include "studio/replaceguard.h"
#include "studio/windowmode.h"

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

// These three targets take their own path through the start: no count-down, the editor hidden
// whatever the preference says, and the clipboard state noted beforehand. A target added here gets
// that treatment in startCaptureTarget() and beginPortalCapture() alike.
bool isQuickTool(CaptureTarget target)
{
    return target == CaptureTarget::ColorPick || target == CaptureTarget::Measure
        || target == CaptureTarget::DirectOcr;
}

// The default branch answers with the system selection's availability, also for the quick tools.
// startCaptureTarget() therefore checks those against colorPick and measure before it comes to
// this function.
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
    // Example: Region is chosen, its availability is not Available, the system selection's is, so
    // SystemSelection is returned.
    if (startAvailability(capabilities, chosen) != CaptureAvailability::Available
        && capabilities.systemSelection == CaptureAvailability::Available)
        return CaptureTarget::SystemSelection;
    // Also reached when neither can be had. The caller then tests the chosen target again and
    // reports it as unavailable.
    return chosen;
}

// Whether the video editor left on screen for a capture still shows another
// frame than the one at its playhead.
bool awaitingVideoFrame(const CaptureController& capture)
{
    // With no frozen editor the cast yields null and the answer is false, so a capture without a
    // video page does not wait for a frame.
    auto* editor = qobject_cast<VideoEditor*>(capture.frozenVideoEditor());
    return editor && !editor->editorCaptureReady();
}

} // namespace

// Wires the stages together: the start action leads to startCapture(), an elapsed count-down to
// beginPortalCapture(), a due hand-off to sendPortalCapture() and the service's answer to
// captureCompleted(). The connections are plain ones, so a second call would make each slot run
// twice per signal.
void MainWindow::connectCapture()
{
    connect(m_capture->newCaptureAction(), &QAction::triggered, this, &MainWindow::startCapture);
    connect(m_copyImageAction, &QAction::triggered, this, &MainWindow::copyImage);
    connect(m_pinImageAction, &QAction::triggered, this, &MainWindow::pinImage);
    connect(m_quickTools->recognizeTextAction(), &QAction::triggered, this, &MainWindow::recognizeText);
    connect(m_capture.get(), &CaptureController::interfaceActiveChanged, this, &MainWindow::captureUiActiveChanged);
    // The first number is shown by startCaptureTarget() itself; the ticks replace it with the
    // seconds that are left.
    connect(m_capture.get(), &CaptureController::countdownTicked, this, [this](int secondsLeft) {
        statusBar()->showMessage(tr("Aufnahme in %1 Sekunden …").arg(secondsLeft));
    });
    connect(m_capture.get(), &CaptureController::countdownElapsed, this, &MainWindow::beginPortalCapture);
    connect(m_capture.get(), &CaptureController::handOffDue, this, &MainWindow::sendPortalCapture);
    connect(&m_captureService, &CaptureService::capabilitiesChanged, this, &MainWindow::updateCapabilities);
    connect(&m_captureService, &CaptureService::completed, this, &MainWindow::captureCompleted);
    // The offered target, the hint and the state of the start action depend on the chosen mode as
    // well as on the capabilities, so a change of mode runs the same update with the capabilities
    // known now.
    connect(m_captureTargetCombo, &QComboBox::currentIndexChanged, this,
            [this] { updateCapabilities(m_captureService.capabilities()); });
    connect(m_ocrService, &OcrService::completed, this, &MainWindow::ocrCompleted);
    if (m_archive)
        connect(m_archive, &CaptureArchive::entryRemoved, this, &MainWindow::archiveEntryRemoved);
}

void MainWindow::startCapture()
{
    startCaptureTarget(offeredTarget(m_captureService.capabilities(),
                                     CaptureTarget(m_captureTargetCombo->currentData().toInt())),
                       CaptureOrigin::FromEditor);
}

// Passes the chosen target on as it is, without the fallback to the system selection. When it
// cannot be had, startCaptureTarget() brings up the editor with a message.
void MainWindow::startPanelCapture()
{
    startCaptureTarget(CaptureTarget(m_captureTargetCombo->currentData().toInt()), CaptureOrigin::FromPanel);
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

// The common way in for every start in this file. It first runs through the guards, each of which
// can drop the start, then settles what happens to the window, and only then tells the controller.
// Keep new guards above the call to started(), or a dropped start leaves a capture open.
void MainWindow::startCaptureTarget(CaptureTarget target, CaptureOrigin origin)
{
    // Only a start from the panel carries a time. For the others the null QDateTime goes on into
    // the request.
    const QDateTime requestTime =
        origin == CaptureOrigin::FromPanel ? QDateTime::currentDateTimeUtc() : QDateTime();

    bool gameStill = false;
    // Tested before the busy guard, so the hint about the gaming mode appears even while the
    // window is busy. A start by shortcut goes on, but with its target replaced.
    if (m_capture->gameRecording()) {
        if (origin != CaptureOrigin::FromShortcut) {
            notifyQuickTool(tr("Bitte zuerst den Gaming-Modus beenden."));
            return;
        }
        // A still picture during a game: never a tool, never a recording.
        target = CaptureTarget::WindowOrRegion;
        gameStill = true;
    }

    // These cases drop the start without a message. m_busy is set during the count-down and the
    // hand-off, which keeps a second start from replacing the first.
    if (m_busy || m_quit->closing() || m_quit->requested() || m_replaceGuard->open() || m_shareDialog
        || QApplication::activeModalWidget())
        return;

    const CaptureCapabilities capabilities = m_captureService.capabilities();
    const bool quick = isQuickTool(target);
    if (quick) {
        // Text recognition shares the availability of the measuring tool; only the colour pick has
        // one of its own.
        const CaptureAvailability tool =
            target == CaptureTarget::ColorPick ? capabilities.colorPick : capabilities.measure;
        if (tool != CaptureAvailability::Available) {
            notifyQuickTool(tr("Dieses Auswahlwerkzeug ist auf diesem System nicht verfügbar."));
            return;
        }
    } else if (startAvailability(capabilities, target) != CaptureAvailability::Available) {
        // The message goes to the status bar, so the editor is brought up first. A start from the
        // panel or a shortcut may find it hidden.
        restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
        statusBar()->showMessage(tr("Der gewählte Aufnahmemodus ist nicht verfügbar. Bitte erneut prüfen oder die "
                                    "Systemauswahl wählen."),
                                 6000);
        return;
    }

    // Text still being typed has to be committed first. When that is refused, the start ends here,
    // before anything has been hidden or recorded. The same holds for a background preview that
    // cannot be finished.
    if (!activeCanvas()->commitPendingText())
        return;
    if (m_backgroundPanel && !m_backgroundPanel->finishPreview())
        return;

    // At most one of the two flags below becomes true. Both stay false for a quick tool, for a
    // window that is not visible, and for one in front that the preference wants hidden.
    const bool visible = isVisible();
    bool inBackground = false;
    bool stayVisible = false;
    if (visible && !quick) {
        // A window the compositor minimised tells Qt nothing but that it is
        // no longer exposed. A busy compositor that is late with a frame
        // makes Qt say the same of a window in front of the user, though:
        // so the window that has the keyboard, as after a click on its own
        // capture button, is never taken to be in the background.
        if (isMinimized()
            || (!isActiveWindow() && m_desktopIntegration
                && m_desktopIntegration->captureWindowIsUnexposed(windowHandle())))
            inBackground = true;
        else if (!m_properties->hidesDuringCapture())
            stayVisible = true;
    }
    // A video page that stays on screen must first come to rest on the
    // frame at its playhead; when it cannot, the start is dropped (it says why).
    QWidget* frozen = nullptr;
    // Only a video editor that is the current page and really on screen is frozen. Other video
    // editors are hidden later by beginPortalCapture().
    if (stayVisible && m_mode->videoMode() && m_videoEditor && m_centralStack
        && m_centralStack->currentWidget() == m_videoEditor && m_videoEditor->isVisible()) {
        if (!m_videoEditor->prepareEditorCapture())
            return;
        frozen = m_videoEditor;
    }

    // A running text recognition is given up only now that the guards have passed, so a dropped
    // start does not cost the user its result.
    cancelOcr();

    if (quick) {
        // Fingerprint and revision describe the state before the tool runs, so they must be taken
        // before the hand-off. The timer is stopped so that a pending automatic copy does not fire
        // while the tool is at work.
        m_quickTools->quickCaptureStarted(clipboardFingerprint(), m_session->revision());
        if (m_automaticClipboardTimer)
            m_automaticClipboardTimer->stop();
    }

    // State and geometry are read while the window is still untouched; once it is hidden or
    // minimised they would no longer tell where to put it back. For a quick tool the first flag is
    // false even if the editor is on screen.
    m_capture->hiding({visible && !quick, inBackground, quick, windowState() & ~Qt::WindowActive, geometry()});
    m_capture->started({target, origin, requestTime, gameStill}, stayVisible, frozen);
    // Clears an error left by an earlier capture. Errors from another source stay, as the property
    // tells them apart.
    if (m_captureErrorLabel->isVisible() && m_captureErrorLabel->property("errorSource").toString() == "capture"_L1)
        dismissEditorError();

    // With 0, or for a quick tool, the hand-off begins within this call. With 3, the controller
    // counts from 3 and its countdownElapsed signal calls beginPortalCapture() later.
    const int delay = quick ? 0 : m_captureDelayCombo->currentData().toInt();
    if (delay <= 0) {
        beginPortalCapture();
        return;
    }
    m_capture->countingDown(delay);
    setBusy(true);
    statusBar()->showMessage(tr("Aufnahme in %1 Sekunden …").arg(delay));
}

// Reached directly from a start without delay or by the end of the count-down. It collects the
// windows to hide and then either sends the request at once or lets the hider and the controller's
// timing lead to sendPortalCapture().
void MainWindow::beginPortalCapture()
{
    m_capture->handingOff();
    setBusy(true);

    QList<QPointer<QWidget>> hiddenEditors;
    QList<QWidget*> hiding;
    for (const QPointer<QWidget>& editor : std::as_const(m_videoEditors)) {
        // The pointer is null for an editor destroyed in the meantime. The frozen editor stays on
        // screen because it is part of the picture to be taken.
        if (!editor || editor == m_capture->frozenVideoEditor())
            continue;
        if (editor->isVisible()) {
            hiddenEditors.append(editor);
            hiding.append(editor);
        }
    }
    // Recorded before the hiding begins, so that restoreCaptureWindow() can bring the editors back
    // even when the capture is cancelled early.
    m_capture->hidVideoEditors(hiddenEditors);

    const bool quick = isQuickTool(m_capture->request().target);
    const bool hideEditor = m_properties->hidesDuringCapture() || quick;
    if (hideEditor) {
        statusBar()->showMessage(tr("Glimmora wird für die Aufnahme ausgeblendet …"));
        // A window already in the background is not hidden but minimised, and only if it is not
        // minimised yet.
        if (!m_capture->placement().inBackground)
            hiding.append(this);
        else if (!isMinimized())
            showMinimized();
    }

    const bool awaitingFrame = awaitingVideoFrame(*m_capture);
    // Sending at once needs every condition: nothing is to be hidden, no background panel is
    // available and the video frame is in place. If one fails, the way leads through the hider,
    // even with an empty list.
    const bool immediate = !m_properties->hidesDuringCapture() && !quick && !m_backgroundPanelAvailable
        && hiddenEditors.isEmpty() && !awaitingFrame;
    if (immediate) {
        sendPortalCapture();
        return;
    }
    // The hand-off's wait for the desktop to show what lies below counts
    // from when the windows are hidden.
    delete m_windowHider;
    m_windowHider = BetweenFramesHider::hide(hiding, this, [this, awaitingFrame] {
        m_capture->scheduleHandOff(awaitingFrame);
    });
}

void MainWindow::sendPortalCapture()
{
    // A hand-off signal can arrive after the capture was cancelled or already requested. The stage
    // tells, and without this test a second request would go out.
    if (m_capture->stage() != CaptureController::Stage::HandingOff)
        return;
    if (awaitingVideoFrame(*m_capture)) {
        // True means the controller goes on waiting and the stage stays HandingOff. False ends the
        // attempt: the window comes back first, then the busy state ends, in the same order as in
        // cancelCapture().
        if (m_capture->awaitFrame())
            return;
        m_capture->cancelled();
        restoreCaptureWindow(CaptureWindowRestore::ShowIfShownBefore);
        endCaptureInterface();
        statusBar()->showMessage(
            tr("Die Videovorschau konnte nicht für die Aufnahme vorbereitet werden. Bitte erneut versuchen."), 6000);
        return;
    }
    // The controller learns the id before the service is called, so the stage is right however
    // early the answer comes. cancelCapture() later names the request by this id.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_capture->requested(id);
    setBusy(true);
    statusBar()->showMessage(tr("Aufnahme auswählen oder mit Esc abbrechen."));
    eventLog(QJsonObject{{u"event"_s, u"capture-requested"_s}});

    CaptureRequest request;
    request.id = id;
    request.mode = m_capture->request().target;
    request.detectApplication = booleanPreference(keys::detectApplication.name, keys::detectApplication.fallback);
    request.detectWebsite = booleanPreference(keys::detectWebsite.name, keys::detectWebsite.fallback);
    request.requested = m_capture->request().time;
    request.fromGamingMode = m_capture->request().gameStill;
    m_captureService.requestCapture(request);
}

// Ends the record in the controller and the busy state together. It leaves the window alone, so
// callers restore that first.
void MainWindow::endCaptureInterface()
{
    m_capture->ended();
    setBusy(false);
}

void MainWindow::updateCapabilities(const CaptureCapabilities& capabilities)
{
    const auto chosen = CaptureTarget(m_captureTargetCombo->currentData().toInt());
    const CaptureTarget target = offeredTarget(capabilities, chosen);
    const bool available = startAvailability(capabilities, target) == CaptureAvailability::Available;
    // The action is judged by the target that would really start, not by the chosen one. It can
    // thus stay available through the system selection although the chosen mode is not.
    m_capture->offerStart(available, capabilities.detail, m_busy);
    if (!available) {
        m_captureHintLabel->setText(capabilities.detail);
        return;
    }
    if (target != chosen) {
        m_captureHintLabel->setText(
            tr("%1 Aufnehmen öffnet stattdessen die Systemauswahl.").arg(capabilities.detail.trimmed()));
        return;
    }
    // From here on the chosen target is the one that starts, so the hint can explain its handling.
    switch (target) {
    case CaptureTarget::WindowOrRegion:
        m_captureHintLabel->setText(
            tr("Klicken: Fenster wählen · Ziehen: Bereich wählen · Aufnahme im Auswahlpanel bestätigen."));
        break;
    case CaptureTarget::Region:
        m_captureHintLabel->setText(
            tr("Bereich aufziehen, Rahmen anpassen und Aufnahme im Auswahlpanel bestätigen. Esc bricht ab."));
        break;
    default:
        m_captureHintLabel->setText(tr("Die Systemauswahl bestimmt die verfügbaren Aufnahmeziele."));
        break;
    }
}

bool MainWindow::captureInProgress() const
{
    return m_capture->inProgress();
}

bool MainWindow::stillCaptureDuringGame() const
{
    return m_capture->request().gameStill;
}

bool MainWindow::hiddenForCapture() const
{
    return m_capture->windowHidden();
}

bool MainWindow::videoMode() const
{
    return m_mode->videoMode();
}

void MainWindow::cancelCapture()
{
    cancelOcr();
    // For the stages the window ends by itself, before a request is out. The message comes last,
    // so it is the one left standing.
    const auto endCaptureUi = [this](const QString& message) {
        restoreCaptureWindow(CaptureWindowRestore::ShowIfShownBefore);
        endCaptureInterface();
        statusBar()->showMessage(message);
    };
    switch (m_capture->stage()) {
    case CaptureController::Stage::CountingDown:
        m_capture->cancelled();
        endCaptureUi(tr("Countdown abgebrochen."));
        break;
    case CaptureController::Stage::HandingOff:
        m_capture->cancelled();
        endCaptureUi(tr("Aufnahme vor der Systemauswahl abgebrochen."));
        break;
    // The window is not restored here and stays busy; that waits for captureCompleted().
    case CaptureController::Stage::Requested:
        // The service answers through its completion with a cancel.
        m_captureService.cancel(m_capture->requestId());
        break;
    case CaptureController::Stage::Idle:
        break;
    }
}

// Brings the editor up whether or not a capture is running, except when a video recording was
// running: then it is only cancelled and the window stays as it is.
void MainWindow::cancelOrShowEditor()
{
    m_capture->editorAskedFor();
    cancelOcr();
    if (captureInProgress()) {
        // Read before cancelling, because the cancel may already change the answer.
        const bool recording = m_captureService.videoCaptureActive();
        cancelCapture();
        if (recording)
            return;
    }
    restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
}

void MainWindow::keepCaptureEditorInBackground()
{
    const CaptureController::Placement& before = m_capture->placement();
    // Hidden outright if the window was not in the background and either was not on screen before
    // or can be reached through the background panel. Otherwise it is kept minimised.
    if (!before.inBackground && (!before.shown || m_backgroundPanelAvailable)) {
        hide();
        return;
    }
    if (isMinimized() && isVisible())
        return;
    // Showing the window minimised must not take the keyboard from the program in front. The
    // attribute is set for this one call and then put back to its former value.
    const bool withoutActivating = testAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    showMinimized();
    setAttribute(Qt::WA_ShowWithoutActivating, withoutActivating);
}

// Undoes the hiding in one of three ways: show the editor, show it only if it was shown before, or
// leave it in the background. The placement recorded at the start decides the details.
void MainWindow::restoreCaptureWindow(CaptureWindowRestore mode)
{
    // Windows still waiting to be hidden for the capture stay.
    delete m_windowHider;
    if (mode == CaptureWindowRestore::KeepInBackground) {
        m_capture->keptInBackground();
        keepCaptureEditorInBackground();
    }
    // An editor returns to the screen only if it is still the current page in video mode. The user
    // may have changed pages since, and the list is taken either way.
    for (const QPointer<QWidget>& editor : m_capture->takeHiddenVideoEditors()) {
        if (editor && m_mode->videoMode() && m_centralStack && m_centralStack->currentWidget() == editor)
            editor->show();
    }
    // Called for KeepInBackground too, so the controller closes its record of the hiding before
    // the early return.
    const bool wasHidden = m_capture->restored();
    if (mode == CaptureWindowRestore::KeepInBackground)
        return;

    bool wasUnexposed = false;
    // An unexposed window is hidden first so that show() further down maps it anew; show() on a
    // window Qt already holds as visible would do nothing.
    if (isVisible() && m_desktopIntegration && m_desktopIntegration->captureWindowIsUnexposed(windowHandle())) {
        hide();
        wasUnexposed = true;
    }
    const CaptureController::Placement& before = m_capture->placement();
    if (wasHidden) {
        // The minimised flag is dropped and the rest kept: a window that was maximised and
        // minimised comes back maximised.
        const Qt::WindowStates state = before.state & ~Qt::WindowMinimized;
        setWindowState(state);
        const QRect& geometry = before.geometry;
        // A default QRect has left 0 and right -1 and is skipped here. A maximised or full-screen
        // window takes its size from its state, so the recorded geometry is not forced on it.
        if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && geometry.right() >= geometry.left()
            && geometry.bottom() >= geometry.top())
            setGeometry(geometry);
    } else if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }

    // Applies to ShowIfShownBefore only; ShowEditor passes on to the showing. Without a background
    // panel or the keep-hidden flag the window is shown even if it was not before, so the user can
    // still reach it.
    if (mode == CaptureWindowRestore::ShowIfShownBefore && !before.shown
        && (before.keepsHidden || m_backgroundPanelAvailable)) {
        hide();
        return;
    }
    m_capture->editorShown();
    show();
    raise();
    activateWindow();
    if (wasUnexposed && m_desktopIntegration)
        m_desktopIntegration->activateWindow(this, QString());
    // A dialog that blocks the editor has to lie above it, or the user faces a window that takes
    // no input.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

} // namespace glimmora
