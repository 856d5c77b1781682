/*
 * Arranges effects into lanes, computes snapping and drag times for timeline bars, and supplies
 * the rows' colours, painting and event checks. Lane arrangement first reduces zooms or overlays
 * to one common form, then places them in two passes, stored lanes before free ones. Drag times
 * are clamped to their limits first and then snapped to the nearest candidate inside them. The row
 * colours and the background hinge on one test for a dark window, so they switch together.
 */
#include "video/editor/timelinehelpers.h"

#include "video/videotimeline.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// Keeps the timeline's order, which decides who gets a place first when two effects compete for a
// lane.
QList<TimelineEffect> effectsOf(const VideoTimeline& timeline, bool zooms)
{
    QList<TimelineEffect> effects;
    if (zooms) {
        effects.reserve(timeline.presentation.zooms.size());
        for (const VideoZoom& zoom : timeline.presentation.zooms)
            effects.append({zoom.id, zoom.inMs, zoom.outMs});
    } else {
        effects.reserve(timeline.overlays.size());
        for (const VideoOverlay& overlay : timeline.overlays)
            effects.append({overlay.annotation.id, overlay.inMs, overlay.outMs});
    }
    return effects;
}

bool overlaps(const TimelineEffect& a, const TimelineEffect& b)
{
    // Ends are exclusive: 0 .. 1000 and 1000 .. 2000 only touch and may share a lane.
    return a.inMs < b.outMs && b.inMs < a.outMs;
}

} // namespace

QList<QList<QString>> arrangedEffectLanes(const VideoTimeline& timeline, bool zooms)
{
    const QList<TimelineEffect> effects = effectsOf(timeline, zooms);
    const QList<QList<QString>>& stored = zooms ? timeline.presentation.zoomLanes
                                                : timeline.presentation.overlayLanes;
    QList<QList<QString>> lanes(stored.size());
    // Runs in step with `lanes`, index for index: this one holds the times needed for overlap
    // tests, the other the ids that are returned. Both must grow together.
    QList<QList<TimelineEffect>> placed(stored.size());
    QSet<QString> placedIds;

    const auto place = [&](const TimelineEffect& effect, qsizetype lane) {
        for (const TimelineEffect& other : std::as_const(placed[lane])) {
            if (overlaps(effect, other))
                return false;
        }
        placed[lane].append(effect);
        lanes[lane].append(effect.id);
        placedIds.insert(effect.id);
        return true;
    };

    for (qsizetype lane = 0; lane < stored.size(); ++lane) {
        // Walks the effects rather than the stored ids, so ids that no longer exist drop out, and
        // a lane lists its ids in timeline order. An effect that does not fit its stored lane
        // stays unplaced here and is left to the next pass.
        for (const TimelineEffect& effect : effects) {
            if (!placedIds.contains(effect.id) && stored.at(lane).contains(effect.id))
                place(effect, lane);
        }
    }
    // With no stored lanes, A 0 .. 1000 opens lane 0, B 500 .. 1500 overlaps it and opens lane 1,
    // and C 1000 .. 2000 fits into lane 0 again.
    for (const TimelineEffect& effect : effects) {
        if (placedIds.contains(effect.id))
            continue;
        bool done = false;
        for (qsizetype lane = 0; lane < lanes.size() && !done; ++lane)
            done = place(effect, lane);
        if (!done) {
            lanes.append(QList<QString>());
            placed.append(QList<TimelineEffect>());
            // Cannot fail, as the new lane is still empty.
            place(effect, lanes.size() - 1);
        }
    }
    return lanes;
}

