#pragma once

// The preview's playback apart from any widget: the main player and its
// video sink, the playhead and the clock that maps it onto the playback
// source, seeking through a gate, scrubbing, the webcam picture from a
// second player, the picture and sound mixes FFmpeg renders for an edit and
// the preview audio player that plays the sound mix beside the picture.
// The editor's widgets call its commands and follow its signals.

#include "video/editor/videoplaybackclock.h"
#include "video/videoproject.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QVideoFrame>

#include <functional>
#include <memory>

class QAudioOutput;
class QMediaDevices;
class QMediaPlayer;
class QTemporaryDir;
class QVideoSink;

namespace glimmora {

class PlayerSeekGate;
class VideoTimeline;

// A player's frame as a picture for the composed preview: an image, or the
// decoded frame still to be converted (by the preview job, off the GUI
// thread). `key` stays the same for one frame whether converted or not.
struct PlayerPicture {
    QImage image;
    QVideoFrame frame;
    qint64 key = 0;

    // Neither a converted picture nor a frame to convert.
    bool isNull() const { return image.isNull() && !frame.isValid(); }
};

class VideoPlaybackEngine : public QObject {
    Q_OBJECT

public:
    // What went wrong, and so which notice tells it.
    enum class Problem { Playback, Webcam, PictureMix, PreviewAudio };

    // One decoded frame of the webcam player in its buffer.
    struct WebcamFrame {
        QVideoFrame frame;
        qint64 startUs = -1;
        qint64 endUs = -1;
        QImage image; // converted on first use
        qint64 serial = 0; // names the frame for the preview's requests
    };

    // Plays the recording `timeline` is the project of; the timeline
    // outlives the engine.
    explicit VideoPlaybackEngine(const VideoTimeline& timeline, QObject* parent = nullptr);
    ~VideoPlaybackEngine() override;

    // --- the recording -------------------------------------------------------
    // The recording and what its probe found; an empty path: none.
    void setRecording(const QString& path, const VideoMediaInfo& info);
    const QString& videoPath() const { return m_videoPath; }
    bool videoOpen() const { return !m_videoPath.isEmpty(); }
    const VideoMediaInfo& mediaInfo() const { return m_mediaInfo; }
    // The source the player plays: the recording, or a picture mix of the
    // edit; empty while none is installed.
    const QString& playbackPath() const { return m_playbackPath; }
    const VideoMediaInfo& playbackInfo() const { return m_playbackInfo; }
    // While the editor loads a recording nothing is shown or followed.
    void setLoading(bool loading) { m_loading = loading; }
    bool loading() const { return m_loading; }
    // Asked before a scrub step goes out: true while the editor exports or
    // its export dialog is open, when scrubbing holds still.
    void setExportBusyCheck(std::function<bool()> busy) { m_exportBusy = std::move(busy); }
    // The picture shown until the player shows a frame of its own (null:
    // none), and the black picture of a time without a screen picture.
    void setStandInPicture(const QImage& picture) { m_frameImage = picture; }
    void setBlankFrame(const QImage& picture) { m_blankFrame = picture; }

    // --- commands --------------------------------------------------------------
    // Moves the playhead to `timelineMs` (clamped to the timeline) and the
    // players to the frame there.
    void seek(qint64 timelineMs);
    // Plays from the playhead (from the start at the end), or pauses.
    void togglePlayback();
    void pause();
    // Reads the player's position while it plays: the playhead follows it,
    // across cuts and to the end.
    void followPlayer();
    // A drag of the playhead begins or ends; the players show what it
    // passes one seek at a time.
    void setScrubbing(bool active);
    // Gives up a scrub; `resetRowPress` also ends the row's press.
    void cancelScrubbing(bool resetRowPress);
    // Plans how the edit plays (straight from the recording where it can)
    // and starts the mixes it needs; true when that changed the playback.
    bool refreshMediaMix();
    // A scrub is given up and a seek made while paused forgotten: the
    // players are about to be emptied for another recording or none.
    void resetSeeking();
    // Queued steps of the source so far (a seek after its first frame, the
    // next piece at the end of a stream) are dropped.
    void dropQueuedSteps() { ++m_loadGeneration; }
    // No source and no frame: what a load or close starts from.
    void empty();
    // The playback source, its direct spans and the blank picture go (the
    // frame on screen stays): nothing is composed from them any more.
    void detachSource();
    // The displayed frame is forgotten.
    void forgetFrame();
    // The playhead back at the start.
    void rewind();
    // Everything let go before the owner is taken apart.
    void release();
    // A frame the main sink delivered, or the webcam sink.
    void acceptVideoFrame(const QVideoFrame& frame);
    void acceptWebcamFrame(const QVideoFrame& frame);
    // The output device the preference names, else the system's default.
    void applyAudioOutputPreference();
    // Pictures the preview job converted from frames it was handed.
    void keepConvertedPictures(qint64 screenKey, const QImage& screen, qint64 webcamKey, const QImage& webcam);

