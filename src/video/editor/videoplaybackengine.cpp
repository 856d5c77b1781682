// Playback of the edited video: the main player, the clock that maps the
// timeline onto the playback source piece by piece, seeking, following the
// player while it plays, play and pause, and which decoded frames are shown.

#include "video/editor/videoplaybackengine.h"

#include "video/editor/playerseekgate_p.h"
#include "video/editor/timelinetext.h"
#include "video/editor/videoeditorlog.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/videotimeline.h"

#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTemporaryDir>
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
constexpr qint64 frameOffsetLimitUs = 500'000;
// How much of the piece being played a stream's frames may leave out at
// its end, and how much sooner than playing on would take the stream may
// end, before it counts as broken off. (Qt's FFmpeg back end plays the
// sound it has read ahead, about a second, before it ends a stream whose
// data broke off; a stream whose sound outlasts its pictures ends when it
// has played on.)
constexpr qint64 earlyEndFramesMarginMs = 1000;
constexpr qint64 earlyEndClockMarginMs = 500;

} // namespace

// --- wiring ------------------------------------------------------------------------

VideoPlaybackEngine::VideoPlaybackEngine(const VideoTimeline& timeline, QObject* parent)
    : QObject(parent)
    , m_timeline(timeline)
{
    m_player = new QMediaPlayer(this);
    m_audioOutput = new QAudioOutput(this);
    m_audioOutput->setVolume(0.8f);
    m_player->setAudioOutput(m_audioOutput);
    m_mediaDevices = new QMediaDevices(this);
    m_videoSink = new QVideoSink(this);
    m_player->setVideoOutput(m_videoSink);

    m_mainSeekGate = new PlayerSeekGate(this);
    m_mainSeekGate->attach(m_player, m_videoSink);
    m_playbackTimer.setInterval(10);
    m_playbackTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_playbackTimer, &QTimer::timeout, this, [this] { followPlayer(); });

    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { playerStatusChanged(int(status)); });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { playerStateChanged(state == QMediaPlayer::PlayingState); });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& text) { playerErrorOccurred(int(error), text); });
    connect(m_player, &QMediaPlayer::tracksChanged, this, [this] {
        if (m_playbackPath.isEmpty() || m_player->source() != QUrl::fromLocalFile(m_playbackPath))
            return;
        if (!m_player->videoTracks().isEmpty())
            m_player->setActiveVideoTrack(0);
        configurePreviewAudio();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this] { followPlayer(); });
    connect(m_videoSink, &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) { acceptVideoFrame(frame); });

    m_scrubSeekTimer.setObjectName(QStringLiteral("videoScrubSeekTimer"));
    m_scrubSeekTimer.setSingleShot(true);
    m_scrubSeekTimer.setInterval(0);
    connect(&m_scrubSeekTimer, &QTimer::timeout, this, [this] { advanceScrub(); });
    m_scrubFrameDeadline.setSingleShot(true);
    m_scrubFrameDeadline.setInterval(1000);
    connect(&m_scrubFrameDeadline, &QTimer::timeout, this, [this] { scrubDeadlineExpired(); });
    m_scrubPairDeadline.setObjectName(QStringLiteral("videoScrubPairDeadline"));
    m_scrubPairDeadline.setSingleShot(true);
    m_scrubPairDeadline.setInterval(1000);
    connect(&m_scrubPairDeadline, &QTimer::timeout, this, [this] { recoverScrubPair(); });

    m_webcamTimeout.setSingleShot(true);
    m_webcamTimeout.setInterval(10000);
    connect(&m_webcamTimeout, &QTimer::timeout, this, [this] { webcamTimedOut(); });

    connect(m_mediaDevices, &QMediaDevices::audioOutputsChanged, this, [this] { applyAudioOutputPreference(); });
}

VideoPlaybackEngine::~VideoPlaybackEngine()
{
    // Nothing the players still report may reach an engine being taken apart.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    release();
    m_player->stop();
}

void VideoPlaybackEngine::release()
{
    m_playbackTimer.stop();
    m_scrubSeekTimer.stop();
    m_scrubFrameDeadline.stop();
    m_scrubPairDeadline.stop();
    m_player->setSource(QUrl());
    resetWebcamPlayback();
    dropWebcamCopy(m_recordingWebcam);
    stopPreviewAudio();
    cancelPreviewMix(m_pictureMix);
    cancelPreviewMix(m_soundMix);
}