namespace detail {

QList<qint64> timelineSnapPoints(const VideoTimeline& timeline, qint64 playheadMs,
                                 const QString& excludedZoomId, const QString& excludedOverlayId,
                                 int excludedSegment)
{
    QList<qint64> points{playheadMs, 0, timeline.durationMs()};
    // Segments carry source times; their timeline bounds come from adding up the kept lengths.
    // Source ranges 0 .. 2000 and 5000 .. 6000 give 0 .. 2000 and 2000 .. 3000.
    qint64 position = 0;
    for (qsizetype i = 0; i < timeline.segments.size(); ++i) {
        const VideoSegment& segment = timeline.segments.at(i);
        const qint64 end = position + (segment.endMs - segment.startMs);
        if (i != excludedSegment)
            points << position << end;
        // Advances past the excluded segment too, or every later bound would be too early.
        position = end;
    }
    for (const VideoZoom& zoom : timeline.presentation.zooms) {
        if (zoom.id != excludedZoomId)
            points << zoom.inMs << zoom.outMs;
    }
    for (const VideoOverlay& overlay : timeline.overlays) {
        if (overlay.annotation.id != excludedOverlayId)
            points << overlay.inMs << overlay.outMs;
    }
    return points;
}

std::optional<qint64> nearestSnapPoint(const QList<qint64>& points, double value, double threshold, qint64 lo,
                                       qint64 hi)
{
    std::optional<qint64> best;
    // Starting at the threshold lets one strict comparison serve both rules. For value 1000 and
    // threshold 50, a point at 1050 is ignored, 1040 is taken, and a later 960, equally near, does
    // not replace it.
    double bestDistance = threshold;
    for (const qint64 point : points) {
        if (point < lo || point > hi)
            continue;
        const double distance = std::abs(double(point) - value);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = point;
        }
    }
    return best;
}

RowDragTimes draggedRowTimes(RowDragPart part, RowDragTimes pressed, qint64 deltaMs, qint64 lowerMs,
                             qint64 upperMs, qint64 frameMs, const QList<qint64>& snapPoints, double toleranceMs,
                             bool snap)
{
    const qint64 span = pressed.outMs - pressed.inMs;
    if (span < 0)
        return pressed;
    // A bar already shorter than a frame keeps its own length as the minimum, so pressing it does
    // not stretch it.
    const qint64 minimum = std::min(span, frameMs);
    // The value within lo .. hi nearest to `value`, snapped; none where lo .. hi is empty.
    const auto place = [&](qint64 value, qint64 lo, qint64 hi, const QList<qint64>& candidates) {
        // Must come before the clamp, whose result is undefined when the limits cross.
        if (lo > hi)
            return std::optional<qint64>();
        value = std::clamp(value, lo, hi);
        if (snap) {
            // The search is limited to the same range, so snapping cannot undo the clamp.
            if (const auto snapped = nearestSnapPoint(candidates, double(value), toleranceMs, lo, hi))
                value = *snapped;
        }
        return std::optional<qint64>(value);
    };
    RowDragTimes times = pressed;
    switch (part) {
    case RowDragPart::Start:
        // The fixed end limits the start: for a bar 1000 .. 2000 and a minimum of 40, a start
        // dragged to 2500 stops at 1960. Without a result the pressed time stays.
        if (const auto in = place(pressed.inMs + deltaMs, lowerMs, pressed.outMs - minimum, snapPoints))
            times.inMs = *in;
        break;
    case RowDragPart::End:
        if (const auto out = place(pressed.outMs + deltaMs, pressed.inMs + minimum, upperMs, snapPoints))
            times.outMs = *out;
        break;
    case RowDragPart::Whole: {
        // The bar's start or its end lands on a point.
        QList<qint64> starts;
        starts.reserve(snapPoints.size() * 2);
        // Each point gives two candidate starts, the second putting the bar's end on the point. A
        // bar 1000 .. 3000 dragged by 1980 would start at 2980; a point at 5000 offers 3000, so
        // with a tolerance of 50 the bar becomes 3000 .. 5000.
        for (const qint64 point : snapPoints)
            starts << point << point - span;
        if (const auto in = place(pressed.inMs + deltaMs, lowerMs, upperMs - span, starts)) {
            times.inMs = *in;
            times.outMs = *in + span;
        }
        break;
    }
    }
    return times;
}

QColor videoTimelineBlend(const QColor& from, const QColor& to, double amount)
{
    // `amount` is not clamped; 0 gives `from` and 1 gives `to`, and values outside that can push
    // channels out of range.
    const double keep = 1.0 - amount;
    return QColor::fromRgbF(float(from.redF() * keep + to.redF() * amount),
                            float(from.greenF() * keep + to.greenF() * amount),
                            float(from.blueF() * keep + to.blueF() * amount), 1.0f);
}

