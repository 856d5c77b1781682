// The pixel rules of the window previews: device rectangles of logical
// ones, and the visible-window composition.

#include "platform/linux/linuxcaptureservice_p.h"

#include <algorithm>
#include <cmath>

namespace glimmora::detail {

// Turns logical rectangles into device pixels and fills a window's own transparent outline with
// pixels of the frozen desktop. composeVisibleWindow places window and workspace with
// roundedEdges, has opaqueWindowShape judge the outline, then copies pixel by pixel. Input that
// does not fit exactly gives no result instead of an approximate one.
std::optional<QRect> roundedEdges(const QRectF& rect, double scale)
{
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width())
        || !std::isfinite(rect.height()) || !(rect.width() > 0) || !(rect.height() > 0))
        return std::nullopt;
    // Edges are scaled, not lengths, so neighbouring rectangles share an edge. At scale 1.5, x 1
    // and width 1 give edges 1.5 and 3, rounded to 2 and 3: one pixel wide, where the length alone
    // would round to 2.
    const double edges[4] = {rect.x() * scale, rect.y() * scale, (rect.x() + rect.width()) * scale,
                             (rect.y() + rect.height()) * scale};
    // The limit keeps the rounded edges within int; converting a larger double would be undefined.
    for (double edge : edges) {
        if (!std::isfinite(edge) || std::abs(edge) > 1073741823.5)
            return std::nullopt;
    }
    // std::round rounds halves away from zero.
    const int l = int(std::round(edges[0]));
    const int t = int(std::round(edges[1]));
    const int r = int(std::round(edges[2]));
    const int b = int(std::round(edges[3]));
    if (!(l < r && t < b))
        return std::nullopt;
    // QRect's corners are inclusive, hence the minus one: edges 2 and 3 become left 2, right 2,
    // width 1.
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}


// Accepts a window image whose opaque pixels form one unbroken run in each row and column, with
// transparency only near the border. Pixels are read as 32-bit values, so the caller converts
// first.
bool opaqueWindowShape(const QImage& image, double scale)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return false;
    // The border is 64 logical pixels wide but stops short of the middle: a 100x41 image at scale
    // 1 gets min(64, 20) = 20, so its centre must be opaque.
    const int r = std::min(int(std::ceil(scale * 64)), (std::min(w, h) - 1) / 2);
    const auto opaque = [&image](int x, int y) {
        return qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]) == 255;
    };
    int left = w;
    int top = h;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < h; ++y) {
        bool runStarted = false;
        bool runEnded = false;
        for (int x = 0; x < w; ++x) {
            if (opaque(x, y)) {
                if (runEnded)
                    return false;
                runStarted = true;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                continue;
            }
            if (runStarted)
                runEnded = true;
            // Transparency only in the border: rounded corners, thin shadows.
            if (r < 1 || std::min({x, y, w - 1 - x, h - 1 - y}) >= r)
                return false;
        }
    }
    // The opaque part must come within one pixel of all four sides; a fully transparent image
    // leaves right at -1.
    if (right < 0 || left > 1 || top > 1 || right < w - 2 || bottom < h - 2)
        return false;
    // Rows alone would accept a notch cut in from the side, which leaves one run per row but
    // splits a column.
    for (int x = 0; x < w; ++x) {
        bool runStarted = false;
        bool runEnded = false;
        for (int y = 0; y < h; ++y) {
            if (opaque(x, y)) {
                if (runEnded)
                    return false;
                runStarted = true;
            } else if (runStarted) {
                runEnded = true;
            }
        }
    }
    return true;
}

QImage composeVisibleWindow(const QImage& frozen, double s, const QRectF& workspace, const QImage& alpha, double a,
                            const QRectF& frame)
{
    // Both images need exactly the same scale, because pixels are copied one to one without
    // resampling.
    if (frozen.isNull() || alpha.isNull() || !std::isfinite(s) || s < 0.5 || s > 8 || a != s)
        return {};
    const std::optional<QRect> w = roundedEdges(workspace, s);
    const std::optional<QRect> f = roundedEdges(frame, a);
    if (!w || !f || !workspace.contains(frame) || w->size() != frozen.size())
        return {};
    // Length and edges can round differently: x 1 and width 1 at 1.5 give 2 here but 1 from the
    // edges. Such a window is refused, as its pixels would not line up.
    const int width = int(std::round(a * frame.width()));
    const int height = int(std::round(a * frame.height()));
    if (alpha.size() != QSize(width, height) || f->size() != QSize(width, height))
        return {};
    // Offsets count from the workspace's corner, which may be negative: at scale 1, left -1820 in
    // a workspace starting at -1920 gives 100.
    const int dx = f->left() - w->left();
    const int dy = f->top() - w->top();
    if (dx < 0 || dy < 0 || frozen.width() < width + dx || frozen.height() < height + dy)
        return {};
    QImage composed = alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (composed.isNull() || !opaqueWindowShape(composed, a))
        return {};
    const QImage frozenPart = frozen.copy(dx, dy, width, height).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (frozenPart.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(composed.scanLine(y));
        const auto* source = reinterpret_cast<const QRgb*>(frozenPart.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // Partly transparent pixels keep the window's own colour; the frozen ones there
            // already have the background mixed in.
            if (qAlpha(line[x]) == 255)
                line[x] = source[x];
        }
    }
    composed.setDevicePixelRatio(1.0);
    return composed;
}

} // namespace glimmora::detail
