// The separately recorded webcam picture: a second player on the playback
// file with the webcam's video track, kept in step with the main frame, and
// a small buffer of its decoded frames.

#include "video/editor/playerseekgate_p.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_playback_p.h"
#include "video/mediatracks.h"

#include <QAction>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr qint64 kWebcamBufferBytes = 32 * 1024 * 1024;
// A first frame reported later than half a second is not taken as a constant delay; see
// acceptWebcamFrame.
constexpr qint64 kFrameOffsetLimitUs = 500'000;

// Frame numbers at rate `fps`, rounded half away from zero.
qint64 frameNumber(double value)
{
    return qint64(std::llround(value));
}

} // namespace

// How many decoded frames fit the byte budget at 4 bytes per pixel, kept between 1 and 4. 1280×720
// would allow 9 and gets 4, 2560×1440 gets 2 and 3840×2160 gets 1. The lower bound on the bytes
// avoids a division by zero for an empty size.
int webcamBufferCapacity(QSize webcamSize)
{
    const qint64 bytes = std::max<qint64>(qint64(webcamSize.width()) * webcamSize.height() * 4, 1);
    const qint64 frames = kWebcamBufferBytes / bytes;
    return int(std::clamp<qint64>(frames, 1, 4));
}

// Now and then Qt's GStreamer back end gives the webcam player the screen's
// stream, whichever video track it is set to (and on a busy machine has
// been seen to go over to it while playing). A frame of the screen's size
// (where the two differ) is never shown. The back end changes a paused
// player's track only once it plays, and a few come after every change,
// from before it: a second's worth in a row while it plays and the player
// is made anew (see reloadWebcamPlayer). Whether `frame` is such a frame.
bool VideoEditor::webcamFrameOfOtherTrack(const QVideoFrame& frame)
{
    // Frames report their size before rotation, so a quarter turn swaps the sides before the
    // comparison with the display sizes.
    QSize size = frame.size();
    if (frame.rotationAngle() == QVideoFrame::Rotation90 || frame.rotationAngle() == QVideoFrame::Rotation270)
        size.transpose();
    // Any frame that is not clearly the screen's breaks the run. If webcam and screen have the
    // same size they cannot be told apart, and the frame passes.
    if (size == mediaInfo.webcamSize || size != mediaInfo.displaySize) {
        webcamScreenFrames = 0;
        return false;
    }
    // The order of the conditions matters: a paused player's frames are rejected without being
    // counted. At 30 fps the 30th such frame in a row triggers the reload, at 5 fps the 10th.
    if (webcamPlayer->playbackState() != QMediaPlayer::PlayingState
        || ++webcamScreenFrames < std::max(qRound(mediaInfo.webcamFps), 10))
        return true;
    reloadWebcamPlayer(tr("Die Webcamspur liefert kein passendes Vorschaubild. Das Video kann erneut geöffnet oder "
                          "die Webcam ausgeblendet werden."));
    return true;
}

// A webcam player that shows the wrong stream or fails (the same back end's
// pipeline now and then ends with an internal data stream error) is made
// anew, twice at the most for one source; after that the webcam preview
// fails with `message`.
void VideoEditor::reloadWebcamPlayer(const QString& message)
{
    // Errors and wrong frames can come in bursts; one pending reload covers them all.
    if (webcamReloadPending || webcamFailed)
        return;
    webcamReloadPending = true;
    // Not from within the player's own signal.
    const quint64 generation = webcamGeneration;
    QTimer::singleShot(0, this, [this, generation, message] {
        // If the playback was reset in the meantime the generation has moved on, and this request
        // no longer concerns the current player.
        if (generation != webcamGeneration || !webcamPlayer)
            return;
        webcamReloadPending = false;
        // The count is saved across the reset, which sets it to zero; without that the limit of
        // two would not be reached.
        const int reloads = webcamReloads;
        if (reloads >= 2) {
            failWebcam(message);
            return;
        }
        resetWebcamPlayback();
        webcamReloads = reloads + 1;
        startWebcamPlayback();
    });
}

bool VideoEditor::webcamUsable() const
{
    return mediaInfo.hasEditableWebcam();
}

int VideoEditor::webcamCapacity() const
{
    return webcamBufferCapacity(mediaInfo.webcamSize);
}

