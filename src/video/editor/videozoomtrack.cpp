/*
 * Draws zoom ranges as bars on lanes and turns mouse and keyboard input into signals, without
 * writing to the timeline itself. A press copies the hit zoom into pressedZoom and previewZoom and
 * fixes the limits for the gesture; moves then rewrite only previewZoom, and the release emits the
 * requested times. While m_dragMode is not None, zoomRect substitutes the preview for the selected
 * zoom, so painting and hit testing follow the drag. Setting the mode back to None is therefore
 * enough to drop a drag. Each timeline change rebuilds the lanes and ends a running drag.
 */
#include "video/editor/videozoomtrack.h"

#include "video/editor/timelinehelpers.h"
#include "video/videotimeline.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace glimmora {

namespace {

// Each lane is 38 px high and followed by a 4 px gap. The gap after the last lane is cut off, so
// one lane gives a widget height of 38 and two lanes give 80.
constexpr int kLanePitch = 42;
constexpr int kLaneHeight = 38;
constexpr double kEdgeGrab = 8.0;

bool altHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::AltModifier);
}

} // namespace

VideoZoomTrack::VideoZoomTrack(VideoTimeline* timeline, QWidget* parent)
    : QWidget(parent)
    , timeline(timeline)
{
    setObjectName(QStringLiteral("videoZoomTrack"));
    new detail::VideoTimelinePaletteWatcher(this);
    setAccessibleName(tr("Zoomspur"));
    setToolTip(tr("Einen Zoombereich anklicken. Den Balken verschieben oder seine Ränder ziehen. Entf entfernt "
                  "den ausgewählten Zoom.")
               + QLatin1Char('\n') + tr("Ziehen rastet am Abspielkopf und an Zeitgrenzen ein. Alt: ohne Einrasten."));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held, and updateHover could not
    // show the resize cursor in advance.
    setMouseTracking(true);
    pressedZoom.transitionMs = previewZoom.transitionMs = 350;
    pressedZoom.scale = previewZoom.scale = 1.5;
    m_lanes = arrangedEffectLanes(*timeline, true);
    setFixedHeight(std::max<int>(1, int(m_lanes.size())) * kLanePitch - 4);
    connect(timeline, &VideoTimeline::changed, this, &VideoZoomTrack::timelineChanged);
}

VideoZoomTrack::~VideoZoomTrack() = default;

void VideoZoomTrack::timelineChanged()
{
    // The pressed copy and the drag limits were taken from the earlier state, so a drag cannot
    // survive a change. The selection is kept by id and cleared silently, without zoomSelected,
    // when no zoom carries that id any longer.
    m_lanes = arrangedEffectLanes(*timeline, true);
    setFixedHeight(std::max<int>(1, int(m_lanes.size())) * kLanePitch - 4);
    m_dragMode = None;
    const QList<VideoZoom>& zooms = timeline->presentation.zooms;
    if (std::none_of(zooms.cbegin(), zooms.cend(), [this](const VideoZoom& z) { return z.id == m_selectedId; }))
        m_selectedId.clear();
    update();
}

void VideoZoomTrack::setSelectedId(const QString& id)
{
    // The preview is applied to whichever zoom has the selected id, so a drag must end before the
    // id changes. Passing the current id again leaves the drag running.
    if (id != m_selectedId)
        m_dragMode = None;
    m_selectedId = id;
    update();
}

void VideoZoomTrack::setPlayhead(qint64 ms)
{
    // The old x has to be taken before playheadMs changes, because the helper receives both the
    // old and the new position.
    const double before = xFor(playheadMs);
    playheadMs = ms;
    detail::updatePlayheadMove(*this, before, xFor(playheadMs), 2);
}

double VideoZoomTrack::usableWidth() const
{
    // Leaves 16 px free on both sides, so 832 px of width give 800 usable. The minimum of 1
    // matters because pixel-to-time conversions divide by this value.
    return double(std::max(1, width() - 32));
}

double VideoZoomTrack::length() const
{
    // At least 1, as xFor divides by it and an empty timeline has no duration.
    return double(std::max<qint64>(1, timeline->durationMs()));
}

double VideoZoomTrack::xFor(qint64 ms) const
{
    // With 800 usable pixels and a length of 10000 ms, 2500 ms lands at 16 + 200 = 216. The
    // empty-lane press and updateDrag use the inverse scale, so the three must change together.
    return 16.0 + double(ms) * usableWidth() / length();
}

