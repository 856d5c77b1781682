/*
 * Converts times between the edited timeline and the playback source. Each call chooses between
 * spans and segments anew, so a change to either list takes effect at once. Callers find a piece
 * with pieceAt and pass its number to sourceTime; timelineTime leads back.
 */
#include "video/editor/videoplaybackclock.h"

#include "video/videotimeline.h"

#include <algorithm>

namespace glimmora {

VideoPlaybackClock::VideoPlaybackClock(const VideoTimeline& timeline, const QList<DirectPlaybackSpan>& spans)
    : m_timeline(timeline)
    , m_spans(spans)
{
}

int VideoPlaybackClock::pieceCount() const
{
    return m_spans.isEmpty() ? int(m_timeline.segments.size()) : int(m_spans.size());
}

qint64 VideoPlaybackClock::pieceTimelineStart(int piece) const
{
    if (!m_spans.isEmpty())
        return m_spans.at(std::clamp<int>(piece, 0, int(m_spans.size()) - 1)).timelineMs;
    // Past the last segment means the last one: the sum never reads beyond it.
    const QList<VideoSegment>& segments = m_timeline.segments;
    // Segments store no timeline position, so the lengths before the piece are added up: after a
    // segment from 0 to 4000, piece 1 starts at 4000.
    qint64 start = 0;
    const int before = std::clamp<int>(piece, 0, std::max<int>(0, int(segments.size()) - 1));
    for (int i = 0; i < before; ++i)
        start += segments.at(i).endMs - segments.at(i).startMs;
    return start;
}

qint64 VideoPlaybackClock::pieceSourceStart(int piece) const
{
    if (!m_spans.isEmpty())
        return m_spans.at(std::clamp<int>(piece, 0, int(m_spans.size()) - 1)).sourceStartMs;
    const QList<VideoSegment>& segments = m_timeline.segments;
    if (segments.isEmpty())
        return 0;
    return segments.at(std::clamp<int>(piece, 0, int(segments.size()) - 1)).startMs;
}

qint64 VideoPlaybackClock::pieceSourceEnd(int piece) const
{
    if (!m_spans.isEmpty())
        return m_spans.at(std::clamp<int>(piece, 0, int(m_spans.size()) - 1)).sourceEndMs;
    const QList<VideoSegment>& segments = m_timeline.segments;
    if (segments.isEmpty())
        return 0;
    return segments.at(std::clamp<int>(piece, 0, int(segments.size()) - 1)).endMs;
}

int VideoPlaybackClock::pieceAt(qint64 timelineMs) const
{
    if (m_spans.isEmpty())
        return m_timeline.segmentAt(timelineMs);
    // The search needs spans sorted by timelineMs. With starts 0 and 4000, time 4000 already
    // belongs to piece 1, and a time before the first start gives piece 0.
    const auto after = std::upper_bound(m_spans.cbegin(), m_spans.cend(), timelineMs,
                                        [](qint64 t, const DirectPlaybackSpan& span) { return t < span.timelineMs; });
    return std::max<int>(0, int(after - m_spans.cbegin()) - 1);
}

qint64 VideoPlaybackClock::sourceTime(qint64 timelineMs, int piece) const
{
    const qint64 start = pieceSourceStart(piece);
    const qint64 length = pieceSourceEnd(piece) - start;
    // For a piece with source 6000 to 9000 that starts at 4000, timeline 5000 gives 7000, and 8000
    // stops at 9000.
    return start + std::clamp<qint64>(timelineMs - pieceTimelineStart(piece), 0, std::max<qint64>(length, 0));
}

qint64 VideoPlaybackClock::timelineTime(int piece, qint64 sourceMs) const
{
    const qint64 start = pieceSourceStart(piece);
    const qint64 length = pieceSourceEnd(piece) - start;
    // With the same piece, source 7000 gives 5000, while 5000, ahead of the piece, gives its
    // start, 4000.
    return pieceTimelineStart(piece) + std::clamp<qint64>(sourceMs - start, 0, std::max<qint64>(length, 0));
}

} // namespace glimmora