    // --- where the playhead is -------------------------------------------------
    qint64 playheadMs() const { return m_playheadMs; }
    qint64 playheadSourceMs() const { return m_playheadSourceMs; }
    int playbackSegment() const { return m_playbackSegment; }
    VideoPlaybackClock clock() const { return VideoPlaybackClock(m_timeline, m_directPlaybackSpans); }
    bool isPlaying() const;
    // The timeline time of the frame on screen (while scrubbing, the time
    // it was paired with): what the preview composes.
    qint64 compositionTime() const;
    // The source time of the playhead's frame (one frame before the end at
    // the very end); -1 outside every piece.
    qint64 captureSourceTime() const;
    // The webcam picture's source time: that of the frame on screen.
    qint64 webcamSourceTime() const;
    // Whether the preview at `timelineMs` shows a webcam picture.
    bool previewHasWebcam(qint64 timelineMs) const;
    // Whether the frame on screen is the playhead's, webcam picture and all.
    bool currentFrameReady() const;

    // --- the frame on screen -----------------------------------------------------
    bool hasFrame() const { return m_hasDisplayedFrame; }
    qint64 frameStartUs() const { return m_frameStartUs; }
    qint64 frameEndUs() const { return m_frameEndUs; }
    // The frame on screen is not the playhead's (a seek is on the way).
    bool frameStale() const { return m_frameStale; }
    bool frameContains(qint64 sourceMs) const;
    const QVideoFrame& displayedFrame() const { return m_displayedFrame; }
    // The picture of the frame on screen, converted here where no preview
    // job did it yet.
    const QImage& displayedFrameImage() const;
    bool frameConversionPending() const { return m_frameImagePending; }
    // The screen picture the preview composes at `timelineMs`, `fallback`
    // where there is none; the same converted on the spot.
    PlayerPicture screenPicture(qint64 timelineMs, const QImage& fallback) const;
    QImage screenImage(qint64 timelineMs, const QImage& fallback) const;
    // How much later than the file's times the player reports its frames.
    qint64 frameOffsetUs() const { return m_playerFrameOffsetUs; }
    bool sourceFailed() const { return m_playbackSourceFailed; }

    // --- seeking ---------------------------------------------------------------------
    PlayerSeekGate* seekGate() const { return m_mainSeekGate; }
    qint64 playerSeeks() const { return m_playerSeeks; }
    qint64 lastPlayerSeekMs() const { return m_lastPlayerSeekMs; }
    bool awaitingSeekArrival() const { return m_awaitingSeekArrival; }

    // --- scrubbing ---------------------------------------------------------------------
    bool scrubbing() const { return m_scrubbing; }
    // Scrub seeks are under way, also after the drag ended.
    bool scrubActive() const { return m_scrubActive; }
    bool scrubAwaitingFrame() const { return m_scrubAwaitingFrame; }
    bool scrubFramePaired() const { return m_scrubFramePaired; }
    quint64 scrubGeneration() const { return m_scrubGeneration; }
    int scrubRetries() const { return m_scrubRetries; }