void VideoEditor::startWebcamPlayback()
{
    // Expects that resetWebcamPlayback has cleared any earlier player, since the pointers are
    // simply overwritten. Signals and seek gate are connected before the source is set, so nothing
    // the loading reports is missed.
    webcamPlayer = new QMediaPlayer(this);
    webcamPlayer->setObjectName(QStringLiteral("videoWebcamPlayer"));
    webcamSink = new QVideoSink(this);
    webcamSink->setObjectName(QStringLiteral("videoWebcamSink"));
    // Captured with the frame handler, so frames delivered after a reset or a change of video can
    // be recognised as old and dropped.
    const quint64 generation = webcamGeneration;
    const QString path = videoPath;
    connect(webcamSink, &QVideoSink::videoFrameChanged, this,
            [this, generation, path](const QVideoFrame& frame) { acceptWebcamFrame(frame, generation, path); });
    connect(webcamPlayer, &QMediaPlayer::tracksChanged, this, [this] { configureWebcamTrack(); });
    connect(webcamPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::LoadedMedia)
            return;
        configureWebcamTrack();
        if (webcamPlayer && !webcamFailed && !loading)
            synchronizeWebcam(player->position(), true);
        if (!webcamPlayer)
            return;
        // Once loaded, the webcam player takes over the main player's state, so it joins a
        // playback that is already running.
        if (player->playbackState() == QMediaPlayer::PlayingState)
            webcamPlayer->play();
        else
            webcamPlayer->pause();
    });
    connect(webcamPlayer, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error == QMediaPlayer::NoError)
            return;
        reloadWebcamPlayer(tr("Die Webcamspur konnte nicht als Vorschau abgespielt werden: %1").arg(text));
    });
    webcamSeekGate = new PlayerSeekGate(this);
    webcamSeekGate->attach(webcamPlayer, webcamSink);
    webcamPlayer->setSource(QUrl::fromLocalFile(playbackPath));
    // Ten seconds for a fitting frame to arrive; acceptWebcamFrame stops the timer when one covers
    // the wanted time.
    webcamTimeout.start(10000);
}

void VideoEditor::resetWebcamPlayback()
{
    // Raised before anything else, so callbacks still queued from the old player or an earlier
    // reload no longer match.
    ++webcamGeneration;
    webcamTimeout.stop();
    webcamFrames.clear();
    webcamFailed = false;
    webcamRequestedMs = -1;
    webcamOffsetKnown = false;
    webcamFrameOffsetUs = 0;
    webcamReloads = 0;
    webcamReloadPending = false;
    webcamScreenFrames = 0;
    if (webcamPlayer) {
        // The connections go first, so stopping the player and clearing its source do not call
        // back into the editor halfway through the teardown.
        webcamPlayer->disconnect(this);
        webcamPlayer->stop();
        webcamPlayer->setVideoOutput(nullptr);
        webcamPlayer->setSource(QUrl());
        webcamPlayer->deleteLater();
        webcamPlayer = nullptr;
    }
    if (webcamSink) {
        webcamSink->disconnect(this);
        webcamSink->deleteLater();
        webcamSink = nullptr;
    }
    if (webcamSeekGate) {
        webcamSeekGate->attach(nullptr, nullptr);
        webcamSeekGate->deleteLater();
        webcamSeekGate = nullptr;
    }
}

void VideoEditor::configureWebcamTrack()
{
    if (!webcamPlayer || !webcamUsable() || webcamPlayer->source() != QUrl::fromLocalFile(playbackPath))
        return;
    const int ordinal = playbackInfo.webcamVideoOrdinal;
    // The track list may not be complete yet; a later tracksChanged or load signal calls this
    // again.
    if (ordinal < 0 || webcamPlayer->videoTracks().size() <= ordinal)
        return;
    webcamPlayer->setActiveAudioTrack(-1);
    if (webcamPlayer->activeVideoTrack() != ordinal) {
        // The output is detached before the switch, so frames of the previous track do not land in
        // the emptied buffer. Forgetting the requested position lets synchronizeWebcam seek to the
        // same time again.
        webcamPlayer->setVideoOutput(nullptr);
        webcamFrames.clear();
        webcamRequestedMs = -1;
        webcamPlayer->setActiveVideoTrack(ordinal);
    }
    if (webcamPlayer->videoSink() != webcamSink) {
        // Clears the picture left in the sink; the invalid frame this sends is turned away by
        // acceptWebcamFrame.
        webcamSink->setVideoFrame(QVideoFrame());
        webcamPlayer->setVideoOutput(webcamSink);
    }
}

