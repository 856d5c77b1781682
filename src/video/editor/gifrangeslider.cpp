/*
 * Maps a millisecond range onto a horizontal track and turns mouse input into range requests.
 * xFor() places the handles and applyPosition() does the inverse, both over usableWidth(). A press
 * picks the handle and the grab offset that later moves and the release reuse. Painting reads the
 * stored range, so a request the owner does not write back leaves the handles where they were.
 */
#include "video/editor/gifrangeslider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr double kInset = 10;     // the track's distance from either side
constexpr double kHandle = 14;    // handle diameter
constexpr double kGrabRadius = 7; // a press this close grabs a handle

} // namespace

GifRangeSlider::GifRangeSlider(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GifRangeSlider::sizeHint() const
{
    return QSize(224, 30);
}

double GifRangeSlider::usableWidth() const
{
    // Never below 1, since applyPosition() divides by it even when the widget is narrower than its
    // insets.
    return std::max(1.0, double(width()) - 2 * kInset);
}

double GifRangeSlider::xFor(qint64 ms) const
{
    // For a width of 224 the track is 204 wide, so 2500 of 10000 ms lands at 51 + 10 = 61.
    return double(ms) / double(std::max<qint64>(1, durationMs)) * usableWidth() + kInset;
}

void GifRangeSlider::applyPosition(double x)
{
    // Positions beyond the track count as its ends.
    const double fraction = std::clamp((x - kInset) / usableWidth(), 0.0, 1.0);
    const qint64 t = qint64(std::round(fraction * double(std::max<qint64>(1, durationMs))));
    if (draggingStart) {
        // The handles cannot cross: the range stays at least 1 ms long. With the end at 4000,
        // dragging the start to 6000 asks for 3999.
        const qint64 start = std::min(t, endMs - 1);
        if (start != startMs && rangeChanged)
            rangeChanged(start, endMs);
    } else {
        const qint64 end = std::max(t, startMs + 1);
        if (end != endMs && rangeChanged)
            rangeChanged(startMs, end);
    }
}

void GifRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double x = event->position().x();
    const double xs = xFor(startMs);
    const double xe = xFor(endMs);
    // The nearer handle is taken; a press exactly in the middle takes the start.
    draggingStart = x <= (xs + xe) / 2;
    const double delta = x - (draggingStart ? xs : xe);
    // A press on a handle keeps its distance, so the handle does not jump: at 64 with the handle
    // at 60, the offset is 4 and the position applied is 60. Farther away the offset is 0 and the
    // handle is asked to come to the pointer.
    grabOffset = std::abs(delta) <= kGrabRadius ? delta : 0;
    dragging = true;
    applyPosition(x - grabOffset);
    event->accept();
}

void GifRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Also ends a drag whose release never arrived.
    if (!dragging || !(event->buttons() & Qt::LeftButton)) {
        dragging = false;
        event->ignore();
        return;
    }
    applyPosition(event->position().x() - grabOffset);
    event->accept();
}

void GifRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Applied before the flag is cleared, so the last rangeChanged call still sees dragging set.
    applyPosition(event->position().x() - grabOffset);
    dragging = false;
    event->accept();
}

void GifRangeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const double y = height() / 2.0;
    const double left = kInset;
    const double right = kInset + usableWidth();

    QPen track(colors.color(QPalette::Mid), 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(track);
    painter.drawLine(QPointF(left, y), QPointF(right, y));

    const double xs = xFor(startMs);
    const double xe = xFor(endMs);
    QPen selected(colors.color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(selected);
    painter.drawLine(QPointF(xs, y), QPointF(xe, y));

    painter.setPen(QPen(colors.color(QPalette::Base), 2));
    painter.setBrush(colors.color(QPalette::Highlight));
    // Drawn last to cover the ends of the selected line; the end handle lies on top when both
    // overlap.
    for (const double x : {xs, xe})
        painter.drawEllipse(QPointF(x, y), kHandle / 2, kHandle / 2);
}

} // namespace glimmora

#include "moc_gifrangeslider.cpp"
