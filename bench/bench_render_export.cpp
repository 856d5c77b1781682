// Times the finished picture of a large, busy document and its PNG export
// against a plain PNG encode of the same picture, done in the same run.
// Goal: render + PNG export within 1.5 times the plain encode.

#include "busydocument.h"
#include "document/arrowshape.h"
#include "document/rasterexport.h"
#include "document/render.h"
#include "document/validation.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace glimmora;
using glimmora::bench::kSize;

namespace {

// An odd count, so that the median is a measured value: of seven sorted times, the one at index 3.
constexpr int kRuns = 7;

double elapsedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// Takes its own copy, so that sorting leaves the caller's rounds in order. The list must not be
// empty. With an even count it gives the upper of the two middle values, such as index 2 of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // QGuiApplication picks its platform plugin while it is constructed, so this has to come
    // first. A platform that is already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;

    const DocumentState state = bench::busyDocument();
    QString error;
    if (!validateDocument(state, &error)) {
        std::fprintf(stderr, "invalid document: %s\n", qPrintable(error));
        return 1;
    }

    // This first picture is not timed. It checks that rendering works and gives the first round
    // something to encode.
    QImage rendered = renderDocument(state);
    if (rendered.isNull())
        return 1;
    const QString plainPath = dir.filePath(QStringLiteral("plain.png"));
    const QString exportPath = dir.filePath(QStringLiteral("export.png"));
    // The three steps take turns, so a slow moment of the machine hits all
    // of them alike; the ratios are taken within each round.
    std::vector<double> plainTimes, renderTimes, exportTimes, renderRatios, exportRatios;
    for (int run = 0; run < kRuns; ++run) {
        const double plain = elapsedMs([&] { rendered.save(plainPath, "PNG"); });
        // Declared outside the timed call, so that the previous picture is released by the
        // assignment to rendered and not within the measured time.
        QImage fresh;
        const double render = elapsedMs([&] { fresh = renderDocument(state); });
        rendered = fresh;
        const double exported = elapsedMs([&] {
            if (!exportRaster(exportPath, state, "PNG", Qt::white, &error))
                std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
        });
        plainTimes.push_back(plain);
        renderTimes.push_back(render);
        exportTimes.push_back(exported);
        // With 100 ms plain, 30 ms render and 140 ms export, this round adds 0.30 and 1.40. The
        // printed factor is the median of these, which can differ from the quotient of the two
        // printed medians.
        renderRatios.push_back(render / plain);
        exportRatios.push_back(exported / plain);
    }

    // A long square wave as a stress case: x grows by 0.04 per point up to 3999.96, while y stays
    // at 8 for points 0 to 24, at 0 for 25 to 49, and so on.
    Annotation freehand;
    freehand.kind = AnnotationKind::Arrow;
    for (int i = 0; i < 100'000; ++i)
        freehand.points.append(QPointF(i * 0.04, (i / 25) % 2 ? 0.0 : 8.0));
    std::vector<double> outlineTimes;
    for (int run = 0; run < kRuns; ++run)
        outlineTimes.push_back(elapsedMs([&] { arrowShape(freehand); }));

    std::printf("document %dx%d, %lld annotations, picture %dx%d, median of %d runs\n",
                kSize.width(), kSize.height(), qlonglong(state.annotations.size()),
                rendered.width(), rendered.height(), kRuns);
    std::printf("plain QImage::save PNG   %8.1f ms\n", median(plainTimes));
    std::printf("renderDocument           %8.1f ms  %.2fx plain\n", median(renderTimes),
                median(renderRatios));
    std::printf("exportRaster PNG         %8.1f ms  %.2fx plain (goal <= 1.50x)\n",
                median(exportTimes), median(exportRatios));
    std::printf("arrow outline, 100,000 points %6.1f ms\n", median(outlineTimes));
    return 0;
}
