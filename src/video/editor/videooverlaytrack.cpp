/*
 * Paints the overlay bars in their lanes and turns presses, drags and keys into signals, leaving
 * the change itself to whoever receives them. A press copies the overlay into an origin and a
 * preview. Moves recompute the preview from the origin, and the bar is drawn from the preview
 * while the drag lasts. The release reports the new times. A change of the timeline ends a running
 * drag, rereads the lanes and drops a selection whose overlay is gone.
 */
#include "video/editor/videooverlaytrack.h"

#include "video/editor/timelinehelpers.h"
#include "video/editor/timelinetext.h"
#include "video/videotimeline.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// A lane is 38 px high with a 4 px gap below it, so lane 2, counted from 0, starts at y = 84.
constexpr int kLanePitch = 42;
constexpr int kLaneHeight = 38;

QPen linePen(const QColor& color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

QString barLabel(const VideoOverlay& overlay)
{
    QString label = overlay.annotation.kind == AnnotationKind::Text ? overlay.annotation.text
                                                                     : videoAnnotationLabel(overlay.annotation.kind);
    // Line breaks and runs of spaces become single spaces, so a text overlay fits on one line. The
    // cut to 40 characters comes before the duration is added, so a long text cannot cost the
    // label its duration.
    label = label.simplified();
    if (label.size() > 40)
        label.truncate(40);
    return label + QStringLiteral(" · ") + videoTimeText(overlay.outMs - overlay.inMs, true);
}

} // namespace

VideoOverlayTrack::VideoOverlayTrack(VideoTimeline* timeline, QWidget* parent)
    : QWidget(parent)
    , m_timeline(timeline)
{
    setObjectName(QStringLiteral("videoOverlayTrack"));
    new detail::VideoTimelinePaletteWatcher(this);
    setAccessibleName(tr("Einblendungsspuren"));
    setToolTip(tr("Eine Einblendung anklicken. Den Balken zum Verschieben ziehen, seine Ränder zum Ändern der "
                  "Dauer. Entf entfernt die ausgewählte Einblendung.")
               + QLatin1Char('\n') + tr("Ziehen rastet am Abspielkopf und an Zeitgrenzen ein. Alt: ohne Einrasten."));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    if (m_timeline)
        connect(m_timeline, &VideoTimeline::changed, this, &VideoOverlayTrack::timelineChanged);
    // No change signal has arrived yet, so the first lanes and height are read here.
    updateHeight();
}

VideoOverlayTrack::~VideoOverlayTrack() = default;

void VideoOverlayTrack::updateHeight()
{
    // Bar positions, painting and presses work from this stored copy, so it has to be read again
    // whenever the overlays change.
    m_lanes = m_timeline ? arrangedEffectLanes(*m_timeline, false) : QList<QList<QString>>();
    // The last lane's gap is left off: two lanes give 2 × 42 − 4 = 80 px, and no lanes still give
    // 38.
    setFixedHeight(int(std::max<qsizetype>(1, m_lanes.size())) * kLanePitch - 4);
}

void VideoOverlayTrack::setPlayhead(qint64 timeMs)
{
    // The old x must be taken before the time changes, since the repaint is given both places.
    const double before = xFor(m_playheadMs);
    m_playheadMs = timeMs;
    detail::updatePlayheadMove(*this, before, xFor(m_playheadMs), 2);
}

void VideoOverlayTrack::setSelectedId(const QString& id)
{
    // The early return keeps a drag alive when a receiver of overlaySelected hands the same id
    // straight back during the press.
    if (id == m_selectedId)
        return;
    m_dragMode = 0;
    m_selectedId = id;
    update();
}

qint64 VideoOverlayTrack::duration() const { return m_timeline ? m_timeline->durationMs() : 0; }

double VideoOverlayTrack::xFor(qint64 timeMs) const
{
    // At a width of 1032 and a duration of 10000 ms, 2500 ms lands at 16 + 2500 × 1000 / 10000 =
    // 266. The lower bounds of 1 prevent a division by zero on an empty timeline and a negative
    // scale in a narrow widget. mousePressEvent and updateDrag invert this scale themselves and
    // must change with it.
    return 16.0 + double(timeMs) * std::max(1, width() - 32) / double(std::max<qint64>(1, duration()));
}

QRectF VideoOverlayTrack::overlayRect(int index) const
{
    if (!m_timeline || index < 0 || index >= m_timeline->overlays.size())
        return {};
    const VideoOverlay* overlay = &m_timeline->overlays.at(index);
    // The dragged bar takes its times from the preview, because the timeline keeps the old ones
    // until the request is carried out.
    if (m_dragMode != 0 && overlay->annotation.id == m_dragOrigin.annotation.id)
        overlay = &m_dragPreview;
    // An id found in no lane is placed in the top one.
    int lane = 0;
    for (qsizetype i = 0; i < m_lanes.size(); ++i) {
        if (m_lanes.at(i).contains(overlay->annotation.id)) {
            lane = int(i);
            break;
        }
    }
    const double x = xFor(overlay->inMs);
    // The 30 px bar leaves 4 px of its lane free above and below. The minimum width keeps a very
    // short overlay visible.
    return {x, double(kLanePitch * lane + 4), std::max(2.0, xFor(overlay->outMs) - x), 30.0};
}

