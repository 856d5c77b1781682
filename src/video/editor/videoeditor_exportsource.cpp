// What export and sharing read about the open recording: the file, its probe
// result, the kept ranges and, only where the project's picture or sound
// differs from what the file gives by itself, the media tracks to mix.

#include "video/editor/videoeditor.h"

#include "video/mediamix.h"

namespace glimmora {

VideoExportSource VideoEditor::exportSource() const
{
    VideoExportSource source;
    source.path = m_videoPath;
    source.media = m_mediaInfo;
    source.segments = m_timeline.segments;

    if (!m_timeline.editedTracks) {
        int audible = 0;
        bool plain = true;
        for (const MediaTrack& track : m_timeline.recordingTracks) {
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

    const QList<MediaTrack> tracks = m_timeline.mediaTracks();
    // The file by itself: its picture and its first sound stream.
    QList<MediaTrack> reference;
    for (MediaTrack track : m_timeline.recordingTracks) {
        if (track.kind == MediaTrackKind::Audio && !track.clips.isEmpty() && track.clips.first().stream != 0)
            continue;
        track.enabled = true;
        reference.append(std::move(track));
    }
    const qint64 length = m_timeline.durationMs();
    if (length == m_mediaInfo.durationMs && mediaMixContent(tracks) == mediaMixContent(reference))
        return source;

    source.segments = {VideoSegment{0, length}};
    source.tracks = tracks;
    return source;
}

} // namespace glimmora
