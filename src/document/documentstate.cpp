/*
 * Gives background kinds their text names and compares background styles field by field.
 */
#include "document/documentstate.h"

namespace glimmora {

QString backgroundKindName(BackgroundKind kind)
{
    switch (kind) {
    case BackgroundKind::Solid:
        return QStringLiteral("solid");
    case BackgroundKind::Gradient:
        return QStringLiteral("gradient");
    case BackgroundKind::Image:
        return QStringLiteral("image");
    case BackgroundKind::Blurred:
        return QStringLiteral("blurred");
    }
    // Reached when an integer outside the enumeration was cast to BackgroundKind.
    return {};
}

bool BackgroundStyle::operator==(const BackgroundStyle& other) const
{
    // A new member must be added here by hand. Document::setBackground drops edits that compare
    // equal, so a forgotten one could not be changed on its own. The image comes after the cheap
    // colour comparisons.
    return enabled == other.enabled && kind == other.kind && color == other.color
        && color2 == other.color2 && color3 == other.color3 && image == other.image
        && padding == other.padding && inset == other.inset && shadow == other.shadow
        && radius == other.radius && alignment == other.alignment
        && offsetX == other.offsetX && offsetY == other.offsetY
        && aspectWidth == other.aspectWidth && aspectHeight == other.aspectHeight;
}

} // namespace glimmora