void VideoOverlayTrack::paintEvent(QPaintEvent* event)
{
    const QRectF area(event->rect());
    const VideoTimelineColors colors = detail::videoTimelineColors(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), detail::videoTimelineBackground(palette()));

    const bool gutter = property("videoTrackWithGutter").toBool();
    const int laneCount = int(std::max<qsizetype>(1, m_lanes.size()));
    const QColor labelColor = detail::videoTimelineBlend(colors.laneBackground, colors.mutedText, 0.4);
    for (int i = 0; i < laneCount; ++i) {
        const double y = kLanePitch * i;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.laneBackground);
        // With the gutter the lane starts 5 px left of the widget, which cuts off its rounded left
        // corners.
        painter.drawRoundedRect(QRectF(gutter ? -5 : 0, y, width() + (gutter ? 5 : 0), kLaneHeight), 5, 5);
        painter.setPen(labelColor);
        painter.drawText(QRectF(21, y, width() - 17 - 21, kLaneHeight - 1), Qt::AlignLeft | Qt::AlignVCenter,
                         tr("Einblendungen"));
    }

    if (m_timeline) {
        for (int i = 0; i < m_timeline->overlays.size(); ++i) {
            const QRectF bar = overlayRect(i);
            if (!bar.intersects(area))
                continue;
            const VideoOverlay& overlay =
                m_dragMode != 0 && m_timeline->overlays.at(i).annotation.id == m_dragOrigin.annotation.id
                ? m_dragPreview
                : m_timeline->overlays.at(i);
            const bool selected = overlay.annotation.id == m_selectedId;
            painter.setPen(selected ? linePen(colors.selectionAccent, 2) : linePen(colors.overlayBorder, 1));
            painter.setBrush(colors.overlayFill);
            painter.drawRoundedRect(bar, 4, 4);

            painter.save();
            // The clip keeps long fades and text inside the bar; the restore below lifts it again
            // before the grips are drawn.
            painter.setClipRect(bar);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.overlayFade);
            // Subtracting two positions cancels the 16 px margin: at 0.1 px per ms, a 500 ms fade
            // is 50 px wide.
            const double a = xFor(overlay.inMs + overlay.fadeInMs) - xFor(overlay.inMs);
            const double b = xFor(overlay.outMs) - xFor(overlay.outMs - overlay.fadeOutMs);
            painter.drawPolygon(QPolygonF{bar.topLeft(), {bar.left() + a, bar.top()}, bar.bottomLeft()});
            painter.drawPolygon(QPolygonF{bar.topRight(), {bar.right() - b, bar.top()}, bar.bottomRight()});
            painter.setPen(colors.overlayText);
            painter.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, barLabel(overlay));
            painter.restore();

            painter.setPen(linePen(selected ? colors.selectionAccent : colors.overlayGrip, 2));
            painter.drawLine(QPointF(bar.left() + 4, bar.top() + 8), QPointF(bar.left() + 4, bar.bottom() - 8));
            painter.drawLine(QPointF(bar.right() - 4, bar.top() + 8), QPointF(bar.right() - 4, bar.bottom() - 8));
        }
    }

    const double xp = xFor(m_playheadMs);
    painter.setPen(linePen(colors.playhead, 1));
    for (int i = 0; i < laneCount; ++i)
        painter.drawLine(QPointF(xp, kLanePitch * i), QPointF(xp, kLanePitch * i + 37));
}

void VideoOverlayTrack::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    const QPointF p = event->position();
    // y = 50 gives lane 1. A negative y is caught first, since the cast cuts towards zero and
    // would turn y = −10 into lane 0.
    const int lane = p.y() >= 0 ? int(p.y() / kLanePitch) : -1;
    // The row always draws at least one lane, so an empty project's lane
    // answers too.
    const int drawnLanes = int(std::max<qsizetype>(1, m_lanes.size()));
    // A press in the gap below a lane, such as y = 40, does not count as a press on that lane.
    if (lane >= 0 && lane < drawnLanes && (lane >= m_lanes.size() || m_lanes.at(lane).isEmpty())
        && p.x() >= 0 && p.x() <= width() - 1 && p.y() <= kLanePitch * lane + 37) {
        const qint64 length = duration();
        // The inverse of xFor. A press in the side margins gives a time outside the timeline,
        // hence the clamp: at 0.1 px per ms, x = 6 gives −100 ms, which becomes 0.
        const qint64 t = std::llround((p.x() - 16.0) * double(length) / std::max(1, width() - 32));
        Q_EMIT emptyLanePressed(lane, std::clamp<qint64>(t, 0, length));
        return;
    }
    if (!m_timeline)
        return;
    for (int i = 0; i < m_timeline->overlays.size(); ++i) {
        const QRectF bar = overlayRect(i);
        // The bar can be grabbed up to 5 px beyond either end; where two bars' zones meet, the
        // earlier overlay in the list wins.
        if (!bar.adjusted(-5, 0, 5, 0).contains(p))
            continue;
        setFocus(Qt::MouseFocusReason);
        m_dragOrigin = m_dragPreview = m_timeline->overlays.at(i);
        m_selectedId = m_dragOrigin.annotation.id;
        m_pressX = p.x();
        // The left edge is tested first, so it wins on a narrow bar: from 100 to 110, a press at
        // 106 is within 8 px of both ends and drags the start.
        if (std::abs(p.x() - bar.left()) <= 8.0)
            m_dragMode = -1;
        else if (std::abs(p.x() - bar.right()) <= 8.0)
            m_dragMode = 1;
        else
            m_dragMode = 2;
        Q_EMIT overlaySelected(m_selectedId);
        update();
        return;
    }
}

