// Start-up cost of the editor against a bare Qt window.
//
// Each run gets a private X server (Xvfb), a private session bus with the
// tests' fake desktop portal on it and a fresh profile (HOME and the XDG
// directories), so that the program starts every service as on a desktop.
// The benchmark watches the X server for the first top-level window of at
// least 1000 x 600 pixels being mapped and takes the time from just before
// the program was executed to that map; 5 s later it reads the program's
// resident set size. Five rounds run the two programs interleaved,
// alternating which goes first; the medians are printed with their ratios
// against the goals (time at most 1.5 times the bare program's, idle RSS at
// most 100 MB).
//
//   bench_startup [rounds]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "xsession.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace glimmora::bench;

struct Sample {
    double milliseconds = 0; // wall time to the first map
    double cpuMilliseconds = 0; // the program's CPU time (user and system) at the first map
    double rssMiB = 0;
};

std::optional<Sample> measure(const QString& program, const QString& mediaRegistry)
{
    XSession session;
    if (!session.start())
        return std::nullopt;
    QProcessEnvironment env = session.environment();
    // The media framework's plugin registry is kept across rounds, as a
    // user's cache keeps it across starts; only the first round builds it.
    env.insert(QStringLiteral("GST_REGISTRY"), mediaRegistry);

    QProcess target;
    target.setProcessEnvironment(env);
    target.setStandardOutputFile(QProcess::nullDevice());
    target.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    target.start(program, {});
    std::optional<Sample> sample;
    if (target.waitForStarted(5000) && session.waitForMap(30000)) {
        const double elapsed = clock.nsecsElapsed() / 1e6;
        const double cpu = cpuMilliseconds(target.processId());
        QThread::sleep(5);
        sample = Sample{elapsed, cpu, residentMiB(target.processId())};
    } else {
        std::fprintf(stderr, "%s did not map a window\n", qPrintable(program));
    }
    stop(target);
    return sample;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    if (n == 0)
        return 0;
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const QString glimmora = QStringLiteral(GLIMMORA_BUILD_DIR "/src/shell/glimmora");
    const QString bare = QStringLiteral(GLIMMORA_BUILD_DIR "/bench/startup_barewindow");
    for (const QString& program : {glimmora, bare}) {
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "missing %s\n", qPrintable(program));
            return 1;
        }
    }
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::fprintf(stderr, "Xvfb is not installed\n");
        return 1;
    }

    QTemporaryDir registry;
    QList<double> times[2];
    QList<double> cpu[2];
    QList<double> memory[2];
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < 2; ++step) {
            const int which = (round + step) % 2;
            const auto sample = measure(which == 0 ? glimmora : bare, registry.filePath(QStringLiteral("registry.bin")));
            if (!sample)
                return 1;
            times[which].append(sample->milliseconds);
            cpu[which].append(sample->cpuMilliseconds);
            memory[which].append(sample->rssMiB);
            std::printf("round %d  %-8s %8.1f ms  (CPU %6.0f ms)  %7.1f MiB\n", round + 1,
                        which == 0 ? "glimmora" : "bare", sample->milliseconds, sample->cpuMilliseconds,
                        sample->rssMiB);
            std::fflush(stdout);
        }
    }

    const double time[2] = {median(times[0]), median(times[1])};
    const double work[2] = {median(cpu[0]), median(cpu[1])};
    const double rss[2] = {median(memory[0]), median(memory[1])};
    // The CPU time shows what the wall time means on a busy machine.
    std::printf("\nmedian of %d rounds   time to first map   CPU until then   RSS 5 s later\n", rounds);
    std::printf("glimmora                %8.1f ms        %6.0f ms        %7.1f MiB\n", time[0], work[0], rss[0]);
    std::printf("bare QMainWindow        %8.1f ms        %6.0f ms        %7.1f MiB\n", time[1], work[1], rss[1]);
    std::printf("ratio                   %8.2f x (<= 1.5)  %6.2f x         %6.2f x\n", time[0] / time[1],
                work[0] / work[1], rss[0] / rss[1]);
    std::printf("glimmora idle RSS       %8.1f MB (goal <= 100 MB)\n", rss[0] * 1.048576);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("load average %.1f over %d processors\n", load[0], QThread::idealThreadCount());
    return 0;
}
