#include "document/annotation.h"

#include <array>

namespace glimmora {

namespace {

constexpr std::array<const char*, 14> kKindNames{
    "arrow", "line", "rectangle", "ellipse", "text", "highlight", "redaction",
    "pixelate", "step", "blur", "blur-smooth", "image", "spotlight", "dimension"};
constexpr std::array<const char*, 4> kArrowHeadNames{"classic", "open", "stealth", "block"};
constexpr std::array<const char*, 3> kStepNames{"outlined", "flat", "raised"};
constexpr std::array<const char*, 4> kShapeNames{"automatic", "outline", "outline-and-fill", "fill"};
constexpr std::array<const char*, 2> kDimensionStyleNames{"architectural", "mechanical"};

template <std::size_t N>
QString nameAt(const std::array<const char*, N>& names, int value)
{
    if (value < 0 || value >= int(N))
        return {};
    return QString::fromLatin1(names[std::size_t(value)]);
}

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

QString annotationKindName(AnnotationKind kind) { return nameAt(kKindNames, int(kind)); }
QString arrowHeadStyleName(ArrowHeadStyle style) { return nameAt(kArrowHeadNames, int(style)); }
QString stepAppearanceName(StepAppearance appearance) { return nameAt(kStepNames, int(appearance)); }
QString shapeAppearanceName(ShapeAppearance appearance) { return nameAt(kShapeNames, int(appearance)); }
QString dimensionStyleName(int style) { return nameAt(kDimensionStyleNames, style); }

std::optional<AnnotationKind> annotationKindFromName(const QString& name)
{
    return valueOf<AnnotationKind>(kKindNames, name);
}

std::optional<ArrowHeadStyle> arrowHeadStyleFromName(const QString& name)
{
    return valueOf<ArrowHeadStyle>(kArrowHeadNames, name);
}

std::optional<StepAppearance> stepAppearanceFromName(const QString& name)
{
    return valueOf<StepAppearance>(kStepNames, name);
}

std::optional<ShapeAppearance> shapeAppearanceFromName(const QString& name)
{
    return valueOf<ShapeAppearance>(kShapeNames, name);
}

bool isImageFilterAnnotation(AnnotationKind kind)
{
    return kind == AnnotationKind::Pixelate || kind == AnnotationKind::Blur
        || kind == AnnotationKind::BlurSmooth;
}

bool isPrivacyAnnotation(AnnotationKind kind)
{
    return kind == AnnotationKind::Redaction || isImageFilterAnnotation(kind);
}

} // namespace glimmora
