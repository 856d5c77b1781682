#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

namespace glimmora::project {

// The one definition of a project file's layout that the writer and the
// reader share: a ZIP of one JSON description and PNG pictures.

inline constexpr QLatin1StringView formatWord{"glimmora"};
// Files of the product's earlier name carry this word and read alike.
inline constexpr QLatin1StringView legacyFormatWord{"brimlet"};
inline constexpr int formatVersion = 1;

inline constexpr char descriptionMember[] = "document.json";
inline constexpr char originalMember[] = "raster/original.png";
inline constexpr char backgroundMember[] = "raster/background.png";
// Tolerated for older writers; read, counted and dropped.
inline constexpr char previewMember[] = "preview.png";

// The whole file, the description, and all member data together.
inline constexpr qint64 archiveLimit = 512LL * 1024 * 1024;
inline constexpr qint64 descriptionLimit = 8LL * 1024 * 1024;
inline constexpr qint64 memberBudget = 256LL * 1024 * 1024;

// Name of the picture member of the image object at `position` in the
// annotation list, in decimal without leading zeros.
inline QString objectMemberName(qsizetype position)
{
    return QStringLiteral("raster/objects/%1.png").arg(position);
}

} // namespace glimmora::project
