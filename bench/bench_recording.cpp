// The screen recording's own costs on a private X server showing a moving
// pattern, through the recording panel and the real recorder with the helper
// of the source tree:
//
// (a) CPU time of this process during a 20 s recording (elapsed-time ticks,
//     corner marks, control box), against the CPU time of the helper's
//     FFmpeg in the same run. Goal: at most 0.05 times.
// (b) The time from the panel's countdownFinished to the helper's first
//     grabbed frame (its "recording" notice), against a bare
//     "ffmpeg -f x11grab" from its start to its first frame on standard
//     output. Goal: at most 1.3 times. Medians of several runs.

#include "app/runtimetools.h"
#include "capture/videocapturepanel.h"
#include "platform/linux/linuxvideorecordingservice.h"
#include "support/testsession.h"
#include "xvfbsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// The panel's recording and the bare grab use this same rectangle, so both capture an equal number
// of pixels.
const QRect region(100, 100, 640, 400);
constexpr int fps = 30;
constexpr int recordSeconds = 20;
// An odd count makes the median a real middle value: index 2 of 5.
constexpr int startRuns = 5;

// The path is joined at compile time, so GLIMMORA_SOURCE_DIR must be a string literal. relative is
// given without a leading slash.
QString sourceFile(const QString& relative)
{
    return QStringLiteral(GLIMMORA_SOURCE_DIR "/") + relative;
}

// A nested event loop keeps timers, signals and painting running while it waits. A plain sleep
// would stall the panel and the recorder, whose work is exactly what gets measured.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

template<typename Predicate>
bool waitFor(Predicate done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns at once even
    // with a timeout of 0. Otherwise it is polled about every 5 ms with events processed in
    // between.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        wait(5);
    }
    return true;
}

double ownCpuSeconds()
{
    // RUSAGE_SELF adds up all threads of this process but not its children, which keeps the helper
    // and its FFmpeg out of the figure. User and system time are both counted.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every live process named "ffmpeg" whose parent is `parent`.
double ffmpegCpuSeconds(qint64 parent)
{
    // The kernel reports process times in clock ticks. At 100 ticks per second, 250 ticks become
    // 2.5 s.
    const double tick = double(::sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Many entries of /proc are not processes, and a process can end between the listing and
        // the open; both are skipped here.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        if (!text.contains("(ffmpeg)"))
            continue;
        // The process name sits in brackets and may itself contain spaces or brackets, so
        // splitting starts two characters after the last one. For "42 (ffmpeg) S 17 ..." index 0
        // is the state S and index 1 the parent 17; user and system ticks follow at 11 and 12.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12 && fields.at(1).toLongLong() == parent)
            total += (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick;
    }
    return total;
}

// Looks for a direct child of this process whose command line names the helper script, and returns
// 0 if there is none. The helper must already be running when this is called.
qint64 helperPid()
{
    const qint64 self = ::getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!stat.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == self && command.readAll().contains("reelwell.py"))
            return entry.toLongLong();
    }
    return 0;
}

// Takes a copy, so sorting leaves the caller's order alone. An empty list gives 0, and an even
// count gives the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One recording through the panel and the recorder, wired as the capture
// service wires them. Returns false when it did not come through.
struct Run
{
    LinuxVideoRecordingService recorder;
    VideoCapturePanel panel;
    QTemporaryDir folder;
    QElapsedTimer countdownEnd;
    // Stays -1 until the recorder first reports that it is recording.
    qint64 startMs = -1;
    bool done = false;
    // Only a completed outcome replaces -1, so stop() cannot mistake a recording that never
    // finished for one with status 0.
    int status = -1;