bool videoTimelineDark(const QPalette& palette)
{
    // Asks for the active group by name, so the answer does not change when the window loses
    // focus.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

VideoTimelineColors videoTimelineColors(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    if (videoTimelineDark(palette)) {
        // Both returned lists fill VideoTimelineColors by position, so a field added or moved
        // there must be changed in both.
        return {base,
                QColor(0x9c, 0xa5, 0xb5),
                QColor(0x2d, 0x34, 0x40),
                QColor(0x0c, 0x0f, 0x14),
                QColor(0xf1, 0xf5, 0xfc),
                QColor(0xad, 0xb7, 0xc9),
                QColor(0x51, 0x42, 0x6d),
                QColor(0x7d, 0x72, 0xaa),
                QColor(170, 152, 225, 60),
                QColor(Qt::white),
                QColor(0xb2, 0xa9, 0xcd),
                QColor(0xfe, 0xa4, 0x2e)};
    }
    const QColor text = palette.color(QPalette::Text);
    const QColor highlight = palette.color(QPalette::Highlight);
    // A pale highlight would hardly show on a light row, so it is darkened for the playhead line.
    const QColor playhead = highlight.lightnessF() > 0.55 ? highlight.darker(170) : highlight;
    const QColor accent = videoTimelineBlend(text, highlight, 0.45);
    return {base,
            text,
            palette.color(QPalette::AlternateBase),
            videoTimelineBlend(base, text, 0.09),
            playhead,
            text,
            videoTimelineBlend(base, highlight, 0.13),
            accent,
            videoTimelineBlend(base, highlight, 0.26),
            text,
            accent,
            QColor(0xfe, 0xa4, 0x2e)};
}

QColor videoTimelineBackground(const QPalette& palette)
{
    return videoTimelineDark(palette) ? QColor(0x11, 0x16, 0x1e) : palette.color(QPalette::Window);
}

void updatePlayheadMove(QWidget& row, double oldX, double newX, int reach)
{
    if (oldX == newX)
        return;
    const auto strip = [&row, reach](double x) {
        // Floor instead of truncation keeps negative positions right. At x 10.6 with reach 3 the
        // strip covers columns 7 to 14, the spare columns taking in the fractional part.
        const int left = int(std::floor(x)) - reach;
        return QRect(left, 0, 2 * reach + 2, row.height());
    };
    row.update(strip(oldX));
    row.update(strip(newX));
}

void paintVideoTrackBody(QPainter& painter, const QWidget& widget, const QColor& body)
{
    // Fills the whole rectangle first, since the rounded body leaves the corners uncovered.
    painter.fillRect(widget.rect(), videoTimelineBackground(widget.palette()));
    const bool gutter = widget.property("videoTrackWithGutter").toBool();
    // The shift equals the corner radius, which pushes the left curves outside the widget; the
    // added width keeps the right edge in place.
    const QRectF frame(gutter ? -5 : 0, 0, widget.width() + (gutter ? 5 : 0), widget.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawRoundedRect(frame, 5, 5);
    painter.restore();
}

bool interruptsRowGesture(const QEvent* event, const QWidget& row)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
        return true;
    case QEvent::EnabledChange:
        // This event comes for enabling as well as disabling, and only the latter ends a gesture.
        return !row.isEnabled();
    default:
        return false;
    }
}

VideoTimelinePaletteWatcher::VideoTimelinePaletteWatcher(QWidget* row)
    : QObject(row)
    , m_row(row)
{
    // The row owns the watcher as its parent, so `m_row` needs no check while the filter runs.
    row->installEventFilter(this);
}

VideoTimelinePaletteWatcher::~VideoTimelinePaletteWatcher() = default;

bool VideoTimelinePaletteWatcher::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // Only schedules a repaint: the filter runs before the row has handled the event itself.
        m_row->update();
        break;
    default:
        break;
    }
    // The base class does not consume the event, so the row still receives it.
    return QObject::eventFilter(watched, event);
}

} // namespace detail
} // namespace glimmora

#include "moc_timelinehelpers.cpp"