QRectF VideoZoomTrack::zoomRect(int index) const
{
    const QList<VideoZoom>& zooms = timeline->presentation.zooms;
    if (index < 0 || index >= zooms.size())
        return {};
    // Only times differ during a drag. The preview keeps the id of the pressed zoom, so the lane
    // lookup below still finds it.
    const VideoZoom& zoom = m_dragMode != None && zooms.at(index).id == m_selectedId ? previewZoom : zooms.at(index);
    // A zoom found in no lane falls back to the first. The 30 px bar sits 4 px below the top of
    // its 38 px lane, which leaves 4 px beneath it as well.
    double y = 4;
    for (qsizetype lane = 0; lane < m_lanes.size(); ++lane) {
        if (m_lanes.at(lane).contains(zoom.id)) {
            y = double(lane) * kLanePitch + 4;
            break;
        }
    }
    const double x = xFor(zoom.inMs);
    // Very short zooms keep a width of 2 px so that they stay visible.
    return QRectF(x, y, std::max(2.0, xFor(zoom.outMs) - x), 30);
}

int VideoZoomTrack::zoomIndexAt(QPointF position) const
{
    const qsizetype count = timeline->presentation.zooms.size();
    for (int i = 0; i < count; ++i) {
        // The hit area reaches 4 px beyond both ends, which makes thin bars easier to catch. Where
        // two hit areas overlap, the zoom earlier in the list wins.
        if (zoomRect(i).adjusted(-4, 0, 4, 0).contains(position))
            return i;
    }
    return -1;
}

void VideoZoomTrack::updateHover(QPointF position)
{
    const int index = zoomIndexAt(position);
    if (index < 0) {
        if (!hoveredId.isEmpty()) {
            hoveredId.clear();
            update();
        }
        unsetCursor();
        return;
    }
    const QString id = timeline->presentation.zooms.at(index).id;
    if (id != hoveredId) {
        hoveredId = id;
        update();
    }
    const QRectF bar = zoomRect(index);
    // Must match the edge test in mousePressEvent, or the cursor would promise a different drag
    // from the one that starts.
    const bool edge = std::abs(position.x() - bar.left()) <= kEdgeGrab || std::abs(position.x() - bar.right()) <= kEdgeGrab;
    setCursor(edge ? Qt::SizeHorCursor : Qt::OpenHandCursor);
}

void VideoZoomTrack::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    const QPointF position = event->position();
    // With a pitch of 42, y = 45 gives lane 1. A y of 40 gives lane 0 but lies in the gap below
    // it, which the band test further down rejects.
    const int lane = int(position.y()) / kLanePitch;
    // Without zooms the row still shows one lane, and that lane is empty.
    if (position.y() > -kLanePitch && lane >= 0 && lane < std::max<qsizetype>(1, m_lanes.size())) {
        const QList<QString> ids = lane < m_lanes.size() ? m_lanes.at(lane) : QList<QString>();
        const QList<VideoZoom>& zooms = timeline->presentation.zooms;
        // A lane counts as empty when none of its ids belongs to a zoom, even if the list of ids
        // itself is not empty.
        const bool holdsZoom = std::any_of(ids.cbegin(), ids.cend(), [&zooms](const QString& id) {
            return std::any_of(zooms.cbegin(), zooms.cend(), [&id](const VideoZoom& z) { return z.id == id; });
        });
        const QPoint pixel(int(std::lround(position.x())), int(std::lround(position.y())));
        const QRect band(0, lane * kLanePitch, width(), kLaneHeight);
        if (!holdsZoom && band.contains(pixel)) {
            const qint64 duration = timeline->durationMs();
            // Inverts xFor and clamps the result, so presses in the side margins yield the start
            // or the end of the timeline.
            const qint64 at = std::clamp<qint64>(std::llround(length() * (position.x() - 16) / usableWidth()), 0,
                                                 std::max<qint64>(0, duration));
            // This path returns early and leaves the selection as it was, unlike a press beside
            // the bars of an occupied lane, which clears it.
            Q_EMIT emptyLanePressed(lane, at);
            return;
        }
    }
    const int index = zoomIndexAt(position);
    if (index >= 0) {
        const QList<VideoZoom>& zooms = timeline->presentation.zooms;
        const VideoZoom& zoom = zooms.at(index);
        setFocus(Qt::OtherFocusReason);
        const QRectF bar = zoomRect(index);
        previewZoom = pressedZoom = zoom;
        m_selectedId = zoom.id;
        pressX = position.x();
        // The nearest neighbours in time limit the drag, whatever lane they are on. With zooms at
        // 0–1000, 2000–3000 and 5000–6000, pressing the middle one gives the limits 1000 and 5000.
        // A zoom that overlaps the pressed one sets neither limit.
        lowerBoundMs = 0;
        upperBoundMs = timeline->durationMs();
        for (int i = 0; i < zooms.size(); ++i) {
            if (i == index)
                continue;
            if (zooms.at(i).outMs <= zoom.inMs)
                lowerBoundMs = std::max(lowerBoundMs, zooms.at(i).outMs);
            if (zooms.at(i).inMs >= zoom.outMs)
                upperBoundMs = std::min(upperBoundMs, zooms.at(i).inMs);
        }
        // The left edge is tested first, so on a bar 12 px wide a press in the middle, 6 px from
        // both edges, starts a Start drag. Such narrow bars offer no Move.
        if (std::abs(position.x() - bar.left()) <= kEdgeGrab)
            m_dragMode = Start;
        else if (std::abs(position.x() - bar.right()) <= kEdgeGrab)
            m_dragMode = End;
        else
            m_dragMode = Move;
        // Id and mode are set before the signal, so a slot that answers with setSelectedId for the
        // same id does not end the new drag.
        Q_EMIT zoomSelected(m_selectedId);
        update();
        return;
    }
    m_dragMode = None;
    m_selectedId.clear();
    Q_EMIT zoomSelected(QString());
    update();
}

