// Lists an archive of 5,000 image entries and 200 video entries and compares
// the listing with a bare walk of the same directories that stats the same
// files, in the same run. Goal: the listing within three times the walk.
//
//   bench_archive_list [rounds]      (default 7; the median of the rounds counts)

#include "archive/archivefiles.h"
#include "archive/capturearchive.h"
#include "archivebench.h"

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
using namespace glimmora::bench;

namespace {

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
