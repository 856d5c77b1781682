// The crop selection of the canvas: numbers, aspect ratios, the pointer
// gestures on the selection and its eight handles, and applying it.

#include "canvas/editorview.h"

#include "document/document.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace glimmora {

namespace {

// Viewport pixels around a crop handle that still grab it.
constexpr int kCropHandleReach = 8;

// Whole pixels, halves away from zero; sides at least 1.
QRect roundedSelection(double left, double top, double width, double height)
{
    // Position and size are rounded separately, so the far edge can differ from its own rounded
    // value: left 10.4 and width 20.4 give 10 and 20, an edge at 30 rather than 31.
    return QRect(int(std::round(left)), int(std::round(top)), std::max(1, int(std::round(width))),
                 std::max(1, int(std::round(height))));
}

// The order is a contract: clockwise from the top-left corner, even indices are corners and odd
// ones edge middles. updateCropDrag decides by these indices which edges move. The far side is x +
// w, not QRect::right(), which lies one pixel further in.
std::array<QPointF, 8> cropHandlePoints(const QRect& rect)
{
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    return {QPointF(x, y),         QPointF(x + w / 2, y),     QPointF(x + w, y),
            QPointF(x + w, y + h / 2), QPointF(x + w, y + h), QPointF(x + w / 2, y + h),
            QPointF(x, y + h),     QPointF(x, y + h / 2)};
}

} // namespace

// Common exit of the numeric, ratio and pointer changes. It replaces a valid selection but cannot
// start one.
void EditorView::setCropSelection(QRect rect)
{
    if (m_tool != Tool::crop || !m_cropRect.isValid())
        return;
    // An overhanging rectangle is trimmed, not shifted: x -5 with width 20 becomes x 0 with width
    // 15. Callers that must keep the size or ratio therefore fit the rectangle into the image
    // first.
    const QRect r = rect.intersected(m_document.state().baseImage.rect());
    if (!r.isValid() || r == m_cropRect)
        return;
    m_cropRect = r;
    viewport()->update();
    Q_EMIT cropSelectionChanged(m_cropRect);
}

void EditorView::setCropSize(QSize size)
{
    if (m_tool != Tool::crop || !m_cropRect.isValid() || size.width() <= 0 || size.height() <= 0)
        return;
    const QSize image = m_document.state().baseImage.size();
    const double imageWidth = image.width();
    const double imageHeight = image.height();
    double width = size.width();
    double height = size.height();
    // Under a fixed ratio one number leads. If the width equals the current one, the height was
    // changed and the width follows; otherwise the width leads. At ratio 2 and a 400 x 200
    // selection, 400 x 150 becomes 300 x 150, and 500 x 200 becomes 500 x 250.
    if (m_cropAspectRatio > 0.0) {
        if (size.width() == m_cropRect.width())
            width = height * m_cropAspectRatio;
        else
            height = width / m_cropAspectRatio;
        // One factor for both sides keeps the ratio, and the 1.0 stops it from enlarging. In an
        // 800 x 600 image at ratio 2, a width of 1000 gives 1000 x 500, factor 0.8, so 800 x 400.
        const double f = std::min({1.0, imageWidth / width, imageHeight / height});
        width *= f;
        height = std::clamp(std::round(f * height), 1.0, imageHeight);
    } else {
        height = std::min(height, imageHeight);
    }
    width = std::clamp(std::round(width), 1.0, imageWidth);
    const int w = int(width);
    const int h = int(height);
    // Moves the selection back inside instead of letting setCropSelection cut it: in an image 800
    // wide, left 500 with width 400 becomes left 400.
    const int left = std::clamp(m_cropRect.left(), 0, image.width() - w);
    const int top = std::clamp(m_cropRect.top(), 0, image.height() - h);
    setCropSelection(QRect(left, top, w, h));
}

