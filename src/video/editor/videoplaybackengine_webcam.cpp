// The separately recorded webcam picture: a second player on a copy of the
// playback source's webcam stream, kept in step with the main frame, and a
// small buffer of its decoded frames.

#include "video/editor/videoplaybackengine.h"

#include "app/childprocess.h"
#include "app/runtimetools.h"
#include "video/editor/playerseekgate_p.h"
#include "video/editor/videoeditorlog.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/mediatracks.h"
#include "video/videotimeline.h"

#include <QFile>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace glimmora {

namespace {

constexpr qint64 webcamBufferBytes = 32 * 1024 * 1024;
constexpr qint64 frameOffsetLimitUs = 500'000;
// The farthest a buffered webcam picture may lie from the main frame to
// stand in for it while playing (a stalled webcam player's last face is no
// stand-in for the moment shown).
constexpr qint64 standInLimitUs = 500'000;

// Frame numbers at rate `fps`, rounded half away from zero.
qint64 frameNumber(double value)
{
    return qint64(std::llround(value));
}

} // namespace

int webcamBufferCapacity(QSize webcamSize)
{
    const qint64 bytes = std::max<qint64>(qint64(webcamSize.width()) * webcamSize.height() * 4, 1);
    const qint64 frames = webcamBufferBytes / bytes;
    return int(std::clamp<qint64>(frames, 1, 4));
}

// Now and then Qt's GStreamer back end gives the webcam player the screen's
// stream, whichever video track it is set to (and on a busy machine has
// been seen to go over to it while playing). A frame of the screen's size
// (where the two differ) is never shown. The back end changes a paused
// player's track only once it plays, and a few come after every change,
// from before it: a second's worth in a row while it plays and the player
// is made anew (see reloadWebcamPlayer). Whether `frame` is such a frame.
bool VideoPlaybackEngine::webcamFrameOfOtherTrack(const QVideoFrame& frame)
{
    QSize size = frame.size();
    if (frame.rotationAngle() == QVideoFrame::Rotation90 || frame.rotationAngle() == QVideoFrame::Rotation270)
        size.transpose();
    if (size == m_mediaInfo.webcamSize || size != m_mediaInfo.displaySize) {
        m_webcamScreenFrames = 0;
        return false;
    }
    if (m_webcamPlayer->playbackState() != QMediaPlayer::PlayingState
        || ++m_webcamScreenFrames < std::max(qRound(m_mediaInfo.webcamFps), 10))
        return true;
    reloadWebcamPlayer(tr("Die Webcamspur liefert kein passendes Vorschaubild. Das Video kann erneut geöffnet oder "
                          "die Webcam ausgeblendet werden."));
    return true;
}

// A webcam player that shows the wrong stream or fails (the same back end's
// pipeline now and then ends with an internal data stream error) is made
// anew, twice at the most for one source; after that the webcam preview
// fails with `message`.
void VideoPlaybackEngine::reloadWebcamPlayer(const QString& message)
{
    if (m_webcamReloadPending || m_webcamFailed)
        return;
    m_webcamReloadPending = true;
    // Not from within the player's own signal.
    const quint64 generation = m_webcamGeneration;
    QTimer::singleShot(0, this, [this, generation, message] {
        if (generation != m_webcamGeneration || !m_webcamPlayer)
            return;
        m_webcamReloadPending = false;
        const int reloads = m_webcamReloads;
        if (reloads >= 2) {
            failWebcam(message);
            return;
        }
        resetWebcamPlayback();
        m_webcamReloads = reloads + 1;
        startWebcamPlayback();
    });
}

bool VideoPlaybackEngine::webcamUsable() const
{
    return m_mediaInfo.hasEditableWebcam();
}

int VideoPlaybackEngine::webcamCapacity() const
{
    return webcamBufferCapacity(m_mediaInfo.webcamSize);
}

