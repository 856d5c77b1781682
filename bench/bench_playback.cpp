// Playback of an edited recording in the real editor (offscreen) against a
// plain QMediaPlayer that plays the same ranges with seeks of its own.
//
// The recording: 20 s of 1920 x 1080 at 30 fps with a tone, encoded like the
// recorder's (libx264 with B-frames, GOP 60), with four cuts. Printed: frames
// shown against frames due, the gap at each cut (last frame before to first
// frame after), and the process CPU time of each run.

#include "app/mediabackend.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/videotimeline.h"

#include "benchloop.h"
#include "support/pulseaudioserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace glimmora;
using glimmora::bench::cpuSeconds;
using glimmora::bench::printThreadCpu;
using glimmora::bench::threadCpuByName;
using glimmora::bench::waitSleeping;

namespace {

// Source times in milliseconds, start included and end excluded, in ascending order. Four cuts of
// one second each lie between the five ranges, and both runs count frames and find cuts by index
// into this list.
const QList<VideoSegment> kKept{{0, 3000}, {4000, 7000}, {8000, 11000}, {12000, 15000}, {16000, 20000}};


// Returns the path on success and an empty string on failure, which is what main tests for.
QString makeRecording(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 {"-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=20",
                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "libx264",
                  "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac", "-b:a",
                  "160k", "-t", "20", path});
    // The wait is also false when ffmpeg could not be started, so a missing program ends in the
    // empty result too. The exit code means something only once the process has finished, hence
    // the order.
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// A default-constructed Run stands for a side that was not run: its empty thread maps make main
// leave out the per-thread table. CPU time is in seconds, wall time in milliseconds.
struct Run {
    int shown = 0;
    // Filled differently by the two runs: the editor's gaps go from the last frame before a cut to
    // the first after it, the plain player's from the seek call to the first frame at or past the
    // new range's start.
    std::vector<double> gapsMs;
    double cpu = 0;
    double wallMs = 0;
    std::map<std::string, double> threadsBefore;
    std::map<std::string, double> threadsAfter;
};

int kept()
{
    qint64 total = 0;
    for (const VideoSegment& s : kKept)
        total += s.endMs - s.startMs;
    // Frames due at 30 fps: the ranges add up to 16000 ms, so 16000 * 30 / 1000 = 480.
    return int(total * 30 / 1000);
}

// Which kept range a source time (ms) lies in, -1 for a cut.
int rangeOf(qint64 sourceMs)
{
    for (int i = 0; i < kKept.size(); ++i) {
        // With the end excluded, 2999 gives 0, 3000 and 3500 give -1, and 4000 gives 1.
        if (sourceMs >= kKept.at(i).startMs && sourceMs < kKept.at(i).endMs)
            return i;
    }
    return -1;
}

Run runEditor(const QString& path)
{
    Run run;
    VideoEditor editor;
    editor.resize(1200, 800);
    editor.show();
    QElapsedTimer clock;
    clock.start();
    if (!editor.openVideo(path)
        || !waitSleeping([&] { return editor.videoOpen() && editor.playback().hasFrame(); }, 60000)) {
        std::fprintf(stderr, "the editor did not open the recording\n");
        return run;
    }
    editor.timeline().commit(kKept, {}, editor.timeline().presentation, QStringLiteral("cuts"));
    editor.seek(0);
    // Wait for the frame of the seek, so that the start time read below is that of the picture
    // standing before playback begins.
    waitSleeping([&] { return !editor.playback().frameStale(); }, 10000);
    QMediaPlayer* player = editor.playback().player();

    qint64 lastStart = editor.playback().frameStartUs();
    int lastRange = 0;
    double lastAt = 0;
    QObject::connect(editor.playback().videoSink(), &QVideoSink::videoFrameChanged, &editor, [&] {
        const qint64 start = editor.playback().frameStartUs();
        // The sink can announce the same frame again; only a new start time counts as a shown
        // frame, and only while the player plays.
        if (start == lastStart || player->playbackState() != QMediaPlayer::PlayingState)
            return;
        lastStart = start;
        ++run.shown;
        const double now = clock.nsecsElapsed() / 1e6;
        const int range = rangeOf(start / 1000);
        // Frame times are in microseconds, range bounds in milliseconds. A frame at 2966 ms
        // followed by one at 4000 ms moves from range 0 to 1 and records one gap. A frame inside a
        // cut has range -1: it still counts as shown and moves lastAt, but leaves lastRange alone.
        if (range > lastRange)
            run.gapsMs.push_back(now - lastAt);
        if (range >= 0)
            lastRange = range;
        lastAt = now;
    });
    // The baselines are taken after opening, cutting and seeking, so the figures cover playback
    // alone.
    run.threadsBefore = threadCpuByName();
    const double cpu = cpuSeconds();
    const double wall = clock.nsecsElapsed() / 1e6;
    editor.togglePlayback();
    // Playing has to be seen first: the second wait is for any other state and would end at once
    // if playback had not begun.
    waitSleeping([&] { return player->playbackState() == QMediaPlayer::PlayingState; }, 10000);
    waitSleeping([&] { return player->playbackState() != QMediaPlayer::PlayingState; }, 60000);
    run.cpu = cpuSeconds() - cpu;
    run.wallMs = clock.nsecsElapsed() / 1e6 - wall;
    run.threadsAfter = threadCpuByName();
    return run;
}

Run runPlain(const QString& path)
{
    Run run;
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoOutput(&sink);
    QElapsedTimer clock;
    clock.start();
    int range = 0;
    // Start time of the first valid frame, taken as the zero of source time; -1 until one has
    // arrived.
    qint64 offsetUs = -1;
    // Clock time of the seek in progress, -1 when none is. The frame handler clears it and the
    // timer below sets it.
    double seekAt = -1;
    bool playing = false;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &player, [&](const QVideoFrame& frame) {
        if (!frame.isValid())
            return;
        if (offsetUs < 0)
            offsetUs = frame.startTime();
        // Converted before the check for playing, so each valid frame bears the cost of toImage,
        // including those not counted.
        const QImage image = frame.toImage();
        if (!playing || image.isNull())
            return;
        const qint64 sourceMs = (frame.startTime() - offsetUs) / 1000;
        if (seekAt >= 0) {
            // Frames still coming from before the target neither end the gap nor count: after the
            // seek to the second range, one at 3966 ms is dropped and one at 4000 ms ends the
            // wait.
            if (sourceMs < kKept.at(range).startMs)
                return;
            run.gapsMs.push_back(clock.nsecsElapsed() / 1e6 - seekAt);
            seekAt = -1;
        }
        ++run.shown;
    });
    QTimer follow;
    follow.setInterval(10);
    follow.setTimerType(Qt::PreciseTimer);
    QObject::connect(&follow, &QTimer::timeout, &player, [&] {
        // No further range change while a seek is pending; the next one waits until a frame of the
        // current range has arrived.
        if (seekAt >= 0 || player.position() < kKept.at(range).endMs)
            return;
        // Past the last range, clearing the flag is what ends the wait in the function's main
        // flow.
        if (range + 1 >= kKept.size()) {
            player.pause();
            playing = false;
            return;
        }
        ++range;
        seekAt = clock.nsecsElapsed() / 1e6;
        // At 30 fps a frame starts on each whole second and lasts about 33 ms, so 4001 still lies
        // in the frame that starts at 4000.
        player.setPosition(kKept.at(range).startMs + 1);
    });
    player.setSource(QUrl::fromLocalFile(path));
    waitSleeping([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }, 60000);
    player.pause();
    // Pausing the loaded player brings up a first frame, which sets the time offset before
    // anything is measured.
    waitSleeping([&] { return offsetUs >= 0; }, 10000);
    run.threadsBefore = threadCpuByName();
    const double cpu = cpuSeconds();
    const double wall = clock.nsecsElapsed() / 1e6;
    playing = true;
    player.play();
    follow.start();
    waitSleeping([&] { return !playing || player.playbackState() != QMediaPlayer::PlayingState; }, 60000);
    run.cpu = cpuSeconds() - cpu;
    run.wallMs = clock.nsecsElapsed() / 1e6 - wall;
    run.threadsAfter = threadCpuByName();
    return run;
}

