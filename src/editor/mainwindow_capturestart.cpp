// The way back from a capture: cancelling a count-down, a pending hand-off
// or a running request, and bringing the editor back afterwards.

#include "app/desktopintegration.h"
#include "capture/captureservice.h"
#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTimer>

namespace glimmora {

// A capture passes through up to three stages: count-down, hand-off and a request with an id. Any
// one of them counts as in progress.
bool MainWindow::captureInProgress() const
{
    return d->captureCountdownTimer->isActive() || d->awaitingTransition || !d->currentRequestId.isEmpty();
}

bool MainWindow::stillCaptureDuringGame() const
{
    return d->gameStillCapture;
}

bool MainWindow::hiddenForCapture() const
{
    return d->captureWindowHidden;
}

bool MainWindow::videoMode() const
{
    return d->videoMode;
}

void MainWindow::cancelCapture()
{
    cancelOcr();
    // Used for the two stages before a request exists, where no completion will arrive to tidy up.
    const auto endCaptureUi = [this](const QString& message) {
        restoreCaptureWindow(CaptureWindowRestore::ShowIfShownBefore);
        // The flag is cleared before the signal, so slots see the new state, and the signal is
        // sent only if it was set.
        const bool wasActive = d->captureUiActive;
        d->captureUiActive = false;
        d->editorVisibleDuringCapture = false;
        if (wasActive)
            emit captureUiActiveChanged(false);
        setBusy(false);
        statusBar()->showMessage(message);
    };
    if (d->captureCountdownTimer->isActive()) {
        d->captureCountdownTimer->stop();
        d->countdownRemaining = 0;
        endCaptureUi(tr("Countdown abgebrochen."));
    } else if (d->awaitingTransition) {
        d->captureTransitionTimer->stop();
        d->awaitingTransition = false;
        endCaptureUi(tr("Aufnahme vor der Systemauswahl abgebrochen."));
    } else if (!d->currentRequestId.isEmpty()) {
        // The service answers through its completion with a cancel.
        d->captureService.cancel(d->currentRequestId);
    }
}

void MainWindow::cancelOrShowEditor()
{
    // Set before cancelling, so that a restore with ShowIfShownBefore shows the editor even if it
    // was hidden when the capture began.
    d->captureWasVisible = true;
    cancelOcr();
    if (captureInProgress()) {
        // Read before the cancel, which may change the answer. For a recording the method then
        // ends without bringing the editor forward.
        const bool recording = d->captureService.videoCaptureActive();
        cancelCapture();
        if (recording)
            return;
    }
    restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
}

// Minimises the editor if the capture runs in the background, or if it was visible and no panel is
// available to bring it back; otherwise it is hidden entirely.
void MainWindow::keepCaptureEditorInBackground()
{
    if (!d->captureInBackground && (!d->captureWasVisible || d->backgroundPanelAvailable)) {
        hide();
        return;
    }
    if (isMinimized() && isVisible())
        return;
    // Keeps the minimised window from taking the focus. The old value is put back so that later
    // calls to show() behave as before.
    const bool withoutActivating = testAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    showMinimized();
    setAttribute(Qt::WA_ShowWithoutActivating, withoutActivating);
}

void MainWindow::restoreCaptureWindow(CaptureWindowRestore mode)
{
    if (mode == CaptureWindowRestore::KeepInBackground) {
        d->captureKeepsEditorHidden = true;
        keepCaptureEditorInBackground();
    }
    d->frozenVideoEditor = nullptr;
    d->frameWaitClock.invalidate();
    // Editors deleted meanwhile read as null through QPointer. Only the one that is the current
    // page in video mode is shown again.
    for (const QPointer<QWidget>& editor : std::as_const(d->hiddenVideoEditors)) {
        if (editor && d->videoMode && d->centralStack && d->centralStack->currentWidget() == editor)
            editor->show();
    }
    d->hiddenVideoEditors.clear();
    // Leaves before the saved geometry is applied, since that belongs to a visible window.
    if (mode == CaptureWindowRestore::KeepInBackground) {
        d->captureWindowHidden = false;
        return;
    }

    bool wasUnexposed = false;
    if (isVisible() && d->desktopIntegration && d->desktopIntegration->captureWindowIsUnexposed(windowHandle())) {
        // Hiding here makes the show() below a real new showing instead of a call without effect.
        hide();
        wasUnexposed = true;
    }
    if (d->captureWindowHidden) {
        d->captureWindowHidden = false;
        const Qt::WindowStates state = d->savedWindowState & ~Qt::WindowMinimized;
        setWindowState(state);
        const QRect& geometry = d->savedWindowGeometry;
        // A maximised or full-screen window keeps the size its state gives it. An unset QRect has
        // right -1 and left 0, so it fails the test and isn't applied.
        if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && geometry.right() >= geometry.left()
            && geometry.bottom() >= geometry.top())
            setGeometry(geometry);
    } else if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }

    if (mode == CaptureWindowRestore::ShowIfShownBefore && !d->captureWasVisible
        && (d->captureKeepsEditorHidden || d->backgroundPanelAvailable)) {
        hide();
        return;
    }
    d->captureKeepsEditorHidden = false;
    show();
    raise();
    activateWindow();
    if (wasUnexposed && d->desktopIntegration)
        d->desktopIntegration->activateWindow(this, QString());
    // Comes last, because raising the editor could cover an open modal dialog that still blocks
    // its input.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

} // namespace glimmora
