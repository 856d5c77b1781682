/*
 * Builds the outline of an arrow annotation as one path to be filled. arrowShape() checks the
 * points and picks the classic builder or the styled one. Both size the heads from the stroke
 * width and the available length, end the shaft short of the tip, turn it into an outline and lay
 * the pieces together in an OutlineBuilder. A curved arrow stores its points as start, end,
 * control, in that order. Arrows too short to have a direction give an empty path.
 */
#include "document/arrowshape.h"

#include <QList>
#include <QPainterPathStroker>
#include <QPointF>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// Vectors and paths shorter than this count as empty.
constexpr double epsilon = 0.00001;

double lengthOf(QPointF v) { return std::hypot(v.x(), v.y()); }
// Divides by the length, so callers first rule out vectors shorter than epsilon.
QPointF unit(QPointF v) { return v / lengthOf(v); }
QPointF perpendicular(QPointF u) { return {-u.y(), u.x()}; }

QPainterPath strokeOutline(const QPainterPath& centre, double width,
                           Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(centre);
}

QPainterPath closedPolygon(std::initializer_list<QPointF> corners)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(corners)));
    path.closeSubpath();
    return path;
}

// Twice the signed area enclosed by the path's elements, subpath by subpath;
// curve control points count as corners, which is exact enough for the sign.
double signedArea(const QPainterPath& path)
{
    double sum = 0.0;
    QPointF first;
    QPointF previous;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (e.isMoveTo()) {
            // A new subpath first closes the one before it back to its start. At the very first
            // element both points are still the origin, so this adds zero.
            sum += previous.x() * first.y() - first.x() * previous.y();
            first = p;
        } else {
            sum += previous.x() * p.y() - p.x() * previous.y();
        }
        previous = p;
    }
    // No move follows the last subpath, so it is closed here.
    sum += previous.x() * first.y() - first.x() * previous.y();
    return sum;
}

// Joins outlines by their filled areas. QPainterPath::united costs time that
// grows with the square of the element count (a 10,000-point shaft takes
// tens of seconds), so the pieces are laid on top of each other instead and
// filled under the winding rule. Each piece is a simple polygon or a stroke
// outline, whose windings all share one sign; turning every piece to the
// same orientation makes the windings add up, never cancel, so a point is
// filled exactly when it lies in some piece: the area of the union.
class OutlineBuilder {
public:
    void add(const QPainterPath& piece)
    {
        if (piece.isEmpty())
            return;
        m_path.addPath(signedArea(piece) < 0 ? piece.toReversed() : piece);
    }

    // Moves the path out, so this is the last call on a builder.
    QPainterPath take()
    {
        m_path.setFillRule(Qt::WindingFill);
        return std::move(m_path);
    }

private:
    QPainterPath m_path;
};

// De Casteljau: the part of the quadratic curve S-C-T between the curve
// parameters t0 and t1.
QPainterPath quadraticPart(QPointF s, QPointF c, QPointF t, double t0, double t1)
{
    auto at = [&](double u) {
        return s * ((1 - u) * (1 - u)) + c * (2 * u * (1 - u)) + t * (u * u);
    };
    const QPointF a = at(t0);
    // The control point of the part lies on the tangent at t0. The full range 0 to 1 gives back C
    // itself; 0 to 0.5 gives the midpoint of S and C.
    const QPointF control = a + ((c - s) * (1 - t0) + (t - c) * t0) * (t1 - t0);
    QPainterPath path(a);
    path.quadTo(control, at(t1));
    return path;
}

// The factor is relative to the head's length: 0.45 with length 10 makes a base 9 wide.
QPainterPath triangleHead(QPointF tip, QPointF u, double length, double halfWidthFactor)
{
    const QPointF back = tip - u * length;
    const QPointF side = perpendicular(u) * (halfWidthFactor * length);
    return closedPolygon({tip, back + side, back - side});
}