void VideoPlaybackEngine::empty()
{
    m_playbackTimer.stop();
    m_player->stop();
    m_player->setSource(QUrl());
    m_mainSeekGate->reset();
    m_videoSink->setVideoFrame(QVideoFrame());
    resetWebcamPlayback();
    // A recording opened again may have changed: its webcam stream is
    // copied anew.
    dropWebcamCopy(m_recordingWebcam);
    m_hasDisplayedFrame = false;
    m_displayedFrame = QVideoFrame();
    m_frameImagePending = false;
    m_frameStale = false;
    m_frameStartUs = -1;
    m_frameEndUs = -1;
    m_seekPending = false;
    m_awaitingSeekArrival = false;
    m_playerOffsetKnown = false;
    m_playerFrameOffsetUs = 0;
    m_playbackSourceFailed = false;
    m_playAfterReload = false;
    stopPreviewAudio();
    cancelPreviewMix(m_pictureMix);
    cancelPreviewMix(m_soundMix);
    m_directPlaybackSpans.clear();
    m_playbackPath.clear();
    m_playbackAudioTrack = -1;
}

void VideoPlaybackEngine::setRecording(const QString& path, const VideoMediaInfo& info)
{
    m_videoPath = path;
    m_mediaInfo = info;
    m_playbackInfo = info;
}

void VideoPlaybackEngine::detachSource()
{
    m_directPlaybackSpans.clear();
    m_playbackPath.clear();
    m_blankFrame = QImage();
}

void VideoPlaybackEngine::forgetFrame()
{
    m_frameImage = QImage();
    m_hasDisplayedFrame = false;
    m_frameStale = false;
    m_frameStartUs = m_frameEndUs = -1;
}

void VideoPlaybackEngine::rewind()
{
    m_playheadMs = 0;
    m_playheadSourceMs = 0;
    m_playbackSegment = 0;
}

void VideoPlaybackEngine::resetSeeking()
{
    cancelScrubbing(true);
    m_seekedWhilePaused = false;
}

bool VideoPlaybackEngine::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

// --- times ----------------------------------------------------------------------------

qint64 VideoPlaybackEngine::captureSourceTime() const
{
    const VideoPlaybackClock pieces = clock();
    const int piece = pieces.pieceAt(m_playheadMs);
    if (piece < 0 || piece >= pieces.pieceCount())
        return -1;
    qint64 source = pieces.sourceTime(m_playheadMs, piece);
    if (m_playheadMs == m_timeline.durationMs()) {
        const qint64 frame = std::max<qint64>(1, std::llround(1000.0 / m_timeline.fps));
        source = std::max(source - frame, pieces.pieceSourceStart(piece));
    }
    return source;
}

qint64 VideoPlaybackEngine::compositionTime() const
{
    if (m_scrubbing && m_scrubFramePaired)
        return m_scrubPairedTimelineMs;
    const qint64 p = std::clamp<qint64>(m_playheadMs, 0, std::max<qint64>(0, m_timeline.durationMs() - 1));
    if (m_frameStale || m_frameStartUs < 0)
        return p;
    const VideoPlaybackClock pieces = clock();
    if (!isPlaying()) {
        const int piece = pieces.pieceAt(p);
        const qint64 s = piece >= 0 ? pieces.sourceTime(p, piece) : -1;
        if (m_hasDisplayedFrame && s >= 0 && m_frameStartUs <= s * 1000 + 1000 && s * 1000 < m_frameEndUs)
            return p;
    }
    const int i = m_playbackSegment;
    if (i < 0 || i >= pieces.pieceCount())
        return p;
    const qint64 a = m_frameStartUs / 1000;
    if (a >= pieces.pieceSourceStart(i) && a < pieces.pieceSourceEnd(i))
        return pieces.timelineTime(i, a);
    return p;
}

// --- seeking and following ---------------------------------------------------------

void VideoPlaybackEngine::movePlayer(qint64 sourceMs)
{
    // The gate already holds this position until the picture it awaits
    // (of a pause or the seek before) arrives: asking again is no new seek.
    // The player's position stays the old one until then, so a second
    // request for the same frame, e.g. at the end of playing, lands here.
    if (m_mainSeekGate->awaitingFrame() && m_mainSeekGate->heldSeekMs() == sourceMs)
        return;
    ++m_playerSeeks;
    m_lastPlayerSeekMs = sourceMs;
    m_mainSeekGate->seek(sourceMs);
    restartPlayingClock(sourceMs);
}

