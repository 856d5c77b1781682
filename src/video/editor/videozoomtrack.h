#pragma once

#include "video/videoproject.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace glimmora {

class VideoTimeline;

// The zoom row of the timeline: the presentation's zoom ranges as bars on
// their lanes. A press selects a bar, dragging its body moves it, dragging
// an edge retimes it (snapping to the playhead and to time boundaries within
// 8 px, Alt: no snapping), Delete asks to remove it, and a press on an empty
// lane picks the lane of the next zoom. The row only asks; the editor edits.
class VideoZoomTrack : public QWidget {
    Q_OBJECT

public:
    enum ZoomDragMode : int { None = 0, Start = -1, End = 1, Move = 2 };

    VideoZoomTrack(VideoTimeline* timeline, QWidget* parent = nullptr);
    ~VideoZoomTrack() override;

    void setPlayhead(qint64 ms);
    qint64 playhead() const { return playheadMs; }
    QString selectedId() const { return m_selectedId; }
    const QList<QList<QString>>& lanes() const { return m_lanes; }
    ZoomDragMode dragMode() const { return m_dragMode; }
    const VideoZoom& dragPreview() const { return previewZoom; }
    QRectF zoomRect(int index) const;

public Q_SLOTS:
    void setSelectedId(const QString& id);

Q_SIGNALS:
    void emptyLanePressed(int lane, qint64 positionMs);
    void zoomSelected(const QString& id);
    void timingRequested(const QString& id, qint64 inMs, qint64 outMs);
    void removeRequested(const QString& id);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void timelineChanged();
    void updateDrag(bool noSnap, double x);
    void updateHover(QPointF position);
    int zoomIndexAt(QPointF position) const;
    double usableWidth() const;
    double length() const;
    double xFor(qint64 ms) const;

    QList<QList<QString>> m_lanes;
    VideoTimeline* const timeline;
    QString m_selectedId;
    QString hoveredId;
    qint64 playheadMs = 0;
    qint64 lowerBoundMs = 0;
    qint64 upperBoundMs = 0;
    ZoomDragMode m_dragMode = None;
    double pressX = 0.0;
    VideoZoom pressedZoom;
    VideoZoom previewZoom;
};

} // namespace glimmora
