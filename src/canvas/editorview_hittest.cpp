// What lies under the pointer: annotations, their handles and the rotation
// handle. The foreground draws the handles at the same points, so what is
// drawn is what is hit. Tolerances are screen pixels at every zoom.

#include "canvas/editorview.h"
#include "canvas/canvaspresentation.h"

#include "document/arrowshape.h"
#include "document/dimension.h"
#include "document/document.h"
#include "document/render.h"

#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr double kHitPixels = 6.0;
// Half the side of a square around the handle. The drawn circle has a radius of 5, so a press up
// to 2 pixels beside it along an axis still counts.
constexpr double kHandlePixels = 7.0;
constexpr double kRotationHitPixels = 8.0;
constexpr double kRotationDistance = 24.0;

// The list must not be empty, because first() is called unchecked; the callers test for two points
// beforehand.
QPainterPath polyline(const QList<QPointF>& points)
{
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

bool strokeContains(const QPainterPath& path, double width, Qt::PenCapStyle cap,
                    Qt::PenJoinStyle join, const QPointF& point)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(path).contains(point);
}

// Cheap rejection before a stroke is built: the point must lie near the
// rectangle spanned by the points.
bool nearPoints(const QList<QPointF>& points, double reach, const QPointF& q)
{
    // The reach passed in is the full stroke width. Even the corner of a square cap extends only
    // about 0.71 widths past its point, so this test does not reject a point the stroke would
    // contain.
    return lineBounds(points).adjusted(-reach, -reach, reach, reach).contains(q);
}

// Expects the point in the annotation's unrotated coordinates and the tolerance in document units.
// Kinds without enough points break out of the switch and are tested by their bounds.
bool annotationContains(const Annotation& a, const QPointF& q, double t)
{
    const QRectF b = a.bounds.normalized();
    switch (a.kind) {
    case AnnotationKind::Line:
        if (a.points.size() >= 2) {
            // The tolerance widens thin lines only. With t at 6, a 2-unit line is hit up to 6
            // units from its centre, while a 30-unit line ends at its own edge, 15.
            const double width = std::max(2.0 * t, a.strokeWidth);
            return nearPoints(a.points, width, q)
                && strokeContains(polyline(a.points), width, Qt::RoundCap, Qt::RoundJoin, q);
        }
        break;
    case AnnotationKind::Arrow:
        if (a.points.size() >= 2) {
            const QPainterPath shape = arrowShape(a);
            // The filled shape is hit as a whole, and the stroke of width 2t adds a margin of t
            // around its contour.
            return shape.contains(q)
                || strokeContains(shape, 2.0 * t, Qt::RoundCap, Qt::RoundJoin, q);
        }
        break;
    case AnnotationKind::Highlight:
        if (a.points.size() >= 2) {
            const double width = std::max(2.0 * t, a.strokeWidth);
            return nearPoints(a.points, width, q)
                && strokeContains(polyline(a.points), width, Qt::SquareCap, Qt::BevelJoin, q);
        }
        break;
    case AnnotationKind::Ellipse: {
        // The whole interior counts, not just the outline. A width of 100 with t at 6 gives a
        // radius of 56, and the check below keeps the divisions away from zero.
        const double rx = b.width() / 2.0 + t;
        const double ry = b.height() / 2.0 + t;
        if (rx <= 0.0 || ry <= 0.0)
            return false;
        const double dx = (q.x() - b.center().x()) / rx;
        const double dy = (q.y() - b.center().y()) / ry;
        return dx * dx + dy * dy <= 1.0;
    }
    case AnnotationKind::Step: {
        const double radius = std::min(b.width(), b.height()) / 2.0 + t;
        return QLineF(b.center(), q).length() <= radius;
    }
    case AnnotationKind::Dimension: {
        const QPainterPath path = dimensionHitPath(a);
        return path.contains(q)
            || strokeContains(path, 2.0 * t, Qt::SquareCap, Qt::BevelJoin, q);
    }
    default:
        break;
    }
    // Other kinds are hit anywhere in their bounds, including the empty inside of a frame.
    return b.adjusted(-t, -t, t, t).contains(q);
}

} // namespace

// Both sides are at least 1, because QRectF::contains fails on a rectangle without area. A level
// line from (10, 5) to (40, 5) gives 30 by 1.
QRectF lineBounds(const QList<QPointF>& points)
{
    if (points.isEmpty())
        return QRectF(0.0, 0.0, 1.0, 1.0);
    double left = points.first().x();
    double top = points.first().y();
    double right = left;
    double bottom = top;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(left, top, std::max(right - left, 1.0), std::max(bottom - top, 1.0));
}

