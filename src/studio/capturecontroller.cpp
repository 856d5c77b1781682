/*
 * Tracks one capture through its stages and drives the waiting between them with two timers. A
 * start is followed by countingDown or by handingOff; scheduleHandOff then leads to handOffDue,
 * after which the window reports requested and later finished. The stage guards the steps, so a
 * late timeout or an answer to another request changes nothing. The interface flag and the
 * window's placement are kept apart from the stage and need their own calls, ended and restored.
 */
#include "studio/capturecontroller.h"

#include <QAction>

#include <utility>

namespace glimmora {

namespace {

// How long a capture waits for the video editor to show the frame at its
// playhead before it gives up.
constexpr qint64 frameWaitLimitMs = 5000;

} // namespace

CaptureController::CaptureController(QWidget* window)
{
    // The cast gives both branches of the conditional the common type QObject*.
    QObject* commandParent = window ? static_cast<QObject*>(window) : this;
    m_newCaptureAction = new QAction(MainWindow::tr("Neue Aufnahme"), commandParent);
    m_newCaptureAction->setObjectName(QStringLiteral("newCaptureAction"));
    m_cancelCaptureAction = new QAction(MainWindow::tr("Abbrechen"), commandParent);
    m_cancelCaptureAction->setObjectName(QStringLiteral("cancelCaptureAction"));
    m_cancelCaptureAction->setEnabled(false);

    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, [this] {
        // From countingDown(3) this announces 2 and 1 and elapses on the third timeout; the
        // starting 3 itself is never signalled.
        if (--m_secondsLeft > 0) {
            Q_EMIT countdownTicked(m_secondsLeft);
            return;
        }
        m_secondsLeft = 0;
        m_countdown.stop();
        // Set before the signal, because a receiver that calls scheduleHandOff at once would be
        // turned away in any other stage.
        m_stage = Stage::HandingOff;
        Q_EMIT countdownElapsed();
    });
    // The request waits a moment after the editor hid itself, so that the
    // editor is off the screen before the selection or the picture is taken.
    m_handOff.setSingleShot(true);
    m_handOff.setInterval(200);
    connect(&m_handOff, &QTimer::timeout, this, [this] {
        if (m_stage == Stage::HandingOff)
            Q_EMIT handOffDue();
    });
}

void CaptureController::offerStart(bool available, const QString& reason, bool windowBusy)
{
    if (!available) {
        // With a blank reason the help text set earlier stays as it is.
        m_newCaptureAction->setEnabled(false);
        // The disabled button tells why, also where the hint line is hidden
        // behind a message.
        if (!reason.trimmed().isEmpty())
            m_newCaptureAction->setProperty("toolHelp", reason.trimmed());
        return;
    }
    m_newCaptureAction->setProperty("toolHelp", QString());
    m_newCaptureAction->setEnabled(!windowBusy || m_onScreen);
}

void CaptureController::updateCancel(bool windowBusy, bool recognising)
{
    // A recognition is looked at first and needs no busy window, whereas a capture can be
    // cancelled only while the window is busy and the stage is not Idle.
    if (recognising) {
        m_cancelCaptureAction->setVisible(!(windowBusy && m_onScreen));
        m_cancelCaptureAction->setEnabled(true);
    } else if (windowBusy && inProgress()) {
        m_cancelCaptureAction->setVisible(!m_onScreen);
        m_cancelCaptureAction->setEnabled(true);
    } else {
        m_cancelCaptureAction->setVisible(false);
        m_cancelCaptureAction->setEnabled(false);
    }
}

void CaptureController::hiding(const Placement& before)
{
    // Replaces the whole placement, including `keepsHidden` and `shown`; keptInBackground and
    // editorAskedFor must therefore come after this to have an effect on it.
    m_placement = before;
    m_windowHidden = true;
}

