// The replay recorder's costs on an Xvfb screen of 1280 × 720 showing a
// moving pattern, with a private PulseAudio playing a tone:
//
// (a) CPU time of the replay helper and its children over 60 s of rolling
//     buffer at 30 fps with sound, against a plain FFmpeg x11grab + pulse MP4
//     recording of the same screen with the same encoder settings, both in
//     the same run. Goal: at most 1.15 times. Also the peak number and size
//     of the buffer's segments against their bound.
// (b) The time from saveClip to clipSaved of a checked clip of a 60 s buffer,
//     through the recording service, against a bare "-c copy" join of the
//     same segments plus one ffprobe. Goal: at most 1.5 times.

#include "cannedkwin.h"
#include "platform/linux/linuxgamingrecordingservice.h"
#include "platform/linux/linuxgamingrecordingservice_p.h"
#include "support/pulseaudioserver.h"
#include "support/testsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <unistd.h>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize screen(1280, 720);
constexpr int fps = 30;
constexpr int measuredSeconds = 60;
constexpr int ringBufferSeconds = 20; // shorter than the run, so that the ring is pruned
constexpr int saveBufferSeconds = 60;
constexpr int segmentSeconds = 2;
constexpr int saveRuns = 3;

QString sourceFile(const QString& relative)
{
    return QStringLiteral(GLIMMORA_SOURCE_DIR "/") + relative;
}

// Runs an event loop instead of sleeping, so that the signals and process output of this thread
// are still handled during the pause.
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Returns the next line without its line end, or an empty array when the time is up or the process
// ends first; callers take empty as failure. The limit covers all the waits together: with 30000
// ms allowed and 12000 ms gone, the next wait lasts at most 18000 ms.
QByteArray readLine(QProcess& process, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine()) {
        if (timer.elapsed() > timeoutMs || !process.waitForReadyRead(int(timeoutMs - timer.elapsed())))
            return {};
    }
    return process.readLine().trimmed();
}

// CPU seconds of a process and everything below it: the live ones and the
// children they have already waited for.
double treeCpuSeconds(qint64 root)
{
    std::map<qint64, qint64> parents;
    std::map<qint64, double> seconds;
    // The kernel counts CPU time in clock ticks; at 100 ticks per second, 250 ticks are 2.5 s.
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this read, so one that cannot be opened is
        // passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or brackets, so the
        // split starts after the last closing one. Index 0 is then field 3 of the line, which puts
        // the parent's id at index 1 and utime at index 11.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            continue;
        parents[pid] = fields.at(1).toLongLong();
        // utime, stime, cutime, cstime (fields 14 to 17 of the whole line)
        seconds[pid] = (fields.at(11).toDouble() + fields.at(12).toDouble() + fields.at(13).toDouble()
                        + fields.at(14).toDouble()) / tick;
    }
    double total = 0;
    for (const auto& [pid, cpu] : seconds) {
        // Climbs from each process towards init and counts it if the root is met on the way; the
        // root itself matches at once. A parent that was not read ends the climb with 0. With root
        // 500, a process 520 whose parent is 510, itself a child of 500, is counted in the third
        // step.
        for (qint64 at = pid; at > 1; at = parents.count(at) ? parents[at] : 0) {
            if (at == root) {
                total += cpu;
                break;
            }
        }
    }
    return total;
}

// One reading of the buffer on disk; ringCost also uses it to keep the highest values seen.
struct Ring
{
    int segments = 0;
    qint64 bytes = 0;
};

// Adds up the segment files directly inside each directory below the replay cache. It does not
// descend further, so links kept in a subdirectory of a ring would not be counted twice.
Ring ringNow()
{
    Ring ring;
    const QString parent = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/glimmora/replay");
    for (const QString& name : QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& segment : QDir(parent + '/' + name).entryInfoList({"seg-*.ts"}, QDir::Files)) {
            ++ring.segments;
            ring.bytes += segment.size();
        }
    }
    return ring;
}