QString EditorView::hitAnnotation(const QPointF& documentPoint) const
{
    const QList<Annotation>& annotations = m_document.state().annotations;
    if (annotations.isEmpty())
        return QString();
    // Document units to screen pixels: at a scale of 2 the 6 pixels become 3 units. A zero,
    // negative or non-finite scale falls back to 6 units.
    const double scale = m_documentTransform.m11() * transform().m11();
    const double t = std::isfinite(scale) && scale > 0.0 ? kHitPixels / scale : kHitPixels;
    // Walking backwards lets the later annotation win where several overlap. An empty string means
    // nothing was hit.
    for (qsizetype i = annotations.size() - 1; i >= 0; --i) {
        const Annotation& a = annotations.at(i);
        if (m_presentation && !m_presentation->annotationVisible(a.id))
            continue;
        // Mapping the point back through the inverse rotation lets the shape tests work on
        // unrotated geometry.
        const QPointF q = annotationTransform(a).inverted().map(documentPoint);
        if (annotationContains(a, q, t))
            return a.id;
    }
    return QString();
}

// The order of the points is a contract: hitHandle returns the index into this list. Passing false
// for `transformed` gives the points before rotation.
QList<QPointF> EditorView::handles(const Annotation& a, bool transformed) const
{
    if (a.kind == AnnotationKind::Dimension)
        return {};
    QList<QPointF> points;
    const QList<QPointF>& p = a.points;
    if (a.kind == AnnotationKind::Arrow && p.size() >= 2) {
        // The third handle sits on the curve, at the middle of the quadratic with control point
        // p2. Ends (0, 0) and (100, 0) with control (50, 80) give (50, 40).
        if (a.curvedArrow && p.size() >= 3)
            points = {p.at(0), p.at(1), (p.at(0) + p.at(1)) / 4.0 + p.at(2) / 2.0};
        else if (p.size() == 2)
            points = {p.at(0), p.at(1), (p.at(0) + p.at(1)) / 2.0};
        else
            points = {p.first(), p.last()};
    } else if (a.kind == AnnotationKind::Line && p.size() >= 2) {
        points = {p.first(), p.last()};
    } else {
        const QRectF& b = a.bounds;
        points = {b.topLeft(), QPointF(b.x() + b.width(), b.y()), b.bottomRight(),
                  QPointF(b.x(), b.y() + b.height())};
    }
    if (transformed) {
        const QTransform t = annotationTransform(a);
        for (QPointF& point : points)
            point = t.map(point);
    }
    return points;
}

// The distance is added in viewport pixels and the result mapped back to document coordinates.
// With the top at (100, 50) and the centre at (100, 90) on screen, the handle lands at (100, 26).
QPointF EditorView::rotationHandle(const Annotation& a) const
{
    const QTransform t = annotationTransform(a);
    const QRectF& b = a.bounds;
    const QPointF top = t.map(QPointF(b.x() + b.width() / 2.0, b.y()));
    const QPointF centre = t.map(b.center());
    const QTransform toViewport = m_documentTransform * viewportTransform();
    const QPointF viewTop = toViewport.map(top);
    const QPointF v = viewTop - toViewport.map(centre);
    const double length = std::hypot(v.x(), v.y());
    // Bounds without height put top and centre on the same point and leave no direction, so
    // straight up is used.
    const QPointF direction = length > 0.00001 ? v / length : QPointF(0.0, -1.0);
    return toViewport.inverted().map(viewTop + direction * kRotationDistance);
}

// Returns the index from handles(), 100 for the rotation handle, or -1. The rotation handle is
// tested first and wins where it overlaps another.
int EditorView::hitHandle(const QPoint& viewportPoint, const Annotation* a) const
{
    if (!a || a->kind == AnnotationKind::Dimension)
        return -1;
    const QTransform toViewport = m_documentTransform * viewportTransform();
    const QPointF v(viewportPoint);
    const QPointF rotation = toViewport.map(rotationHandle(*a));
    if (QLineF(rotation, v).length() <= kRotationHitPixels)
        return 100;
    const QList<QPointF> points = handles(*a, true);
    for (int i = 0; i < points.size(); ++i) {
        const QPointF h = toViewport.map(points.at(i));
        if (std::abs(h.x() - v.x()) <= kHandlePixels && std::abs(h.y() - v.y()) <= kHandlePixels)
            return i;
    }
    return -1;
}

bool EditorView::canUseGrips(const Annotation* a) const
{
    // The crop tool blocks all grips. The select tool allows them on any annotation, a drawing
    // tool on its own kind, and otherwise only the selected annotation has them.
    if (!a || m_tool == Tool::crop)
        return false;
    if (m_tool == Tool::select || a->kind == kindForTool(m_tool))
        return true;
    return a->id == m_selectedId;
}

} // namespace glimmora
