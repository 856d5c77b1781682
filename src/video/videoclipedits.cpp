/*
 * Moves and removes clips and tracks of a VideoTimeline. Each edit works on the list from
 * mediaTracks(), changes it completely and only then passes it to commitMedia, so an early return
 * leaves the timeline as it was. Recording material is treated as one unit across tracks: moving a
 * clip takes later recording along, and removing screen picture closes the gap in the recording
 * clips of all tracks. Imported clips keep their own place and give way only when a closed gap
 * would make them overlap. The helpers rely on clips being in order within a track and must leave
 * them so.
 */
#include "video/mediatracks.h"
#include "video/videotimeline.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace glimmora {

namespace {

// Has to equal the limit in mediatracks.cpp; a larger value here would allow moves whose result
// validMediaTracks refuses.
constexpr qint64 maxTimeMs = 86'400'000;

const QString pictureTrackId = QStringLiteral("video-0");

// A UUID without braces has 36 characters and so fits the 128 allowed for ids.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

struct ClipRange {
    qint64 start = 0;
    qint64 end = 0;
};

void sortByStart(QList<MediaClip>& clips)
{
    std::stable_sort(clips.begin(), clips.end(),
                     [](const MediaClip& a, const MediaClip& b) { return a.startMs < b.startMs; });
}

// Recording material may move until it touches material that stays on any
// track, and never outside 0 .. 24 hours.
qint64 allowedRecordingMovement(const QList<MediaTrack>& tracks, const MediaClip& moved, qint64 delta)
{
    // The range lower .. upper starts wide open and is narrowed by each track, so the tightest
    // track decides. With an imported clip ending at 3,000, a recording from 5,000 to 9,000 and
    // another import at 10,000, it becomes -2,000 .. 1,000, and a drag by -5,000 yields -2,000.
    qint64 lower = -maxTimeMs;
    qint64 upper = maxTimeMs;
    for (const MediaTrack& track : tracks) {
        // Starting at 0 makes the timeline's start act like the end of a staying clip, so nothing
        // moves below 0.
        qint64 lastStayingEnd = 0;
        std::optional<qint64> previousMovingEnd;
        for (const MediaClip& clip : track.clips) {
            const qint64 from = movingClipStart(clip, moved);
            if (from < 0) {
                // A staying clip limits the way to the right only if moving material lies directly
                // before it; the reset below makes sure it is measured once.
                if (previousMovingEnd)
                    upper = std::min(upper, clip.startMs - *previousMovingEnd);
                lastStayingEnd = clip.endMs();
                previousMovingEnd.reset();
                continue;
            }
            if (from > clip.startMs) {
                // Cut at the moved clip's start: its head stays right there.
                lower = std::max<qint64>(lower, 0);
                lastStayingEnd = from;
            } else {
                lower = std::max(lower, lastStayingEnd - from);
            }
            upper = std::min(upper, maxTimeMs - clip.endMs());
            previousMovingEnd = clip.endMs();
        }
    }
    // With clips in order, lower is at most 0 and upper at least 0, so a move can shrink to
    // nothing but cannot change direction.
    return std::max(lower, std::min(delta, upper));
}

// An imported clip may land in any free gap of its own track that holds it:
// the place closest to where it was dragged, then closest to where it was.
qint64 allowedImportedMovement(const MediaTrack& track, const MediaClip& moved, qint64 delta)
{
    const qint64 start = moved.startMs;
    const qint64 length = moved.outMs - moved.inMs;
    // Where the drag would put the clip, limited to the timeline. The gaps are then judged by
    // their distance from this point.
    const qint64 desired = std::clamp(start + delta, qint64(0), std::max<qint64>(maxTimeMs - length, 0));
    qint64 best = start;
    // Both arguments are possible start times, not the edges of the gap: the later one already has
    // the clip's length taken off. If it comes out below the first, the gap is too short.
    auto consider = [&](qint64 gapStart, qint64 gapEnd) {
        if (gapStart > gapEnd)
            return;
        const qint64 candidate = std::clamp(desired, gapStart, gapEnd);
        const qint64 distance = std::abs(candidate - desired);
        const qint64 bestDistance = std::abs(best - desired);
        if (distance < bestDistance
            || (distance == bestDistance && std::abs(candidate - start) < std::abs(best - start)))
            best = candidate;
    };
    // Walks the gaps between the other clips. For a clip of 1,000 ms at 8,000 with others at 0 to
    // 2,000 and 5,000 to 6,000, a drag by -2,500 aims at 5,500; the gaps offer 4,000 and 6,000,
    // the second is nearer, and the result is -2,000.
    qint64 previous = 0;
    for (const MediaClip& clip : track.clips) {
        // The clip itself is skipped, so its present place is part of a gap and it can shift by
        // less than its own length.
        if (clip.id == moved.id)
            continue;
        consider(previous, clip.startMs - length);
        previous = clip.endMs();
    }
    consider(previous, maxTimeMs - length);
    return best - start;
}

// Sorts the ranges and joins those that overlap or touch. removeClipTime and the new length both
// add up range lengths, so time covered twice would be subtracted twice.
QList<ClipRange> mergeRanges(QList<ClipRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const ClipRange& a, const ClipRange& b) { return a.start < b.start; });
    QList<ClipRange> merged;
    for (const ClipRange& range : std::as_const(ranges)) {
        if (!merged.isEmpty() && range.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, range.end);
        else
            merged.append(range);
    }
    return merged;
}