// Asks for the whole Xvfb screen as a single monitor whose region and size agree. System sound and
// cursor are on, webcam and microphone off, which matches the plain FFmpeg recording with its one
// picture and one sound input.
QJsonObject prepareCommand(int bufferSeconds)
{
    return {{"command", "prepare"}, {"region", QJsonArray{0, 0, 0, 0}}, {"outputSize", QJsonArray{0, 0}},
            {"monitors", QJsonArray{QJsonObject{{"region", QJsonArray{0, 0, screen.width(), screen.height()}},
                                                {"size", QJsonArray{screen.width(), screen.height()}}}}},
            {"bufferSeconds", bufferSeconds}, {"fps", fps}, {"maxVideoHeight", 0}, {"blackbox", false},
            {"windowWorker", "/nonexistent"}, {"systemAudio", true}, {"cursor", true}, {"webcam", false},
            {"microphone", false}, {"webcamDevice", ""}, {"systemAudioDevice", ""}, {"microphoneDevice", ""}};
}

// Compact JSON holds no line breaks, so the added one marks the end of exactly one command. The
// explicit wait pushes the bytes out even when no event loop is running.
void send(QProcess& helper, const QJsonObject& command)
{
    helper.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    helper.waitForBytesWritten(1000);
}

// The encoder settings of the helper's buffer, asked of the helper itself.
QStringList encoderArguments()
{
    QProcess python;
    // With -c, the arguments after the script begin at sys.argv[1]: first the helper directory,
    // then the frame rate. The -B keeps Python from writing bytecode files into the source tree.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {"-B", "-c", "import json, sys; sys.path.insert(0, sys.argv[1]); import replaywell; "
                              "print(json.dumps(replaywell.encoder_arguments(int(sys.argv[2]))))",
                  sourceFile("src/platform/linux/helpers"), QString::number(fps)});
    python.waitForFinished(10000);
    QStringList arguments;
    // If Python fails or prints no JSON array, the loop has nothing to read and the list stays
    // empty, which ringCost takes as a failure.
    for (const QJsonValue& value : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        arguments.append(value.toString());
    return arguments;
}

