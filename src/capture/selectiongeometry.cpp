/*
 * Converts between global logical coordinates and image pixels, both for selections and for the
 * magnifier. Each axis has its own scale, image size divided by workspace size, so the two may
 * differ. Both pixel grabbers build a fresh premultiplied image centred on the cursor's pixel: one
 * lets the painter combine frozen image and preview, the other looks frozen samples up one by one
 * so that they line up with the preview. No state is kept between calls.
 */
#include "capture/selectiongeometry.h"

#include <QPainter>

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
    // A zero extent in `from` would divide by zero here. For example, (10, 10, 20, 20) in a 100 ×
    // 100 `from` at the origin becomes (70, 70, 40, 40) in a 200 × 200 `to` at (50, 50).
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QRectF((rect.x() - from.x()) * sx + to.x(), (rect.y() - from.y()) * sy + to.y(),
                  rect.width() * sx, rect.height() * sy);
}

QRect logicalToPixelRect(const QRectF& logical, const QRect& workspace, const QSize& imageSize)
{
    if (!workspace.isValid() || imageSize.width() <= 0 || imageSize.height() <= 0 || !finiteRect(logical))
        return {};
    // Negative extents are flipped so that x and y are the smaller edges, which the tests and the
    // rounding below rely on.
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

    // Clamping comes first because a double beyond int's range has no defined int value. With 100
    // units shown by 150 pixels, x 10.5 and width 5 scale to 15.75 and 23.25: left 15, right 24,
    // so pixels 15 to 23.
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
    // The smallest accepted screen, 24, still leaves a side of 8. A side no larger than the screen
    // less both margins also keeps the clamp limits below in order.
    const double side = std::min({136.0, screen.width() - 16, screen.height() - 16});

    double x = cursor.x() + offset;
    if (x + side > screen.x() + screen.width() - margin)
        x = cursor.x() - side - offset;
    double y = cursor.y() + offset;
    if (y + side > screen.y() + screen.height() - margin)
        y = cursor.y() - side - offset;

    // Flipping can overshoot the near edge of a small screen: width 200 and cursor 100 give -64,
    // which is pulled back to 8.
    x = std::clamp(x, screen.x() + margin, screen.x() + screen.width() - side - margin);
    y = std::clamp(y, screen.y() + margin, screen.y() + screen.height() - side - margin);
    return QRectF(x, y, side, side);
}

namespace {

constexpr int largestGrid = 65;

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool halfOpenContains(const QRectF& r, const QPointF& p)
{
    return r.x() <= p.x() && p.x() < r.x() + r.width() && r.y() <= p.y() && p.y() < r.y() + r.height();
}

bool usableFrame(const QRectF& frame)
{
    return finiteRect(frame) && frame.width() > 0 && frame.height() > 0;
}

} // namespace

QImage magnifierPixels(const QImage& frozen, const QRect& workspace, const QPointF& cursor, int grid,
                       const QImage& preview, const QRectF& previewFrame)
{
    if (frozen.isNull() || !workspace.isValid() || grid < 1 || grid > largestGrid || !finitePoint(cursor)
        || !QRectF(workspace).contains(cursor))
        return {};
    const QRectF w(workspace);
    const double sx = frozen.width() / w.width();
    const double sy = frozen.height() / w.height();
    // Near an edge the start goes negative: grid 9 over pixel 2 starts at -2, so its first two
    // columns lie outside the image.
    const int left = int(std::floor((cursor.x() - w.x()) * sx)) - grid / 2;
    const int top = int(std::floor((cursor.y() - w.y()) * sy)) - grid / 2;

    QImage pixels(grid, grid, QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return {};
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The clip is the frozen image's extent in grid coordinates, so a preview reaching past the
    // image is cut off too.
    painter.setClipRect(QRect(-left, -top, frozen.width(), frozen.height()));
    // Only the part under the grid is read; the rest would be clipped anyway.
    const QRect source = QRect(left, top, grid, grid) & frozen.rect();
    if (!source.isEmpty())
        painter.drawImage(source.topLeft() - QPoint(left, top), frozen, source);
    if (!preview.isNull() && usableFrame(previewFrame)) {
        const QRectF target((previewFrame.x() - w.x()) * sx - left, (previewFrame.y() - w.y()) * sy - top,
                            previewFrame.width() * sx, previewFrame.height() * sy);
        painter.drawImage(target, preview);
    }
    painter.end();
    return pixels;
}

QImage colorPickPixels(const QImage& frozen, const QRect& workspace, const QPointF& cursor, int grid,
                       const QImage& preview, const QRectF& previewFrame)
{
    const QRectF w(workspace);
    if (frozen.isNull() || !workspace.isValid() || grid < 1 || grid > largestGrid || !finitePoint(cursor)
        || !halfOpenContains(w, cursor))
        return {};

    const bool usePreview = !preview.isNull() && usableFrame(previewFrame) && halfOpenContains(previewFrame, cursor);
    const QRectF reference = usePreview ? previewFrame : w;
    const QSize size = usePreview ? preview.size() : frozen.size();
    // With a preview 200 pixels wide over a frame 100 units wide at x 50, the scale is 2 and a
    // cursor at 60 is on preview pixel 20.
    const double sx = size.width() / reference.width();
    const double sy = size.height() / reference.height();
    const int left = int(std::floor((cursor.x() - reference.x()) * sx)) - grid / 2;
    const int top = int(std::floor((cursor.y() - reference.y()) * sy)) - grid / 2;

    QImage pixels(grid, grid, QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return {};
    pixels.fill(Qt::transparent);
    const int frozenWidth = frozen.width();
    const int frozenHeight = frozen.height();
    for (int j = 0; j < grid; ++j) {
        // Cell centres are mapped back to logical coordinates, hence the 0.5. In the example above
        // a grid of 5 starts at 18, and its first centre lies at 18.5 / 2 + 50 = 59.25.
        const double ly = (j + top + 0.5) / sy + reference.y();
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(j));
        for (int i = 0; i < grid; ++i) {
            const double lx = (i + left + 0.5) / sx + reference.x();
            if (!halfOpenContains(w, QPointF(lx, ly)))
                continue;
            // Rounding could push a centre at the far edge to frozenWidth itself; the clamp keeps
            // the index inside the image.
            const int fx = std::clamp(int(std::floor(frozenWidth * (lx - w.x()) / w.width())), 0, frozenWidth - 1);
            const int fy = std::clamp(int(std::floor(frozenHeight * (ly - w.y()) / w.height())), 0, frozenHeight - 1);
            // pixel() returns plain ARGB, whereas the target format stores premultiplied colour.
            row[i] = qPremultiply(frozen.pixel(fx, fy));
        }
    }
    // Painting after the frozen samples lets translucent preview pixels blend with what lies
    // behind them.
    if (usePreview) {
        QPainter painter(&pixels);
        painter.drawImage(QPoint(-left, -top), preview);
    }
    return pixels;
}

} // namespace glimmora
