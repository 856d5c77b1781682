// Reads, looks up and rewrites a KDE configuration file of 100,000 groups
// (about 1.3 MB, the shape of a "kwinrc" grown by a runaway writer), and a
// usual small one, and prints what each step costs.
// Goal: the large file is read, searched and written in well under a second;
// every step grows with the file, never with its square.

#include "platform/linux/kdeconfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace glimmora;

namespace {

QByteArray configText(int groups)
{
    QByteArray text;
    text.reserve(groups * 14);
    for (int i = 0; i < groups; ++i)
        text += "[G" + QByteArray::number(i) + "]\nk=v\n";
    return text;
}

bool measure(const QString& directory, const char* name, int groups)
{
    const QString path = directory + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    const QByteArray text = configText(groups);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();

    QElapsedTimer timer;
    timer.start();
    KdeConfig config(path);
    const double read = timer.nsecsElapsed() / 1e6;
    if (!config.isReadable())
        return false;

    timer.restart();
    int found = 0;
    for (int i = 0; i < groups; i += std::max(1, groups / 1000))
        found += config.group(QStringLiteral("G%1").arg(i)).readEntry(QStringLiteral("k")) == QLatin1String("v");
    const double lookups = timer.nsecsElapsed() / 1e6;

    timer.restart();
    const int written = std::min(groups, 1000);
    for (int i = 0; i < written; ++i)
        config.group(QStringLiteral("G%1").arg(i)).writeEntry(QStringLiteral("k"), QStringLiteral("w"));
    if (!config.sync())
        return false;
    const double sync = timer.nsecsElapsed() / 1e6;

    std::printf("%-22s %7d groups %8.1f KiB: read %8.2f ms, %4d lookups %7.2f ms, %4d writes + sync %8.2f ms\n",
                name, groups, text.size() / 1024.0, read, found, lookups, written, sync);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir directory;
    if (!directory.isValid())
        return 1;
    if (!measure(directory.path(), "breezerc", 12) || !measure(directory.path(), "kwinrc", 100000)) {
        std::printf("the configuration could not be read or written\n");
        return 1;
    }
    return 0;
}