void VideoPlaybackEngine::seek(qint64 timelineMs)
{
    Q_EMIT pictureAboutToMove();
    if (m_timeline.segments.isEmpty())
        return;
    m_playheadMs = timelineMs < 0 ? 0 : std::min(timelineMs, m_timeline.durationMs());
    m_playbackSegment = clock().pieceAt(m_playheadMs);
    const qint64 oldSourceMs = m_playheadSourceMs;
    m_playheadSourceMs = captureSourceTime();
    if (m_scrubActive && !m_scrubbing && m_playheadSourceMs != oldSourceMs)
        m_scrubFinalSeek = false;
    m_frameStale = !frameContains(m_playheadSourceMs);
    m_seekedWhilePaused = !isPlaying();
    m_awaitingSeekArrival = m_frameStale;

    // A failed player can no longer seek: the source is loaded anew and
    // the seek waits for it.
    reloadFailedSource();
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    // Until the source has shown its first frame a seek is not reliably
    // carried out (and the frame times cannot be read yet): keep it.
    if (m_playbackPath.isEmpty() || status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia
        || !m_playerOffsetKnown) {
        m_seekPending = true;
    } else if (m_scrubActive) {
        queueScrubSeek();
    } else {
        if (m_frameStale) {
            const qint64 target = std::min(m_playheadSourceMs + 1, m_playbackInfo.durationMs - 1);
            if (m_player->position() != target)
                movePlayer(target);
        }
        if (m_webcamPlayer && !m_webcamFailed && !m_loading)
            synchronizeWebcam(m_playheadSourceMs, true);
    }

    syncPreviewAudio(true);
    Q_EMIT seekFinished();
}

void VideoPlaybackEngine::followPlayer()
{
    const VideoPlaybackClock pieces = clock();
    const int count = pieces.pieceCount();
    if (m_videoPath.isEmpty() || m_timeline.segments.isEmpty() || m_playbackSegment < 0
        || m_playbackSegment >= count)
        return;
    const qint64 p = m_player->position();
    if (m_awaitingSeekArrival) {
        const qint64 tolerance = std::max<qint64>(2 * m_timeline.frameDurationMs(), 120);
        if (std::abs(p - m_playheadSourceMs) > tolerance)
            return;
        m_awaitingSeekArrival = false;
    }
    if (!isPlaying())
        return;

    // Qt's FFmpeg back end reports its stream's end as a leap of the
    // position to the source's end, also where the data broke off before it.
    // (Moving on smoothly, the position is not such an end: frames that lag
    // behind it still come.)
    if (p >= pieces.pieceSourceEnd(m_playbackSegment)
        && p - pieces.sourceTime(m_playheadMs, m_playbackSegment) > earlyEndFramesMarginMs
        && failIfStreamEndedEarly())
        return;
    int i = m_playbackSegment;
    while (p >= pieces.pieceSourceEnd(i)) {
        if (i == count - 1) {
            m_playbackSegment = i;
            pause();
            seek(m_timeline.durationMs());
            return;
        }
        if (pieces.pieceSourceStart(i + 1) == pieces.pieceSourceEnd(i)) {
            ++i;
            continue;
        }
        m_playbackSegment = i;
        seek(pieces.pieceTimelineStart(i + 1));
        return;
    }
    m_playbackSegment = i;
    if (p < pieces.pieceSourceStart(i))
        return;
    m_playheadMs = pieces.timelineTime(i, p);
    syncPreviewAudio(false);
    Q_EMIT playheadFollowed();
}

void VideoPlaybackEngine::togglePlayback()
{
    if (m_playbackPath.isEmpty())
        return;
    const bool reload = m_playbackSourceFailed;
    if (!reload && isPlaying()) {
        pause();
        return;
    }
    if (m_scrubbing || m_scrubActive) {
        cancelScrubbing(true);
        seek(m_playheadMs);
    }
    if (m_playheadMs >= m_timeline.durationMs())
        seek(0);
    if (reload) {
        // The seeks above may have loaded the source already; playing
        // starts once it shows the playhead's frame.
        reloadFailedSource();
        m_playAfterReload = true;
        return;
    }
    playWithFreshAudio(m_player);
}