void CaptureController::started(const Request& request, bool onScreen, QWidget* frozenVideoEditor)
{
    m_request = request;
    m_onScreen = onScreen;
    m_frozenVideoEditor = frozenVideoEditor;
    // Time spent waiting for a frame in an earlier capture must not count against this one's
    // limit.
    m_frameWait.invalidate();
    // A start while the interface is still up changes the request but sends no second signal. The
    // stage is left alone here.
    if (!m_interfaceActive) {
        m_interfaceActive = true;
        Q_EMIT interfaceActiveChanged(true);
    }
}

void CaptureController::countingDown(int seconds)
{
    m_handOff.stop();
    m_stage = Stage::CountingDown;
    m_secondsLeft = seconds;
    m_countdown.start();
}

void CaptureController::replayChanged(bool active, bool blackbox)
{
    m_replayActive = active;
    m_replayBlackbox = active && blackbox;
}

void CaptureController::handingOff()
{
    // Only the stage changes; no request falls due until scheduleHandOff starts the other timer.
    m_countdown.stop();
    m_secondsLeft = 0;
    m_stage = Stage::HandingOff;
}

void CaptureController::hidVideoEditors(const QList<QPointer<QWidget>>& editors)
{
    m_hiddenVideoEditors = editors;
}

void CaptureController::scheduleHandOff(bool awaitingFrame)
{
    // The capture may have been cancelled while the editor was hiding, and must not be revived by
    // a timer.
    if (m_stage != Stage::HandingOff)
        return;
    if (awaitingFrame)
        m_frameWait.start();
    m_handOff.start();
}

bool CaptureController::awaitFrame()
{
    // Starts the clock if scheduleHandOff did not, so the limit holds either way. At 4800 ms
    // another try is scheduled, at 5000 ms the answer is false.
    if (!m_frameWait.isValid())
        m_frameWait.start();
    if (m_frameWait.elapsed() >= frameWaitLimitMs)
        return false;
    m_handOff.start();
    return true;
}

void CaptureController::requested(const QString& id)
{
    stopTimers();
    m_frameWait.invalidate();
    m_stage = Stage::Requested;
    m_requestId = id;
}

bool CaptureController::finished(const QString& id)
{
    // Without the test for empty, an empty `id` would match when no request is out and could end a
    // running count-down.
    if (m_requestId.isEmpty() || m_requestId != id)
        return false;
    m_requestId.clear();
    m_stage = Stage::Idle;
    return true;
}

void CaptureController::cancelled()
{
    // In the Requested stage the id must survive, or finished could not recognise the service's
    // answer.
    if (m_stage != Stage::CountingDown && m_stage != Stage::HandingOff)
        return;
    stopTimers();
    m_stage = Stage::Idle;
}

void CaptureController::ended()
{
    const bool wasActive = std::exchange(m_interfaceActive, false);
    // Cleared before the signal, so receivers find both flags already down.
    m_onScreen = false;
    if (wasActive)
        Q_EMIT interfaceActiveChanged(false);
}

void CaptureController::keptInBackground()
{
    m_placement.keepsHidden = true;
}

void CaptureController::editorAskedFor()
{
    m_placement.shown = true;
}

bool CaptureController::restored()
{
    // The placement is not reset, since the caller reads it after this returns true.
    m_frozenVideoEditor = nullptr;
    m_frameWait.invalidate();
    return std::exchange(m_windowHidden, false);
}

QList<QPointer<QWidget>> CaptureController::takeHiddenVideoEditors()
{
    return std::exchange(m_hiddenVideoEditors, {});
}

void CaptureController::editorShown()
{
    m_placement.keepsHidden = false;
}

QString CaptureController::abandoned()
{
    // Clears the stage and both timers without a signal; the answer is empty when no request was
    // out.
    stopTimers();
    m_stage = Stage::Idle;
    return std::exchange(m_requestId, QString());
}

void CaptureController::stopTimers()
{
    m_countdown.stop();
    m_secondsLeft = 0;
    m_handOff.stop();
}

} // namespace glimmora

#include "moc_capturecontroller.cpp"
