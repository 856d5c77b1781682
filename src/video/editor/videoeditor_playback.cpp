// Playback of the edited video: the main player, the clock that maps the
// timeline onto the playback source piece by piece, seeking, following the
// player while it plays, play and pause, and which decoded frames are shown.

#include "video/editor/playerseekgate_p.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"
#include "video/editor/videoeditorlog.h"
#include "video/editor/timelinetext.h"
#include "video/mediatracks.h"
#include "app/childprocess.h"

#include <QAudioOutput>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMediaMetaData>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// The largest lead a player may put on the first frame of a source: a few
// reordered frames, never a real gap in the file.
constexpr qint64 kFrameOffsetLimitUs = 500'000;
// How much of the piece being played a stream's frames may leave out at
// its end, and how much sooner than playing on would take the stream may
// end, before it counts as broken off. (Qt's FFmpeg back end plays the
// sound it has read ahead, about a second, before it ends a stream whose
// data broke off; a stream whose sound outlasts its pictures ends when it
// has played on.)
constexpr qint64 kEarlyEndFramesMarginMs = 1000;
constexpr qint64 kEarlyEndClockMarginMs = 500;

} // namespace

// --- wiring ------------------------------------------------------------------------

void VideoEditor::connectPlayback()
{
    mainSeekGate = new PlayerSeekGate(this);
    mainSeekGate->attach(player, videoSink);
    playbackTimer.setInterval(10);
    playbackTimer.setTimerType(Qt::PreciseTimer);
    connect(&playbackTimer, &QTimer::timeout, this, [this] { updatePlayback(); });

    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { playerStatusChanged(int(status)); });
    connect(player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { playerStateChanged(state == QMediaPlayer::PlayingState); });
    connect(player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& text) { playerErrorOccurred(int(error), text); });
    connect(player, &QMediaPlayer::tracksChanged, this, [this] {
        if (playbackPath.isEmpty() || player->source() != QUrl::fromLocalFile(playbackPath))
            return;
        if (!player->videoTracks().isEmpty())
            player->setActiveVideoTrack(0);
        configurePreviewAudio();
    });
    connect(player, &QMediaPlayer::positionChanged, this, [this] { updatePlayback(); });
    connect(videoSink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { acceptVideoFrame(frame); });

    thumbnailProcess.setProcessChannelMode(QProcess::SeparateChannels);
    endWithProgram(thumbnailProcess);
    thumbnailTimer.setSingleShot(true);
    connect(&thumbnailProcess, &QProcess::finished, this, &VideoEditor::finishThumbnail);
    connect(&thumbnailProcess, &QProcess::readyReadStandardError, this,
            [this] { thumbnailProcess.readAllStandardError(); });
    connect(&thumbnailTimer, &QTimer::timeout, this, [this] {
        if (thumbnailProcess.state() != QProcess::NotRunning)
            thumbnailProcess.kill();
    });

    scrubSeekTimer.setObjectName(QStringLiteral("videoScrubSeekTimer"));
    scrubSeekTimer.setSingleShot(true);
    scrubSeekTimer.setInterval(0);
    connect(&scrubSeekTimer, &QTimer::timeout, this, [this] { advanceScrubSeek(); });
    scrubFrameDeadline.setSingleShot(true);
    scrubFrameDeadline.setInterval(1000);
    connect(&scrubFrameDeadline, &QTimer::timeout, this, [this] { scrubDeadlineExpired(); });
    scrubPairDeadline.setObjectName(QStringLiteral("videoScrubPairDeadline"));
    scrubPairDeadline.setSingleShot(true);
    scrubPairDeadline.setInterval(1000);
    connect(&scrubPairDeadline, &QTimer::timeout, this, [this] { recoverScrubPair(); });
    connect(mainFilmstrip, &VideoFilmstrip::scrubbingChanged, this, [this](bool active) { setScrubbing(active); });

    webcamTimeout.setSingleShot(true);
    webcamTimeout.setInterval(10000);
    connect(&webcamTimeout, &QTimer::timeout, this, [this] { webcamTimedOut(); });

    connect(mediaDevices, &QMediaDevices::audioOutputsChanged, this, [this] { applyAudioOutputPreference(); });
    connect(clipGainBox, &QDoubleSpinBox::valueChanged, this, [this](double value) { setClipGain(value); });
}

