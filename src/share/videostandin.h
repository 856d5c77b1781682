/*
 * Describes a video's edits, cursor recording and stream facts as plain structs with public fields
 * and defaults. VideoPresentation gathers background, zooms, webcam and cursor styling, MediaTrack
 * holds its clips by value, and VideoCursorTrack pairs timed samples with input events. The
 * functions declared at the end turn edits into JSON, which the share fingerprint hashes. A new
 * field therefore reaches the fingerprint only when a JSON writer emits it or the fingerprint code
 * adds it itself.
 */
#pragma once

// The video half of a share, as minimal value types. The video model library
// does not exist yet; when it does, its own headers replace this file (the
// names and fields below are the ones it uses) and its JSON writers replace
// the declarations at the end.

#include "document/annotation.h"
#include "document/documentstate.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

namespace glimmora {

// A half-open span: 1000 to 3000 lasts 2000 ms, and a segment starting at 3000 follows it without
// sharing a moment.
struct VideoSegment
{
    qint64 startMs = 0;
    qint64 endMs = 0; // exclusive
};

struct VideoOverlay
{
    Annotation annotation;
    qint64 inMs = 0;
    qint64 outMs = 0;
    qint64 fadeInMs = 0;
    qint64 fadeOutMs = 0;
};

struct VideoZoom
{
    QString id;
    qint64 inMs = 0;
    qint64 outMs = 0;
    qint64 transitionMs = 0;
    double scale = 1.0;
    QPointF center{0.5, 0.5};
    bool followCursor = false;
};

enum class VideoWebcamShape : int { Rectangle = 0, Square = 1, Circle = 2 };

struct VideoWebcamStyle
{
    // QRectF takes x, y, width and height, so the default runs from 0.73 to 0.98 on both axes.
    QRectF bounds{0.73, 0.73, 0.25, 0.25};
    QRectF crop{0.0, 0.0, 1.0, 1.0};
    VideoWebcamShape shape = VideoWebcamShape::Rectangle;
    bool visible = true;
    bool fullscreen = false;
    int boundsSpace = 0;
    int borderWidth = 0;
    QColor borderColor{Qt::white};
};

enum class VideoCursorShape : int { Standard = 0, DarkArrow = 1, Hand = 2, Crosshair = 3, TouchDot = 4 };

struct VideoEffectColors
{
    // A default QColor is invalid, which is not the same as black; isValid() tells the two apart.
    QColor fill;
    QColor outline;
};

struct VideoCursorEffects
{
    VideoCursorShape shape = VideoCursorShape::Standard;
    int clickStyle = 0;
    double clickScale = 1.0;
    VideoEffectColors cursorColors;
    VideoEffectColors clickColors;
};

struct VideoPresentation
{
    BackgroundStyle background;
    QList<VideoZoom> zooms;
    double cursorScale = 1.0;
    bool cursorVisible = true;
    VideoWebcamStyle webcam;
    VideoCursorEffects cursorEffects;
    bool clicksVisible = true;
    bool shortcutsVisible = true;
    QList<QStringList> overlayLanes;
    QList<QStringList> zoomLanes;
};

enum class MediaTrackKind : int { Video = 0, Audio = 1 };

struct MediaClip
{
    QString id;
    QString path;
    int stream = 0;
    qint64 startMs = 0;
    qint64 inMs = 0;
    qint64 outMs = 0;
    double gain = 1.0;
    QString displayName;
};

struct MediaTrack
{
    QString id;
    QString name;
    MediaTrackKind kind = MediaTrackKind::Video;
    bool enabled = true;
    QList<MediaClip> clips;
};

struct VideoCursorSample
{
    qint64 timeMs = 0;
    double x = 0.0;
    double y = 0.0;
    QImage image;
    QPoint hotspot;
    bool visible = true;
};

struct VideoInputEvent
{
    qint64 timeMs = 0;
    QPointF position;
    int button = 0;
    int key = 0;
    int modifiers = 0;
};

struct VideoCursorTrack
{
    // QSize counts -1 by -1 as invalid but 0 by 0 as valid, so isValid() shows whether a size was
    // set.
    QSize sourceSize{-1, -1};
    QList<VideoCursorSample> samples;
    QList<VideoInputEvent> inputEvents;
};

struct VideoAudioStream
{
    QString name;
    int ordinal = 0;
    QString handlerName;
};

struct VideoMediaInfo
{
    qint64 durationMs = 0;
    double fps = 30.0;
    QSize displaySize{-1, -1};
    bool hasAudio = false;
    // 0 is a usable index, so -1 marks that there is none.
    int webcamStreamIndex = -1;
    int webcamVideoOrdinal = -1;
    QSize webcamSize{-1, -1};
    double webcamFps = 30.0;
    qint64 webcamDurationMs = 0;
    QJsonObject recordingOptions;
    QList<VideoAudioStream> audioStreams;
    QList<MediaTrack> tracks;
};

// The JSON forms written by the video model (defined there, not here).
QJsonArray videoOverlaysToJson(const QList<VideoOverlay>& overlays);
// The video fingerprint takes an empty object as a failure and gives up, so a usable presentation
// needs at least one key.
QJsonObject videoPresentationToJson(const VideoPresentation& presentation);
QJsonArray mediaTracksToJson(const QList<MediaTrack>& tracks);

} // namespace glimmora
