// Dragging the playhead: one seek in flight at a time, each waiting for the
// frame that shows its target (and the webcam frame for it), retried once
// when it never comes, and one exact seek after the release.

#include "video/editor/playerseekgate_p.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videofilmstrip.h"

#include <QAction>
#include <QMediaPlayer>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>

namespace glimmora {

// Runs a playhead drag as a chain of single seeks, from press to the exact seek after release.
// Pressing stops playback and sets the scrub state; advanceScrubSeek then decides whether to wait
// for a webcam frame, accept the picture on screen or hand a target to issueScrubSeek.
// scrubDeadlineExpired and recoverScrubPair deal with pictures that do not come, and
// cancelScrubSeeking resets everything. scrubbing means the drag is held, while scrubActive
// outlives the release until the final frame is settled. scrubGeneration grows whenever a drag
// ends, so waits noted earlier can be told apart.
void VideoEditor::setScrubbing(bool active)
{
    if (active) {
        if (loading || exportDialogOpen || exportRunning() || !videoOpen())
            return;
        finishPresentationGesture();
        pause();
        qint64 t = compositionTime();
        if (hasDisplayedFrame && frameStartUs >= 0 && !timeline.segments.isEmpty()) {
            // The pairing starts from the time of the frame on screen, which may differ from the
            // playhead. The clamp stops 1 ms short of the piece's end, because that end already
            // belongs to what follows.
            const int i = playbackSegmentAt(t);
            const qint64 source = std::clamp<qint64>(frameStartUs / 1000, pieceSourceStart(i),
                                                     std::max(pieceSourceStart(i), pieceSourceEnd(i) - 1));
            t = playbackTimelineTime(i, source);
        }
        // Must run before the flags below are set, since it clears scrubbing, scrubActive and
        // scrubFramePaired.
        cancelScrubSeeking(false);
        seekedWhilePaused = true;
        scrubbing = true;
        scrubActive = true;
        scrubFramePaired = hasDisplayedFrame && !frameStale;
        scrubPairedTimelineMs = t;
        canvasView->selectAnnotation(QString());
        updateControls();
        return;
    }
    if (scrubbing) {
        // The new generation makes a webcam wait begun during the drag outdated, so
        // recoverScrubPair ignores it.
        ++scrubGeneration;
        scrubAwaitingFrame = false;
        scrubFramePaired = false;
        scrubbing = false;
        scrubFrameDeadline.stop();
        scrubPairDeadline.stop();
        scrubFinalSeek = false;
        webcamWaitMs = -1;
        webcamWaitAttempts = 0;
        scrubRetries = 0;
        // scrubActive is still set here, which lets advanceScrubSeek make the final seek.
        if (scrubActive && !scrubAwaitingFrame && !scrubSeekTimer.isActive())
            scrubSeekTimer.start();
    }
    updateControls();
}

void VideoEditor::queueScrubSeek()
{
    if (scrubActive && !scrubAwaitingFrame && !scrubSeekTimer.isActive())
        scrubSeekTimer.start();
}

void VideoEditor::advanceScrubSeek()
{
    if (!scrubActive || scrubAwaitingFrame || loading || exportDialogOpen || exportRunning() || !videoOpen()
        || timeline.segments.isEmpty() || player->playbackState() == QMediaPlayer::PlayingState)
        return;

    // The next main seek waits until the webcam picture of the frame on
    // screen is buffered, so the two pictures never drift apart.
    const bool mainShown = scrubFramePaired || (!scrubbing && frameContains(playheadSourceMs));
    if (mainShown && previewHasWebcam(compositionTime()) && timeline.presentation.webcam.visible) {
        const qint64 w = webcamSourceTime();
        if (!webcamFrameAt(w)) {
            // The same wait is already running; returning here keeps repeated calls from
            // restarting its deadline and postponing recovery for ever.
            if (webcamWaitMs == w && webcamWaitGeneration == scrubGeneration)
                return;
            scrubPairDeadline.stop();
            webcamWaitAttempts = 0;
            webcamWaitMs = w;
            webcamWaitGeneration = scrubGeneration;
            webcamTimeout.stop();
            scrubPairDeadline.start(1000);
            return;
        }
    }
    scrubPairDeadline.stop();
    webcamWaitMs = -1;
    webcamWaitAttempts = 0;
    const qint64 s = playheadSourceMs;
    // Aims one millisecond into the frame but never past the recording's last millisecond: 4000
    // becomes 4001, and 9999 of a 10000 ms recording stays 9999.
    const qint64 target = std::min(s + 1, playbackInfo.durationMs - 1);

    if (scrubbing) {
        // While dragging, a frame that already covers the playhead is accepted without another
        // seek.
        if (frameContains(s)) {
            frameStale = false;
            scrubFramePaired = true;
            const int i = playbackSegment;
            scrubPairedTimelineMs = playbackTimelineTime(
                i, std::clamp<qint64>(frameStartUs / 1000, pieceSourceStart(i),
                                      std::max(pieceSourceStart(i), pieceSourceEnd(i) - 1)));
            canvasView->refreshPreview();
            updateControls();
            return;
        }
        issueScrubSeek(s, 3000);
        return;
    }

    // The player's position is compared only on the first pass after the release. A frame covering
    // the playhead is thus still followed by one exact seek if the player stands elsewhere; on
    // later passes moved stays false and the covering frame ends the scrub.
    bool moved = false;
    if (!scrubFinalSeek) {
        moved = player->position() != target;
        scrubFinalSeek = true;
    }
    if (frameContains(s) && !moved) {
        ++scrubGeneration;
        frameStale = false;
        scrubActive = false;
        scrubFramePaired = false;
        canvasView->refreshPreview();
        updateControls();
        refreshCaptureCommand();
        nextThumbnail();
        return;
    }
    issueScrubSeek(s, scrubRetries > 0 ? 1000 : 2000);
}

void VideoEditor::issueScrubSeek(qint64 sourceMs, int deadlineMs)
{
    // The target and the waiting flags are recorded before the player moves, so a frame handled
    // from here on is judged against this seek.
    scrubTargetSourceMs = sourceMs;
    scrubAwaitingFrame = true;
    // Keeps the target on the timeline's last millisecond: a playhead at 8000 on an 8000 ms
    // timeline becomes 7999, and an empty timeline gives 0.
    scrubTargetTimelineMs = std::min(playheadMs, std::max<qint64>(timeline.durationMs() - 1, 0));
    frameStale = true;
    awaitingSeekArrival = true;
    scrubTargetSegment = playbackSegment;
    scrubFrameDeadline.start(deadlineMs);
    // A retry asks for the exact time: one millisecond later may be past a
    // short last frame.
    const qint64 target = scrubRetries > 0 ? sourceMs : std::min(sourceMs + 1, playbackInfo.durationMs - 1);
    if (player->position() != target)
        movePlayer(target);
    // No seek is sent when the player already stands at the target, so the frame the sink holds
    // now is offered as well.
    acceptVideoFrame(videoSink->videoFrame());
}

void VideoEditor::scrubDeadlineExpired()
{
    if (!scrubActive || !scrubAwaitingFrame)
        return;
    scrubAwaitingFrame = false;
    scrubFramePaired = false;
    // Only a miss at the current playhead counts. If the drag has moved on, the next pass simply
    // seeks to the new place.
    if (scrubTargetSourceMs == playheadSourceMs) {
        // The old count is tested: the first miss reads 0 and falls through to a retry, the second
        // reads 1 and gives up with a notice.
        const int missed = scrubRetries++;
        if (missed != 0) {
            cancelScrubSeeking(true);
            frameStale = true;
            captureFrameAction->setEnabled(false);
            const QString message = tr("Die Videovorschau hat kein passendes Bild geliefert. Wähle die Position erneut.");
            setErrorNotice(message, Playback);
            Q_EMIT operationFailed(message);
            return;
        }
    }
    if (!scrubSeekTimer.isActive())
        scrubSeekTimer.start();
}

void VideoEditor::recoverScrubPair()
{
    if (!scrubActive || scrubAwaitingFrame || loading || exportDialogOpen || exportRunning()
        || webcamWaitGeneration != scrubGeneration || webcamWaitMs < 0)
        return;
    // Holds only while the same webcam time is still wanted and missing; otherwise the wait is
    // over and seeking resumes below.
    if (previewHasWebcam(compositionTime()) && timeline.presentation.webcam.visible && !webcamFrameAt(webcamWaitMs)
        && webcamSourceTime() == webcamWaitMs) {
        // The playhead has left the frame on screen, so its webcam partner no longer matters and
        // the drag goes on.
        if (scrubbing && !frameContains(playheadSourceMs)) {
            scrubPairDeadline.stop();
            webcamWaitMs = -1;
            webcamWaitAttempts = 0;
            scrubFramePaired = false;
            frameStale = true;
            queueScrubSeek();
            return;
        }
        // Two attempts are made, the second a millisecond later: a wait for 5000 seeks 5000, then
        // 5001. Another call after that gives up and reports the webcam track.
        if (webcamPlayer && !webcamFailed && webcamWaitAttempts <= 1) {
            const qint64 nudge = webcamWaitAttempts == 0 ? 0 : 1;
            ++webcamWaitAttempts;
            configureWebcamTrack();
            webcamRequestedMs = webcamWaitMs;
            // Bounded by the shorter of both tracks: with 8000 ms of webcam and 10000 ms of
            // recording, the last time is 7999.
            const qint64 last = std::max<qint64>(
                std::min(playbackInfo.webcamDurationMs, playbackInfo.durationMs) - 1, 0);
            webcamSeekGate->seek(std::clamp<qint64>(webcamWaitMs + nudge, 0, last));
            scrubPairDeadline.start(1000);
            return;
        }
        cancelScrubSeeking(true);
        webcamTimeout.stop();
        frameStale = true;
        captureFrameAction->setEnabled(false);
        showError(tr("Die Webcamspur liefert kein passendes Vorschaubild. Das Video kann erneut geöffnet oder die "
                     "Webcam ausgeblendet werden."),
                  Webcam);
        return;
    }
    scrubPairDeadline.stop();
    webcamWaitMs = -1;
    webcamWaitAttempts = 0;
    queueScrubSeek();
}

void VideoEditor::cancelScrubSeeking(bool resetRowPress)
{
    // Read before the flags are cleared, because thumbnails are resumed only if a scrub was really
    // active.
    const bool wasActive = scrubActive;
    ++scrubGeneration;
    scrubbing = false;
    scrubActive = false;
    scrubAwaitingFrame = false;
    scrubFramePaired = false;
    scrubSeekTimer.stop();
    scrubFrameDeadline.stop();
    scrubPairDeadline.stop();
    scrubFinalSeek = false;
    webcamWaitMs = -1;
    webcamWaitAttempts = 0;
    scrubRetries = 0;
    if (resetRowPress && mainFilmstrip)
        mainFilmstrip->abandonScrub();
    // Deferred to the event loop, so the caller finishes its own state changes before thumbnail
    // work goes on.
    if (wasActive)
        QTimer::singleShot(0, this, [this] { nextThumbnail(); });
}

} // namespace glimmora
