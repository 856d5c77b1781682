#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace glimmora {

class VideoTimeline;

// The zoom lane row of the timeline: the project's zoom ranges on their
// lanes, with the playhead and the selected zoom marked.
class VideoZoomTrack : public QWidget {
    Q_OBJECT

public:
    explicit VideoZoomTrack(VideoTimeline* timeline, QWidget* parent = nullptr);

    void setPlayhead(qint64 timelineMs);
    qint64 playhead() const { return m_playhead; }
    void setSelectedId(const QString& id);
    QString selectedId() const { return m_selectedId; }
    // The stored lanes, top first, with ids that no longer exist left out.
    QList<QList<QString>> lanes() const;

    QSize sizeHint() const override { return {900, 34}; }

signals:
    void zoomSelected(const QString& id);
    void removeRequested(const QString& id);
    void timingRequested(const QString& id, qint64 inMs, qint64 outMs);
    void emptyLanePressed(int lane, qint64 position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoTimeline* const m_timeline;
    qint64 m_playhead = 0;
    QString m_selectedId;
};

} // namespace glimmora
