#pragma once

// Internals of the editor's playback shared by its source files, and the
// hooks its tests use.

#include "video/editor/videoeditor.h"
#include "video/videoproject.h"

#include <QList>
#include <QMediaPlayer>
#include <QString>
#include <QStringList>
#include <QVideoFrame>

class QMutex;
class QVideoSink;

namespace glimmora {

// Pictures along the main row, taken at evenly spaced times.
constexpr int kThumbnailCount = 17;

// The time of picture `index` of a recording of `durationMs`.
qint64 thumbnailTimeMs(qint64 durationMs, int index);

// FFmpeg's arguments for one picture.
QStringList thumbnailArguments(const QString& videoPath, qint64 timeMs, int index, const QString& output);

// How many decoded webcam frames of that size fit the buffer (1 to 4).
int webcamBufferCapacity(QSize webcamSize);

// How the preview plays an edit: the pieces the player can play straight
// from the recording (empty when the edit needs a rendered picture), and
// whether it does.
struct DirectPlaybackPlan {
    QList<VideoEditor::DirectPlaybackSpan> spans;
    bool pictureMixNeeded = false;
};
DirectPlaybackPlan directPlaybackPlan(const QList<MediaTrack>& tracks, bool edited, qint64 lengthMs,
                                      const VideoMediaInfo& info);

// The recording's audio stream the main player can play for the sound of
// the edit, or -1 when a sound mix is needed (or there is no sound).
int directAudioStream(const QList<MediaTrack>& soundTracks, bool edited, qint64 lengthMs,
                      const QList<VideoEditor::DirectPlaybackSpan>& spans);

// Whether the sound mix, playing beside the picture, must be moved to the
// playhead: it is at `mixMs` where the playhead is `playheadMs`, and was put
// at `soughtMs` (or started from there) `sinceSoughtMs` ago. The mix
// reports what its sink has played, a few hundred milliseconds behind what
// it was given, and a move flushes its sound and starts the sink again,
// which takes as long once more (seconds on a busy machine): moved for such
// a gap, it falls behind again at once, and moved over and over it is never
// heard. So only a slip of more than a second moves it, once it has played
// on from where it was put and at most every 2 s; one that stood still for
// 3 s is put where it should be.
bool soundMixFollowDue(qint64 mixMs, qint64 playheadMs, qint64 soughtMs, qint64 sinceSoughtMs);

// The last `limit` bytes of an error output that grows by `chunk`.
void appendErrorTail(QByteArray& tail, const QByteArray& chunk, qsizetype limit = 1200);

// The filter graph of an FFmpeg argument list moved into `scriptPath`, read
// by "-filter_complex_script"; false when the file cannot be written. A
// list without a graph is left as it is.
bool moveFilterGraphToScript(QStringList& arguments, const QString& scriptPath);

// The picture of a player's frame, scaled to `displaySize` unless that is
// negative, its samples read with `colors`; a null image when it cannot be
// converted.
QImage playerFramePicture(const QVideoFrame& frame, QSize displaySize, const VideoColorEncoding& colors);

// The lock every conversion of a player's frame holds: copies of a frame
// share their data, and two threads converting one frame at once are not
// safe.
QMutex& playerFrameConversionLock();

struct VideoPlaybackProbe {
    using Span = VideoEditor::DirectPlaybackSpan;
    static QList<Span>& spans(VideoEditor& e) { return e.directPlaybackSpans; }
    static int segmentAt(const VideoEditor& e, qint64 t) { return e.playbackSegmentAt(t); }
    static qint64 sourceTime(const VideoEditor& e, qint64 t, int i) { return e.playbackSourceTime(t, i); }
    static qint64 timelineTime(const VideoEditor& e, int i, qint64 s) { return e.playbackTimelineTime(i, s); }
    static qint64 playheadSource(const VideoEditor& e) { return e.playheadSourceMs; }
    static int playbackSegment(const VideoEditor& e) { return e.playbackSegment; }
    static bool frameStale(const VideoEditor& e) { return e.frameStale; }
    static bool awaitingArrival(const VideoEditor& e) { return e.awaitingSeekArrival; }
    static void setAwaitingArrival(VideoEditor& e, bool on) { e.awaitingSeekArrival = on; }
    static void setDisplayedFrame(VideoEditor& e, qint64 startUs, qint64 endUs)
    {
        e.hasDisplayedFrame = startUs >= 0;
        e.frameStartUs = startUs;
        e.frameEndUs = endUs;
    }
    static bool frameContains(const VideoEditor& e, qint64 s) { return e.frameContains(s); }
    static qint64 frameStartUs(const VideoEditor& e) { return e.frameStartUs; }
    static qint64 frameEndUs(const VideoEditor& e) { return e.frameEndUs; }
    static bool hasFrame(const VideoEditor& e) { return e.hasDisplayedFrame; }
    static const QImage& frameImage(const VideoEditor& e) { return e.displayedFrameImage(); }
    static QVideoFrame displayedFrame(const VideoEditor& e) { return e.displayedFrame; }
    // True while the displayed frame's picture is not made yet.
    static bool frameConversionPending(const VideoEditor& e) { return e.frameImagePending; }
    static qint64 frameOffsetUs(const VideoEditor& e) { return e.playerFrameOffsetUs; }
    static void acceptFrame(VideoEditor& e, const QVideoFrame& frame) { e.acceptVideoFrame(frame); }
    static void updatePlayback(VideoEditor& e) { e.updatePlayback(); }
    static void togglePlayback(VideoEditor& e) { e.togglePlayback(); }
    static const QString& playbackPath(const VideoEditor& e) { return e.playbackPath; }
    static QMediaPlayer* player(const VideoEditor& e) { return e.player; }
    static QVideoSink* sink(const VideoEditor& e) { return e.videoSink; }
    static qint64 playerSeeks(const VideoEditor& e) { return e.playerSeeks; }
    static qint64 lastPlayerSeek(const VideoEditor& e) { return e.lastPlayerSeekMs; }
    static PlayerSeekGate* seekGate(const VideoEditor& e) { return e.mainSeekGate; }
    static void setPlayheadSource(VideoEditor& e, qint64 s) { e.playheadSourceMs = s; }
    static void setFrameStale(VideoEditor& e, bool on) { e.frameStale = on; }