// Runs the helper and the plain recording side by side, so both meet the same screen, sound and
// machine load. False means that one of them could not be started; a missed goal is only printed
// and still returns true.
bool ringCost(const QString& ffmpeg, const QString& display)
{
    QTemporaryDir scratch;
    QProcess helper;
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.start(QStringLiteral("/usr/bin/python3"), {sourceFile("src/platform/linux/helpers/replaywell.py"), "--record"});
    send(helper, prepareCommand(ringBufferSeconds));
    // The helper's answer is awaited before the next command goes out, so start is sent only once
    // prepare has succeeded.
    if (!readLine(helper, 30000).contains("\"prepared\""))
        return false;
    send(helper, {{"command", "start"}});
    if (!readLine(helper, 30000).contains("\"recording\""))
        return false;

    const QStringList encoder = encoderArguments();
    if (encoder.isEmpty())
        return false;
    QProcess plain;
    plain.setStandardErrorFile(QProcess::nullDevice());
    // The helper's own encoder arguments are spliced in, so the comparison does not rest on a
    // different codec setting. The pulse input records the monitor of the default output, that is,
    // what is being played there.
    plain.start(ffmpeg, QStringList{"-hide_banner", "-loglevel", "error", "-thread_queue_size", "512", "-f", "x11grab",
                                    "-framerate", QString::number(fps), "-video_size",
                                    QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), "-draw_mouse",
                                    "1", "-i", display + "+0,0", "-thread_queue_size", "1024", "-f", "pulse", "-i",
                                    "@DEFAULT_MONITOR@", "-map", "0:v", "-map", "1:a"}
                        + encoder + QStringList{"-c:a", "aac", "-b:a", "160k", "-f", "mp4", "-y",
                                                scratch.filePath("plain.mp4")});
    if (!plain.waitForStarted(5000))
        return false;
    wait(3000); // both settle

    // The counters run from the start of each process, so only differences count: 4.0 s before and
    // 22.0 s after make 18.0 s. The costs of starting up and settling drop out.
    const double helperBefore = treeCpuSeconds(helper.processId());
    const double plainBefore = treeCpuSeconds(plain.processId());
    Ring peak;
    QElapsedTimer clock;
    clock.start();
    // Samples about four times a second, so a peak shorter than that can be missed. Count and size
    // are maximised separately and may come from different moments.
    while (clock.elapsed() < measuredSeconds * 1000) {
        const Ring now = ringNow();
        peak.segments = std::max(peak.segments, now.segments);
        peak.bytes = std::max(peak.bytes, now.bytes);
        wait(250);
    }
    // Has to be read while both processes still run: once they have ended, their process ids and
    // entries in /proc are gone. It also keeps the work of stopping out of the result.
    const double helperCpu = treeCpuSeconds(helper.processId()) - helperBefore;
    const double plainCpu = treeCpuSeconds(plain.processId()) - plainBefore;

    // FFmpeg takes a q on its standard input as the request to stop and finish the file properly.
    plain.write("q");
    plain.waitForFinished(10000);
    send(helper, {{"command", "stop"}});
    helper.waitForFinished(20000);

    // Rounds up to whole segments: 20 s in segments of 2 s give 21 / 2 = 10, while 21 s would give
    // 11. With the four extra ones the bound here is 14.
    const int needed = (ringBufferSeconds + segmentSeconds - 1) / segmentSeconds;
    const int bound = needed + 2 + 2;
    const double ratio = helperCpu / plainCpu;
    std::printf("(a) rolling buffer, %d s at %d fps with sound, %dx%d, buffer %d s\n", measuredSeconds, fps,
                screen.width(), screen.height(), ringBufferSeconds);
    std::printf("    helper and children: %.1f s CPU; plain FFmpeg recording: %.1f s CPU\n", helperCpu, plainCpu);
    std::printf("    ratio %.2f (goal <= 1.15): %s\n", ratio, ratio <= 1.15 ? "within goal" : "MISSED");
    std::printf("    peak ring: %d segments, %.1f MB; bound %d segments (%d for the buffer, 2 spare, 1 closed not yet "
                "listed, 1 growing): %s\n",
                peak.segments, peak.bytes / 1e6, bound, needed, peak.segments <= bound ? "within bound" : "EXCEEDED");
    return true;
}

// One clip through the service; its time in milliseconds, or -1.
double saveThroughService(LinuxGamingRecordingService& service, const QString& path)
{
    QEventLoop loop;
    VideoRecordingOutcome outcome;
    // Connected before saveClip is called, so that even a quick result is caught. The lambda
    // refers to locals of this function, hence the disconnect before returning.
    const auto connection = QObject::connect(&service, &GamingRecordingService::clipSaved,
                                             [&](const QString&, const VideoRecordingOutcome& result) {
                                                 outcome = result;
                                                 loop.quit();
                                             });
    // Ends the wait after a minute if no signal comes. The loop is the timer's context, so a timer
    // still pending after a quick save is dropped together with the loop.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    service.saveClip(QFileInfo(path).baseName(), path);
    loop.exec();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    if (outcome.status != 0) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(outcome.message));
        return -1;
    }
    return elapsed;
}

