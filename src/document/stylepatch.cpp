/*
 * Looks up a style change by object kind and property name in one fixed table and hands the value
 * to that entry's setter. The setters share a contract: a refused or equal value leaves the object
 * untouched and gives false, and true means something was written. The patch function relies on
 * that result before it refreshes a dimension's bounds. Whether a kind has a property is answered
 * from the same table, so both answers stay in step.
 */
#include "document/stylepatch.h"

#include "document/dimension.h"

#include <QColor>
#include <QMetaType>

#include <array>
#include <cmath>
#include <optional>
#include <type_traits>

namespace glimmora {

namespace {

using Setter = bool (*)(Annotation&, const QVariant&);

// One table row. The mask is tested against kindBit: 0x10C has bits 2, 3 and 8 set, so that row
// serves the kinds numbered 2, 3 and 8.
struct StyleProperty {
    const char* name;
    quint32 kinds; // bit n set: applies to AnnotationKind n
    Setter setter;
};

// Both ends of the range are allowed. Text that reads as a number converts too, while NaN and
// infinity are refused explicitly, since NaN would pass both range comparisons.
std::optional<double> numberIn(const QVariant& value, double low, double high)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < low || number > high)
        return std::nullopt;
    return number;
}

// Plain numbers for double members; whole numbers for int and enum members.
template <auto Member, int Low, int High>
bool numeric(Annotation& a, const QVariant& value)
{
    const auto number = numberIn(value, Low, High);
    if (!number)
        return false;
    auto& member = a.*Member;
    using Type = std::remove_reference_t<decltype(member)>;
    if constexpr (std::is_floating_point_v<Type>) {
        if (member == *number)
            return false;
        member = *number;
    } else {
        // A fraction is refused, not rounded: 2.5 fails, while 2.0 passes and is stored as 2.
        if (*number != std::trunc(*number))
            return false;
        const Type whole = Type(int(*number));
        if (member == whole)
            return false;
        member = whole;
    }
    return true;
}

// Accepts a real bool only. QVariant would also turn numbers and strings into a bool, so the type
// is checked before the value is read.
template <auto Member>
bool flag(Annotation& a, const QVariant& value)
{
    if (value.metaType().id() != QMetaType::Bool)
        return false;
    const bool on = value.toBool();
    if (a.*Member == on)
        return false;
    a.*Member = on;
    return true;
}

// A QColor is taken as it is; other types go through Qt's conversion, so a string with a colour
// name works. An empty variant leaves `color` default-constructed, which is invalid and therefore
// refused.
bool assignColor(QColor& member, const QVariant& value)
{
    QColor color;
    if (value.metaType().id() == QMetaType::QColor)
        color = value.value<QColor>();
    else if (value.isValid())
        QMetaType::convert(value.metaType(), value.constData(), QMetaType::fromType<QColor>(),
                           &color);
    if (!color.isValid() || color == member)
        return false;
    member = color;
    return true;
}

bool setStroke(Annotation& a, const QVariant& value)
{
    // A highlight is painted in its fill colour.
    return assignColor(a.kind == AnnotationKind::Highlight ? a.fill : a.stroke, value);
}

bool setFill(Annotation& a, const QVariant& value) { return assignColor(a.fill, value); }

bool setLabelBackgroundColor(Annotation& a, const QVariant& value)
{
    return assignColor(a.dimensionLabelBackgroundColor, value);
}

// Sets the look and then repairs fill and stroke width so that the shape stays visible. The old
// look must be read first, because numeric overwrites it.
bool setShapeAppearance(Annotation& a, const QVariant& value)
{
    const ShapeAppearance previous = a.shapeAppearance;
    if (!numeric<&Annotation::shapeAppearance, 0, 3>(a, value))
        return false;
    // Leaving the automatic look must not leave an invisible shape behind.
    if (previous == ShapeAppearance::Automatic && a.fill.alpha() == 0) {
        // numeric refuses an unchanged value, so a previous Automatic means the shape has just
        // left it. The stroke colour becomes the fill, made opaque even if the stroke itself is
        // translucent.
        a.fill = a.stroke;
        a.fill.setAlpha(255);
    }
    if ((a.shapeAppearance == ShapeAppearance::Outline
         || a.shapeAppearance == ShapeAppearance::OutlineAndFill)
        && a.strokeWidth == 0.0)
        a.strokeWidth = 3.0;
    return true;
}

