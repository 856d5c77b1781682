// When the program may end. Closing the window only hides it while the
// capture panel can bring it back; a quit first stops the replay recorder and
// any capture, then polls every 100 ms until nothing of the window runs and
// no modal dialog is open, and only then closes the window for good.

#include "archive/capturearchive.h"
#include "capture/captureservice.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QUndoStack>

namespace glimmora {

void MainWindow::setReplayState(bool active, bool blackbox)
{
    d->gamingActive = active;
    d->gamingBlackbox = active && blackbox;
}

void MainWindow::setReplayBusyForQuit(bool busy)
{
    d->replayBusyForQuit = busy;
    if (!busy && d->quitRequested)
        scheduleQuitCheck();
}

bool MainWindow::isClosing() const
{
    return d->closing;
}

bool MainWindow::quitPending() const
{
    return d->quitRequested;
}

QStringList MainWindow::quitWaitsFor() const
{
    QStringList waits;
    const auto add = [&waits](bool holds, const char* what) {
        if (holds)
            waits << QLatin1String(what);
    };
    add(d->replayBusyForQuit || d->gamingActive, "replay");
    add(d->busy, "busy");
    add(d->recoveryWriting, "recovery");
    add(d->videoOpening, "video-opening");
    add(d->videoEditor && d->videoEditor->exportRunning(), "export");
    add(d->archive && d->archive->isBusy(), "archive");
    add(d->modalDialogOpen || d->shareDialog || QApplication::activeModalWidget(), "dialog");
    add(d->closing, "closing");
    return waits;
}

void MainWindow::requestQuit()
{
    if (d->closing)
        return;
    d->quitRequested = true;
    Q_EMIT gamingStopRequested();
    d->captureWasVisible = true;

    const bool recording = d->captureService.videoCaptureActive();
    cancelCapture();
    // A screen recording is being stopped: the editor does not come forward
    // over it.
    if (!recording)
        restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
    scheduleQuitCheck();
}

void MainWindow::scheduleQuitCheck()
{
    if (!d->quitRequested || d->closing || d->quitCheckScheduled)
        return;
    d->quitCheckScheduled = true;
    QTimer::singleShot(100, this, &MainWindow::quitCheck);
}

void MainWindow::quitCheck()
{
    d->quitCheckScheduled = false;
    if (!d->quitRequested || d->closing)
        return;
    if (d->sessionEnding && settleSessionEnd()) {
        scheduleQuitCheck();
        return;
    }
    // A video still being read is given up: reading it (its cursor data
    // is checked against a hash of the whole file) can take minutes, and
    // nothing of it is lost.
    if (d->videoEditor && d->videoEditor->cancelLoad()) {
        d->videoOpening = false;
        // The load kept the session's work from its recovery copy; the
        // next check writes it before anything closes.
        scheduleQuitCheck();
        return;
    }
    // A running video export finishes (or is cancelled by its own button)
    // before the program goes, so its target is never left half written.
    const bool exporting = d->videoEditor && d->videoEditor->exportRunning();
    if (d->replayBusyForQuit || d->gamingActive || d->busy || d->recoveryWriting || d->modalDialogOpen
        || d->shareDialog || exporting || QApplication::activeModalWidget()) {
        scheduleQuitCheck();
        return;
    }
    close();
}

void MainWindow::refuseQuit()
{
    if (!d->quitRequested)
        return;
    if (d->sessionEnding) {
        // The session goes anyway: try again once whatever refused is done.
        scheduleQuitCheck();
        return;
    }
    d->quitRequested = false;
    Q_EMIT shutdownCancelled();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close that the unsaved-changes question let through comes back here
    // once. Should that second close be refused after all, the window is not
    // left half closed: the mark is gone and a quit is given up.
    const bool confirmed = std::exchange(d->closeConfirmed, false);

    if (!activeCanvas()->commitPendingText()) {
        event->ignore();
        refuseQuit();
        return;
    }

    if (d->replayBusyForQuit || d->gamingActive) {
        if (d->quitRequested || !d->backgroundPanelAvailable) {
            event->ignore();
            if (confirmed)
                refuseQuit();
            else if (!d->closing)
                requestQuit();
            return;
        }
    }

    // A running background preview is committed before the window goes.
    if (d->backgroundPanel && d->backgroundPanel->previewRunning() && !d->backgroundPanel->finishPreview()) {
        event->ignore();
        refuseQuit();
        return;
    }

    if (d->backgroundPanelAvailable && !d->quitRequested && !d->closing && !confirmed) {
        event->ignore();
        persistWindowLayout();
        hide();
        return;
    }

    cancelOcr();

    const auto accept = [this, event] {
        persistWindowLayout();
        // The document is clean or its changes were given up: no copy of it
        // is left for the next start to offer. At a session's end unsaved
        // work stays in its copy instead.
        if (!(d->sessionEnding && documentDirty()))
            clearRecovery(QString());
        d->closing = true;
        if (d->automaticClipboardTimer)
            d->automaticClipboardTimer->stop();
        event->accept();
        if (!d->shutdownAnnounced) {
            d->shutdownAnnounced = true;
            Q_EMIT shutdownAccepted();
        }
    };

    if (d->closing || confirmed) {
        accept();
        return;
    }

    const auto waitForJob = [this, event] {
        event->ignore();
        statusBar()->showMessage(tr("Bitte den laufenden Vorgang beenden oder abbrechen."));
        scheduleQuitCheck();
    };
    if (d->busy) {
        waitForJob();
        return;
    }
    if (d->archive && d->archive->isBusy()) {
        event->ignore();
        d->closeWhenArchiveIdle = true;
        setBusy(true);
        statusBar()->showMessage(tr("Aufnahmen werden vor dem Schließen im Archiv gespeichert …"));
        return;
    }
    if (d->recoveryWriting) {
        waitForJob();
        return;
    }

    for (const QPointer<QWidget>& editor : std::as_const(d->videoEditors)) {
        if (editor && !editor->close()) {
            refuseQuit();
            event->ignore();
            return;
        }
    }

    if (documentDirty() && !d->sessionEnding) {
        event->ignore();
        confirmReplace(
            [this] {
                d->closeConfirmed = true;
                QTimer::singleShot(0, this, [this] { close(); });
            },
            false, [this] { refuseQuit(); });
        return;
    }

    accept();
}

} // namespace glimmora
