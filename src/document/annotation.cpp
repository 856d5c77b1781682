/*
 * Converts annotation enumerations to and from their names and groups the kinds that filter or
 * conceal. The name tables are indexed by enumeration value, so one pair of templates, nameAt()
 * and valueOf(), serves the public functions in both directions. Values or names without a table
 * entry give an empty result instead of an error.
 */
#include "document/annotation.h"

#include <array>

namespace glimmora {

namespace {

// The position is the enumeration value: "step" stands at index 8 because AnnotationKind::Step is
// 8. A new kind needs its name at the matching index, and reordering would change what stored
// names mean.
constexpr std::array<const char*, 14> kindNames{
    "arrow", "line", "rectangle", "ellipse", "text", "highlight", "redaction",
    "pixelate", "step", "blur", "blur-smooth", "image", "spotlight", "dimension"};
constexpr std::array<const char*, 4> arrowHeadNames{"classic", "open", "stealth", "block"};
constexpr std::array<const char*, 3> stepNames{"outlined", "flat", "raised"};
constexpr std::array<const char*, 4> shapeNames{"automatic", "outline", "outline-and-fill", "fill"};
constexpr std::array<const char*, 2> dimensionStyleNames{"architectural", "mechanical"};

// Values outside the table, such as -1 or 14 for the 14 kinds, give a null string.
template <std::size_t N>
QString nameAt(const std::array<const char*, N>& names, int value)
{
    if (value < 0 || value >= int(N))
        return {};
    return QString::fromLatin1(names[std::size_t(value)]);
}

// The index of the match becomes the value: "pixelate" is found at index 7, which is
// AnnotationKind::Pixelate.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<const char*, N>& names, const QString& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == QLatin1StringView(names[i]))
            return Enum(int(i));
    }
    return std::nullopt;
}

} // namespace

QString annotationKindName(AnnotationKind kind) { return nameAt(kindNames, int(kind)); }
QString arrowHeadStyleName(ArrowHeadStyle style) { return nameAt(arrowHeadNames, int(style)); }
QString stepAppearanceName(StepAppearance appearance) { return nameAt(stepNames, int(appearance)); }
QString shapeAppearanceName(ShapeAppearance appearance) { return nameAt(shapeNames, int(appearance)); }
QString dimensionStyleName(int style) { return nameAt(dimensionStyleNames, style); }

std::optional<AnnotationKind> annotationKindFromName(const QString& name)
{
    return valueOf<AnnotationKind>(kindNames, name);
}

std::optional<ArrowHeadStyle> arrowHeadStyleFromName(const QString& name)
{
    return valueOf<ArrowHeadStyle>(arrowHeadNames, name);
}

std::optional<StepAppearance> stepAppearanceFromName(const QString& name)
{
    return valueOf<StepAppearance>(stepNames, name);
}

std::optional<ShapeAppearance> shapeAppearanceFromName(const QString& name)
{
    return valueOf<ShapeAppearance>(shapeNames, name);
}

bool isImageFilterAnnotation(AnnotationKind kind)
{
    return kind == AnnotationKind::Pixelate || kind == AnnotationKind::Blur
        || kind == AnnotationKind::BlurSmooth;
}

// Builds on the filter group, so a kind added there counts as concealing too.
bool isPrivacyAnnotation(AnnotationKind kind)
{
    return kind == AnnotationKind::Redaction || isImageFilterAnnotation(kind);
}

} // namespace glimmora
