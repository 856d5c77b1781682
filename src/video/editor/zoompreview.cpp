/*
 * Shows a video frame with the area that a zoom will fill, and lets the user choose its centre and
 * scale. The owner supplies the picture through setFrame and the zoom through setZoomState; input
 * goes back as signals. Centres are fractions of the picture from 0 to 1, so they do not depend on
 * widget size. A mouse gesture runs from press through moveTo to release and updates the local
 * centre as it goes. Wheel and arrow keys only emit requests, and the display follows when the
 * owner sets the new state.
 */
#include "video/editor/zoompreview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr int kFrameMargin = 18;   // picture inset, both sides together
constexpr double kGrabRadius = 11; // a press this close drags the point

int clampHeight(double height)
{
    // The limits equal the minimum and maximum height set in the constructor, so the hints never
    // ask for a height the widget refuses.
    return std::clamp(int(height), 100, 210);
}

} // namespace

VideoZoomPreview::VideoZoomPreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("videoZoomPreview"));
    setAccessibleName(tr("Zoomausschnitt"));
    setToolTip(tr("Den weißen Fokuspunkt ziehen oder die gewünschte Zoommitte anklicken. Das Mausrad ändert die "
                  "Zoomstufe. Pfeiltasten verschieben den Fokus; Esc bricht das Ziehen ab."));
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(100);
    setMaximumHeight(210);
}

void VideoZoomPreview::setFrame(const QImage& image, qint64 timeMs)
{
    frame = image;
    frameTimeMs = image.isNull() ? -1 : timeMs;
    update();
}

void VideoZoomPreview::setZoomState(QSize size, const QString& id, double zoomScale, QPointF zoomCenter,
                                    bool manual)
{
    const bool sizeChanged = size != sourceSize;
    // Another source size, another zoom or a non-manual centre makes the running gesture
    // meaningless, so it ends here without gestureCanceled. Repeating the same size and id during
    // a drag keeps it alive, which lets the owner answer centerRequested through this method.
    if (sizeChanged || id != zoomId || !manual)
        endDrag();
    sourceSize = size;
    zoomId = id;
    scale = zoomScale;
    center = boundedCenter(zoomCenter);
    interactive = manual;
    // During a drag the closed hand set by the press has to stay.
    if (!dragging)
        setCursor(interactive && !frame.isNull() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    // sizeHint and heightForWidth depend on the aspect ratio, so the layout must ask again.
    if (sizeChanged)
        updateGeometry();
    update();
}

void VideoZoomPreview::endDrag()
{
    dragging = false;
    wheelRemainder = 0;
}

QPointF VideoZoomPreview::boundedCenter(QPointF p)
{
    return QPointF(std::clamp(p.x(), 0.0, 1.0), std::clamp(p.y(), 0.0, 1.0));
}

QRectF VideoZoomPreview::imageRect() const
{
    // A default QSize is negative and yields an empty rectangle. Otherwise the picture is fitted
    // and centred: 1920×1080 in a 260×169 widget becomes 242×136.125 at x = 9.
    if (sourceSize.width() < 0 || sourceSize.height() < 0)
        return {};
    const QSizeF room(std::max(1, width() - kFrameMargin), std::max(1, height() - kFrameMargin));
    const QSizeF picture = QSizeF(sourceSize).scaled(room, Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - picture.width()) / 2, (height() - picture.height()) / 2), picture);
}

QPointF VideoZoomPreview::focusPoint() const
{
    const QRectF picture = imageRect();
    return QPointF(picture.left() + picture.width() * center.x(), picture.top() + picture.height() * center.y());
}

QSize VideoZoomPreview::sizeHint() const
{
    if (sourceSize.width() <= 0 || sourceSize.height() < 0)
        return QSize(260, 169);
    // The 242 is the hinted width of 260 less the 18 px margin. For 1920×1080 the height is 136 +
    // 18 = 154; the fallback of 169 above matches a ratio of 0.625.
    return QSize(260, clampHeight(std::trunc(242.0 * sourceSize.height() / sourceSize.width() + 0.5) + 18));
}

