// The screen recording's Wayland sources on a real headless KWin (with a
// PipeWire of its own, for its screen cast) showing a moving pattern window:
// how many frames framesnare's screen cast and area stream each deliver
// against those due at 30 fps, for three area sizes, with its CPU time and
// the machine's load; and
// one 5 s recording through the helper of the source tree, with the frames
// the MP4 holds that differ from the one before (those the compositor really
// delivered; the rest repeat to keep the constant rate).

#include "support/kwincompositor.h"
#include "support/testsession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include <unistd.h>

using namespace glimmora::test;

namespace {

// Starts a KWin compositor with a moving window, runs framesnare directly for each mode and area
// size, then records two sizes through the Python helper and prints a line for each run.
// streamArea counts raw bytes from a pipe, while recordThroughHelper exchanges JSON lines with the
// helper and afterwards has FFmpeg tools count the frames of the finished MP4. The runs follow one
// another, so they do not compete for the machine. The largest area equals the output size set
// here.
const QSize outputSize(1024, 768);
constexpr int fps = 30;
constexpr int streamSeconds = 5;

QString framesnare()
{
    return QStringLiteral(GLIMMORA_BUILD_DIR "/src/platform/linux/helpers/framesnare");
}

// User and system CPU seconds of a process that has not been reaped yet.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The second field is the process name in parentheses and may itself hold spaces or brackets,
    // so splitting starts after the last closing one. Index 0 is then field 3, which makes 11 and
    // 12 the user and system ticks. At 100 ticks a second, 150 + 50 ticks are 2 s.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

QByteArray load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray("unknown");
}

void streamArea(const KWinCompositor& kwin, const QString& mode, const QSize& size)
{
    QProcess stream;
    stream.setProcessEnvironment(kwin.clientEnvironment());
    stream.start(framesnare(), {mode, "0", "0", QString::number(size.width()), QString::number(size.height()),
                                QString::number(size.width()), QString::number(size.height()), QString::number(fps),
                                "0"});
    if (!stream.waitForStarted(5000)) {
        std::printf("framesnare did not start\n");
        return;
    }
    // Frames arrive raw at four bytes a pixel, so 320x240 takes 307200 bytes and the byte count
    // alone gives the number of frames.
    const qint64 frameBytes = qint64(size.width()) * size.height() * 4;
    qint64 bytes = 0;
    // Starts once the process runs, so launching it is left out, but the wait for its first frame
    // counts.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < streamSeconds * 1000 && stream.state() == QProcess::Running) {
        // The short wait lets the loop end on time even if no frame comes. Reading at once keeps
        // the data from piling up: 1024x768 at 30 fps is about 94 MB a second.
        stream.waitForReadyRead(100);
        bytes += stream.readAllStandardOutput().size();
    }
    const double seconds = clock.elapsed() / 1000.0;
    // Must be read before the kill below, since the /proc entry goes once the process has been
    // reaped.
    const double cpu = cpuSeconds(stream.processId());
    const QString name = mode == QLatin1String("--area-v1") ? QStringLiteral("screenshots") : QStringLiteral("screen cast");
    // An early end is reported with the exit code instead of a rate, which would not cover the
    // full time.
    if (stream.state() != QProcess::Running) {
        std::printf("%-11s %4dx%-4d  ended after %.1f s with %d, %lld frames\n", qPrintable(name), size.width(),
                    size.height(), seconds, stream.exitCode(), bytes / frameBytes);
        return;
    }
    stream.kill();
    stream.waitForFinished(3000);
    // The whole-number division drops a frame that was only partly read.
    const double delivered = double(bytes / frameBytes);
    // The frames due follow from the measured time, not the nominal 5 s. 140 frames in 5.0 s are
    // 28 fps of 150 due, and 2 s of CPU in that time print as 40% of one core.
    std::printf("%-11s %4dx%-4d  %5.0f frames of %4.0f due (%4.1f fps), framesnare CPU %.2f s (%.0f%%)\n",
                qPrintable(name), size.width(), size.height(), delivered, seconds * fps, delivered / seconds, cpu,
                100 * cpu / seconds);
}

// Returns an empty object if no complete line came in time or the line is no JSON object; callers
// take that as the end. The timeout applies to one event, not to a whole wait.
QJsonObject nextEvent(QProcess& helper, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!helper.canReadLine() && clock.elapsed() < timeoutMs)
        helper.waitForReadyRead(100);
    return QJsonDocument::fromJson(helper.readLine()).object();
}