// Everything the playback holds, let go before the editor is taken apart.
void VideoEditor::releasePlayback()
{
    playbackTimer.stop();
    scrubSeekTimer.stop();
    scrubFrameDeadline.stop();
    scrubPairDeadline.stop();
    player->setSource(QUrl());
    resetWebcamPlayback();
    stopPreviewAudio();
    cancelPreviewMix(pictureMix);
    cancelPreviewMix(soundMix);
    stopThumbnails();
}

// No source and no frame: what a load or close starts from.
void VideoEditor::emptyPlayback()
{
    playbackTimer.stop();
    player->stop();
    player->setSource(QUrl());
    mainSeekGate->reset();
    videoSink->setVideoFrame(QVideoFrame());
    resetWebcamPlayback();
    hasDisplayedFrame = false;
    displayedFrame = QVideoFrame();
    frameImagePending = false;
    frameStale = false;
    frameStartUs = -1;
    frameEndUs = -1;
    seekPending = false;
    awaitingSeekArrival = false;
    playerOffsetKnown = false;
    playerFrameOffsetUs = 0;
    playbackSourceFailed = false;
    playAfterReload = false;
    stopPreviewAudio();
    cancelPreviewMix(pictureMix);
    cancelPreviewMix(soundMix);
    directPlaybackSpans.clear();
    playbackPath.clear();
    playbackAudioTrack = -1;
}

// --- the segment clock -------------------------------------------------------------

int VideoEditor::playbackPieceCount() const
{
    return directPlaybackSpans.isEmpty() ? int(timeline.segments.size()) : int(directPlaybackSpans.size());
}

qint64 VideoEditor::pieceTimelineStart(int piece) const
{
    if (!directPlaybackSpans.isEmpty())
        return directPlaybackSpans.at(std::clamp<int>(piece, 0, int(directPlaybackSpans.size()) - 1)).timelineMs;
    // Past the last segment means the last one: the sum never reads beyond it.
    qint64 start = 0;
    const int before = std::clamp<int>(piece, 0, std::max<int>(0, int(timeline.segments.size()) - 1));
    for (int i = 0; i < before; ++i)
        start += timeline.segments.at(i).endMs - timeline.segments.at(i).startMs;
    return start;
}

qint64 VideoEditor::pieceSourceStart(int piece) const
{
    if (!directPlaybackSpans.isEmpty())
        return directPlaybackSpans.at(std::clamp<int>(piece, 0, int(directPlaybackSpans.size()) - 1)).sourceStartMs;
    if (timeline.segments.isEmpty())
        return 0;
    return timeline.segments.at(std::clamp<int>(piece, 0, int(timeline.segments.size()) - 1)).startMs;
}

qint64 VideoEditor::pieceSourceEnd(int piece) const
{
    if (!directPlaybackSpans.isEmpty())
        return directPlaybackSpans.at(std::clamp<int>(piece, 0, int(directPlaybackSpans.size()) - 1)).sourceEndMs;
    if (timeline.segments.isEmpty())
        return 0;
    return timeline.segments.at(std::clamp<int>(piece, 0, int(timeline.segments.size()) - 1)).endMs;
}

int VideoEditor::playbackSegmentAt(qint64 timelineMs) const
{
    if (directPlaybackSpans.isEmpty())
        return timeline.segmentAt(timelineMs);
    const auto after = std::upper_bound(directPlaybackSpans.cbegin(), directPlaybackSpans.cend(), timelineMs,
                                        [](qint64 t, const DirectPlaybackSpan& span) { return t < span.timelineMs; });
    return std::max<int>(0, int(after - directPlaybackSpans.cbegin()) - 1);
}

qint64 VideoEditor::playbackSourceTime(qint64 timelineMs, int segment) const
{
    const qint64 start = pieceSourceStart(segment);
    const qint64 length = pieceSourceEnd(segment) - start;
    return start + std::clamp<qint64>(timelineMs - pieceTimelineStart(segment), 0, std::max<qint64>(length, 0));
}