// The same segments joined bare: linked away first (not timed), then one
// FFmpeg copy and one ffprobe.
double bareJoin(const QString& ffmpeg, const QString& ffprobe, const QString& output, int count)
{
    const QString parent = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/glimmora/replay");
    const QStringList ringNames = QDir(parent).entryList({"ring-*"}, QDir::Dirs);
    if (ringNames.isEmpty())
        return -1;
    const QDir ring(parent + '/' + ringNames.first());
    // Sorted by name, because the join puts the segments together in exactly this order and the
    // next line keeps the end of the list.
    QStringList segments = ring.entryList({"seg-*.ts"}, QDir::Files, QDir::Name);
    // Keeps the last count names: of 35 segments with a count of 31, those from index 4 on. With
    // fewer than count, the lower limit of 0 keeps them all.
    segments = segments.mid(std::max<qsizetype>(0, segments.size() - count));
    // Lies inside the ring because hard links work only within one file system. A link keeps the
    // data readable even if the recorder deletes the segment during the join.
    QTemporaryDir links(ring.filePath("bench-XXXXXX"));
    QStringList parts;
    for (const QString& name : segments) {
        // A segment that was deleted since the listing cannot be linked and is left out, so the
        // join never names an absent file.
        if (::link(QFile::encodeName(ring.filePath(name)).constData(),
                   QFile::encodeName(links.filePath(name)).constData()) == 0)
            parts.append(name);
    }
    QElapsedTimer clock;
    clock.start();
    QProcess join;
    join.setWorkingDirectory(links.path());
    // MPEG-TS files can be joined byte after byte, which the concat protocol does; the streams are
    // then copied without encoding. The names in it are relative to the working directory, and the
    // file: prefix keeps a colon in the output path from being read as a protocol.
    join.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "mpegts", "-i",
                        "concat:" + parts.join('|'), "-map", "0", "-c", "copy", "-movflags", "+faststart", "-f", "mp4",
                        "file:" + output});
    join.waitForFinished(60000);
    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,r_frame_rate:format=duration", "-of", "json", "file:" + output});
    probe.waitForFinished(20000);
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    return join.exitCode() == 0 && probe.exitCode() == 0 ? elapsed : -1;
}

