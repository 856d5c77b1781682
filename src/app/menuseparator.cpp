/*
 * Repaints menu separators after the menu has drawn itself. The filter catches a menu's paint
 * event, sends the same event again so that the normal painting runs nested inside the filter,
 * then paints over each visible separator. Returning true ends the outer delivery, because the
 * menu has painted by then.
 */
#include "app/menuseparator.h"

#include "app/editortheme.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace glimmora {

MenuSeparatorPainter::MenuSeparatorPainter(QObject* parent)
    : QObject(parent)
{
}

bool MenuSeparatorPainter::eventFilter(QObject* object, QEvent* event)
{
    if (m_painting || event->type() != QEvent::Paint)
        return false;
    auto* menu = qobject_cast<QMenu*>(object);
    if (!menu)
        return false;

    // Code run by the nested paint may delete the menu; the guard then turns null and the menu is
    // not touched again.
    QPointer<QMenu> guard(menu);
    m_painting = true;
    // The flag has to fall on an exception too, or the filter would ignore every later menu paint.
    try {
        QCoreApplication::sendEvent(menu, event);
    } catch (...) {
        m_painting = false;
        throw;
    }
    m_painting = false;
    if (!guard)
        return true;

    QPainter painter(menu);
    if (!painter.isActive())
        return true;
    const auto* paintEvent = static_cast<QPaintEvent*>(event);
    painter.setClipRegion(paintEvent->region(), Qt::ReplaceClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Source mode replaces pixels instead of blending, so the style's own separator cannot show
    // through a translucent colour.
    painter.setCompositionMode(QPainter::CompositionMode_Source);

    const bool dark = currentEditorTheme() == EditorTheme::Dark;
    const EditorThemeColors colors = editorThemeColors(currentEditorTheme());
    const QColor lineColor = dark ? colors.line : QColor(0xc7, 0xcd, 0xd6);
    const QColor eraseColor = colors.panel;

    const QTransform toDevice = painter.deviceTransform();
    bool invertible = false;
    const QTransform toLogical = toDevice.inverted(&invertible);
    if (!invertible)
        return true;

    // Boxes are snapped in device pixels and mapped back, so each fill
    // covers whole device pixels whatever the scale.
    const auto fillDevice = [&](const QRectF& device, const QColor& color) {
        painter.fillRect(toLogical.mapRect(device), color);
    };

    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() || !action->isVisible())
            continue;
        const QRect rect = menu->actionGeometry(action);
        if (rect.isEmpty())
            continue;

        const QRectF device = toDevice.mapRect(QRectF(rect)).normalized();
        // Sides round inwards, top and bottom outwards: a box from 1.5 to 299.5 across and 10.5 to
        // 19.5 down becomes 2 to 299 and 10 to 20. The old line is covered in full height without
        // spilling past the item's sides.
        const QRectF snapped(QPointF(std::ceil(device.left()), std::floor(device.top())),
                             QPointF(std::floor(device.right()), std::ceil(device.bottom())));
        fillDevice(snapped, eraseColor);

        // The line keeps 20 logical pixels clear on each side; a narrower
        // separator keeps only the erased background.
        if (rect.width() <= 40)
            continue;
        const QRectF inner =
            toDevice.mapRect(QRectF(rect.x() + 20, rect.y(), rect.width() - 40, rect.height())).normalized();
        const qreal left = std::ceil(inner.left());
        const qreal right = std::floor(inner.right());
        if (!(left < right))
            continue;
        // At scale 1.5, a separator with top 11 and height 9 has its centre at 11 + 4 = 15, which
        // is 22.5 in device pixels, so the line fills the row from 22 to 23.
        const QPointF centre((rect.left() + rect.right()) / 2, rect.top() + rect.height() / 2);
        const qreal row = std::floor(toDevice.map(centre).y());
        fillDevice(QRectF(left, row, right - left, 1.0), lineColor);
    }
    return true;
}

} // namespace glimmora

#include "moc_menuseparator.cpp"