void recordThroughHelper(const KWinCompositor& kwin, const QSize& size)
{
    // Removes the MP4 when the function returns, so both counting processes below have to finish
    // before that.
    QTemporaryDir directory;
    const QString target = directory.filePath("bench.mp4");
    QProcess helper;
    helper.setProcessEnvironment(kwin.clientEnvironment());
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.start("/usr/bin/python3", {QStringLiteral(GLIMMORA_SOURCE_DIR "/src/platform/linux/helpers/reelwell.py"),
                                      "--record"});
    // Region and output size are equal, so no scaling is asked for. The helper is given the same
    // framesnare binary that streamArea measures.
    const QJsonObject prepare{{"command", "prepare"}, {"cursor", false}, {"region", QJsonArray{0, 0, size.width(),
                                                                                               size.height()}},
                              {"outputSize", QJsonArray{size.width(), size.height()}}, {"outputPath", target},
                              {"fps", fps}, {"areaWorker", framesnare()}};
    // A line break ends a command, so the JSON must be compact; the indented form would spread
    // over several lines.
    helper.write(QJsonDocument(prepare).toJson(QJsonDocument::Compact) + "\n{\"command\":\"start\"}\n");
    QJsonObject event;
    // Skips other events until recording is reported, so the 5 s below do not include the
    // preparation.
    do {
        event = nextEvent(helper, 20000);
    } while (!event.isEmpty() && event.value("event") != QLatin1String("recording"));
    if (event.isEmpty()) {
        std::printf("the helper did not start recording\n");
        return;
    }
    // Blocking here is harmless to the recording, which runs in the helper's process.
    QThread::msleep(streamSeconds * 1000);
    helper.write("{\"command\":\"stop\"}\n");
    do {
        event = nextEvent(helper, 60000);
    } while (!event.isEmpty() && event.value("event") != QLatin1String("completed")
             && event.value("event") != QLatin1String("error"));
    helper.closeWriteChannel();
    helper.waitForFinished(10000);
    if (event.value("event") != QLatin1String("completed")) {
        std::printf("the recording failed: %s\n", qPrintable(event.value("message").toString()));
        return;
    }
    // Frames that differ from the one before them, as FFmpeg's decimation
    // filter sees them.
    QProcess count;
    // The low thresholds let a small change count as a new picture. The vfr mode keeps FFmpeg from
    // filling the dropped frames in again, which would spoil the count.
    count.start("ffmpeg", {"-v", "error", "-i", target, "-vf", "mpdecimate=hi=64:lo=32:frac=0.01:max=0", "-fps_mode",
                           "vfr", "-f", "framemd5", "-"});
    count.waitForFinished(60000);
    // framemd5 writes one line per frame beginning with stream number 0. Its header lines start
    // with # and come first, so the first frame also has a line break before it.
    const int distinct = int(count.readAllStandardOutput().count("\n0,"));
    QProcess total;
    // Decodes the stream to count every frame, repeats included. With 150 frames and 140 new ones,
    // the line below prints 28.0 fps.
    total.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", target});
    total.waitForFinished(60000);
    const int frames = total.readAllStandardOutput().trimmed().toInt();
    std::printf("recording %4dx%-4d %d s: %d frames in the MP4, %d of them new pictures (%.1f fps)\n", size.width(),
                size.height(), streamSeconds, frames, distinct, distinct / double(streamSeconds));
}

} // namespace

int main(int argc, char** argv)
{
    // This program can also be started as the pattern window itself; a result of 0 or more is then
    // its exit code and no benchmark runs.
    const int pattern = runPatternWindowIfRequested(argc, argv);
    if (pattern >= 0)
        return pattern;
    prepareTestProcess();
    QGuiApplication app(argc, argv);
    KWinCompositor kwin(outputSize);
    kwin.setScreencastEnabled(true);
    QString error;
    // The window needs the running compositor, so it is tried only after start succeeds; both
    // report through the same string.
    if (!kwin.start(&error) || !kwin.showMovingPatternWindow(&error)) {
        std::fprintf(stderr, "KWin: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("framesnare's sources at %d fps for %d s, a moving full-screen window on a %dx%d output (load %s):\n",
                fps, streamSeconds, outputSize.width(), outputSize.height(), load().constData());
    for (const QString mode : {"--screencast-v1", "--area-v1"}) {
        for (const QSize size : {QSize(320, 240), QSize(640, 480), QSize(1024, 768)})
            streamArea(kwin, mode, size);
    }
    for (const QSize size : {QSize(640, 480), QSize(1024, 768)})
        recordThroughHelper(kwin, size);
    // Compared with the load printed at the start, this helps to tell a busy machine from a slow
    // source.
    std::printf("load afterwards %s\n", load().constData());
    return 0;
}