void VideoPlaybackEngine::startWebcamPlayback()
{
    m_webcamPlayer = new QMediaPlayer(this);
    m_webcamPlayer->setObjectName(QStringLiteral("videoWebcamPlayer"));
    m_webcamSink = new QVideoSink(this);
    m_webcamSink->setObjectName(QStringLiteral("videoWebcamSink"));
    const quint64 generation = m_webcamGeneration;
    const QString path = m_videoPath;
    connect(m_webcamSink, &QVideoSink::videoFrameChanged, this,
            [this, generation, path](const QVideoFrame& frame) { acceptWebcamFrame(frame, generation, path); });
    connect(m_webcamPlayer, &QMediaPlayer::tracksChanged, this, [this] { configureWebcamTrack(); });
    connect(m_webcamPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::LoadedMedia)
            return;
        configureWebcamTrack();
        if (m_webcamPlayer && !m_webcamFailed && !m_loading)
            synchronizeWebcam(m_player->position(), true);
        if (!m_webcamPlayer)
            return;
        if (isPlaying())
            m_webcamPlayer->play();
        else
            m_webcamPlayer->pause();
    });
    connect(m_webcamPlayer, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& text) {
                if (error == QMediaPlayer::NoError)
                    return;
                reloadWebcamPlayer(tr("Die Webcamspur konnte nicht als Vorschau abgespielt werden: %1").arg(text));
            });
    m_webcamSeekGate = new PlayerSeekGate(this);
    m_webcamSeekGate->attach(m_webcamPlayer, m_webcamSink);
    WebcamCopy& copy = webcamCopyFor(m_playbackPath);
    if (copy.from != m_playbackPath)
        requestWebcamCopy(copy, m_playbackPath, m_playbackInfo.webcamStreamIndex);
    setWebcamSource();
}

// The webcam player's source, once the copy of the webcam stream is made
// (or could not be): until then the player has none, shows nothing and is
// not sought.
void VideoPlaybackEngine::setWebcamSource()
{
    if (!m_webcamPlayer || !m_webcamSourcePath.isEmpty())
        return;
    const WebcamCopy& copy = webcamCopyFor(m_playbackPath);
    if (copy.from != m_playbackPath)
        return;
    if (!copy.path.isEmpty()) {
        m_webcamSourcePath = copy.path;
        m_webcamSourceTrack = 0;
    } else if (copy.failed) {
        m_webcamSourcePath = m_playbackPath;
        m_webcamSourceTrack = m_playbackInfo.webcamVideoOrdinal;
    } else {
        return;
    }
    m_webcamSeekGate->reset();
    m_webcamPlayer->setSource(QUrl::fromLocalFile(m_webcamSourcePath));
    m_webcamTimeout.start(10000);
}

bool VideoPlaybackEngine::webcamSourceSet() const
{
    return m_webcamPlayer && !m_webcamSourcePath.isEmpty()
        && m_webcamPlayer->source() == QUrl::fromLocalFile(m_webcamSourcePath);
}

// --- the copy of the webcam stream ------------------------------------------------

VideoPlaybackEngine::WebcamCopy& VideoPlaybackEngine::webcamCopyFor(const QString& path)
{
    return path == m_videoPath ? m_recordingWebcam : m_pictureMix.webcam;
}

QProcess* VideoPlaybackEngine::webcamCopyProcess() const
{
    if (QProcess* process = m_recordingWebcam.process.data())
        return process;
    return m_pictureMix.webcam.process.data();
}

// Copies stream `streamIndex` of `from` alone, without decoding it (a
// recording's webcam stream in an MP4 is read without the screen's data
// between its samples, a picture mix's from a Matroska file of its own).
// Where FFmpeg cannot be started or nothing can be written, the copy
// counts as failed at once.
void VideoPlaybackEngine::requestWebcamCopy(WebcamCopy& copy, const QString& from, int streamIndex)
{
    dropWebcamCopy(copy);
    copy.from = from;
    const QString ffmpeg = findRuntimeTool(QStringLiteral("ffmpeg"));
    copy.directory = std::make_shared<QTemporaryDir>();
    if (ffmpeg.isEmpty() || streamIndex < 0 || !copy.directory->isValid()) {
        qCWarning(videoEditorLog) << "the webcam stream cannot be copied for its player; it plays the whole source";
        copy.directory.reset();
        copy.failed = true;
        return;
    }
    const bool mix = from != m_videoPath;
    const QString output = copy.directory->filePath(mix ? QStringLiteral("webcam.mkv") : QStringLiteral("webcam.mp4"));
    auto* process = new QProcess(this);
    endWithProgram(*process);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    copy.process = process;
    copy.path.clear();
    const quint64 serial = copy.serial;
    WebcamCopy* slot = &copy;
    connect(process, &QProcess::errorOccurred, this, [this, slot, serial](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finishWebcamCopy(*slot, serial, false);
    });
    connect(process, &QProcess::finished, this, [this, slot, serial](int code, QProcess::ExitStatus status) {
        finishWebcamCopy(*slot, serial, code == 0 && status == QProcess::NormalExit);
    });
    process->setProperty("output", output);
    process->start(ffmpeg,
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                    QStringLiteral("-i"), from, QStringLiteral("-map"), QStringLiteral("0:%1").arg(streamIndex),
                    QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                    mix ? QStringLiteral("matroska") : QStringLiteral("mp4"), output});
}