void VideoPlaybackEngine::pause()
{
    if (isPlaying()) {
        m_player->pause();
        m_mainSeekGate->expectFrame();
    }
}

// --- the playback source -------------------------------------------------------------

void VideoPlaybackEngine::installPlaybackSource(const QString& path, qint64 durationMs)
{
    m_playbackInfo.durationMs = m_mediaInfo.durationMs;
    m_playbackInfo.webcamStreamIndex = m_mediaInfo.webcamStreamIndex;
    m_playbackInfo.webcamVideoOrdinal = m_mediaInfo.webcamVideoOrdinal;
    m_playbackInfo.webcamDurationMs = m_mediaInfo.webcamDurationMs;
    if (durationMs >= 0) {
        m_playbackInfo.durationMs = durationMs;
        if (webcamUsable()) {
            // In a picture mix the webcam picture is the second video stream.
            m_playbackInfo.webcamDurationMs = durationMs;
            m_playbackInfo.webcamStreamIndex = 1;
            m_playbackInfo.webcamVideoOrdinal = 1;
        }
    }
    m_playbackPath = path;
    m_playbackSourceLengthMs = durationMs;
    m_playbackSourceFailed = false;
    m_playAfterReload = false;
    m_seekPending = m_playheadMs >= 1 || captureSourceTime() > 0;
    m_playerOffsetKnown = false;
    m_playerFrameOffsetUs = 0;
    m_playingClock.invalidate();
    m_playingClockSourceMs = -1;
    m_player->setSource(QUrl::fromLocalFile(path));
    m_mainSeekGate->reset();
    configurePreviewAudio();
    resetWebcamPlayback();
    if (m_pictureMix.webcam.from != path)
        dropWebcamCopy(m_pictureMix.webcam);
    if (webcamUsable())
        startWebcamPlayback();
    acceptVideoFrame(m_videoSink->videoFrame());
    Q_EMIT sourceInstalled();
}

// Loads the playback source again after the player failed on it, keeping
// the playhead; false when nothing had failed.
bool VideoPlaybackEngine::reloadFailedSource()
{
    if (!m_playbackSourceFailed || m_playbackPath.isEmpty())
        return false;
    const QString path = m_playbackPath;
    // The same source set again would be ignored. (Stopping offers the old
    // player's last frame once more.)
    m_player->setSource(QUrl());
    // The frame on screen stays until the new player shows the playhead's,
    // but it no longer tells where that player is: the pending seek must
    // move it. While playing only the playhead followed the player, so the
    // source time is taken from where it stands now.
    m_playheadSourceMs = captureSourceTime();
    m_frameStartUs = -1;
    m_frameEndUs = -1;
    m_frameStale = true;
    installPlaybackSource(path, m_playbackSourceLengthMs);
    return true;
}

// --- the player's reports --------------------------------------------------------------

// After an error GStreamer's pipeline delivers nothing more while the player
// may still report that it plays: stop following it, keep the last frame on
// the canvas and say what happened. The next play or seek loads the source
// anew. GStreamer reports one failure of its pipeline more than once; it is
// said once.
void VideoPlaybackEngine::playerErrorOccurred(int error, const QString& text)
{
    if (QMediaPlayer::Error(error) == QMediaPlayer::NoError)
        return;
    const bool saidBefore = m_playbackSourceFailed;
    if (!m_playbackPath.isEmpty() && m_player->source() == QUrl::fromLocalFile(m_playbackPath))
        m_playbackSourceFailed = true;
    m_playAfterReload = false;
    m_seekPending = false;
    if (m_playbackTimer.isActive() || isPlaying())
        playheadBackToShownFrame();
    m_playbackTimer.stop();
    if (isPlaying())
        m_player->pause();
    if (m_scrubActive)
        cancelScrubbing(true);
    m_awaitingSeekArrival = false;
    if (videoOpen())
        Q_EMIT pictureChanged();
    Q_EMIT stateChanged();
    if (!saidBefore)
        Q_EMIT failed(Problem::Playback, tr("Die Vorschau konnte nicht abgespielt werden: %1").arg(text));
}