void VideoEditor::acceptWebcamFrame(const QVideoFrame& frame, quint64 generation, const QString& path)
{
    if (generation != webcamGeneration || path != videoPath || !frame.isValid() || loading || !webcamPlayer
        || !webcamUsable() || webcamPlayer->source() != QUrl::fromLocalFile(playbackPath)
        || webcamPlayer->activeVideoTrack() != playbackInfo.webcamVideoOrdinal || frame.startTime() < 0)
        return;
    if (webcamFrameOfOtherTrack(frame))
        return;
    QSize size = frame.size();
    if (frame.rotationAngle() == QVideoFrame::Rotation90 || frame.rotationAngle() == QVideoFrame::Rotation270)
        size.transpose();
    // The check above only catches the screen's size; frames of other unexpected sizes are dropped
    // here.
    if (size != mediaInfo.webcamSize)
        return;

    if (!webcamOffsetKnown) {
        // As for the main picture: the webcam stream's first frame tells
        // how late the player reports its frames.
        webcamOffsetKnown = true;
        const qint64 first = frame.startTime();
        // A first frame at 33000 µs shifts all later ones back by that much, so the stream starts
        // at 0. At 700000 µs nothing is shifted.
        webcamFrameOffsetUs = first > 0 && first <= kFrameOffsetLimitUs ? first : 0;
    }
    const qint64 start = std::max<qint64>(0, frame.startTime() - webcamFrameOffsetUs);
    const qint64 reportedEnd = frame.endTime() - webcamFrameOffsetUs;
    // A frame without a usable end time lasts one frame period, 40000 µs at 25 fps; the minimum
    // rate of 1 prevents a division by zero.
    const qint64 end = reportedEnd > start ? reportedEnd
                                           : start + std::llround(1'000'000.0 / std::max(mediaInfo.webcamFps, 1.0));

    auto same = std::find_if(webcamFrames.begin(), webcamFrames.end(),
                             [start](const WebcamFrame& buffered) { return buffered.startUs == start; });
    // One entry per start time: a repeated frame is ignored, while a different picture replaces
    // the old entry and drops its converted image.
    if (same != webcamFrames.end()) {
        if (!(same->frame == frame))
            *same = WebcamFrame{frame, start, end, QImage(), ++webcamFrameSerial};
    } else {
        webcamFrames.append(WebcamFrame{frame, start, end, QImage(), ++webcamFrameSerial});
        std::sort(webcamFrames.begin(), webcamFrames.end(),
                  [](const WebcamFrame& a, const WebcamFrame& b) { return a.startUs < b.startUs; });
        const int capacity = webcamCapacity();
        const qint64 wanted = webcamSourceTime() * 1000;
        const bool playing = player->playbackState() == QMediaPlayer::PlayingState;
        // While playing the oldest frame goes, as time moves forward. When paused the end farther
        // from the wanted time goes: with 100000 wanted, 0 first and 133000 last, the first is
        // dropped.
        while (webcamFrames.size() > capacity) {
            const qint64 firstDistance = std::abs(webcamFrames.first().startUs - wanted);
            const qint64 lastDistance = std::abs(webcamFrames.last().startUs - wanted);
            if (playing || firstDistance > lastDistance)
                webcamFrames.removeFirst();
            else
                webcamFrames.removeLast();
        }
    }

    refreshCaptureCommand();
    if (webcamFrameAt(webcamSourceTime()))
        webcamTimeout.stop();
    canvasView->refreshPreview();
    queueScrubSeek();
}

void VideoEditor::failWebcam(const QString& message)
{
    // Set before the preview is refreshed, because webcamFrameAt returns nothing from then on.
    // resetWebcamPlayback lifts it again.
    webcamFailed = true;
    webcamTimeout.stop();
    webcamFrames.clear();
    canvasView->refreshPreview();
    updateControls();
    setErrorNotice(message, Webcam);
    Q_EMIT operationFailed(message);
}

void VideoEditor::webcamTimedOut()
{
    if (loading)
        return;
    // The timeout counts as a failure only if a visible webcam picture is due at this moment and
    // either it or the main frame is missing.
    const qint64 t = compositionTime();
    if (webcamUsable() && hasCameraPicture(playbackInfo.tracks, t) && timeline.presentation.webcam.visible
        && (!hasDisplayedFrame || !webcamFrameAt(webcamSourceTime()))) {
        failWebcam(tr("Die Webcamspur liefert kein passendes Vorschaubild. Das Video kann erneut geöffnet oder die "
                      "Webcam ausgeblendet werden."));
    }
}

