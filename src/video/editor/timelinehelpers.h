#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QtGlobal>

#include <optional>

class QEvent;
class QPainter;
class QWidget;

namespace glimmora {

class VideoTimeline;

// One zoom range or overlay as the lane arrangement sees it.
struct TimelineEffect {
    QString id;
    qint64 inMs = 0;
    qint64 outMs = 0;
};

// The lanes of the zoom ranges (`zooms`) or of the overlays: effect ids per
// lane, top lane first. Stored lanes come first and keep what they name where
// it fits; every other effect goes into the first lane where it overlaps
// nothing, else into a new lane. Lanes are never dropped or reordered.
QList<QList<QString>> arrangedEffectLanes(const VideoTimeline& timeline, bool zooms);

// The colour set of every timeline row, by use.
struct VideoTimelineColors {
    QColor laneBackground;
    QColor text;
    QColor clipBackground;
    QColor gridLine;
    QColor playhead;
    QColor mutedText;
    QColor overlayFill;
    QColor overlayBorder;
    QColor overlayFade;
    QColor overlayText;
    QColor overlayGrip;
    QColor selectionAccent;
};

namespace detail {

// The snap targets of a row drag, in this order: the playhead, 0, the
// timeline's end, the bounds of every kept segment but `excludedSegment`
// (-1: none), of every zoom but `excludedZoomId` and of every overlay but
// `excludedOverlayId`. Timeline ms, unsorted, repeats kept.
QList<qint64> timelineSnapPoints(const VideoTimeline& timeline, qint64 playheadMs,
                                 const QString& excludedZoomId, const QString& excludedOverlayId,
                                 int excludedSegment);

// The point of `points` within `lo` .. `hi` that lies strictly closer to
// `value` than `threshold`; the first of equally near ones; none when no
// point is that close.
std::optional<qint64> nearestSnapPoint(const QList<qint64>& points, double value, double threshold, qint64 lo,
                                       qint64 hi);

// Which part of a bar a row drag holds: its start, its end or all of it.
enum class RowDragPart { Start, End, Whole };

// A bar's times on the timeline, in ms.
struct RowDragTimes {
    qint64 inMs = 0;
    qint64 outMs = 0;
    friend bool operator==(const RowDragTimes&, const RowDragTimes&) = default;
};

// The times of a bar pressed at `pressed` whose `part` has been dragged by
// `deltaMs`: it stays within `lowerMs` .. `upperMs`, an edge drag keeps it at
// least `frameMs` long (or as long as it was, when it was shorter), and a
// whole-bar drag keeps its length. With `snap`, the dragged edge (on a
// whole-bar drag: its start or its end) lands on the point of `snapPoints`
// strictly closer than `toleranceMs`, where that keeps the bar in range.
// Where the limits leave no room (they cross: a bar longer than its room,
// one lying past a limit, or one turned over, as a model that breaks its
// rules may hold), the bar keeps its pressed times: a drag never turns a bar
// over nor puts it somewhere else out of range.
RowDragTimes draggedRowTimes(RowDragPart part, RowDragTimes pressed, qint64 deltaMs, qint64 lowerMs,
                             qint64 upperMs, qint64 frameMs, const QList<qint64>& snapPoints, double toleranceMs,
                             bool snap);

// The colour set for `palette`: drawn from the palette on a light window
// colour, fixed colours on a dark one.
VideoTimelineColors videoTimelineColors(const QPalette& palette);

// The opaque colour `from` × (1 − amount) + `to` × amount, per channel.
QColor videoTimelineBlend(const QColor& from, const QColor& to, double amount);

// Whether the palette's active window colour is dark (lightness below 128).
bool videoTimelineDark(const QPalette& palette);

// What every timeline widget fills its background with: a fixed dark colour
// on a dark palette, else the palette's window colour.
QColor videoTimelineBackground(const QPalette& palette);

// Fills `widget` with the timeline background and paints its rounded body
// (radius 5) in `body`; a row with a gutter at its left (the dynamic property
// "videoTrackWithGutter") starts the body 5 px left of its edge, so only its
// right corners show rounded.
void paintVideoTrackBody(QPainter& painter, const QWidget& widget, const QColor& body);

// Repaints only the strips of `row` that its playhead line leaves and
// enters (`reach` pixels either side, for a handle and antialiasing): while
// playing, the playhead moves a pixel a frame, and repainting whole rows
// each time costs more than the preview itself.
void updatePlayheadMove(QWidget& row, double oldX, double newX, int reach);

// Whether `event` interrupts a gesture in progress on `row`: a resize,
// hiding, window deactivation, loss of the pointer grab or the row becoming
// disabled. An interrupted gesture is dropped without a request.
bool interruptsRowGesture(const QEvent* event, const QWidget& row);

// Repaints its parent row when the palette or the style changes.
class VideoTimelinePaletteWatcher : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `row` and installs itself as its event filter.
    explicit VideoTimelinePaletteWatcher(QWidget* row);
    ~VideoTimelinePaletteWatcher() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* const m_row;
};

} // namespace detail
} // namespace glimmora
