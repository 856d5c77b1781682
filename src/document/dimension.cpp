/*
 * Turns a three-point annotation into dimension geometry, a label and a scale. Points 0 and 1 are
 * the measured ends, and point 2 sets where the dimension line runs. The label rectangle, the hit
 * path and the painting all read dimensionLayout, so a geometry change there reaches all of them.
 * calibrateDimension stores the scale of one typed value in the DocumentState, and derivedLabel
 * uses it for dimensions without typed text. Calibrate before prepareDimension, because the label
 * depends on the scale and the bounds depend on the label.
 */
#include "document/dimension.h"
#include "document/dimension_p.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace detail {

// "2,24 m" gives value 2.24, unit "m", two decimals and a comma; "5" gives no unit, no decimals
// and the default locale's separator. Grouping is not understood: "1.000" reads as 1 with three
// decimals. The limit of 64 counts surrounding spaces too, as it is tested before trimming.
std::optional<Measurement> measurement(const QString& text)
{
    if (text.size() > 64)
        return std::nullopt;
    // Built once and only read afterwards, so every thread may share it.
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{1,15})(?:([,.])([0-9]{1,12}))?\\s*([\\p{L}µμ°'′″\"]{0,16})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;

    const QString fraction = match.captured(3);
    bool ok = false;
    const double value = QString(match.captured(1) + u'.' + fraction).toDouble(&ok);
    if (!ok || !(value > 0))
        return std::nullopt;

    Measurement result;
    result.value = value;
    result.unit = match.captured(4);
    result.decimals = int(fraction.size());
    const QString separator = match.captured(2);
    result.separator = separator.isEmpty() ? QLocale().decimalPoint().at(0) : separator.at(0);
    return result;
}

// Layout and painting both take the font from here; with different fonts the measured label
// rectangle would not fit the painted text. The clamp keeps the size positive, which setPixelSize
// requires.
QFont dimensionLabelFont(const Annotation& a)
{
    QFont font(a.fontFamily);
    font.setPixelSize(std::clamp(qRound(a.fontSize), 1, 2048));
    font.setWeight(a.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(a.italic);
    return font;
}

// Works in two coordinates, s along the measuring direction and c across it, and maps back through
// `at`, so horizontal and vertical dimensions share all the arithmetic. The result stays empty
// unless there are exactly three points and the label position is usable.
DimensionLayout dimensionLayout(const Annotation& a)
{
    DimensionLayout out;
    if (a.points.size() != 3)
        return out;

    const bool vertical = a.dimensionVertical;
    // Positions along the measuring direction u and across it (n).
    const auto along = [vertical](QPointF p) { return vertical ? p.y() : p.x(); };
    const auto across = [vertical](QPointF p) { return vertical ? p.x() : p.y(); };
    const auto at = [vertical](double s, double c) {
        return vertical ? QPointF(c, s) : QPointF(s, c);
    };
    const QPointF normal = at(0, 1);

    const QPointF p0 = a.points.at(0);
    const QPointF p1 = a.points.at(1);
    const double s0 = along(p0);
    const double s1 = along(p1);
    const double lo = std::min(s0, s1);
    const double hi = std::max(s0, s1);
    const double c = across(a.points.at(2));

    const QFontMetricsF metrics(dimensionLabelFont(a));
    const double textWidth = metrics.horizontalAdvance(a.text);
    const double textHeight = metrics.height();
    // Margin between text and plate edge, between 1 and 8 pixels: font size 20 gives 2.4. Without
    // a plate the label rectangle shrinks accordingly.
    const double plate = a.dimensionLabelBackgroundEnabled
        ? std::min(std::max(0.12 * a.fontSize, 1.0), 8.0)
        : 0.0;

    // The fraction runs from the first point to the second, not from low to high: with ends at 100
    // and 300, 0.25 gives 150, and with the points swapped it gives 250. Values below 0 or above 1
    // put the label outside the ends.
    const double m = (s1 - s0) * a.dimensionLabelFraction + s0;
    if (!std::isfinite(m) || std::abs(m) > 10'000'000.0)
        return out;

    const double w = a.strokeWidth;
    // Both grow with the stroke but keep a minimum for thin lines: a stroke of 2 gives an
    // overshoot of 6 and a gap of 3.
    const double overshoot = std::max(3 * w, 5.0);
    const double gap = std::max(1.5 * w, 3.0);

    const double labelAlong = textWidth + 2 + 2 * plate;
    const double labelAcross = textHeight + 2 + 2 * plate;
    const QSizeF labelSize = vertical ? QSizeF(labelAcross, labelAlong)
                                      : QSizeF(labelAlong, labelAcross);
    // The near edge of the label lies `gap` away from the dimension line, on the side of smaller
    // coordinates: above a horizontal line, left of a vertical one.
    const QPointF labelCentre = at(m, c - (labelAcross / 2 + gap));
    out.labelRect = QRectF(labelCentre.x() - labelSize.width() / 2,
                           labelCentre.y() - labelSize.height() / 2, labelSize.width(),
                           labelSize.height());

    double start = lo;
    double end = hi;
    if (a.dimensionStyle == 0) {
        // Each tick is a diagonal from lower left to upper right, centred where the witness line
        // meets the dimension line. It has the same slant for both orientations.
        for (const QPointF& p : {p0, p1}) {
            const QPointF foot = at(along(p), c);
            out.ticks.moveTo(foot.x() - overshoot, foot.y() + overshoot);
            out.ticks.lineTo(foot.x() + overshoot, foot.y() - overshoot);
        }
        start = lo - overshoot;
        end = hi + overshoot;
    } else {
        // Font size 20 and stroke 2 give a head 16 long with a half width of 3.52. The stroke sets
        // a lower bound for both, so a thick line cannot swallow its own arrowhead.
        double length = std::max(0.8 * a.fontSize, 8.0);
        length = std::max(length, 4 * w);
        const double halfWidth = std::max(0.22 * length, w);
        // Two heads and their gaps must fit between the ends. With length 16 and gap 3 that takes
        // 38 pixels; below that the heads move outside and point inward, and the line is
        // lengthened past them.
        const bool inside = hi - lo >= 2 * (gap + length);
        const auto arrowhead = [&](double tip, double base) {
            const QPointF tipPoint = at(tip, c);
            const QPointF baseCentre = at(base, c);
            out.arrows.moveTo(tipPoint);
            out.arrows.lineTo(baseCentre + halfWidth * normal);
            out.arrows.lineTo(baseCentre - halfWidth * normal);
            out.arrows.closeSubpath();
        };
        arrowhead(lo, inside ? lo + length : lo - length);
        arrowhead(hi, inside ? hi - length : hi + length);
        if (!inside) {
            start = lo - (length + overshoot);
            end = hi + (length + overshoot);
        }
    }

    // A label placed beyond an end pulls the dimension line out to it.
    const double halfLabel = labelAlong / 2;
    // The line is only ever lengthened here. A label that starts beyond an end but stays within
    // the existing overhang changes nothing.
    if (m < lo && m - halfLabel < start)
        start = m - halfLabel;
    if (m > hi && m + halfLabel > end)
        end = m + halfLabel;
    out.lines.moveTo(at(start, c));
    out.lines.lineTo(at(end, c));

    for (const QPointF& p : {p0, p1}) {
        const QPointF foot = at(along(p), c);
        // The sign tells on which side of its point the dimension line lies, so `direction` leads
        // from the point to the line and the overshoot lands beyond it. At distance 0 only the
        // overshoot remains.
        const double distance = c - across(p);
        const QPointF direction = distance >= 0 ? normal : -normal;
        // The short form starts near the dimension line and leaves the point free: distance 40
        // with overshoot 5 gives min(30, 15), so 15 pixels. The full form reaches back to the
        // point itself.
        const double reach = a.dimensionShortWitnessLines
            ? std::min(0.75 * std::abs(distance), 3 * overshoot)
            : std::abs(distance);
        out.lines.moveTo(foot - reach * direction);
        out.lines.lineTo(foot + overshoot * direction);
    }
    return out;
}

} // namespace detail

using detail::dimensionLayout;
using detail::measurement;

bool validDimensionInput(const QString& input)
{
    return measurement(input).has_value();
}

// "2,24 m" over 448 pixels gives 0.005 units per pixel. The order of the two points does not
// matter, as the absolute length is used. The three state fields are written together after the
// last check, so they cannot disagree after a refusal.
bool calibrateDimension(DocumentState& state, const Annotation& a)
{
    const auto typed = measurement(a.dimensionInput);
    if (a.points.size() != 3)
        return false;
    const double length = a.dimensionVertical ? a.points.at(1).y() - a.points.at(0).y()
                                              : a.points.at(1).x() - a.points.at(0).x();
    if (!typed || length == 0)
        return false;
    const double unitsPerPixel = typed->value / std::abs(length);
    if (!std::isfinite(unitsPerPixel) || !(unitsPerPixel > 0))
        return false;
    state.dimensionReference = a.id;
    state.unitsPerPixel = unitsPerPixel;
    state.dimensionFormat = a.dimensionInput.trimmed();
    return true;
}

namespace {

const QString noLabel = QStringLiteral("\u2026");

// Shows an ellipsis while there is no scale or the measured length is zero. Otherwise the label
// borrows decimals, separator and unit from the reference's typed text.
QString derivedLabel(const Annotation& a, const DocumentState& state)
{
    const auto format = measurement(state.dimensionFormat);
    if (!format)
        return noLabel;
    double pixels = 0;
    if (a.points.size() == 3) {
        pixels = a.dimensionVertical ? a.points.at(1).y() - a.points.at(0).y()
                                     : a.points.at(1).x() - a.points.at(0).x();
    }
    const double length = std::abs(pixels) * state.unitsPerPixel;
    if (!std::isfinite(length) || !(length > 0))
        return noLabel;

    // At least two decimals are computed, and more for tiny lengths so that they don't round to
    // zero: 0.004 needs ceil(2.4) + 1 = 4 digits.
    int decimals = std::max(format->decimals, 2);
    if (length < 0.01) {
        const int needed = int(std::ceil(-std::log10(length))) + 1;
        decimals = std::min(std::max(decimals, needed), 16);
    }
    QString label = QString::number(length, 'f', decimals);
    // Only zeros beyond the reference's own precision go. With the format "5 m", 3.50 becomes
    // "3.5" and 3.00 becomes "3"; with "2,24 m", 3.50 stays "3,50 m". The separator is exchanged
    // last because the trimming looks for a dot.
    while (decimals > format->decimals && label.endsWith(u'0')) {
        label.chop(1);
        --decimals;
    }
    if (label.endsWith(u'.'))
        label.chop(1);
    label.replace(u'.', format->separator);
    if (!format->unit.isEmpty())
        label += u' ' + format->unit;
    return label;
}

} // namespace

// The text must be set first: the layout measures it, so bounds taken earlier would fit the old
// label. Typed text is shown as entered apart from outer spaces, and it does not change the scale.
void prepareDimension(Annotation& a, const DocumentState& state)
{
    a.text = a.dimensionInput.isEmpty() ? derivedLabel(a, state) : a.dimensionInput.trimmed();
    a.bounds = dimensionHitPath(a).boundingRect();
}

QRectF dimensionLabelRect(const Annotation& a)
{
    return dimensionLayout(a).labelRect;
}

// Stroke widths follow drawDimension, with ticks twice as wide as lines, but have a minimum so
// that a very thin dimension can still be hit.
QPainterPath dimensionHitPath(const Annotation& a)
{
    const detail::DimensionLayout layout = dimensionLayout(a);
    const double w = a.strokeWidth;
    QPainterPathStroker lineStroker;
    lineStroker.setWidth(std::max(w, 1.0));
    QPainterPath path = lineStroker.createStroke(layout.lines);
    QPainterPathStroker tickStroker;
    tickStroker.setWidth(std::max(2 * w, 2.0));
    path.addPath(tickStroker.createStroke(layout.ticks));
    path = path.united(layout.arrows);
    path.addRect(layout.labelRect);
    // With the default odd-even rule, places where the parts overlap could become holes that a
    // click falls through.
    path.setFillRule(Qt::WindingFill);
    return path;
}

// Paints lines, ticks and heads first, then the plate, then the text, so the plate covers whatever
// runs beneath the label. The painter's state is restored at the end.
void drawDimension(QPainter& painter, const Annotation& a)
{
    const detail::DimensionLayout layout = dimensionLayout(a);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    const double w = a.strokeWidth;
    // A QPen of width 0 still draws a one-pixel line, so a zero stroke has to skip this part; the
    // label is painted regardless.
    if (w > 0) {
        QPen pen(QBrush(a.stroke), w, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.drawPath(layout.lines);
        pen.setWidthF(2 * w);
        painter.setPen(pen);
        painter.drawPath(layout.ticks);
        painter.fillPath(layout.arrows, QBrush(a.stroke));
    }

    if (a.dimensionLabelBackgroundEnabled) {
        const double corner = std::clamp(0.12 * a.fontSize, 1.5, 5.0);
        QPainterPath plate;
        plate.addRoundedRect(layout.labelRect, corner, corner);
        painter.fillPath(plate, a.dimensionLabelBackgroundColor);
    }

    painter.setFont(detail::dimensionLabelFont(a));
    painter.setPen(a.stroke);
    QRectF textRect = layout.labelRect;
    if (a.dimensionVertical) {
        // Turned text reads from bottom to top.
        painter.translate(textRect.center());
        painter.rotate(-90);
        const QSizeF turned = textRect.size().transposed();
        textRect = QRectF(QPointF(-turned.width() / 2, -turned.height() / 2), turned);
    }
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, a.text);
    painter.restore();
}

// Without dimensions all three scale fields must be empty, the form removeAnnotation leaves behind
// with the last dimension. With dimensions the scale must be usable, and if a reference is named,
// its text and length must lead to that same scale.
bool validDimensionScale(const DocumentState& state)
{
    const bool hasDimension
        = std::any_of(state.annotations.cbegin(), state.annotations.cend(),
                      [](const Annotation& a) { return a.kind == AnnotationKind::Dimension; });
    if (!hasDimension) {
        return state.dimensionReference.isEmpty() && state.dimensionFormat.isEmpty()
            && state.unitsPerPixel == 0.0;
    }
    if (!measurement(state.dimensionFormat))
        return false;
    if (!std::isfinite(state.unitsPerPixel) || !(state.unitsPerPixel > 0))
        return false;
    // The reference may have been deleted while its scale stays in force.
    if (state.dimensionReference.isEmpty())
        return true;

    const auto reference
        = std::find_if(state.annotations.cbegin(), state.annotations.cend(),
                       [&](const Annotation& a) { return a.id == state.dimensionReference; });
    if (reference == state.annotations.cend() || reference->kind != AnnotationKind::Dimension)
        return false;
    if (reference->dimensionInput.trimmed() != state.dimensionFormat)
        return false;
    // Calibrating a scratch state repeats the original calculation without touching the document.
    DocumentState recomputed;
    if (!calibrateDimension(recomputed, *reference))
        return false;
    const double r = recomputed.unitsPerPixel;
    const double s = state.unitsPerPixel;
    // Allows a relative difference of one part in 10^12, measured against the smaller value, for
    // rounding. A scale of 0.005 may be off by about 5e-15.
    return std::abs(r - s) * 1e12 <= std::min(std::abs(r), std::abs(s));
}

} // namespace glimmora