// Cuts the removed time out of one recording clip; everything after a
// removed range moves earlier by its length.
void removeClipTime(const MediaClip& clip, const QList<ClipRange>& ranges, QList<MediaClip>* out)
{
    bool first = true;
    auto emitPiece = [&](qint64 x, qint64 y, qint64 removedBefore) {
        MediaClip piece = clip;
        // The first piece that remains keeps the clip's id; further ones need new ids because ids
        // must be unique.
        if (!first)
            piece.id = newId();
        first = false;
        piece.startMs = x - removedBefore;
        piece.inMs = clip.inMs + (x - clip.startMs);
        piece.outMs = piece.inMs + (y - x);
        out->append(piece);
    };
    const qint64 end = clip.endMs();
    qint64 p = clip.startMs;
    qint64 removed = 0;
    for (const ClipRange& range : ranges) {
        if (range.start >= end)
            break;
        if (range.start > p)
            emitPiece(p, range.start, removed);
        // p is the first time not yet handled. For a range that ends before the clip, p stays put
        // and only the shift in removed grows.
        p = std::max(p, range.end);
        removed += range.end - range.start;
    }
    if (p < end)
        emitPiece(p, end, removed);
}

// Ripples one track; imported clips that now collide with recording
// material are returned (and taken off the track).
QList<MediaClip> rippleRecordedTrack(MediaTrack& track, const QList<ClipRange>& ranges)
{
    QList<MediaClip> recorded;
    QList<MediaClip> imported;
    for (const MediaClip& clip : std::as_const(track.clips))
        (clip.isRecording() ? recorded : imported).append(clip);

    QList<MediaClip> rippled;
    for (const MediaClip& clip : std::as_const(recorded))
        removeClipTime(clip, ranges, &rippled);

    QList<MediaClip> kept = rippled;
    QList<MediaClip> collided;
    for (const MediaClip& clip : std::as_const(imported)) {
        // The rippled clips are in order and do not overlap, so the first one ending after the
        // imported clip's start is the only one that has to be tested.
        const auto hit = std::find_if(rippled.cbegin(), rippled.cend(), [&clip](const MediaClip& r) {
            return r.endMs() > clip.startMs;
        });
        if (hit != rippled.cend() && hit->startMs < clip.endMs())
            collided.append(clip);
        else
            kept.append(clip);
    }
    // Imported clips were appended behind the recording ones, so the order by start time has to be
    // restored.
    sortByStart(kept);
    track.clips = std::move(kept);
    return collided;
}

