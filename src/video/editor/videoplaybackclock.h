#pragma once

// How the edited timeline maps onto the playback source, piece by piece.

#include <QList>
#include <QtGlobal>

namespace glimmora {

class VideoTimeline;

// One piece of the edited timeline that plays straight from the playback
// source; its length is the same on both axes.
struct DirectPlaybackSpan {
    qint64 timelineMs = 0;
    qint64 sourceStartMs = 0;
    qint64 sourceEndMs = 0;
    friend bool operator==(const DirectPlaybackSpan&, const DirectPlaybackSpan&) = default;
};

// The pieces the preview plays: the direct spans where there are any, else
// the timeline's kept segments. Piece numbers past either end mean the
// first or the last piece, and a time is clamped into its piece. A view of
// the two lists: it lives no longer than they do.
class VideoPlaybackClock {
public:
    VideoPlaybackClock(const VideoTimeline& timeline, const QList<DirectPlaybackSpan>& spans);

    int pieceCount() const;
    qint64 pieceTimelineStart(int piece) const;
    qint64 pieceSourceStart(int piece) const;
    qint64 pieceSourceEnd(int piece) const;
    // The piece that plays at `timelineMs`.
    int pieceAt(qint64 timelineMs) const;
    qint64 sourceTime(qint64 timelineMs, int piece) const;
    qint64 timelineTime(int piece, qint64 sourceMs) const;

private:
    const VideoTimeline& m_timeline;
    const QList<DirectPlaybackSpan>& m_spans;
};

} // namespace glimmora