// How far the player has played by the clock, in source time.
qint64 VideoPlaybackEngine::playedSourceMs() const
{
    return m_playingClockSourceMs + (m_playingClock.isValid() ? m_playingClock.elapsed() : 0);
}

void VideoPlaybackEngine::restartPlayingClock(qint64 sourceMs)
{
    m_playingClockSourceMs = sourceMs;
    if (isPlaying())
        m_playingClock.start();
    else
        m_playingClock.invalidate();
}

// Whether the player's stream has ended (it says so, or its position says
// the source's end) well before the end of the piece being played: its
// frames stop short of it, and it ended sooner than playing on from its
// last frame (or from where it began playing or was moved) would take. A
// recording whose data breaks off mid-file ends the stream of either back
// end there, and without an error. The clock runs from the frame's
// arrival, so a busy machine's late frames or a frozen window make the
// stream look later, never earlier.
bool VideoPlaybackEngine::playerStreamEndedEarly() const
{
    const int piece = m_playbackSegment;
    const VideoPlaybackClock pieces = clock();
    if (m_playingClockSourceMs < 0 || m_playbackSourceFailed || piece < 0 || piece >= pieces.pieceCount())
        return false;
    qint64 end = pieces.pieceSourceEnd(piece);
    if (m_playbackInfo.durationMs > 0)
        end = std::min(end, m_playbackInfo.durationMs);
    // No frame since the source was loaded again reaches nowhere.
    const qint64 shownEndMs = m_hasDisplayedFrame && m_frameEndUs >= 0 ? m_frameEndUs / 1000 : -1;
    return end - shownEndMs > earlyEndFramesMarginMs && end - playedSourceMs() > earlyEndClockMarginMs;
}

// Playing, the playhead follows the player's position, which runs ahead of
// the pictures with the sound the player has read: where playing stops on
// a failure, the playhead goes back to the frame shown, if that frame is of
// the piece being played and a frame of the current player (none is after
// the source was loaded again, until the new player shows one).
void VideoPlaybackEngine::playheadBackToShownFrame()
{
    const VideoPlaybackClock pieces = clock();
    const int piece = m_playbackSegment;
    if (!m_hasDisplayedFrame || m_frameStartUs < 0 || piece < 0 || piece >= pieces.pieceCount())
        return;
    const qint64 shownMs = m_frameStartUs / 1000;
    if (shownMs >= pieces.pieceSourceStart(piece) && shownMs < pieces.pieceSourceEnd(piece)
        && pieces.timelineTime(piece, shownMs) < m_playheadMs) {
        m_playheadMs = pieces.timelineTime(piece, shownMs);
        Q_EMIT playheadMoved();
    }
}

// Stops on the frame shown and says so, as for a player's error, when the
// stream ended early: Qt's FFmpeg back end has moved on with the sound it
// still had, and the next play or seek loads the source again.
bool VideoPlaybackEngine::failIfStreamEndedEarly()
{
    if (!playerStreamEndedEarly())
        return false;
    const VideoPlaybackClock pieces = clock();
    qCDebug(videoEditorLog, "the stream ended early: frames to %lld us, played to %lld ms, piece to %lld ms",
            m_frameEndUs, playedSourceMs(), pieces.pieceSourceEnd(m_playbackSegment));
    playheadBackToShownFrame();
    playerErrorOccurred(int(QMediaPlayer::ResourceError),
                        tr("Die Videodaten brechen bei %1 ab.").arg(videoTimeText(m_playheadMs, true)));
    return true;
}

void VideoPlaybackEngine::playerStatusChanged(int value)
{
    const auto status = QMediaPlayer::MediaStatus(value);
    if (status == QMediaPlayer::LoadedMedia) {
        if (isPlaying())
            return;
        m_player->pause(); // shows the first frame
        // A loaded pipeline may drop that picture; the gate then asks again.
        if (!m_hasDisplayedFrame)
            m_mainSeekGate->expectFrame(m_player->position());
        // A pending seek waits for that first frame (see acceptVideoFrame).
        if (m_seekPending && m_playerOffsetKnown) {
            m_seekPending = false;
            seek(m_playheadMs);
        }
        return;
    }
    if (status != QMediaPlayer::EndOfMedia)
        return;
    // A failed pipeline ends its stream after the error: that is not the
    // end of the edit.
    if (m_loading || !videoOpen() || m_scrubbing || m_scrubActive || m_seekedWhilePaused || m_playbackSourceFailed)
        return;
    // Nor is the end of a stream whose data broke off (GStreamer ends it
    // there without an error).
    if (failIfStreamEndedEarly())
        return;
    if (!m_directPlaybackSpans.isEmpty() && m_playbackSegment + 1 < m_directPlaybackSpans.size()) {
        const qint64 generation = m_loadGeneration;
        const qint64 next = m_directPlaybackSpans.at(m_playbackSegment + 1).timelineMs;
        QTimer::singleShot(0, this, [this, generation, next] {
            if (generation != m_loadGeneration || m_seekedWhilePaused
                || m_player->mediaStatus() != QMediaPlayer::EndOfMedia)
                return;
            seek(next);
            playWithFreshAudio(m_player);
        });
        return;
    }
    m_playheadMs = m_timeline.durationMs();
    Q_EMIT playheadMoved();
    Q_EMIT stateChanged();
}

