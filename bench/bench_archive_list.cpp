// Lists an archive of 5,000 image entries and 200 video entries and compares
// the listing with a bare walk of the same directories that stats the same
// files, in the same run. Goal: the listing within three times the walk.
//
//   bench_archive_list [rounds]      (default 7; the median of the rounds counts)

#include "archive/archivefiles.h"
#include "archive/capturearchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>

using namespace glimmora;

namespace {

constexpr int ImageEntries = 5000;
constexpr int VideoEntries = 200;

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QString id(int n)
{
    // Spread over a year of capture times, every id distinct.
    const QDateTime time = QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc()).addSecs(qint64(n) * 6151);
    return time.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"))
        + QStringLiteral("-%1-1111-4222-8333-444455556666").arg(n, 8, 16, QLatin1Char('0'));
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void populate(const QString& root)
{
    const QByteArray project(24 * 1024, 'p');
    const QByteArray thumbnail(9 * 1024, 't');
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
        const QString entry = id(ImageEntries + n);
        const QDir video(dir.filePath(entry + QStringLiteral(".video")));
        QDir().mkpath(video.path());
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

// Reads the directories and stats every file the listing looks at, and
// nothing more: the cost of touching the same metadata without judging it.
qint64 bareWalk(const QString& root)
{
    qint64 bytes = 0;
    struct stat info {};
    std::function<void(const QByteArray&)> walk = [&](const QByteArray& path) {
        DIR* directory = ::opendir(path.constData());
        if (!directory)
            return;
        while (const dirent* item = ::readdir(directory)) {
            if (item->d_name[0] == '.')
                continue;
            const QByteArray child = path + '/' + item->d_name;
            if (::lstat(child.constData(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode))
                walk(child);
            else
                bytes += info.st_size;
        }
        ::closedir(directory);
    };
    walk(QFile::encodeName(root));
    return bytes;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    QTemporaryDir scratch;
    const QString root = archive::canonicalArchiveRoot(scratch.filePath(QStringLiteral("archive")));
    QDir().mkpath(root);
    populate(root);

    CaptureArchive store(root);
    std::vector<double> listing;
    std::vector<double> walking;
    qsizetype listed = 0;
    qint64 walked = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        walked = bareWalk(root);
        walking.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        listed = store.entries().size();
        listing.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double list = median(listing);
    const double walk = median(walking);
    std::printf("archive: %d image entries, %d video entries, %lld bytes walked\n", ImageEntries, VideoEntries,
                static_cast<long long>(walked));
    std::printf("entries():  %8.2f ms  (%lld listed)\n", list, static_cast<long long>(listed));
    std::printf("bare walk:  %8.2f ms\n", walk);
    std::printf("ratio:      %8.2f  (goal <= 3.00)\n", list / walk);
    return listed == ImageEntries + VideoEntries ? 0 : 1;
}
