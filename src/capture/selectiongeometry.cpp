#include "capture/selectiongeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimmora {

bool finiteRect(const QRectF& rect)
{
    constexpr double largest = std::numeric_limits<double>::max();
    // NaN fails every comparison, so it is caught by the same test.
    return std::abs(rect.x()) <= largest && std::abs(rect.y()) <= largest
        && std::abs(rect.width()) <= largest && std::abs(rect.height()) <= largest;
}

QRectF mappedRect(const QRectF& rect, const QRectF& from, const QRectF& to)
{
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QRectF((rect.x() - from.x()) * sx + to.x(), (rect.y() - from.y()) * sy + to.y(),
                  rect.width() * sx, rect.height() * sy);
}

QRect logicalToPixelRect(const QRectF& logical, const QRect& workspace, const QSize& imageSize)
{
    if (!workspace.isValid() || imageSize.width() <= 0 || imageSize.height() <= 0 || !finiteRect(logical))
        return {};
    const QRectF r = logical.normalized();
    const QRectF w(workspace);

    const bool missesX = r.width() == 0 ? !(w.x() <= r.x() && r.x() < w.x() + w.width())
                                        : !(w.x() <= r.x() + r.width() && r.x() < w.x() + w.width());
    const bool missesY = r.height() == 0 ? !(w.y() <= r.y() && r.y() < w.y() + w.height())
                                         : !(w.y() <= r.y() + r.height() && r.y() < w.y() + w.height());
    if (missesX || missesY)
        return {};

    const double imageWidth = imageSize.width();
    const double imageHeight = imageSize.height();
    const double sx = imageWidth / w.width();
    const double sy = imageHeight / w.height();

    const int left = int(std::floor(std::clamp((r.x() - w.x()) * sx, 0.0, imageWidth)));
    const int top = int(std::floor(std::clamp((r.y() - w.y()) * sy, 0.0, imageHeight)));
    const int right = r.width() != 0
        ? int(std::ceil(std::clamp((r.x() + r.width() - w.x()) * sx, 0.0, imageWidth)))
        : std::min(imageSize.width(), left + 1);
    const int bottom = r.height() != 0
        ? int(std::ceil(std::clamp((r.y() + r.height() - w.y()) * sy, 0.0, imageHeight)))
        : std::min(imageSize.height(), top + 1);

    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & QRect(QPoint(0, 0), imageSize);
}

QRectF magnifierGeometry(const QPointF& cursor, const QRectF& screen)
{
    if (!finiteRect(screen) || !std::isfinite(cursor.x()) || !std::isfinite(cursor.y())
        || screen.width() < 24 || screen.height() < 24)
        return {};

    constexpr double offset = 28;
    constexpr double margin = 8;
    const double side = std::min({136.0, screen.width() - 16, screen.height() - 16});

    double x = cursor.x() + offset;
    if (x + side > screen.x() + screen.width() - margin)
        x = cursor.x() - side - offset;
    double y = cursor.y() + offset;
    if (y + side > screen.y() + screen.height() - margin)
        y = cursor.y() - side - offset;

    x = std::clamp(x, screen.x() + margin, screen.x() + screen.width() - side - margin);
    y = std::clamp(y, screen.y() + margin, screen.y() + screen.height() - side - margin);
    return QRectF(x, y, side, side);
}

} // namespace glimmora