void VideoPlaybackEngine::finishWebcamCopy(WebcamCopy& copy, quint64 serial, bool succeeded)
{
    QProcess* process = copy.process.data();
    if (serial != copy.serial || !process)
        return;
    copy.process = nullptr;
    const QString output = process->property("output").toString();
    process->disconnect(this);
    process->deleteLater();
    if (succeeded && QFileInfo(output).size() > 0) {
        copy.path = output;
    } else {
        qCWarning(videoEditorLog) << "the webcam stream could not be copied for its player; it plays the whole source";
        QFile::remove(output);
        copy.directory.reset();
        copy.failed = true;
    }
    if (copy.from == m_playbackPath && webcamUsable())
        setWebcamSource();
}

// The copy and its directory go; a copy still being made is stopped, and
// its directory kept until FFmpeg has exited.
void VideoPlaybackEngine::dropWebcamCopy(WebcamCopy& copy)
{
    ++copy.serial;
    copy.from.clear();
    copy.path.clear();
    copy.failed = false;
    std::shared_ptr<QTemporaryDir> directory = std::move(copy.directory);
    copy.directory.reset();
    QProcess* process = copy.process.data();
    copy.process = nullptr;
    letGoOfProcess(*this, process, std::move(directory));
}

void VideoPlaybackEngine::resetWebcamPlayback()
{
    ++m_webcamGeneration;
    m_webcamTimeout.stop();
    m_webcamFrames.clear();
    m_webcamFailed = false;
    m_webcamRequestedMs = -1;
    m_webcamOffsetKnown = false;
    m_webcamFrameOffsetUs = 0;
    m_webcamReloads = 0;
    m_webcamReloadPending = false;
    m_webcamScreenFrames = 0;
    m_webcamSourcePath.clear();
    m_webcamSourceTrack = -1;
    if (m_webcamPlayer) {
        m_webcamPlayer->disconnect(this);
        m_webcamPlayer->stop();
        m_webcamPlayer->setVideoOutput(nullptr);
        m_webcamPlayer->setSource(QUrl());
        m_webcamPlayer->deleteLater();
        m_webcamPlayer = nullptr;
    }
    if (m_webcamSink) {
        m_webcamSink->disconnect(this);
        m_webcamSink->deleteLater();
        m_webcamSink = nullptr;
    }
    if (m_webcamSeekGate) {
        m_webcamSeekGate->attach(nullptr, nullptr);
        m_webcamSeekGate->deleteLater();
        m_webcamSeekGate = nullptr;
    }
}

void VideoPlaybackEngine::configureWebcamTrack()
{
    if (!webcamSourceSet() || !webcamUsable())
        return;
    const int ordinal = m_webcamSourceTrack;
    if (ordinal < 0 || m_webcamPlayer->videoTracks().size() <= ordinal)
        return;
    m_webcamPlayer->setActiveAudioTrack(-1);
    if (m_webcamPlayer->activeVideoTrack() != ordinal) {
        m_webcamPlayer->setVideoOutput(nullptr);
        m_webcamFrames.clear();
        m_webcamRequestedMs = -1;
        m_webcamPlayer->setActiveVideoTrack(ordinal);
    }
    if (m_webcamPlayer->videoSink() != m_webcamSink) {
        m_webcamSink->setVideoFrame(QVideoFrame());
        m_webcamPlayer->setVideoOutput(m_webcamSink);
    }
}

void VideoPlaybackEngine::acceptWebcamFrame(const QVideoFrame& frame)
{
    acceptWebcamFrame(frame, m_webcamGeneration, m_videoPath);
}