qint64 VideoEditor::playbackTimelineTime(int segment, qint64 sourceMs) const
{
    const qint64 start = pieceSourceStart(segment);
    const qint64 length = pieceSourceEnd(segment) - start;
    return pieceTimelineStart(segment) + std::clamp<qint64>(sourceMs - start, 0, std::max<qint64>(length, 0));
}

qint64 VideoEditor::editorCaptureSourceTime() const
{
    const int piece = playbackSegmentAt(playheadMs);
    if (piece < 0 || piece >= playbackPieceCount())
        return -1;
    qint64 source = playbackSourceTime(playheadMs, piece);
    if (playheadMs == timeline.durationMs()) {
        const qint64 frame = std::max<qint64>(1, std::llround(1000.0 / timeline.fps));
        source = std::max(source - frame, pieceSourceStart(piece));
    }
    return source;
}

qint64 VideoEditor::compositionTime() const
{
    if (scrubbing && scrubFramePaired)
        return scrubPairedTimelineMs;
    const qint64 p = std::clamp<qint64>(playheadMs, 0, std::max<qint64>(0, timeline.durationMs() - 1));
    if (!player || frameStale || frameStartUs < 0)
        return p;
    if (player->playbackState() != QMediaPlayer::PlayingState) {
        const int piece = playbackSegmentAt(p);
        const qint64 s = piece >= 0 ? playbackSourceTime(p, piece) : -1;
        if (hasDisplayedFrame && s >= 0 && frameStartUs <= s * 1000 + 1000 && s * 1000 < frameEndUs)
            return p;
    }
    const int i = playbackSegment;
    if (i < 0 || i >= playbackPieceCount())
        return p;
    const qint64 a = frameStartUs / 1000;
    if (a >= pieceSourceStart(i) && a < pieceSourceEnd(i))
        return playbackTimelineTime(i, a);
    return p;
}

// --- seeking and following ---------------------------------------------------------

void VideoEditor::movePlayer(qint64 sourceMs)
{
    // The gate already holds this position until the picture it awaits
    // (of a pause or the seek before) arrives: asking again is no new seek.
    // The player's position stays the old one until then, so a second
    // request for the same frame, e.g. at the end of playing, lands here.
    if (mainSeekGate->awaitingFrame() && mainSeekGate->heldSeekMs() == sourceMs)
        return;
    ++playerSeeks;
    lastPlayerSeekMs = sourceMs;
    mainSeekGate->seek(sourceMs);
    restartPlayingClock(sourceMs);
}

void VideoEditor::updateRowPlayheads()
{
    mainFilmstrip->setPlayhead(playheadMs);
    mainAudioRow->setPlayhead(playheadMs);
    for (auto it = mediaRows.cbegin(); it != mediaRows.cend(); ++it) {
        if (it.value() == mainFilmstrip)
            continue;
        if (auto* filmstrip = qobject_cast<VideoFilmstrip*>(it.value()))
            filmstrip->setPlayhead(playheadMs);
        else if (auto* audio = qobject_cast<VideoAudioTrack*>(it.value()))
            audio->setPlayhead(playheadMs);
    }
    overlayTrack->setPlayhead(playheadMs);
    zoomTrack->setPlayhead(playheadMs);
}