QPainterPath classicArrowOutline(const Annotation& a)
{
    const double width = a.strokeWidth;
    // Written as a negation so that NaN is rejected along with zero and negative widths.
    if (!(width > 0))
        return {};
    const QList<QPointF>& points = a.points;
    // Four stroke widths, but at least 10: width 3 gives 12, width 2 gives 10 rather than 8.
    const double preferredHead = std::max(4 * width, 10.0);

    if (a.curvedArrow) {
        const QPointF s = points.at(0);
        const QPointF t = points.at(1);
        const QPointF c = points.at(2);
        QPainterPath curve(s);
        curve.quadTo(c, t);
        const double length = curve.length();
        if (length < epsilon)
            return {};
        // A quadratic curve leaves its last point along the line from the control point. When the
        // two coincide the curve is straight, and the chord gives the direction.
        QPointF direction = t - c;
        if (lengthOf(direction) < epsilon)
            direction = t - s;
        if (lengthOf(direction) < epsilon)
            return {};
        const double head = std::min(0.8 * length, preferredHead);
        // The shaft stops inside the head, between its base and its tip. With length 100 and width
        // 3 the head is 12 long, its base lies at about 88 and the shaft ends at 93.4.
        // percentAtLength() turns that arc length into the curve parameter quadraticPart()
        // expects.
        const double split = curve.percentAtLength(std::max(length - 0.55 * head, 0.0));
        OutlineBuilder outline;
        // Short arrows get a thinner shaft so that the head stays wider: a curve of length 5 has a
        // head of 4 and a shaft of 2, even for stroke width 3.
        outline.add(strokeOutline(quadraticPart(s, c, t, 0.0, split), std::min(0.5 * head, width)));
        outline.add(triangleHead(t, unit(direction), head, 0.45));
        return outline.take();
    }

    const QPointF tip = points.last();
    // Points repeated at the tip give no direction, so the search goes back to the last point that
    // differs from it. If there is none, the arrow is empty.
    qsizetype from = points.size() - 2;
    while (from >= 0 && lengthOf(tip - points.at(from)) < epsilon)
        --from;
    if (from < 0)
        return {};
    const QPointF v = tip - points.at(from);
    // Limited by the last distinct segment, not the whole length, so the head does not reach back
    // past the bend before it.
    const double head = std::min(0.8 * lengthOf(v), preferredHead);
    const QPointF u = unit(v);
    const QPointF base = tip - u * head;

    QPainterPath shaft(points.first());
    // Points after `from` coincide with the tip and are left out; the shaft goes from there to the
    // head's base.
    for (qsizetype i = 1; i <= from; ++i)
        shaft.lineTo(points.at(i));
    shaft.lineTo(base);

    OutlineBuilder outline;
    outline.add(strokeOutline(shaft, std::min(0.5 * head, width)));
    outline.add(triangleHead(tip, u, head, 0.45));
    return outline.take();
}

// Builds one head of the styled outline into `heads` and returns how far the
// shaft end is pulled back from the tip.
double styledHead(ArrowHeadStyle style, QPointF tip, QPointF direction, double length,
                  double shaftWidth, QPainterPath& heads)
{
    const QPointF u = unit(direction);
    const QPointF n = perpendicular(u);
    const QPointF back = tip - u * length;
    switch (style) {
    case ArrowHeadStyle::Open: {
        const double line = std::min(0.25 * length, shaftWidth);
        QPainterPath chevron(back + n * (0.5 * length));
        // Pulled back by half the line width, because the round join adds just that much and so
        // ends at the tip.
        chevron.lineTo(tip - u * (0.5 * line));
        chevron.lineTo(back - n * (0.5 * length));
        heads = strokeOutline(chevron, line);
        // The shaft's round cap is half its width long and fills this gap up to the tip.
        return 0.5 * shaftWidth;
    }
    case ArrowHeadStyle::Classic:
        heads = triangleHead(tip, u, length, 0.45);
        return 0.55 * length;
    case ArrowHeadStyle::Stealth:
        // The notch lies 0.55 of the length behind the tip. The shaft is pulled back by only 0.45,
        // so it overlaps the head instead of leaving a gap.
        heads = closedPolygon({tip, back + n * (0.45 * length), tip - u * (0.55 * length),
                               back - n * (0.45 * length)});
        return 0.45 * length;
    case ArrowHeadStyle::Block:
        heads = triangleHead(tip, u, length, 0.7);
        return 0.9 * length;
    }
    // Not reached for the four styles; styledArrowOutline() turns away other values beforehand.
    return 0.0;
}

struct Segment {
    QPointF from;
    QPointF to;
    double length;
};

// The straight spine cut to the arc-length range [begin, end].
QPainterPath polylinePart(const QList<Segment>& segments, double begin, double end)
{
    QPainterPath part;
    // Also covers heads whose pull-backs use up the whole length: no shaft remains.
    if (!(end > begin))
        return part;
    double h = 0.0;
    bool started = false;
    for (const Segment& s : segments) {
        const double next = h + s.length;
        // `h` is the arc length at the start of the segment. For two segments of length 10 and the
        // range 4 to 15, the part starts 4 into the first, runs through the bend and ends 5 into
        // the second.
        if (next > begin && h < end) {
            // Cannot divide by zero, since only segments of at least epsilon are collected.
            const QPointF u = (s.to - s.from) / s.length;
            if (!started) {
                part.moveTo(s.from + u * (std::max(h, begin) - h));
                started = true;
            }
            part.lineTo(s.from + u * (std::min(next, end) - h));
        }
        if (next >= end)
            break;
        h = next;
    }
    return part;
}