    // --- the webcam picture --------------------------------------------------------------
    QMediaPlayer* webcamPlayer() const { return m_webcamPlayer; }
    QVideoSink* webcamSink() const { return m_webcamSink; }
    // The file the webcam player plays and the video track it shows there:
    // a copy of the playback source's webcam stream alone, else (where no
    // copy could be made) the playback source itself. Empty while the copy
    // is still being made.
    const QString& webcamSourcePath() const { return m_webcamSourcePath; }
    int webcamSourceTrack() const { return m_webcamSourceTrack; }
    // The FFmpeg run that copies the webcam stream for the webcam player;
    // null when none runs.
    QProcess* webcamCopyProcess() const;
    const QList<WebcamFrame>& webcamFrames() const { return m_webcamFrames; }
    quint64 webcamGeneration() const { return m_webcamGeneration; }
    // The buffered webcam frame of `sourceMs`, if any.
    const WebcamFrame* webcamFrameAt(qint64 sourceMs) const;
    QImage webcamImageAt(qint64 sourceMs) const;
    // The webcam picture for `sourceMs`; while playing, the nearest one
    // buffered stands in.
    PlayerPicture webcamPicture(qint64 sourceMs) const;
    PlayerPicture playingWebcamPicture(qint64 sourceMs) const;

    // --- players and sound ------------------------------------------------------------------
    QMediaPlayer* player() const { return m_player; }
    QVideoSink* videoSink() const { return m_videoSink; }
    QAudioOutput* audioOutput() const { return m_audioOutput; }
    QMediaPlayer* previewAudio() const { return m_previewAudio; }
    // The recording's audio stream the main player plays; -1: none.
    int playbackAudioTrack() const { return m_playbackAudioTrack; }
    QProcess* mixProcess(bool picture) const { return mix(picture).process.data(); }
    qint64 mixLength(bool picture) const { return mix(picture).lengthMs; }
    // Puts the sound mix where the playhead is (`force`: also for a small
    // slip), starts or pauses it with the picture.
    void syncPreviewAudio(bool force);

Q_SIGNALS:
    // The picture is about to move on: what holds it (a colour pick) ends.
    void pictureAboutToMove();
    // A seek moved the playhead.
    void seekFinished();
    // The playhead followed the playing player.
    void playheadFollowed();
    // The playhead moved otherwise (at the end, on a pause, to the last frame).
    void playheadMoved();
    void playingChanged(bool playing);
    // What the editor's controls depend on changed.
    void stateChanged();
    // The preview's picture changed, or whether the frame on screen can be
    // captured.
    void pictureChanged();
    void captureChanged();
    // A source is installed in the player, or a picture mix is being made.
    void sourceInstalled();
    void sourcePreparing();
    void failed(VideoPlaybackEngine::Problem problem, const QString& message);
    // What failed with `problem` works again.
    void recovered(VideoPlaybackEngine::Problem problem);
    // A scrub gave up the press on the row that started it, or ended.
    void scrubAbandoned();
    void scrubEnded();

private:
    // The webcam stream of one playback source copied into a file of its
    // own, so that the webcam player decodes that stream alone: Qt's
    // GStreamer back end decodes every video stream of a file and only then
    // shows the chosen one, and the screen's stream is the costly one.
    struct WebcamCopy {
        QString from; // the playback source it is made of
        std::shared_ptr<QTemporaryDir> directory;
        QPointer<QProcess> process;
        QString path; // the copy, once made
        bool failed = false; // no copy: the player plays `from`
        quint64 serial = 0;
    };

    // One kind of rendered mix (picture or sound) and its newest run.
    struct PreviewMix {
        QList<MediaTrack> tracks;
        qint64 lengthMs = -1;
        quint64 serial = 0;
        std::shared_ptr<QTemporaryDir> directory;
        QPointer<QProcess> process;
        QByteArray errorTail; // the end of FFmpeg's error output, read as it arrives
        // The picture mix's webcam stream, copied for the webcam player; it
        // goes with the mix (the sound mix has none).
        WebcamCopy webcam;
    };

    // the player and the segment clock
    void installPlaybackSource(const QString& path, qint64 durationMs);
    void movePlayer(qint64 sourceMs);
    void playerStatusChanged(int status);
    void playerStateChanged(bool playing);
    void playerErrorOccurred(int error, const QString& text);
    void restartPlayingClock(qint64 sourceMs);
    qint64 playedSourceMs() const;
    bool playerStreamEndedEarly() const;
    bool failIfStreamEndedEarly();
    void playheadBackToShownFrame();
    bool reloadFailedSource();
    void playWithFreshAudio(QMediaPlayer* target);