void VideoPlaybackEngine::playerStateChanged(bool playing)
{
    // The clock runs from where the player stands (or, while its seek is
    // still on the way, from where it was sent) and stops with it.
    if (playing) {
        restartPlayingClock(std::max(m_player->position(), m_playheadSourceMs));
    } else if (m_playingClock.isValid()) {
        m_playingClockSourceMs = playedSourceMs();
        m_playingClock.invalidate();
    }
    Q_EMIT playingChanged(playing);

    if (playing) {
        if (m_scrubbing) {
            cancelScrubbing(true);
            seek(m_playheadMs);
        } else {
            const bool wasActive = m_scrubActive;
            cancelScrubbing(true);
            if (wasActive)
                seek(m_playheadMs);
        }
        m_seekedWhilePaused = false;
        // A webcam player still waiting for its source plays once loaded.
        if (webcamSourceSet()) {
            if (!m_webcamFailed && !m_loading)
                synchronizeWebcam(m_player->position(), true);
            m_webcamPlayer->play();
        }
        m_playbackTimer.start();
    } else {
        if (m_webcamPlayer && m_webcamPlayer->playbackState() == QMediaPlayer::PlayingState) {
            m_webcamPlayer->pause();
            if (m_webcamSeekGate)
                m_webcamSeekGate->expectFrame();
        }
        m_playbackTimer.stop();
        Q_EMIT playheadMoved();
        acceptVideoFrame(m_videoSink->videoFrame());
    }
    syncPreviewAudio(true);
}

// --- which frame is shown ----------------------------------------------------------------

bool VideoPlaybackEngine::frameContains(qint64 sourceMs) const
{
    return m_hasDisplayedFrame && m_frameStartUs >= 0 && m_frameStartUs <= (sourceMs + 1) * 1000
        && sourceMs * 1000 < m_frameEndUs;
}