bool hasRecordingClip(const MediaTrack& track)
{
    return std::any_of(track.clips.cbegin(), track.clips.cend(),
                       [](const MediaClip& clip) { return clip.isRecording(); });
}

} // namespace

// Gives the part of the wanted shift that is possible, and 0 for an unknown clip. moveMediaClip
// applies the same limit, so a drag can preview where the clip will land.
qint64 VideoTimeline::clampMediaClipDelta(const QString& clipId, qint64 deltaMs) const
{
    if (deltaMs == 0)
        return 0;
    const QList<MediaTrack> tracks = mediaTracks();
    const std::optional<MediaMoveAnchor> anchor = findMediaMoveAnchor(tracks, clipId);
    if (!anchor)
        return 0;
    const MediaTrack& track = tracks.at(anchor->track);
    const MediaClip& moved = track.clips.at(anchor->clip);
    if (!moved.isRecording())
        return allowedImportedMovement(track, moved, deltaMs);
    return allowedRecordingMovement(tracks, moved, deltaMs);
}

void VideoTimeline::moveMediaClip(const QString& clipId, qint64 deltaMs)
{
    if (deltaMs == 0)
        return;
    QList<MediaTrack> tracks = mediaTracks();
    const std::optional<MediaMoveAnchor> anchor = findMediaMoveAnchor(tracks, clipId);
    if (!anchor)
        return;
    const qint64 allowed = clampMediaClipDelta(clipId, deltaMs);
    if (allowed == 0)
        return;

    // Measured before anything moves: the end of clips, objects and zooms is compared with the old
    // length to see whether empty time was left at the end.
    qint64 content = mediaDuration(tracks);
    for (const VideoOverlay& overlay : std::as_const(overlays))
        content = std::max(content, overlay.outMs);
    for (const VideoZoom& zoom : std::as_const(presentation.zooms))
        content = std::max(content, zoom.outMs);
    const qint64 length = durationMs();

    // A copy, because the loop below replaces the clip lists and a reference into them would be
    // lost.
    const MediaClip moved = tracks.at(anchor->track).clips.at(anchor->clip);
    if (!moved.isRecording()) {
        QList<MediaClip>& clips = tracks[anchor->track].clips;
        clips[anchor->clip].startMs += allowed;
        sortByStart(clips);
    } else {
        const qint64 cut = moved.startMs;
        for (MediaTrack& track : tracks) {
            QList<MediaClip> clips;
            // At most one clip per track can span the cut, and it becomes two.
            clips.reserve(track.clips.size() + 1);
            for (const MediaClip& clip : std::as_const(track.clips)) {
                if (!clip.isRecording() || clip.endMs() <= cut) {
                    clips.append(clip);
                } else if (clip.startMs >= cut) {
                    MediaClip shifted = clip;
                    shifted.startMs += allowed;
                    clips.append(shifted);
                } else {
                    // A clip spanning the cut is split, and only its tail moves. With the cut at
                    // 4,000, a clip from 1,000 to 6,000 with inMs 0 leaves a head playing 0 to
                    // 3,000 and a tail playing 3,000 to 5,000. No sorting is needed, since the
                    // clamped shift keeps moving material from passing staying clips.
                    MediaClip head = clip;
                    head.outMs = clip.inMs + (cut - clip.startMs);
                    MediaClip tail = clip;
                    tail.id = newId();
                    tail.startMs = cut + allowed;
                    tail.inMs = head.outMs;
                    clips.append(head);
                    clips.append(tail);
                }
            }
            track.clips = std::move(clips);
        }
    }
    // A timeline longer than all its content keeps its length; otherwise the
    // length follows the moved content.
    commitMedia(std::move(tracks), tr("Abschnitt verschieben"), content < length ? length : 0);
}

