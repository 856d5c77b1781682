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

#include <algorithm>
#include <array>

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

namespace {

// One thing a pending quit waits for: its word in the line the session's
// end writes when it runs out of time, and whether the quit check holds the
// close back for it (the others the close itself waits for).
struct QuitHold {
    const char* word;
    bool beforeClose;
    bool holds;
};

// The one list both the quit check and that line read, so they cannot
// drift apart.
std::array<QuitHold, 8> quitHolds(const MainWindowPrivate& d)
{
    return {{
        {"replay", true, d.replayBusyForQuit || d.gamingActive},
        {"busy", true, d.busy},
        {"recovery", true, d.recoveryWriting},
        {"video-opening", false, d.videoOpening},
        {"export", true, d.videoEditor && d.videoEditor->exportRunning()},
        {"archive", false, d.archive && d.archive->isBusy()},
        {"dialog", true, d.modalDialogOpen || d.shareDialog || QApplication::activeModalWidget()},
        {"closing", false, d.closing},
    }};
}

} // namespace

QStringList MainWindow::quitWaitsFor() const
{
    QStringList waits;
    for (const QuitHold& hold : quitHolds(*d)) {
        if (hold.holds)
            waits << QLatin1String(hold.word);
    }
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
    // before the program goes, so its target is never left half written;
    // so do the replay recorder, a job, the recovery copy and any dialog.
    const auto holds = quitHolds(*d);
    if (std::any_of(holds.cbegin(), holds.cend(), [](const QuitHold& hold) { return hold.beforeClose && hold.holds; })) {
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
