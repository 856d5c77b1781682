// The screen layout checks of LinuxCaptureService: the frozen desktop
// picture is only meaningful while KDE's outputs and Qt's screens stay as
// the request first saw them.

#include "platform/linux/linuxcaptureservice.h"

#include "capture/layoutintegrity.h"

#include <QTimer>

#include <utility>

namespace glimmora {

// Ties a running request to the screen arrangement it began with, by comparing a KDE fingerprint
// fetched through the layout bridge and a Qt layout text read on the spot with stored baselines.
// verifyLayout asks one question at a time under m_layoutToken; layoutReady takes the answer and
// fails the request, asks again, waits for Qt or runs the stored continuation. Screen
// notifications raise m_screenChangeCount, so an answer to an older question starts over.
// beginReconnect instead drops pending work and polls through the same check until the old
// arrangement is back; finishReconnect then restarts from the catalogue.
void LinuxCaptureService::verifyLayout(std::function<void()> continuation, bool holdInput)
{
    if (!requestRunning())
        return;
    // Remembers that this check blocked the input, so that layoutReady can lift the block. It has
    // to run after the flag is reset below, or the reset would erase it.
    const auto hold = [this, holdInput] {
        if (holdInput && m_phase == Phase::Selecting) {
            m_layoutCheckHoldsInput = true;
            setOverlayInputBlocked(true);
        }
    };
    // A check also counts as under way while it waits for the re-verify timer, when the token is
    // empty but a continuation is still stored.
    if (!m_layoutToken.isEmpty() || m_reverifyTimer.isActive()) {
        // The check under way vouches for this step too: a screen change
        // since it began shows in the change count, and its answer then
        // starts over.
        chainContinuation(std::move(continuation));
        hold();
        return;
    }
    m_pendingContinuation = std::move(continuation);
    // The token is set before the question goes out, so an answer is recognised even if it arrives
    // within the call.
    m_layoutToken = requestId();
    m_reverifyRequested = false;
    m_screenChangeAtVerify = m_screenChangeCount;
    m_layoutCheckHoldsInput = false;
    hold();
    m_layoutBridge->requestLayoutFingerprint(m_layoutToken);
}

// Replaces the pending step with one that runs the old step and then the new one; with A waiting,
// chaining B and C runs A, B, C. The request and generation are checked before each step, because
// the first may end the request or begin another flow. Null steps are skipped.
void LinuxCaptureService::chainContinuation(std::function<void()> continuation)
{
    const QString request = m_currentRequestId;
    const quint64 generation = m_flowGeneration;
    m_pendingContinuation = [this, request, generation, first = std::move(m_pendingContinuation),
                             then = std::move(continuation)] {
        if (first && stillRunning(request, generation))
            first();
        if (then && stillRunning(request, generation))
            then();
    };
}

// Empties the member before the caller cancels at the bridge: a late answer then no longer matches
// in layoutReady, and a new check can start.
QString LinuxCaptureService::takeLayoutToken()
{
    return std::exchange(m_layoutToken, QString());
}

// Ends a check without running its waiting step. Both timers stop too, since either could
// otherwise resume the check or fail the request later.
void LinuxCaptureService::cancelLayoutCheck()
{
    const QString token = takeLayoutToken();
    m_pendingContinuation = nullptr;
    m_reverifyRequested = false;
    m_notificationQueued = false;
    m_reverifyTimer.stop();
    m_settleTimer.stop();
    if (!token.isEmpty())
        m_layoutBridge->cancel(token);
}

void LinuxCaptureService::layoutReady(const QString& id, const QString& fingerprint, const QString& error)
{
    if (!requestRunning() || m_layoutToken.isEmpty() || id != m_layoutToken)
        return;
    // Cleared first, so that a verifyLayout call made from here or from the continuation starts a
    // new check instead of chaining itself to this finished one.
    m_layoutToken.clear();

    // While a screen is missing, an error or a different fingerprint only means "not back yet", so
    // this branch must come before the ones that fail the request.
    if (m_phase == Phase::Reconnecting) {
        reconnectCheck(fingerprint, error);
        return;
    }
    if (!error.isEmpty() || fingerprint.isEmpty()) {
        fail(CaptureErrorCode::Failed, tr("Die Bildschirmkonfiguration konnte nicht geprüft werden: %1").arg(error));
        return;
    }
    // An empty baseline means that no answer has been accepted yet, so there is nothing to compare
    // with.
    if (!m_kdeFingerprint.isEmpty() && m_kdeFingerprint != fingerprint) {
        writeCaptureDiagnostic("output_layout_changed", m_kdeFingerprint, fingerprint);
        fail(CaptureErrorCode::SessionChanged,
             tr("Die Bildschirm-Anordnung oder Skalierung wurde geändert. Bitte die Aufnahme erneut starten."));
        return;
    }
    if (!m_qtLayoutFull.isEmpty() && currentQtLayout(true) != m_qtLayoutFull) {
        // KDE agrees with the request, Qt does not yet: Qt may still be
        // catching up with the same change, so give it a moment.
        if (!m_settleClock.isValid()) {
            // The clock starts at the first mismatch and later answers do not restart it, which
            // bounds the wait. The timer ends the wait if no further answer arrives.
            m_settleClock.start();
            m_settleRequestId = m_currentRequestId;
            m_settleTimer.start(m_timing.settleMs);
        }
        if (m_settleClock.elapsed() >= m_timing.settleMs) {
            checkLayoutUnchanged();
            return;
        }
    }

    // The members are emptied before the step runs, because the step may call verifyLayout and
    // store new values in them.
    std::function<void()> continuation = std::exchange(m_pendingContinuation, nullptr);
    const bool reverify = std::exchange(m_reverifyRequested, false);
    const bool heldInput = std::exchange(m_layoutCheckHoldsInput, false);
    // A check sent at count 4 and answered at count 5 may describe the screens before the change,
    // so the same step waits for a new answer.
    if (reverify || m_screenChangeCount != m_screenChangeAtVerify) {
        // A screen change blocked the input itself; the new check keeps it so.
        verifyLayout(std::move(continuation));
        return;
    }
    // All three baselines come from one accepted answer. The Qt text without screen ids is kept
    // for reconnects, where the ids differ.
    if (m_kdeFingerprint.isEmpty()) {
        m_kdeFingerprint = fingerprint;
        m_qtLayoutFull = currentQtLayout(true);
        m_qtLayout = currentQtLayout(false);
    }

    if (currentQtLayout(true) == m_qtLayoutFull) {
        m_settleClock.invalidate();
        m_settleTimer.stop();
        m_settleRetries = 0;
        const QString request = m_currentRequestId;
        const quint64 generation = m_flowGeneration;
        if (continuation)
            continuation();
        // The step may have ended the request or begun another flow; the input block is then no
        // longer this check's to lift.
        if (m_currentRequestId != request || m_flowGeneration != generation)
            return;
        // Input is given back only if the step left the selection open and no newer check, queued
        // notification or screen change still needs it blocked.
        if (heldInput && m_phase == Phase::Selecting && m_layoutToken.isEmpty() && !m_reverifyTimer.isActive()
            && !m_notificationQueued && !m_reverifyRequested && m_screenChangeCount == m_screenChangeAtVerify) {
            setOverlayInputBlocked(false);
        }
        return;
    }

    if (!m_settleClock.isValid())
        m_settleClock.start();
    // Two retries at most: the first mismatch raises the counter from 0 to 1, the second to 2, and
    // the third gives up. The clock can end the wait sooner, and a match resets both.
    if (m_settleRetries > 1 || m_settleClock.elapsed() >= m_timing.settleInCheckMs) {
        checkLayoutUnchanged();
        return;
    }
    ++m_settleRetries;
    // The step and its hold on the input go back into the members, where reverifyTimeout picks
    // them up.
    m_pendingContinuation = std::move(continuation);
    m_layoutCheckHoldsInput = heldInput;
    m_settleRequestId = m_currentRequestId;
    m_reverifyTimer.start(m_timing.reverifyMs);
}

// Resumes the check that layoutReady put off. The stored request id keeps a timer started for an
// earlier request from acting on the current one. The hold flag is passed by value, so
// verifyLayout can reset the member without losing it.
void LinuxCaptureService::reverifyTimeout()
{
    if (requestRunning() && m_settleRequestId == m_currentRequestId)
        verifyLayout(std::exchange(m_pendingContinuation, nullptr), m_layoutCheckHoldsInput);
}

// Ends the wait for Qt without another question to KDE: a layout that still differs fails the
// request.
void LinuxCaptureService::settleTimeout()
{
    if (requestRunning() && m_settleRequestId == m_currentRequestId && currentQtLayout(true) != m_qtLayoutFull)
        checkLayoutUnchanged();
}

// Fails the request if the Qt layout, screen ids included, differs from the baseline, and does
// nothing if it matches. Callers return straight afterwards, as the request may be over.
void LinuxCaptureService::checkLayoutUnchanged()
{
    const QString now = currentQtLayout(true);
    if (now == m_qtLayoutFull)
        return;
    writeCaptureDiagnostic("qt_layout_mismatch", layoutDigest(m_qtLayoutFull), layoutDigest(now));
    fail(CaptureErrorCode::SessionChanged,
         tr("Qt meldet andere Bildschirmkoordinaten als zu Beginn der Aufnahme. Bitte die Aufnahme erneut starten."));
}

// Compares the bounding rectangle of Qt's screens with KDE's workspace: two 1920x1080 screens side
// by side must give 3840x1080. No screens give an invalid rectangle, which fails as well. On false
// the request has already failed, so the caller only has to stop.
bool LinuxCaptureService::checkDesktopCoordinates()
{
    QRect united;
    for (const CaptureScreen& screen : m_screens->screens())
        united = united.united(screen.geometry);
    if (united.isValid() && united == m_kdeWorkspace)
        return true;
    fail(CaptureErrorCode::SessionChanged,
         tr("Qt und KDE melden unterschiedliche Bildschirmkoordinaten (Qt: %1; KDE: %2). Die Aufnahme wurde "
            "abgebrochen. Bitte die Bildschirm-Skalierung prüfen oder die Systemauswahl verwenden.")
             .arg(desktopRectText(united), desktopRectText(m_kdeWorkspace)));
    return false;
}

QString LinuxCaptureService::currentQtLayout(bool withScreenIds) const
{
    return qtLayoutText(m_screens->screens(), withScreenIds);
}

void LinuxCaptureService::requestWorkspace()
{
    m_phase = Phase::Workspace;
    m_flowId = requestId();
    // A local copy, because the request may end or move on within the call below and change
    // m_flowId.
    const QString id = m_flowId;
    m_workspaceBackend->request(id, QString(), false);
    // The overlay's surfaces are made while KWin takes the picture (unless
    // the request already ended).
    if (m_phase == Phase::Workspace && m_flowId == id)
        m_overlay.prepareSurfaces();
}

// Counts the change before looking at the phase, so that a check under way learns of it. Outside
// video and portal it blocks the input and queues one check per burst.
void LinuxCaptureService::qtLayoutNotification()
{
    ++m_screenChangeCount;
    if (!requestRunning() || m_phase == Phase::Portal)
        return;
    if (m_phase == Phase::Video) {
        // A recording in progress is stopped and delivered; its file stays.
        if (!stopActiveRecording())
            fail(CaptureErrorCode::SessionChanged, tr("Bildschirmänderung während der Videoaufnahme."));
        return;
    }

    // Blocked at once rather than when the check runs, so no selection is made on coordinates that
    // may be out of date.
    setOverlayInputBlocked(true);
    if (m_notificationQueued)
        return;
    m_notificationQueued = true;
    // Screens change in bursts; check once the burst has been delivered.
    const QString request = m_currentRequestId;
    const quint64 generation = m_flowGeneration;
    QTimer::singleShot(0, this, [this, request, generation] {
        if (!stillRunning(request, generation))
            return;
        m_notificationQueued = false;
        // A waiting re-verify will see the new state by itself, and a check in flight is marked
        // for repetition; a new question is needed only when neither exists.
        if (m_reverifyTimer.isActive())
            return;
        if (!m_layoutToken.isEmpty()) {
            if (m_screenChangeCount != m_screenChangeAtVerify)
                m_reverifyRequested = true;
            return;
        }
        verifyLayout(nullptr);
    });
}

// Handles a lost screen by phase: a recording is stopped, a scroll capture fails, and other phases
// wait for the screen to return.
void LinuxCaptureService::beginReconnect()
{
    ++m_screenChangeCount;
    if (!requestRunning() || m_phase == Phase::Portal || m_phase == Phase::Reconnecting)
        return;
    if (m_phase == Phase::Video) {
        if (!stopActiveRecording())
            fail(CaptureErrorCode::SessionChanged, tr("Bildschirmänderung während der Videoaufnahme."));
        return;
    }
    if (m_phase == Phase::AutoScroll || m_phase == Phase::ManualScroll || m_phase == Phase::ManualScrollResult) {
        fail(CaptureErrorCode::SessionChanged, tr("Bildschirmänderung während der Scrollaufnahme. Bitte erneut starten."));
        return;
    }

    // Docks and monitors that briefly drop out come back within moments;
    // wait for the screen instead of failing at once.
    ++m_flowGeneration;
    // With the generation already raised, queued callbacks and chained steps of the earlier flow
    // find themselves outdated and do nothing.
    m_reconnectRequestId = m_currentRequestId;
    m_phase = Phase::Reconnecting;
    stopPreview();
    m_overlay.setReconnecting(true);
    setOverlayInputBlocked(true);
    // Both ids leave their members before anything is cancelled, so a reply that arrives during
    // cancelling matches nothing.
    const QString flowId = std::exchange(m_flowId, QString());
    const QString token = takeLayoutToken();
    m_pendingContinuation = nullptr;
    m_reverifyRequested = false;
    m_notificationQueued = false;
    m_reverifyTimer.stop();
    m_settleTimer.stop();
    m_settleClock.invalidate();
    m_settleRetries = 0;
    if (!flowId.isEmpty()) {
        m_catalog->cancel(flowId);
        m_workspaceBackend->cancel(flowId);
    }
    cancelWorkspaceSnapshot();
    if (!token.isEmpty())
        m_layoutBridge->cancel(token);
    // The time limit starts once and runs across all polls; the first poll comes with the next
    // pass of the event loop.
    m_reconnectTimer.start(m_timing.reconnectMs);
    m_reconnectPollTimer.start(0);
    writeCaptureDiagnostic("screen_reconnect_wait");
}

// Asks again only when no question is open, so a slow answer does not pile up checks. There is no
// step to continue; layoutReady hands the answer to reconnectCheck.
void LinuxCaptureService::reconnectPoll()
{
    if (m_phase == Phase::Reconnecting && requestRunning() && m_reconnectRequestId == m_currentRequestId
        && m_layoutToken.isEmpty()) {
        verifyLayout(nullptr);
    }
}

void LinuxCaptureService::reconnectCheck(const QString& fingerprint, const QString& error)
{
    // A screen object is new after a reconnect, so the comparison leaves
    // identities out; name and geometry must be back as they were.
    const bool back = error.isEmpty() && !fingerprint.isEmpty()
        && (m_kdeFingerprint.isEmpty() || m_kdeFingerprint == fingerprint) && currentQtLayout(false) == m_qtLayout
        && m_screenChangeCount == m_screenChangeAtVerify;
    // Nothing fails here: every mismatch leads to another poll, and reconnectTimeout sets the
    // limit.
    if (!back) {
        m_reconnectPollTimer.start(m_timing.reconnectPollMs);
        return;
    }
    finishReconnect(fingerprint);
}

// Takes the returned screens as the new baseline and discards what was built on the old ones:
// frozen image, window lists and workspace.
void LinuxCaptureService::finishReconnect(const QString& fingerprint)
{
    m_reconnectTimer.stop();
    m_reconnectPollTimer.stop();
    m_reconnectRequestId.clear();
    // Raised a second time, so that work begun during the wait is outdated too.
    ++m_flowGeneration;
    m_pendingContinuation = nullptr;
    m_reverifyRequested = false;
    m_notificationQueued = false;
    m_kdeFingerprint = fingerprint;
    // Read anew because the screen ids have changed; with the old text the next check would report
    // a mismatch.
    m_qtLayoutFull = currentQtLayout(true);
    m_qtLayout = currentQtLayout(false);
    m_overlay.suspendForRefresh();
    m_selectionPending = false;
    stopInactiveLook();
    m_frozenImage = QImage();
    m_windowCatalogue.clear();
    m_windowCandidates.clear();

    // The same request starts over with a new catalogue, image and overlay.
    m_phase = Phase::Catalog;
    m_kdeWorkspace = QRect();
    m_flowId = requestId();
    writeCaptureDiagnostic("screen_reconnected_refresh");
    const QString request = m_currentRequestId;
    const QString flowId = m_flowId;
    const quint64 generation = m_flowGeneration;
    // The catalogue is asked for after a delay, in which the request may end or another reconnect
    // begin, so phase, request, generation and flow id must all still match.
    QTimer::singleShot(m_timing.refreshCatalogMs, this, [this, request, flowId, generation] {
        if (m_phase == Phase::Catalog && stillRunning(request, generation) && m_flowId == flowId)
            m_catalog->requestCatalog(flowId);
    });
}

void LinuxCaptureService::reconnectTimeout()
{
    if (m_phase != Phase::Reconnecting || !requestRunning() || m_reconnectRequestId != m_currentRequestId)
        return;
    writeCaptureDiagnostic("screen_reconnect_timeout");
    fail(CaptureErrorCode::SessionChanged,
         tr("Der Bildschirm wurde nicht innerhalb von drei Sekunden wieder verbunden. Bitte die Aufnahme erneut starten."));
}

} // namespace glimmora