    // The connections form a chain: the panel's prepare request leads to recorder.prepare,
    // prepared starts the countdown, its end calls recorder.start, and recordingStarted moves the
    // panel on. Stopping goes back the same way, from stopRequested through the Stopping state to
    // completed, which sets done for the waiting methods.
    explicit Run(const LinuxVideoRecordingService::Setup& setup)
        : recorder(setup)
    {
        panel.presenter = [](QWidget* widget, QScreen*, const QRect& rect, bool) {
            widget->setGeometry(rect);
            widget->show();
            return QString();
        };
        // The options arrive by value so that the output path can be replaced. Each file gets a
        // unique name in this run's own temporary folder and is removed with it.
        QObject::connect(&panel, &VideoCapturePanel::prepareRequested, &recorder, [this](VideoRecordingOptions options) {
            options.outputPath = folder.filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".mp4"));
            recorder.prepare(options);
        });
        QObject::connect(&recorder, &VideoRecordingService::prepared, &panel, &VideoCapturePanel::beginCountdown);
        QObject::connect(&panel, &VideoCapturePanel::countdownFinished, &recorder, [this] {
            // Started before recorder.start(), so the time spent inside that call belongs to the
            // measured delay.
            countdownEnd.start();
            recorder.start();
        });
        QObject::connect(&recorder, &VideoRecordingService::recordingStarted, &panel, [this] {
            // Keeps the first notice only; a later one must not overwrite the start time.
            if (startMs < 0)
                startMs = countdownEnd.elapsed();
            panel.confirmRecordingStarted();
        });
        QObject::connect(&recorder, &VideoRecordingService::stateChanged, &panel, [this](VideoRecordingState state) {
            if (state == VideoRecordingState::Stopping)
                panel.confirmStopping();
        });
        QObject::connect(&panel, &VideoCapturePanel::stopRequested, &recorder, &VideoRecordingService::stop);
        QObject::connect(&panel, &VideoCapturePanel::pauseRequested, &recorder, &VideoRecordingService::pause);
        QObject::connect(&panel, &VideoCapturePanel::resumeRequested, &recorder, &VideoRecordingService::resume);
        QObject::connect(&recorder, &VideoRecordingService::completed, &panel, [this](VideoRecordingOutcome outcome) {
            status = outcome.status;
            done = true;
            panel.finish();
        });
    }

    bool toRecording()
    {
        // The recorder has to report itself available before its capabilities are handed to the
        // panel, and the panel needs them before it is asked to prepare.
        if (!waitFor([&] { return recorder.capabilities().available; }, 30000))
            return false;
        panel.setCapabilities(recorder.capabilities());
        panel.showForRegion(region, region.size(), QImage());
        panel.requestPrepare();
        // A recording that completes early also ends the wait, so a failure is noticed at once
        // instead of after 30 s. The final test of done then turns that case into false.
        return waitFor([&] { return panel.phase() == VideoCapturePanel::Recording || done; }, 30000) && !done;
    }

    // Needs a run that has reached recording. The panel only asks for the stop; success means the
    // recorder completed within 30 s with status 0.
    bool stop()
    {
        panel.stopRecording();
        return waitFor([&] { return done; }, 30000) && status == 0;
    }
};

