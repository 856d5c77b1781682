// Dragging the playhead: one seek in flight at a time, each waiting for the
// frame that shows its target (and the webcam frame for it), retried once
// when it never comes, and one exact seek after the release.

#include "video/editor/videoplaybackengine.h"

#include "video/editor/playerseekgate_p.h"
#include "video/videotimeline.h"

#include <QMediaPlayer>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>

namespace glimmora {

// Starting a drag discards what is left of an earlier one; ending it leaves m_scrubActive set, so
// that advanceScrub still makes the seek for the resting position.
void VideoPlaybackEngine::setScrubbing(bool active)
{
    if (active) {
        qint64 t = compositionTime();
        // The paired time is that of the frame on screen, not of the playhead. Its start is
        // clamped into the piece: a frame starting at 4,980,000 µs in a piece that begins at 5000
        // ms counts as 5000.
        if (m_hasDisplayedFrame && m_frameStartUs >= 0 && !m_timeline.segments.isEmpty()) {
            const VideoPlaybackClock pieces = clock();
            const int i = pieces.pieceAt(t);
            // The end is exclusive, hence the -1; the max keeps the clamp's bounds in order for an
            // empty piece.
            const qint64 last = std::max(pieces.pieceSourceStart(i), pieces.pieceSourceEnd(i) - 1);
            const qint64 source = std::clamp<qint64>(m_frameStartUs / 1000, pieces.pieceSourceStart(i), last);
            t = pieces.timelineTime(i, source);
        }
        // Must come before the flags below, which it would clear.
        cancelScrubbing(false);
        m_seekedWhilePaused = true;
        m_scrubbing = true;
        m_scrubActive = true;
        m_scrubFramePaired = m_hasDisplayedFrame && !m_frameStale;
        m_scrubPairedTimelineMs = t;
        return;
    }
    if (m_scrubbing) {
        endScrubDrag();
        if (m_scrubActive && !m_scrubAwaitingFrame && !m_scrubSeekTimer.isActive())
            m_scrubSeekTimer.start();
    }
}

// The drag's own state ends: its pairing, its deadlines and retries, and
// the wait for the webcam picture. Seeks still to make go on.
void VideoPlaybackEngine::endScrubDrag()
{
    // A webcam wait noted under the old generation is ignored from here on, by advanceScrub as
    // well as by recoverScrubPair.
    ++m_scrubGeneration;
    m_scrubbing = false;
    m_scrubAwaitingFrame = false;
    m_scrubFramePaired = false;
    m_scrubFrameDeadline.stop();
    m_scrubPairDeadline.stop();
    m_scrubFinalSeek = false;
    m_webcamWaitMs = -1;
    m_webcamWaitAttempts = 0;
    m_scrubRetries = 0;
}

void VideoPlaybackEngine::queueScrubSeek()
{
    // A running timer is not started again, so a steady stream of requests merges into one step
    // instead of putting it off.
    if (m_scrubActive && !m_scrubAwaitingFrame && !m_scrubSeekTimer.isActive())
        m_scrubSeekTimer.start();
}

// While the editor loads or exports, a scrub step waits.
bool VideoPlaybackEngine::scrubHeld() const
{
    return m_loading || (m_exportBusy && m_exportBusy());
}

void VideoPlaybackEngine::advanceScrub()
{
    // Returning here arms no timer: a step held back this way needs another call once the obstacle
    // is gone.
    if (!m_scrubActive || m_scrubAwaitingFrame || scrubHeld() || !videoOpen() || m_timeline.segments.isEmpty()
        || isPlaying())
        return;

    // The next main seek waits until the webcam picture of the frame on
    // screen is buffered, so the two pictures never drift apart.
    const bool mainShown = m_scrubFramePaired || (!m_scrubbing && frameContains(m_playheadSourceMs));
    if (mainShown && previewHasWebcam(compositionTime()) && m_timeline.presentation.webcam.visible) {
        const qint64 w = webcamSourceTime();
        if (!webcamFrameAt(w)) {
            // This wait is already running; starting its deadline again with each call could keep
            // it from ever running out.
            if (m_webcamWaitMs == w && m_webcamWaitGeneration == m_scrubGeneration)
                return;
            m_scrubPairDeadline.stop();
            m_webcamWaitAttempts = 0;
            m_webcamWaitMs = w;
            m_webcamWaitGeneration = m_scrubGeneration;
            // The general webcam timeout would fail the webcam for good, so the shorter pair
            // deadline replaces it here.
            m_webcamTimeout.stop();
            m_scrubPairDeadline.start(1000);
            return;
        }
    }
    m_scrubPairDeadline.stop();
    m_webcamWaitMs = -1;
    m_webcamWaitAttempts = 0;
    const qint64 s = m_playheadSourceMs;
    // Positions are whole milliseconds: a frame starting at 33,367 µs contains 34 but not 33. The
    // cap keeps the target inside the recording, so 9999 of 10000 ms stays 9999.
    const qint64 target = std::min(s + 1, m_playbackInfo.durationMs - 1);

    if (m_scrubbing) {
        // The frame on screen already covers the playhead, so no seek is needed; the scrub stays
        // active for the next move.
        if (frameContains(s)) {
            m_frameStale = false;
            m_scrubFramePaired = true;
            const VideoPlaybackClock pieces = clock();
            const int i = m_playbackSegment;
            m_scrubPairedTimelineMs = pieces.timelineTime(
                i, std::clamp<qint64>(m_frameStartUs / 1000, pieces.pieceSourceStart(i),
                                      std::max(pieces.pieceSourceStart(i), pieces.pieceSourceEnd(i) - 1)));
            Q_EMIT pictureChanged();
            Q_EMIT stateChanged();
            return;
        }
        issueScrubSeek(s, 3000);
        return;
    }

    bool moved = false;
    // The player's position is compared only on the first pass after the release. Later passes
    // accept a fitting frame even if the player reports a slightly different position, which would
    // otherwise cause seek after seek.
    if (!m_scrubFinalSeek) {
        moved = m_player->position() != target;
        m_scrubFinalSeek = true;
    }
    if (frameContains(s) && !moved) {
        ++m_scrubGeneration;
        m_frameStale = false;
        m_scrubActive = false;
        m_scrubFramePaired = false;
        Q_EMIT pictureChanged();
        Q_EMIT stateChanged();
        Q_EMIT captureChanged();
        Q_EMIT scrubEnded();
        return;
    }
    issueScrubSeek(s, m_scrubRetries > 0 ? 1000 : 2000);
}

void VideoPlaybackEngine::issueScrubSeek(qint64 sourceMs, int deadlineMs)
{
    m_scrubTargetSourceMs = sourceMs;
    m_scrubAwaitingFrame = true;
    // A playhead at the very end is taken back to the last millisecond, 5000 of 5000 becoming
    // 4999; an empty timeline gives 0.
    m_scrubTargetTimelineMs = std::min(m_playheadMs, std::max<qint64>(m_timeline.durationMs() - 1, 0));
    m_frameStale = true;
    m_awaitingSeekArrival = true;
    m_scrubTargetSegment = m_playbackSegment;
    m_scrubFrameDeadline.start(deadlineMs);
    // A retry asks for the exact time: one millisecond later may be past a
    // short last frame.
    const qint64 target = m_scrubRetries > 0 ? sourceMs : std::min(sourceMs + 1, m_playbackInfo.durationMs - 1);
    // A player already at the target is not moved and may deliver no new frame, so the one its
    // sink holds is offered below, after the awaited target has been set.
    if (m_player->position() != target)
        movePlayer(target);
    acceptVideoFrame(m_videoSink->videoFrame());
}

void VideoPlaybackEngine::scrubDeadlineExpired()
{
    if (!m_scrubActive || !m_scrubAwaitingFrame)
        return;
    // Cleared first, since advanceScrub does nothing while a frame is awaited.
    m_scrubAwaitingFrame = false;
    m_scrubFramePaired = false;
    // Only a miss at the playhead's present position counts. The first finds 0 and leads to a
    // retry, the second finds 1 and gives up; if the playhead has moved on, its new position is
    // simply sought.
    if (m_scrubTargetSourceMs == m_playheadSourceMs) {
        const int missed = m_scrubRetries++;
        if (missed != 0) {
            cancelScrubbing(true);
            m_frameStale = true;
            Q_EMIT captureChanged();
            Q_EMIT failed(Problem::Playback,
                          tr("Die Videovorschau hat kein passendes Bild geliefert. Wähle die Position erneut."));
            return;
        }
    }
    if (!m_scrubSeekTimer.isActive())
        m_scrubSeekTimer.start();
}

void VideoPlaybackEngine::recoverScrubPair()
{
    if (!m_scrubActive || m_scrubAwaitingFrame || scrubHeld() || m_webcamWaitGeneration != m_scrubGeneration
        || m_webcamWaitMs < 0)
        return;
    // The wait is still unmet only if the webcam is shown, its frame is lacking and the main frame
    // still asks for the same time; otherwise it is dropped below and the scrub goes on.
    if (previewHasWebcam(compositionTime()) && m_timeline.presentation.webcam.visible && !webcamFrameAt(m_webcamWaitMs)
        && webcamSourceTime() == m_webcamWaitMs) {
        // The drag has already left the frame on screen, so its webcam picture no longer matters.
        // Without the pairing, advanceScrub can seek the main player at once.
        if (m_scrubbing && !frameContains(m_playheadSourceMs)) {
            m_scrubPairDeadline.stop();
            m_webcamWaitMs = -1;
            m_webcamWaitAttempts = 0;
            m_scrubFramePaired = false;
            m_frameStale = true;
            queueScrubSeek();
            return;
        }
        // Two attempts, each given a second: a wait for 2000 seeks 2000, then 2001, and the next
        // expiry gives up. A failed webcam or one without its source gives up at once.
        if (webcamSourceSet() && !m_webcamFailed && m_webcamWaitAttempts <= 1) {
            const qint64 nudge = m_webcamWaitAttempts == 0 ? 0 : 1;
            ++m_webcamWaitAttempts;
            configureWebcamTrack();
            // Set after configureWebcamTrack, which resets it when it changes the track;
            // synchronizeWebcam then does not seek the same time again.
            m_webcamRequestedMs = m_webcamWaitMs;
            const qint64 last = std::max<qint64>(
                std::min(m_playbackInfo.webcamDurationMs, m_playbackInfo.durationMs) - 1, 0);
            m_webcamSeekGate->seek(std::clamp<qint64>(m_webcamWaitMs + nudge, 0, last));
            m_scrubPairDeadline.start(1000);
            return;
        }
        cancelScrubbing(true);
        m_webcamTimeout.stop();
        m_frameStale = true;
        Q_EMIT captureChanged();
        Q_EMIT failed(Problem::Webcam,
                      tr("Die Webcamspur liefert kein passendes Vorschaubild. Das Video kann erneut geöffnet oder "
                         "die Webcam ausgeblendet werden."));
        return;
    }
    m_scrubPairDeadline.stop();
    m_webcamWaitMs = -1;
    m_webcamWaitAttempts = 0;
    queueScrubSeek();
}

// Ends the drag and also drops the seek still to come, which endScrubDrag alone would leave
// pending.
void VideoPlaybackEngine::cancelScrubbing(bool resetRowPress)
{
    const bool wasActive = m_scrubActive;
    endScrubDrag();
    m_scrubActive = false;
    m_scrubSeekTimer.stop();
    if (resetRowPress)
        Q_EMIT scrubAbandoned();
    // Sent from the event loop, so that callers such as scrubDeadlineExpired finish their own
    // state changes before listeners react.
    if (wasActive)
        QTimer::singleShot(0, this, [this] { Q_EMIT scrubEnded(); });
}

} // namespace glimmora