void VideoEditor::seek(qint64 timelineMs)
{
    if (canvasView)
        canvasView->cancelColorPick();
    if (timeline.segments.isEmpty())
        return;
    playheadMs = timelineMs < 0 ? 0 : std::min(timelineMs, timeline.durationMs());
    playbackSegment = playbackSegmentAt(playheadMs);
    const qint64 oldSourceMs = playheadSourceMs;
    playheadSourceMs = editorCaptureSourceTime();
    if (scrubActive && !scrubbing && playheadSourceMs != oldSourceMs)
        scrubFinalSeek = false;
    frameStale = !frameContains(playheadSourceMs);
    seekedWhilePaused = player->playbackState() != QMediaPlayer::PlayingState;
    awaitingSeekArrival = frameStale;

    // A failed player can no longer seek: the source is loaded anew and
    // the seek waits for it.
    reloadFailedSource();
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    // Until the source has shown its first frame a seek is not reliably
    // carried out (and the frame times cannot be read yet): keep it.
    if (playbackPath.isEmpty() || status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia
        || !playerOffsetKnown) {
        seekPending = true;
    } else if (scrubActive) {
        queueScrubSeek();
    } else {
        if (frameStale) {
            const qint64 target = std::min(playheadSourceMs + 1, playbackInfo.durationMs - 1);
            if (player->position() != target)
                movePlayer(target);
        }
        if (webcamPlayer && !webcamFailed && !loading)
            synchronizeWebcam(playheadSourceMs, true);
    }

    updateRowPlayheads();
    syncPreviewAudio(true);
    if (canvasView && canvasView->inVideoMode() && videoOpen())
        canvasView->refreshPreview();
    updateControls();
}

void VideoEditor::updatePlayback()
{
    const int pieces = playbackPieceCount();
    if (videoPath.isEmpty() || timeline.segments.isEmpty() || playbackSegment < 0 || playbackSegment >= pieces)
        return;
    const qint64 p = player->position();
    if (awaitingSeekArrival) {
        const qint64 tolerance = std::max<qint64>(2 * timeline.frameDurationMs(), 120);
        if (std::abs(p - playheadSourceMs) > tolerance)
            return;
        awaitingSeekArrival = false;
    }
    if (player->playbackState() != QMediaPlayer::PlayingState)
        return;

    // Qt's FFmpeg back end reports its stream's end as a leap of the
    // position to the source's end, also where the data broke off before it.
    // (Moving on smoothly, the position is not such an end: frames that lag
    // behind it still come.)
    if (p >= pieceSourceEnd(playbackSegment)
        && p - playbackSourceTime(playheadMs, playbackSegment) > kEarlyEndFramesMarginMs && failIfStreamEndedEarly())
        return;
    int i = playbackSegment;
    while (p >= pieceSourceEnd(i)) {
        if (i == pieces - 1) {
            playbackSegment = i;
            pause();
            seek(timeline.durationMs());
            return;
        }
        if (pieceSourceStart(i + 1) == pieceSourceEnd(i)) {
            ++i;
            continue;
        }
        playbackSegment = i;
        seek(pieceTimelineStart(i + 1));
        return;
    }
    playbackSegment = i;
    if (p < pieceSourceStart(i))
        return;
    playheadMs = playbackTimelineTime(i, p);
    syncPreviewAudio(false);
    toolsPanel->setPosition(playheadMs);
    // The player's position is read far more often than the playhead moves
    // a pixel along the rows: they repaint when it does (and when playing
    // stops).
    if (std::lround(mainFilmstrip->xFor(mainFilmstrip->playhead())) != std::lround(mainFilmstrip->xFor(playheadMs)))
        updateRowPlayheads();
    timeLabel->setText(videoTimeText(playheadMs, true) + QStringLiteral(" / ")
                       + videoTimeText(timeline.durationMs(), true));
}

void VideoEditor::togglePlayback()
{
    if (canvasView) {
        canvasView->cancelColorPick();
        canvasView->finishPresentationDrag();
        canvasView->commitPendingText();
    }
    if (toolsPanel)
        toolsPanel->finishGesture();
    if (playbackPath.isEmpty() || loading || exportDialogOpen || exportRunning() || hostBusy)
        return;
    const bool reload = playbackSourceFailed;
    if (!reload && player->playbackState() == QMediaPlayer::PlayingState) {
        pause();
        return;
    }
    if (scrubbing || scrubActive) {
        cancelScrubSeeking(true);
        seek(playheadMs);
    }
    if (playheadMs >= timeline.durationMs())
        seek(0);
    if (reload) {
        // The seeks above may have loaded the source already; playing
        // starts once it shows the playhead's frame.
        reloadFailedSource();
        playAfterReload = true;
        return;
    }
    playWithFreshAudio(player);
}

void VideoEditor::pause()
{
    if (player && player->playbackState() == QMediaPlayer::PlayingState) {
        player->pause();
        mainSeekGate->expectFrame();
    }
}