QString gaps(const std::vector<double>& values)
{
    QStringList list;
    for (double v : values)
        list << QString::number(v, 'f', 0);
    return list.join(QStringLiteral(", "));
}

// The figures of frame work grow with the machine's load: it is printed
// with them.
void printLoad()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average: %s\n", load.readLine().split(' ').mid(0, 3).join(' ').constData());
}

} // namespace

int main(int argc, char** argv)
{
    chooseMediaBackend();
    // Qt reads the platform when the application object is built, so this must come before it. A
    // platform chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The recording has a tone: both players play it into a private sound
    // server's null sink, as on a desktop, rather than to no device at all.
    test::PulseAudioServer sound;
    QString soundError;
    if (sound.start(&soundError))
        sound.exportAddress();
    else
        std::printf("no private sound server (%s): the players run without a sound device\n",
                    qPrintable(soundError));
    printLoad();
    QTemporaryDir dir;
    const QString path = makeRecording(dir.filePath(QStringLiteral("recording.mp4")));
    if (path.isEmpty()) {
        std::fprintf(stderr, "cannot make the recording\n");
        return 1;
    }
    // "editor" or "plain" runs one side alone, for a profiler.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    Run plain = only == QLatin1String("editor") ? Run() : runPlain(path);
    // Under heavy load GStreamer's pipeline now and then never starts
    // (no frame in a minute); that run says nothing about seeking.
    if (only != QLatin1String("editor") && plain.shown == 0) {
        std::printf("the plain player delivered no frame: run again\n");
        plain = runPlain(path);
    }
    const Run editor = only == QLatin1String("plain") ? Run() : runEditor(path);
    printLoad();
    const int due = kept();
    std::printf("frames due %d\n", due);
    std::printf("editor: shown %d (%.1f %%), cut gaps ms [%s], cpu %.2f s, wall %.0f ms\n", editor.shown,
                100.0 * editor.shown / due, qPrintable(gaps(editor.gapsMs)), editor.cpu, editor.wallMs);
    std::printf("plain:  shown %d (%.1f %%), seek to first frame ms [%s], cpu %.2f s, wall %.0f ms\n", plain.shown,
                100.0 * plain.shown / due, qPrintable(gaps(plain.gapsMs)), plain.cpu, plain.wallMs);
    // Empty for a skipped side, and also when the editor did not open the recording, since that
    // run returns before taking its baselines.
    if (!editor.threadsAfter.empty())
        printThreadCpu("editor", editor.threadsBefore, editor.threadsAfter);
    if (!plain.threadsAfter.empty())
        printThreadCpu("plain ", plain.threadsBefore, plain.threadsAfter);
    double worstPlain = 0;
    for (double g : plain.gapsMs)
        worstPlain = std::max(worstPlain, g);
    double worstEditor = 0;
    for (double g : editor.gapsMs)
        worstEditor = std::max(worstEditor, g);
    // The frame goal is 0.95 * 480 = 456 frames. The other two are relative to the plain run, so
    // they need both sides to have run.
    std::printf("goals: shown >= 95 %%: %s; worst cut gap %.0f ms <= 1.2 x %.0f ms: %s; cpu %.2f <= 1.3 x %.2f: %s\n",
                editor.shown >= 0.95 * due ? "yes" : "no", worstEditor, worstPlain,
                worstEditor <= 1.2 * worstPlain ? "yes" : "no", editor.cpu, plain.cpu,
                editor.cpu <= 1.3 * plain.cpu ? "yes" : "no");
    // The goals are only printed: missing one does not change the exit code.
    return 0;
}
