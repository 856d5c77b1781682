/*
 * Builds clips, tracks, overlays and zooms from a few arguments and fills the other fields with
 * fixed values or the types' defaults. The larger builders rest on the smaller ones: openRecording
 * puts a whole timeline together from track and clip. Two helpers read clip starts and tracks back
 * out of a result. Times are in milliseconds.
 */
#pragma once

// Small builders shared by the video model tests.

#include "video/videoproject.h"
#include "video/videotimeline.h"

#include <QImage>
#include <QList>
#include <QString>

namespace glimmora::test {

// The out argument is an end position, not a length. An empty path goes with the recording's own
// streams, as in openRecording, while imported passes a file path.
inline MediaClip clip(const QString& id, qint64 start, qint64 in, qint64 out,
                      const QString& path = QString(), int stream = 0)
{
    MediaClip c;
    c.id = id;
    c.path = path;
    c.stream = stream;
    c.startMs = start;
    c.inMs = in;
    c.outMs = out;
    c.gain = 1.0;
    return c;
}

// A clip of imported media (an absolute path).
inline MediaClip imported(const QString& id, qint64 start, qint64 length)
{
    // For example, id "a", start 500 and length 2000 give the path /media/a.mp4 with in 0 and out
    // 2000.
    return clip(id, start, 0, length, QStringLiteral("/media/") + id + QStringLiteral(".mp4"));
}

inline MediaTrack track(const QString& id, MediaTrackKind kind, const QList<MediaClip>& clips,
                        bool enabled = true)
{
    MediaTrack t;
    t.id = id;
    t.name = id;
    t.kind = kind;
    t.enabled = enabled;
    t.clips = clips;
    return t;
}

inline VideoOverlay rectangleOverlay(const QString& id, qint64 in, qint64 out)
{
    VideoOverlay overlay;
    overlay.annotation.id = id;
    overlay.annotation.kind = AnnotationKind::Rectangle;
    overlay.annotation.bounds = QRectF(10, 20, 120, 60);
    overlay.inMs = in;
    overlay.outMs = out;
    return overlay;
}

inline QImage solidImage(int width, int height, QColor color = QColor(40, 120, 200))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Starts from rectangleOverlay, so the bounds stay 120 by 60 at (10, 20) whatever the size of the
// image.
inline VideoOverlay imageOverlay(const QString& id, qint64 in, qint64 out, const QImage& image)
{
    VideoOverlay overlay = rectangleOverlay(id, in, out);
    overlay.annotation.kind = AnnotationKind::Image;
    overlay.annotation.image = image;
    return overlay;
}

inline VideoZoom zoom(const QString& id, qint64 in, qint64 out)
{
    VideoZoom z;
    z.id = id;
    z.inMs = in;
    z.outMs = out;
    z.scale = 2.0;
    return z;
}

// What the editor does when it opens a recording: picture, one sound
// stream and a webcam, one segment over the whole file, no undo history.
inline void openRecording(VideoTimeline& timeline, qint64 durationMs, double fps = 30.0,
                          bool webcam = true)
{
    timeline.sourceDurationMs = durationMs;
    timeline.fps = fps;
    timeline.recordingTracks = {
        track(QStringLiteral("video-0"), MediaTrackKind::Video,
              {clip(QStringLiteral("video-0:0"), 0, 0, durationMs)}),
        track(QStringLiteral("audio-0"), MediaTrackKind::Audio,
              {clip(QStringLiteral("audio-0:0"), 0, 0, durationMs, QString(), 1)}),
    };
    // The webcam takes stream 2, after picture 0 and sound 1, and comes last in the track list.
    if (webcam)
        timeline.recordingTracks.append(track(QStringLiteral("webcam"), MediaTrackKind::Video,
                                              {clip(QStringLiteral("webcam:0"), 0, 0, durationMs,
                                                    QString(), 2)}));
    timeline.segments = {VideoSegment{0, durationMs}};
    // Edits left from earlier use of the same timeline are dropped, so a test can open a recording
    // twice.
    timeline.editedTracks.reset();
    timeline.overlays.clear();
    timeline.presentation = VideoPresentation();
    timeline.undoStack->clear();
    // Emitted last, so that directly connected listeners see the finished state.
    Q_EMIT timeline.changed();
}

inline QList<qint64> clipStarts(const MediaTrack& t)
{
    QList<qint64> starts;
    for (const MediaClip& c : t.clips)
        starts.append(c.startMs);
    return starts;
}

// The pointer refers into the caller's list, so that list must outlive it and stay unmodified. The
// first match wins, and an unknown id gives null.
inline const MediaTrack* findTrack(const QList<MediaTrack>& tracks, const QString& id)
{
    for (const MediaTrack& t : tracks) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

} // namespace glimmora::test