void VideoPlaybackEngine::acceptVideoFrame(const QVideoFrame& frame)
{
    if (!frame.isValid() || m_loading || m_playbackPath.isEmpty() || m_mediaInfo.displaySize.width() < 0
        || m_mediaInfo.displaySize.height() < 0 || m_player->source() != QUrl::fromLocalFile(m_playbackPath))
        return;
    // A failed player can still hand over frames it decoded before the
    // error, past the one the editor stopped on and the playhead: the
    // canvas keeps its frame until the source is loaded again.
    if (m_playbackSourceFailed)
        return;

    if (!m_playerOffsetKnown) {
        // Until the source has loaded, the sink may still hold a frame of
        // the one before.
        const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
        if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia
            || status == QMediaPlayer::InvalidMedia)
            return;
        // The first frame of a source is the file's first frame; with
        // B-frames GStreamer reports it (and every later one) a few frames
        // late. That lead comes off every frame time, so the covers rule
        // and the pairing compare real source times.
        m_playerOffsetKnown = true;
        const qint64 first = frame.startTime();
        m_playerFrameOffsetUs = first > 0 && first <= frameOffsetLimitUs ? first : 0;
        if (m_seekPending || m_playAfterReload) {
            const qint64 generation = m_loadGeneration;
            QTimer::singleShot(0, this, [this, generation] {
                if (generation != m_loadGeneration || m_playbackPath.isEmpty())
                    return;
                if (m_seekPending) {
                    m_seekPending = false;
                    seek(m_playheadMs);
                }
                // A play that had to load the source again goes on now.
                if (m_playAfterReload && !m_playbackSourceFailed) {
                    m_playAfterReload = false;
                    playWithFreshAudio(m_player);
                }
            });
        }
    }

    const qint64 start = frame.startTime() - m_playerFrameOffsetUs;
    const qint64 reportedEnd = frame.endTime() - m_playerFrameOffsetUs;
    const qint64 end = reportedEnd > start ? reportedEnd : start + m_timeline.frameDurationMs() * 1000;
    const auto covers = [start, end](qint64 s) { return start >= 0 && start <= (s + 1) * 1000 && s * 1000 < end; };

    const bool playing = isPlaying();
    const bool scrubFrame = m_scrubAwaitingFrame;
    if (scrubFrame) {
        if (!covers(m_scrubTargetSourceMs))
            return;
    } else if (m_frameStale || (!playing && m_seekedWhilePaused)) {
        if (!covers(m_playheadSourceMs))
            return;
    }
    // While playing, a frame beyond the piece being played belongs to a
    // cut range or to a piece that is not reached yet: never shown.
    const VideoPlaybackClock pieces = clock();
    const int count = pieces.pieceCount();
    if (playing && m_playbackSegment >= 0 && m_playbackSegment < count
        && (pieces.pieceSourceStart(m_playbackSegment) * 1000 >= end
            || start >= pieces.pieceSourceEnd(m_playbackSegment) * 1000))
        return;

    const bool fresh = !(m_hasDisplayedFrame && frame == m_displayedFrame);

    if (scrubFrame) {
        const int piece = m_scrubTargetSegment;
        if (piece < 0 || piece >= count || piece != pieces.pieceAt(m_scrubTargetTimelineMs))
            return;
        const qint64 sourceMs = std::clamp<qint64>(
            start / 1000, pieces.pieceSourceStart(piece),
            std::max(pieces.pieceSourceStart(piece), pieces.pieceSourceEnd(piece) - 1));
        m_scrubPairedTimelineMs = pieces.timelineTime(piece, sourceMs);
        m_scrubAwaitingFrame = false;
        m_scrubFramePaired = true;
        m_scrubFrameDeadline.stop();
        m_scrubRetries = 0;
    }

    if (fresh) {
        if (start != m_frameStartUs)
            Q_EMIT pictureAboutToMove();
        m_displayedFrame = frame;
        // Its picture is made where it is needed: by the preview job, off
        // the GUI thread, or once by a synchronous user.
        m_frameImagePending = true;
        ++m_frameSerial;
        m_frameStartUs = start;
        m_hasDisplayedFrame = true;
        m_frameEndUs = end;
        if (playing)
            restartPlayingClock(start / 1000);
    }
    m_frameStale = m_scrubActive ? !frameContains(m_playheadSourceMs) : false;
    if (m_webcamPlayer && !m_webcamFailed && !m_loading)
        synchronizeWebcam(webcamSourceTime(), false);
    Q_EMIT captureChanged();
    Q_EMIT pictureChanged();
    // The frame that reaches the end of the piece being played is its last
    // one: the cut's seek goes out now. Waiting for the player's position
    // to pass the end would add a frame's time to every cut. The seek is
    // queued so that the sink has finished handing this frame over.
    const int piece = m_playbackSegment;
    if (playing && fresh && !m_scrubActive && piece >= 0 && piece + 1 < count
        && end >= pieces.pieceSourceEnd(piece) * 1000
        && pieces.pieceSourceStart(piece + 1) != pieces.pieceSourceEnd(piece)) {
        const qint64 generation = m_loadGeneration;
        QMetaObject::invokeMethod(
            this,
            [this, piece, generation] {
                // Paused, sought, reloaded or past the cut already: nothing to do.
                if (generation == m_loadGeneration && m_playbackSegment == piece && !m_awaitingSeekArrival
                    && !m_scrubActive && isPlaying() && piece + 1 < clock().pieceCount())
                    seek(clock().pieceTimelineStart(piece + 1));
            },
            Qt::QueuedConnection);
    }
    if (m_scrubActive && !m_scrubAwaitingFrame && !m_scrubSeekTimer.isActive())
        m_scrubSeekTimer.start();
}