void VideoPlaybackEngine::acceptWebcamFrame(const QVideoFrame& frame, quint64 generation, const QString& path)
{
    if (generation != m_webcamGeneration || path != m_videoPath || !frame.isValid() || m_loading
        || !webcamSourceSet() || !webcamUsable() || m_webcamPlayer->activeVideoTrack() != m_webcamSourceTrack
        || frame.startTime() < 0)
        return;
    if (webcamFrameOfOtherTrack(frame))
        return;
    QSize size = frame.size();
    if (frame.rotationAngle() == QVideoFrame::Rotation90 || frame.rotationAngle() == QVideoFrame::Rotation270)
        size.transpose();
    if (size != m_mediaInfo.webcamSize)
        return;

    if (!m_webcamOffsetKnown) {
        // As for the main picture: the webcam stream's first frame tells
        // how late the player reports its frames.
        m_webcamOffsetKnown = true;
        const qint64 first = frame.startTime();
        m_webcamFrameOffsetUs = first > 0 && first <= frameOffsetLimitUs ? first : 0;
    }
    const qint64 start = std::max<qint64>(0, frame.startTime() - m_webcamFrameOffsetUs);
    const qint64 reportedEnd = frame.endTime() - m_webcamFrameOffsetUs;
    const qint64 end = reportedEnd > start
        ? reportedEnd
        : start + std::llround(1'000'000.0 / std::max(m_mediaInfo.webcamFps, 1.0));

    auto same = std::find_if(m_webcamFrames.begin(), m_webcamFrames.end(),
                             [start](const WebcamFrame& buffered) { return buffered.startUs == start; });
    if (same != m_webcamFrames.end()) {
        if (!(same->frame == frame))
            *same = WebcamFrame{frame, start, end, QImage(), ++m_webcamFrameSerial};
    } else {
        m_webcamFrames.append(WebcamFrame{frame, start, end, QImage(), ++m_webcamFrameSerial});
        std::sort(m_webcamFrames.begin(), m_webcamFrames.end(),
                  [](const WebcamFrame& a, const WebcamFrame& b) { return a.startUs < b.startUs; });
        const int capacity = webcamCapacity();
        const qint64 wanted = webcamSourceTime() * 1000;
        const bool playing = isPlaying();
        while (m_webcamFrames.size() > capacity) {
            const qint64 firstDistance = std::abs(m_webcamFrames.first().startUs - wanted);
            const qint64 lastDistance = std::abs(m_webcamFrames.last().startUs - wanted);
            if (playing || firstDistance > lastDistance)
                m_webcamFrames.removeFirst();
            else
                m_webcamFrames.removeLast();
        }
    }

    Q_EMIT captureChanged();
    if (webcamFrameAt(webcamSourceTime()))
        m_webcamTimeout.stop();
    Q_EMIT pictureChanged();
    queueScrubSeek();
}

void VideoPlaybackEngine::failWebcam(const QString& message)
{
    m_webcamFailed = true;
    m_webcamTimeout.stop();
    m_webcamFrames.clear();
    Q_EMIT pictureChanged();
    Q_EMIT stateChanged();
    Q_EMIT failed(Problem::Webcam, message);
}

void VideoPlaybackEngine::webcamTimedOut()
{
    if (m_loading)
        return;
    const qint64 t = compositionTime();
    const qint64 sourceMs = webcamSourceTime();
    // While playing, the preview shows the newest webcam picture up to the
    // main one's time: a webcam player that stays a frame behind the main
    // one (as one made anew while playing does on a busy machine) serves it
    // well, though the very frame is never at hand when one comes. Should
    // it stop, the next frame without a picture starts the wait again.
    const bool standInShown = isPlaying() && !playingWebcamPicture(sourceMs).isNull();
    if (webcamUsable() && hasCameraPicture(m_playbackInfo.tracks, t) && m_timeline.presentation.webcam.visible
        && (!m_hasDisplayedFrame || (!webcamFrameAt(sourceMs) && !standInShown))) {
        failWebcam(tr("Die Webcamspur liefert kein passendes Vorschaubild. Das Video kann erneut geöffnet oder die "
                      "Webcam ausgeblendet werden."));
    }
}

