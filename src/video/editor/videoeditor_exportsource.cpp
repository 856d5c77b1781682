// What export and sharing read about the open recording: the file, its probe
// result, the kept ranges and, only where the project's picture or sound
// differs from what the file gives by itself, the media tracks to mix.

#include "video/editor/videoeditor.h"

#include "video/mediamix.h"

namespace glimmora {

VideoExportSource VideoEditor::exportSource() const
{
    VideoExportSource source;
    source.path = videoPath;
    source.media = mediaInfo;
    source.segments = timeline.segments;

    if (!timeline.editedTracks) {
        int audible = 0;
        bool plain = true;
        for (const MediaTrack& track : timeline.recordingTracks) {
            if (track.kind != MediaTrackKind::Audio || track.clips.isEmpty())
                continue;
            if (!track.enabled || ++audible > 1) {
                plain = false;
                break;
            }
        }
        if (plain)
            return source;
    }

    const QList<MediaTrack> tracks = timeline.mediaTracks();
    // The file by itself: its picture and its first sound stream.
    QList<MediaTrack> reference;
    for (MediaTrack track : timeline.recordingTracks) {
        if (track.kind == MediaTrackKind::Audio && !track.clips.isEmpty() && track.clips.first().stream != 0)
            continue;
        track.enabled = true;
        reference.append(std::move(track));
    }
    const qint64 length = timeline.durationMs();
    if (length == mediaInfo.durationMs && mediaMixContent(tracks) == mediaMixContent(reference))
        return source;

    source.segments = {VideoSegment{0, length}};
    source.tracks = tracks;
    return source;
}

} // namespace glimmora
