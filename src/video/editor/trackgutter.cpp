/*
 * Paints the tabs left of the timeline rows and reports how a track's grip is moved. The gutter
 * keeps no list of rows: each paint reads geometry, visibility and palette through the parent's
 * layout. The grip remembers the press position until the release and hands the travel to its
 * callback; it moves nothing itself.
 */
#include "video/editor/trackgutter_p.h"

#include "app/actionicon.h"
#include "video/editor/timelinehelpers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace glimmora {

TrackGutter::TrackGutter(QWidget* contents)
    : QWidget(contents)
{
    setObjectName(QStringLiteral("videoTrackGutter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    new detail::VideoTimelinePaletteWatcher(this);
}

TrackGutter::~TrackGutter() = default;

void TrackGutter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor background = detail::videoTimelineBackground(palette());
    painter.fillRect(rect(), background);
    const QLayout* layout = parentWidget() ? parentWidget()->layout() : nullptr;
    if (!layout)
        return;
    painter.setPen(Qt::NoPen);
    // Last item first, so that the first row (pinned over rows scrolled
    // under it) is painted on top.
    for (int i = layout->count() - 1; i >= 0; --i) {
        const QWidget* row = layout->itemAt(i)->widget();
        if (!row || row->isHidden())
            continue;
        // Row coordinates serve unchanged as gutter coordinates, so the gutter must start at the
        // top of its parent.
        const QRect frame = row->geometry();
        if (i == 0)
            painter.fillRect(QRect(0, frame.y(), width(), frame.height()), background);
        painter.setBrush(detail::videoTimelineColors(row->palette()).laneBackground);
        // Compares class names as text, namespace included; after a rename the row would silently
        // get a single tab.
        const bool lanes = row->inherits("glimmora::VideoOverlayTrack") || row->inherits("glimmora::VideoZoomTrack");
        if (lanes) {
            // Tabs are 38 px high with a 4 px gap: a row of 80 px gets them at 0 and 42. The extra
            // 5 px of width push the right rounded corners out of the widget, so the tab runs
            // straight into the row.
            for (int offset = 0; offset < frame.height(); offset += 42)
                painter.drawRoundedRect(QRectF(0, frame.y() + offset, width() + 5, 38), 5, 5);
        } else {
            painter.drawRoundedRect(QRectF(0, frame.y(), width() + 5, frame.height()), 5, 5);
        }
    }
}

TrackHandle::TrackHandle(std::function<void(int)> moveCallback, QWidget* parent)
    : QToolButton(parent)
    , m_moveCallback(std::move(moveCallback))
{
    setObjectName(QStringLiteral("videoTrackDragHandle"));
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton { padding: 0; margin: 0; border: 0; min-width: 0; min-height: 0; }"));
    setIconSize(QSize(14, 14));
    setIcon(actionIcon(ActionIcon::DragHandle, QPalette::ButtonText, this));
    setToolTip(tr("Spur nach oben oder unten ziehen"));
    setAccessibleName(toolTip());
    setCursor(Qt::SizeVerCursor);
}

TrackHandle::~TrackHandle() = default;

void TrackHandle::mousePressEvent(QMouseEvent* event)
{
    m_pressGlobalY = event->globalPosition().y();
    QToolButton::mousePressEvent(event);
}

void TrackHandle::mouseReleaseEvent(QMouseEvent* event)
{
    QToolButton::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const double travel = event->globalPosition().y() - m_pressGlobalY;
    // Shorter travel counts as a click. Pressed at 200 and released at 158, the callback gets -42,
    // so upward is negative.
    if (std::abs(travel) >= QApplication::startDragDistance() && m_moveCallback)
        m_moveCallback(int(std::lround(travel)));
}

void TrackHandle::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        if (m_moveCallback)
            m_moveCallback(event->key() == Qt::Key_Up ? -1 : 1);
        // Accepted even without a callback, so the base class does not get the arrow and move the
        // focus with it.
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

} // namespace glimmora

#include "moc_trackgutter_p.cpp"
