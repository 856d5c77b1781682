/*
 * Turns the user's edits of segments, overlays and presentation into complete new states for the
 * commit functions. Each edit works on copies of the members, so a refused one leaves the timeline
 * untouched. split and trim have a branch for each mode: without edited tracks they change source
 * ranges, and trim shifts overlays and zooms along; with edited tracks they change clips and hand
 * them to commitMedia, which derives the segments.
 */
#include "video/videotimeline.h"

#include <QUuid>

#include <algorithm>

namespace glimmora {

namespace {

constexpr qsizetype maxSourceSegments = 128;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Moves timed items (overlays, zooms) after a cut at `at`: a positive
// `removed` takes [at, at + removed) out of the timeline, a negative one
// inserts that much time at `at`. Items that end up empty are dropped.
template <typename Item>
void ripple(QList<Item>& items, qint64 at, qint64 removed)
{
    // Taking out 1000 ms at 2000 turns an item 2500..5000 into 2000..4000, while 2200..2800
    // collapses to 2000..2000 and is dropped. Inserting 500 ms at 2000 moves an item that starts
    // there, stretches 1000..3000 to 1000..3500 and leaves one that ends at 2000 alone.
    for (Item& item : items) {
        if (removed <= 0) {
            if (item.inMs >= at)
                item.inMs -= removed;
            if (item.outMs > at)
                item.outMs -= removed;
        } else {
            auto shift = [at, removed](qint64& value) {
                if (value > at)
                    value = value < at + removed ? at : value - removed;
            };
            shift(item.inMs);
            shift(item.outMs);
        }
    }
    items.removeIf([](const Item& item) { return item.inMs >= item.outMs; });
}

} // namespace

// Returns false if a piece would be shorter than one frame. The total length stays the same, so
// overlays and zooms need no shift.
bool VideoTimeline::split(qint64 timeMs)
{
    const qint64 frame = frameDurationMs();
    if (!editedTracks) {
        const int index = segmentAt(timeMs);
        if (index < 0 || segments.size() >= maxSourceSegments)
            return false;
        // The cut is snapped in source time, because this mode's segments are source ranges. With
        // [0, 4000] and [5000, 9000], a split at 4500 cuts segment 1 at 5500.
        const qint64 cut = snap(sourcePosition(timeMs));
        const VideoSegment segment = segments.at(index);
        if (cut - segment.startMs < frame || segment.endMs - cut < frame)
            return false;
        QList<VideoSegment> newSegments = segments;
        newSegments[index].endMs = cut;
        newSegments.insert(index + 1, VideoSegment{cut, segment.endMs});
        return commit(std::move(newSegments), overlays, presentation, tr("Clip teilen"));
    }

    const qint64 cut = snap(timeMs);
    QList<MediaTrack> tracks = *editedTracks;
    bool splitAny = false;
    // Each track with a clip long enough on both sides of the cut is split, disabled ones
    // included; one such track is enough for success.
    for (MediaTrack& track : tracks) {
        for (qsizetype i = 0; i < track.clips.size(); ++i) {
            const MediaClip& clip = track.clips.at(i);
            if (cut - clip.startMs < frame || clip.endMs() - cut < frame)
                continue;
            // The tail takes what it needs from `clip` before the list is written, since the write
            // and the insert can move the storage behind that reference. A clip at 1000 with
            // source range 200..4200, cut at 3000, becomes 200..2200 and a tail at 3000 with
            // 2200..4200. The loop then ends for this track.
            MediaClip tail = clip;
            tail.id = newId();
            tail.startMs = cut;
            tail.inMs = clip.inMs + (cut - clip.startMs);
            track.clips[i].outMs = tail.inMs;
            track.clips.insert(i + 1, tail);
            splitAny = true;
            break;
        }
    }
    if (!splitAny)
        return false;
    return commitMedia(std::move(tracks), tr("Clip teilen"));
}

void VideoTimeline::trim(int index, qint64 inMs, qint64 outMs)
{
    if (index < 0 || index >= segments.size())
        return;
    const qint64 frame = frameDurationMs();

    if (!editedTracks) {
        // A segment can grow only into the gap up to its neighbours, or to the recording's ends,
        // so the ranges stay ordered.
        const qint64 lo = index > 0 ? segments.at(index - 1).endMs : 0;
        const qint64 hi = index + 1 < segments.size() ? segments.at(index + 1).startMs
                                                      : sourceDurationMs;
        // std::clamp is undefined when the lower bound exceeds the upper one.
        if (lo > hi)
            return;
        const qint64 a = std::clamp(snap(inMs), lo, hi);
        const qint64 b = std::clamp(snap(outMs), lo, hi);
        if (b - a < frame)
            return;
        const qint64 v = segments.at(index).startMs;
        const qint64 w = segments.at(index).endMs;
        // Start of the segment on the timeline, where overlays and zooms are measured; the segment
        // bounds themselves are source times.
        qint64 position = 0;
        for (int i = 0; i < index; ++i)
            position += segments.at(i).endMs - segments.at(i).startMs;

        QList<VideoSegment> newSegments = segments;
        newSegments[index] = VideoSegment{a, b};
        QList<VideoOverlay> newOverlays = overlays;
        VideoPresentation newPresentation = presentation;
        // Positive differences take time out, negative ones insert it. Trimming [5000, 9000] at
        // position 4000 to [5500, 8000] first removes 500 ms at 4000.
        if (a != v) {
            ripple(newOverlays, position, a - v);
            ripple(newPresentation.zooms, position, a - v);
        }
        if (b != w) {
            // Measured from the new start, so it relies on the first ripple being done. In the
            // same example it is 4000 + 8000 - 5500 = 6500, where 1000 ms go. If the end grows,
            // the minimum picks the old end as the place to insert.
            const qint64 tail = position + std::min(b, w) - a;
            ripple(newOverlays, tail, w - b);
            ripple(newPresentation.zooms, tail, w - b);
        }
        commit(std::move(newSegments), std::move(newOverlays), std::move(newPresentation),
               tr("Clip kürzen"));
        return;
    }

    const qint64 s = segments.at(index).startMs;
    const qint64 e = segments.at(index).endMs;
    QList<MediaTrack> tracks = *editedTracks;
    for (MediaTrack& track : tracks) {
        if (track.id != QLatin1StringView("video-0"))
            continue;
        // The index names a segment, so the clip is found by its exact bounds. A segment that
        // covers a gap has no clip and cannot be trimmed.
        const auto it = std::find_if(track.clips.begin(), track.clips.end(),
                                     [s, e](const MediaClip& clip) {
                                         return clip.startMs == s && clip.endMs() == e;
                                     });
        if (it == track.clips.end())
            return;
        const qint64 dIn = snap(inMs) - s;
        const qint64 dOut = snap(outMs) - e;
        // A recording clip may grow up to the recording's end. For other media the length is not
        // known here, so their end may only move inwards.
        const bool endInSource = it->isRecording() ? it->outMs + dOut <= sourceDurationMs : dOut <= 0;
        if (it->inMs + dIn < 0 || !endInSource || (it->outMs - it->inMs) + dOut - dIn < frame)
            return;
        // Start and inMs move together, so the remaining picture keeps its place in time. A clip
        // at 4000 with source 5000..9000, trimmed to 4500..7000, starts at 4500 with 5500..8000.
        // Nothing ripples in this mode: other clips and overlays stay, and commitMedia keeps the
        // current length.
        it->startMs += dIn;
        it->inMs += dIn;
        it->outMs += dOut;
        commitMedia(std::move(tracks), tr("Clip kürzen"));
        return;
    }
}

bool VideoTimeline::setOverlays(QList<VideoOverlay> newOverlays, const QString& text,
                                std::optional<QList<QList<QString>>> lanes)
{
    // Lanes and overlays go into one commit and are undone together; without `lanes` the present
    // ones stay.
    VideoPresentation newPresentation = presentation;
    if (lanes)
        newPresentation.overlayLanes = std::move(*lanes);
    return commit(segments, std::move(newOverlays), std::move(newPresentation),
                  text.isEmpty() ? tr("Videoobjekte bearbeiten") : text);
}

bool VideoTimeline::updateOverlay(const QString& id, VideoOverlay overlay)
{
    QList<VideoOverlay> newOverlays = overlays;
    const auto it = std::find_if(newOverlays.begin(), newOverlays.end(),
                                 [&id](const VideoOverlay& o) { return o.annotation.id == id; });
    if (it == newOverlays.end())
        return false;
    // The id is forced back to the one searched for, so the replacement keeps its identity
    // whatever the caller filled in, and its place in the list.
    overlay.annotation.id = id;
    *it = std::move(overlay);
    return setOverlays(std::move(newOverlays), tr("Videoobjekt bearbeiten"));
}

bool VideoTimeline::removeOverlay(const QString& id)
{
    QList<VideoOverlay> newOverlays = overlays;
    const auto it = std::find_if(newOverlays.begin(), newOverlays.end(),
                                 [&id](const VideoOverlay& o) { return o.annotation.id == id; });
    if (it == newOverlays.end())
        return false;
    newOverlays.erase(it);
    return setOverlays(std::move(newOverlays), tr("Videoobjekt entfernen"));
}

bool VideoTimeline::setPresentation(VideoPresentation newPresentation, const QString& text)
{
    const QString undoText = text.isEmpty() ? tr("Videodarstellung bearbeiten") : text;
    // With edited tracks the webcam's visibility is also the track's enabled flag, so both change
    // in one step. Clips stay as they are, so the segments can be passed on unchanged. Without
    // edited tracks mediaTracks derives the flag.
    if (editedTracks && newPresentation.webcam.visible != presentation.webcam.visible) {
        QList<MediaTrack> tracks = *editedTracks;
        for (MediaTrack& track : tracks) {
            if (track.id == webcamTrackId)
                track.enabled = newPresentation.webcam.visible;
        }
        return commitState(segments, overlays, std::move(newPresentation), std::move(tracks),
                           undoText);
    }
    return commit(segments, overlays, std::move(newPresentation), undoText);
}

} // namespace glimmora