    static QProcess& thumbnailProcess(VideoEditor& e) { return e.thumbnailProcess; }
    static int thumbnailIndex(const VideoEditor& e) { return e.thumbnailIndex; }
    static bool thumbnailsRunning(const VideoEditor& e) { return e.thumbnailDir != nullptr; }

    static void setScrubbing(VideoEditor& e, bool on) { e.setScrubbing(on); }
    static bool scrubActive(const VideoEditor& e) { return e.scrubActive; }
    static bool scrubAwaiting(const VideoEditor& e) { return e.scrubAwaitingFrame; }
    static bool scrubPaired(const VideoEditor& e) { return e.scrubFramePaired; }
    static qint64 scrubTarget(const VideoEditor& e) { return e.scrubTargetSourceMs; }
    static int scrubRetries(const VideoEditor& e) { return e.scrubRetries; }
    static void expireScrubDeadline(VideoEditor& e) { e.scrubDeadlineExpired(); }
    // Leaves the scrub deadline to the test alone: under load the real one
    // can run out between two of the test's steps.
    static void holdScrubDeadline(VideoEditor& e) { QObject::disconnect(&e.scrubFrameDeadline, &QTimer::timeout, &e, nullptr); }
    static void advanceScrub(VideoEditor& e) { e.advanceScrubSeek(); }
    static QTimer& scrubSeekTimer(VideoEditor& e) { return e.scrubSeekTimer; }

    static QMediaPlayer* webcamPlayer(const VideoEditor& e) { return e.webcamPlayer; }
    static QVideoSink* webcamSink(const VideoEditor& e) { return e.webcamSink; }
    static QList<VideoEditor::WebcamFrame>& webcamFrames(VideoEditor& e) { return e.webcamFrames; }
    static quint64 webcamGeneration(const VideoEditor& e) { return e.webcamGeneration; }
    static void acceptWebcamFrame(VideoEditor& e, const QVideoFrame& frame)
    {
        e.acceptWebcamFrame(frame, e.webcamGeneration, e.videoPath);
    }
    static bool webcamFrameAt(const VideoEditor& e, qint64 s, qint64* startUs = nullptr)
    {
        const VideoEditor::WebcamFrame* frame = e.webcamFrameAt(s);
        if (frame && startUs)
            *startUs = frame->startUs;
        return frame != nullptr;
    }
    static QImage webcamImageAt(const VideoEditor& e, qint64 s) { return e.webcamImageAt(s); }
    static bool previewHasWebcam(const VideoEditor& e, qint64 t) { return e.previewHasWebcam(t); }
    static VideoMediaInfo& playbackInfo(VideoEditor& e) { return e.playbackInfo; }
    static VideoMediaInfo& mediaInfo(VideoEditor& e) { return e.mediaInfo; }
    static qint64 webcamOffsetUs(const VideoEditor& e) { return e.webcamFrameOffsetUs; }
    static void setWebcamOffset(VideoEditor& e, qint64 offsetUs)
    {
        e.webcamOffsetKnown = true;
        e.webcamFrameOffsetUs = offsetUs;
    }

    static bool refreshMediaMix(VideoEditor& e) { return e.refreshMediaMix(); }
    static int playbackAudioTrack(const VideoEditor& e) { return e.playbackAudioTrack; }
    static QMediaPlayer* previewAudio(const VideoEditor& e) { return e.previewAudio; }
    static QProcess* mixProcess(const VideoEditor& e, bool picture)
    {
        return picture ? e.pictureMix.process.data() : e.soundMix.process.data();
    }
    static qint64 mixLength(const VideoEditor& e, bool picture)
    {
        return picture ? e.pictureMix.lengthMs : e.soundMix.lengthMs;
    }
    static quint64 mixSerial(const VideoEditor& e, bool picture)
    {
        return picture ? e.pictureMix.serial : e.soundMix.serial;
    }
    static void syncPreviewAudio(VideoEditor& e, bool force) { e.syncPreviewAudio(force); }
    static void applyAudioOutputPreference(VideoEditor& e) { e.applyAudioOutputPreference(); }
    static QAudioOutput* audioOutput(const VideoEditor& e) { return e.audioOutput; }
    static void selectClip(VideoEditor& e, const QString& id) { e.selectMediaClip(id, Qt::NoModifier, 0); }
};

} // namespace glimmora
