#pragma once

// The video editor's timeline pane: the splitter and its resize handle, the
// track order and boundary helpers of the track arrangement, and the hooks
// the pane's tests use.

#include "video/editor/videoeditor.h"

#include <QSplitter>
#include <QSplitterHandle>

#include <functional>

namespace glimmora {

class CutMarkers;
class TrackGutter;

// The splitter between the preview and the timeline pane; its one handle
// is a VideoTimelineHandle.
class VideoEditorSplitter : public QSplitter {
    Q_OBJECT

public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override;
};

// The resize handle above the timeline pane: dragged with the mouse or
// stepped with Up and Down (16 px, 48 px with Shift); refuses input while
// locked, and reports every changed position through `heightChanged`.
class VideoTimelineHandle : public QSplitterHandle {
    Q_OBJECT

public:
    VideoTimelineHandle(Qt::Orientation orientation, QSplitter* parent);
    ~VideoTimelineHandle() override;

    // Locks or unlocks input; locking ends a drag in progress (and so still
    // stores a moved height).
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    bool isDragging() const { return m_dragging; }

    std::function<void()> heightChanged;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void endDrag();

    bool m_dragging = false;
    bool m_locked = false;
    int m_pressOffsetY = 0;
    int m_dragStartY = 0;
};

// Video tracks first, then the others, each group in its given order.
QList<MediaTrack> sortedTracks(QList<MediaTrack> tracks);
// Appends each clip's start above 0 and its end below `limit`.
void appendClipBoundaries(QList<qint64>& out, const QList<MediaClip>& clips, qint64 limit);
// Sorts ascending and drops repeats.
void sortClipBoundaries(QList<qint64>& boundaries);
// The overlays ordered from the highest lane to lane 0 (stable within a
// lane) for the lanes `lanes`; an overlay in no lane counts as lane 0.
QList<VideoOverlay> overlaysInLaneOrder(QList<VideoOverlay> overlays, const QList<QList<QString>>& lanes);

// Hooks of the timeline pane's tests: the pane's own steps, run at once.

// The rows stop showing audio tracks and the clip selection follows.
void hideAudioTracksFromSelection(VideoEditor& editor);
// The rows arranged for the tracks, and laid out for the pane's width.
void arrangeTimelineRows(VideoEditor& editor);
void layOutTimelineRows(VideoEditor& editor);
bool timelineLayoutQueued(const VideoEditor& editor);
void clearClipSelection(VideoEditor& editor);
// The row shown above the others as they scroll.
QWidget* pinnedTimelineRow(const VideoEditor& editor);
// The rows of the media tracks by track id, and the gutter's controls.
const QHash<QString, QWidget*>& timelineRows(const VideoEditor& editor);
const QHash<QString, QWidget*>& timelineGutterSlots(const VideoEditor& editor);

} // namespace glimmora