bool VideoTimeline::removeMediaClips(const QList<QString>& clipIds)
{
    if (clipIds.isEmpty())
        return false;
    QList<MediaTrack> tracks = mediaTracks();
    // As a set, ids listed twice count once. Each clip found is struck off, so anything left at
    // the end is an unknown id and the whole removal is refused.
    QSet<QString> pending(clipIds.cbegin(), clipIds.cend());
    QList<ClipRange> ranges;
    for (MediaTrack& track : tracks) {
        const bool picture = track.id == pictureTrackId;
        track.clips.removeIf([&](const MediaClip& clip) {
            if (!pending.remove(clip.id))
                return false;
            // Only screen picture on the picture track closes its gap. Other removed clips leave
            // an empty place and the length unchanged.
            if (picture && clip.isRecording() && clip.stream == 0)
                ranges.append({clip.startMs, clip.endMs()});
            return true;
        });
    }
    if (!pending.isEmpty())
        return false;

    qint64 length = durationMs();
    if (!ranges.isEmpty()) {
        const QList<ClipRange> merged = mergeRanges(ranges);
        // From a length of 60,000, removing 10,000 to 15,000 and 15,000 to 20,000 leaves 50,000.
        for (const ClipRange& range : merged)
            length -= range.end - range.start;
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            // Tracks without recording material do not ripple, so their imported clips stay where
            // they are.
            if (!hasRecordingClip(tracks.at(i)))
                continue;
            const QList<MediaClip> collided = rippleRecordedTrack(tracks[i], merged);
            if (collided.isEmpty())
                continue;
            // Imported media that the closed gap would overlap moves to a
            // new row right above its own track.
            MediaTrack row;
            row.id = newId();
            row.kind = tracks.at(i).kind;
            row.name = row.kind == MediaTrackKind::Audio ? tr("Audio") : tr("Video");
            row.enabled = tracks.at(i).enabled;
            row.clips = collided;
            tracks.insert(i, row);
            // The insertion pushed the track just handled to i + 1. Without this step the loop
            // would visit it again and cut the same time out of it twice.
            ++i;
        }
    }
    return commitMedia(std::move(tracks), tr("Markierte Abschnitte entfernen"), length);
}

// An empty track of either kind may go, whatever clipIds holds. A track with clips has to be
// audio, and clipIds must name exactly its clips in order, so a list that no longer matches the
// track is refused.
bool VideoTimeline::removeMediaTrack(const QString& trackId, const QList<QString>& clipIds)
{
    QList<MediaTrack> tracks = mediaTracks();
    const auto it = std::find_if(tracks.cbegin(), tracks.cend(),
                                 [&trackId](const MediaTrack& t) { return t.id == trackId; });
    if (it == tracks.cend())
        return false;
    const qsizetype index = it - tracks.cbegin();
    const MediaTrack& track = tracks.at(index);
    if (!track.clips.isEmpty()) {
        // Only sound the editor found silent, clip by clip, may go.
        if (track.kind != MediaTrackKind::Audio || track.clips.size() != clipIds.size())
            return false;
        for (qsizetype i = 0; i < clipIds.size(); ++i) {
            if (track.clips.at(i).id != clipIds.at(i))
                return false;
        }
    }
    // A track list is valid only with a picture track, so the first other video track that is not
    // the webcam's takes over the id; without one the removal is refused. Changing an id moves no
    // entries, so index still points at the track to remove.
    if (trackId == pictureTrackId) {
        const auto heir = std::find_if(tracks.begin(), tracks.end(), [](const MediaTrack& t) {
            return t.kind == MediaTrackKind::Video && t.id != pictureTrackId && t.id != webcamTrackId;
        });
        if (heir == tracks.end())
            return false;
        heir->id = pictureTrackId;
    }
    tracks.removeAt(index);
    return commitMedia(std::move(tracks), tr("Spur entfernen"));
}

} // namespace glimmora