// --- the playback source -------------------------------------------------------------

void VideoEditor::installPlaybackSource(const QString& path, qint64 durationMs)
{
    playbackInfo.durationMs = mediaInfo.durationMs;
    playbackInfo.webcamStreamIndex = mediaInfo.webcamStreamIndex;
    playbackInfo.webcamVideoOrdinal = mediaInfo.webcamVideoOrdinal;
    playbackInfo.webcamDurationMs = mediaInfo.webcamDurationMs;
    if (durationMs >= 0) {
        playbackInfo.durationMs = durationMs;
        if (webcamUsable()) {
            // In a picture mix the webcam picture is the second video stream.
            playbackInfo.webcamDurationMs = durationMs;
            playbackInfo.webcamStreamIndex = 1;
            playbackInfo.webcamVideoOrdinal = 1;
        }
    }
    playButton->setText(tr("Abspielen"));
    playbackPath = path;
    playbackSourceLengthMs = durationMs;
    playbackSourceFailed = false;
    playAfterReload = false;
    seekPending = playheadMs >= 1 || editorCaptureSourceTime() > 0;
    playerOffsetKnown = false;
    playerFrameOffsetUs = 0;
    playingClock.invalidate();
    playingClockSourceMs = -1;
    player->setSource(QUrl::fromLocalFile(path));
    mainSeekGate->reset();
    configurePreviewAudio();
    resetWebcamPlayback();
    if (webcamUsable())
        startWebcamPlayback();
    acceptVideoFrame(videoSink->videoFrame());

    if (!thumbnailDir) {
        mainFilmstrip->clearThumbnails();
        thumbnailIndex = 0;
        thumbnailDir = std::make_unique<QTemporaryDir>();
        if (thumbnailDir->isValid())
            nextThumbnail();
    }
    updateControls();
    statusBar()->clearMessage();
    Q_EMIT editorStateChanged();
}

// Loads the playback source again after the player failed on it, keeping
// the playhead; false when nothing had failed.
bool VideoEditor::reloadFailedSource()
{
    if (!playbackSourceFailed || playbackPath.isEmpty())
        return false;
    const QString path = playbackPath;
    // The same source set again would be ignored. (Stopping offers the old
    // player's last frame once more.)
    player->setSource(QUrl());
    // The frame on screen stays until the new player shows the playhead's,
    // but it no longer tells where that player is: the pending seek must
    // move it. While playing only the playhead followed the player, so the
    // source time is taken from where it stands now.
    playheadSourceMs = editorCaptureSourceTime();
    frameStartUs = -1;
    frameEndUs = -1;
    frameStale = true;
    installPlaybackSource(path, playbackSourceLengthMs);
    return true;
}

// --- the player's reports --------------------------------------------------------------

// After an error GStreamer's pipeline delivers nothing more while the player
// may still report that it plays: stop following it, keep the last frame on
// the canvas and say what happened. The next play or seek loads the source
// anew.
void VideoEditor::playerErrorOccurred(int error, const QString& text)
{
    if (QMediaPlayer::Error(error) == QMediaPlayer::NoError)
        return;
    if (!playbackPath.isEmpty() && player->source() == QUrl::fromLocalFile(playbackPath))
        playbackSourceFailed = true;
    playAfterReload = false;
    seekPending = false;
    playbackTimer.stop();
    if (player->playbackState() == QMediaPlayer::PlayingState)
        player->pause();
    if (scrubActive)
        cancelScrubSeeking(true);
    awaitingSeekArrival = false;
    if (canvasView && videoOpen())
        canvasView->refreshPreview();
    updateControls();
    const QString message = tr("Die Vorschau konnte nicht abgespielt werden: %1").arg(text);
    setErrorNotice(message, Playback);
    Q_EMIT operationFailed(message);
}

// How far the player has played by the clock, in source time.
qint64 VideoEditor::playedSourceMs() const
{
    return playingClockSourceMs + (playingClock.isValid() ? playingClock.elapsed() : 0);
}

