/*
 * Draws a scissors badge for clip boundaries and turns a grab on a badge into a clip drag on a
 * video row. badges() maps times to squares for both painting and hit testing, so a boundary that
 * gets no badge cannot be grabbed. A left press finds its row and clip through clipAt() and, once
 * that row's beginClipDrag() accepts, keeps the row in dragRow. Moves, release and cancel are then
 * forwarded to it, and dragRow is cleared whichever way the drag ends.
 */
#include "video/editor/cutmarkerrow_p.h"

#include "app/actionicon.h"
#include "video/editor/timelinehelpers.h"
#include "video/videotimeline.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace glimmora {

namespace {

bool altHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::AltModifier);
}

} // namespace

CutMarkers::CutMarkers(VideoTimeline* timeline, QWidget* parent)
    : QWidget(parent)
    , timeline(timeline)
{
    setObjectName(QStringLiteral("videoCutMarkerRow"));
    setFixedHeight(18);
    setAccessibleName(QCoreApplication::translate("QObject", "Schnittmarken"));
    setToolTip(QCoreApplication::translate("glimmora::VideoFilmstrip",
                                           "Clip oder Schnitt ziehen, um den Abschnitt zu verschieben."));
    // A click takes the key focus, which lets Escape reach keyPressEvent() during a drag.
    setFocusPolicy(Qt::ClickFocus);
    // Moves with no button held must arrive too, for the hover cursor.
    setMouseTracking(true);
    scissorsIcon = actionIcon(ActionIcon::SplitClip, QPalette::Text, this);
}

CutMarkers::~CutMarkers() = default;

QList<QPair<qint64, QRect>> CutMarkers::badges(const QList<qint64>& times) const
{
    QList<QPair<qint64, QRect>> result;
    // At least 1, so a null timeline or a zero duration does not divide by zero.
    const double length = double(std::max<qint64>(1, timeline ? timeline->durationMs() : 0));
    const double usable = double(width() - 32);
    qint64 lastRight = -16;
    for (const qint64 t : times) {
        // The badge's centre is near a + 16, which keeps the first and last badge inside the row.
        // With a width of 1032 and 10000 ms, usable is 1000: time 0 covers x 8 to 23, 100 ms would
        // start at 18 and is left out, 160 ms starts at 24 and stays.
        const qint64 a = std::llround(usable * double(t) / length);
        if (a + 8 <= lastRight)
            continue;
        result.append({t, QRect(int(a + 8), 1, 16, 16)});
        lastRight = a + 23;
    }
    return result;
}

CutMarkerHit CutMarkers::clipAt(const QPoint& pos) const
{
    for (const auto& [time, badge] : badges(boundaries)) {
        if (!badge.contains(pos))
            continue;
        // Badges do not overlap, so the first one hit decides. The first enabled row with an
        // identified clip at that time wins.
        for (const QPointer<VideoFilmstrip>& row : filmstrips) {
            if (!row || !row->isEnabled())
                continue;
            const int index = row->cutBoundaryAt(row->xFor(time), 0).first;
            if (index < 0 || index >= row->track().clips.size())
                continue;
            const QString id = row->track().clips.at(index).id;
            if (!id.isEmpty())
                return {row.data(), id};
        }
        return {};
    }
    return {};
}

void CutMarkers::cancelDrag()
{
    // Cleared before the call, so code that runs during it sees no drag. A row destroyed meanwhile
    // has already turned the pointer null.
    if (QPointer<VideoFilmstrip> row = std::exchange(dragRow, nullptr))
        row->cancelClipDrag();
}

void CutMarkers::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos(int(std::lround(event->position().x())), int(std::lround(event->position().y())));
    const CutMarkerHit hit = clipAt(pos);
    if (hit.row && hit.row->isEnabled()) {
        for (const MediaClip& clip : hit.row->track().clips) {
            if (clip.id != hit.clipId)
                continue;
            // A refused drag leaves dragRow null and falls through to the default handling.
            if (hit.row->beginClipDrag(clip, event->position().x())) {
                dragRow = hit.row;
                setCursor(Qt::SizeHorCursor);
                event->accept();
                return;
            }
            break;
        }
    }
    QWidget::mousePressEvent(event);
}

void CutMarkers::mouseMoveEvent(QMouseEvent* event)
{
    if (dragRow) {
        if (event->buttons().testFlag(Qt::LeftButton)) {
            dragRow->updateClipDrag(event->position().x(), altHeld(event->modifiers()));
            event->accept();
            return;
        }
        // The button went up without a release arriving here: drop the move instead of committing
        // it.
        cancelDrag();
    }
    const QPoint pos(int(std::lround(event->position().x())), int(std::lround(event->position().y())));
    setCursor(clipAt(pos).row ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void CutMarkers::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragRow && event->button() == Qt::LeftButton) {
        // Taken out first, so an event delivered while the row finishes finds nothing to cancel.
        const QPointer<VideoFilmstrip> row = std::exchange(dragRow, nullptr);
        row->finishClipDrag(event->position().x(), altHeld(event->modifiers()));
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CutMarkers::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && dragRow) {
        cancelDrag();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CutMarkers::event(QEvent* event)
{
    if (dragRow) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::UngrabMouse:
            cancelDrag();
            break;
        // Sent for enabling as well; only disabling ends the drag.
        case QEvent::EnabledChange:
            if (!isEnabled())
                cancelDrag();
            break;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void CutMarkers::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), detail::videoTimelineBackground(palette()));
    const VideoTimelineColors colors = detail::videoTimelineColors(palette());
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.laneBackground);
    const bool gutter = property("videoTrackWithGutter").toBool();
    // With a gutter the shape starts 5 pixels outside the widget, which clips its left corners and
    // leaves that side straight.
    painter.drawRoundedRect(gutter ? QRectF(-5, 0, width() + 5, height()) : QRectF(0, 0, width(), height()), 5, 5);
    painter.setBrush(colors.clipBackground);
    // A preview replaces the committed boundaries on screen only; clipAt() still tests the
    // committed ones.
    for (const auto& [time, badge] : badges(previewBoundaries ? *previewBoundaries : boundaries)) {
        painter.drawRoundedRect(QRectF(badge), 4, 4);
        scissorsIcon.paint(&painter, badge.adjusted(2, 2, -2, -2), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
}

} // namespace glimmora

#include "moc_cutmarkerrow_p.cpp"
