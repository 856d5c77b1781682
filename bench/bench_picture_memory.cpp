// Memory of the editor around a large picture: the built program runs on a
// private desktop (see xsession.h) and is asked, as a second start with a
// file does, to open a 3840 x 2160 PNG and then a small one. The resident
// set size is read 5 s after the first window is mapped (idle), 5 s after
// the large picture is open, and 5 s after the small one replaced it.
// Goals: with the large picture at most the idle size plus twice its
// decoded size; after the small one within 10 MiB of the idle size.
//
//   bench_picture_memory [rounds]      (default 3; the medians count)

#include "benchstats.h"
#include "projectbench.h"
#include "xsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace glimmora::bench;

namespace {

struct Sample {
    double idle = 0;
    double large = 0;
    double small = 0;
};

// Reads the program's event lines until an import of a picture `width`
// pixels wide succeeded; false on a failed import or after `timeoutMs`.
bool waitForImport(QProcess& program, int width, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        while (program.canReadLine()) {
            const QJsonObject event = QJsonDocument::fromJson(program.readLine()).object();
            const QString name = event.value(QStringLiteral("event")).toString();
            if (name == QStringLiteral("import-failed"))
                return false;
            if (name == QStringLiteral("import-success") && event.value(QStringLiteral("width")).toInt() == width)
                return true;
        }
        if (program.state() != QProcess::Running)
            return false;
        program.waitForReadyRead(100);
    }
    return false;
}

// Hands `file` to the running instance the way a second start does.
bool forwardOpen(const QString& executable, const QProcessEnvironment& environment, const QString& file)
{
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setStandardErrorFile(QProcess::nullDevice());
    second.start(executable, {file});
    return second.waitForFinished(30000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

std::optional<Sample> measure(const QString& executable, const QString& large, const QSize& largeSize,
                              const QString& small, const QSize& smallSize, const QString& mediaRegistry)
{
    XSession session;
    if (!session.start())
        return std::nullopt;
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("GST_REGISTRY"), mediaRegistry);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(executable, {});
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        stop(program);
        return std::nullopt;
    };
    if (!program.waitForStarted(5000) || !session.waitForMap(30000))
        return fail("the program did not map a window");
    QThread::sleep(5);
    Sample figures;
    figures.idle = residentMiB(program.processId());

    if (!forwardOpen(executable, environment, large) || !waitForImport(program, largeSize.width(), 60000))
        return fail("the large picture did not open");
    QThread::sleep(5);
    figures.large = residentMiB(program.processId());

    if (!forwardOpen(executable, environment, small) || !waitForImport(program, smallSize.width(), 60000))
        return fail("the small picture did not open");
    QThread::sleep(5);
    figures.small = residentMiB(program.processId());
    stop(program);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const QString executable = QStringLiteral(GLIMMORA_BUILD_DIR "/src/shell/glimmora");
    if (!QFileInfo(executable).isExecutable()) {
        std::fprintf(stderr, "missing %s\n", qPrintable(executable));
        return 1;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::fprintf(stderr, "Xvfb is not installed\n");
        return 1;
    }

    QTemporaryDir inputs;
    // An opaque screenshot, as the desktop's capture tools write them.
    const QImage largeImage = screenshot().convertToFormat(QImage::Format_RGB32);
    const QImage smallImage = largeImage.copy(0, 0, 800, 500);
    const QString large = inputs.filePath(QStringLiteral("large.png"));
    const QString small = inputs.filePath(QStringLiteral("small.png"));
    if (!largeImage.save(large, "PNG") || !smallImage.save(small, "PNG")) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }
    const double decodedMiB = double(largeImage.sizeInBytes()) / (1024.0 * 1024.0);

    std::vector<double> idle, withLarge, withSmall;
    for (int round = 0; round < rounds; ++round) {
        const auto sample = measure(executable, large, largeImage.size(), small, smallImage.size(),
                                    inputs.filePath(QStringLiteral("registry.bin")));
        if (!sample)
            return 1;
        idle.push_back(sample->idle);
        withLarge.push_back(sample->large);
        withSmall.push_back(sample->small);
        std::printf("round %d  idle %7.1f MiB  large picture %7.1f MiB  small picture %7.1f MiB\n", round + 1,
                    sample->idle, sample->large, sample->small);
        std::fflush(stdout);
    }

    const double base = median(idle);
    const double afterLarge = median(withLarge);
    const double afterSmall = median(withSmall);
    std::printf("\n%dx%d PNG, %.1f MiB decoded; medians of %d rounds, each 5 s after the step\n", largeImage.width(),
                largeImage.height(), decodedMiB, rounds);
    std::printf("idle                 %7.1f MiB\n", base);
    std::printf("large picture open   %7.1f MiB  = idle + %.1f MiB (goal <= idle + %.1f MiB)\n", afterLarge,
                afterLarge - base, 2 * decodedMiB);
    std::printf("replaced by small    %7.1f MiB  = idle + %.1f MiB (goal <= idle + 10 MiB)\n", afterSmall,
                afterSmall - base);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("load average %.1f over %d processors\n", load[0], QThread::idealThreadCount());
    return 0;
}
