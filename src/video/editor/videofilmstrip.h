#pragma once

#include "video/editor/mediaclipdrag.h"
#include "video/videoproject.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

#include <utility>

class QFontMetricsF;
class QHelpEvent;

namespace glimmora {

class VideoTimeline;

// The video row of the timeline. Without a track id it shows the project's
// kept segments end to end (segment mode); with one it shows that video
// track's clips. It draws the time ruler, thumbnails, cut knobs and the
// playhead, and turns gestures into requests: it never edits the project.
class VideoFilmstrip : public QWidget {
    Q_OBJECT

public:
    VideoFilmstrip(VideoTimeline* timeline, QWidget* parent = nullptr);
    ~VideoFilmstrip() override;

    QSize sizeHint() const override;

    // Shows `track`; the flags choose the ruler band and the cut-knob band,
    // and with them the row's fixed height (112, 90, 76 or 54 px).
    void setTrack(const MediaTrack& track, bool showRuler, bool showCutHandles);
    const MediaTrack& track() const { return m_track; }
    bool showsRuler() const { return m_showRuler; }
    bool showsCutHandles() const { return m_showCutHandles; }

    // Playhead in timeline ms, clamped to the timeline; emits nothing.
    void setPlayhead(qint64 timeMs);
    qint64 playhead() const { return m_playheadMs; }

    // Pictures of the opened recording by source time; cleared for a new,
    // cleared or reloaded video.
    void addThumbnail(qint64 sourceMs, const QImage& picture);
    void clearThumbnails();
    // One picture per imported file (the empty path: the webcam track).
    void setClipThumbnail(const QString& path, const QImage& picture);

    void setSelectedClipIds(const QStringList& ids);
    QStringList selectedClipIds() const { return m_selectedClipIds; }

    // The selected kept segment (-1: none). setSelectedSegment ends a trim
    // and emits selectedSegmentChanged; selectSegment also emits
    // segmentSelectionRequested.
    void setSelectedSegment(int index);
    void selectSegment(int index);
    int selectedSegment() const { return m_selectedSegment; }
    int trimEdge() const { return m_trimEdge; }
    VideoSegment trimPending() const { return m_trimPending; }
    bool isScrubbing() const { return m_scrubbing; }
    // Forgets a playhead drag without announcing its end: a held button no
    // longer drives the playhead.
    void abandonScrub() { endScrub(false); }

    // Another row's move preview: shown here, nothing emitted.
    void setClipMovePreview(const detail::MediaClipMovePreview& preview);
    // This row's own preview: shown here and emitted to the other rows.
    void publishClipMovePreview(const detail::MediaClipMovePreview& preview);
    const detail::MediaClipMovePreview& clipMovePreview() const { return m_clipMovePreview; }
    const QList<MediaClip>& previewClips() const { return m_previewClips; }
    bool isDraggingClip() const { return !m_drag.clipId.isEmpty(); }

    // The row's geometry.
    double xFor(qint64 timeMs) const;
    qint64 timeFor(double x) const;
    qint64 rulerStep() const;
    QRectF rulerLabelRect(qint64 timeMs, const QString& text, const QFontMetricsF& metrics) const;
    QRectF clipRect(int segment) const;
    bool artworkContains(QPointF point) const;
    int clipAt(qint64 timeMs) const;
    int handleAt(double x, double y) const;
    bool playheadHandleContains(QPointF point) const;
    std::pair<int, qint64> cutBoundaryAt(double x, double tolerance) const;
    int cutAt(QPointF point) const;

    // Starts a drag of `clip` pressed at `x` that another row drives (the
    // cut-marker row); false when nothing would move.
    bool beginClipDrag(const MediaClip& clip, double x);
    // Clip-move drag steps; finishClipDrag returns whether the drag moved.
    void updateClipDrag(double x, bool noSnap);
    bool finishClipDrag(double x, bool noSnap);
    void cancelClipDrag();

Q_SIGNALS:
    void segmentSelectionRequested(int index);
    void mediaPressed(const QString& id, Qt::KeyboardModifiers modifiers, qint64 position);
    void importRequested(qint64 position);
    void seekRequested(qint64 milliseconds);
    void scrubbingChanged(bool active);
    void selectedSegmentChanged(int index);
    void trimRequested(int index, qint64 inMs, qint64 outMs);
    void clipMoveRequested(const QString& id, qint64 delta);
    void clipMovePreviewChanged(const glimmora::detail::MediaClipMovePreview& preview);
    void timelineZoomRequested(int steps, QPointF position);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 duration() const;
    int top() const { return m_showRuler ? 36 : 0; }
    bool clipMode() const { return !m_track.id.isEmpty(); }
    bool segmentValid(int index) const;
    qint64 segmentTimelineStart(int index) const;
    bool gestureActive() const;

    void selectClipAt(QPointF position, Qt::KeyboardModifiers modifiers);
    void scrubTo(double x, bool noSnap);
    void updateDrag(double x, bool noSnap);
    void endScrub(bool announce);
    void endTrim();
    void updateHoverCursor(QPointF position);
    bool showItemToolTip(QHelpEvent* event);
    void timelineChanged();
    void rebuildPreviewClips();

    void paintThumbnails(QPainter& painter, const QRectF& item, qint64 start, qint64 in, qint64 out,
                         const QRect& area) const;
    const QImage* thumbnailNear(qint64 sourceMs) const;

    VideoTimeline* const m_timeline;
    QIcon m_splitIcon;
    MediaTrack m_track;
    QStringList m_selectedClipIds;
    QHash<QString, QImage> m_clipThumbnails;
    bool m_showRuler = true;
    bool m_showCutHandles = true;
    QMap<qint64, QImage> m_thumbnails;
    qint64 m_playheadMs = 0;
    int m_selectedSegment = 0;
    int m_trimEdge = 0; // -1 left, 1 right, 0 none
    bool m_scrubbing = false;
    double m_scrubPressX = 0.0;
    qint64 m_scrubStartMs = 0;
    QList<qint64> m_scrubSnapTimes;
    double m_trimPressX = 0.0;
    detail::MediaClipDrag m_drag;
    detail::MediaClipMovePreview m_clipMovePreview;
    QList<MediaClip> m_previewClips;
    QPointF m_dragPressPos;
    bool m_clipBodyDrag = false;
    double m_wheelRemainder = 0.0;
    VideoSegment m_trimInitial;
    VideoSegment m_trimPending;
};

} // namespace glimmora
