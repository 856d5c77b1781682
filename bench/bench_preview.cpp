// Plays a 10 s 1920 x 1080 recording at 60 frames/s (H.264 like the
// recorder's, a 640 x 360 webcam stream, a cursor sidecar) through the real
// video editor offscreen, styled with a background, a zoom over the whole
// time, the cursor with clicks, a round bordered webcam and five video
// objects (one blur). Each decoded frame is handed to the editor as its
// player's frame and the composed preview follows it. In the same run a
// plain QVideoSink + toImage player plays the same file.
//
// Prints composed frames shown against frames due and against the plain
// player's frames, the job time from start to shown (p50, p95; the job
// converts the decoded frame too), the GUI thread's time per fed frame and
// the process's and the GUI thread's CPU time, the jobs started and
// finished and why a finished job's picture was not shown, and the job's
// two parts (conversion, composition) timed alone after the run.
// The GUI thread's longest block during the editor's playback: a 1 ms
// timer on the GUI thread beats while it plays, and a gap between two beats
// is a time in which that thread handled no event; the gaps are printed
// (p50, p95, max) with the longest single event dispatches on that thread
// (what blocked it: the event's type and its receiver).
// Goals: >= 95 % of frames due and of the plain player's frames; p95 job
// time below one frame interval (16.7 ms); no gap between two beats longer
// than 16 ms.
// Also printed: the time the host took the process's cores away during the
// editor's playback (steal time of those cores in /proc/stat). On a shared
// virtual machine it holds the players, the job and the GUI thread up as a
// busy core would, and it differs widely from one run to the next.

#include "app/mediabackend.h"
#include "benchloop.h"
#include "video/editor/playerframescale_p.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videoplaybackengine_p.h"
#include "video/videocomposition.h"
#include "video/videotimeline.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

using namespace glimmora;
using glimmora::bench::cpuSeconds;
using glimmora::bench::waitUntil;

namespace {

constexpr int kSeconds = 10;
constexpr int kFps = 60;

bool makeRecording(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1920x1080:rate=%1").arg(kFps), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=640x360:rate=30"),
                  QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
                  QStringLiteral("-t"), QString::number(kSeconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-metadata:s:v:1"),
                  QStringLiteral("handler_name=Glimmora Webcam"), path});
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitCode() == 0;
}

bool writeSidecar(const QString& video, qint64 durationMs)
{
    QFile media(video);
    if (!media.open(QIODevice::ReadOnly))
        return false;
    const QByteArray digest = QCryptographicHash::hash(media.readAll(), QCryptographicHash::Sha256).toHex();
    QJsonArray samples;
    QJsonArray events;
    for (qint64 t = 0; t < durationMs; t += 16) {
        samples.append(QJsonObject{{"timeMs", double(t)}, {"x", 600.0 + t * 0.05}, {"y", 400.0 + t * 0.02},
                                   {"visible", true}});
        if (t % 592 == 0)
            events.append(QJsonObject{{"timeMs", double(t)}, {"button", 1.0}, {"x", 600.0 + t * 0.05},
                                      {"y", 400.0 + t * 0.02}});
    }
    const QJsonObject root{{"version", 2},           {"sourceWidth", 1920},     {"sourceHeight", 1080},
                           {"durationMs", double(durationMs)}, {"sourceSha256", QString::fromLatin1(digest)},
                           {"defaultVisible", true}, {"samples", samples},     {"inputEvents", events}};
    QFile file(video + QStringLiteral(".cursor.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) > 0;
}

VideoOverlay object(const QString& id, AnnotationKind kind, QRectF bounds)
{
    VideoOverlay overlay;
    overlay.annotation.id = id;
    overlay.annotation.kind = kind;
    overlay.annotation.bounds = bounds;
    overlay.annotation.blockSize = 12;
    overlay.inMs = 0;
    overlay.outMs = kSeconds * 1000;
    return overlay;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

// Notes when a job's end arrives on the GUI thread, in ms after its start.
class JobArrival : public QObject {
public:
    explicit JobArrival(const QElapsedTimer& jobClock) : clock(jobClock) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FutureCallOut && clock.isValid())
            atMs = clock.nsecsElapsed() / 1e6;
        return QObject::eventFilter(watched, event);
    }
    const QElapsedTimer& clock;
    double atMs = 0;
};

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Times each event dispatch on the GUI thread, outermost only (a dispatch
// that sends events of its own counts once, whole), while `recording`; keeps
// the longest few with what they were.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Dispatch {
        double ms = 0;
        // The thread's own CPU time in it: less than `ms` where the thread
        // waited for a core.
        double cpuMs = 0;
        int type = 0;
        QByteArray receiver;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!recording || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const int type = event->type();
        QByteArray name = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            name += " \"" + receiver->objectName().toUtf8() + '"';
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuSeconds();
        const bool handled = QApplication::notify(receiver, event);
        const double cpuMs = (threadCpuSeconds() - cpuBefore) * 1000;
        const double ms = clock.nsecsElapsed() / 1e6;
        --m_depth;
        if (longest.size() < keep || ms > longest.back().ms) {
            if (longest.size() == keep)
                longest.pop_back();
            longest.push_back({ms, cpuMs, type, std::move(name)});
            std::sort(longest.begin(), longest.end(), [](const Dispatch& a, const Dispatch& b) { return a.ms > b.ms; });
        }
        return handled;
    }

    bool recording = false;
    static constexpr size_t keep = 8;
    std::vector<Dispatch> longest;

private:
    int m_depth = 0;
};