void VideoZoomTrack::updateDrag(bool noSnap, double x)
{
    if (m_dragMode == None)
        return;
    const double duration = length();
    // Measured from the press and not from the previous move, so rounding errors do not add up.
    // With 800 usable pixels for 10000 ms, 40 px of travel are 500 ms.
    const qint64 delta = std::llround(duration * (x - pressX) / usableWidth());
    const QList<qint64> points = detail::timelineSnapPoints(*timeline, playheadMs, m_selectedId, QString(), -1);
    // Converts the 8 px snap distance to milliseconds: 100 ms at 10000 ms over 800 px. On a wider
    // row the same distance covers less time.
    const double tolerance = duration * 8.0 / usableWidth() + 0.000001;
    const detail::RowDragPart part = m_dragMode == Start ? detail::RowDragPart::Start
        : m_dragMode == End                              ? detail::RowDragPart::End
                                                         : detail::RowDragPart::Whole;
    // Starts from the pressed times on each call, matching the delta, which is also counted from
    // the press.
    const detail::RowDragTimes times =
        detail::draggedRowTimes(part, {pressedZoom.inMs, pressedZoom.outMs}, delta, lowerBoundMs, upperBoundMs,
                                timeline->frameDurationMs(), points, tolerance, !noSnap);
    previewZoom.inMs = times.inMs;
    previewZoom.outMs = times.outMs;
}

void VideoZoomTrack::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragMode != None && event->buttons().testFlag(Qt::LeftButton)) {
        updateDrag(altHeld(event->modifiers()), event->position().x());
        update();
        return;
    }
    updateHover(event->position());
}

void VideoZoomTrack::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_dragMode == None)
        return;
    // The final position must be applied while the mode is still set, because updateDrag returns
    // at once on None. The signal follows only if a time differs from the pressed one.
    updateDrag(altHeld(event->modifiers()), event->position().x());
    m_dragMode = None;
    if (previewZoom.inMs != pressedZoom.inMs || previewZoom.outMs != pressedZoom.outMs)
        Q_EMIT timingRequested(m_selectedId, previewZoom.inMs, previewZoom.outMs);
    update();
}

void VideoZoomTrack::keyPressEvent(QKeyEvent* event)
{
    if (isEnabled()) {
        // Clearing the mode brings the stored times back on screen. The release that follows finds
        // None and emits nothing.
        if (event->key() == Qt::Key_Escape && m_dragMode != None) {
            m_dragMode = None;
            update();
            return;
        }
        // The selection stays for now; timelineChanged clears it once the zoom is really gone.
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && !m_selectedId.isEmpty()) {
            m_dragMode = None;
            Q_EMIT removeRequested(m_selectedId);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool VideoZoomTrack::event(QEvent* event)
{
    if (m_dragMode != None) {
        // A resize changes the scale that pressX was measured in, and in the other cases the
        // release may never reach this widget. The event is still passed on afterwards.
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::Hide || type == QEvent::WindowDeactivate
            || type == QEvent::UngrabMouse || (type == QEvent::EnabledChange && !isEnabled())) {
            m_dragMode = None;
            update();
        }
    }
    return QWidget::event(event);
}

void VideoZoomTrack::leaveEvent(QEvent* event)
{
    if (!hoveredId.isEmpty()) {
        hoveredId.clear();
        update();
    }
    QWidget::leaveEvent(event);
}

void VideoZoomTrack::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only hover state is handled here, since event() has already ended a drag by the time this
    // handler runs.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        hoveredId.clear();
        unsetCursor();
    }
}

