// The segment clock and frame readiness as the composed canvas reads them,
// kept to what the canvas needs until the player delivers its own frames
// (shared with playback).

#include "video/editor/videoeditor.h"

#include "video/mediatracks.h"

#include <QMediaPlayer>

namespace glimmora {

namespace {

// Maps times between the edited timeline and the recording, piece by piece, and tells whether the
// picture on screen can stand for the playhead. A piece comes from directPlaybackSpans when that
// list has entries and otherwise from the timeline's segments, so an index from playbackSegmentAt
// fits both conversions only while the same list is in use. Both conversions clamp to the piece,
// which keeps a time outside it at the nearer edge.
struct Piece {
    qint64 timelineStart = 0;
    qint64 sourceStart = 0;
    qint64 sourceEnd = 0;
};

} // namespace

int VideoEditor::playbackSegmentAt(qint64 timelineMs) const
{
    if (directPlaybackSpans.isEmpty())
        return timeline.segmentAt(timelineMs);
    // Finds the first span starting after the time; the one before it is the answer. With spans
    // starting at 0, 4000 and 9000, time 4000 gives index 1 and 8999 does too. A time before the
    // first span counts as index 0, and a time past the last stays on the last.
    const auto after = std::upper_bound(directPlaybackSpans.cbegin(), directPlaybackSpans.cend(), timelineMs,
                                        [](qint64 t, const DirectPlaybackSpan& span) { return t < span.timelineMs; });
    return after == directPlaybackSpans.cbegin() ? 0 : int(after - directPlaybackSpans.cbegin()) - 1;
}

static Piece pieceOf(const VideoEditor& editor, const QList<DirectPlaybackSpan>& spans,
                     const QList<VideoSegment>& segments, int i)
{
    Q_UNUSED(editor);
    if (!spans.isEmpty()) {
        if (i < 0 || i >= spans.size())
            return {};
        return {spans.at(i).timelineMs, spans.at(i).sourceStartMs, spans.at(i).sourceEndMs};
    }
    if (i < 0 || i >= segments.size())
        return {};
    // Segments carry only recording times, so a segment's timeline start is the summed length of
    // those before it.
    qint64 start = 0;
    for (int k = 0; k < i; ++k)
        start += segments.at(k).endMs - segments.at(k).startMs;
    return {start, segments.at(i).startMs, segments.at(i).endMs};
}

qint64 VideoEditor::playbackSourceTime(qint64 timelineMs, int segment) const
{
    const Piece piece = pieceOf(*this, directPlaybackSpans, timeline.segments, segment);
    const qint64 length = std::max<qint64>(0, piece.sourceEnd - piece.sourceStart);
    // The upper bound includes the piece's end: a piece at timeline 4000 showing 10000 to 12000
    // maps 5000 to 11000 and 9000 to 12000. An index out of range yields an all-zero piece, hence
    // 0.
    return piece.sourceStart + std::clamp<qint64>(timelineMs - piece.timelineStart, 0, length);
}

qint64 VideoEditor::playbackTimelineTime(int segment, qint64 sourceMs) const
{
    const Piece piece = pieceOf(*this, directPlaybackSpans, timeline.segments, segment);
    const qint64 length = std::max<qint64>(0, piece.sourceEnd - piece.sourceStart);
    return piece.timelineStart + std::clamp<qint64>(sourceMs - piece.sourceStart, 0, length);
}

bool VideoEditor::previewHasWebcam(qint64 timelineMs) const
{
    if (!mediaInfo.hasEditableWebcam())
        return false;
    const QList<MediaTrack> tracks = timeline.mediaTracks();
    return hasCameraPicture(tracks, timelineMs);
}

qint64 VideoEditor::webcamSourceTime() const
{
    return editorCaptureSourceTime();
}

QImage VideoEditor::webcamImageAt(qint64) const
{
    return webcamFrameImage;
}

bool VideoEditor::currentFrameReady() const
{
    // A picture that is stale or belongs to a scrub still under way never counts as ready.
    if (playbackPath.isEmpty() || !hasDisplayedFrame || scrubbing || scrubActive || frameStale)
        return false;
    if (previewHasWebcam(compositionTime()) && timeline.presentation.webcam.visible)
        return !webcamImageAt(webcamSourceTime()).isNull();
    return true;
}

} // namespace glimmora
