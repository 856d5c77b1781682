#pragma once

#include "video/videoproject.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUndoCommand>
#include <QUndoStack>
#include <QtGlobal>

#include <optional>

namespace glimmora {

// The undoable part of a video project.
struct VideoTimelineState {
    QList<VideoSegment> segments;
    QList<VideoOverlay> overlays;
    VideoPresentation presentation;
    std::optional<QList<MediaTrack>> editedTracks;
};

// The editable video project behind the video editor. Every edit goes
// through commitState, which refuses a state that breaks the project's
// rules and otherwise records it as one undo step.
//
// The members are public so that the editor can install a freshly opened
// recording (or clear it) without an undo step: it writes them, clears the
// undo stack and emits `changed`. Everything else changes them only through
// the edit operations below.
class VideoTimeline : public QObject {
    Q_OBJECT

public:
    explicit VideoTimeline(QObject* parent = nullptr);
    ~VideoTimeline() override;

    // Kept ranges: source ranges of the recording while `editedTracks` is
    // disengaged, the pieces of track "video-0" tiling the timeline once it
    // is engaged.
    QList<VideoSegment> segments;
    // The opened recording's tracks as the editor built them; never edited.
    QList<MediaTrack> recordingTracks;
    // The project's own track list, engaged by the first media-track edit.
    std::optional<QList<MediaTrack>> editedTracks;
    QList<VideoOverlay> overlays;
    VideoPresentation presentation;
    VideoCursorTrack cursorTrack; // set on load, not undoable
    qint64 sourceDurationMs = 0;
    double fps = 30.0;
    QUndoStack* const undoStack;

    // The single mutation path: false (and nothing happens) when nothing
    // changed or the state breaks a rule; otherwise one undo step.
    bool commitState(QList<VideoSegment> newSegments, QList<VideoOverlay> newOverlays,
                     VideoPresentation newPresentation,
                     std::optional<QList<MediaTrack>> newTracks, const QString& text);
    // commitState with the media tracks as they are.
    bool commit(QList<VideoSegment> newSegments, QList<VideoOverlay> newOverlays,
                VideoPresentation newPresentation, const QString& text);

    // Time questions of the timeline widgets.
    qint64 durationMs() const;
    qint64 frameDurationMs() const;
    qint64 snap(qint64 timeMs) const;
    int segmentAt(qint64 timeMs) const;
    qint64 sourcePosition(qint64 timeMs) const;
    qint64 originalScreenTime(qint64 timeMs) const;

    // The track list the user sees.
    QList<MediaTrack> mediaTracks() const;

    // Project JSON; restoreJson replaces the undoable state and clears the
    // undo stack, or changes nothing and reports why.
    QJsonObject toJson() const;
    bool restoreJson(const QJsonObject& project, QString* error = nullptr);

    // Segment, overlay and presentation edits.
    bool split(qint64 timeMs);
    void trim(int index, qint64 inMs, qint64 outMs);
    bool setOverlays(QList<VideoOverlay> newOverlays, const QString& text = QString(),
                     std::optional<QList<QList<QString>>> lanes = std::nullopt);
    bool updateOverlay(const QString& id, VideoOverlay overlay);
    bool removeOverlay(const QString& id);
    bool setPresentation(VideoPresentation newPresentation, const QString& text = QString());

    // Media track edits. `length`, when given, is the timeline length to
    // keep at least (instead of the current one).
    bool commitMedia(QList<MediaTrack> tracks, const QString& text,
                     std::optional<qint64> length = std::nullopt);
    bool removeMediaTrack(const QString& trackId, const QList<QString>& clipIds);

    // Clip moves and removal.
    qint64 clampMediaClipDelta(const QString& clipId, qint64 deltaMs) const;
    void moveMediaClip(const QString& clipId, qint64 deltaMs);
    bool removeMediaClips(const QList<QString>& clipIds);

Q_SIGNALS:
    void changed();

private:
    friend class VideoTimelineCommand;

    VideoTimelineState currentState() const;
    void install(const VideoTimelineState& state);
    // The project object of a state, as toJson writes it.
    QJsonObject projectJson(const VideoTimelineState& state) const;
    // The invariants every committed state keeps (segment rules for its
    // mode, valid overlays and presentation for its length, compact JSON
    // within 4 MiB).
    bool admissible(const VideoTimelineState& state) const;
};

// One edit: the state before and after it.
class VideoTimelineCommand : public QUndoCommand {
public:
    VideoTimelineCommand(VideoTimeline* timeline, const QString& text, VideoTimelineState before,
                         VideoTimelineState after);
    ~VideoTimelineCommand() override;

    void undo() override;
    void redo() override;

private:
    VideoTimeline* const m_timeline;
    const VideoTimelineState m_before;
    const VideoTimelineState m_after;
};

// The segments that tile 0 .. `length` at the clip boundaries of track
// "video-0": the only segment list a project with edited tracks can have.
QList<VideoSegment> segmentsForTracks(const QList<MediaTrack>& tracks, qint64 length);

} // namespace glimmora
