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
    d->capture.replayChanged(active, blackbox);
}

void MainWindow::setReplayBusyForQuit(bool busy)
{
    d->quit.setReplayBusy(busy);
}

bool MainWindow::isClosing() const
{
    return d->quit.closing();
}

bool MainWindow::quitPending() const
{
    return d->quit.requested();
}

namespace {

// What holds a pending quit back; the quit check and the session end's
// time-out line both read it.
QList<QuitCoordinator::Hold> quitHolds(const MainWindowPrivate& d)
{
    return {
        {"replay", true, d.quit.replayBusy() || d.capture.replayActive()},
        {"busy", true, d.busy},
        {"recovery", true, d.session.recoveryWriting()},
        {"video-opening", false, d.videoSession.opening()},
        {"export", true, d.videoEditor && d.videoEditor->exportRunning()},
        {"archive", false, d.archive && d.archive->isBusy()},
        {"dialog", true, d.replaceGuard.open() || d.shareDialog || QApplication::activeModalWidget()},
    };
}

} // namespace

void MainWindow::wireQuit()
{
    d->quit.setHolds([this] { return quitHolds(*d); });
    connect(&d->quit, &QuitCoordinator::checkDue, this, &MainWindow::quitCheck);
    connect(&d->quit, &QuitCoordinator::cancelled, this, &MainWindow::shutdownCancelled);
}

QStringList MainWindow::quitWaitsFor() const
{
    return d->quit.waitingFor();
}

void MainWindow::requestQuit()
{
    if (!d->quit.request())
        return;
    Q_EMIT gamingStopRequested();
    d->capture.editorAskedFor();

    const bool recording = d->captureService.videoCaptureActive();
    cancelCapture();
    // A screen recording is being stopped: the editor does not come forward
    // over it.
    if (!recording)
        restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
    d->quit.scheduleCheck();
}

void MainWindow::quitCheck()
{
    if (d->quit.sessionEnding() && settleSessionEnd()) {
        d->quit.scheduleCheck();
        return;
    }
    // A video still being read is given up: reading it (its cursor data
    // is checked against a hash of the whole file) can take minutes, and
    // nothing of it is lost.
    if (d->videoEditor && d->videoEditor->cancelLoad()) {
        d->videoSession.openingEnded();
        // The load kept the session's work from its recovery copy; the
        // next check writes it before anything closes.
        d->quit.scheduleCheck();
        return;
    }
    // A running video export finishes (or is cancelled by its own button)
    // before the program goes, so its target is never left half written;
    // so do the replay recorder, a job, the recovery copy and any dialog.
    if (d->quit.holdsTheClose()) {
        d->quit.scheduleCheck();
        return;
    }
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close that the unsaved-changes question let through comes back here
    // once. Should that second close be refused after all, the window is not
    // left half closed: the mark is gone and a quit is given up.
    const bool confirmed = d->quit.takeCloseConfirmed();

    if (!activeCanvas()->commitPendingText()) {
        event->ignore();
        d->quit.refuse();
        return;
    }

    if (d->quit.replayBusy() || d->capture.replayActive()) {
        if (d->quit.requested() || !d->backgroundPanelAvailable) {
            event->ignore();
            if (confirmed)
                d->quit.refuse();
            else if (!d->quit.closing())
                requestQuit();
            return;
        }
    }

    // A running background preview is committed before the window goes.
    if (d->backgroundPanel && d->backgroundPanel->previewRunning() && !d->backgroundPanel->finishPreview()) {
        event->ignore();
        d->quit.refuse();
        return;
    }

    if (d->backgroundPanelAvailable && !d->quit.requested() && !d->quit.closing() && !confirmed) {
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
        if (!(d->quit.sessionEnding() && documentDirty()))
            clearRecovery(QString());
        const bool first = d->quit.close();
        if (d->automaticClipboardTimer)
            d->automaticClipboardTimer->stop();
        event->accept();
        if (first)
            Q_EMIT shutdownAccepted();
    };

    if (d->quit.closing() || confirmed) {
        accept();
        return;
    }

    const auto waitForJob = [this, event] {
        event->ignore();
        statusBar()->showMessage(tr("Bitte den laufenden Vorgang beenden oder abbrechen."));
        d->quit.scheduleCheck();
    };
    if (d->busy) {
        waitForJob();
        return;
    }
    if (d->archive && d->archive->isBusy()) {
        event->ignore();
        d->archiveHandOff.closeWaitsForArchive();
        setBusy(true);
        statusBar()->showMessage(tr("Aufnahmen werden vor dem Schließen im Archiv gespeichert …"));
        return;
    }
    if (d->session.recoveryWriting()) {
        waitForJob();
        return;
    }

    for (const QPointer<QWidget>& editor : std::as_const(d->videoEditors)) {
        if (editor && !editor->close()) {
            d->quit.refuse();
            event->ignore();
            return;
        }
    }

    if (documentDirty() && !d->quit.sessionEnding()) {
        event->ignore();
        confirmReplace(
            [this] {
                d->quit.confirmClose();
                QTimer::singleShot(0, this, [this] { close(); });
            },
            false, [this] { d->quit.refuse(); });
        return;
    }

    accept();
}

} // namespace glimmora
