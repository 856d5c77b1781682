/*
 * Computes how far a dragged clip, and the clips that move with it, may shift and what the tracks
 * look like meanwhile. begin() collects the moving ids, the permitted range for recordings and the
 * offsets worth snapping to. update() then turns pointer travel into an offset through frame
 * rounding, clamping and snapping, in that order, and stores it in preview. movedClipPreview()
 * applies such a preview to one track's clips without changing the project.
 */
#include "video/editor/mediaclipdrag.h"

#include "video/mediatracks.h"
#include "video/videotimeline.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimmora::detail {

bool MediaClipMovePreview::operator==(const MediaClipMovePreview& other) const
{
    return anchorMs == other.anchorMs && deltaMs == other.deltaMs && clipIds == other.clipIds;
}

QList<MediaClip> movedClipPreview(const QList<MediaClip>& clips, const MediaClipMovePreview& preview)
{
    if (preview.deltaMs == 0)
        return {};
    const bool touched = std::any_of(clips.cbegin(), clips.cend(), [&preview](const MediaClip& clip) {
        return preview.clipIds.contains(clip.id);
    });
    if (!touched)
        return {};

    QList<MediaClip> result;
    result.reserve(clips.size() + 1);
    for (const MediaClip& clip : clips) {
        MediaClip copy = clip;
        // Clips that end at or before the anchor stay put even when their id is in the set.
        if (preview.clipIds.contains(clip.id) && clip.endMs() > preview.anchorMs) {
            // Only recordings get cut here, as begin() anchors any other clip at its own start. A
            // clip starting at 1000 with inMs 0 and an anchor of 3000 leaves a head with outMs
            // 2000; the rest gets inMs 2000 and, for an offset of 500, starts at 3500.
            if (copy.startMs < preview.anchorMs) {
                MediaClip head = clip;
                head.outMs = clip.inMs + (preview.anchorMs - clip.startMs);
                result.append(head);
                copy.inMs += preview.anchorMs - clip.startMs;
                copy.startMs = preview.anchorMs;
            }
            copy.startMs += preview.deltaMs;
        }
        result.append(copy);
    }
    // The offset can carry a piece past its neighbours; equal starts keep their former order.
    std::stable_sort(result.begin(), result.end(),
                     [](const MediaClip& a, const MediaClip& b) { return a.startMs < b.startMs; });
    return result;
}

bool MediaClipDrag::begin(const VideoTimeline& timeline, const MediaClip& clip, double x)
{
    const QList<MediaTrack> tracks = timeline.mediaTracks();
    const std::optional<MediaMoveAnchor> anchor = findMediaMoveAnchor(tracks, clip.id);
    if (!anchor)
        return false;
    // Taken from the timeline's own tracks, so the times used below do not depend on the caller's
    // copy.
    const MediaClip pressed = tracks.at(anchor->track).clips.at(anchor->clip);

    QSet<QString> ids;
    if (!pressed.isRecording()) {
        ids.insert(pressed.id);
    } else {
        for (const MediaTrack& track : tracks) {
            for (const MediaClip& other : track.clips) {
                // Here a negative start marks a clip that does not move along.
                if (movingClipStart(other, pressed) >= 0)
                    ids.insert(other.id);
            }
        }
    }
    if (ids.isEmpty())
        return false;

    *this = MediaClipDrag();
    clipId = pressed.id;
    pressX = x;
    preview = {ids, pressed.startMs, 0};
    if (pressed.isRecording()) {
        // Clamping the two extremes yields the furthest offsets either way, so update() can check
        // recordings without asking the timeline again.
        deltaRange = std::make_pair(
            timeline.clampMediaClipDelta(clipId, std::numeric_limits<qint64>::min()),
            timeline.clampMediaClipDelta(clipId, std::numeric_limits<qint64>::max()));
    }

    const qint64 start = pressed.startMs;
    const qint64 end = pressed.endMs();
    // Each edge offers two offsets, one for the start and one for the end. For a clip from 3000 to
    // 5000 an edge at 6000 gives 3000 and 1000.
    const auto addEdge = [&](qint64 edge) { snapDeltas << edge - start << edge - end; };
    for (const MediaTrack& track : tracks) {
        if (!track.enabled)
            continue;
        for (const MediaClip& other : track.clips) {
            // Edges that travel with the drag are no targets, so moving clips are left out except
            // for a head that stays.
            if (!ids.contains(other.id)) {
                addEdge(other.startMs);
                addEdge(other.endMs());
            } else if (other.startMs < start) {
                // The head that stays behind a moved cut.
                addEdge(other.startMs);
                addEdge(start);
            }
        }
    }
    // update() searches this list by bisection, which needs it sorted.
    std::sort(snapDeltas.begin(), snapDeltas.end());
    snapDeltas.erase(std::unique(snapDeltas.begin(), snapDeltas.end()), snapDeltas.end());
    return true;
}