// Resizes the step about its centre and makes its bounds square. Bounds at (10, 20) of 40 by 40
// with diameter 20 become (20, 30) of 20 by 20, and the centre stays at (30, 40).
bool setStepDiameter(Annotation& a, const QVariant& value)
{
    const auto diameter = numberIn(value, 1, 32768);
    if (!diameter)
        return false;
    const QRectF old = a.bounds;
    // The shorter side counts as the current diameter, so bounds of 40 by 60 with diameter 40 are
    // unchanged.
    if (*diameter == std::min(old.width(), old.height()))
        return false;
    a.bounds = QRectF(old.left() + old.width() / 2 - *diameter / 2,
                      old.top() + old.height() / 2 - *diameter / 2, *diameter, *diameter);
    return true;
}

bool setFontFamily(Annotation& a, const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QString)
        return false;
    const QString family = value.toString();
    if (family.size() > 200 || family == a.fontFamily)
        return false;
    a.fontFamily = family;
    return true;
}

bool setFontSize(Annotation& a, const QVariant& value)
{
    const auto size = numberIn(value, 0, 2048);
    // numberIn lets 0 through because its lower end is inclusive; a font size must be above 0,
    // hence the extra test.
    if (!size || !(*size > 0) || *size == a.fontSize)
        return false;
    a.fontSize = *size;
    return true;
}

bool setTextAlignment(Annotation& a, const QVariant& value)
{
    // A value that can't be converted gives 0, which equals none of the four alignments and is
    // refused with the rest.
    const int alignment = value.toInt();
    if (alignment != Qt::AlignLeft && alignment != Qt::AlignRight
        && alignment != Qt::AlignHCenter && alignment != Qt::AlignJustify)
        return false;
    if (alignment == a.textAlignment)
        return false;
    a.textAlignment = alignment;
    return true;
}

// Kinds outside 0 to 31 get an empty mask that matches no row, which also avoids an undefined
// shift.
constexpr quint32 kindBit(AnnotationKind kind)
{
    return int(kind) >= 0 && int(kind) < 32 ? 1u << int(kind) : 0u;
}

// Order matters: the first entry whose name and kind match wins.
const std::array<StyleProperty, 23> properties{{
    {"stroke", 0x213F, setStroke},
    {"fill", 0x10C, setFill},
    {"strokeWidth", 0x212F, numeric<&Annotation::strokeWidth, 0, 1024>},
    {"opacity", 0x293F, numeric<&Annotation::opacity, 0, 1>},
    {"spotlightOpacity", 0x1000, numeric<&Annotation::opacity, 0, 1>},
    {"blockSize", 0x680, numeric<&Annotation::blockSize, 2, 256>},
    {"shapeAppearance", 0xC, setShapeAppearance},
    {"arrowHeadStyle", 0x1, numeric<&Annotation::arrowHeadStyle, 0, 3>},
    {"doubleHeaded", 0x1, flag<&Annotation::doubleHeaded>},
    {"stepAppearance", 0x100, numeric<&Annotation::stepAppearance, 0, 2>},
    {"stepDiameter", 0x100, setStepDiameter},
    {"fontFamily", 0x2110, setFontFamily},
    {"fontSize", 0x2110, setFontSize},
    {"textAlignment", 0x10, setTextAlignment},
    {"lineHeight", 0x10, numeric<&Annotation::lineHeight, 25, 400>},
    {"bold", 0x10, flag<&Annotation::bold>},
    {"italic", 0x10, flag<&Annotation::italic>},
    {"underline", 0x10, flag<&Annotation::underline>},
    {"strikeOut", 0x10, flag<&Annotation::strikeOut>},
    {"dimensionStyle", 0x2000, numeric<&Annotation::dimensionStyle, 0, 1>},
    {"dimensionShortWitnessLines", 0x2000, flag<&Annotation::dimensionShortWitnessLines>},
    {"dimensionLabelBackgroundEnabled", 0x2000,
     flag<&Annotation::dimensionLabelBackgroundEnabled>},
    {"dimensionLabelBackgroundColor", 0x2000, setLabelBackgroundColor},
}};

const StyleProperty* propertyFor(AnnotationKind kind, const QString& name)
{
    for (const StyleProperty& property : properties) {
        if ((property.kinds & kindBit(kind)) && name == QLatin1StringView(property.name))
            return &property;
    }
    return nullptr;
}

} // namespace

bool acceptsStyleProperty(AnnotationKind kind, const QString& name)
{
    return propertyFor(kind, name) != nullptr;
}

// False covers an unknown property, a refused value and a value already set; the caller can't tell
// them apart.
bool applyAnnotationStylePatch(Annotation& annotation, const AnnotationStylePatch& patch)
{
    const StyleProperty* property = propertyFor(annotation.kind, patch.property);
    if (!property || !property->setter(annotation, patch.value))
        return false;
    // A dimension's bounds are derived from its hit path, so they are recomputed after every
    // successful change, whichever property it was.
    if (annotation.kind == AnnotationKind::Dimension)
        annotation.bounds = dimensionHitPath(annotation).boundingRect();
    return true;
}

} // namespace glimmora
