/*
 * Fills a directory with a synthetic archive and supplies the median that archive benchmarks
 * reduce their timings with. populate() turns each entry number into a name with id() and creates
 * the files through write(), with json() encoding the metadata. Nothing is random, so equal
 * arguments give the same tree. The root must exist before populate() runs, because the image
 * files come first and opening a file creates no directory.
 */
#pragma once

// The benchmark archive: 5,000 image entries and 200 video entries spread
// over a year, half of the images and every video with library metadata.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace glimmora::bench {

inline constexpr int ImageEntries = 5000;
inline constexpr int VideoEntries = 200;

// A failed open, a write error and a short write all end in the same message; populate() carries
// on after it.
inline void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

inline QString id(int n)
{
    // Spread over a year of capture times, every id distinct.
    const QDateTime time = QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc()).addSecs(qint64(n) * 6151);
    // 6151 seconds are 1:42:31, so id(1) is
    // 20260101T094231000-00000001-1111-4222-8333-444455556666.
    return time.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"))
        + QStringLiteral("-%1-1111-4222-8333-444455556666").arg(n, 8, 16, QLatin1Char('0'));
}

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `thumbnail` and `project` are the bytes of every entry's files; the
// listing never parses them, the previews do.
inline void populate(const QString& root, const QByteArray& thumbnail = QByteArray(9 * 1024, 't'),
                     const QByteArray& project = QByteArray(24 * 1024, 'p'))
{
    const QDir dir(root);
    for (int n = 0; n < ImageEntries; ++n) {
        const QString entry = id(n);
        write(dir.filePath(entry + QStringLiteral(".glimmora")), project);
        write(dir.filePath(entry + QStringLiteral(".png")), thumbnail);
        if (n % 2 == 0)
            write(dir.filePath(entry + QStringLiteral(".library.json")),
                  json({{"version", 1},
                        {"application", QStringLiteral("Firefox")},
                        {"website", QStringLiteral("https://kde.org/")},
                        {"tags", QJsonArray{QStringLiteral("Arbeit"), QStringLiteral("Fehler %1").arg(n % 17)}}}));
    }
    for (int n = 0; n < VideoEntries; ++n) {
        // Video numbers continue after the image numbers, so the first video is id(5000) and no
        // name is used twice.
        const QString entry = id(ImageEntries + n);
        const QDir video(dir.filePath(entry + QStringLiteral(".video")));
        QDir().mkpath(video.path());
        // The letter cycles from a to f: n = 7 gives 64 times b. The file and its mention in
        // project.json must share this name.
        const QString asset = QStringLiteral("asset-") + QString(64, QLatin1Char('a' + n % 6)) + QStringLiteral(".media");
        write(video.filePath(QStringLiteral("media.mp4")), QByteArray(64 * 1024, 'v'));
        write(video.filePath(QStringLiteral("thumbnail.png")), thumbnail);
        write(video.filePath(asset), QByteArray(4096, 'a'));
        write(video.filePath(QStringLiteral("project.json")), json({{"archiveAssets", QJsonArray{asset}}}));
        write(video.filePath(QStringLiteral("manifest.json")),
              json({{"version", 1}, {"type", "video"}, {"mediaFile", "media.mp4"}, {"durationMs", 61000},
                    {"label", QStringLiteral("Aufnahme %1").arg(n)}}));
        write(dir.filePath(entry + QStringLiteral(".library.json")),
              json({{"version", 1}, {"tags", QJsonArray{QStringLiteral("Video")}}}));
    }
}

// Sorts its own copy, so the caller's order stays. The list must not be empty. An even count
// yields the upper middle value: 1, 2, 3, 4 gives index 2, so 3.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace glimmora::bench
