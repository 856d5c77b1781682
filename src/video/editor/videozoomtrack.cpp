#include "video/editor/videozoomtrack.h"

#include "video/videotimeline.h"

#include <QPainter>

namespace glimmora {

VideoZoomTrack::VideoZoomTrack(VideoTimeline* timeline, QWidget* parent)
    : QWidget(parent)
    , m_timeline(timeline)
{
    setObjectName(QStringLiteral("videoZoomTrack"));
    setFixedHeight(34);
}

void VideoZoomTrack::setPlayhead(qint64 timelineMs)
{
    const qint64 clamped = std::clamp<qint64>(timelineMs, 0, std::max<qint64>(0, m_timeline->durationMs()));
    if (clamped == m_playhead)
        return;
    m_playhead = clamped;
    update();
}

void VideoZoomTrack::setSelectedId(const QString& id)
{
    if (id == m_selectedId)
        return;
    m_selectedId = id;
    update();
}

QList<QList<QString>> VideoZoomTrack::lanes() const
{
    QList<QString> known;
    for (const VideoZoom& zoom : m_timeline->presentation.zooms)
        known.append(zoom.id);
    QList<QList<QString>> result;
    for (const QList<QString>& lane : m_timeline->presentation.zoomLanes) {
        QList<QString> kept;
        for (const QString& id : lane) {
            if (known.contains(id))
                kept.append(id);
        }
        result.append(kept);
    }
    if (result.isEmpty())
        result.append(known);
    return result;
}

void VideoZoomTrack::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qint64 length = std::max<qint64>(1, m_timeline->durationMs());
    const double span = std::max(1, width() - 32);
    const auto x = [&](qint64 ms) { return 16.0 + span * double(ms) / double(length); };
    const QList<QList<QString>> rows = lanes();
    const double laneHeight = double(height()) / std::max<qsizetype>(1, rows.size());
    for (qsizetype lane = 0; lane < rows.size(); ++lane) {
        for (const VideoZoom& zoom : m_timeline->presentation.zooms) {
            if (!rows.at(lane).contains(zoom.id))
                continue;
            const QRectF bar(x(zoom.inMs), lane * laneHeight + 3, x(zoom.outMs) - x(zoom.inMs), laneHeight - 6);
            painter.fillRect(bar, zoom.id == m_selectedId ? palette().highlight() : palette().mid());
        }
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(QPointF(x(m_playhead), 0), QPointF(x(m_playhead), height()));
}

} // namespace glimmora