    // scrubbing
    void advanceScrub();
    void endScrubDrag();
    void queueScrubSeek();
    void issueScrubSeek(qint64 sourceMs, int deadlineMs);
    void scrubDeadlineExpired();
    void recoverScrubPair();
    bool scrubHeld() const;

    // the webcam picture
    bool webcamUsable() const;
    int webcamCapacity() const;
    void startWebcamPlayback();
    void resetWebcamPlayback();
    WebcamCopy& webcamCopyFor(const QString& path);
    void requestWebcamCopy(WebcamCopy& copy, const QString& from, int streamIndex);
    void finishWebcamCopy(WebcamCopy& copy, quint64 serial, bool succeeded);
    void dropWebcamCopy(WebcamCopy& copy);
    void setWebcamSource();
    bool webcamSourceSet() const;
    void configureWebcamTrack();
    void synchronizeWebcam(qint64 sourceMs, bool force);
    void acceptWebcamFrame(const QVideoFrame& frame, quint64 generation, const QString& path);
    bool webcamFrameOfOtherTrack(const QVideoFrame& frame);
    void reloadWebcamPlayer(const QString& message);
    void webcamTimedOut();
    void failWebcam(const QString& message);
    PlayerPicture pictureOf(const WebcamFrame* found) const;

    // the mixes and the preview audio
    const PreviewMix& mix(bool picture) const { return picture ? m_pictureMix : m_soundMix; }
    void requestPreviewMix(bool picture, QList<MediaTrack> tracks, qint64 lengthMs);
    void runPreviewMix(bool picture, quint64 serial);
    void finishPreviewMix(bool picture, quint64 serial, int exitCode, QProcess::ExitStatus exitStatus);
    void cancelPreviewMix(PreviewMix& mix);
    void installPreviewAudio(const QString& path);
    void stopPreviewAudio();
    void configurePreviewAudio();
    void routeMainPlayerSound();

    // Hooks of the engine's tests (videoplaybackengine_p.h).
    friend void awaitSourceFrame(VideoPlaybackEngine& engine, qint64 sourceMs);
    friend void awaitSeekArrival(VideoPlaybackEngine& engine, qint64 sourceMs);
    friend void setFrameStale(VideoPlaybackEngine& engine, bool stale);
    friend void setDisplayedFrame(VideoPlaybackEngine& engine, qint64 startUs, qint64 endUs);
    friend void showPlayerFrame(VideoPlaybackEngine& engine, const QImage& picture, qint64 startUs, qint64 endUs);
    friend void showPlayerFrame(VideoPlaybackEngine& engine, const QVideoFrame& frame, qint64 startUs, qint64 endUs);
    friend QList<WebcamFrame>& bufferedWebcamFrames(VideoPlaybackEngine& engine);
    friend void setWebcamFrameOffset(VideoPlaybackEngine& engine, qint64 offsetUs);
    friend void setPlaybackMedia(VideoPlaybackEngine& engine, const VideoMediaInfo& info, qint64 webcamDurationMs);
    friend void placePlayhead(VideoPlaybackEngine& engine, qint64 timelineMs);
    friend void pairScrubFrame(VideoPlaybackEngine& engine, qint64 timelineMs);
    friend void endScrubPairing(VideoPlaybackEngine& engine);
    friend void holdScrubDeadline(VideoPlaybackEngine& engine);
    friend void expireScrubDeadline(VideoPlaybackEngine& engine);
    friend void expireWebcamWait(VideoPlaybackEngine& engine);

    const VideoTimeline& m_timeline;
    QMediaPlayer* m_player = nullptr;
    QVideoSink* m_videoSink = nullptr;
    QAudioOutput* m_audioOutput = nullptr;
    QMediaDevices* m_mediaDevices = nullptr;
    std::function<bool()> m_exportBusy;

    QString m_videoPath;
    VideoMediaInfo m_mediaInfo;
    QString m_playbackPath;
    VideoMediaInfo m_playbackInfo;
    bool m_loading = false;
    qint64 m_loadGeneration = 0;