void EditorView::setCropAspectRatio(double ratio)
{
    // The isfinite test is needed for NaN, which would pass the comparison with 0.
    if (m_tool != Tool::crop || !m_cropRect.isValid() || !std::isfinite(ratio) || ratio < 0.0)
        return;
    m_cropAspectRatio = ratio;
    if (ratio > 0.0) {
        const QPointF centre = QRectF(m_cropRect).center();
        // Takes the largest rectangle of the ratio inside the current selection, around the same
        // centre: 300 x 200 becomes 200 x 200 at ratio 1 and 300 x 100 at ratio 3.
        double width = std::min(m_cropRect.height() * ratio, double(m_cropRect.width()));
        // Uses the width before it is rounded, so that its rounding error does not carry over into
        // the height.
        const double height = std::max(1.0, std::round(width / ratio));
        const double top = std::round(centre.y() - height / 2);
        width = std::max(1.0, std::round(width));
        const double left = std::round(centre.x() - width / 2);
        setCropSelection(QRect(int(left), int(top), int(width), int(height)));
    }
    // Sent even when the rectangle stayed the same, because the ratio may be new. If the rectangle
    // changed too, listeners get the signal twice.
    Q_EMIT cropSelectionChanged(m_cropRect);
}

void EditorView::resetCropSelection()
{
    if (m_tool != Tool::crop || !m_cropRect.isValid())
        return;
    // Written directly rather than through setCropSelection, which would stay silent if the
    // selection already covered the image although the ratio was released.
    m_cropAspectRatio = 0.0;
    m_cropRect = m_document.state().baseImage.rect();
    viewport()->update();
    Q_EMIT cropSelectionChanged(m_cropRect);
}

int EditorView::hitCropHandle(const QPoint& viewportPoint) const
{
    if (!m_cropRect.isValid())
        return -1;
    const auto points = cropHandlePoints(m_cropRect);
    // The reach is a square in viewport pixels, so it does not depend on the zoom. Where handles
    // of a small selection overlap, the lowest index wins.
    for (int i = 0; i < int(points.size()); ++i) {
        const QPointF v = mapFromScene(m_documentTransform.map(points[std::size_t(i)]));
        if (std::abs(v.x() - viewportPoint.x()) <= kCropHandleReach
            && std::abs(v.y() - viewportPoint.y()) <= kCropHandleReach)
            return i;
    }
    return -1;
}