void VideoPlaybackEngine::synchronizeWebcam(qint64 sourceMs, bool force)
{
    const qint64 t = compositionTime();
    if (!webcamUsable() || !hasCameraPicture(m_playbackInfo.tracks, t)) {
        m_webcamTimeout.stop();
        return;
    }
    configureWebcamTrack();
    if (!webcamSourceSet() || m_webcamPlayer->activeVideoTrack() != m_webcamSourceTrack)
        return;
    if (webcamFrameAt(sourceMs)) {
        m_webcamTimeout.stop();
        return;
    }
    if ((force || !m_webcamTimeout.isActive()) && m_timeline.presentation.webcam.visible)
        m_webcamTimeout.start(10000);
    if (sourceMs == m_webcamRequestedMs)
        return;
    const qint64 tolerance = std::max<qint64>(std::llround(2000.0 / std::max(m_mediaInfo.webcamFps, 1.0)), 80);
    if (std::abs(m_webcamPlayer->position() - sourceMs) <= tolerance && !force && isPlaying())
        return;
    m_webcamRequestedMs = sourceMs;
    m_webcamSeekGate->seek(
        std::min(sourceMs + 1, std::min(m_playbackInfo.webcamDurationMs, m_playbackInfo.durationMs) - 1));
}

const VideoPlaybackEngine::WebcamFrame* VideoPlaybackEngine::webcamFrameAt(qint64 sourceMs) const
{
    if (!webcamUsable() || m_webcamFailed)
        return nullptr;
    const double r = m_mediaInfo.fps;
    const qint64 lastRaw = frameNumber(m_playbackInfo.durationMs * r / 1000.0) - 1;
    const qint64 last = std::max<qint64>(lastRaw, 0);
    const qint64 webcamEnd = frameNumber(m_playbackInfo.webcamDurationMs * r / 1000.0);
    const qint64 target = std::min(frameNumber(sourceMs * r / 1000.0), last);
    const bool tail = webcamEnd == lastRaw && lastRaw == target;
    for (auto it = m_webcamFrames.crbegin(); it != m_webcamFrames.crend(); ++it) {
        const qint64 a = frameNumber(it->startUs * r / 1'000'000.0);
        const qint64 b = frameNumber(it->endUs * r / 1'000'000.0);
        if ((a <= target && target < b) || (tail && b == webcamEnd))
            return &*it;
    }
    return nullptr;
}

QImage VideoPlaybackEngine::webcamImageAt(qint64 sourceMs) const
{
    const WebcamFrame* found = webcamFrameAt(sourceMs);
    if (!found)
        return {};
    auto* entry = const_cast<WebcamFrame*>(found); // the buffer is mutable: the image is a cache
    if (entry->image.isNull())
        entry->image = playerFramePicture(entry->frame, QSize(-1, -1), m_mediaInfo.webcamColors);
    return entry->image;
}

qint64 VideoPlaybackEngine::webcamSourceTime() const
{
    if (m_hasDisplayedFrame && (!m_frameStale || m_scrubActive) && m_frameStartUs >= 0)
        return m_frameStartUs / 1000;
    return captureSourceTime();
}

bool VideoPlaybackEngine::previewHasWebcam(qint64 timelineMs) const
{
    return webcamUsable() && hasCameraPicture(m_playbackInfo.tracks, timelineMs);
}

// --- the webcam picture of the composed preview ----------------------------------------

PlayerPicture VideoPlaybackEngine::webcamPicture(qint64 sourceMs) const
{
    return pictureOf(webcamFrameAt(sourceMs));
}

// While the video plays and the webcam player has no frame for the main
// picture's time: the newest buffered one not after it, else the earliest
// one buffered, and none that lies more than half a second away.
PlayerPicture VideoPlaybackEngine::playingWebcamPicture(qint64 sourceMs) const
{
    if (!webcamUsable() || m_webcamFailed || m_webcamFrames.isEmpty())
        return {};
    // The buffer is sorted by start time.
    const WebcamFrame* chosen = &m_webcamFrames.first();
    for (const WebcamFrame& entry : m_webcamFrames) {
        if (entry.startUs > sourceMs * 1000)
            break;
        chosen = &entry;
    }
    if ((chosen->image.isNull() && !chosen->frame.isValid())
        || std::abs(chosen->startUs - sourceMs * 1000) > standInLimitUs)
        return {};
    return pictureOf(chosen);
}

PlayerPicture VideoPlaybackEngine::pictureOf(const WebcamFrame* found) const
{
    if (!found)
        return {};
    const qint64 key = found->serial > 0 ? -found->serial : found->image.cacheKey();
    if (found->image.isNull() && found->frame.isValid())
        return {QImage(), found->frame, key};
    return {found->image, QVideoFrame(), key};
}

} // namespace glimmora
