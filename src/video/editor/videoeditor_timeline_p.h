#pragma once

// The video editor's timeline pane: the splitter and its resize handle, the
// track order and boundary helpers of the track arrangement, and the hooks
// the pane's tests use.

#include "video/editor/videoeditor.h"

#include <QSplitter>
#include <QSplitterHandle>

#include <functional>

class QSlider;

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
    bool isLocked() const { return locked; }
    bool isDragging() const { return dragging; }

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

    bool dragging = false;
    bool locked = false;
    int pressOffsetY = 0;
    int dragStartY = 0;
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

struct TimelinePaneInternals {
    static CutMarkers* cutMarkers(const VideoEditor& editor) { return editor.cutMarkerRow; }
    static TrackGutter* gutter(const VideoEditor& editor) { return editor.trackGutter; }
    static const QHash<QString, QWidget*>& gutterSlots(const VideoEditor& editor) { return editor.gutterSlots; }
    static const QHash<QString, QWidget*>& mediaRows(const VideoEditor& editor) { return editor.mediaRows; }
    static QWidget* pinnedRow(const VideoEditor& editor) { return editor.pinnedRow; }
    static QWidget* contents(const VideoEditor& editor) { return editor.timelineContents; }
    static QScrollArea* scroll(const VideoEditor& editor) { return editor.timelineScroll; }
    static QSplitter* splitter(const VideoEditor& editor) { return editor.editorSplitter; }
    static QSlider* trackZoom(const VideoEditor& editor);
    static VideoFilmstrip* mainFilmstrip(const VideoEditor& editor) { return editor.mainFilmstrip; }
    static VideoAudioTrack* mainAudioRow(const VideoEditor& editor) { return editor.mainAudioRow; }
    static VideoZoomTrack* zoomTrack(const VideoEditor& editor) { return editor.zoomTrack; }
    static VideoOverlayTrack* overlayTrack(const VideoEditor& editor) { return editor.overlayTrack; }
    static QWidget* audioClipGroup(const VideoEditor& editor) { return editor.audioClipGroup; }
    static QDoubleSpinBox* clipGain(const VideoEditor& editor) { return editor.clipGainBox; }
    static const QStringList& selection(const VideoEditor& editor) { return editor.selectedClipIds; }
    static const QString& anchor(const VideoEditor& editor) { return editor.selectionAnchorId; }
    static const QString& currentClip(const VideoEditor& editor) { return editor.currentClipId; }
    static int preferredHeight(const VideoEditor& editor) { return editor.preferredTimelineHeight; }
    static bool& loading(VideoEditor& editor) { return editor.loading; }
    static bool& exportDialogOpen(VideoEditor& editor) { return editor.exportDialogOpen; }
    static bool& audioTrackVisible(VideoEditor& editor) { return editor.audioTrackVisible; }
    static QString& videoPath(VideoEditor& editor) { return editor.videoPath; }
    static void arrange(VideoEditor& editor) { editor.arrangeTracks(); }
    static void layoutPass(VideoEditor& editor) { editor.updateFilmstripWidth(); }
    static void queueLayout(VideoEditor& editor) { editor.queueFilmstripLayout(); }
    static bool layoutQueued(const VideoEditor& editor) { return editor.timelineLayoutQueued; }
    static void select(VideoEditor& editor, const QString& id, Qt::KeyboardModifiers modifiers)
    {
        editor.selectMediaClip(id, modifiers, 0);
    }
    static void refreshSelection(VideoEditor& editor) { editor.refreshMediaSelection(); }
    static void clearSelection(VideoEditor& editor) { editor.clearMediaSelection(); }
    static void zoomAt(VideoEditor& editor, int steps, QPointF position) { editor.changeTimelineZoom(steps, position); }
    static void applyPaneHeight(VideoEditor& editor) { editor.applyTimelinePaneHeight(); }
    static void lockHandle(VideoEditor& editor) { editor.lockTimelineHandle(); }
    static void setHostBusyFlag(VideoEditor& editor, bool on) { editor.hostBusy = on; }
};

} // namespace glimmora