// Each move is computed from the rectangle and pointer position at the start of the gesture, not
// from the previous result, so rounding does not add up along the way.
void EditorView::updateCropDrag(const QPointF& point)
{
    const QSize image = m_document.state().baseImage.size();
    const double W = image.width();
    const double H = image.height();
    // The far edges W and H are allowed, since they are the outer borders of the last pixels.
    const double px = std::clamp(point.x(), 0.0, W);
    const double py = std::clamp(point.y(), 0.0, H);
    const double A = m_cropDragStartRect.x();
    const double D = m_cropDragStartRect.y();
    const double w = m_cropDragStartRect.width();
    const double h = m_cropDragStartRect.height();
    const double right = A + w;
    const double bottom = D + h;
    const double a = m_cropAspectRatio;
    const QPointF s(std::clamp(m_dragStartPoint.x(), 0.0, W), std::clamp(m_dragStartPoint.y(), 0.0, H));

    QRect next;
    switch (m_dragMode) {
    case glimmora::DragMode::CropMove:
        // The size stays and the position stops at the room left: 300 wide in an image of 800
        // gives a left edge of at most 500.
        next = roundedSelection(std::clamp(A + px - s.x(), 0.0, std::max(0.0, W - w)),
                                std::clamp(D + py - s.y(), 0.0, std::max(0.0, H - h)), w, h);
        break;
    case glimmora::DragMode::CropNew: {
        // A click without movement keeps the old selection.
        if (std::hypot(px - s.x(), py - s.y()) < 1.0)
            return;
        const double dx = px - s.x();
        const double dy = py - s.y();
        if (a <= 0.0) {
            const QRectF span = QRectF(s, QPointF(px, py)).normalized();
            next = roundedSelection(span.x(), span.y(), span.width(), span.height());
            break;
        }
        // The stronger pull sets the width, then the room in the drag direction limits it,
        // horizontally and then vertically. At ratio 2, a drag by (50, 40) asks for max(80, 50) =
        // 80 x 40; with 60 pixels free to the right it becomes 60 x 30.
        double width = std::max(std::abs(dy) * a, std::abs(dx));
        width = std::min(width, dx < 0.0 ? s.x() : W - s.x());
        width = std::min(width, (dy < 0.0 ? s.y() : H - s.y()) * a);
        const double height = width / a;
        // The press point stays a corner of the selection, whichever way the drag goes.
        next = roundedSelection(dx < 0.0 ? s.x() - width : s.x(), dy < 0.0 ? s.y() - height : s.y(),
                                width, height);
        break;
    }
    case glimmora::DragMode::CropResize: {
        const int handle = m_activeHandle;
        if (handle < 0 || handle > 7)
            return;
        const bool leftHandle = handle == 0 || handle == 6 || handle == 7;
        const bool rightHandle = handle == 2 || handle == 3 || handle == 4;
        const bool topHandle = handle == 0 || handle == 1 || handle == 2;
        const bool bottomHandle = handle == 4 || handle == 5 || handle == 6;
        if (a <= 0.0) {
            double left = A;
            double top = D;
            double newRight = right;
            double newBottom = bottom;
            // A dragged edge stops one pixel before the opposite one, so the selection cannot
            // flip: with the right edge at 300, a pointer at 350 puts the left edge at 299.
            if (leftHandle)
                left = std::min(right - 1.0, px);
            if (rightHandle)
                newRight = std::max(A + 1.0, px);
            if (topHandle)
                top = std::min(bottom - 1.0, py);
            if (bottomHandle)
                newBottom = std::max(D + 1.0, py);
            next = roundedSelection(left, top, newRight - left, newBottom - top);
            break;
        }
        const double cx = A + w / 2;
        const double cy = D + h / 2;
        // Both values are widths; heights are converted with the ratio. Corners grow from the
        // opposite corner. Edge handles grow from the opposite edge and evenly about the centre on
        // the other axis, hence twice the smaller distance: for handle 3 with H 600, cy 200 and
        // ratio 2, the height limits the width to 2 * 200 * 2 = 800.
        double wanted = 0.0;
        double largest = 0.0;
        switch (handle) {
        case 0:
            wanted = std::max(std::abs(py - bottom) * a, std::abs(px - right));
            largest = std::min(right, bottom * a);
            break;
        case 1:
            wanted = std::abs(py - bottom) * a;
            largest = std::min(2 * std::min(W - cx, cx), bottom * a);
            break;
        case 2:
            wanted = std::max(std::abs(px - A), std::abs(py - bottom) * a);
            largest = std::min(W - A, bottom * a);
            break;
        case 3:
            wanted = std::abs(px - A);
            largest = std::min(W - A, 2 * std::min(H - cy, cy) * a);
            break;
        case 4:
            wanted = std::max(std::abs(px - A), std::abs(py - D) * a);
            largest = std::min(W - A, (H - D) * a);
            break;
        case 5:
            wanted = std::abs(py - D) * a;
            largest = std::min(2 * std::min(W - cx, cx), (H - D) * a);
            break;
        case 6:
            wanted = std::max(std::abs(py - D) * a, std::abs(px - right));
            largest = std::min(right, (H - D) * a);
            break;
        default:
            wanted = std::abs(px - right);
            largest = std::min(right, 2 * std::min(H - cy, cy) * a);
            break;
        }
        // Less than a pixel of room: a selection of that ratio no longer
        // fits against the fixed part, so the selection stays as it is.
        if (!(largest >= 1.0))
            return;
        const double width = std::clamp(wanted, 1.0, largest);
        const double height = width / a;
        // The side opposite the handle keeps its place; an axis the handle does not touch stays
        // centred.
        const double top = topHandle ? bottom - height : bottomHandle ? D : cy - height / 2;
        const double left = leftHandle ? right - width : rightHandle ? A : cx - width / 2;
        next = roundedSelection(left, top, width, height);
        break;
    }
    default:
        return;
    }
    setCropSelection(next);
    // Compared with the start rectangle after trimming, so dragging back to the start counts as no
    // change.
    m_dragChanged = m_cropRect != m_cropDragStartRect;
}

bool EditorView::applyCrop()
{
    if (m_tool != Tool::crop || !m_cropRect.isValid())
        return false;
    // A selection of the whole image is expressed as a null rectangle, so it compares equal to a
    // document without a crop and adds none.
    QRect selection = m_cropRect;
    if (selection == m_document.state().baseImage.rect())
        selection = QRect();
    // Nothing to store: the crop tool is left without calling the document.
    if (selection == m_document.state().crop) {
        setTool(Tool::select);
        return true;
    }
    m_dragMode = glimmora::DragMode::None;
    return m_document.setCrop(selection);
}

} // namespace glimmora