void VideoEditor::restartPlayingClock(qint64 sourceMs)
{
    playingClockSourceMs = sourceMs;
    if (player->playbackState() == QMediaPlayer::PlayingState)
        playingClock.start();
    else
        playingClock.invalidate();
}

// Whether the player's stream has ended (it says so, or its position says
// the source's end) well before the end of the piece being played: its
// frames stop short of it, and it ended sooner than playing on from its
// last frame (or from where it began playing or was moved) would take. A
// recording whose data breaks off mid-file ends the stream of either back
// end there, and without an error. The clock runs from the frame's
// arrival, so a busy machine's late frames or a frozen window make the
// stream look later, never earlier.
bool VideoEditor::playerStreamEndedEarly() const
{
    const int piece = playbackSegment;
    if (playingClockSourceMs < 0 || playbackSourceFailed || piece < 0 || piece >= playbackPieceCount())
        return false;
    qint64 end = pieceSourceEnd(piece);
    if (playbackInfo.durationMs > 0)
        end = std::min(end, playbackInfo.durationMs);
    // No frame since the source was loaded again reaches nowhere.
    const qint64 shownEndMs = hasDisplayedFrame && frameEndUs >= 0 ? frameEndUs / 1000 : -1;
    return end - shownEndMs > kEarlyEndFramesMarginMs && end - playedSourceMs() > kEarlyEndClockMarginMs;
}

// Stops on the frame shown and says so, as for a player's error, when the
// stream ended early: the playhead goes back to that frame, where Qt's
// FFmpeg back end has moved on with the sound it still had, and the next
// play or seek loads the source again.
bool VideoEditor::failIfStreamEndedEarly()
{
    if (!playerStreamEndedEarly())
        return false;
    qCDebug(videoEditorLog, "the stream ended early: frames to %lld us, played to %lld ms, piece to %lld ms",
            frameEndUs, playedSourceMs(),
            pieceSourceEnd(playbackSegment));
    const int piece = playbackSegment;
    const qint64 shownMs = frameStartUs / 1000;
    if (hasDisplayedFrame && frameStartUs >= 0 && shownMs >= pieceSourceStart(piece) && shownMs < pieceSourceEnd(piece)
        && playbackTimelineTime(piece, shownMs) < playheadMs) {
        playheadMs = playbackTimelineTime(piece, shownMs);
        updateRowPlayheads();
    }
    playerErrorOccurred(int(QMediaPlayer::ResourceError),
                        tr("Die Videodaten brechen bei %1 ab.").arg(videoTimeText(playheadMs, true)));
    return true;
}

void VideoEditor::playerStatusChanged(int value)
{
    const auto status = QMediaPlayer::MediaStatus(value);
    if (status == QMediaPlayer::LoadedMedia) {
        if (player->playbackState() == QMediaPlayer::PlayingState)
            return;
        player->pause(); // shows the first frame
        // A loaded pipeline may drop that picture; the gate then asks again.
        if (!hasDisplayedFrame)
            mainSeekGate->expectFrame(player->position());
        // A pending seek waits for that first frame (see acceptVideoFrame).
        if (seekPending && playerOffsetKnown) {
            seekPending = false;
            seek(playheadMs);
        }
        return;
    }
    if (status != QMediaPlayer::EndOfMedia)
        return;
    // A failed pipeline ends its stream after the error: that is not the
    // end of the edit.
    if (loading || !videoOpen() || scrubbing || scrubActive || seekedWhilePaused || playbackSourceFailed)
        return;
    // Nor is the end of a stream whose data broke off (GStreamer ends it
    // there without an error).
    if (failIfStreamEndedEarly())
        return;
    if (!directPlaybackSpans.isEmpty() && playbackSegment + 1 < directPlaybackSpans.size()) {
        const qint64 generation = loadGeneration;
        const qint64 next = directPlaybackSpans.at(playbackSegment + 1).timelineMs;
        QTimer::singleShot(0, this, [this, generation, next] {
            if (generation != loadGeneration || seekedWhilePaused
                || player->mediaStatus() != QMediaPlayer::EndOfMedia)
                return;
            seek(next);
            playWithFreshAudio(player);
        });
        return;
    }
    playheadMs = timeline.durationMs();
    updateRowPlayheads();
    updateControls();
}

