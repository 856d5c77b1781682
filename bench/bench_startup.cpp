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

#include "support/fakeportal.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

struct Sample {
    double milliseconds = 0; // wall time to the first map
    double cpuMilliseconds = 0; // the program's CPU time (user and system) at the first map
    double rssMiB = 0;
};

// Starts a child that tells its address on standard output and waits for the
// first line.
std::optional<QString> startAndRead(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < 10000)
        process.waitForReadyRead(200);
    if (!process.canReadLine())
        return std::nullopt;
    return QString::fromUtf8(process.readLine()).trimmed();
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

// User and system time of a process so far, from /proc (in clock ticks of
// 10 ms on Linux).
double cpuMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Waits for a large top-level window to be mapped; false after `timeoutMs`.
bool waitForMap(xcb_connection_t* connection, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = xcb_get_file_descriptor(connection);
    while (clock.elapsed() < timeoutMs) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            xcb_window_t window = map ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            std::free(event);
            if (!map)
                continue;
            const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(connection, window);
            if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, cookie, nullptr)) {
                const bool large = geometry->width >= 1000 && geometry->height >= 600;
                std::free(geometry);
                if (large)
                    return true;
            }
        }
        if (xcb_connection_has_error(connection))
            return false;
        pollfd descriptor{fd, POLLIN, 0};
        ::poll(&descriptor, 1, 20);
    }
    return false;
}

std::optional<Sample> measure(const QString& program, const QString& mediaRegistry)
{
    QProcess xvfb;
    const auto display = startAndRead(xvfb, QStringLiteral("Xvfb"),
                                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                       QStringLiteral("1920x1080x24")});
    if (!display) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return std::nullopt;
    }
    QProcess bus;
    const auto address = startAndRead(bus, QStringLiteral("dbus-daemon"),
                                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                       QStringLiteral("--print-address=1")});
    if (!address) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        stop(xvfb);
        return std::nullopt;
    }
    QTemporaryDir profile;
    // The portal answers on this round's bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address->toUtf8());
    glimmora::test::FakePortal portal;

    const QByteArray displayName = ':' + display->toUtf8();
    xcb_connection_t* connection = xcb_connect(displayName.constData(), nullptr);
    std::optional<Sample> sample;
    if (!xcb_connection_has_error(connection)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(displayName));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
        env.insert(QStringLiteral("HOME"), profile.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(QLatin1String(name), profile.filePath(QLatin1String(name)));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile.path());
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
        if (target.waitForStarted(5000) && waitForMap(connection, 30000)) {
            const double elapsed = clock.nsecsElapsed() / 1e6;
            const double cpu = cpuMilliseconds(target.processId());
            QThread::sleep(5);
            sample = Sample{elapsed, cpu, residentMiB(target.processId())};
        } else {
            std::fprintf(stderr, "%s did not map a window\n", qPrintable(program));
        }
        stop(target);
    }
    xcb_disconnect(connection);
    stop(bus);
    stop(xvfb);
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
    const QString glimmora = QStringLiteral(GLIMMORA_BUILD_DIR "/src/app/glimmora");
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
