// Records a real X display through the real helper: an Xvfb server started
// here shows a window with a moving bar, and the MP4 and cursor sidecar that
// come out are checked with ffprobe, FFmpeg and the sidecar reader's rules.

#include "app/runtimetools.h"
#include "platform/linux/linuxvideorecordingservice.h"
#include "mediachecks.h"
#include "xvfbsession.h"
#include "support/movingbar.h"
#include "support/testsession.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// The pattern window: where it is, how large, how fast its bar moves.
const QRect window(40, 60, 320, 240);
constexpr int barWidth = 40;
constexpr double barSpeed = 160.0; // pixels per second
constexpr int fps = 30;
// Waits for the helper, Xvfb and the pattern window only guard against a
// hang: a loaded machine may start python3, ffmpeg and the probe slowly.
constexpr int hangGuardMs = 60000;

QString sourceFile(const QString& relative)
{
    return qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + QLatin1Char('/') + relative;
}

LinuxVideoRecordingService::Setup realHelper()
{
    LinuxVideoRecordingService::Setup setup;
    setup.script = sourceFile("src/platform/linux/helpers/reelwell.py");
    setup.requireWaylandSession = false; // the X display stands in for the desktop's screen share
    setup.probeTimeoutMs = hangGuardMs / 2; // the probe lists devices and starts ffmpeg
    return setup;
}

// Left edge of the white bar on one row of an RGB picture and how many white
// pixels the row has; -1 when the row shows no bar.
std::pair<int, int> barOnRow(const uchar* row, int width)
{
    const auto white = [row](int x) { return row[3 * x] > 190 && row[3 * x + 1] > 190 && row[3 * x + 2] > 190; };
    int count = 0;
    int left = -1;
    for (int x = 0; x < width; ++x) {
        if (!white(x))
            continue;
        ++count;
        if (!white((x + width - 1) % width))
            left = x;
    }
    return {left, count};
}

bool blue(const uchar* pixel)
{
    return pixel[2] > 170 && pixel[0] < 70 && pixel[1] < 70;
}

} // namespace

class VideoRecordingEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_ffmpeg = findRuntimeTool("ffmpeg");
        m_ffprobe = findRuntimeTool("ffprobe");
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        QVERIFY(!m_ffmpeg.isEmpty() && !m_ffprobe.isEmpty());

        // Xvfb picks a free display and tells its number on standard output.
        m_server.start(xvfb, {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
        QByteArray number;
        QVERIFY2(waitForLine(m_server, &number, hangGuardMs), "Xvfb did not start");
        QVERIFY2(awaitXServer(number.toInt()), "Xvfb takes no clients");
        qputenv("DISPLAY", QByteArray(":" + number));

        m_pattern.start("/usr/bin/python3", {sourceFile("tests/platform/linux/data/movingpattern.py"),
                                             QString::number(window.x()), QString::number(window.y()),
                                             QString::number(window.width()), QString::number(window.height()),
                                             QString::number(barSpeed)});
        QByteArray ready;
        QVERIFY2(waitForLine(m_pattern, &ready, hangGuardMs) && ready == "ready", "the pattern window did not appear");
    }

    void cleanupTestCase()
    {
        for (QProcess* process : {&m_pattern, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(2000)) {
                    process->kill();
                    process->waitForFinished(1000);
                }
            }
        }
    }

    void probeFindsTheDisplay()
    {
        LinuxVideoRecordingService service(realHelper());
        QSignalSpy probed(&service, &VideoRecordingService::capabilitiesChanged);
        QVERIFY(probed.wait(hangGuardMs));
        const VideoRecordingCapabilities found = service.capabilities();
        QVERIFY2(found.available, qPrintable(found.detail));
        QVERIFY(found.cursor && found.editableCursor && found.clickHighlight && found.shortcutOverlay);
        // Devices are offered exactly when they can be listed; none is made up.
        QCOMPARE(found.webcam, !found.webcams.isEmpty());
        QCOMPARE(found.systemAudio, !found.systemAudioDevices.isEmpty());
        QCOMPARE(found.microphone, !found.microphones.isEmpty());
    }

    void helperTakesTheTargetExclusively()
    {
        // Something claimed the name after the service's check: the helper
        // refuses and leaves it alone.
        QTemporaryDir dir;
        const QString target = dir.filePath("taken.mp4");
        QFile taken(target);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("not ours");
        taken.close();

        QProcess helper;
        helper.start("/usr/bin/python3", {realHelper().script, "--record"});
        QVERIFY(helper.waitForStarted());
        const QJsonObject prepare{{"command", "prepare"}, {"cursor", true}, {"editableCursor", true},
                                  {"region", QJsonArray{window.x(), window.y(), 64, 64}},
                                  {"outputSize", QJsonArray{64, 64}}, {"outputPath", target}, {"fps", fps}};
        helper.write(QJsonDocument(prepare).toJson(QJsonDocument::Compact) + '\n');
        QByteArray line;
        QVERIFY(waitForLine(helper, &line, hangGuardMs));
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        QCOMPARE(event.value("event").toString(), QString("error"));
        QCOMPARE(event.value("code").toString(), QString("invalid"));
        QCOMPARE(event.value("message").toString(), QString("Das Videoziel fehlt oder ist bereits vorhanden."));
        QVERIFY(helper.waitForFinished(hangGuardMs));
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("not ours"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"taken.mp4"});
    }

    void recordsTheMovingPattern()
    {
        QTemporaryDir dir;
        LinuxVideoRecordingService service(realHelper());
        QSignalSpy probed(&service, &VideoRecordingService::capabilitiesChanged);
        QSignalSpy prepared(&service, &VideoRecordingService::prepared);
        QSignalSpy started(&service, &VideoRecordingService::recordingStarted);
        QSignalSpy elapsed(&service, &LinuxVideoRecordingService::elapsedTimeConfirmed);
        QSignalSpy completed(&service, &VideoRecordingService::completed);
        QVERIFY(probed.wait(hangGuardMs));

        VideoRecordingOptions options;
        options.region = window;
        options.outputSize = window.size();
        options.outputPath = dir.filePath("pattern.mp4");
        options.fps = fps;
        options.clickHighlight = true;
        options.shortcutOverlay = true;
        options.editorDefaults = QJsonObject{{"cursor", true}, {"webcam", false}, {"systemAudio", false},
                                             {"microphone", false}, {"clickHighlight", false},
                                             {"shortcutOverlay", true}};
        service.prepare(options);
        QVERIFY(prepared.wait(hangGuardMs));
        // The target is taken from the moment the recording is prepared.
        QVERIFY(QFileInfo(options.outputPath).isFile());
        QCOMPARE(QFileInfo(options.outputPath).size(), 0);

        // About two seconds of picture, with a pause in the middle.
        QElapsedTimer sinceStartAsked;
        sinceStartAsked.start();
        service.start();
        QVERIFY(started.wait(hangGuardMs));
        const qint64 startLatencyMs = sinceStartAsked.elapsed();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(1000);
        const qint64 firstSegmentWallMs = wall.elapsed();
        service.pause();
        QTRY_COMPARE_WITH_TIMEOUT(service.state(), VideoRecordingState::Paused, hangGuardMs);
        const qint64 pausedAtWallMs = wall.elapsed();
        QTest::qWait(300);
        const qint64 resumeAskedAtWallMs = wall.elapsed();
        service.resume();
        QVERIFY(started.wait(hangGuardMs));
        const qint64 resumedAtWallMs = wall.elapsed();
        const qint64 resumeLatencyMs = resumedAtWallMs - resumeAskedAtWallMs;
        QTest::qWait(1000);
        const qint64 recordedWallMs = firstSegmentWallMs + (wall.elapsed() - resumedAtWallMs);
        service.stop();
        QVERIFY(completed.wait(hangGuardMs));
        const qint64 pauseLatencyMs = pausedAtWallMs - firstSegmentWallMs;

        const VideoRecordingOutcome outcome = completed.first().first().value<VideoRecordingOutcome>();
        QVERIFY2(outcome.status == 0, qPrintable(outcome.message));
        QCOMPARE(outcome.code, CaptureErrorCode::NoError);
        QCOMPARE(outcome.filePath, options.outputPath);
        QCOMPARE(outcome.cursorDataPath, options.outputPath + ".cursor.json");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"pattern.mp4", "pattern.mp4.cursor.json"}));
        QCOMPARE(elapsed.count(), 3);
        // The helper counts from the first grabbed frame, which comes a
        // moment before it says it records (on two starved cores 1.4 s
        // before) and never before it was asked to start. At the pause it
        // counts the frames the segment holds: some, and never more than the time
        // waited and the pause's own latency. How many depends on the
        // machine: under full load KWin hands over fewer than a second's
        // worth in the second waited (seen: 767 ms at the start of the whole
        // suite, 267 ms with two tests per core beside busy loops).
        const qint64 atStart = elapsed.at(0).first().toLongLong();
        const qint64 atPause = elapsed.at(1).first().toLongLong();
        const qint64 atResume = elapsed.at(2).first().toLongLong();
        QVERIFY2(atStart >= 0 && atStart <= startLatencyMs,
                 qPrintable(QStringLiteral("%1 ms, %2 ms after the start was asked").arg(atStart).arg(startLatencyMs)));
        QVERIFY2(atPause > 0 && atPause < firstSegmentWallMs + pauseLatencyMs + 300,
                 qPrintable(QStringLiteral("%1 after %2 ms").arg(atPause).arg(firstSegmentWallMs)));
        // At the resume the new segment counts from its first frame, which
        // the helper says only once FFmpeg has printed its start: never
        // more than the time the resume took, the pause itself not at all.
        QVERIFY2(atResume >= atPause && atResume < atPause + resumeLatencyMs + 300,
                 qPrintable(QStringLiteral("%1 after %2, the resume took %3 ms")
                                .arg(atResume)
                                .arg(atPause)
                                .arg(resumeLatencyMs)));

        // The container as the video editor's probe reads it.
        const QJsonObject probe = QJsonDocument::fromJson(
            runTool(m_ffprobe, {"-v", "error", "-show_entries",
                            "format=duration:format_tags=comment:stream=index,codec_type,codec_name,width,height,"
                            "avg_frame_rate,r_frame_rate,start_time",
                            "-of", "json", outcome.filePath})).object();
        const QJsonArray streams = probe.value("streams").toArray();
        QCOMPARE(streams.size(), 1);
        const QJsonObject video = streams.first().toObject();
        QCOMPARE(video.value("codec_type").toString(), QString("video"));
        QCOMPARE(video.value("codec_name").toString(), QString("h264"));
        QCOMPARE(video.value("width").toInt(), window.width());
        QCOMPARE(video.value("height").toInt(), window.height());
        QCOMPARE(video.value("avg_frame_rate").toString(), QString("30/1"));
        QCOMPARE(video.value("r_frame_rate").toString(), QString("30/1"));
        // Both segments, the second one longer than nothing, and no more than
        // the time they were recording for.
        const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();
        QVERIFY2(seconds * 1000 > atResume && seconds * 1000 < recordedWallMs + pauseLatencyMs + resumeLatencyMs + 600,
                 qPrintable(QStringLiteral("%1 s of %2 ms recorded").arg(seconds).arg(recordedWallMs)));
        const QString comment = probe.value("format").toObject().value("tags").toObject().value("comment").toString();
        const QString marker = "Glimmora recording options ";
        QVERIFY2(comment.startsWith(marker), qPrintable(comment));
        QVERIFY(comment.size() <= 512);
        QCOMPARE(QJsonDocument::fromJson(comment.mid(marker.size()).toUtf8()).object(), options.editorDefaults);

        checkFrames(outcome.filePath, seconds);
        checkCursorData(outcome, qRound64(seconds * 1000));
    }

    // A key shortcut as the pointer recorder reads it from the X server:
    // the pointer's modifier mask comes a moment before the pressed keys,
    // so a shortcut pressed in between shows Ctrl only among the keys. It is
    // a shortcut all the same; a letter without Ctrl is typing.
    void shortcutReadBetweenMaskAndKeys_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("events");
        const QString ctrlA = QStringLiteral("[[65,67108864]]");
        QTest::newRow("Ctrl in the mask and among the keys") << 4 << QStringLiteral("37,38") << ctrlA;
        QTest::newRow("Ctrl pressed after the mask was read") << 0 << QStringLiteral("37,38") << ctrlA;
        QTest::newRow("right Ctrl pressed after the mask was read") << 0 << QStringLiteral("105,38") << ctrlA;
        QTest::newRow("typing") << 0 << QStringLiteral("38") << QStringLiteral("[]");
    }
    void shortcutReadBetweenMaskAndKeys()
    {
        QFETCH(int, mask);
        QFETCH(QString, keys);
        QFETCH(QString, events);
        // Keycodes as on a PC keyboard: 37 Control_L, 105 Control_R, 38 a.
        const QString script = QStringLiteral(
            "import json, sys; sys.path.insert(0, sys.argv[1]); import reelwell\n"
            "class Server:\n"
            "    def keysym(self, code): return {37: 0xFFE3, 105: 0xFFE4, 38: 0x61}[code]\n"
            "r = reelwell.PointerRecorder((0, 0, 100, 100), (100, 100), False, False, True)\n"
            "bucket = r.begin_segment()\n"
            "keys = set(int(k) for k in sys.argv[3].split(','))\n"
            "r._record(Server(), (10, 10, int(sys.argv[2])), keys, set(), 0, 1.0)\n"
            "print(json.dumps([[e['key'], e['modifiers']] for _, e in bucket['events']], separators=(',', ':')))\n");
        const QByteArray said = runTool("/usr/bin/python3",
                                        {"-B", "-c", script, sourceFile("src/platform/linux/helpers"),
                                         QString::number(mask), keys});
        QCOMPARE(QString::fromUtf8(said.trimmed()), events);
    }

    // A recording whose first frame does not come in time: FFmpeg's last
    // line is the reason only where FFmpeg gave up itself. One that is
    // still starting (a starved machine) has printed nothing but what it
    // is about to do, and that is no reason to show a user. FFmpeg's stand-in
    // still runs, or has exited without being waited for yet.
    void aStartWithoutAFrameSaysWhy_data()
    {
        QTest::addColumn<bool>("ffmpegEnded");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("message");
        QTest::newRow("FFmpeg still starting") << false << QStringLiteral("ffmpeg stats and -progress period set to 0.1.")
                                               << QStringLiteral("Die Videoquellen liefern keine aufnehmbaren Bilder oder Audiodaten.");
        QTest::newRow("FFmpeg gave up") << true << QStringLiteral("Cannot open display :9, error 1.")
                                        << QStringLiteral("Videoaufnahme fehlgeschlagen: Cannot open display :9, error 1.");
    }
    void aStartWithoutAFrameSaysWhy()
    {
        QFETCH(bool, ffmpegEnded);
        QFETCH(QString, lastLine);
        QFETCH(QString, message);
        const QString script = QStringLiteral(
            "import sys; sys.path.insert(0, sys.argv[1]); import reelwell\n"
            "class NoFirstFrame:\n"
            "    def __init__(self, *arguments):\n"
            "        self.process = reelwell.subprocess.Popen(['true'] if sys.argv[2] == '1' else ['sleep', '60'])\n"
            "    def wait_until_grabbing(self, timeout): return False\n"
            "    def abort(self):\n"
            "        self.process.kill()\n"
            "        self.process.wait()\n"
            "    def source_unavailable(self): return False\n"
            "    def reason(self): return sys.argv[3]\n"
            "reelwell.Segment = NoFirstFrame\n"
            "r = reelwell.Recorder()\n"
            "r.options = {'source': 'x11'}\n"
            "r._segment_arguments = lambda: []\n"
            "r._worker_arguments = lambda: None\n"
            "try:\n"
            "    r._start_segment(reelwell.T_NO_FRAMES)\n"
            "except reelwell.Failure as failure:\n"
            "    print(failure.message)\n");
        const QByteArray said = runTool("/usr/bin/python3", {"-B", "-c", script, sourceFile("src/platform/linux/helpers"),
                                                             ffmpegEnded ? "1" : "0", lastLine});
        QCOMPARE(QString::fromUtf8(said.trimmed()), message);
    }

    void cancelLeavesNothingBehind()
    {
        QTemporaryDir dir;
        LinuxVideoRecordingService service(realHelper());
        QSignalSpy probed(&service, &VideoRecordingService::capabilitiesChanged);
        QSignalSpy prepared(&service, &VideoRecordingService::prepared);
        QSignalSpy started(&service, &VideoRecordingService::recordingStarted);
        QSignalSpy completed(&service, &VideoRecordingService::completed);
        QVERIFY(probed.wait(hangGuardMs));
        VideoRecordingOptions options;
        options.region = QRect(window.topLeft(), QSize(64, 48));
        options.outputSize = QSize(64, 48);
        options.outputPath = dir.filePath("discarded.mp4");
        service.prepare(options);
        QVERIFY(prepared.wait(hangGuardMs));
        service.start();
        QVERIFY(started.wait(hangGuardMs));
        QTest::qWait(200);
        service.cancel();
        QVERIFY(completed.wait(hangGuardMs));
        const VideoRecordingOutcome outcome = completed.first().first().value<VideoRecordingOutcome>();
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.message, QString("Videoaufnahme abgebrochen."));
        QVERIFY(outcome.filePath.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }

private:
    void checkFrames(const QString& path, double seconds)
    {
        const QByteArray pixels = runTool(m_ffmpeg, {"-v", "error", "-nostdin", "-i", path, "-f", "rawvideo",
                                                 "-pix_fmt", "rgb24", "pipe:1"}, 20000);
        const int width = window.width();
        const qsizetype frameBytes = qsizetype(width) * window.height() * 3;
        QVERIFY(!pixels.isEmpty() && pixels.size() % frameBytes == 0);
        const int frames = int(pixels.size() / frameBytes);
        QVERIFY2(qAbs(frames - seconds * fps) <= 1, qPrintable(QString::number(frames)));

        QList<int> lefts;
        int clean = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const uchar* picture = reinterpret_cast<const uchar*>(pixels.constData()) + frame * frameBytes;
            const uchar* row = picture + (window.height() / 2) * width * 3;
            const auto [left, count] = barOnRow(row, width);
            const int far = left < 0 ? 0 : (left + barWidth + (width - barWidth) / 2) % width;
            if (left >= 0 && qAbs(count - barWidth) <= 6 && blue(row + 3 * far)) {
                ++clean;
                lefts.append(left);
            } else {
                lefts.append(-1);
            }
        }
        // Nearly every frame shows the bar on blue ...
        QVERIFY2(clean >= frames * 9 / 10, qPrintable(QString("%1 of %2").arg(clean).arg(frames)));
        // ... and it moves by the pattern's speed.
        const BarMotion motion = barMotion(lefts);
        QVERIFY2(motion.moves >= 3, qPrintable(QString("%1 moves in %2 frames").arg(motion.moves).arg(frames)));
        const double expected = barSpeed / fps;
        QVERIFY2(qAbs(motion.pixelsPerFrame - expected) <= 1.5,
                 qPrintable(QString("speed %1 pixels per frame over %2 moves").arg(motion.pixelsPerFrame).arg(motion.moves)));

        QImage still(reinterpret_cast<const uchar*>(pixels.constData()) + (frames / 2) * frameBytes, width,
                     window.height(), width * 3, QImage::Format_RGB888);
        still.save(QDir::temp().filePath("glimmora-recording-frame.png"));
    }

    void checkCursorData(const VideoRecordingOutcome& outcome, qint64 videoMs)
    {
        QFile file(outcome.cursorDataPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject sidecar = QJsonDocument::fromJson(file.readAll()).object();
        QStringList keys = sidecar.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"defaultVisible", "durationMs", "inputEvents", "samples", "sourceHeight",
                                    "sourceSha256", "sourceWidth", "version"}));
        QCOMPARE(sidecar.value("version").toInt(), 2);
        QCOMPARE(sidecar.value("sourceWidth").toInt(), window.width());
        QCOMPARE(sidecar.value("sourceHeight").toInt(), window.height());
        QCOMPARE(sidecar.value("defaultVisible").toBool(false), true);
        const qint64 duration = sidecar.value("durationMs").toInteger();
        QVERIFY2(qAbs(duration - videoMs) <= 200, qPrintable(QString::number(duration)));
        QFile video(outcome.filePath);
        QVERIFY(video.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QVERIFY(hash.addData(&video));
        QCOMPARE(sidecar.value("sourceSha256").toString().toLatin1(), hash.result().toHex());

        // The pointer circles around the window's centre.
        const QJsonArray samples = sidecar.value("samples").toArray();
        QVERIFY2(samples.size() >= 20, qPrintable(QString::number(samples.size())));
        qint64 last = -1;
        for (const QJsonValue& value : samples) {
            const QJsonObject sample = value.toObject();
            QCOMPARE(sample.size(), 4);
            const qint64 time = sample.value("timeMs").toInteger(-1);
            QVERIFY(time > last && time < duration);
            last = time;
            QVERIFY(sample.value("visible").toBool(false));
            const double x = sample.value("x").toDouble(-1), y = sample.value("y").toDouble(-1);
            QVERIFY2(x >= 70 && x <= 250 && y >= 50 && y <= 190, qPrintable(QString("%1, %2").arg(x).arg(y)));
        }
        QVERIFY(samples.first().toObject().value("timeMs").toInteger() < 100);

        // Clicks and Ctrl+A, twice a second, in time order.
        int clicks = 0, shortcuts = 0;
        last = 0;
        for (const QJsonValue& value : sidecar.value("inputEvents").toArray()) {
            const QJsonObject event = value.toObject();
            const qint64 time = event.value("timeMs").toInteger(-1);
            QVERIFY(time >= last && time < duration);
            last = time;
            if (event.contains("button")) {
                QCOMPARE(event.keys(), (QStringList{"button", "timeMs", "x", "y"}));
                QCOMPARE(event.value("button").toInt(), 1);
                QVERIFY(event.value("x").toDouble() >= 0 && event.value("x").toDouble() < window.width());
                ++clicks;
            } else {
                QCOMPARE(event.keys(), (QStringList{"key", "modifiers", "timeMs"}));
                QCOMPARE(event.value("key").toInt(), 0x41);
                QCOMPARE(event.value("modifiers").toInt(), 0x04000000);
                ++shortcuts;
            }
        }
        QVERIFY2(clicks >= 2 && shortcuts >= 2, qPrintable(QString("%1 clicks, %2 shortcuts").arg(clicks).arg(shortcuts)));
    }

    QString m_ffmpeg;
    QString m_ffprobe;
    QProcess m_server;
    QProcess m_pattern;
};

GLIMMORA_TEST_MAIN(VideoRecordingEndToEndTest)
#include "tst_videorecordingendtoend.moc"