bool MediaClipDrag::update(const VideoTimeline& timeline, int rowWidth, double x, bool noSnap)
{
    if (clipId.isEmpty())
        return false;
    // Small jitter of a click must not move the clip. Once passed, the distance is not tested
    // again, so the clip can be dragged back to offset 0.
    if (!moved && std::abs(x - pressX) >= QApplication::startDragDistance())
        moved = true;
    if (!moved)
        return false;

    const double duration = double(timeline.durationMs());
    const double usable = std::max(1, rowWidth - 32);
    // On a row 632 wide showing 60000 ms, usable is 600 and 10 pixels are 1000 ms.
    const double raw = duration * (x - pressX) / usable;

    qint64 delta = 0;
    const double fps = timeline.fps;
    if (std::isfinite(fps) && fps > 0) {
        // Rounded to whole frames, then back to milliseconds: at 30 fps a raw 1020 is 30.6 frames,
        // so 31, which gives 1033.
        const double frames = std::round(raw * fps / 1000.0);
        delta = std::llround(frames * 1000.0 / fps);
    } else {
        delta = std::llround(raw);
    }

    const auto allowed = [&](qint64 candidate) {
        if (deltaRange)
            return candidate >= deltaRange->first && candidate <= deltaRange->second;
        // An offset is allowed when clamping leaves it unchanged.
        return timeline.clampMediaClipDelta(clipId, candidate) == candidate;
    };
    if (deltaRange)
        delta = std::max(deltaRange->first, std::min(delta, deltaRange->second));
    else
        delta = timeline.clampMediaClipDelta(clipId, delta);

    if (!noSnap && !snapDeltas.isEmpty()) {
        // Eight pixels expressed in milliseconds, so the reach on screen is the same at any
        // duration: 800 ms in the example above.
        const double threshold = duration * 8.0 / usable;
        // Walk outward from the pointer's own offset, nearest candidate first
        // (the lower one on a tie), until the nearest left is out of reach.
        qsizetype above = std::lower_bound(snapDeltas.cbegin(), snapDeltas.cend(), raw,
                                           [](qint64 value, double limit) { return double(value) < limit; })
            - snapDeltas.cbegin();
        qsizetype below = above - 1;
        while (below >= 0 || above < snapDeltas.size()) {
            // An exhausted side counts as infinitely far, so the other one is taken.
            const double downDistance = below >= 0 ? raw - double(snapDeltas.at(below))
                                                   : std::numeric_limits<double>::infinity();
            const double upDistance = above < snapDeltas.size() ? double(snapDeltas.at(above)) - raw
                                                                : std::numeric_limits<double>::infinity();
            const bool takeBelow = downDistance <= upDistance;
            if ((takeBelow ? downDistance : upDistance) > threshold)
                break;
            const qint64 candidate = snapDeltas.at(takeBelow ? below : above);
            if (takeBelow)
                --below;
            else
                ++above;
            // The offset already sits on the nearest candidate.
            if (candidate == delta)
                break;
            // A candidate the project refuses is passed over for the next nearest. If none fits,
            // the clamped frame offset stands.
            if (allowed(candidate)) {
                delta = candidate;
                break;
            }
        }
    }

    // Compared with the last stored offset, so pointer moves within the same frame or snap report
    // no change.
    if (delta == preview.deltaMs)
        return false;
    preview.deltaMs = delta;
    return true;
}

} // namespace glimmora::detail
