#pragma once

#include "document/annotation.h"
#include "document/documentstate.h"
#include "video/videocolors.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// Plain values of a video project. All times are milliseconds. Admissible
// ranges are judged by the validators (validateVideoPresentation,
// validateVideoOverlays, validMediaTracks), not here.

// One kept range of time; `endMs` is exclusive.
struct VideoSegment {
    qint64 startMs = 0;
    qint64 endMs = 0;

    friend bool operator==(const VideoSegment&, const VideoSegment&) = default;
};

// An annotation shown over a range of the edited timeline. Its identity is
// the annotation's id.
struct VideoOverlay {
    Annotation annotation;
    qint64 inMs = 0;
    qint64 outMs = 0; // exclusive
    qint64 fadeInMs = 0;
    qint64 fadeOutMs = 0;

    // Equal times, equal embedded images and equal JSON forms of the
    // annotations without their image: two overlays that would be stored
    // alike are the same overlay.
    bool operator==(const VideoOverlay& other) const;
};

struct VideoZoom {
    QString id;
    qint64 inMs = 0;
    qint64 outMs = 0; // exclusive
    qint64 transitionMs = 0;
    double scale = 1.0;
    QPointF center{0.5, 0.5}; // normalised to the frame
    bool followCursor = false;
};

enum class VideoWebcamShape : int { Rectangle = 0, Square = 1, Circle = 2 };

struct VideoWebcamStyle {
    QRectF bounds{0.73, 0.73, 0.25, 0.25}; // normalised x, y, width, height
    QRectF crop{0.0, 0.0, 1.0, 1.0};       // shown part of the webcam frame
    VideoWebcamShape shape = VideoWebcamShape::Rectangle;
    bool visible = true;
    bool fullscreen = false;
    int boundsSpace = 0; // 0 the source video area, 1 the output canvas
    int borderWidth = 0;
    QColor borderColor{Qt::white};
};

enum class VideoCursorShape : int { Standard = 0, DarkArrow = 1, Hand = 2, Crosshair = 3, TouchDot = 4 };

// An invalid colour stands for the shape's own default colour.
struct VideoEffectColors {
    QColor fill;
    QColor outline;
};

struct VideoCursorEffects {
    VideoCursorShape shape = VideoCursorShape::Standard;
    int clickStyle = 0; // 0 ring, 1 double-ring, 2 filled-dot, 3 hidden
    double clickScale = 1.0;
    VideoEffectColors cursorColors;
    VideoEffectColors clickColors;
};

// How the recording is framed.
struct VideoPresentation {
    BackgroundStyle background;
    QList<VideoZoom> zooms;
    double cursorScale = 1.0;
    bool cursorVisible = true;
    VideoWebcamStyle webcam;
    VideoCursorEffects cursorEffects;
    bool clicksVisible = true;
    bool shortcutsVisible = true;
    QList<QList<QString>> overlayLanes; // overlay ids per timeline row
    QList<QList<QString>> zoomLanes;    // zoom ids per timeline row

    // Member by member in declaration order; doubles exactly (a NaN equals
    // nothing), points and rectangles with Qt's fuzzy comparison.
    bool operator==(const VideoPresentation& other) const;
};

enum class MediaTrackKind : int { Video = 0, Audio = 1 };

// One clip on a media track. It covers the timeline from `startMs` to
// `startMs` + (`outMs` - `inMs`), exclusive.
struct MediaClip {
    QString id;
    QString path; // empty: material of the opened recording
    int stream = 0;
    qint64 startMs = 0; // timeline time
    qint64 inMs = 0;    // source time
    qint64 outMs = 0;   // source time, exclusive
    double gain = 1.0;
    QString displayName;

    qint64 endMs() const { return startMs + (outMs - inMs); }
    bool isRecording() const { return path.isEmpty(); }

    friend bool operator==(const MediaClip&, const MediaClip&) = default;
};

// The id of the track that holds the recording's webcam picture.
inline const QString webcamTrackId = QStringLiteral("webcam");

struct MediaTrack {
    QString id;
    QString name;
    MediaTrackKind kind = MediaTrackKind::Video;
    bool enabled = true;
    QList<MediaClip> clips; // by start, not overlapping

    friend bool operator==(const MediaTrack&, const MediaTrack&) = default;
};

struct VideoCursorSample {
    qint64 timeMs = 0; // source time
    double x = 0.0;
    double y = 0.0;
    QImage image;
    QPoint hotspot;
    bool visible = true;
};

struct VideoInputEvent {
    qint64 timeMs = 0;
    QPointF position;
    int button = 0; // 0 key event, 1 left, 2 right, 4 middle
    int key = 0;
    int modifiers = 0;
};

struct VideoCursorTrack {
    QSize sourceSize{-1, -1}; // (-1, -1): no track
    QList<VideoCursorSample> samples;
    QList<VideoInputEvent> inputEvents;

    // The rules every track keeps before it is used: a sane source size,
    // bounded lists, ordered times, coordinates inside the frame, bounded
    // cursor pictures, known buttons, and only key events that are
    // shortcuts (never plain typing).
    bool valid() const;
};

struct VideoAudioStream {
    QString name;
    int ordinal = 0;
    QString handlerName;
};

// What the media probe reported about an opened video.
struct VideoMediaInfo {
    qint64 durationMs = 0;
    double fps = 30.0;
    QSize displaySize{-1, -1};
    bool hasAudio = false;
    int webcamStreamIndex = -1;
    int webcamVideoOrdinal = -1;
    QSize webcamSize{-1, -1};
    double webcamFps = 30.0;
    // How the screen's and the webcam's samples read as RGB.
    VideoColorEncoding screenColors;
    VideoColorEncoding webcamColors;
    qint64 webcamDurationMs = 0;
    QJsonObject recordingOptions;
    QList<VideoAudioStream> audioStreams;
    QList<MediaTrack> tracks;

    bool hasEditableWebcam() const
    {
        return webcamVideoOrdinal > 0 && webcamStreamIndex >= 0 && webcamSize.width() >= 0
            && webcamSize.height() >= 0;
    }
};

} // namespace glimmora
