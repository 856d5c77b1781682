// Times the waveform analysis of an audio row on a 60-minute 48 kHz mono AAC
// track (made once with FFmpeg and kept beside this program), against
//   (a) FFmpeg decoding the same audio alone, one thread, to the null muxer;
//   (b) the row's own FFmpeg command with its standard output thrown away.
// (b) is what the analysis cannot avoid: the filter chain prints every block.
// Goals: setMedia to peaksReady <= 1.15x (b) and <= 4x (a), well inside the
// analysis's own time limit. Prints wall and CPU time, peak memory and both
// ratios; each keeps the fastest of three runs ("--rounds N": of N).

#include "app/runtimetools.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoaudiotrack_p.h"
#include "video/mediainput.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace glimmora;

namespace {

constexpr qint64 kDurationMs = 3'600'000;

struct Figures {
    double wall = 0.0;      // seconds
    double ownCpu = 0.0;    // seconds of this process
    double childCpu = 0.0;  // seconds of FFmpeg
    bool ok = false;
};

double seconds(const timeval& user, const timeval& system)
{
    return double(user.tv_sec + system.tv_sec) + double(user.tv_usec + system.tv_usec) / 1e6;
}

double cpuOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime, usage.ru_stime);
}

long peakKilobytes(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

Figures measure(const std::function<bool()>& work)
{
    const double own = cpuOf(RUSAGE_SELF);
    const double children = cpuOf(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    Figures figures;
    figures.ok = work();
    figures.wall = double(clock.nsecsElapsed()) / 1e9;
    figures.ownCpu = cpuOf(RUSAGE_SELF) - own;
    figures.childCpu = cpuOf(RUSAGE_CHILDREN) - children;
    return figures;
}

// Keeps the faster of two runs.
void keepBest(Figures& best, const Figures& next)
{
    if (!next.ok)
        best.ok = false;
    else if (best.ok && next.wall < best.wall)
        best = next;
}

bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(findRuntimeTool(QStringLiteral("ffmpeg")), arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool analyse(const QString& track)
{
    VideoAudioTrack row(nullptr);
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&row, &VideoAudioTrack::peaksReady, &loop, [&] {
        ok = true;
        loop.quit();
    });
    QObject::connect(&row, &VideoAudioTrack::analysisFailed, &loop, [&](const QString& message) {
        std::fprintf(stderr, "analysis failed: %s\n", qPrintable(message));
        loop.quit();
    });
    row.setMedia(track, kDurationMs, true, 0);
    if (row.isAnalysing())
        loop.exec();
    return ok && row.peaks().size() == detail::waveformBucketCount(kDurationMs);
}

void line(const char* name, const Figures& figures)
{
    std::printf("%-34s %7.2f s wall | cpu %6.2f s FFmpeg + %5.2f s own%s\n", name, figures.wall, figures.childCpu,
                figures.ownCpu, figures.ok ? "" : "  FAILED RUN");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 3;
    const QStringList arguments = app.arguments();
    const qsizetype roundsAt = arguments.indexOf(QStringLiteral("--rounds"));
    if (roundsAt > 0 && roundsAt + 1 < arguments.size())
        rounds = std::max(1, arguments.at(roundsAt + 1).toInt());

    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    QDir().mkpath(folder);
    const QString track = QDir(folder).filePath(QStringLiteral("waveform-60min-48k-mono.m4a"));
    if (!QFile::exists(track)) {
        std::printf("making the 60-minute AAC track (once) ...\n");
        std::fflush(stdout);
        const QString partial = track + QStringLiteral(".part.m4a");
        if (!ffmpeg({"-y", "-nostdin", "-f", "lavfi", "-i",
                     "sine=frequency=220:sample_rate=48000:duration=3600,volume='0.2+0.8*abs(sin(t/7))':eval=frame",
                     "-ac", "1", "-c:a", "aac", "-b:a", "128k", partial})
            || !QFile::rename(partial, track)) {
            std::fprintf(stderr, "cannot make the track\n");
            return 1;
        }
    }
    const QString canonical = QFileInfo(track).canonicalFilePath();
    std::printf("track: %s (%.1f MB)\n", qPrintable(canonical), double(QFileInfo(track).size()) / 1e6);

    // Read the file once, so that every run finds it in the page cache.
    ffmpeg({"-nostdin", "-i", canonical, "-map", "0:a:0", "-c", "copy", "-f", "null", "-"});

    QStringList decodeOnly{"-hide_banner", "-nostats", "-nostdin", "-threads", "1"};
    decodeOnly << mediaInputOptions() << "-i" << canonical << "-map" << "0:a:0" << "-vn" << "-sn" << "-dn" << "-f"
               << "null" << "-";
    const QStringList analysisCommand = detail::waveformAnalysisArguments(canonical, 0, kDurationMs);
    const auto decodeRun = [&] { return measure([&] { return ffmpeg(decodeOnly); }); };
    const auto commandRun = [&] { return measure([&] { return ffmpeg(analysisCommand); }); };
    const auto rowRun = [&] { return measure([&] { return analyse(canonical); }); };

    // The three take turns, so that a change in the machine's load meets
    // all of them alike; each keeps its fastest run.
    const long peakBefore = peakKilobytes(RUSAGE_SELF);
    Figures decode = decodeRun();
    Figures command = commandRun();
    Figures row = rowRun();
    for (int round = 1; round < rounds; ++round) {
        keepBest(decode, decodeRun());
        keepBest(command, commandRun());
        keepBest(row, rowRun());
    }
    const long peakAfter = peakKilobytes(RUSAGE_SELF);

    line("(a) FFmpeg decoding alone", decode);
    line("(b) the analysis command, no reader", command);
    line("row: setMedia to peaksReady", row);
    std::printf("peak memory: this process %.1f MB (%.1f MB more during the analysis), FFmpeg %.1f MB\n",
                double(peakAfter) / 1024.0, double(peakAfter - peakBefore) / 1024.0,
                double(peakKilobytes(RUSAGE_CHILDREN)) / 1024.0);
    const double overCommand = command.wall > 0 ? row.wall / command.wall : 0.0;
    const double overDecode = decode.wall > 0 ? row.wall / decode.wall : 0.0;
    std::printf("ratio to (b): %.3f (goal <= 1.15)%s\n", overCommand, overCommand <= 1.15 ? "" : "  MISSED");
    std::printf("ratio to (a): %.3f (goal <= 4)%s\n", overDecode, overDecode <= 4.0 ? "" : "  MISSED");
    std::printf("time limit of the analysis: %d s\n", detail::waveformAnalysisLimitMs(kDurationMs) / 1000);
    return decode.ok && command.ok && row.ok ? 0 : 1;
}