// Takes the service through probing, preparing and recording, waits for a full buffer, then times
// the saves. False means that some step failed; a missed goal is only printed.
bool saveCost(const QString& ffmpeg, const QString& ffprobe)
{
    CannedKWin kwin;
    // Describes one output at scale 1 that covers the whole Xvfb screen, so the layout agrees with
    // what is really there to record.
    const QString layout = QString::fromUtf8(QJsonDocument(QJsonObject{{"outputs", QJsonArray{QJsonObject{
        {"name", "X-1"}, {"rect", QJsonArray{0, 0, screen.width(), screen.height()}}, {"scale", 1}}}}})
                                                 .toJson(QJsonDocument::Compact));
    kwin.answer({layout});
    GamingRecordingSetup setup;
    setup.script = sourceFile("src/platform/linux/helpers/replaywell.py");
    setup.requireWaylandSession = false; // the X screen stands in for the desktop
    LinuxGamingRecordingService service(setup);
    // The loop ends on the signal or after 30 s, so its end alone proves nothing; the capabilities
    // are asked afterwards.
    QEventLoop probing;
    QObject::connect(&service, &GamingRecordingService::capabilitiesChanged, &probing, &QEventLoop::quit);
    QTimer::singleShot(30000, &probing, &QEventLoop::quit);
    probing.exec();
    if (!service.capabilities().available) {
        std::fprintf(stderr, "the helper is not available: %s\n", qPrintable(service.capabilities().detail));
        return false;
    }
    GamingRecordingOptions options;
    options.bufferSeconds = saveBufferSeconds;
    QEventLoop running;
    // The steps are chained by signals: prepare leads to prepared, which calls start, which leads
    // to recordingStarted. An early completed also ends the wait, so a failure does not hang here,
    // and the state checked below tells the two apart.
    QObject::connect(&service, &GamingRecordingService::prepared, &service, &LinuxGamingRecordingService::start);
    QObject::connect(&service, &GamingRecordingService::recordingStarted, &running, &QEventLoop::quit);
    QObject::connect(&service, &GamingRecordingService::completed, &running, &QEventLoop::quit);
    service.prepare(options);
    running.exec();
    if (service.state() != VideoRecordingState::Recording)
        return false;
    // 60 s plus two segments of 2 s, so 64000 ms.
    wait((saveBufferSeconds + 2 * segmentSeconds) * 1000); // a full buffer

    QTemporaryDir clips;
    std::vector<double> saves;
    std::vector<double> bare;
    const int count = saveBufferSeconds / segmentSeconds + 1; // what a clip takes
    // Service and bare join take turns, so that each pair works on nearly the same segments under
    // similar load. The recording goes on meanwhile, so the ring moves on between them.
    for (int i = 0; i < saveRuns; ++i) {
        saves.push_back(saveThroughService(service, clips.filePath(QStringLiteral("clip%1.mp4").arg(i))));
        bare.push_back(bareJoin(ffmpeg, ffprobe, clips.filePath(QStringLiteral("bare%1.mp4").arg(i)), count));
    }
    service.stop();
    // Gives the recording up to 30 s to end before the service and the temporary clips go out of
    // scope.
    QEventLoop ending;
    QObject::connect(&service, &GamingRecordingService::completed, &ending, &QEventLoop::quit);
    QTimer::singleShot(30000, &ending, &QEventLoop::quit);
    ending.exec();
    // Comparing doubles exactly works here because a failure is the literal -1 and not a computed
    // value. One failed run discards the whole measurement.
    if (std::find(saves.begin(), saves.end(), -1.0) != saves.end()
        || std::find(bare.begin(), bare.end(), -1.0) != bare.end())
        return false;
    // Takes the fastest runs, since disturbances only add time. Saves of 900, 850 and 1000 ms
    // against joins of 700, 680 and 690 ms give 850 / 680 = 1.25.
    const double save = *std::min_element(saves.begin(), saves.end());
    const double join = *std::min_element(bare.begin(), bare.end());
    const double ratio = save / join;
    std::printf("(b) clip of a %d s buffer (best of %d)\n", saveBufferSeconds, saveRuns);
    std::printf("    saveClip to clipSaved: %.0f ms; bare join of the same segments plus ffprobe: %.0f ms\n", save,
                join);
    std::printf("    ratio %.2f (goal <= 1.5): %s\n", ratio, ratio <= 1.5 ? "within goal" : "MISSED");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    prepareTestProcess();
    // Child processes inherit this environment, so without the variable they do not find the
    // user's Wayland session through it and are left with the X display set below.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (ffmpeg.isEmpty() || ffprobe.isEmpty() || xvfb.isEmpty()) {
        std::fprintf(stderr, "FFmpeg, ffprobe and Xvfb are needed\n");
        return 1;
    }
    QProcess server;
    // With -displayfd, Xvfb chooses a free display number itself and writes it to the given
    // descriptor, here standard output, once it accepts clients. Reading that line therefore also
    // waits until the server is ready.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0",
                        QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten", "tcp"});
    const QByteArray number = readLine(server, 10000);
    if (number.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QString display = ":" + QString::fromLatin1(number);
    // Set before the pattern and the helper are started, because a child process gets its
    // environment at its start.
    qputenv("DISPLAY", display.toLatin1());
    QProcess pattern;
    pattern.start(QStringLiteral("/usr/bin/python3"),
                  {sourceFile("tests/platform/linux/data/movingpattern.py"), "0", "0", QString::number(screen.width()),
                   QString::number(screen.height()), "300"});
    PulseAudioServer pulse;
    QString error;
    // PulseAudio is started only after the pattern has reported that it is ready; if the pattern
    // fails, the error text is still empty.
    if (readLine(pattern, 10000) != "ready" || !pulse.start(&error)) {
        std::fprintf(stderr, "the pattern or PulseAudio did not start: %s\n", qPrintable(error));
        return 1;
    }
    pulse.exportAddress();
    pulse.playTone(1000);

    // The parts run one after the other, so the load of one does not distort the other, and the
    // second is skipped if the first could not run. The exit code tells only whether both were
    // measured, not whether the goals were met.
    const bool done = ringCost(ffmpeg, display) && saveCost(ffmpeg, ffprobe);
    // The pattern is ended before the X server it draws on.
    pattern.kill();
    pattern.waitForFinished(2000);
    pulse.stop();
    server.terminate();
    server.waitForFinished(3000);
    if (!done) {
        std::fprintf(stderr, "the benchmark could not run\n");
        return 1;
    }
    return 0;
}

#include "moc_cannedkwin.cpp"
