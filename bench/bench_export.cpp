// Times the video export against hand-written FFmpeg commands doing the same
// work, on a 60 s 1920x1080 30 fps recording made here:
//   (a) plain path, two cuts          vs one ffmpeg trim/concat encode
//   (b) composed path, background     vs an ffmpeg pad graph
//   (c) a segment at 50-55 s          vs ffmpeg with input seeking (best of 3,
//                                         the two taking turns)
//   (d) GIF of 5 s                     vs one palettegen/paletteuse line
// Goals: (a) <= 1.1x, (b) <= 2x, (c) <= 1.2x, (d) <= 2x wall time. For the
// GIF also: every frame shows the source frame of its exact time, its mean
// PSNR against that frame within 1 dB of the palette method's, its size at
// most 1.1x that GIF's; printed for both with each frame's offset to the
// source frame it matches best.
// Pass a folder to keep the recording between runs, and after it the rows
// to run ("abcd", all by default).

#include "app/runtimetools.h"
#include "document/background.h"
#include "video/mediaprobe.h"
#include "video/videoexportjob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <vector>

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

// The best of a few runs of each of two pieces of work, for the short rows:
// on a shared machine one run of two seconds varies by more than the
// difference being measured, and the load changes over the seconds the runs
// take, so the two take turns.
void bestOfAlternately(int runs, const std::function<bool()>& reference, const std::function<bool()>& ours,
                       Figures* referenceBest, Figures* oursBest)
{
    for (int run = 0; run < runs; ++run) {
        for (auto [work, best] : {std::pair{&reference, referenceBest}, std::pair{&ours, oursBest}}) {
            const Figures next = measure(*work);
            if (run == 0 || !next.ok || (best->ok && next.wall < best->wall))
                *best = next;
        }
    }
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

// The frames of a video decoded by FFmpeg as packed RGB of `size`, each as
// it stands in the file (none repeated or dropped for a frame rate), brought
// to that size by the filter `resample` ("%1" and "%2" for the sides).
std::vector<QByteArray> rgbFrames(const QStringList& input, QSize size,
                                  const QString& resample = QStringLiteral("scale=%1:%2:flags=lanczos"))
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(findRuntimeTool(QStringLiteral("ffmpeg")),
                  QStringList{"-v", "error", "-nostdin"} + input
                      + QStringList{"-vf", resample.arg(size.width()).arg(size.height()), "-fps_mode", "passthrough",
                                    "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    process.waitForFinished(-1);
    const QByteArray all = process.readAllStandardOutput();
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 3;
    std::vector<QByteArray> frames;
    for (qsizetype at = 0; at + bytes <= all.size(); at += bytes)
        frames.push_back(all.mid(at, bytes));
    return frames;
}

double psnr(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 0.0;
    double sum = 0.0;
    const auto* p = reinterpret_cast<const uchar*>(a.constData());
    const auto* q = reinterpret_cast<const uchar*>(b.constData());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const int d = int(p[i]) - int(q[i]);
        sum += double(d * d);
    }
    const double mse = sum / double(a.size());
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// How the frames of a GIF at `gifFps` starting at source frame 0 of `source`
// (frames at `sourceFps`) match the source: the mean PSNR against the frame
// of each GIF frame's exact time, the mean against the best of the frames
// near it, and how many frames match best which neighbour.
struct GifQuality {
    qsizetype frames = 0;
    double exactPsnr = 0.0;
    double bestPsnr = 0.0;
    std::map<int, int> offsets;
};

GifQuality gifQuality(const std::vector<QByteArray>& gif, const std::vector<QByteArray>& source, int gifFps,
                      int sourceFps)
{
    GifQuality quality;
    quality.frames = qsizetype(gif.size());
    for (size_t k = 0; k < gif.size(); ++k) {
        const qint64 exact = qint64(k) * sourceFps / gifFps;
        double best = -1.0;
        int bestOffset = 0;
        for (int offset = -3; offset <= 3; ++offset) {
            const qint64 at = exact + offset;
            if (at < 0 || at >= qint64(source.size()))
                continue;
            const double value = psnr(gif[k], source[size_t(at)]);
            if (offset == 0)
                quality.exactPsnr += value;
            if (value > best) {
                best = value;
                bestOffset = offset;
            }
        }
        quality.bestPsnr += best;
        ++quality.offsets[bestOffset];
    }
    if (!gif.empty()) {
        quality.exactPsnr /= double(gif.size());
        quality.bestPsnr /= double(gif.size());
    }
    return quality;
}

void reportGif(const char* name, const GifQuality& quality, qint64 bytes)
{
    QStringList offsets;
    for (const auto& [offset, count] : quality.offsets)
        offsets << QStringLiteral("%1 frame(s): %2").arg(offset, 0, 10).arg(count);
    std::printf("%-28s %lld frames, PSNR at the exact time %.2f dB, best near it %.2f dB, %lld bytes; best match "
                "offset %s\n",
                name, qint64(quality.frames), quality.exactPsnr, quality.bestPsnr, bytes,
                qPrintable(offsets.join(QStringLiteral(", "))));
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
    const QString recordedPattern = QStringLiteral("testsrc2=size=1920x1080:rate=30");
    if (!QFile::exists(recording)) {
        std::printf("making the 60 s recording ...\n");
        std::fflush(stdout);
        if (!ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("%1:duration=60").arg(recordedPattern), "-f",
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

    const QString rows = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("abcd");
    VideoPresentation framed;
    framed.background.enabled = true;
    framed.background.padding = 64;
    const BackgroundLayout layout = backgroundLayout(media.displaySize, framed.background);
    const QSize canvas((layout.canvasSize.width() + 1) & ~1, (layout.canvasSize.height() + 1) & ~1);
    // The reference's background: the picture padded to the canvas.
    const QString padGraph = QStringLiteral("[0:v:0]pad=%1:%2:%3:%4:color=0x334455[v]")
                                 .arg(canvas.width())
                                 .arg(canvas.height())
                                 .arg(layout.imageRect.x())
                                 .arg(layout.imageRect.y());

    // (a) two cuts, plain path.
    if (rows.contains(QLatin1Char('a'))) {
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
    }

    // (b) 20 s with a background, composed path.
    if (rows.contains(QLatin1Char('b'))) {    const Figures composedOurs = measure([&] {
        return runJob([&](VideoExportJob& job) {
            return job.start(recording, target("b.mp4"), {{0, 20000}}, media, {}, framed, {}, options, {});
        });
    });
    const Figures composedReference = measure([&] {
        QStringList arguments{"-v", "error", "-nostdin", "-y", "-t", "20", "-i", recording, "-filter_complex_threads",
                              "2", "-filter_complex",
                              padGraph,
                              "-map", "[v]", "-map", "0:a:0"};
        return ffmpeg(arguments + encodeTail(target("b-ref.mp4"), true));
    });
    report("(b) composed, background", composedOurs, composedReference, 2.0);
    }

    // (c) one late segment, both paths, against input seeking; best of three.
    if (rows.contains(QLatin1Char('c'))) {
    // The export of the segment at 50-55 s into `name` with `look`.
    const auto lateExport = [&](const char* name, const VideoPresentation& look) {
        return std::function<bool()>([&, name] {
            return runJob([&](VideoExportJob& job) {
                return job.start(recording, target(name), {{50000, 55000}}, media, {}, look, {}, options, {});
            });
        });
    };
    Figures lateReference;
    Figures latePlain;
    bestOfAlternately(
        3,
        [&] {
            QStringList arguments{"-v", "error", "-nostdin", "-y", "-ss", "50", "-t", "5", "-i", recording,
                                  "-map", "0:v:0", "-map", "0:a:0"};
            return ffmpeg(arguments + encodeTail(target("c-ref.mp4"), true));
        },
        lateExport("c-plain.mp4", plainLook), &lateReference, &latePlain);
    report("(c) late segment, plain", latePlain, lateReference, 1.2);
    Figures lateComposedReference;
    Figures lateComposed;
    bestOfAlternately(
        3,
        [&] {
            QStringList arguments{"-v", "error", "-nostdin", "-y", "-ss", "50", "-t", "5", "-i", recording,
                                  "-filter_complex_threads", "2", "-filter_complex",
                                  padGraph,
                                  "-map", "[v]", "-map", "0:a:0"};
            return ffmpeg(arguments + encodeTail(target("c-ref2.mp4"), true));
        },
        lateExport("c-composed.mp4", framed), &lateComposedReference, &lateComposed);
    report("(c) late segment, composed", lateComposed, lateComposedReference, 1.2);
    }
    if (!rows.contains(QLatin1Char('d')))
        return 0;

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

    // The GIFs against the source frames of the range, scaled alike: as
    // FFmpeg scales a video (the 4:2:0 planes, then RGB, as the palette
    // method does), second, in RGB after the conversion at full size (as a
    // composition, which draws in RGB, must), and third by zimg straight
    // from the 4:2:0 planes to RGB of the GIF's size, every channel at full
    // resolution (the recording is BT.601, limited range, untagged). The
    // first keeps the chroma at half the GIF's size and repeats each sample
    // over four pixels, so it favours a GIF made the same way; the third
    // keeps every channel at the GIF's full size. Last, against the pattern
    // as it was drawn, in RGB before its 4:2:0 encoding: what was on the
    // screen, which no decoder's choices favour.
    const QSize gifSize(640, 360);
    const std::vector<QByteArray> oursFrames = rgbFrames({"-i", target("d.gif")}, gifSize);
    const std::vector<QByteArray> theirFrames = rgbFrames({"-i", target("d-ref.gif")}, gifSize);
    const qint64 oursBytes = QFileInfo(target("d.gif")).size();
    const qint64 referenceBytes = QFileInfo(target("d-ref.gif")).size();
    const QStringList recordedRange{"-ss", "20", "-t", "5.2", "-i", recording};
    const struct {
        const char* name;
        QStringList input;
        QString resample;
    } references[] = {
        {"as 4:2:0 planes", recordedRange, QStringLiteral("scale=%1:%2:flags=lanczos")},
        {"in RGB", recordedRange, QStringLiteral("format=rgb24,scale=%1:%2:flags=lanczos")},
        {"by zimg to full-resolution RGB", recordedRange,
         QStringLiteral("zscale=w=%1:h=%2:filter=lanczos:matrixin=470bg:rangein=limited,format=gbrp")},
        {"from the pattern as drawn, before encoding",
         {"-f", "lavfi", "-i", QStringLiteral("%1:duration=25.2").arg(recordedPattern)},
         QStringLiteral("trim=start=20,setpts=PTS-STARTPTS,format=rgb24,scale=%1:%2:flags=lanczos")},
    };
    for (const auto& reference : references) {
        const std::vector<QByteArray> sourceFrames = rgbFrames(reference.input, gifSize, reference.resample);
        if (sourceFrames.empty()) {
            std::printf("against source frames scaled %s: no frames (no such filter in this FFmpeg?)\n",
                        reference.name);
            continue;
        }
        const GifQuality oursQuality = gifQuality(oursFrames, sourceFrames, 15, 30);
        const GifQuality referenceQuality = gifQuality(theirFrames, sourceFrames, 15, 30);
        std::printf("against source frames scaled %s:\n", reference.name);
        reportGif("(d) gif, ours", oursQuality, oursBytes);
        reportGif("(d) gif, palette method", referenceQuality, referenceBytes);
        std::printf("(d) gif: PSNR %+.2f dB against the palette method's (goal >= -1), size %.2fx (goal <= 1.1), "
                    "%d of %lld frames off their exact time (goal 0)\n",
                    oursQuality.exactPsnr - referenceQuality.exactPsnr,
                    referenceBytes > 0 ? double(oursBytes) / double(referenceBytes) : 0.0,
                    int(oursQuality.frames - (oursQuality.offsets.count(0) ? oursQuality.offsets.at(0) : 0)),
                    qint64(oursQuality.frames));
    }
    return 0;
}
