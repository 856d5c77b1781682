// The replay helper on its own, recording for real: an Xvfb screen with a
// moving pattern, a private PulseAudio server playing a tone into its sink,
// and the helper spoken to in JSON lines as the service speaks to it.

#include "mediachecks.h"
#include "xvfbsession.h"
#include "support/pulseaudioserver.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>

using namespace glimmora::test;

namespace {

// Drives the Python replay helper as a child process and judges it from outside, by the events it
// prints, the segment files in its ring directory and the clips it writes. The fixture first
// brings up a display, a moving pattern window and a sound server, and publishes the display
// through the environment that later children inherit. Helper wraps one run: commands go to its
// standard input, and events are read back in the order they were printed, so a test must consume
// each event before the one it is after. The ring directory's parent is shared by the tests, so a
// test that leaves a ring behind upsets the counts of the next. Smaller tests call the helpers'
// shared Python module directly with scripted input.
constexpr int bufferSeconds = 2;
// Has to match the length of the segments the helper cuts, since it is not sent with the prepare
// command; the bounds on segment count and clip length below are worked out from it.
constexpr int segmentSeconds = 2;
// Used for the X screen, the pattern window and the one monitor named to the helper, so the
// expected picture size follows from this value alone.
const QSize screen(640, 480);

// Relies on GLIMMORA_SOURCE_DIR being set; without it the path would start at the file system's
// root.
QString sourceFile(const QString& relative)
{
    return qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + QLatin1Char('/') + relative;
}

QString helpers()
{
    return sourceFile("src/platform/linux/helpers");
}

// The helper inherits XDG_CACHE_HOME from the test, so both sides arrive at the same directory.
QString ringParent()
{
    return qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/glimmora/replay");
}

// Hidden directories are listed too, so that a ring under a dotted name cannot escape the checks
// for leftovers. A parent directory that does not exist gives an empty list.
QStringList rings()
{
    return QDir(ringParent()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Sums over all rings, including one left by a killed helper, and counts closed and growing
// segments alike. The ring may change while it is read, so the number is a snapshot.
int segmentCount()
{
    int count = 0;
    for (const QString& ring : rings())
        count += QDir(ringParent() + '/' + ring).entryList({"seg-*.ts"}, QDir::Files).size();
    return count;
}

// One --record run of the helper.
class Helper
{
public:
    Helper()
    {
        // Kept, so that a failure can say what the helper printed.
        errors.open();
        // The file has a name only once it was opened, so the open has to come first. Keeping
        // error output out of the standard output also leaves that stream to the JSON events.
        process.setStandardErrorFile(errors.fileName());
        process.start(QStringLiteral("/usr/bin/python3"), {helpers() + "/replaywell.py", "--record"});
        process.waitForStarted();
    }
    ~Helper()
    {
        // A test that fails returns early and leaves the helper running. Killing it here keeps it
        // from recording on into the next test; a helper that already ended is left alone.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    void send(const QJsonObject& command)
    {
        // Compact JSON escapes line breaks inside strings, so the added newline is the one that
        // ends the command.
        process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        process.waitForBytesWritten(1000);
    }

    // Takes one line from the helper and parses it. A time-out and a line that is no JSON object
    // both give an empty object, so a comparison with an expected event name fails instead of
    // blocking.
    QJsonObject next(int timeoutMs = 30000)
    {
        QByteArray line;
        return waitForLine(process, &line, timeoutMs) ? QJsonDocument::fromJson(line).object() : QJsonObject();
    }

    QString nextEvent(int timeoutMs = 30000) { return next(timeoutMs).value("event").toString(); }

    // Sends the settings without waiting for the answer. Region and output size are all zeros, and
    // record() expects the helper to answer with the monitor's full 640 by 480. Webcam and
    // microphone stay off, and the window worker is a path that does not exist, so this recording
    // has to work without one.
    void prepare(bool sound = true)
    {
        send({{"command", "prepare"}, {"region", QJsonArray{0, 0, 0, 0}}, {"outputSize", QJsonArray{0, 0}},
              {"monitors", QJsonArray{QJsonObject{{"region", QJsonArray{0, 0, screen.width(), screen.height()}},
                                                  {"size", QJsonArray{screen.width(), screen.height()}}}}},
              {"bufferSeconds", bufferSeconds}, {"fps", 30}, {"maxVideoHeight", 0}, {"blackbox", false},
              {"windowWorker", "/nonexistent/framesnare"}, {"systemAudio", sound}, {"cursor", true},
              {"webcam", false}, {"microphone", false}, {"webcamDevice", ""}, {"systemAudioDevice", ""},
              {"microphoneDevice", ""}});
    }

    // Takes the helper from its start to a running recording and consumes both events on the way,
    // so the next event a test reads belongs to its own command. Pass false where the test does
    // not look at sound.
    bool record(bool sound = true)
    {
        // What came instead is shown, so that a failure says which step
        // the helper refused or left unanswered.
        const auto unexpected = [](const char* step, const QJsonObject& event) {
            // Returns false after the warning, so that the callers can use it as the failing
            // branch of their own result.
            qWarning("%s: %s", step, event.isEmpty() ? "no answer" : QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
            return false;
        };
        prepare(sound);
        const QJsonObject prepared = next();
        if (prepared.value("event") != QLatin1String("prepared")
            || prepared.value("outputSize").toArray() != QJsonArray{screen.width(), screen.height()})
            return unexpected("prepare", prepared);
        send({{"command", "start"}});
        const QJsonObject started = next();
        return started.value("event") == QLatin1String("recording") || unexpected("start", started);
    }

    void save(const QString& id, const QString& path)
    {
        send({{"command", "save"}, {"requestId", id}, {"outputPath", path}});
    }

    // How the finished helper ended, and the end of what it printed.
    QByteArray ending() const
    {
        // Reads through a second handle, which starts at the beginning of the file whatever the
        // state of the one held open. Exit code and status mean something only after the process
        // has finished, so call this after waiting for it.
        QFile said(errors.fileName());
        said.open(QIODevice::ReadOnly);
        return QStringLiteral("exit %1, status %2, printed: ")
                   .arg(process.exitCode())
                   .arg(process.exitStatus())
                   .toUtf8()
               + said.readAll().right(2000);
    }

    // Declared before the process, so it is destroyed after it and the file outlives the child
    // that writes to it.
    QTemporaryFile errors;
    QProcess process;
};

} // namespace

// The slots run in the order they are declared and share one display and one sound server, while
// each recording test starts a helper of its own.
class ReplayHelperTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_ffprobe = QStandardPaths::findExecutable("ffprobe");
        m_ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        // A missing server skips the whole test, whereas missing FFmpeg tools fail it in the check
        // below.
        if (xvfb.isEmpty() || PulseAudioServer::installedExecutable().isEmpty())
            QSKIP("Xvfb or PulseAudio is not installed");
        QVERIFY(!m_ffprobe.isEmpty() && !m_ffmpeg.isEmpty());
        // Children inherit this environment. Without this a desktop's Wayland session would still
        // be visible to the helper beside the X display set up here.
        qunsetenv("WAYLAND_DISPLAY");

        // With -displayfd the server picks a free display number and writes it to the given
        // descriptor, here its standard output, once it is ready. That avoids a fixed number that
        // another server may hold. With -noreset it does not reset itself when its last client
        // leaves, which would otherwise happen between tests.
        m_server.start(xvfb, {"-displayfd", "1", "-screen", "0",
                              QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten", "tcp",
                              "-noreset"});
        QByteArray number;
        // Bounds for a hang: on two starved cores a server or an
        // interpreter can take many seconds to start.
        QVERIFY2(waitForLine(m_server, &number, 60000), "Xvfb did not start");
        QVERIFY2(awaitXServer(number.toInt()), "Xvfb takes no clients");
        // Must be set before the pattern window starts, because a child gets its environment at
        // its start. A reported number of 99 becomes ":99".
        qputenv("DISPLAY", QByteArray(":" + number));
        m_pattern.start("/usr/bin/python3", {sourceFile("tests/platform/linux/data/movingpattern.py"), "0", "0",
                                             QString::number(screen.width()), QString::number(screen.height()),
                                             "200"});
        QByteArray ready;
        // Waiting for the window's own word keeps the first recording from showing an empty
        // screen.
        QVERIFY2(waitForLine(m_pattern, &ready, 60000) && ready == "ready", "the pattern window did not appear");

        QString error;
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        m_pulse.exportAddress();
        QVERIFY(m_pulse.playTone(1000));
    }

    // Also has to cope with a setup that stopped half way, so a process that is not running is
    // passed over.
    void cleanupTestCase()
    {
        // The pattern window goes before the server it is a client of. Each gets two seconds to
        // end by itself before it is killed.
        for (QProcess* process : {&m_pattern, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(2000))
                    process->kill();
                process->waitForFinished(1000);
            }
        }
        m_pulse.stop();
    }

    // FFmpeg's source lists as both helpers read them.
    void deviceLines_data()
    {
        // Each row pairs raw text with the devices expected from it. A leading star marks the
        // default, the label runs to the last bracket so that "Cam [HD]" stays whole, a media type
        // after it is dropped, and an empty label is replaced by the id. Headings and messages
        // give no device.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QJsonArray>("devices"); // [id, label, default]
        QTest::newRow("FFmpeg 5.1 adds the media types")
            << QByteArray("Auto-detected sources for pulse:\n* glimmora_test.monitor [Monitor of Null Output] (none)\n")
            << QJsonArray{QJsonArray{"glimmora_test.monitor", "Monitor of Null Output", true}};
        QTest::newRow("earlier FFmpeg") << QByteArray("  alsa_input.usb [USB Mic]\n")
                                        << QJsonArray{QJsonArray{"alsa_input.usb", "USB Mic", false}};
        QTest::newRow("brackets in the description")
            << QByteArray("  /dev/video0 [Cam [HD]] (video)\n")
            << QJsonArray{QJsonArray{"/dev/video0", "Cam [HD]", false}};
        QTest::newRow("no description") << QByteArray("  sink.monitor []\n")
                                        << QJsonArray{QJsonArray{"sink.monitor", "sink.monitor", false}};
        QTest::newRow("no device lines") << QByteArray("Cannot list sources.\n\n") << QJsonArray{};
    }

    void deviceLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QJsonArray, devices);
        // Imports the module from the source tree and hands it the text on standard input, so no
        // device or FFmpeg is involved. The -B option keeps Python from writing cached bytecode
        // into that tree.
        const QByteArray parsed = runTool("/usr/bin/python3",
                                      {"-B", "-c",
                                       "import json, sys; sys.path.insert(0, sys.argv[1]); import helpersupport; "
                                       "print(json.dumps(helpersupport.parse_sources(sys.stdin.read())))",
                                       helpers()},
                                      30000, text);
        QCOMPARE(QJsonDocument::fromJson(parsed).array(), devices);
    }

    // A short command that ran out of its time is run again with twice the
    // time, as often as asked; what it then says is the answer. The first
    // run of "slow once" leaves a mark and sleeps far beyond its time; a
    // later one finds the mark and answers at once.
    void slowCommandIsRunAgain_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("tries");
        QTest::addColumn<QJsonValue>("answer");
        // The mark's path reaches the shell as $0, the first argument after the command text. With
        // exec the sleep takes the shell's place, so ending that one process ends the command.
        const QString slowOnce = QStringLiteral("if [ -e \"$0\" ]; then echo listed; else : >\"$0\"; exec sleep 60; fi");
        QTest::newRow("slow once, asked once") << slowOnce << 1 << QJsonValue();
        QTest::newRow("slow once, asked twice") << slowOnce << 2 << QJsonValue(QJsonArray{"listed\n", 0});
        QTest::newRow("always slow") << QStringLiteral("exec sleep 60") << 2 << QJsonValue();
        // A command that finishes in time has answered, even with a failing exit code: its output
        // and the code 3 come back, and no second run is wanted.
        QTest::newRow("quick, failing") << QStringLiteral("echo no; exit 3") << 2 << QJsonValue(QJsonArray{"no\n", 3});
    }
    void slowCommandIsRunAgain()
    {
        QFETCH(QString, command);
        QFETCH(int, tries);
        QFETCH(QJsonValue, answer);
        // A fresh directory for each row, so a mark left by one row cannot make the next one
        // answer at once.
        QTemporaryDir dir;
        const QByteArray said = runTool("/usr/bin/python3",
                                        {"-B", "-c",
                                         "import json, sys; sys.path.insert(0, sys.argv[1]); import helpersupport; "
                                         "print(json.dumps(helpersupport.run_quietly(['sh', '-c', sys.argv[2], sys.argv[3]],"
                                         " 0.5, tries=int(sys.argv[4]))))",
                                         helpers(), command, dir.filePath("mark"), QString::number(tries)},
                                        30000);
        // Python's None is printed as null, and a bare value is wrapped in brackets to make a
        // document Qt can parse. If the script printed nothing, the array is empty and its first
        // value is undefined, which differs from the null expected for a command that ran out of
        // time.
        const QJsonDocument parsed = QJsonDocument::fromJson("[" + said + "]");
        QCOMPARE(parsed.array().at(0), answer);
    }

    // A signal asks the helpers to go at once, but a step that must not be
    // left half done (a child started and not yet held) is finished first.
    // The fake recorder signals itself: inside such a step, or outside.
    void signalWaitsForAStepToEnd_data()
    {
        QTest::addColumn<bool>("inStep");
        QTest::addColumn<QByteArray>("said");
        // In both rows the line "went on after the step" must be missing. Inside the step the
        // signal takes effect as the step ends; outside it, it takes effect before "step done" can
        // be printed.
        QTest::newRow("inside the step") << true << QByteArray("step done\nabandoned\n");
        QTest::newRow("outside it") << false << QByteArray("abandoned\n");
    }
    void signalWaitsForAStepToEnd()
    {
        QFETCH(bool, inStep);
        QFETCH(QByteArray, said);
        const QString script = QStringLiteral(
            "import contextlib, os, signal, sys, threading\n"
            "sys.path.insert(0, sys.argv[1]); import helpersupport\n"
            "step = helpersupport.uninterrupted if sys.argv[2] == '1' else contextlib.nullcontext\n"
            "class Recorder:\n"
            "    lock = threading.RLock()\n"
            "    final_sent = False\n"
            "    def handle(self, line):\n"
            "        with step():\n"
            "            os.kill(os.getpid(), signal.SIGTERM)\n"
            "            print('step done', flush=True)\n"
            "        print('went on after the step', flush=True)\n"
            "    def abandon_quietly(self):\n"
            "        print('abandoned', flush=True)\n"
            "sys.exit(helpersupport.serve(Recorder(), RuntimeError))\n");
        // Two lines are fed in so that a serve loop that carried on after the signal would handle
        // the second and print more than is expected.
        const QByteArray output = runTool("/usr/bin/python3", {"-B", "-c", script, helpers(), inStep ? "1" : "0"}, 30000,
                                          "first\nsecond\n");
        QCOMPARE(output, said);
    }

    // Both helpers offer the sink's monitor of this PulseAudio.
    void probesFindTheSound()
    {
        const QJsonObject replay =
            QJsonDocument::fromJson(runTool("/usr/bin/python3", {helpers() + "/replaywell.py", "--probe"})).object();
        QVERIFY2(replay.value("available").toBool(), qPrintable(replay.value("detail").toString()));
        QVERIFY(replay.value("cursor").toBool());
        // The outer parentheses keep the commas inside the braces from being read as further
        // arguments of the macro.
        QCOMPARE(replay.value("systemAudioDevices").toArray(),
                 (QJsonArray{QJsonObject{{"id", "glimmora_test.monitor"}, {"label", "Monitor of Null Output"}}}));
        QVERIFY(replay.value("systemAudio").toBool() && replay.value("defaultSystemAudio").toBool());
        // The only source is a monitor: there is no microphone to offer.
        QVERIFY(!replay.value("microphone").toBool() && !replay.value("defaultMicrophone").toBool());

        const QJsonObject screen =
            QJsonDocument::fromJson(runTool("/usr/bin/python3", {helpers() + "/reelwell.py", "--probe"})).object();
        // Compared with the other helper's answer and not with a literal, so the two helpers
        // cannot drift apart in how they list sound sources.
        QCOMPARE(screen.value("systemAudioDevices").toArray(), replay.value("systemAudioDevices").toArray());
    }

    void ringStaysBoundedAndClipsCoverTheBuffer()
    {
        QTemporaryDir target;
        Helper helper;
        QVERIFY(helper.record());
        QCOMPARE(rings().size(), 1);
        // The segments hold a recording of the screen, so neither the group nor others may read
        // the directory; no bits left after the mask means exactly that.
        QCOMPARE(QFileInfo(ringParent() + '/' + rings().first()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        // The segments needed for the buffer plus two spares, one closed but
        // not yet listed, and the growing one.
        const int bound = (bufferSeconds + segmentSeconds - 1) / segmentSeconds + 2 + 2;
        // With a 2 second buffer and 2 second segments the bound is (2 + 2 - 1) / 2 = 1 in whole
        // numbers, plus 2 and 2, so 5 segments.
        int peak = 0;
        QElapsedTimer timer;
        timer.start();
        // Fourteen seconds are about seven segments' worth, more than the bound, so a ring that
        // never dropped old segments would be caught. The peak is taken because the count rises
        // and falls as segments are added and removed.
        while (timer.elapsed() < 14000) {
            peak = std::max(peak, segmentCount());
            QTest::qWait(200);
        }
        QVERIFY2(peak <= bound, qPrintable(QStringLiteral("%1 segments").arg(peak)));
        // Guards the check above from passing on a ring that hardly filled.
        QVERIFY(peak >= 3);

        // Two saves at once; each clip holds the buffer plus at most one segment.
        helper.save("a", target.filePath("a.mp4"));
        helper.save("b", target.filePath("b.mp4"));
        QStringList answers;
        // Two saves give two events each. They may interleave in any order, so the answers are
        // collected as "event id" and sorted before they are compared.
        for (int i = 0; i < 4; ++i) {
            const QJsonObject event = helper.next();
            answers.append(event.value("event").toString() + ' ' + event.value("requestId").toString());
            if (event.value("event") == QLatin1String("clip-saved"))
                QCOMPARE(event.value("filePath").toString(), target.filePath(event.value("requestId").toString() + ".mp4"));
        }
        answers.sort();
        QCOMPARE(answers, (QStringList{"clip-save-started a", "clip-save-started b", "clip-saved a", "clip-saved b"}));
        // Hidden files are listed too, so a temporary file left beside the finished clips would
        // fail this.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.mp4", "b.mp4"}));

        for (const QString& name : QStringList{"a.mp4", "b.mp4"}) {
            const QString path = target.filePath(name);
            const QJsonObject probe = QJsonDocument::fromJson(
                runTool(m_ffprobe, {"-v", "error", "-show_entries",
                                "stream=codec_type,codec_name,width,height,r_frame_rate:format=duration", "-of",
                                "json", path})).object();
            const QJsonArray streams = probe.value("streams").toArray();
            QCOMPARE(streams.size(), 2);
            QCOMPARE(streams.at(0).toObject().value("codec_name").toString(), QString("h264"));
            QCOMPARE(streams.at(0).toObject().value("width").toInt(), screen.width());
            QCOMPARE(streams.at(0).toObject().value("r_frame_rate").toString(), QString("30/1"));
            QCOMPARE(streams.at(1).toObject().value("codec_name").toString(), QString("aac"));
            const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
            // A clip is cut at whole segments, so it may run longer than the buffer by up to one.
            // With some slack for frame and sound boundaries, 1.8 to 4.6 seconds are accepted.
            QVERIFY2(duration >= bufferSeconds - 0.2 && duration <= bufferSeconds + segmentSeconds + 0.6,
                     qPrintable(QString::number(duration)));
            QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        }

        // The picture is the screen's: blue with the white bar.
        const QByteArray frame = runTool(m_ffmpeg, {"-v", "error", "-sseof", "-0.5", "-i", target.filePath("a.mp4"),
                                                "-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "-"});
        const QImage image = QImage::fromData(frame, "PNG");
        QCOMPARE(image.size(), screen);
        int blue = 0, white = 0;
        // Samples every fourth pixel of one row, 160 in all. The colour limits are wide because
        // video coding shifts colours a little; over 100 blue samples and more than 3 white ones
        // show the background and the bar.
        for (int x = 0; x < image.width(); x += 4) {
            const QColor pixel = image.pixelColor(x, 400);
            blue += pixel.blue() > 170 && pixel.red() < 70 && pixel.green() < 70;
            white += pixel.red() > 190 && pixel.green() > 190 && pixel.blue() > 190;
        }
        QVERIFY2(blue > 100 && white > 3, qPrintable(QStringLiteral("%1 blue, %2 white").arg(blue).arg(white)));

        // The sound is the tone.
        QVERIFY(peakLevel(m_ffmpeg, target.filePath("b.mp4")) > -30);

        helper.send({{"command", "stop"}});
        QCOMPARE(helper.nextEvent(), QString("completed"));
        QVERIFY(helper.process.waitForFinished(10000));
        QCOMPARE(helper.process.exitCode(), 0);
        // An orderly stop removes the ring itself, not just the segments in it.
        QVERIFY(rings().isEmpty());
    }

    void cancelDuringASaveLeavesNothing()
    {
        QTemporaryDir target;
        Helper helper;
        QVERIFY(helper.record(false));
        // Longer than one 2 second segment, so there should be recorded material to save.
        QTest::qWait(2500);
        helper.save("a", target.filePath("a.mp4"));
        // Sent straight after the save, without reading an answer in between, so that the cancel
        // arrives while the clip is still being made. The save must then be answered with its own
        // error before the helper reports the cancel.
        helper.send({{"command", "cancel"}});
        QCOMPARE(helper.nextEvent(), QString("clip-save-started"));
        const QJsonObject answer = helper.next();
        QCOMPARE(answer.value("event").toString(), QString("clip-error"));
        QCOMPARE(answer.value("message").toString(), QString("Gaming-Clip wurde abgebrochen."));
        QCOMPARE(helper.nextEvent(), QString("cancelled"));
        QVERIFY(helper.process.waitForFinished(10000));
        QCOMPARE(helper.process.exitCode(), 0);
        // Neither a finished clip nor a partial one, hidden or not, may stay in the target
        // directory.
        QVERIFY(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(rings().isEmpty());
    }

    void terminationLeavesNothing()
    {
        QTemporaryDir target;
        Helper helper;
        QVERIFY(helper.record(false));
        // A second segment begun: the first is whole, and the clip has it to copy.
        QTRY_VERIFY_WITH_TIMEOUT(segmentCount() > 1, 30000);
        helper.save("a", target.filePath("a.mp4"));
        // Wait for this before the signal: it shows that the save has begun, so the termination
        // hits a helper with a clip under way.
        QCOMPARE(helper.nextEvent(), QString("clip-save-started"));
        helper.process.terminate();
        // The helper ends its encoders and the save's tool, each with a grace
        // of seconds before a kill: a bound for a hang, not a speed.
        QVERIFY(helper.process.waitForFinished(60000));
        // The helper's exit and last output are added to the failure, since by now the process is
        // gone and nothing else would tell why files stayed.
        QVERIFY2(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty(), helper.ending().constData());
        QVERIFY2(rings().isEmpty(), helper.ending().constData());
    }

    // A helper that is killed leaves its segments; the next one clears them.
    void segmentsOfAKilledHelperGoAtTheNextStart()
    {
        QString left;
        {
            // The inner scope destroys the first helper before the second starts. SIGKILL cannot
            // be caught, so this helper gets no chance to clean up after itself.
            Helper helper;
            QVERIFY(helper.record(false));
            QTRY_VERIFY_WITH_TIMEOUT(segmentCount() > 0, 10000);
            // Read while the helper still runs, to know its ring by name later. value(0) gives an
            // empty string where first() on an empty list would be an error.
            left = rings().value(0);
            ::kill(pid_t(helper.process.processId()), SIGKILL);
            QVERIFY(helper.process.waitForFinished(5000));
        }
        QCOMPARE(rings(), QStringList{left});
        const int count = segmentCount();
        // Longer than a segment, so an encoder that had survived its helper would have begun
        // another file by now and changed the count.
        QTest::qWait(2500);
        QCOMPARE(segmentCount(), count); // its encoder went with it

        Helper next;
        // Preparing is enough here: the old ring must be gone and a new one in place before any
        // recording starts. The different name tells a fresh ring from the old one used again.
        next.prepare(false);
        QCOMPARE(next.nextEvent(), QString("prepared"));
        QCOMPARE(rings().size(), 1);
        QVERIFY(rings().first() != left);
        next.send({{"command", "cancel"}});
        QCOMPARE(next.nextEvent(), QString("cancelled"));
        QVERIFY(next.process.waitForFinished(5000));
        QVERIFY(rings().isEmpty());
    }

private:
    QString m_ffprobe;
    QString m_ffmpeg;
    // Xvfb, which has to outlive the pattern window and every helper that records from it.
    QProcess m_server;
    QProcess m_pattern;
    PulseAudioServer m_pulse;
};

GLIMMORA_TEST_MAIN(ReplayHelperTest)
#include "tst_replaywell.moc"
