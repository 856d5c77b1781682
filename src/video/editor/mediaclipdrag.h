#pragma once

#include "video/videoproject.h"

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace glimmora {

class VideoTimeline;

namespace detail {

// A clip move that is being dragged, shown on every row at once: the clips
// that move together, the time they move from (the pressed clip's start) and
// the offset. The default value is the empty preview.
struct MediaClipMovePreview {
    QSet<QString> clipIds;
    qint64 anchorMs = 0;
    qint64 deltaMs = 0;

    bool operator==(const MediaClipMovePreview& other) const;
};

// `clips` with the pending move applied and stable-sorted by start; empty
// when the preview moves nothing (offset 0) or none of `clips`. A moving
// recording clip that begins before the anchor is shown cut there: the head
// stays, the rest moves; both pieces keep the clip's id.
QList<MediaClip> movedClipPreview(const QList<MediaClip>& clips, const MediaClipMovePreview& preview);

// The state of one clip-move drag on a timeline row. Default-constructed:
// no drag. It turns the pointer's travel into a frame-exact offset that the
// project allows and that snaps to the edges of other clips.
struct MediaClipDrag {
    QString clipId; // empty: no drag
    double pressX = 0.0;
    bool moved = false; // travelled the start-drag distance; stays set
    MediaClipMovePreview preview;
    std::optional<std::pair<qint64, qint64>> deltaRange; // recording clips only
    QList<qint64> snapDeltas; // ascending, unique

    // Starts a drag of `clip` pressed at `pressX`; false (and nothing changed)
    // when the project does not hold the clip or nothing would move.
    bool begin(const VideoTimeline& timeline, const MediaClip& clip, double pressX);
    // Recomputes the offset for the pointer at `x` on a row `rowWidth` pixels
    // wide; true only when the offset changed. `noSnap` (Alt held) turns
    // snapping off.
    bool update(const VideoTimeline& timeline, int rowWidth, double x, bool noSnap);
};

} // namespace detail
} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::detail::MediaClipMovePreview)