QPainterPath styledArrowOutline(const Annotation& a)
{
    const double width = a.strokeWidth;
    const ArrowHeadStyle style = a.arrowHeadStyle;
    // An empty name marks a style outside the enumeration.
    if (!(width > 0) || arrowHeadStyleName(style).isEmpty())
        return {};
    const bool twoHeads = a.doubleHeaded;
    const QList<QPointF>& points = a.points;

    QPointF start;
    QPointF end;
    QPointF control;
    QPointF endDirection;
    QPointF startDirection;
    double length = 0.0;
    double firstLength = 0.0;
    double lastLength = 0.0;
    QList<Segment> segments;

    if (a.curvedArrow) {
        start = points.at(0);
        end = points.at(1);
        control = points.at(2);
        endDirection = lengthOf(end - control) < epsilon ? end - start : end - control;
        // Both directions point outward, away from the shaft, as styledHead() expects for either
        // end.
        startDirection = lengthOf(start - control) < epsilon ? start - end : start - control;
        QPainterPath spine(start);
        spine.quadTo(control, end);
        length = spine.length();
    } else {
        start = points.first();
        end = points.last();
        segments.reserve(points.size() - 1);
        for (qsizetype i = 1; i < points.size(); ++i) {
            const double l = lengthOf(points.at(i) - points.at(i - 1));
            // Repeated points are skipped, so the first and last segments have a usable direction
            // for the heads.
            if (l >= epsilon) {
                segments.append({points.at(i - 1), points.at(i), l});
                length += l;
            }
        }
        if (!segments.isEmpty()) {
            endDirection = segments.last().to - segments.last().from;
            lastLength = segments.last().length;
            startDirection = segments.first().from - segments.first().to;
            firstLength = segments.first().length;
        }
    }
    if (length < epsilon || lengthOf(endDirection) < epsilon
        || (twoHeads && lengthOf(startDirection) < epsilon))
        return {};

    // Two heads may take 0.4 of the length each, which leaves a fifth for the shaft. At length 20
    // and width 3 the preferred 12 shrinks to 8 per head.
    const double share = twoHeads ? 0.4 : 0.8;
    const double preferred = std::max(4 * width, 10.0);
    double endHead = std::min(preferred, share * length);
    double startHead = std::min(preferred, share * length);
    // On a straight spine each head must also fit its own end segment, or it would reach past the
    // nearest bend.
    if (!a.curvedArrow) {
        endHead = std::min(endHead, 0.8 * lastLength);
        startHead = std::min(startHead, 0.8 * firstLength);
    }
    // The smaller head limits the shaft, so neither end has a shaft too wide for it. For a head of
    // 12 and width 3, a block arrow gets a shaft of 7.5 and the other styles 3.
    const double smallest = twoHeads ? std::min(endHead, startHead) : endHead;
    const double shaftWidth = style == ArrowHeadStyle::Block ? std::min(0.9 * smallest, 2.5 * width)
                                                             : std::min(0.5 * smallest, width);

    QPainterPath endOutline;
    QPainterPath startOutline;
    double endRetreat = styledHead(style, end, endDirection, endHead, shaftWidth, endOutline);
    double startRetreat = twoHeads
        ? styledHead(style, start, startDirection, startHead, shaftWidth, startOutline)
        : 0.0;

    OutlineBuilder outline;
    if (a.curvedArrow) {
        QPainterPath spine(start);
        spine.quadTo(control, end);
        // Reads the pull-backs by reference, so a second call after they change gives the longer
        // shaft.
        auto centreLine = [&] {
            const double t0 = spine.percentAtLength(startRetreat);
            // Never before the start pull-back, so the range cannot run backwards when the two
            // overlap.
            const double t1 = spine.percentAtLength(std::max(length - endRetreat, startRetreat));
            return quadraticPart(start, control, end, t0, t1);
        };
        QPainterPath centre = centreLine();
        QPainterPath shaft = strokeOutline(centre, shaftWidth);
        // On a strongly bent curve a head can sit off the shortened shaft;
        // then the shaft runs on into that head.
        const bool startMeets = !twoHeads || shaft.intersects(startOutline);
        const bool endMeets = shaft.intersects(endOutline);
        if (!(startMeets && endMeets)) {
            if (!endMeets)
                endRetreat = 0.0;
            if (!startMeets)
                startRetreat = 0.0;
            centre = centreLine();
            // A shaft that now runs up to the tip would stick out past it with a round cap. Flat
            // caps apply to both ends, so the dot below restores the rounding at an end that
            // already met its head, or at the tail of a single-headed arrow.
            shaft = strokeOutline(centre, shaftWidth, Qt::FlatCap);
            const double radius = 0.5 * shaftWidth;
            QPainterPath dot;
            if (startMeets)
                dot.addEllipse(QPointF(centre.elementAt(0)), radius, radius);
            else if (endMeets)
                dot.addEllipse(centre.currentPosition(), radius, radius);
            // The dot is empty when neither end met its head, and add() then ignores it.
            outline.add(dot);
        }
        outline.add(shaft);
    } else {
        outline.add(strokeOutline(polylinePart(segments, startRetreat, length - endRetreat),
                                  shaftWidth));
    }
    outline.add(endOutline);
    // Empty for a single-headed arrow, which add() skips.
    outline.add(startOutline);
    return outline.take();
}

} // namespace

QPainterPath arrowShape(const Annotation& a)
{
    // The builders index the points without further checks: a curve needs exactly three, a
    // straight arrow at least two.
    if (a.kind != AnnotationKind::Arrow || a.points.size() < 2
        || (a.curvedArrow && a.points.size() != 3))
        return {};
    // Only the plain single classic head goes this way; a double-headed classic arrow is built by
    // the styled function.
    if (a.arrowHeadStyle == ArrowHeadStyle::Classic && !a.doubleHeaded)
        return classicArrowOutline(a);
    return styledArrowOutline(a);
}

} // namespace glimmora