int VideoZoomPreview::heightForWidth(int w) const
{
    // Uses the same fallback ratio as sizeHint. At 16:9 a width of 360 gives 192 + 18 = 210, and
    // wider widgets stay at that limit.
    const double ratio = sourceSize.width() <= 0 || sourceSize.height() < 0
        ? 0.625
        : double(sourceSize.height()) / sourceSize.width();
    return clampHeight(std::round((w - kFrameMargin) * ratio) + 18);
}

void VideoZoomPreview::moveTo(const QPointF& position, bool finished)
{
    const QRectF picture = imageRect();
    if (!dragging || picture.width() <= 0 || picture.height() <= 0)
        return;
    // Travel counts from the press, so a point grabbed slightly off its middle does not jump. On a
    // picture 200 px wide, 30 px to the right moves a centre of 0.5 to 0.65.
    const QPointF travel = position - pressPos;
    const QPointF c = boundedCenter(
        pressCenter + QPointF(travel.x() / picture.width(), travel.y() / picture.height()));
    requestedCenter = c;
    center = c;
    // Cleared before the signal, so a slot that calls setZoomState already sees the gesture as
    // finished.
    if (finished)
        dragging = false;
    update();
    Q_EMIT centerRequested(c, finished);
}

void VideoZoomPreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || !interactive || frame.isNull()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF press = event->position();
    const QRectF picture = imageRect();
    const QPointF point = focusPoint();
    const double distance = std::hypot(press.x() - point.x(), press.y() - point.y());
    if (picture.contains(press)) {
        setFocus(Qt::MouseFocusReason);
        pressCenter = requestedCenter = center;
        pressPos = press;
        // A press more than 11 px from the point moves the focus to the pressed spot; a closer one
        // keeps the centre and drags from there.
        if (distance > kGrabRadius && picture.width() > 0 && picture.height() > 0)
            pressCenter = boundedCenter(QPointF((press.x() - picture.left()) / picture.width(),
                                                (press.y() - picture.top()) / picture.height()));
    } else if (distance <= kGrabRadius) {
        // With the centre at an edge, part of the point lies outside the picture. This branch lets
        // that part be grabbed too.
        setFocus(Qt::MouseFocusReason);
        pressCenter = requestedCenter = center;
        pressPos = press;
    } else {
        QWidget::mousePressEvent(event);
        return;
    }
    // The start is announced before the first centerRequested. The moveTo below needs dragging to
    // be set, and with zero travel it sends the starting centre at once, so a plain click already
    // moves the focus.
    Q_EMIT gestureStarted();
    dragging = true;
    setCursor(Qt::ClosedHandCursor);
    moveTo(press, false);
    event->accept();
}

