#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

namespace glimmora::project {

// The one definition of a project file's layout that the writer and the
// reader share: a ZIP of one JSON description and PNG pictures.

inline constexpr QLatin1StringView kFormatWord{"glimmora"};
// Files of the product's earlier name carry this word and read alike.
inline constexpr QLatin1StringView kLegacyFormatWord{"brimlet"};
inline constexpr int kFormatVersion = 1;

inline constexpr char kDescriptionMember[] = "document.json";
inline constexpr char kOriginalMember[] = "raster/original.png";
inline constexpr char kBackgroundMember[] = "raster/background.png";
// Tolerated for older writers; read, counted and dropped.
inline constexpr char kPreviewMember[] = "preview.png";

// The whole file, the description, and all member data together.
inline constexpr qint64 kArchiveLimit = 512LL * 1024 * 1024;
inline constexpr qint64 kDescriptionLimit = 8LL * 1024 * 1024;
inline constexpr qint64 kMemberBudget = 256LL * 1024 * 1024;

// Name of the picture member of the image object at `position` in the
// annotation list, in decimal without leading zeros.
inline QString objectMemberName(qsizetype position)
{
    return QStringLiteral("raster/objects/%1.png").arg(position);
}

} // namespace glimmora::project