// Beats every millisecond on the GUI thread and keeps the gaps between two
// beats: a gap is a time in which the thread could not handle an event (a
// beat due while it was busy comes when it is free again).
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double cpu = threadCpuSeconds();
            gapsMs.push_back((now - m_lastNs) / 1e6);
            gapCpuMs.push_back((cpu - m_lastCpu) * 1000);
            m_lastNs = now;
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_lastCpu = threadCpuSeconds();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    std::vector<double> gapsMs;
    // The GUI thread's own CPU time in each gap.
    std::vector<double> gapCpuMs;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    double m_lastCpu = 0;
};

// The steal time of the cores this process may run on, in seconds, and how
// many cores those are (0 where it cannot be read).
std::pair<double, int> stealSeconds()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QFile stat(QStringLiteral("/proc/stat"));
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || !stat.open(QIODevice::ReadOnly))
        return {0.0, 0};
    qint64 ticks = 0;
    int cores = 0;
    for (const QByteArray& line : stat.readAll().split('\n')) {
        // "cpuN user nice system idle iowait irq softirq steal ..."
        if (!line.startsWith("cpu") || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        const int cpu = fields[0].mid(3).toInt();
        if (fields.size() > 8 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed)) {
            ticks += fields[8].toLongLong();
            ++cores;
        }
    }
    return {double(ticks) / double(sysconf(_SC_CLK_TCK)), cores};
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    chooseMediaBackend();
    TimedApplication app(argc, argv);
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("recording.mp4"));
    std::printf("encoding %d s of 1920x1080 at %d frames/s with a 640x360 webcam ...\n", kSeconds, kFps);
    if (!makeRecording(video)) {
        std::printf("FFmpeg could not make the recording\n");
        return 1;
    }

    // Qt's GStreamer player stops with a stream error on a file with two
    // picture streams unless it picks one itself, which is playback's own
    // business: the players here decode the screen stream copied alone.
    const QString screenOnly = dir.filePath(QStringLiteral("screen.mp4"));
    {
        QProcess copy;
        copy.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), video,
                    QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-c"), QStringLiteral("copy"),
                    screenOnly});
        if (!copy.waitForFinished(120000) || copy.exitCode() != 0)
            return 1;
    }

    // The editor's own player only keeps time (its state and position steer
    // the preview): a tiny picture, so that the only 1080p decoder is the
    // feeding player, as in playback, where the editor's player decodes.
    const QString clock = dir.filePath(QStringLiteral("clock.mp4"));
    {
        QProcess make;
        make.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=64x36:rate=%1").arg(kFps), QStringLiteral("-t"),
                    QString::number(kSeconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                    QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clock});
        if (!make.waitForFinished(120000) || make.exitCode() != 0)
            return 1;
    }

    VideoEditor editor;
    editor.resize(1600, 1000);
    editor.show();
    {
        QEventLoop wait;
        QObject::connect(&editor, &VideoEditor::editingBusyChanged, &wait, [&](bool busy) {
            if (!busy)
                wait.quit();
        });
        // The sidecar belongs to the probed duration: probe once without it.
        editor.openVideo(video);
        wait.exec();
        if (!editor.videoOpen()) {
            std::printf("the editor did not open the recording\n");
            return 1;
        }
        if (!writeSidecar(video, editor.mediaInfo().durationMs))
            return 1;
        editor.openVideo(video);
        wait.exec();
    }
    std::printf("cursor samples: %lld, webcam stream: %s\n", qint64(editor.timeline().cursorTrack.samples.size()),
                editor.mediaInfo().hasEditableWebcam() ? "yes" : "no");

    VideoPresentation look = editor.timeline().presentation;
    look.background.enabled = true;
    look.background.padding = 64;
    look.zooms
        = {VideoZoom{QStringLiteral("zoom"), 0, editor.timeline().durationMs(), 500, 1.5, QPointF(0.5, 0.5), true}};
    look.webcam.visible = true;
    look.webcam.shape = VideoWebcamShape::Circle;
    look.webcam.borderWidth = 3;
    look.cursorVisible = true;
    look.clicksVisible = true;
    editor.timeline().setPresentation(look, QStringLiteral("look"));
    QList<VideoOverlay> overlays{object(QStringLiteral("r1"), AnnotationKind::Rectangle, QRectF(200, 200, 300, 160)),
                                 object(QStringLiteral("r2"), AnnotationKind::Ellipse, QRectF(900, 150, 200, 200)),
                                 object(QStringLiteral("h"), AnnotationKind::Highlight, QRectF(300, 600, 500, 60)),
                                 object(QStringLiteral("a"), AnnotationKind::Arrow, QRectF(1200, 300, 300, 200)),
                                 object(QStringLiteral("b"), AnnotationKind::Blur, QRectF(1000, 800, 600, 120))};
    overlays[3].annotation.points = {QPointF(1500, 300), QPointF(1200, 500)};
    editor.timeline().setOverlays(overlays, QStringLiteral("objects"));

    // The webcam picture: the first frame of the webcam stream, held still.
    QImage webcam(640, 360, QImage::Format_ARGB32);
    webcam.fill(Qt::darkGreen);
    showWebcamPicture(editor.playback(), webcam);

    QElapsedTimer jobClock;
    std::vector<double> jobMs;
    std::vector<double> arrivalMs;
    std::vector<double> handlerMs;
    JobArrival arrivals(jobClock);
    std::vector<double> guiMs;
    qint64 shown = 0;
    // A frame can be shown more than once (composed again when the webcam
    // picture for it arrives): frames due count each source frame once.
    std::set<qint64> shownFrames;
    qint64 fed = 0;
    // Why a finished job's picture was not shown: read after the editor's
    // own result handler ran, against what held when the job started.
    struct JobCounts {
        qint64 started = 0;
        qint64 finished = 0;
        qint64 framesWhileRunning = 0;
        qint64 droppedSerial = 0;
        qint64 droppedStale = 0;
        qint64 droppedNotPlaying = 0;
        qint64 droppedOther = 0;
        qint64 notPlayingAtFinish = 0;
    } jobs;
    QObject::connect(&editor, &VideoEditor::presentationPreviewStarted, &editor, [&] {
        jobClock.start();
        ++jobs.started;
        const qint64 serial = editor.preview().serial();
        const qint64 shownBefore = shown;
        const QList<QFutureWatcherBase*> watchers
            = editor.findChildren<QFutureWatcherBase*>(QStringLiteral("videoPresentationPreview"));
        if (watchers.isEmpty())
            return;
        // The job's end reaches the GUI thread as an event to its watcher,
        // before the editor's result handler runs.
        watchers.last()->installEventFilter(&arrivals);
        QObject::connect(watchers.last(), &QFutureWatcherBase::finished, &editor, [&, serial, shownBefore] {
            ++jobs.finished;
            const bool playing = editor.playback().player()->playbackState() == QMediaPlayer::PlayingState;
            jobs.notPlayingAtFinish += playing ? 0 : 1;
            if (shown > shownBefore)
                return;
            if (editor.preview().serial() != serial)
                ++jobs.droppedSerial;
            else if (editor.playback().frameStale())
                ++jobs.droppedStale;
            else if (!playing)
                ++jobs.droppedNotPlaying;
            else
                ++jobs.droppedOther;
        });
    });
    QObject::connect(&editor, &VideoEditor::presentationPreviewFrameDisplayed, &editor, [&](qint64, qint64 sourceMs) {
        ++shown;
        shownFrames.insert(sourceMs);
        if (jobClock.isValid())
            jobMs.push_back(jobClock.nsecsElapsed() / 1e6);
        if (arrivals.clock.isValid()) {
            arrivalMs.push_back(arrivals.atMs);
            handlerMs.push_back(jobClock.nsecsElapsed() / 1e6 - arrivals.atMs);
        }
    });

    // The editor's own player plays along (its state steers the preview);
    // a feeding player decodes the same file, and each of its frames goes
    // into the editor as the frame it shows, at its own time.
    QVideoFrame lastFrame;
    QMediaPlayer feeder;
    QVideoSink feederSink;
    feeder.setVideoOutput(&feederSink);
    QObject::connect(&feederSink, &QVideoSink::videoFrameChanged, &editor, [&](const QVideoFrame& frame) {
        if (!frame.isValid() || feeder.playbackState() != QMediaPlayer::PlayingState)
            return;
        // As the editor's own player's frames do, the frame goes in as it
        // was decoded: the preview job converts it off the GUI thread.
        QElapsedTimer gui;
        gui.start();
        // No seek: while playing, the playhead follows the editor's own
        // player; a seek per frame would seek that player and the webcam
        // player sixty times a second, which playback never does.
        showPlayerFrame(editor.playback(), frame, frame.startTime(), frame.endTime());
        jobs.framesWhileRunning += editor.preview().running() ? 1 : 0;
        lastFrame = frame;
        guiMs.push_back(gui.nsecsElapsed() / 1e6);
        if (++fed <= 3)
            std::printf("fed frame %lld: hand-over and playhead %.1f ms\n", fed, guiMs.back());
    });
    feeder.setSource(QUrl::fromLocalFile(screenOnly));
    editor.playback().player()->setSource(QUrl::fromLocalFile(clock));

    // The plain player first, alone: its toImage on the GUI thread would
    // otherwise hold up the feeding player, and both would share the CPU.
    qint64 plainFrames = 0;
    std::vector<double> convertMs;
    double plainCpu = 0;
    double plainWall = 0;
    {
        QMediaPlayer plain;
        QVideoSink plainSink;
        plain.setVideoOutput(&plainSink);
        QObject::connect(&plainSink, &QVideoSink::videoFrameChanged, &plain, [&](const QVideoFrame& frame) {
            if (!frame.isValid() || plain.playbackState() != QMediaPlayer::PlayingState)
                return;
            QElapsedTimer convert;
            convert.start();
            const bool converted = !frame.toImage().isNull();
            convertMs.push_back(convert.nsecsElapsed() / 1e6);
            if (converted)
                ++plainFrames;
        });
        QEventLoop loop;
        QObject::connect(&plain, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                loop.quit();
        });
        QObject::connect(&plain, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot((kSeconds + 20) * 1000, &loop, &QEventLoop::quit);
        plain.setSource(QUrl::fromLocalFile(screenOnly));
        printLoad();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        plain.play();
        loop.exec();
        plainWall = wall.nsecsElapsed() / 1e9;
        plainCpu = cpuSeconds() - cpuBefore;
        std::printf("plain player: state %d, status %d, error \"%s\"\n", int(plain.playbackState()),
                    int(plain.mediaStatus()), qPrintable(plain.errorString()));
    }

    QEventLoop loop;
    QObject::connect(&feeder, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            loop.quit();
    });
    QObject::connect(&feeder, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot((kSeconds + 20) * 1000, &loop, &QEventLoop::quit);
    printLoad();
    const double cpuBefore = cpuSeconds();
    const double guiCpuBefore = threadCpuSeconds();
    const double stealBefore = stealSeconds().first;
    QElapsedTimer wall;
    wall.start();
    Heartbeat heartbeat;
    heartbeat.start();
    app.recording = true;
    if (qEnvironmentVariableIsEmpty("BENCH_PREVIEW_EDITOR_PAUSED"))
        editor.playback().player()->play();
    feeder.play();
    loop.exec();
    // The last job's picture still counts.
    waitUntil([&] { return !editor.preview().running(); }, 2000);
    app.recording = false;
    heartbeat.stop();
    const double wallSeconds = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    const double guiCpu = threadCpuSeconds() - guiCpuBefore;
    const auto [stealAfter, stealCores] = stealSeconds();

    const qint64 due = qint64(kSeconds) * kFps;
    std::printf("at the end: editor player state %d, feeding player state %d / status %d / error \"%s\"\n",
                int(editor.playback().player()->playbackState()), int(feeder.playbackState()),
                int(feeder.mediaStatus()), qPrintable(feeder.errorString()));
    std::printf("frames due: %lld, fed to the editor: %lld, plain QVideoSink + toImage player: %lld\n", due, fed,
                plainFrames);
    if (plainFrames < due / 2)
        std::printf("the plain player stopped early (a loaded machine starves its sink): its share below does not "
                    "count\n");
    const qint64 distinct = qint64(shownFrames.size());
    std::printf("frames shown: %lld = %.1f %% of frames due, %.1f %% of the plain player's (goal 95 %%); "
                "composed pictures shown: %lld\n",
                distinct, 100.0 * distinct / due, plainFrames ? 100.0 * distinct / plainFrames : 0.0, shown);
    std::printf("job time start to shown: p50 %.2f ms, p95 %.2f ms (goal below %.1f ms)\n", percentile(jobMs, 0.5),
                percentile(jobMs, 0.95), 1000.0 / kFps);
    std::printf("of that: start to the job's end on the GUI thread p50 %.2f ms, p95 %.2f ms; result handler "
                "(canvas shown) p50 %.2f ms, p95 %.2f ms\n",
                percentile(arrivalMs, 0.5), percentile(arrivalMs, 0.95), percentile(handlerMs, 0.5),
                percentile(handlerMs, 0.95));
    std::printf("preview jobs: %lld started, %lld finished; fed frames arriving while a job ran: %lld\n",
                jobs.started, jobs.finished, jobs.framesWhileRunning);
    std::printf("finished jobs not shown: %lld (project changed since), %lld (frame stale), %lld (editor's player "
                "not playing), %lld (other); editor's player not playing at %lld finishes\n",
                jobs.droppedSerial, jobs.droppedStale, jobs.droppedNotPlaying, jobs.droppedOther,
                jobs.notPlayingAtFinish);
    std::printf("GUI time per fed frame (frame hand-over, playhead): p50 %.2f ms, p95 %.2f ms\n",
                percentile(guiMs, 0.5), percentile(guiMs, 0.95));
    std::printf("CPU time: editor %.2f s over %.2f s of wall time (%.0f %% of one core); plain player %.2f s over "
                "%.2f s\n",
                cpu, wallSeconds, 100.0 * cpu / wallSeconds, plainCpu, plainWall);
    std::printf("GUI thread CPU time: %.2f s over %.2f s of wall time (%.0f %%)\n", guiCpu, wallSeconds,
                100.0 * guiCpu / wallSeconds);
    if (stealCores > 0)
        std::printf("steal time (the host ran something else) on the %d cores the process may use: %.2f s over "
                    "%.2f s of wall time (%.0f %% of those cores' time)\n",
                    stealCores, stealAfter - stealBefore, wallSeconds,
                    100.0 * (stealAfter - stealBefore) / (wallSeconds * stealCores));
    const std::vector<double>& gaps = heartbeat.gapsMs;
    const qint64 overGoal = std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 16.0; });
    // Where the longest gap fell: the first one holds both players' play().
    const auto longestGap = std::max_element(gaps.begin(), gaps.end());
    double longestAtMs = 0;
    for (auto gap = gaps.begin(); gap != longestGap; ++gap)
        longestAtMs += *gap;
    std::printf("GUI thread's longest block (gap between two beats of a 1 ms timer, %lld beats): p50 %.2f ms, "
                "p95 %.2f ms, max %.2f ms (goal at most 16 ms), the longest %.0f ms after play(); gaps above "
                "16 ms: %lld\n",
                qint64(gaps.size()), percentile(gaps, 0.5), percentile(gaps, 0.95),
                gaps.empty() ? 0.0 : *longestGap, longestAtMs, overGoal);
    if (gaps.size() > 1)
        std::printf("after the first gap (the start of playback): max %.2f ms\n",
                    *std::max_element(gaps.begin() + 1, gaps.end()));
    {
        // The longest gaps with the thread's own CPU time in them: a gap
        // the thread spent waiting for a core is the machine's, not work of
        // its own.
        std::vector<size_t> order(gaps.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return gaps[a] > gaps[b]; });
        std::printf("longest gaps (wall / the GUI thread's CPU time in it):");
        for (size_t i = 0; i < std::min<size_t>(order.size(), 8); ++i)
            std::printf(" %.1f / %.1f ms;", gaps[order[i]], heartbeat.gapCpuMs[order[i]]);
        std::printf("\n");
    }
    std::printf("longest event dispatches on the GUI thread (wall / CPU time):");
    for (const TimedApplication::Dispatch& dispatch : app.longest)
        std::printf(" %.1f / %.1f ms (event %d to %s);", dispatch.ms, dispatch.cpuMs, dispatch.type,
                    dispatch.receiver.constData());
    std::printf("\n");

    // The job's two parts alone: the conversion of a decoded frame (the
    // plain player's toImage) and, after the run on the last fed frame, the
    // composition at preview size, both on a thread outside Qt's global
    // pool as the job's own.
    if (lastFrame.isValid()) {
        std::vector<double> composeMs;
        const QImage screen = lastFrame.toImage();
        const qint64 t = lastFrame.startTime() / 1000;
        const QList<VideoOverlay> shownOverlays = editor.timeline().overlays;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer part;
            part.start();
            const QImage composed = renderVideoComposition(screen, webcam, true, shownOverlays,
                                                           editor.timeline().presentation, t,
                                                           editor.timeline().cursorTrack, t, QSize(1200, 800), nullptr);
            composeMs.push_back(part.nsecsElapsed() / 1e6);
            if (composed.isNull()) {
                std::printf("the composition failed\n");
                break;
            }
        }
        std::printf("alone: toImage of a decoded frame p50 %.2f ms, p95 %.2f ms; composition at preview size "
                    "p50 %.2f ms, p95 %.2f ms\n",
                    percentile(convertMs, 0.5), percentile(convertMs, 0.95), percentile(composeMs, 0.5),
                    percentile(composeMs, 0.95));

        // What the job does while playing: the frame's planes straight to
        // the preview's size, then the composition from there.
        std::vector<double> scaleMs;
        std::vector<double> fromScaledMs;
        const QSize display = editor.mediaInfo().displaySize;
        VideoPreviewSource source;
        if (videoPreviewSource(display, editor.timeline().presentation, t, editor.timeline().cursorTrack, t,
                               QSize(1200, 800), &source)) {
            for (int i = 0; i < 20; ++i) {
                QElapsedTimer part;
                part.start();
                const QImage scaled = playerFrameScaledPicture(lastFrame, display, source.zoom, source.size,
                                                               editor.mediaInfo().screenColors);
                scaleMs.push_back(part.nsecsElapsed() / 1e6);
                if (scaled.isNull()) {
                    std::printf("the frame (pixel format %d) is not brought down from its planes\n",
                                int(lastFrame.pixelFormat()));
                    break;
                }
                part.restart();
                const QImage composed = renderVideoCompositionFromScaled(
                    scaled, display, webcam, true, shownOverlays, editor.timeline().presentation, t,
                    editor.timeline().cursorTrack, t, QSize(1200, 800), nullptr);
                fromScaledMs.push_back(part.nsecsElapsed() / 1e6);
                if (composed.isNull()) {
                    std::printf("the composition from the scaled picture failed\n");
                    break;
                }
            }
            // Both pictures side by side, to be looked at.
            const QString saveDir = qEnvironmentVariable("BENCH_PREVIEW_SAVE_DIR");
            if (!saveDir.isEmpty()) {
                const QImage scaled = playerFrameScaledPicture(lastFrame, display, source.zoom, source.size,
                                                               editor.mediaInfo().screenColors);
                renderVideoCompositionFromScaled(scaled, display, webcam, true, shownOverlays,
                                                 editor.timeline().presentation, t, editor.timeline().cursorTrack, t,
                                                 QSize(1200, 800), nullptr)
                    .save(QDir(saveDir).filePath(QStringLiteral("preview-from-planes.png")));
                renderVideoComposition(screen, webcam, true, shownOverlays, editor.timeline().presentation, t,
                                       editor.timeline().cursorTrack, t, QSize(-1, -1), nullptr)
                    .save(QDir(saveDir).filePath(QStringLiteral("full-size.png")));
            }
            std::printf("alone, as while playing: the frame's planes to %dx%d p50 %.2f ms, p95 %.2f ms; composition "
                        "from there p50 %.2f ms, p95 %.2f ms\n",
                        source.size.width(), source.size.height(), percentile(scaleMs, 0.5),
                        percentile(scaleMs, 0.95), percentile(fromScaledMs, 0.5), percentile(fromScaledMs, 0.95));
        }
    }
    printLoad();
    return 0;
}