void VideoZoomPreview::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        moveTo(event->position(), false);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void VideoZoomPreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragging) {
        moveTo(event->position(), true);
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoZoomPreview::wheelEvent(QWheelEvent* event)
{
    // The manual flag is not checked, so the scale can be changed even when the centre cannot. An
    // ignored event may go on to a parent, for example to scroll it.
    if (!isEnabled() || zoomId.isEmpty() || frame.isNull() || !imageRect().contains(event->position())) {
        event->ignore();
        return;
    }
    // 120 angle units make one notch. Pixel deltas are used only when the vertical angle is zero.
    const double notches = event->angleDelta().y() != 0 ? event->angleDelta().y() / 120.0
                                                        : event->pixelDelta().y() / 30.0;
    const double carry = event->phase() == Qt::ScrollBegin ? 0.0 : wheelRemainder;
    // One notch is five steps, and fractions are carried over. Four events of 30 units give 1.25,
    // 1.5, 1.75 and 2.0, hence 1, 1, 1 and 2 steps, together five.
    const double value = notches * 5 + carry;
    const int steps = int(std::trunc(value));
    wheelRemainder = value - steps;
    const bool end = event->phase() == Qt::ScrollEnd;
    // The end of a scroll is reported even with zero steps, so the receiver learns that the
    // gesture is over.
    if (steps != 0 || end) {
        Q_EMIT scaleRequested(steps, end);
        if (end)
            wheelRemainder = 0;
    }
    event->accept();
}

void VideoZoomPreview::keyPressEvent(QKeyEvent* event)
{
    // All keys are swallowed during a drag, so arrows cannot start a second gesture. Escape leaves
    // the centre at its dragged position; restoring it is up to whoever handles gestureCanceled.
    if (dragging) {
        if (event->key() == Qt::Key_Escape) {
            dragging = false;
            wheelRemainder = 0;
            Q_EMIT gestureCanceled();
            setCursor(Qt::OpenHandCursor);
        }
        event->accept();
        return;
    }
    const double step = event->modifiers() & Qt::ShiftModifier ? 0.1 : 0.01;
    QPointF offset;
    switch (event->key()) {
    case Qt::Key_Left: offset = QPointF(-step, 0); break;
    case Qt::Key_Right: offset = QPointF(step, 0); break;
    case Qt::Key_Up: offset = QPointF(0, -step); break;
    case Qt::Key_Down: offset = QPointF(0, step); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
    if (!isEnabled() || !interactive || frame.isNull())
        return;
    // One key press is a complete gesture: a start followed by a request already marked finished.
    Q_EMIT gestureStarted();
    Q_EMIT centerRequested(boundedCenter(center + offset), true);
}

void VideoZoomPreview::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || isEnabled())
        return;
    wheelRemainder = 0;
    // A disabled widget gets no mouse release, so the drag has to be cancelled here.
    if (dragging) {
        dragging = false;
        Q_EMIT gestureCanceled();
    }
}

void VideoZoomPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF picture = imageRect();
    if (frame.isNull() || picture.isEmpty()) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        painter.drawText(QRectF(rect()).adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("Videovorschau wird geladen …"));
        return;
    }
    QPainterPath rounded;
    rounded.addRoundedRect(picture, 6, 6);
    painter.save();
    painter.setClipPath(rounded);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(picture, frame);
    if (!zoomId.isEmpty()) {
        // A scale below 1 would make half exceed 0.5 and turn the clamp limits around, which
        // std::clamp does not allow.
        const double s = std::max(1.0, scale);
        const double half = 0.5 / s;
        // Keeps the area inside the picture. At scale 2, half is 0.25, so a centre of 0.1 is shown
        // as 0.25 and the area spans 0 to 0.5, while the focus point is still drawn at 0.1.
        const double cx = std::clamp(center.x(), half, 1 - half);
        const double cy = std::clamp(center.y(), half, 1 - half);
        const QSizeF areaSize(picture.width() / s, picture.height() / s);
        const QPointF areaCenter(picture.left() + picture.width() * cx, picture.top() + picture.height() * cy);
        const QRectF area(areaCenter - QPointF(areaSize.width() / 2, areaSize.height() / 2), areaSize);
        QPainterPath shade;
        // With the odd-even rule the inner rectangle counts as a hole, so only the surroundings
        // are darkened.
        shade.setFillRule(Qt::OddEvenFill);
        shade.addRect(picture);
        shade.addRect(area);
        painter.fillPath(shade, QColor(0, 0, 0, 125));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }
    // Lifts the clip, because the focus ring and the point may extend past the picture.
    painter.restore();
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(picture.adjusted(-2, -2, 2, 2), 7, 7);
    }
    if (!zoomId.isEmpty()) {
        painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
        painter.setBrush(Qt::white);
        painter.drawEllipse(focusPoint(), 7, 7);
    }
}

} // namespace glimmora

#include "moc_zoompreview.cpp"
