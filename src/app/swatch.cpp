/*
 * Paints a rounded gradient tile on a transparent pixmap and wraps it in an icon. Drawing uses
 * logical coordinates, which the ratio set on the pixmap scales to physical pixels; the outline
 * that clips the gradients is then stroked as the border.
 */
#include "app/swatch.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace glimmora {

QIcon swatch(const QPalette& palette, const QColor& first, const QColor& second, const QColor& third, QSize size,
             double devicePixelRatio)
{
    Q_UNUSED(palette) // the tile is the background alone; it has no palette-coloured parts
    const double dpr = (devicePixelRatio > 0 && std::isfinite(devicePixelRatio)) ? devicePixelRatio : 1.0;
    const int width = std::max(size.width(), 1);
    const int height = std::max(size.height(), 1);

    // A 40 by 24 tile at a ratio of 1.5 gets 60 by 36 pixels; the lower bound keeps a tiny ratio
    // from giving a null pixmap.
    QPixmap pixmap(std::max(int(std::lround(width * dpr)), 1), std::max(int(std::lround(height * dpr)), 1));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal radius = std::min(std::min(width, height) / 5.0, 10.0);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(1, 1, width - 2, height - 2), radius, radius);
    painter.setClipPath(outline);

    // The same gradient the background composition paints: a diagonal blend
    // of the first two colours with the third glowing from the bottom right.
    QLinearGradient blend(QPointF(0, 0), QPointF(0.6 * width, height));
    blend.setColorAt(0, first);
    blend.setColorAt(1, second);
    painter.fillRect(QRectF(0, 0, width, height), blend);
    QColor fade = third;
    fade.setAlpha(0);
    QRadialGradient glow(QPointF(width, height), 0.85 * std::hypot(double(width), double(height)));
    glow.setColorAt(0, third);
    glow.setColorAt(1, fade);
    painter.fillRect(QRectF(0, 0, width, height), glow);

    // With the clip still on, the outer half of the border would be cut away.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(128, 128, 128, 80), 1));
    painter.drawPath(outline);
    painter.end();

    QIcon icon;
    // Supplying the disabled mode as well keeps Qt from deriving a greyed tile.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        icon.addPixmap(pixmap, mode, QIcon::Off);
        icon.addPixmap(pixmap, mode, QIcon::On);
    }
    return icon;
}

} // namespace glimmora