void VideoEditor::playerStateChanged(bool playing)
{
    // The clock runs from where the player stands (or, while its seek is
    // still on the way, from where it was sent) and stops with it.
    if (playing) {
        restartPlayingClock(std::max(player->position(), playheadSourceMs));
    } else if (playingClock.isValid()) {
        playingClockSourceMs = playedSourceMs();
        playingClock.invalidate();
    }
    if (playing) {
        canvasView->cancelColorPick();
        canvasView->setPresentationElementHoverEnabled(false);
    } else {
        canvasView->setPresentationElementHoverEnabled(!hostBusy);
    }
    playButton->setText(playing ? tr("Pause") : tr("Abspielen"));
    const QString tip = playing ? tr("Videovorschau pausieren (Leertaste)") : tr("Videovorschau abspielen (Leertaste)");
    playButton->setToolTip(tip);
    playButton->setAccessibleName(tip);
    refreshAppearance();

    if (playing) {
        if (scrubbing) {
            cancelScrubSeeking(true);
            seek(playheadMs);
        } else {
            const bool wasActive = scrubActive;
            cancelScrubSeeking(true);
            if (wasActive)
                seek(playheadMs);
        }
        seekedWhilePaused = false;
        if (webcamPlayer) {
            if (!webcamFailed && !loading)
                synchronizeWebcam(player->position(), true);
            webcamPlayer->play();
        }
        playbackTimer.start();
    } else {
        if (webcamPlayer && webcamPlayer->playbackState() == QMediaPlayer::PlayingState) {
            webcamPlayer->pause();
            if (webcamSeekGate)
                webcamSeekGate->expectFrame();
        }
        playbackTimer.stop();
        updateRowPlayheads();
        acceptVideoFrame(videoSink->videoFrame());
    }
    syncPreviewAudio(true);
}

// --- which frame is shown ----------------------------------------------------------------

bool VideoEditor::frameContains(qint64 sourceMs) const
{
    return hasDisplayedFrame && frameStartUs >= 0 && frameStartUs <= (sourceMs + 1) * 1000
        && sourceMs * 1000 < frameEndUs;
}

