// Saves and opens a 3840 x 2160 project with 200 annotations and compares
// each with a plain PNG encode and decode of the base image in the same run.
// Goal: save and load each within twice their baseline.
//
//   bench_project_io [rounds]      (default 5; the median of the rounds counts)

#include "document/projectreader.h"
#include "document/projectwriter.h"
#include "projectbench.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace glimmora;
using glimmora::bench::project;

namespace {

// Each round times the whole of work, setup inside the callback included, and the sorted samples
// are read at index size / 2. With 5 rounds that is index 2, the true middle; with 4 it is also
// index 2, the slower of the middle pair. rounds must be at least 1, because an empty vector has
// no element to return.
double medianMs(int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QGuiApplication is constructed, so this has to come
    // first. A platform the caller has already set is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // The limit is in megabytes and holds for the whole process. A 3840 x 2160 image at 4 bytes
    // per pixel needs about 33 MB, so it stays well below.
    QImageReader::setAllocationLimit(256);
    // atoi gives 0 for text that is not a number, and the lower bound of 1 keeps medianMs from
    // indexing an empty vector.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    const DocumentState state = project();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.glimmora"));

    QByteArray png;
    const double encode = medianMs(rounds, [&] {
        // Each round encodes into an empty array. The bytes of the last round stay behind as input
        // for the decode baseline and for the size printed at the end.
        png.clear();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "PNG").write(state.baseImage);
    });
    const double decode = medianMs(rounds, [&] {
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "PNG");
        if (reader.read().isNull())
            std::fprintf(stderr, "baseline decode failed\n");
    });

    // A failed round clears this flag but does not stop the remaining rounds; only the exit code
    // reports it.
    bool ok = true;
    const double save = medianMs(rounds, [&] {
        QString error;
        if (!saveProject(path, state, &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            ok = false;
        }
    });
    // Reads the file left by the last save round, so it must run after the save measurement.
    const double load = medianMs(rounds, [&] {
        QString error;
        if (!loadProject(path, &error)) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
            ok = false;
        }
    });

    std::printf("project: 3840x2160, %lld annotations (%d pictures), file %.1f MB, base PNG %.1f MB\n",
                static_cast<long long>(state.annotations.size()),
                int(std::count_if(state.annotations.cbegin(), state.annotations.cend(),
                                  [](const Annotation& a) { return a.kind == AnnotationKind::Image; })),
                double(QFileInfo(path).size()) / 1e6, double(png.size()) / 1e6);
    std::printf("median of %d rounds\n", rounds);
    std::printf("PNG encode  %8.1f ms\n", encode);
    std::printf("PNG decode  %8.1f ms\n", decode);
    // Saving in 300 ms against an encode of 200 ms prints 1.50x. The goal is only printed: missing
    // it does not change the exit code.
    std::printf("saveProject %8.1f ms  %.2fx encode (goal <= 2x)\n", save, save / encode);
    std::printf("loadProject %8.1f ms  %.2fx decode (goal <= 2x)\n", load, load / decode);
    return ok ? 0 : 1;
}