void VideoEditor::synchronizeWebcam(qint64 sourceMs, bool force)
{
    const qint64 t = compositionTime();
    if (!webcamUsable() || !hasCameraPicture(playbackInfo.tracks, t)) {
        webcamTimeout.stop();
        return;
    }
    configureWebcamTrack();
    if (!webcamPlayer || webcamPlayer->activeVideoTrack() != playbackInfo.webcamVideoOrdinal)
        return;
    // A buffered frame that covers the time makes a seek unnecessary.
    if (webcamFrameAt(sourceMs)) {
        webcamTimeout.stop();
        return;
    }
    // Without force a running timer is left to run on, so a series of requests cannot keep putting
    // off the failure.
    if ((force || !webcamTimeout.isActive()) && timeline.presentation.webcam.visible)
        webcamTimeout.start(10000);
    if (sourceMs == webcamRequestedMs)
        return;
    // Two webcam frames, but at least 80 ms: 30 fps gives 80, 10 fps gives 200. Drift within this
    // is accepted while playing; a paused or forced request seeks regardless.
    const qint64 tolerance = std::max<qint64>(std::llround(2000.0 / std::max(mediaInfo.webcamFps, 1.0)), 80);
    if (std::abs(webcamPlayer->position() - sourceMs) <= tolerance && !force
        && player->playbackState() == QMediaPlayer::PlayingState)
        return;
    webcamRequestedMs = sourceMs;
    // Milliseconds cut off the fraction: a frame starting at 33.333 ms is asked for as 33, which
    // lies before it, and 34 lies inside. The cap keeps the target before the end of the shorter
    // stream.
    webcamSeekGate->seek(
        std::min(sourceMs + 1, std::min(playbackInfo.webcamDurationMs, playbackInfo.durationMs) - 1));
}

// The pointer leads into the buffer and holds only until the buffer next changes.
const VideoEditor::WebcamFrame* VideoEditor::webcamFrameAt(qint64 sourceMs) const
{
    if (!webcamUsable() || webcamFailed)
        return nullptr;
    const double r = mediaInfo.fps;
    const qint64 lastRaw = frameNumber(playbackInfo.durationMs * r / 1000.0) - 1;
    const qint64 last = std::max<qint64>(lastRaw, 0);
    const qint64 webcamEnd = frameNumber(playbackInfo.webcamDurationMs * r / 1000.0);
    // Times are compared as frame numbers of the main video, so small differences between the
    // streams' time stamps vanish. At 30 fps, 5000 ms is frame 150, and a 10000 ms file ends with
    // frame 299.
    const qint64 target = std::min(frameNumber(sourceMs * r / 1000.0), last);
    // Covers a webcam stream that is one frame shorter. With 10000 ms of video and 9967 ms of
    // webcam at 30 fps, webcamEnd is 299, the last main frame, and the webcam frame ending at 299
    // is shown for it too.
    const bool tail = webcamEnd == lastRaw && lastRaw == target;
    // Searched from the latest start, so where rounding makes two frames overlap the later one
    // wins.
    for (auto it = webcamFrames.crbegin(); it != webcamFrames.crend(); ++it) {
        const qint64 a = frameNumber(it->startUs * r / 1'000'000.0);
        const qint64 b = frameNumber(it->endUs * r / 1'000'000.0);
        if ((a <= target && target < b) || (tail && b == webcamEnd))
            return &*it;
    }
    return nullptr;
}

QImage VideoEditor::webcamImageAt(qint64 sourceMs) const
{
    const WebcamFrame* found = webcamFrameAt(sourceMs);
    if (!found)
        return {};
    auto* entry = const_cast<WebcamFrame*>(found); // the buffer is mutable: the image is a cache
    // The conversion is put off until a frame is actually shown and done once per buffered frame.
    if (entry->image.isNull())
        entry->image = playerFramePicture(entry->frame, QSize(-1, -1), mediaInfo.webcamColors);
    return entry->image;
}

qint64 VideoEditor::webcamSourceTime() const
{
    // The webcam follows the main frame actually on screen, even a stale one during scrubbing, so
    // both pictures belong to the same moment. Otherwise the editor's capture time is used.
    if (hasDisplayedFrame && (!frameStale || scrubActive) && frameStartUs >= 0)
        return frameStartUs / 1000;
    return editorCaptureSourceTime();
}

bool VideoEditor::previewHasWebcam(qint64 timelineMs) const
{
    return webcamUsable() && hasCameraPicture(playbackInfo.tracks, timelineMs);
}

} // namespace glimmora