void VideoZoomTrack::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    const VideoTimelineColors colors = detail::videoTimelineColors(pal);
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor link = pal.color(QPalette::Active, QPalette::Link);
    const QColor highlightedText = pal.color(QPalette::Active, QPalette::HighlightedText);
    QColor wedge = highlightedText;
    wedge.setAlpha(45);

    painter.fillRect(rect(), detail::videoTimelineBackground(pal));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int laneCount = std::max<int>(1, int(m_lanes.size()));
    // With a gutter the background begins 5 px outside the widget, which hides the rounded left
    // corners (radius 5) and makes that side look straight. The right edge stays in place.
    const double x0 = property("videoTrackWithGutter").toBool() ? -5.0 : 0.0;
    for (int k = 0; k < laneCount; ++k) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.laneBackground);
        painter.drawRoundedRect(QRectF(x0, k * kLanePitch, width() - x0, kLaneHeight), 5, 5);
        painter.setPen(detail::videoTimelineBlend(colors.laneBackground, colors.mutedText, 0.4));
        painter.drawText(QRectF(21, k * kLanePitch, width() - 17 - 21, kLaneHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         tr("Zoom"));
    }

    const QList<VideoZoom>& zooms = timeline->presentation.zooms;
    for (int i = 0; i < zooms.size(); ++i) {
        const QRectF bar = zoomRect(i);
        if (!event->region().intersects(bar.toAlignedRect()))
            continue;
        // Takes the same preview-or-stored choice as zoomRect, so that the ramps fit the bar being
        // dragged.
        const VideoZoom& zoom = m_dragMode != None && zooms.at(i).id == m_selectedId ? previewZoom : zooms.at(i);
        const bool selected = zoom.id == m_selectedId;
        const bool hovered = zoom.id == hoveredId;
        QColor fill = highlight;
        if (!isEnabled())
            fill = detail::videoTimelineBlend(colors.laneBackground, highlight, 0.65);
        else if (hovered)
            fill = highlight.lighter(108);
        QPen border(selected ? link : highlight.darker(115), selected ? 2 : 1, Qt::SolidLine, Qt::SquareCap,
                    Qt::BevelJoin);
        painter.setPen(border);
        painter.setBrush(fill);
        painter.drawRoundedRect(bar, 4, 4);

        painter.save();
        painter.setClipRect(bar);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wedge);
        // Each ramp is capped at half the zoom. A 350 ms transition in a 500 ms zoom is drawn as
        // 250 ms, so the two wedges meet in the middle and do not cross.
        const qint64 ramp = std::min(zoom.transitionMs, (zoom.outMs - zoom.inMs) / 2);
        // Subtracting two positions cancels the 16 px margin and leaves a plain width.
        const double rampPx = xFor(zoom.inMs + ramp) - xFor(zoom.inMs);
        painter.drawPolygon(QPolygonF({bar.topLeft(), QPointF(bar.left() + rampPx, bar.top()), bar.bottomLeft()}));
        painter.drawPolygon(QPolygonF({bar.topRight(), QPointF(bar.right() - rampPx, bar.top()), bar.bottomRight()}));
        painter.restore();

        painter.setPen(highlightedText);
        painter.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         tr("Zoom · %1 %").arg(qint64(std::round(zoom.scale * 100.0))));
        QColor grip = highlightedText;
        if (!selected)
            grip.setAlpha(170);
        painter.setPen(QPen(grip, 2));
        painter.drawLine(QPointF(bar.left() + 4, bar.top() + 8), QPointF(bar.left() + 4, bar.bottom() - 8));
        painter.drawLine(QPointF(bar.right() - 4, bar.top() + 8), QPointF(bar.right() - 4, bar.bottom() - 8));
    }

    // Without antialiasing the 1 px line stays sharp. It is drawn lane by lane so that the gaps
    // between lanes remain free.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colors.playhead, 1));
    const double playheadX = xFor(playheadMs);
    for (int k = 0; k < laneCount; ++k)
        painter.drawLine(QPointF(playheadX, k * kLanePitch), QPointF(playheadX, k * kLanePitch + kLaneHeight - 1));
}

} // namespace glimmora

#include "moc_videozoomtrack.cpp"