bool VideoPlaybackEngine::currentFrameReady() const
{
    if (m_playbackPath.isEmpty() || !m_hasDisplayedFrame || m_scrubbing || m_scrubActive || m_frameStale)
        return false;
    if (previewHasWebcam(compositionTime()) && m_timeline.presentation.webcam.visible)
        return webcamFrameAt(webcamSourceTime()) != nullptr;
    return true;
}

} // namespace glimmora

// --- test hooks ----------------------------------------------------------------------------

namespace glimmora {

void awaitSourceFrame(VideoPlaybackEngine& engine, qint64 sourceMs)
{
    engine.m_playheadSourceMs = sourceMs;
    engine.m_frameStale = true;
}

void awaitSeekArrival(VideoPlaybackEngine& engine, qint64 sourceMs)
{
    engine.m_playheadSourceMs = sourceMs;
    engine.m_awaitingSeekArrival = true;
}

void setFrameStale(VideoPlaybackEngine& engine, bool stale)
{
    engine.m_frameStale = stale;
}

void setDisplayedFrame(VideoPlaybackEngine& engine, qint64 startUs, qint64 endUs)
{
    engine.m_hasDisplayedFrame = startUs >= 0;
    engine.m_frameStartUs = startUs;
    engine.m_frameEndUs = endUs;
}

void showPlayerFrame(VideoPlaybackEngine& engine, const QImage& picture, qint64 startUs, qint64 endUs)
{
    engine.m_frameImage = picture;
    engine.m_frameImagePending = false;
    engine.m_hasDisplayedFrame = !picture.isNull();
    engine.m_frameStartUs = startUs;
    engine.m_frameEndUs = endUs;
    engine.m_frameStale = false;
    engine.m_playheadMs = std::clamp<qint64>(engine.m_playheadMs, 0, engine.m_timeline.durationMs());
    Q_EMIT engine.captureChanged();
}

void showPlayerFrame(VideoPlaybackEngine& engine, const QVideoFrame& frame, qint64 startUs, qint64 endUs)
{
    showPlayerFrame(engine, QImage(), startUs, endUs);
    engine.m_displayedFrame = frame;
    engine.m_hasDisplayedFrame = frame.isValid();
    engine.m_frameImagePending = true;
    ++engine.m_frameSerial;
    Q_EMIT engine.captureChanged();
    Q_EMIT engine.pictureChanged();
}

QList<VideoPlaybackEngine::WebcamFrame>& bufferedWebcamFrames(VideoPlaybackEngine& engine)
{
    return engine.m_webcamFrames;
}

void showWebcamPicture(VideoPlaybackEngine& engine, const QImage& picture)
{
    bufferedWebcamFrames(engine)
        = {VideoPlaybackEngine::WebcamFrame{QVideoFrame(), 0, qint64(86'400'000'000), picture}};
}

void setWebcamFrameOffset(VideoPlaybackEngine& engine, qint64 offsetUs)
{
    engine.m_webcamOffsetKnown = true;
    engine.m_webcamFrameOffsetUs = offsetUs;
}

void setPlaybackMedia(VideoPlaybackEngine& engine, const VideoMediaInfo& info, qint64 webcamDurationMs)
{
    engine.m_mediaInfo = info;
    engine.m_playbackInfo = info;
    engine.m_playbackInfo.webcamDurationMs = webcamDurationMs;
}

void placePlayhead(VideoPlaybackEngine& engine, qint64 timelineMs)
{
    engine.m_playheadMs = timelineMs;
}

void pairScrubFrame(VideoPlaybackEngine& engine, qint64 timelineMs)
{
    engine.m_scrubbing = true;
    engine.m_scrubFramePaired = true;
    engine.m_scrubPairedTimelineMs = timelineMs;
}

void endScrubPairing(VideoPlaybackEngine& engine)
{
    ++engine.m_scrubGeneration;
    engine.m_scrubbing = false;
    engine.m_scrubFramePaired = false;
}

void holdScrubDeadline(VideoPlaybackEngine& engine)
{
    QObject::disconnect(&engine.m_scrubFrameDeadline, &QTimer::timeout, &engine, nullptr);
}

void expireScrubDeadline(VideoPlaybackEngine& engine)
{
    engine.scrubDeadlineExpired();
}

void expireWebcamWait(VideoPlaybackEngine& engine)
{
    engine.webcamTimedOut();
}

} // namespace glimmora

#include "moc_videoplaybackengine.cpp"
