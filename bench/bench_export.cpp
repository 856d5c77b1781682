// Times the video export against hand-written FFmpeg commands doing the same
// work, on a 60 s 1920x1080 30 fps recording made here:
//   (a) plain path, two cuts          vs one ffmpeg trim/concat encode
//   (b) composed path, background     vs an ffmpeg pad graph
//   (c) a segment at 50-55 s          vs ffmpeg with input seeking (best of 3)
//   (d) GIF of 5 s                     vs one palettegen/paletteuse line
// Goals: (a) <= 1.1x, (b) <= 2x, (c) <= 1.2x, (d) <= 2x wall time.
// Pass a folder to keep the recording between runs.

#include "app/runtimetools.h"
#include "document/background.h"
#include "video/mediaprobe.h"
#include "video/videoexportjob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace glimmora;

namespace {

struct Figures {
    double wall = 0.0; // seconds
    double cpu = 0.0;  // seconds of this process and its children
    bool ok = false;
};

double cpuSeconds()
{
    double total = 0.0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

Figures measure(const std::function<bool()>& work)
{
    const double cpu = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    Figures figures;
    figures.ok = work();
    figures.wall = double(clock.nsecsElapsed()) / 1e9;
    figures.cpu = cpuSeconds() - cpu;
    return figures;
}

// The best of a few runs, for the short rows: on a shared machine one run of
// two seconds varies by more than the difference being measured.
Figures bestOf(int runs, const std::function<bool()>& work)
{
    Figures best = measure(work);
    for (int run = 1; run < runs; ++run) {
        const Figures next = measure(work);
        if (!next.ok)
            return next;
        if (next.wall < best.wall)
            best = next;
    }
    return best;
}

bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(findRuntimeTool(QStringLiteral("ffmpeg")), arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool runJob(const std::function<bool(VideoExportJob&)>& start)
{
    VideoExportJob job;
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&job, &VideoExportJob::completed, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(&job, &VideoExportJob::failed, &loop, [&](const QString& message) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(message));
        loop.quit();
    });
    if (!start(job))
        return false;
    loop.exec();
    return ok;
}

void report(const char* name, const Figures& ours, const Figures& reference, double goal)
{
    const double ratio = reference.wall > 0.0 ? ours.wall / reference.wall : 0.0;
    std::printf("%-28s export %7.2f s wall %7.2f s cpu | ffmpeg %7.2f s wall %7.2f s cpu | ratio %.2f (goal <= %.1f)%s\n",
                name, ours.wall, ours.cpu, reference.wall, reference.cpu, ratio, goal,
                ours.ok && reference.ok ? "" : "  FAILED RUN");
}

QStringList encodeTail(const QString& output, bool sound)
{
    QStringList arguments;
    if (sound)
        arguments << "-c:a" << "aac" << "-b:a" << "192k";
    arguments << "-c:v" << "libx264" << "-threads" << "2" << "-preset" << "veryfast" << "-crf" << "18"
              << "-pix_fmt" << "yuv420p" << "-movflags" << "+faststart" << "-f" << "mp4" << output;
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    QDir().mkpath(folder);
    const QString recording = QDir(folder).filePath(QStringLiteral("bench-recording.mp4"));
    if (!QFile::exists(recording)) {
        std::printf("making the 60 s recording ...\n");
        std::fflush(stdout);
        if (!ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60", "-f",
                     "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset",
                     "veryfast", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", recording})) {
            std::fprintf(stderr, "cannot make the recording\n");
            return 1;
        }
    }
    QProcess probe;
    probe.start(findRuntimeTool(QStringLiteral("ffprobe")), videoProbeArguments(recording));
    probe.waitForFinished(-1);
    VideoMediaInfo media;
    QString error;
    if (!parseVideoProbe(probe.readAllStandardOutput(), &media, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString out = QDir(folder).filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const auto target = [&](const char* name) { return QDir(out).filePath(QLatin1String(name)); };
    const VideoPresentation plainLook;
    const VideoExportOptions options;

    // (a) two cuts, plain path.
    const QList<VideoSegment> cuts{{0, 20000}, {30000, 50000}};
    const Figures plainOurs = measure([&] {
        return runJob([&](VideoExportJob& job) {
            return job.start(recording, target("a.mp4"), cuts, media, {}, plainLook, {}, options, {});
        });
    });
    const Figures plainReference = measure([&] {
        QStringList arguments{"-v", "error", "-nostdin", "-y", "-i", recording, "-filter_complex_threads", "2",
                              "-filter_complex",
                              "[0:v:0]trim=start=0:end=20,setpts=PTS-STARTPTS[v0];"
                              "[0:a:0]atrim=start=0:end=20,asetpts=PTS-STARTPTS[a0];"
                              "[0:v:0]trim=start=30:end=50,setpts=PTS-STARTPTS[v1];"
                              "[0:a:0]atrim=start=30:end=50,asetpts=PTS-STARTPTS[a1];"
                              "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]",
                              "-map", "[v]", "-map", "[a]"};
        return ffmpeg(arguments + encodeTail(target("a-ref.mp4"), true));
    });
    report("(a) plain, two cuts", plainOurs, plainReference, 1.1);

    // (b) 20 s with a background, composed path.
    VideoPresentation framed;
    framed.background.enabled = true;
    framed.background.padding = 64;
    const BackgroundLayout layout = backgroundLayout(media.displaySize, framed.background);
    const QSize canvas((layout.canvasSize.width() + 1) & ~1, (layout.canvasSize.height() + 1) & ~1);
    const Figures composedOurs = measure([&] {
        return runJob([&](VideoExportJob& job) {
            return job.start(recording, target("b.mp4"), {{0, 20000}}, media, {}, framed, {}, options, {});
        });
    });
    const Figures composedReference = measure([&] {
        QStringList arguments{"-v", "error", "-nostdin", "-y", "-t", "20", "-i", recording, "-filter_complex_threads",
                              "2", "-filter_complex",
                              QStringLiteral("[0:v:0]pad=%1:%2:%3:%4:color=0x334455[v]")
                                  .arg(canvas.width())
                                  .arg(canvas.height())
                                  .arg(layout.imageRect.x())
                                  .arg(layout.imageRect.y()),
                              "-map", "[v]", "-map", "0:a:0"};
        return ffmpeg(arguments + encodeTail(target("b-ref.mp4"), true));
    });
    report("(b) composed, background", composedOurs, composedReference, 2.0);

    // (c) one late segment, both paths, against input seeking; best of three.
    const Figures lateReference = bestOf(3, [&] {
        QStringList arguments{"-v", "error", "-nostdin", "-y", "-ss", "50", "-t", "5", "-i", recording,
                              "-map", "0:v:0", "-map", "0:a:0"};
        return ffmpeg(arguments + encodeTail(target("c-ref.mp4"), true));
    });
    const Figures latePlain = bestOf(3, [&] {
        return runJob([&](VideoExportJob& job) {
            return job.start(recording, target("c-plain.mp4"), {{50000, 55000}}, media, {}, plainLook, {}, options, {});
        });
    });
    report("(c) late segment, plain", latePlain, lateReference, 1.2);
    const Figures lateComposedReference = bestOf(3, [&] {
        QStringList arguments{"-v", "error", "-nostdin", "-y", "-ss", "50", "-t", "5", "-i", recording,
                              "-filter_complex_threads", "2", "-filter_complex",
                              QStringLiteral("[0:v:0]pad=%1:%2:%3:%4:color=0x334455[v]")
                                  .arg(canvas.width())
                                  .arg(canvas.height())
                                  .arg(layout.imageRect.x())
                                  .arg(layout.imageRect.y()),
                              "-map", "[v]", "-map", "0:a:0"};
        return ffmpeg(arguments + encodeTail(target("c-ref2.mp4"), true));
    });
    const Figures lateComposed = bestOf(3, [&] {
        return runJob([&](VideoExportJob& job) {
            return job.start(recording, target("c-composed.mp4"), {{50000, 55000}}, media, {}, framed, {}, options,
                             {});
        });
    });
    report("(c) late segment, composed", lateComposed, lateComposedReference, 1.2);

    // (d) a GIF of 5 s at 15 fps, 640 px.
    const VideoGifOptions gif{20000, 25000, 640, 15, true};
    const Figures gifOurs = measure([&] {
        return runJob([&](VideoExportJob& job) {
            return job.startGif(recording, target("d.gif"), {{0, 60000}}, media, {}, plainLook, {}, gif, {});
        });
    });
    const Figures gifReference = measure([&] {
        return ffmpeg({"-v", "error", "-nostdin", "-y", "-ss", "20", "-t", "5", "-i", recording, "-filter_complex",
                       "fps=15,scale=640:-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop",
                       "0", target("d-ref.gif")});
    });
    report("(d) gif", gifOurs, gifReference, 2.0);
    return 0;
}