// A bare x11grab of the same region: from its start to its first frame.
double bareStartMs(const QString& ffmpeg, const QString& display)
{
    QProcess plain;
    plain.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    // Frames leave as raw bgr0, 4 bytes per pixel, which the frame size below relies on.
    plain.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-f", "x11grab", "-framerate", QString::number(fps),
                         "-video_size", QStringLiteral("%1x%2").arg(region.width()).arg(region.height()), "-i",
                         QStringLiteral("%1+%2,%3").arg(display).arg(region.x()).arg(region.y()), "-frames:v", "3",
                         "-f", "rawvideo", "-pix_fmt", "bgr0", "pipe:1"});
    // One frame is 640 * 400 * 4 = 1,024,000 bytes. The pipe delivers it in pieces, so sizes are
    // added up and the clock is read once a whole frame has arrived.
    const qint64 frameBytes = qint64(region.width()) * region.height() * 4;
    qint64 seen = 0;
    double ms = -1;
    // If FFmpeg exits or stays silent for 10 s before a full frame, the loop ends and the result
    // remains -1.
    while (plain.waitForReadyRead(10000)) {
        seen += plain.readAllStandardOutput().size();
        if (seen >= frameBytes) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    // Timing stops at the first of the three requested frames, so the process may still be running
    // and is ended here, before the next recording starts.
    plain.kill();
    plain.waitForFinished(2000);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    prepareTestProcess();
    // The private X server must be up before QApplication is constructed, because that is when Qt
    // connects to the display.
    if (!startXvfb())
        return 1;
    QApplication app(argc, argv);
    const QString ffmpeg = findRuntimeTool("ffmpeg");
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "FFmpeg is needed\n");
        return 1;
    }
    QProcess pattern;
    pattern.start(QStringLiteral("/usr/bin/python3"),
                  {sourceFile("tests/platform/linux/data/movingpattern.py"), "0", "0", "1024", "700", "300", "noinput"});
    // readLine is reached only once output has arrived. Waiting for the "ready" line makes sure
    // nothing is recorded before the pattern reports itself.
    if (!pattern.waitForReadyRead(10000) || !pattern.readLine().startsWith("ready")) {
        std::fprintf(stderr, "the pattern window did not appear\n");
        return 1;
    }
    const QString display = qEnvironmentVariable("DISPLAY");

    LinuxVideoRecordingService::Setup setup;
    setup.script = sourceFile("src/platform/linux/helpers/reelwell.py");
    // The session here is a plain X server, so a Wayland session cannot be demanded.
    setup.requireWaylandSession = false;
    setup.probeTimeoutMs = 30000;

    // (a) CPU time over a 20 s recording.
    {
        // The block ends this run's panel and recorder before the start measurements begin.
        Run run(setup);
        if (!run.toRecording()) {
            std::fprintf(stderr, "the recording did not start\n");
            return 1;
        }
        wait(1000); // the encoder settles
        // Looked up once and used for both readings, so the difference refers to children of the
        // same helper.
        const qint64 helper = helperPid();
        const double ownBefore = ownCpuSeconds();
        const double ffmpegBefore = ffmpegCpuSeconds(helper);
        wait(recordSeconds * 1000);
        // Both counters are cumulative, so subtracting the earlier reading leaves only the 20 s
        // window; start-up and the settling second drop out. With 0.4 s here and 10 s in FFmpeg,
        // the printed ratio is 0.0400.
        const double own = ownCpuSeconds() - ownBefore;
        const double encoder = ffmpegCpuSeconds(helper) - ffmpegBefore;
        if (!run.stop()) {
            std::fprintf(stderr, "the recording did not finish\n");
            return 1;
        }
        std::printf("recording %d s of %dx%d at %d fps: program CPU %.3f s, helper's FFmpeg CPU %.3f s, ratio %.4f "
                    "(goal <= 0.05)\n",
                    recordSeconds, region.width(), region.height(), fps, own, encoder,
                    encoder > 0 ? own / encoder : -1.0);
    }

    // (b) From the end of the countdown to the first frame.
    std::vector<double> throughPanel;
    std::vector<double> bare;
    // Each round pairs a fresh panel run with a bare grab, so a change in machine load touches
    // both series. The recording is stopped before the bare grab starts, so the two do not
    // compete.
    for (int i = 0; i < startRuns; ++i) {
        Run run(setup);
        if (!run.toRecording() || !run.stop()) {
            std::fprintf(stderr, "a start run failed\n");
            return 1;
        }
        throughPanel.push_back(double(run.startMs));
        bare.push_back(bareStartMs(ffmpeg, display));
    }
    // A bare median that is not above zero prints -1 as the ratio instead of dividing by it.
    const double panelMs = median(throughPanel);
    const double bareMs = median(bare);
    std::printf("first frame after the countdown: %.1f ms (median of %d), bare x11grab: %.1f ms, ratio %.2f "
                "(goal <= 1.3)\n",
                panelMs, startRuns, bareMs, bareMs > 0 ? panelMs / bareMs : -1.0);

    // The pattern process is ended and waited for here, so its QProcess is not destroyed while
    // still running.
    pattern.kill();
    pattern.waitForFinished(2000);
    return 0;
}