    QTimer m_playbackTimer;
    QList<DirectPlaybackSpan> m_directPlaybackSpans;
    qint64 m_playheadMs = 0;
    qint64 m_playheadSourceMs = 0;
    int m_playbackSegment = 0;
    bool m_seekPending = false;
    bool m_awaitingSeekArrival = false;
    bool m_seekedWhilePaused = false;

    // The frame on screen. Its picture is made from m_displayedFrame only
    // where it is needed, so that the GUI thread does not convert every
    // frame.
    QVideoFrame m_displayedFrame;
    bool m_hasDisplayedFrame = false;
    qint64 m_frameStartUs = -1;
    qint64 m_frameEndUs = -1;
    bool m_frameStale = false;
    mutable QImage m_frameImage;
    mutable bool m_frameImagePending = false;
    mutable qint64 m_convertedFrameKey = 0;
    qint64 m_frameSerial = 0;
    QImage m_blankFrame;

    int m_playbackAudioTrack = -1;
    // GStreamer reports the frames of files with B-frames a constant
    // amount late; the first frame of each installed source tells how much.
    qint64 m_playerFrameOffsetUs = 0;
    bool m_playerOffsetKnown = false;
    qint64 m_playerSeeks = 0;
    qint64 m_lastPlayerSeekMs = -1;
    // A player error ends GStreamer's pipeline for good; the next play or
    // seek loads the source anew (with the length it was installed with).
    bool m_playbackSourceFailed = false;
    bool m_playAfterReload = false;
    qint64 m_playbackSourceLengthMs = -1;
    // How far the player has played by the clock, in source time: its last
    // frame's time, or where it last began playing or was moved (-1: none
    // since the source was installed), plus the time it has played since
    // (m_playingClock runs while it plays). A stream that ends well short of
    // that, and of the piece being played, has lost the rest of its data.
    QElapsedTimer m_playingClock;
    qint64 m_playingClockSourceMs = -1;
    // Seeks of the main and the webcam player, one in flight each.
    PlayerSeekGate* m_mainSeekGate = nullptr;
    PlayerSeekGate* m_webcamSeekGate = nullptr;

    bool m_scrubbing = false;
    bool m_scrubActive = false;
    bool m_scrubAwaitingFrame = false;
    bool m_scrubFramePaired = false;
    bool m_scrubFinalSeek = false;
    quint64 m_scrubGeneration = 0;
    qint64 m_scrubTargetSourceMs = 0;
    qint64 m_scrubTargetTimelineMs = 0;
    int m_scrubTargetSegment = -1;
    qint64 m_scrubPairedTimelineMs = 0;
    int m_scrubRetries = 0;
    qint64 m_webcamWaitMs = -1;
    quint64 m_webcamWaitGeneration = 0;
    int m_webcamWaitAttempts = 0;
    QTimer m_scrubSeekTimer;
    QTimer m_scrubFrameDeadline;
    QTimer m_scrubPairDeadline;

    QMediaPlayer* m_webcamPlayer = nullptr;
    QVideoSink* m_webcamSink = nullptr;
    // The copy of the recording's webcam stream lives while it is open.
    WebcamCopy m_recordingWebcam;
    QString m_webcamSourcePath;
    int m_webcamSourceTrack = -1;
    // How often the webcam player was made anew for the source.
    int m_webcamReloads = 0;
    bool m_webcamReloadPending = false;
    // Frames of the screen's size in a row from the webcam player.
    int m_webcamScreenFrames = 0;
    mutable QList<WebcamFrame> m_webcamFrames;
    quint64 m_webcamGeneration = 0;
    qint64 m_webcamRequestedMs = -1;
    bool m_webcamFailed = false;
    QTimer m_webcamTimeout;
    qint64 m_webcamFrameOffsetUs = 0;
    bool m_webcamOffsetKnown = false;
    qint64 m_webcamFrameSerial = 0;

    PreviewMix m_pictureMix;
    PreviewMix m_soundMix;
    QMediaPlayer* m_previewAudio = nullptr;
    // Where the sound mix was last put or started from, and since when.
    qint64 m_previewAudioSoughtMs = -1;
    QElapsedTimer m_previewAudioSoughtClock;
};

} // namespace glimmora