void VideoEditor::acceptVideoFrame(const QVideoFrame& frame)
{
    if (!frame.isValid() || loading || playbackPath.isEmpty() || mediaInfo.displaySize.width() < 0
        || mediaInfo.displaySize.height() < 0 || player->source() != QUrl::fromLocalFile(playbackPath))
        return;
    // A failed player can still hand over frames it decoded before the
    // error, past the one the editor stopped on and the playhead: the
    // canvas keeps its frame until the source is loaded again.
    if (playbackSourceFailed)
        return;

    if (!playerOffsetKnown) {
        // Until the source has loaded, the sink may still hold a frame of
        // the one before.
        const QMediaPlayer::MediaStatus status = player->mediaStatus();
        if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia
            || status == QMediaPlayer::InvalidMedia)
            return;
        // The first frame of a source is the file's first frame; with
        // B-frames GStreamer reports it (and every later one) a few frames
        // late. That lead comes off every frame time, so the covers rule
        // and the pairing compare real source times.
        playerOffsetKnown = true;
        const qint64 first = frame.startTime();
        playerFrameOffsetUs = first > 0 && first <= kFrameOffsetLimitUs ? first : 0;
        if (seekPending || playAfterReload) {
            const qint64 generation = loadGeneration;
            QTimer::singleShot(0, this, [this, generation] {
                if (generation != loadGeneration || playbackPath.isEmpty())
                    return;
                if (seekPending) {
                    seekPending = false;
                    seek(playheadMs);
                }
                // A play that had to load the source again goes on now.
                if (playAfterReload && !playbackSourceFailed) {
                    playAfterReload = false;
                    playWithFreshAudio(player);
                }
            });
        }
    }

    const qint64 start = frame.startTime() - playerFrameOffsetUs;
    const qint64 reportedEnd = frame.endTime() - playerFrameOffsetUs;
    const qint64 end = reportedEnd > start ? reportedEnd : start + timeline.frameDurationMs() * 1000;
    const auto covers = [start, end](qint64 s) { return start >= 0 && start <= (s + 1) * 1000 && s * 1000 < end; };

    const bool playing = player->playbackState() == QMediaPlayer::PlayingState;
    const bool scrubFrame = scrubAwaitingFrame;
    if (scrubFrame) {
        if (!covers(scrubTargetSourceMs))
            return;
    } else if (frameStale || (!playing && seekedWhilePaused)) {
        if (!covers(playheadSourceMs))
            return;
    }
    // While playing, a frame beyond the piece being played belongs to a
    // cut range or to a piece that is not reached yet: never shown.
    const int pieces = playbackPieceCount();
    if (playing && playbackSegment >= 0 && playbackSegment < pieces
        && (pieceSourceStart(playbackSegment) * 1000 >= end || start >= pieceSourceEnd(playbackSegment) * 1000))
        return;

    const bool fresh = !(hasDisplayedFrame && frame == displayedFrame);

    if (scrubFrame) {
        const int piece = scrubTargetSegment;
        if (piece < 0 || piece >= pieces || piece != playbackSegmentAt(scrubTargetTimelineMs))
            return;
        const qint64 sourceMs = std::clamp<qint64>(start / 1000, pieceSourceStart(piece),
                                                   std::max(pieceSourceStart(piece), pieceSourceEnd(piece) - 1));
        scrubPairedTimelineMs = playbackTimelineTime(piece, sourceMs);
        scrubAwaitingFrame = false;
        scrubFramePaired = true;
        scrubFrameDeadline.stop();
        scrubRetries = 0;
    }

    if (fresh) {
        if (start != frameStartUs)
            canvasView->cancelColorPick();
        displayedFrame = frame;
        // Its picture is made where it is needed: by the preview job, off
        // the GUI thread, or once by a synchronous user.
        frameImagePending = true;
        ++frameSerial;
        frameStartUs = start;
        hasDisplayedFrame = true;
        frameEndUs = end;
        if (playing)
            restartPlayingClock(start / 1000);
    }
    frameStale = scrubActive ? !frameContains(playheadSourceMs) : false;
    if (webcamPlayer && !webcamFailed && !loading)
        synchronizeWebcam(webcamSourceTime(), false);
    refreshCaptureCommand();
    canvasView->refreshPreview();
    // The frame that reaches the end of the piece being played is its last
    // one: the cut's seek goes out now. Waiting for the player's position
    // to pass the end would add a frame's time to every cut. The seek is
    // queued so that the sink has finished handing this frame over.
    const int piece = playbackSegment;
    if (playing && fresh && !scrubActive && piece >= 0 && piece + 1 < pieces
        && end >= pieceSourceEnd(piece) * 1000 && pieceSourceStart(piece + 1) != pieceSourceEnd(piece)) {
        const qint64 generation = loadGeneration;
        QMetaObject::invokeMethod(
            this,
            [this, piece, generation] {
                // Paused, sought, reloaded or past the cut already: nothing to do.
                if (generation == loadGeneration && playbackSegment == piece && !awaitingSeekArrival && !scrubActive
                    && player->playbackState() == QMediaPlayer::PlayingState && piece + 1 < playbackPieceCount())
                    seek(pieceTimelineStart(piece + 1));
            },
            Qt::QueuedConnection);
    }
    if (scrubActive && !scrubAwaitingFrame && !scrubSeekTimer.isActive())
        scrubSeekTimer.start();
}

bool VideoEditor::currentFrameReady() const
{
    if (playbackPath.isEmpty() || !hasDisplayedFrame || scrubbing || scrubActive || frameStale)
        return false;
    if (previewHasWebcam(compositionTime()) && timeline.presentation.webcam.visible)
        return webcamFrameAt(webcamSourceTime()) != nullptr;
    return true;
}

void VideoEditor::refreshCaptureCommand()
{
    captureFrameAction->setEnabled(!loading && !exportDialogOpen && !exportRunning() && videoOpen()
                                   && currentFrameReady());
}

} // namespace glimmora
