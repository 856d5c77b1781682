#pragma once

// Internals of the preview's playback shared by its source files, and the
// hooks its tests use.

#include "video/editor/videoplaybackengine.h"
#include "video/videoproject.h"

#include <QList>
#include <QMediaPlayer>
#include <QString>
#include <QStringList>
#include <QVideoFrame>

#include <memory>

class QMutex;
class QProcess;
class QTemporaryDir;
class QVideoSink;

namespace glimmora {

// How many decoded webcam frames of that size fit the buffer (1 to 4).
int webcamBufferCapacity(QSize webcamSize);

// How the preview plays an edit: the pieces the player can play straight
// from the recording (empty when the edit needs a rendered picture), and
// whether it does.
struct DirectPlaybackPlan {
    QList<DirectPlaybackSpan> spans;
    bool pictureMixNeeded = false;
};
DirectPlaybackPlan directPlaybackPlan(const QList<MediaTrack>& tracks, bool edited, qint64 lengthMs,
                                      const VideoMediaInfo& info);

// The recording's audio stream the main player can play for the sound of
// the edit, or -1 when a sound mix is needed (or there is no sound).
int directAudioStream(const QList<MediaTrack>& soundTracks, bool edited, qint64 lengthMs,
                      const QList<DirectPlaybackSpan>& spans);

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

// A process of `owner` that is no longer wanted: it reports nothing more to
// `owner`, is killed if it still runs and then deleted, and `directory`
// (what it writes into) is kept until it has exited.
void letGoOfProcess(QObject& owner, QProcess* process, std::shared_ptr<QTemporaryDir> directory);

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

// Hooks of the engine's tests: they put it in a state the players would
// take long, or a fault, to bring about.

// The playhead's frame is the one of `sourceMs`, still to come.
void awaitSourceFrame(VideoPlaybackEngine& engine, qint64 sourceMs);
// A seek to `sourceMs` was made and the player has not arrived yet.
void awaitSeekArrival(VideoPlaybackEngine& engine, qint64 sourceMs);
void setFrameStale(VideoPlaybackEngine& engine, bool stale);
// A frame covering [startUs, endUs) is on screen (none: startUs < 0),
// without a picture of its own.
void setDisplayedFrame(VideoPlaybackEngine& engine, qint64 startUs, qint64 endUs);
// `picture` is on screen as the player's frame covering [startUs, endUs);
// the capture command follows it, as it follows a delivered frame.
void showPlayerFrame(VideoPlaybackEngine& engine, const QImage& picture, qint64 startUs, qint64 endUs);
// The same with a player's frame, converted where it is needed.
void showPlayerFrame(VideoPlaybackEngine& engine, const QVideoFrame& frame, qint64 startUs, qint64 endUs);
// The webcam player's buffer of decoded frames.
QList<VideoPlaybackEngine::WebcamFrame>& bufferedWebcamFrames(VideoPlaybackEngine& engine);
// `picture` is the webcam player's picture for every source time.
void showWebcamPicture(VideoPlaybackEngine& engine, const QImage& picture);
void setWebcamFrameOffset(VideoPlaybackEngine& engine, qint64 offsetUs);
// The recording `info` describes is open, its webcam stream playing for
// `webcamDurationMs` in the playback source.
void setPlaybackMedia(VideoPlaybackEngine& engine, const VideoMediaInfo& info, qint64 webcamDurationMs);
// The playhead stands at `timelineMs`, no player moved.
void placePlayhead(VideoPlaybackEngine& engine, qint64 timelineMs);
// A scrub shows the frame paired with `timelineMs`.
void pairScrubFrame(VideoPlaybackEngine& engine, qint64 timelineMs);
// That scrub is over and a later one began: its generation moves on.
void endScrubPairing(VideoPlaybackEngine& engine);
// The scrub's frame deadline runs out only when the test says so: under
// load the real one can run out between two of the test's steps.
void holdScrubDeadline(VideoPlaybackEngine& engine);
void expireScrubDeadline(VideoPlaybackEngine& engine);
// The wait for a webcam picture of the playhead's time runs out now.
void expireWebcamWait(VideoPlaybackEngine& engine);

} // namespace glimmora
