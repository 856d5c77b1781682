/*
 * Holds the editable state of a video project, checks and records its changes, and converts
 * between timeline time and source time. An edit arrives in commitState, is tested by admissible
 * and pushed as a VideoTimelineCommand, which carries the complete state before and after and
 * swaps it in through install. Two modes run through the code: without edited tracks the segments
 * are cuts of the recording and mediaTracks derives clips from them; with edited tracks the clips
 * lead and segmentsForTracks derives the segments.
 */
#include "video/videotimeline.h"

#include "video/mediatracks.h"
#include "video/videojsonsupport.h"
#include "video/videooverlays.h"
#include "video/videopresentation.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr qsizetype maxSourceSegments = 128;
// Follows from segmentsForTracks: a track of 1024 clips gives at most 2048 boundaries, with 0 and
// the length 2050 cuts, and so 2049 segments.
constexpr qsizetype maxTrackSegments = 2049;
constexpr qint64 maxTimeMs = videojson::maxTimeMs;

const QString pictureTrackId = QStringLiteral("video-0");

// A missing list and an empty one are different, because an engaged list switches the timeline to
// track mode even when it holds nothing.
bool sameTracks(const std::optional<QList<MediaTrack>>& a, const std::optional<QList<MediaTrack>>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}

} // namespace

// Keeps a plain pointer to the timeline. That holds because the timeline owns the undo stack,
// which owns the command.
VideoTimelineCommand::VideoTimelineCommand(VideoTimeline* timeline, const QString& text,
                                           VideoTimelineState before, VideoTimelineState after)
    : QUndoCommand(text)
    , m_timeline(timeline)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
}

VideoTimelineCommand::~VideoTimelineCommand() = default;

void VideoTimelineCommand::undo() { m_timeline->install(m_before); }

void VideoTimelineCommand::redo() { m_timeline->install(m_after); }

VideoTimeline::VideoTimeline(QObject* parent)
    : QObject(parent)
    , undoStack(new QUndoStack(this))
{
}

// The stack is a child of this object. Left alone, it would be deleted by ~QObject, after the
// members; deleting it here also takes it off the child list, so it is not deleted twice.
VideoTimeline::~VideoTimeline()
{
    // Before the members go: clearing the stack emits its signals, and their
    // receivers may still read the timeline.
    delete undoStack;
}

VideoTimelineState VideoTimeline::currentState() const
{
    return {segments, overlays, presentation, editedTracks};
}

// Writes the four undoable members before the one signal, so receivers never see a mix of two
// states. It neither checks the state nor touches the undo stack; callers have done that.
void VideoTimeline::install(const VideoTimelineState& state)
{
    editedTracks = state.editedTracks;
    segments = state.segments;
    overlays = state.overlays;
    presentation = state.presentation;
    Q_EMIT changed();
}

// The version follows from the mode. restoreJson compares the number of top-level keys exactly, so
// a key added here must be counted there too.
QJsonObject VideoTimeline::projectJson(const VideoTimelineState& state) const
{
    QJsonArray segmentArray;
    for (const VideoSegment& segment : state.segments)
        segmentArray.append(QJsonArray{segment.startMs, segment.endMs});
    QJsonObject object{
        {QStringLiteral("version"), state.editedTracks ? 3 : 2},
        {QStringLiteral("sourceDurationMs"), sourceDurationMs},
        {QStringLiteral("fps"), fps},
        {QStringLiteral("segments"), segmentArray},
        {QStringLiteral("overlays"), videoOverlaysToJson(state.overlays)},
        {QStringLiteral("presentation"), videoPresentationToJson(state.presentation)},
    };
    if (state.editedTracks)
        object.insert(QStringLiteral("mediaTracks"), mediaTracksToJson(*state.editedTracks));
    return object;
}

QJsonObject VideoTimeline::toJson() const { return projectJson(currentState()); }

