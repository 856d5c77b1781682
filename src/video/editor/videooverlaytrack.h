#pragma once

#include "video/videoproject.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace glimmora {

class VideoTimeline;

// The overlay lanes of the timeline: one bar per overlay in the lane that
// arrangedEffectLanes gives it. A bar is selected by a press, moved by
// dragging its body and retimed by dragging its edges; Delete asks to remove
// it, and a press on an empty lane picks the lane of the next overlay. The
// row only asks; it never edits the project.
class VideoOverlayTrack : public QWidget {
    Q_OBJECT

public:
    VideoOverlayTrack(VideoTimeline* timeline, QWidget* parent = nullptr);
    ~VideoOverlayTrack() override;

    // Re-reads the lanes; the row is max(1, lanes) × 42 − 4 px high.
    void updateHeight();
    const QList<QList<QString>>& lanes() const { return m_lanes; }

    // Set by the editor, which keeps the playhead within the timeline.
    void setPlayhead(qint64 timeMs);
    qint64 playhead() const { return m_playheadMs; }
    // Selects the overlay with `id`; a different id ends any drag.
    void setSelectedId(const QString& id);
    QString selectedId() const { return m_selectedId; }
    // 0 none, -1 left edge, 1 right edge, 2 the whole bar.
    int dragMode() const { return m_dragMode; }
    const VideoOverlay& dragPreview() const { return m_dragPreview; }

    double xFor(qint64 timeMs) const;
    QRectF overlayRect(int index) const;

Q_SIGNALS:
    void emptyLanePressed(int lane, qint64 position);
    void overlaySelected(const QString& id);
    void timingRequested(const QString& id, qint64 inMs, qint64 outMs);
    void removeRequested(const QString& id);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 duration() const;
    void updateDrag(double x, bool noSnap);
    void endDrag();
    void timelineChanged();

    QList<QList<QString>> m_lanes;
    VideoTimeline* const m_timeline;
    QString m_selectedId;
    qint64 m_playheadMs = 0;
    int m_dragMode = 0;
    double m_pressX = 0.0;
    VideoOverlay m_dragOrigin;
    VideoOverlay m_dragPreview;
};

} // namespace glimmora
