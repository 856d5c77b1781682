#include "video/mediainput.h"

#include <algorithm>

namespace glimmora {

QStringList mediaInputFormats()
{
    return {QStringLiteral("mov"),  QStringLiteral("matroska"), QStringLiteral("webm"), QStringLiteral("avi"),
            QStringLiteral("wav"),  QStringLiteral("mp3"),      QStringLiteral("flac"), QStringLiteral("ogg"),
            QStringLiteral("aac"),  QStringLiteral("aiff"),     QStringLiteral("asf"),  QStringLiteral("mpeg"),
            QStringLiteral("mpegts"), QStringLiteral("flv"),    QStringLiteral("ac3"),  QStringLiteral("eac3"),
            QStringLiteral("amr"),  QStringLiteral("opus")};
}

QStringList mediaInputOptions()
{
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"), QStringLiteral("-format_whitelist"),
            mediaInputFormats().join(u',')};
}

bool mediaInputFormatAllowed(const QString& formatName)
{
    // A demuxer is named by all the names it answers to; any of them on
    // the list lets it in.
    const QStringList allowed = mediaInputFormats();
    const QStringList names = formatName.split(u',', Qt::SkipEmptyParts);
    return std::any_of(names.cbegin(), names.cend(), [&allowed](const QString& name) { return allowed.contains(name); });
}

} // namespace glimmora
