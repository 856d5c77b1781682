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
#include "studio/archivehandoff.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/quitcoordinator.h"
#include "studio/replaceguard.h"
#include "studio/videosession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QUndoStack>


namespace glimmora {

void MainWindow::setReplayState(bool active, bool blackbox)
{
    m_capture->replayChanged(active, blackbox);
}

void MainWindow::setReplayBusyForQuit(bool busy)
{
    m_quit->setReplayBusy(busy);
}

bool MainWindow::isClosing() const
{
    return m_quit->closing();
}

bool MainWindow::quitPending() const
{
    return m_quit->requested();
}

void MainWindow::wireQuit()
{
    // What holds a pending quit back; the quit check and the session end's
    // time-out line both read it.
    m_quit->setHolds([this]() -> QList<QuitCoordinator::Hold> {
        return {
            {"replay", true, m_quit->replayBusy() || m_capture->replayActive()},
            {"busy", true, m_busy},
            {"recovery", true, m_session->recoveryWriting()},
            {"video-opening", false, m_videoSession->opening()},
            {"export", true, m_videoEditor && m_videoEditor->exportRunning()},
            {"archive", false, m_archive && m_archive->isBusy()},
            {"dialog", true, m_replaceGuard->open() || m_shareDialog || QApplication::activeModalWidget()},
        };
    });
    connect(m_quit.get(), &QuitCoordinator::checkDue, this, &MainWindow::quitCheck);
    connect(m_quit.get(), &QuitCoordinator::cancelled, this, &MainWindow::shutdownCancelled);
}

QStringList MainWindow::quitWaitsFor() const
{
    return m_quit->waitingFor();
}

void MainWindow::requestQuit()
{
    if (!m_quit->request())
        return;
    Q_EMIT gamingStopRequested();
    m_capture->editorAskedFor();

    const bool recording = m_captureService.videoCaptureActive();
    cancelCapture();
    // A screen recording is being stopped: the editor does not come forward
    // over it.
    if (!recording)
        restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
    m_quit->scheduleCheck();
}

void MainWindow::quitCheck()
{
    if (m_quit->sessionEnding() && settleSessionEnd()) {
        m_quit->scheduleCheck();
        return;
    }
    // A video still being read is given up: reading it (its cursor data
    // is checked against a hash of the whole file) can take minutes, and
    // nothing of it is lost.
    if (m_videoEditor && m_videoEditor->cancelLoad()) {
        m_videoSession->openingEnded();
        // The load kept the session's work from its recovery copy; the
        // next check writes it before anything closes.
        m_quit->scheduleCheck();
        return;
    }
    // A running video export finishes (or is cancelled by its own button)
    // before the program goes, so its target is never left half written;
    // so do the replay recorder, a job, the recovery copy and any dialog.
    if (m_quit->holdsTheClose()) {
        m_quit->scheduleCheck();
        return;
    }
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close that the unsaved-changes question let through comes back here
    // once. Should that second close be refused after all, the window is not
    // left half closed: the mark is gone and a quit is given up.
    const bool confirmed = m_quit->takeCloseConfirmed();

    if (!activeCanvas()->commitPendingText()) {
        event->ignore();
        m_quit->refuse();
        return;
    }

    if (m_quit->replayBusy() || m_capture->replayActive()) {
        if (m_quit->requested() || !m_backgroundPanelAvailable) {
            event->ignore();
            if (confirmed)
                m_quit->refuse();
            else if (!m_quit->closing())
                requestQuit();
            return;
        }
    }

    // A running background preview is committed before the window goes.
    if (m_backgroundPanel && m_backgroundPanel->previewRunning() && !m_backgroundPanel->finishPreview()) {
        event->ignore();
        m_quit->refuse();
        return;
    }

    if (m_backgroundPanelAvailable && !m_quit->requested() && !m_quit->closing() && !confirmed) {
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
        if (!(m_quit->sessionEnding() && documentDirty()))
            clearRecovery(QString());
        const bool first = m_quit->close();
        if (m_automaticClipboardTimer)
            m_automaticClipboardTimer->stop();
        event->accept();
        if (first)
            Q_EMIT shutdownAccepted();
    };

    if (m_quit->closing() || confirmed) {
        accept();
        return;
    }

    const auto waitForJob = [this, event] {
        event->ignore();
        statusBar()->showMessage(tr("Bitte den laufenden Vorgang beenden oder abbrechen."));
        m_quit->scheduleCheck();
    };
    if (m_busy) {
        waitForJob();
        return;
    }
    if (m_archive && m_archive->isBusy()) {
        event->ignore();
        m_archiveHandOff->closeWaitsForArchive();
        setBusy(true);
        statusBar()->showMessage(tr("Aufnahmen werden vor dem Schließen im Archiv gespeichert …"));
        return;
    }
    if (m_session->recoveryWriting()) {
        waitForJob();
        return;
    }

    for (const QPointer<QWidget>& editor : std::as_const(m_videoEditors)) {
        if (editor && !editor->close()) {
            m_quit->refuse();
            event->ignore();
            return;
        }
    }

    if (documentDirty() && !m_quit->sessionEnding()) {
        event->ignore();
        confirmReplace(
            [this] {
                m_quit->confirmClose();
                QTimer::singleShot(0, this, [this] { close(); });
            },
            false, [this] { m_quit->refuse(); });
        return;
    }

    accept();
}

} // namespace glimmora