bool VideoTimeline::admissible(const VideoTimelineState& state) const
{
    const bool engaged = state.editedTracks.has_value();
    const qsizetype maxSegments = engaged ? maxTrackSegments : maxSourceSegments;
    if (state.segments.isEmpty() || state.segments.size() > maxSegments)
        return false;
    // In track mode segments are timeline positions, bounded only by the general time limit;
    // otherwise they are source positions and end with the recording.
    const qint64 limit = engaged ? maxTimeMs : sourceDurationMs;
    qint64 previousEnd = 0;
    qint64 length = 0;
    for (const VideoSegment& segment : state.segments) {
        // Touching segments pass, overlapping ones do not: after [0, 4000] a start of 4000 is
        // accepted and 3999 refused. Each segment needs at least 1 ms.
        if (segment.startMs < previousEnd || segment.endMs > limit
            || segment.endMs - segment.startMs < 1)
            return false;
        length += segment.endMs - segment.startMs;
        previousEnd = segment.endMs;
    }
    if (!validateVideoOverlays(state.overlays, length)
        || !validateVideoPresentation(state.presentation, length))
        return false;
    // The one serialisation of the edit: the same object toJson would write.
    return videojson::compactSize(projectJson(state)) <= videojson::jsonBudgetBytes;
}

bool VideoTimeline::commitState(QList<VideoSegment> newSegments, QList<VideoOverlay> newOverlays,
                                VideoPresentation newPresentation,
                                std::optional<QList<MediaTrack>> newTracks, const QString& text)
{
    // Refusing an unchanged state keeps empty steps off the undo stack. Callers get the same false
    // as for a broken rule.
    if (newSegments == segments && newOverlays == overlays && newPresentation == presentation
        && sameTracks(newTracks, editedTracks))
        return false;
    VideoTimelineState after{std::move(newSegments), std::move(newOverlays),
                             std::move(newPresentation), std::move(newTracks)};
    if (!admissible(after))
        return false;
    // No member is assigned here: QUndoStack::push calls redo at once, and that installs the new
    // state and emits `changed`. The stack takes ownership of the command.
    undoStack->push(new VideoTimelineCommand(this, text, currentState(), std::move(after)));
    return true;
}

bool VideoTimeline::commit(QList<VideoSegment> newSegments, QList<VideoOverlay> newOverlays,
                           VideoPresentation newPresentation, const QString& text)
{
    return commitState(std::move(newSegments), std::move(newOverlays), std::move(newPresentation),
                       editedTracks, text);
}

qint64 VideoTimeline::durationMs() const
{
    qint64 total = 0;
    for (const VideoSegment& segment : segments)
        total += segment.endMs - segment.startMs;
    return total;
}

qint64 VideoTimeline::frameDurationMs() const
{
    // 30 fps gives 33.3 and so 33 ms; 2000 fps gives 0.5 and is raised to 1. A rate of 0 gives
    // infinity, which the minimum below cuts to maxTimeMs before rounding.
    const double length = 1000.0 / fps;
    if (!(length >= 1.0)) // also a NaN or negative rate
        return 1;
    return std::llround(std::min(length, double(maxTimeMs)));
}

// Rounds to the nearest frame and back to milliseconds: at 30 fps, 50 ms is frame 1.5, rounds to 2
// and returns 67. The final clamp can yield a time off the frame grid, namely the limit itself.
// Without a usable rate only the clamp applies.
qint64 VideoTimeline::snap(qint64 timeMs) const
{
    const qint64 limit = editedTracks ? maxTimeMs : std::max<qint64>(sourceDurationMs, 0);
    if (!(std::isfinite(fps) && fps > 0))
        return std::clamp<qint64>(timeMs, 0, limit);
    const double frames = std::round(double(timeMs) * fps / 1000.0);
    const double ms = std::round(frames * 1000.0 / fps);
    return qint64(std::clamp(ms, 0.0, double(limit)));
}

// Walks the kept lengths. With [0, 4000] and [5000, 9000], time 3999 is in segment 0 and 4000
// already in 1. Times outside are clamped, so the end, 8000, belongs to the last segment. Returns
// -1 only for an empty list.
int VideoTimeline::segmentAt(qint64 timeMs) const
{
    if (segments.isEmpty())
        return -1;
    qint64 remaining = std::clamp<qint64>(timeMs, 0, std::max<qint64>(durationMs() - 1, 0));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const qint64 length = segments.at(i).endMs - segments.at(i).startMs;
        if (length > remaining)
            return int(i);
        remaining -= length;
    }
    return int(segments.size() - 1);
}

// Maps timeline time to segment time. With [0, 4000] and [5000, 9000], 4500 lies 500 into segment
// 1 and gives 5500. The clamp includes endMs, so the timeline's end, 8000, gives 9000.
qint64 VideoTimeline::sourcePosition(qint64 timeMs) const
{
    const int index = segmentAt(timeMs);
    if (index < 0)
        return 0;
    qint64 before = 0;
    for (int i = 0; i < index; ++i)
        before += segments.at(i).endMs - segments.at(i).startMs;
    const VideoSegment& segment = segments.at(index);
    return std::clamp(segment.startMs + timeMs - before, segment.startMs, segment.endMs);
}