void VideoOverlayTrack::updateDrag(double x, bool noSnap)
{
    if (m_dragMode == 0 || !m_timeline)
        return;
    const qint64 length = duration();
    const double usable = std::max(1, width() - 32);
    // The shift is measured from the press, not from the last move, so rounding does not add up
    // over a long drag.
    const qint64 d = std::llround((x - m_pressX) * double(length) / usable);
    const QList<qint64> points = detail::timelineSnapPoints(*m_timeline, m_playheadMs, QString(), m_selectedId, -1);
    // Snapping reaches 8 px whatever the scale: with 10000 ms on 1000 px that is 80 ms.
    const double threshold = double(length) * 8.0 / usable + 1e-6;
    // Overlays may overlap one another: only the timeline limits them.
    const detail::RowDragPart part = m_dragMode == -1 ? detail::RowDragPart::Start
        : m_dragMode == 1                             ? detail::RowDragPart::End
                                                      : detail::RowDragPart::Whole;
    const detail::RowDragTimes times =
        detail::draggedRowTimes(part, {m_dragOrigin.inMs, m_dragOrigin.outMs}, d, 0, length,
                                m_timeline->frameDurationMs(), points, threshold, !noSnap);
    // Only the times are replaced; the preview keeps its id, by which overlayRect recognises the
    // dragged bar.
    m_dragPreview.inMs = times.inMs;
    m_dragPreview.outMs = times.outMs;
}

void VideoOverlayTrack::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragMode != 0 && isEnabled() && event->buttons().testFlag(Qt::LeftButton)) {
        updateDrag(event->position().x(), event->modifiers().testFlag(Qt::AltModifier));
        update();
    }
}

void VideoOverlayTrack::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || m_dragMode == 0)
        return;
    // The release position and its Alt state decide the result, even if no move event came just
    // before.
    updateDrag(event->position().x(), event->modifiers().testFlag(Qt::AltModifier));
    // The drag ends before the signal goes out, so a receiver already finds the row idle.
    m_dragMode = 0;
    // Unchanged times send no request, so a release back at the old place asks for nothing.
    if (m_dragPreview.inMs != m_dragOrigin.inMs || m_dragPreview.outMs != m_dragOrigin.outMs)
        Q_EMIT timingRequested(m_selectedId, m_dragPreview.inMs, m_dragPreview.outMs);
    update();
}

void VideoOverlayTrack::keyPressEvent(QKeyEvent* event)
{
    if (isEnabled()) {
        // Ending the drag discards the preview, and the bar returns to the times in the timeline.
        // Without a drag, Escape is passed on.
        if (event->key() == Qt::Key_Escape && m_dragMode != 0) {
            endDrag();
            event->accept();
            return;
        }
        // The selection stays set here; timelineChanged clears it once the overlay is really gone.
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && !m_selectedId.isEmpty()) {
            m_dragMode = 0;
            Q_EMIT removeRequested(m_selectedId);
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void VideoOverlayTrack::endDrag()
{
    if (m_dragMode == 0)
        return;
    m_dragMode = 0;
    update();
}

bool VideoOverlayTrack::event(QEvent* event)
{
    // The drag is dropped without a request, and the event still gets its normal handling.
    if (detail::interruptsRowGesture(event, *this))
        endDrag();
    return QWidget::event(event);
}

// Reached only through the connection made for a non-null timeline, so m_timeline needs no check.
// A selection that disappears is cleared without a signal.
void VideoOverlayTrack::timelineChanged()
{
    m_dragMode = 0;
    if (!m_selectedId.isEmpty()) {
        const bool exists = std::any_of(m_timeline->overlays.cbegin(), m_timeline->overlays.cend(),
                                        [this](const VideoOverlay& o) { return o.annotation.id == m_selectedId; });
        if (!exists)
            m_selectedId.clear();
    }
    updateHeight();
    update();
}

} // namespace glimmora

#include "moc_videooverlaytrack.cpp"