// With edited tracks the segments no longer hold source positions, so the answer has to come from
// the clips.
qint64 VideoTimeline::originalScreenTime(qint64 timeMs) const
{
    if (editedTracks)
        return recordedScreenTime(*editedTracks, timeMs);
    return sourcePosition(timeMs);
}

QList<MediaTrack> VideoTimeline::mediaTracks() const
{
    if (editedTracks)
        return *editedTracks;
    QList<MediaTrack> tracks = recordingTracks;
    for (MediaTrack& track : tracks) {
        // The recording's tracks are never edited, so the webcam's switch comes from the
        // presentation in this mode.
        if (track.id == webcamTrackId)
            track.enabled = presentation.webcam.visible;
        if (track.clips.isEmpty())
            continue;
        const int stream = track.clips.first().stream;
        QList<MediaClip> clips;
        clips.reserve(segments.size());
        qint64 position = 0;
        for (const VideoSegment& segment : std::as_const(segments)) {
            MediaClip clip;
            // Segments do not overlap, so their starts make the ids unique within a track. For
            // [5000, 9000] after 4000 kept ms, "video-0" gets the clip "video-0:5000" with startMs
            // 4000, inMs 5000 and outMs 9000. Each track is cut alike and stays in step.
            clip.id = track.id + u':' + QString::number(segment.startMs);
            clip.stream = stream;
            clip.startMs = position;
            clip.inMs = segment.startMs;
            clip.outMs = segment.endMs;
            clip.gain = 1.0;
            clips.append(clip);
            position += segment.endMs - segment.startMs;
        }
        track.clips = std::move(clips);
    }
    return tracks;
}

// Gaps become segments too: length 9000 with one clip from 1000 to 4000 gives [0, 1000], [1000,
// 4000], [4000, 9000]. `length` must not be less than the last clip end, or the tiling would run
// past it; a length of 0 without clips gives an empty list.
QList<VideoSegment> segmentsForTracks(const QList<MediaTrack>& tracks, qint64 length)
{
    QList<qint64> cuts{0, length};
    for (const MediaTrack& track : tracks) {
        if (track.id != pictureTrackId)
            continue;
        for (const MediaClip& clip : track.clips) {
            cuts.append(clip.startMs);
            cuts.append(clip.endMs());
        }
    }
    std::sort(cuts.begin(), cuts.end());
    // Adjacent clips share a boundary, which would otherwise become a segment of zero length.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    QList<VideoSegment> result;
    result.reserve(cuts.size());
    for (qsizetype i = 1; i < cuts.size(); ++i)
        result.append({cuts.at(i - 1), cuts.at(i)});
    return result;
}

bool VideoTimeline::commitMedia(QList<MediaTrack> tracks, const QString& text,
                                std::optional<qint64> length)
{
    if (!validMediaTracks(tracks))
        return false;
    // The timeline never becomes shorter than an overlay or zoom that ends
    // late; they stay as they are.
    qint64 total = std::max<qint64>(1, mediaDuration(tracks));
    // A given `length` replaces the current one as the lower bound. With clips ending at 6000 and
    // a timeline of 9000 the result stays 9000; a `length` of 7000 gives 7000, or 8000 if an
    // overlay ends there.
    total = std::max(total, length ? *length : durationMs());
    for (const VideoOverlay& overlay : std::as_const(overlays))
        total = std::max(total, overlay.outMs);
    for (const VideoZoom& zoom : std::as_const(presentation.zooms))
        total = std::max(total, zoom.outMs);

    QList<VideoSegment> newSegments = segmentsForTracks(tracks, total);
    VideoPresentation newPresentation = presentation;
    // Visibility is stored both in the track and in the presentation. Copying it here keeps them
    // equal within one undo step; setPresentation copies the other way.
    for (const MediaTrack& track : std::as_const(tracks)) {
        if (track.id == webcamTrackId) {
            newPresentation.webcam.visible = track.enabled;
            break;
        }
    }
    return commitState(std::move(newSegments), overlays, std::move(newPresentation),
                       std::move(tracks), text);
}

} // namespace glimmora

#include "moc_videotimeline.cpp"
