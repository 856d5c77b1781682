/*
 * Tests the Linux video recording service from the outside, with a scripted Python helper in place
 * of the real one. A Rig writes a scenario file that says how the helper answers the probe and
 * reacts to commands, then creates the service and records its signals. A test drives the service
 * through prepare, start, pause, stop, restart or cancel, and compares the signalled states and
 * the outcome with what the helper logged. The scenario and log paths travel in process-wide
 * environment variables, so they have to be set before the service starts a helper. Waiting runs
 * the event loop, without which no helper output would be handled.
 */
#include "platform/linux/linuxvideorecordingservice.h"
#include "support/stubexecutable.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace glimmora;
using State = VideoRecordingState;

// QTest keeps table cells as QVariant, so the list type used by the elapsed column needs a
// metatype.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// The usual probe answer. Its length also enters the size calculation in
// probeLargeButWithinLimit(), which fills it up to the limit exactly.
const QByteArray availableProbe = R"({"available": true, "cursor": true, "editableCursor": true})";

// The prepared-and-started part most scenarios share, and a helper that
// exits after a cancel like the real one.
const char* const preparedOnPrepare = R"("prepare": [{"emit": {"event": "prepared"}}])";
// The elapsedMs of 0 is a valid time and is signalled, so tables that use this reaction expect an
// elapsed list beginning with 0.
const char* const recordingOnStart = R"("start": [{"emit": {"event": "recording", "elapsedMs": 0}}])";
const char* const cancelledOnCancel = R"("cancel": [{"emit": {"event": "cancelled"}}, {"exit": 0}])";
const char* const completedOnStop = R"("stop": [{"file": "{out}", "size": 128},
    {"emit": {"event": "completed", "filePath": "{out}", "cursorDataPath": ""}}, {"exit": 0}])";

// Without GLIMMORA_SOURCE_DIR the path would begin at /tests, where no script is found;
// initTestCase() stops the run in that case and prints the path.
QString fakeHelper()
{
    return qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + QStringLiteral("/tests/platform/linux/data/fakereelwell.py");
}

// Timeouts that only guard against a hang leave room for a Python helper
// that starts slowly on a loaded machine; a test that waits one out sets
// that one short itself.
LinuxVideoRecordingService::Setup fastSetup()
{
    LinuxVideoRecordingService::Setup setup;
    setup.script = fakeHelper();
    // Lets the tests run without a Wayland session. probeNeedsWayland() turns the requirement on
    // again to test it.
    setup.requireWaylandSession = false;
    setup.probeTimeoutMs = 4000;
    setup.prepareTimeoutMs = 4000;
    setup.controlTimeoutMs = 4000;
    setup.stopTimeoutMs = 4000;
    // Has to stay above stopTimeoutMs: the service picks this limit for recordings with a webcam
    // or editor defaults.
    setup.slowStopTimeoutMs = 6000;
    setup.cancelTimeoutMs = 3000;
    setup.exitTimeoutMs = 3000;
    return setup;
}

// One service with the fake helper playing `on` (the reactions to commands,
// as the inside of a JSON object) and answering the probe with `probe`.
class Rig
{
    QTemporaryDir m_dir; // first, so that it outlives the service and its helper

public:
    // The order matters: the scenario is on disk and both environment variables are set before the
    // service exists, because it begins its first probe without being asked and the helper
    // inherits the environment at its start. The spies follow at once, before the event loop runs
    // again, so they see the answer to that probe.
    explicit Rig(const QByteArray& on, LinuxVideoRecordingService::Setup setup = fastSetup(),
                 const QByteArray& probe = {})
    {
        // An empty probe stands for the usual answer. Otherwise the argument is the whole probe
        // object, so that a test can add keys such as exit, sleepMs or floodBytes next to the
        // output.
        QJsonObject probeObject = probe.isEmpty()
            ? QJsonObject{{"output", QString::fromUtf8(availableProbe)}}
            : QJsonDocument::fromJson(probe).object();
        // The braces turn the listed reactions into one object: an empty text becomes {}, a helper
        // without reactions. Text that does not parse gives a null document, and qFatal() then
        // names the bad scenario instead of leaving the test to wait for a helper that says
        // nothing.
        const QJsonDocument reactions = QJsonDocument::fromJson("{" + on + "}");
        if (!reactions.isObject())
            qFatal("bad scenario: %s", on.constData());
        QJsonObject scenario{{"probe", probeObject}, {"on", reactions.object()}};
        QFile file(m_dir.filePath("scenario.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(scenario).toJson());
        file.close();
        // Both variables belong to the whole process, so creating another Rig redirects helpers
        // started from then on, also those of an earlier Rig.
        qputenv("FAKE_REELWELL_SCENARIO", m_dir.filePath("scenario.json").toLocal8Bit());
        qputenv("FAKE_REELWELL_LOG", m_dir.filePath("log.txt").toLocal8Bit());

        service = std::make_unique<LinuxVideoRecordingService>(setup);
        // The spies hold copies of the signal arguments and stay readable after the service is
        // gone, which destructionCancelsQuietly() relies on.
        capabilities = std::make_unique<QSignalSpy>(service.get(), &VideoRecordingService::capabilitiesChanged);
        states = std::make_unique<QSignalSpy>(service.get(), &VideoRecordingService::stateChanged);
        completed = std::make_unique<QSignalSpy>(service.get(), &VideoRecordingService::completed);
        prepared = std::make_unique<QSignalSpy>(service.get(), &VideoRecordingService::prepared);
        started = std::make_unique<QSignalSpy>(service.get(), &VideoRecordingService::recordingStarted);
        elapsed = std::make_unique<QSignalSpy>(service.get(), &LinuxVideoRecordingService::elapsedTimeConfirmed);
        restartPrepared = std::make_unique<QSignalSpy>(service.get(), &LinuxVideoRecordingService::restartPrepared);
        // Order of stateChanged and completed, as seen by one listener.
        QObject::connect(service.get(), &VideoRecordingService::stateChanged, service.get(),
                         [this](State state) { order.append(QStringLiteral("state%1").arg(int(state))); });
        QObject::connect(service.get(), &VideoRecordingService::completed, service.get(),
                         [this] { order.append(QStringLiteral("completed")); });
    }

    // The count is checked first because QSignalSpy::wait() returns true only for a signal that
    // arrives during the wait; a probe answered earlier would otherwise cost 10 s and then fail.
    bool probed() { return capabilities->count() > 0 || capabilities->wait(10000); }

    QString dir() const { return m_dir.path(); }
    // The path is only named and no file is created, since the service refuses to record onto an
    // existing one.
    QString outputPath() const { return m_dir.filePath("clip.mp4"); }

    // A request that the service accepts. Tests change single fields of it, so that a refusal can
    // be traced to the changed field.
    VideoRecordingOptions options() const
    {
        VideoRecordingOptions options;
        options.region = QRect(0, 0, 320, 240);
        options.outputSize = QSize(320, 240);
        options.outputPath = outputPath();
        return options;
    }

    // The comma expression yields true once the request has been handed over, whether or not the
    // service accepted it. prepareWhileUnavailable() depends on this: the result is true there
    // although the request is refused.
    bool prepare() { return probed() && (service->prepare(options()), true); }

    // Polls the current state instead of waiting for a signal, so a state that was reached before
    // the call counts as well. A state that is entered and left between two looks is missed. An
    // outcome ends the loop early, because a failed recording will not reach the state any more
    // and would use up the full 10 s.
    bool awaitState(State state)
    {
        QElapsedTimer timer;
        timer.start();
        while (service->state() != state && completed->isEmpty() && timer.elapsed() < 10000)
            QTest::qWait(5);
        // The loop can also end through an outcome or the time limit, so the state decides the
        // result once more.
        return service->state() == state;
    }

    // The limit of 15 s lies above the longest time-out a test sets, the 10 s in
    // cancelBeforeTheChildStarted().
    bool awaitOutcome() { return !completed->isEmpty() || completed->wait(15000); }

    // Gives a default outcome as long as none has arrived, and otherwise the first one since the
    // spy was last cleared. A status of 0 stands for a finished recording, 1 for a cancelled one
    // and 2 for a failure.
    VideoRecordingOutcome outcome() const
    {
        return completed->isEmpty() ? VideoRecordingOutcome{} : completed->first().first().value<VideoRecordingOutcome>();
    }

    // Lists the changes as numbers so that table rows stay short: 0 is idle, 1 preparing, 2
    // prepared, 3 recording, 4 stopping and 5 paused. The idle state at the beginning is no change
    // and does not appear, so a normal recording reads 1, 2, 3, 4, 0.
    QList<int> stateList() const
    {
        QList<int> list;
        for (const QList<QVariant>& arguments : *states)
            list.append(int(arguments.first().value<State>()));
        return list;
    }

    // Holds the times the service passed on. Events it ignored, or whose time it did not accept,
    // leave no entry.
    QList<qint64> elapsedList() const
    {
        QList<qint64> list;
        for (const QList<QVariant>& arguments : *elapsed)
            list.append(arguments.first().toLongLong());
        return list;
    }

    // What the helper received: its modes and command lines, in order.
    QStringList log() const
    {
        QFile file(m_dir.filePath("log.txt"));
        // No file means that no helper has run yet, which probeNeedsWayland() expects to see as an
        // empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Mode lines such as --probe and --record are not JSON, so they parse to an empty object
    // without a command and drop out. What remains is the sequence of commands the helper
    // received.
    QStringList commands() const
    {
        QStringList names;
        for (const QString& line : log()) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.contains("command"))
                names.append(object.value("command").toString());
        }
        return names;
    }

    // Lower-case steps call the service and return at once, while capitalised ones wait until the
    // state of that name is reached. The step elapsed=3 waits until three times have been
    // signalled; mid(8) cuts off the eight characters before the number. A failed check returns
    // from here, so the steps after it are not run.
    void drive(const QStringList& steps)
    {
        for (const QString& step : steps) {
            if (step == "prepare")
                QVERIFY(prepare());
            else if (step == "start")
                service->start();
            else if (step == "stop")
                service->stop();
            else if (step == "pause")
                service->pause();
            else if (step == "resume")
                service->resume();
            else if (step == "restart")
                service->restart();
            else if (step == "cancel")
                service->cancel();
            else if (step == "Prepared")
                QVERIFY2(awaitState(State::Prepared), qPrintable(step));
            else if (step == "Recording")
                QVERIFY2(awaitState(State::Recording), qPrintable(step));
            else if (step == "Paused")
                QVERIFY2(awaitState(State::Paused), qPrintable(step));
            else if (step == "outcome")
                QVERIFY(awaitOutcome());
            else if (step.startsWith("elapsed="))
                QTRY_VERIFY(elapsed->count() >= step.mid(8).toInt());
            else
                QFAIL(qPrintable("unknown step " + step));
        }
    }

    // Held by pointer because the scenario has to be written before the service is created, and
    // because one test destroys the service while its spies live on.
    std::unique_ptr<LinuxVideoRecordingService> service;
    std::unique_ptr<QSignalSpy> capabilities, states, completed, prepared, started, elapsed, restartPrepared;
    // One list for two signals, since two separate spies could not show whether the change to idle
    // came before the outcome.
    QStringList order;
};

// Puts commas between the parts so that they fit into the braces added by Rig: two parts A and B
// become A,B. The pointers are read during the call, so a temporary QByteArray in the same
// expression lives long enough.
QByteArray joined(std::initializer_list<const char*> parts)
{
    QByteArray result;
    for (const char* part : parts)
        result += (result.isEmpty() ? "" : ",") + QByteArray(part);
    return result;
}

// Lines the service must skip, then "prepared" split across two writes.
QByteArray noEventLines()
{
    // The first entries are text that is no JSON, an array, an event name that is a number, an
    // empty line and an unknown event name. The last one opens a valid event without closing it.
    QJsonArray actions;
    for (const char* raw : {"kein JSON\n", "[1, 2]\n", "{\"event\": 42}\n", "\n", "{\"event\": \"unbekannt\"}\n",
                            "{\"event\": \"prepared\""})
        actions.append(QJsonObject{{"raw", QString::fromUtf8(raw)}});
    // The pause makes the two halves arrive in separate reads. The service has to keep the first
    // half until its line feed comes, or the state would not reach Prepared.
    actions.append(QJsonObject{{"sleepMs", 50}});
    actions.append(QJsonObject{{"raw", "}\n"}});
    return "\"prepare\": " + QJsonDocument(actions).toJson(QJsonDocument::Compact);
}

// Builds a stop reaction that first carries out the actions in files and then reports completion.
// Each action in files ends with its own comma, so an empty text also gives a valid list.
// Placeholders such as {out} are left in the paths for the fake helper to fill in.
QByteArray completedWith(const QByteArray& files, const QString& filePath, const QString& cursorDataPath)
{
    QJsonObject event{{"event", "completed"}, {"filePath", filePath}, {"cursorDataPath", cursorDataPath}};
    return R"("stop": [)" + files + R"({"emit": )" + QJsonDocument(event).toJson(QJsonDocument::Compact)
        + R"(}, {"exit": 0}])";
}

} // namespace

// The tests that need a service build their own Rig and so share no files or helper with one
// another. A slot ending in _data supplies the rows for the slot of the same name. The expected
// messages are the German source texts, which hold as long as no translator is installed.
class VideoRecordingServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here makes QTest skip the test functions, so a missing script or interpreter is
    // reported once and not as a series of time-outs.
    void initTestCase()
    {
        QVERIFY2(QFileInfo(fakeHelper()).isFile(), qPrintable(fakeHelper()));
        QVERIFY(QFileInfo("/usr/bin/python3").isExecutable());
    }

    // ---- probe -------------------------------------------------------------

    void probeAnswer()
    {
        // Mixes valid and unusable values in one answer: a text and a number where a boolean
        // belongs count as false, and an object in place of a device list counts as an empty list.
        // The usable fields beside them are still taken over.
        const QByteArray answer = R"({"available": true, "cursor": true, "editableCursor": true,
            "clickHighlight": true, "shortcutOverlay": "yes", "webcam": true, "microphone": 1,
            "systemAudio": true, "detail": "Bereit",
            "webcams": [{"id": "/dev/video0", "label": "Kamera"}, {"id": ""}, {"label": "ohne id"}, "text",
                        {"id": "/dev/video2"}],
            "microphones": [{"id": "mic", "label": ""}],
            "systemAudioDevices": {"id": "not-a-list"}})";
        Rig rig("", fastSetup(), QJsonDocument(QJsonObject{{"output", QString::fromUtf8(answer)}}).toJson());
        QVERIFY(rig.probed());
        const VideoRecordingCapabilities found = rig.service->capabilities();
        QVERIFY(found.available);
        QVERIFY(found.cursor);
        QVERIFY(found.editableCursor);
        QVERIFY(found.clickHighlight);
        QVERIFY(!found.shortcutOverlay); // not a boolean
        QVERIFY(found.webcam);
        QVERIFY(!found.microphone);
        QVERIFY(found.systemAudio);
        QCOMPARE(found.detail, QString("Bereit"));
        // Of five entries two remain. An empty id, a missing id and a plain text drop out, and
        // /dev/video2 has no label, so its id is shown instead.
        QCOMPARE(found.webcams, (QList<VideoDevice>{{"/dev/video0", "Kamera"}, {"/dev/video2", "/dev/video2"}}));
        // An empty label is treated like a missing one and replaced by the id.
        QCOMPARE(found.microphones, (QList<VideoDevice>{{"mic", "mic"}}));
        QVERIFY(found.systemAudioDevices.isEmpty());
        QVERIFY(found.shortcutOverlayDetail.isEmpty());
        QVERIFY(found.clickHighlightDetail.isEmpty());
        // The signal carries the same value as the getter, so a listener does not have to ask
        // again.
        QCOMPARE(rig.capabilities->first().first().value<VideoRecordingCapabilities>(), found);
    }

    // The rows lead to one and the same result. Several print an answer that says available, to
    // show that the exit code, the size limit and the time-out outweigh the content.
    void probeFailures_data()
    {
        QTest::addColumn<QByteArray>("probe");
        const auto probe = [](QJsonObject object) { return QJsonDocument(object).toJson(); };
        QTest::newRow("exit code 1") << probe({{"output", QString::fromUtf8(availableProbe)}, {"exit", 1}});
        // The object inside would be valid, but the answer itself has to be an object.
        QTest::newRow("array") << probe({{"output", "[{\"available\": true}]"}});
        QTest::newRow("not JSON") << probe({{"output", "available"}});
        // Valid JSON without any field counts as unavailable and gets the general text, because
        // the helper supplied no detail.
        QTest::newRow("empty object") << probe({{"output", "{}"}});
        QTest::newRow("nothing") << probe({{"output", ""}});
        // The limit is 256 x 1024 = 262144 bytes, so the flood alone exceeds it by one byte.
        QTest::newRow("more than 256 KiB") << probe({{"output", QString::fromUtf8(availableProbe)},
                                                     {"floodBytes", 262145}});
        // The helper sleeps 5000 ms against a time-out of 400 ms, long enough to outlast also the
        // longer time the service grants when it asks again.
        QTest::newRow("too slow") << probe({{"output", QString::fromUtf8(availableProbe)}, {"sleepMs", 5000}});
    }
    void probeFailures()
    {
        QFETCH(QByteArray, probe);
        LinuxVideoRecordingService::Setup setup = fastSetup();
        // Kept short because the "too slow" row has to wait it out.
        setup.probeTimeoutMs = 400;
        Rig rig("", setup, probe);
        QVERIFY(rig.probed());
        const VideoRecordingCapabilities found = rig.service->capabilities();
        // A default value with nothing but the detail set. Comparing the whole value also catches
        // a flag or device list taken over from an answer that had to be rejected.
        VideoRecordingCapabilities expected;
        expected.detail = "Video benötigt Python-GStreamer, PipeWire, H.264 und FFmpeg.";
        QCOMPARE(found, expected);
    }

    // A probe that runs into its time-out on a busy machine is asked again
    // with more time before video is called unavailable.
    void slowFirstProbeIsAskedAgain()
    {
        LinuxVideoRecordingService::Setup setup = fastSetup();
        // The first probe that gets to run sleeps far beyond its time-out;
        // later ones answer at once, within the longer times they get.
        setup.probeTimeoutMs = 1000;
        Rig rig("", setup, QJsonDocument(QJsonObject{{"output", QString::fromUtf8(availableProbe)},
                                                     {"firstSleepMs", 60000}}).toJson());
        // Waits longer than probed() does, since the first attempt has to time out before the
        // second one begins. The first helper sleeps 60 s and so cannot be the one that answers
        // within these 30 s.
        QVERIFY(rig.capabilities->wait(30000));
        QVERIFY(rig.service->capabilities().available);
        // The time-out in between must not be announced, or a listener would briefly see video as
        // unavailable.
        QCOMPARE(rig.capabilities->count(), 1);
    }

    // The two line feeds account for the 2 in the subtraction: line feed, answer, padding and line
    // feed add up to exactly 262144 bytes. The row "more than 256 KiB" covers the other side of
    // the limit.
    void probeLargeButWithinLimit()
    {
        // Up to 256 KiB is a valid answer, white space around it included.
        const QByteArray padding(262144 - availableProbe.size() - 2, ' ');
        Rig rig("", fastSetup(),
                QJsonDocument(QJsonObject{{"output", QString("\n" + QString::fromUtf8(availableProbe + padding) + "\n")}}).toJson());
        QVERIFY(rig.probed());
        QVERIFY(rig.service->capabilities().available);
    }

    // The two rows need different texts because the user can act on them differently: one says the
    // component is not installed, the other that it could not be started.
    void probeCannotRun_data()
    {
        QTest::addColumn<QString>("interpreter");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("detail");
        QTest::newRow("script missing") << "/usr/bin/python3" << "/nonexistent/reelwell.py"
                                        << "Die lokale Videokomponente ist nicht installiert.";
        QTest::newRow("interpreter missing") << "/nonexistent/python3" << fakeHelper()
                                             << "Die lokale Videokomponente konnte nicht gestartet werden.";
    }
    // The answer has to arrive even though no helper runs. Without the signal, whoever waits for
    // the capabilities would wait without end.
    void probeCannotRun()
    {
        QFETCH(QString, interpreter);
        QFETCH(QString, script);
        QFETCH(QString, detail);
        LinuxVideoRecordingService::Setup setup = fastSetup();
        setup.interpreter = interpreter;
        setup.script = script;
        Rig rig("", setup);
        QVERIFY(rig.probed());
        QCOMPARE(rig.service->capabilities().detail, detail);
        QVERIFY(!rig.service->capabilities().available);
    }

    // Both extra requests fall into the 300 ms during which the first probe sleeps, and they are
    // dropped rather than queued.
    void probeRunsOnceAtATime()
    {
        Rig rig("", fastSetup(),
                QJsonDocument(QJsonObject{{"output", QString::fromUtf8(availableProbe)}, {"sleepMs", 300}}).toJson());
        QTest::qWait(50); // the first probe is running now
        rig.service->refreshCapabilities();
        rig.service->refreshCapabilities();
        QVERIFY(rig.probed());
        // Longer than the 300 ms a further probe would sleep, so that a queued one would have time
        // to show up in the count and the log.
        QTest::qWait(400);
        QCOMPARE(rig.capabilities->count(), 1);
        QCOMPARE(rig.log(), QStringList{"--probe"});
    }

    void probeNeedsWayland()
    {
        // Answered at once, also while a probe runs, and without one.
        LinuxVideoRecordingService::Setup setup = fastSetup();
        setup.requireWaylandSession = true;
        Rig rig("", setup);
        QVERIFY(rig.probed());
        QCOMPARE(rig.service->capabilities().detail,
                 QString("Videoaufnahme benötigt eine native Wayland-Anwendungssitzung."));
        // Not even the --probe line is there, which shows that the refusal came without starting
        // the helper.
        QVERIFY(rig.log().isEmpty());
    }

    // The translator is installed before the Rig because the text is translated when the answer
    // arrives. The known beginning of the message is translated, and the list of missing parts
    // after the colon is kept as the helper sent it.
    void probeDetailIsTranslated()
    {
        QTranslator english;
        QVERIFY(english.load(":/glimmora/i18n/glimmora_en.qm"));
        QCoreApplication::installTranslator(&english);
        Rig rig("", fastSetup(),
                QJsonDocument(QJsonObject{{"output", R"({"detail": "Lokale Videokomponenten fehlen: gi, Gst 1.0"})"}})
                    .toJson());
        QVERIFY(rig.probed());
        // Removed before the text is read: an English detail then shows that the service stored
        // the translation and does not make it on reading.
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(rig.service->capabilities().detail, QString("Local video components are missing: gi, Gst 1.0"));
    }

    // A known message has to match as a whole, including its case. Messages that end in a colon
    // and a space also match as a prefix, and the details after it stay as they are. Anything else
    // comes back unchanged, so an unknown text still reaches the user.
    void translateHelperMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("english");
        QTest::newRow("known") << "Ungültige Bildrate." << "Invalid frame rate.";
        QTest::newRow("known, last") << "Die Eingabeanzeige konnte nicht vollständig aufgezeichnet werden. Die "
                                        "Videoaufnahme bleibt erhalten."
                                     << "The input display could not be recorded completely. The video recording is kept.";
        QTest::newRow("prefix with details") << "Videoaufnahme fehlgeschlagen: x11grab: Fehler 5"
                                             << "Video recording failed: x11grab: Fehler 5";
        QTest::newRow("prefix alone") << "Videoaufnahme fehlgeschlagen: " << "Video recording failed: ";
        // Begins with a known message but goes on after it. That message is not meant as a prefix,
        // so no half-translated text may result.
        QTest::newRow("not a prefix entry") << "Ungültige Bildrate. Mehr" << "Ungültige Bildrate. Mehr";
        QTest::newRow("unknown") << "Etwas anderes." << "Etwas anderes.";
        QTest::newRow("case matters") << "ungültige bildrate." << "ungültige bildrate.";
        QTest::newRow("empty") << "" << "";
    }
    void translateHelperMessage()
    {
        QFETCH(QString, text);
        QFETCH(QString, english);
        QCOMPARE(translateVideoHelperMessage(text), text); // no catalogue: unchanged
        QTranslator catalogue;
        QVERIFY(catalogue.load(":/glimmora/i18n/glimmora_en.qm"));
        QCoreApplication::installTranslator(&catalogue);
        const QString translated = translateVideoHelperMessage(text);
        // Removed before the comparison, because a failed QCOMPARE leaves the function at once and
        // later tests expect German texts.
        QCoreApplication::removeTranslator(&catalogue);
        QCOMPARE(translated, english);
    }

    // ---- prepare -----------------------------------------------------------

    void prepareOptions_data()
    {
        // The rows sit on both sides of the limits: a region of at least 2 x 2, an output side
        // from 2 to 8192, 1 to 60 frames per second, and an absolute path at which nothing exists
        // yet.
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QSize>("outputSize");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("path"); // relative to the rig's directory unless absolute
        QTest::addColumn<QString>("occupy"); // "", "file" or "dangling link" at the path
        QTest::addColumn<bool>("accepted");
        const QRect region(0, 0, 320, 240);
        const QSize size(320, 240);
        QTest::newRow("usual") << region << size << 30 << "clip.mp4" << "" << true;
        QTest::newRow("2 x 2 region") << QRect(5, 5, 2, 2) << QSize(2, 2) << 30 << "clip.mp4" << "" << true;
        QTest::newRow("8192 x 8192 output") << region << QSize(8192, 8192) << 30 << "clip.mp4" << "" << true;
        QTest::newRow("60 fps") << region << size << 60 << "clip.mp4" << "" << true;
        QTest::newRow("1 fps") << region << size << 1 << "clip.mp4" << "" << true;
        QTest::newRow("region 1 px wide") << QRect(0, 0, 1, 240) << size << 30 << "clip.mp4" << "" << false;
        QTest::newRow("region 1 px high") << QRect(0, 0, 320, 1) << size << 30 << "clip.mp4" << "" << false;
        QTest::newRow("empty region") << QRect() << size << 30 << "clip.mp4" << "" << false;
        QTest::newRow("output width 8193") << region << QSize(8193, 240) << 30 << "clip.mp4" << "" << false;
        QTest::newRow("output height 1") << region << QSize(320, 1) << 30 << "clip.mp4" << "" << false;
        QTest::newRow("output size unset") << region << QSize() << 30 << "clip.mp4" << "" << false;
        QTest::newRow("0 fps") << region << size << 0 << "clip.mp4" << "" << false;
        QTest::newRow("61 fps") << region << size << 61 << "clip.mp4" << "" << false;
        QTest::newRow("relative path") << region << size << 30 << "relative/clip.mp4" << "" << false;
        QTest::newRow("no path") << region << size << 30 << "" << "" << false;
        QTest::newRow("existing file") << region << size << 30 << "clip.mp4" << "file" << false;
        // QFileInfo::exists() follows links and reports false for this one, so an existence check
        // alone would let the path through. The link itself has to be noticed.
        QTest::newRow("dangling link") << region << size << 30 << "clip.mp4" << "dangling link" << false;
    }
    void prepareOptions()
    {
        QFETCH(QRect, region);
        QFETCH(QSize, outputSize);
        QFETCH(int, fps);
        QFETCH(QString, path);
        QFETCH(QString, occupy);
        QFETCH(bool, accepted);
        Rig rig(preparedOnPrepare);
        QVERIFY(rig.probed());
        VideoRecordingOptions options = rig.options();
        options.region = region;
        options.outputSize = outputSize;
        options.fps = fps;
        // The empty and the relative path are passed on as they stand, since a directory in front
        // would make them valid.
        options.outputPath = path.isEmpty() || path.startsWith("relative") ? path : rig.dir() + "/" + path;
        if (occupy == "file") {
            QFile file(options.outputPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (occupy == "dangling link") {
            QVERIFY(QFile::link(rig.dir() + "/gone", options.outputPath));
        }
        rig.service->prepare(options);
        if (accepted) {
            QVERIFY(rig.awaitState(State::Prepared));
            QCOMPARE(rig.stateList(), (QList<int>{1, 2}));
            QCOMPARE(rig.prepared->count(), 1);
            QVERIFY(rig.completed->isEmpty());
            return;
        }
        // Refused at once, before any state change and without a child.
        QCOMPARE(rig.completed->count(), 1);
        const VideoRecordingOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, 2);
        QCOMPARE(outcome.code, CaptureErrorCode::InvalidRequest);
        QCOMPARE(outcome.message, QString("Ungültiger Aufnahmebereich oder bereits vorhandene Videodatei."));
        QVERIFY(outcome.filePath.isEmpty());
        QVERIFY(rig.states->isEmpty());
        QCOMPARE(rig.service->state(), State::Idle);
        // Gives a helper started by mistake time to write its mode line before the log is
        // compared.
        QTest::qWait(50);
        QCOMPARE(rig.log(), QStringList{"--probe"});
        if (occupy == "file")
            QVERIFY(QFileInfo(options.outputPath).isFile()); // left alone
    }

    // The refusal takes over the detail from the probe, so the user learns the reason found there.
    // It comes during the call and without a state change, as for invalid options.
    void prepareWhileUnavailable()
    {
        Rig rig(preparedOnPrepare, fastSetup(),
                QJsonDocument(QJsonObject{{"output", R"({"available": false, "detail": "Kein Bildschirm."})"}}).toJson());
        QVERIFY(rig.prepare());
        QCOMPARE(rig.completed->count(), 1);
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(rig.outcome().code, CaptureErrorCode::Unsupported);
        QCOMPARE(rig.outcome().message, QString("Kein Bildschirm."));
        QVERIFY(rig.states->isEmpty());
    }

    // Checks the wire format field by field. The log holds --probe, --record and then the prepare
    // command, so the indexes 1 and 2 belong to the recording helper.
    void prepareCommand()
    {
        LinuxVideoRecordingService::Setup setup = fastSetup();
        setup.areaWorker = QStringLiteral("/opt/test/framesnare");
        Rig rig(preparedOnPrepare, setup);
        QVERIFY(rig.probed());
        VideoRecordingOptions options = rig.options();
        options.cursor = false;
        options.webcam = true;
        options.systemAudio = true;
        options.clickHighlight = true;
        options.webcamDevice = "/dev/video0";
        options.microphoneDevice = "mic";
        options.region = QRect(10, 20, 300, 200);
        options.outputSize = QSize(600, 400);
        options.fps = 24;
        options.editorDefaults = QJsonObject{{"cursor", false}, {"webcam", true}};
        rig.service->prepare(options);
        QVERIFY(rig.awaitState(State::Prepared));
        const QStringList log = rig.log();
        QCOMPARE(log.value(1), QString("--record"));
        const QJsonObject command = QJsonDocument::fromJson(log.value(2).toUtf8()).object();
        // Comparing the whole object means that an added or missing key fails as well. The region
        // is sent as x, y, width and height, and keys for options not set above are present too,
        // such as shortcutOverlay.
        const QJsonObject expected{
            {"command", "prepare"}, {"cursor", false}, {"editableCursor", true}, {"clickHighlight", true},
            {"shortcutOverlay", false}, {"webcam", true}, {"editableWebcam", true}, {"systemAudio", true},
            {"microphone", false}, {"webcamDevice", "/dev/video0"}, {"systemAudioDevice", ""},
            {"microphoneDevice", "mic"}, {"region", QJsonArray{10, 20, 300, 200}}, {"outputSize", QJsonArray{600, 400}},
            {"outputPath", rig.outputPath()}, {"fps", 24}, {"editorDefaults", options.editorDefaults},
            {"areaWorker", "/opt/test/framesnare"}};
        QCOMPARE(command, expected);
        QVERIFY(!log.value(2).contains(' ')); // compact, one line

        // Without editor defaults the key is left out.
        Rig plain(preparedOnPrepare);
        // The new Rig points the environment at its own directory, which does no harm because the
        // checks on the first one are finished.
        QVERIFY(plain.prepare());
        QVERIFY(plain.awaitState(State::Prepared));
        QVERIFY(!QJsonDocument::fromJson(plain.log().value(2).toUtf8()).object().contains("editorDefaults"));
    }

    // A second request is dropped without an outcome, both while prepared and while recording. An
    // outcome here would look to listeners like the end of the running recording. The cancel at
    // the end shows that the first recording can still be controlled.
    void secondPrepareIsIgnored()
    {
        Rig rig(joined({preparedOnPrepare, recordingOnStart, cancelledOnCancel}));
        rig.drive({"prepare", "Prepared"});
        rig.service->prepare(rig.options());
        rig.drive({"start", "Recording"});
        VideoRecordingOptions other = rig.options();
        // A free and valid path, so that the request is ignored because of the state and not
        // because of its options.
        other.outputPath = rig.dir() + "/other.mp4";
        rig.service->prepare(other);
        QTest::qWait(50);
        QCOMPARE(rig.stateList(), (QList<int>{1, 2, 3}));
        QVERIFY(rig.completed->isEmpty());
        QCOMPARE(rig.commands(), (QStringList{"prepare", "start"}));
        rig.drive({"cancel", "outcome"});
        QCOMPARE(rig.outcome().status, 1);
    }

    // ---- the line protocol --------------------------------------------------

    void eventAcceptance_data()
    {
        // A row lists the steps to drive, then the expected state numbers, the elapsed times
        // passed on, and the status and error code of the outcome.
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QList<qint64>>("elapsed");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");

        // Both early events are dropped together with their data: the 5 ms do not appear in the
        // elapsed list, and the state goes straight from 1 to 2.
        QTest::newRow("recording while preparing")
            << joined({R"("prepare": [{"emit": {"event": "recording", "elapsedMs": 5}}, {"emit": {"event": "paused"}},
                       {"emit": {"event": "prepared"}}])", cancelledOnCancel})
            << QStringList{"prepare", "Prepared", "cancel", "outcome"} << QList<int>{1, 2, 0} << QList<qint64>{} << 1 << 0;
        // The times are 0 from the start, 500 from the first pause and 700 from the resume. The
        // second paused event with 600 is dropped because the state is paused already, whereas the
        // resume counts although the service did not ask for it. The row waits for three times
        // instead of for Paused, since the events come in one burst and polling could miss that
        // state.
        QTest::newRow("paused while paused")
            << joined({preparedOnPrepare, recordingOnStart, cancelledOnCancel,
                       R"("pause": [{"emit": {"event": "paused", "elapsedMs": 500}},
                                    {"emit": {"event": "paused", "elapsedMs": 600}},
                                    {"emit": {"event": "resumed", "elapsedMs": 700}}])",
                       R"("resume": [{"emit": {"event": "resumed", "elapsedMs": 500}}])"})
            << QStringList{"prepare", "Prepared", "start", "Recording", "pause", "elapsed=3", "cancel", "outcome"}
            << QList<int>{1, 2, 3, 5, 3, 0} << QList<qint64>{0, 500, 700} << 1 << 0;
        // Events that do not fit the state must not count as a sign of progress. If they stopped
        // the timer, a helper that sends nothing useful would keep the service preparing for good.
        QTest::newRow("wrong-state event leaves the watchdog running")
            << QByteArray(R"("prepare": [{"emit": {"event": "recording"}}, {"emit": {"event": "resumed"}}])")
            << QStringList{"prepare", "outcome"} << QList<int>{1, 0} << QList<qint64>{} << 2 << int(CaptureErrorCode::TimedOut);
        // After a cancel only the final event matters. The states go from 3 directly to 0, and the
        // times 1 and 2 do not join the 0 from the start.
        QTest::newRow("after cancel")
            << joined({preparedOnPrepare, recordingOnStart,
                       R"("cancel": [{"emit": {"event": "prepared"}}, {"emit": {"event": "recording", "elapsedMs": 1}},
                        {"emit": {"event": "resumed"}}, {"emit": {"event": "paused", "elapsedMs": 2}},
                        {"emit": {"event": "restart-prepared"}}, {"sleepMs": 100},
                        {"emit": {"event": "cancelled"}}, {"exit": 0}])"})
            << QStringList{"prepare", "Prepared", "start", "Recording", "cancel", "outcome"}
            << QList<int>{1, 2, 3, 0} << QList<qint64>{0} << 1 << 0;
        // The first final event decides. The error and the cancellation sent after it must neither
        // change the status 0 nor produce a second outcome.
        QTest::newRow("lines after the final event")
            << joined({preparedOnPrepare, recordingOnStart,
                       R"("stop": [{"file": "{out}", "size": 128},
                        {"emit": {"event": "completed", "filePath": "{out}", "cursorDataPath": ""}},
                        {"emit": {"event": "error", "code": "io", "message": "zweites Ende"}},
                        {"emit": {"event": "cancelled"}}, {"emit": {"event": "recording"}}, {"exit": 0}])"})
            << QStringList{"prepare", "Prepared", "start", "Recording", "stop", "outcome"}
            << QList<int>{1, 2, 3, 4, 0} << QList<qint64>{0} << 0 << 0;
        QTest::newRow("lines that are no event")
            << joined({noEventLines().constData(), cancelledOnCancel})
            << QStringList{"prepare", "Prepared", "cancel", "outcome"} << QList<int>{1, 2, 0} << QList<qint64>{} << 1 << 0;
        // A fraction, a text and a negative number are no valid times. The events still change the
        // state, so recording, paused and recording again are reached while the elapsed list stays
        // empty.
        QTest::newRow("elapsed time values")
            << joined({preparedOnPrepare, cancelledOnCancel,
                       R"("start": [{"emit": {"event": "recording", "elapsedMs": 1.5}}])",
                       R"("pause": [{"emit": {"event": "paused", "elapsedMs": "700"}}])",
                       R"("resume": [{"emit": {"event": "resumed", "elapsedMs": -1}}])"})
            << QStringList{"prepare", "Prepared", "start", "Recording", "pause", "Paused", "resume", "Recording",
                           "cancel", "outcome"}
            << QList<int>{1, 2, 3, 5, 3, 0} << QList<qint64>{} << 1 << 0;
        // A cancellation that starts on the helper's side is reported like one by the user, with
        // status 1 and no error code.
        QTest::newRow("helper cancels by itself")
            << joined({preparedOnPrepare, R"("start": [{"emit": {"event": "cancelled"}}, {"exit": 0}])"})
            << QStringList{"prepare", "Prepared", "start", "outcome"} << QList<int>{1, 2, 0} << QList<qint64>{} << 1 << 0;
        // An exit without a final event would leave the recording open, so the service turns it
        // into a failure.
        QTest::newRow("helper exits without an outcome")
            << joined({preparedOnPrepare, R"("start": [{"exit": 3}])"})
            << QStringList{"prepare", "Prepared", "start", "outcome"} << QList<int>{1, 2, 0} << QList<qint64>{}
            << 2 << int(CaptureErrorCode::Failed);
    }
    void eventAcceptance()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, states);
        QFETCH(QList<qint64>, elapsed);
        QFETCH(int, status);
        QFETCH(int, code);
        LinuxVideoRecordingService::Setup setup = fastSetup();
        if (code == int(CaptureErrorCode::TimedOut))
            setup.prepareTimeoutMs = 700; // the row waits it out
        Rig rig(scenario, setup);
        rig.drive(steps);
        QCOMPARE(rig.stateList(), states);
        QCOMPARE(rig.elapsedList(), elapsed);
        QCOMPARE(rig.completed->count(), 1);
        QCOMPARE(rig.outcome().status, status);
        QCOMPARE(int(rig.outcome().code), code);
        // The state is idle before completed is sent, so a listener to that signal does not find
        // the old recording still running.
        QCOMPARE(rig.order.last(), QString("completed"));
        QCOMPARE(rig.order.value(rig.order.size() - 2), QString("state0"));
        // Leaves time for a late second outcome, which would reach a listener that has already
        // finished with the recording.
        QTest::qWait(50);
        QCOMPARE(rig.completed->count(), 1);
    }

    // The code column holds numeric CaptureErrorCode values. A missing or misspelt code gives the
    // general 2, and the comparison is case-sensitive, so IO is not io. A message that is missing
    // or no text is replaced by the general one.
    void errorEvents_data()
    {
        QTest::addColumn<QJsonObject>("error");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unsupported") << QJsonObject{{"code", "unsupported"}, {"message", "Ungültige Bildrate."}}
                                     << 1 << "Ungültige Bildrate.";
        QTest::newRow("permission") << QJsonObject{{"code", "permission"}, {"message", "Nein."}} << 3 << "Nein.";
        QTest::newRow("invalid") << QJsonObject{{"code", "invalid"}} << 4 << "Videoaufnahme fehlgeschlagen.";
        QTest::newRow("timeout") << QJsonObject{{"code", "timeout"}, {"message", 5}} << 6 << "Videoaufnahme fehlgeschlagen.";
        QTest::newRow("session") << QJsonObject{{"code", "session"}} << 8 << "Videoaufnahme fehlgeschlagen.";
        QTest::newRow("io") << QJsonObject{{"code", "io"}} << 9 << "Videoaufnahme fehlgeschlagen.";
        QTest::newRow("other") << QJsonObject{{"code", "IO"}} << 2 << "Videoaufnahme fehlgeschlagen.";
        QTest::newRow("none") << QJsonObject{} << 2 << "Videoaufnahme fehlgeschlagen.";
    }
    void errorEvents()
    {
        QFETCH(QJsonObject, error);
        QFETCH(int, code);
        QFETCH(QString, message);
        // Added here so that the rows hold only what varies; the row "none" thus sends an error
        // event without any further field.
        error.insert("event", "error");
        const QByteArray reaction = R"("prepare": [{"emit": )" + QJsonDocument(error).toJson(QJsonDocument::Compact)
            + R"(}, {"exit": 1}])";
        Rig rig(reaction);
        rig.drive({"prepare", "outcome"});
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(int(rig.outcome().code), code);
        QCOMPARE(rig.outcome().message, message);
        QCOMPARE(rig.stateList(), (QList<int>{1, 0}));
        QVERIFY(!rig.commands().contains("cancel")); // a failing helper is not told to go
    }

    // ---- files -------------------------------------------------------------

    void fileCreatedValidation_data()
    {
        // An announced file is accepted if it is an existing regular file, lies next to the output
        // and has a name that begins with the output name followed by .partial-. The check matters
        // because the service deletes an accepted file when a recording is discarded.
        QTest::addColumn<QString>("announced"); // "{out}" is the output path, "{dir}" the directory
        QTest::addColumn<QString>("make");      // "file", "dir", "link" or "" for nothing
        QTest::addColumn<bool>("accepted");
        QTest::newRow("partial file") << "{out}.partial-1.ts" << "file" << true;
        QTest::newRow("bare prefix") << "{out}.partial-" << "file" << true;
        QTest::newRow("other prefix") << "{dir}/clip.partial-1.ts" << "file" << false;
        QTest::newRow("prefix in other case") << "{out}.PARTIAL-1.ts" << "file" << false;
        // Begins with the right text but resolves to elsewhere.ts beside the output, so comparing
        // the beginning of the raw path would not be enough.
        QTest::newRow("other directory") << "{out}.partial-x/../elsewhere.ts" << "file" << false;
        // The prefix fits here too, but the file lies one directory further down.
        QTest::newRow("subdirectory") << "{out}.partial-d/inside" << "file" << false;
        QTest::newRow("directory") << "{out}.partial-1" << "dir" << false;
        // Were a link accepted, the path handed on could lead to a file the helper did not record.
        QTest::newRow("symbolic link") << "{out}.partial-1.ts" << "link" << false;
        QTest::newRow("missing") << "{out}.partial-1.ts" << "" << false;
    }
    void fileCreatedValidation()
    {
        QFETCH(QString, announced);
        QFETCH(QString, make);
        QFETCH(bool, accepted);
        // The stop reaction exits without a final event. The failure that follows carries the
        // accepted partial file, which makes the result of the check visible from outside.
        Rig rig(joined({preparedOnPrepare, R"("start": [{"emit": {"event": "file-created", "filePath": "{path}"}},
                        {"emit": {"event": "recording"}}])",
                        R"("stop": [{"exit": 1}])"}));
        QString path = announced;
        path.replace("{out}", rig.outputPath()).replace("{dir}", rig.dir());
        QDir(rig.dir()).mkpath("elsewhere");
        QDir(rig.dir()).mkpath(rig.outputPath() + ".partial-d");
        // This directory has to exist for the path with the .. in it to resolve, so that the row
        // tests the check and not just a missing file.
        QDir(rig.dir()).mkpath(rig.outputPath() + ".partial-x");
        const QString target = rig.dir() + "/target.ts";
        QFile(target).open(QIODevice::WriteOnly);
        if (make == "file") {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("partial");
        } else if (make == "dir") {
            QVERIFY(QDir().mkpath(path));
        } else if (make == "link") {
            QVERIFY(QFile::link(target, path));
        }
        // The fake announces whatever the scenario holds; put the path in.
        QFile scenario(qEnvironmentVariable("FAKE_REELWELL_SCENARIO"));
        // Changing the scenario now is early enough for the recording helper, which starts only
        // with the prepare step below.
        QVERIFY(scenario.open(QIODevice::ReadWrite));
        QByteArray text = scenario.readAll();
        text.replace("{path}", path.toUtf8());
        // Emptied first because the new text has another length than the old one.
        scenario.resize(0);
        scenario.write(text);
        scenario.close();

        rig.drive({"prepare", "Prepared", "start", "Recording", "stop", "outcome"});
        // A failure hands on the announced partial file and names it.
        const VideoRecordingOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, 2);
        // A refused announcement does not disturb the recording: it fails in the same way, just
        // without a path and without the second line in the message.
        QCOMPARE(outcome.filePath, accepted ? path : QString());
        const QString message = "Die Videokomponente wurde unerwartet beendet.";
        QCOMPARE(outcome.message, accepted ? message + "\nUnvollständige Aufnahme erhalten: " + path : message);
        QVERIFY(QFileInfo(target).exists());
    }

    // The helper creates the file in each row and leaves it there on cancel, so a file that is
    // gone afterwards was deleted by the service. The two refused paths show that an announcement
    // alone does not allow deleting.
    void discardRemovesOnlyTheAcceptedPartialFile_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<bool>("removed");
        QTest::newRow("accepted") << "{out}.partial-7.ts" << true;
        QTest::newRow("other directory") << "{dir}/elsewhere/clip.mp4.partial-7.ts" << false;
        QTest::newRow("wrong prefix") << "{dir}/keep.mp4.partial-7.ts" << false;
    }
    void discardRemovesOnlyTheAcceptedPartialFile()
    {
        QFETCH(QString, announced);
        QFETCH(bool, removed);
        const QByteArray start = QByteArray(R"("start": [{"file": "{announced}", "size": 10},
            {"emit": {"event": "file-created", "filePath": "{announced}"}},
            {"emit": {"event": "recording"}}])").replace("{announced}", announced.toUtf8());
        Rig rig(joined({preparedOnPrepare, start.constData(), cancelledOnCancel}));
        // The second row needs this directory in place before the helper writes its file there.
        QDir(rig.dir()).mkpath("elsewhere");
        QString path = announced;
        path.replace("{out}", rig.outputPath()).replace("{dir}", rig.dir());
        rig.drive({"prepare", "Prepared", "start", "Recording", "cancel", "outcome"});
        QCOMPARE(rig.outcome().status, 1);
        QCOMPARE(rig.outcome().message, QString("Videoaufnahme abgebrochen."));
        QVERIFY(rig.outcome().filePath.isEmpty());
        QCOMPARE(QFileInfo::exists(path), !removed);
    }

    // A path named in an error event goes through the same check as an announced one. An accepted
    // name takes precedence over the file announced before, as the row with partial-b shows.
    void errorFilePathIsChecked_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("handedOn");
        QTest::newRow("the announced file") << "{out}.partial-a.ts" << true;
        QTest::newRow("another partial file") << "{out}.partial-b.ts" << true;
        QTest::newRow("a file elsewhere") << "{dir}/elsewhere/secret.txt" << false;
        QTest::newRow("the target") << "{out}" << false;
        QTest::newRow("relative") << "clip.mp4.partial-b.ts" << false;
    }
    void errorFilePathIsChecked()
    {
        QFETCH(QString, named);
        QFETCH(bool, handedOn);
        const QByteArray start = R"("start": [{"file": "{out}.partial-a.ts", "size": 10},
            {"file": "{out}.partial-b.ts", "size": 10}, {"file": "{out}", "size": 200},
            {"emit": {"event": "file-created", "filePath": "{out}.partial-a.ts"}},
            {"emit": {"event": "recording"}}])";
        const QByteArray stop = QByteArray(R"("stop": [{"emit": {"event": "error", "message": "Ende",
            "filePath": "{named}"}}, {"exit": 1}])").replace("{named}", named.toUtf8());
        Rig rig(joined({preparedOnPrepare, start.constData(), stop.constData()}));
        QDir(rig.dir()).mkpath("elsewhere");
        QFile(rig.dir() + "/elsewhere/secret.txt").open(QIODevice::WriteOnly);
        QString path = named;
        path.replace("{out}", rig.outputPath()).replace("{dir}", rig.dir());
        rig.drive({"prepare", "Prepared", "start", "Recording", "stop", "outcome"});
        QCOMPARE(rig.outcome().status, 2);
        // With a refused name the outcome has no path at all. The earlier announced partial-a,
        // although valid, does not take its place.
        QCOMPARE(rig.outcome().filePath, handedOn ? path : QString());
        QCOMPARE(rig.outcome().message.contains(path), handedOn);
        QVERIFY(QFileInfo::exists(rig.dir() + "/elsewhere/secret.txt"));
    }

    // A completed event is not believed until the files are checked. The video must be at the
    // requested path and have at least 128 bytes, and a named sidecar must be a regular file of 64
    // to 33554432 bytes.
    void completedChecks_data()
    {
        QTest::addColumn<QByteArray>("files");   // fake actions before the event
        QTest::addColumn<QString>("filePath");   // "{out}" stands for the output path
        QTest::addColumn<QString>("cursorPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString videoBad = "Die fertige Videodatei fehlt oder ist ungültig.";
        const QString cursorBad = "Die Mauszeigerdaten der Aufnahme fehlen oder sind ungültig.";
        // Ends with a comma so that a sidecar action or the completed event can follow directly.
        const QByteArray video = R"({"file": "{out}", "size": 128},)";
        QTest::newRow("128 bytes") << video << "{out}" << "" << 0 << "";
        QTest::newRow("127 bytes") << QByteArray(R"({"file": "{out}", "size": 127},)") << "{out}" << "" << 2 << videoBad;
        QTest::newRow("missing") << QByteArray() << "{out}" << "" << 2 << videoBad;
        QTest::newRow("other path") << QByteArray(R"({"file": "{out}.other.mp4", "size": 500},)") << "{out}.other.mp4"
                                    << "" << 2 << videoBad;
        QTest::newRow("no path") << video << "" << "" << 2 << videoBad;
        // A link is allowed for the video if what it leads to is large enough, while the row
        // "sidecar link" shows that the cursor data must not be one.
        QTest::newRow("link to a video") << QByteArray(R"({"file": "{out}.real", "size": 500},
            {"symlink": "{out}", "target": "{out}.real"},)") << "{out}" << "" << 0 << "";
        QTest::newRow("directory") << QByteArray(R"({"mkdir": "{out}"},)") << "{out}" << "" << 2 << videoBad;
        QTest::newRow("sidecar 64 bytes") << video + R"({"file": "{out}.cursor.json", "size": 64},)" << "{out}"
                                          << "{out}.cursor.json" << 0 << "";
        // 32 x 1024 x 1024 = 33554432 bytes is the last accepted size; the row "sidecar over 32
        // MiB" has one byte more.
        QTest::newRow("sidecar 32 MiB") << video + R"({"file": "{out}.cursor.json", "size": 33554432},)" << "{out}"
                                        << "{out}.cursor.json" << 0 << "";
        QTest::newRow("sidecar 63 bytes") << video + R"({"file": "{out}.cursor.json", "size": 63},)" << "{out}"
                                          << "{out}.cursor.json" << 2 << cursorBad;
        QTest::newRow("sidecar over 32 MiB") << video + R"({"file": "{out}.cursor.json", "size": 33554433},)"
                                             << "{out}" << "{out}.cursor.json" << 2 << cursorBad;
        // The sidecar has to be called like the output with .cursor.json appended; a fitting size
        // does not make up for another name.
        QTest::newRow("sidecar other name") << video + R"({"file": "{out}.cursor", "size": 100},)" << "{out}"
                                            << "{out}.cursor" << 2 << cursorBad;
        QTest::newRow("sidecar missing") << video << "{out}" << "{out}.cursor.json" << 2 << cursorBad;
        QTest::newRow("sidecar link") << video + R"({"file": "{out}.real.json", "size": 100},
            {"symlink": "{out}.cursor.json", "target": "{out}.real.json"},)" << "{out}" << "{out}.cursor.json"
                                      << 2 << cursorBad;
    }
    void completedChecks()
    {
        QFETCH(QByteArray, files);
        QFETCH(QString, filePath);
        QFETCH(QString, cursorPath);
        QFETCH(int, status);
        QFETCH(QString, message);
        Rig rig(joined({preparedOnPrepare, recordingOnStart, completedWith(files, filePath, cursorPath).constData()}));
        rig.drive({"prepare", "Prepared", "start", "Recording", "stop", "outcome"});
        const VideoRecordingOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.message, message);
        if (status == 0) {
            QCOMPARE(outcome.code, CaptureErrorCode::NoError);
            QCOMPARE(outcome.filePath, rig.outputPath());
            QCOMPARE(outcome.cursorDataPath, QString(cursorPath).replace("{out}", rig.outputPath()));
        } else {
            // A bad sidecar fails the recording even if the video itself is in order, and its path
            // is not passed on.
            QCOMPARE(outcome.code, CaptureErrorCode::IoError);
            QVERIFY(outcome.cursorDataPath.isEmpty());
        }
        // The service never removes the output or a sidecar.
        if (files.contains("\"{out}\""))
            QVERIFY(QFileInfo(rig.outputPath()).exists());
    }

    // The completed event alone does not finish the recording; the outcome waits until the helper
    // has ended. The event leaves out cursorDataPath, which counts as a recording without cursor
    // data.
    void completedAfterTheHelperExits()
    {
        Rig rig(joined({preparedOnPrepare, recordingOnStart,
                        R"("stop": [{"file": "{out}", "size": 4096},
                            {"emit": {"event": "completed", "filePath": "{out}"}}, {"sleepMs": 400}])"}));
        rig.drive({"prepare", "Prepared", "start", "Recording"});
        QElapsedTimer timer;
        timer.start();
        rig.drive({"stop", "outcome"});
        // The fake exits only when the service lets it go ("cancel" after the
        // outcome, then end of input) and after its pause.
        QVERIFY2(timer.elapsed() >= 350, qPrintable(QString::number(timer.elapsed())));
        // The last cancel comes from the service after the completed event and tells the helper to
        // leave. It must not turn the outcome into a cancelled one, hence the status check below.
        QCOMPARE(rig.commands(), (QStringList{"prepare", "start", "stop", "cancel"}));
        QCOMPARE(rig.outcome().status, 0);
        QCOMPARE(rig.order.mid(rig.order.size() - 2), (QStringList{"state0", "completed"}));
        QCOMPARE(rig.stateList(), (QList<int>{1, 2, 3, 4, 0}));
        QCOMPARE(rig.started->count(), 1);
    }

    // The user's discard wins over a completion that was already on its way. A restart first goes
    // back to preparing, which is the additional 1 in its list of states.
    void completedRacingADiscard_data()
    {
        QTest::addColumn<QString>("discard");
        QTest::addColumn<QList<int>>("states");
        QTest::newRow("cancel") << "cancel" << QList<int>{1, 2, 3, 0};
        QTest::newRow("restart") << "restart" << QList<int>{1, 2, 3, 1, 0};
    }
    void completedRacingADiscard()
    {
        QFETCH(QString, discard);
        QFETCH(QList<int>, states);
        // The helper finished the file before it read the discard.
        const QByteArray finished = QByteArray(R"("{discard}": [{"file": "{out}", "size": 500},
            {"file": "{out}.cursor.json", "size": 100},
            {"emit": {"event": "completed", "filePath": "{out}", "cursorDataPath": "{out}.cursor.json"}},
            {"exit": 0}])").replace("{discard}", discard.toUtf8());
        Rig rig(joined({preparedOnPrepare, recordingOnStart, finished.constData()}));
        rig.drive({"prepare", "Prepared", "start", "Recording", discard, "outcome"});
        const VideoRecordingOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.code, CaptureErrorCode::NoError);
        QCOMPARE(outcome.message, QString("Videoaufnahme abgebrochen."));
        QVERIFY(outcome.filePath.isEmpty());
        // The helper leaves both files behind, so it is the service that deletes them. After a
        // normal stop it keeps them, as completedChecks() verifies.
        QVERIFY(!QFileInfo::exists(rig.outputPath()));
        QVERIFY(!QFileInfo::exists(rig.outputPath() + ".cursor.json"));
        QCOMPARE(rig.stateList(), states);
    }

    // A cancelled event that names a file says that the helper could not delete it. The user asked
    // for the recording to be gone, so this counts as a failure. The file does not exist on disk
    // here, and the outcome therefore names no path.
    void cancelledWithAFileLeft()
    {
        Rig rig(joined({preparedOnPrepare, recordingOnStart,
                        R"("cancel": [{"emit": {"event": "cancelled", "filePath": "{out}.partial-1"}}, {"exit": 0}])"}));
        rig.drive({"prepare", "Prepared", "start", "Recording", "cancel", "outcome"});
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(rig.outcome().code, CaptureErrorCode::IoError);
        QCOMPARE(rig.outcome().message, QString("Die verworfene Aufnahme konnte nicht gelöscht werden."));
        QVERIFY(rig.outcome().filePath.isEmpty());
    }

    void discardedFileThatCannotBeRemoved()
    {
        // The announced file is replaced by a directory that is not empty.
        Rig rig(joined({preparedOnPrepare,
                        R"("start": [{"file": "{out}.partial-9", "size": 10},
                            {"emit": {"event": "file-created", "filePath": "{out}.partial-9"}},
                            {"emit": {"event": "recording"}}])",
                        R"("cancel": [{"remove": "{out}.partial-9"}, {"mkdir": "{out}.partial-9"},
                            {"emit": {"event": "cancelled"}}, {"exit": 0}])"}));
        rig.drive({"prepare", "Prepared", "start", "Recording", "cancel", "outcome"});
        // A directory now stands where the announced file was, so deleting it as a file fails.
        // Unlike in cancelledWithAFileLeft() something is really left, and both the message and
        // filePath say where.
        const QString partial = rig.outputPath() + ".partial-9";
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(rig.outcome().code, CaptureErrorCode::IoError);
        QCOMPARE(rig.outcome().message, "Die verworfene Aufnahme konnte nicht gelöscht werden. " + partial);
        QCOMPARE(rig.outcome().filePath, partial);
    }

    // A restart keeps the same helper and returns to Prepared by way of 1. It is announced through
    // restartPrepared, so prepared stays at one signal.
    void restartClearsTheAnnouncedFile()
    {
        Rig rig(joined({preparedOnPrepare, cancelledOnCancel,
                        R"("start": [{"file": "{out}.partial-1", "size": 10},
                            {"emit": {"event": "file-created", "filePath": "{out}.partial-1"}},
                            {"emit": {"event": "recording", "elapsedMs": 0}}])",
                        R"("restart": [{"emit": {"event": "restart-prepared"}}])"}));
        rig.drive({"prepare", "Prepared", "start", "Recording", "restart", "Prepared"});
        QCOMPARE(rig.restartPrepared->count(), 1);
        QCOMPARE(rig.prepared->count(), 1);
        QCOMPARE(rig.stateList(), (QList<int>{1, 2, 3, 1, 2}));
        rig.drive({"cancel", "outcome"});
        QCOMPARE(rig.outcome().status, 1);
        // Forgotten at the restart, so the service leaves it to the helper.
        QVERIFY(QFileInfo::exists(rig.outputPath() + ".partial-1"));
    }

    // A call that does not fit the state is dropped before it reaches the helper. While prepared
    // this holds for pause, resume, stop and restart, while recording for resume and start, and
    // after a cancel for pause and restart.
    void pauseResumeAndStopNeedTheirState()
    {
        Rig rig(joined({preparedOnPrepare, recordingOnStart, cancelledOnCancel}));
        rig.drive({"prepare", "Prepared", "pause", "resume", "stop", "restart"});
        QTest::qWait(50);
        rig.drive({"start", "Recording", "resume", "start"});
        // Time for a command sent by mistake to appear in the helper's log.
        QTest::qWait(50);
        QCOMPARE(rig.commands(), (QStringList{"prepare", "start"}));
        rig.drive({"cancel", "pause", "restart", "outcome"});
        QCOMPARE(rig.commands(), (QStringList{"prepare", "start", "cancel"}));
        QCOMPARE(rig.stateList(), (QList<int>{1, 2, 3, 0}));
        // Nothing is allowed once the outcome is out.
        rig.drive({"start", "stop", "cancel"});
        QCOMPARE(rig.completed->count(), 1);
    }

    // ---- supervision -------------------------------------------------------

    void outputCap()
    {
        LinuxVideoRecordingService::Setup setup = fastSetup();
        setup.exitTimeoutMs = 600; // the helper sleeps on after its flood
        // The flood has no line feed and is one byte longer than the 262144 allowed for an
        // unfinished line. The limit keeps such a helper from filling the memory of the
        // application.
        Rig rig(R"("prepare": [{"floodBytes": 262145}, {"sleepMs": 3000}])", setup);
        rig.drive({"prepare", "outcome"});
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(rig.outcome().code, CaptureErrorCode::InvalidData);
        QCOMPARE(rig.outcome().message, QString("Ungültige Antwort der Videokomponente."));
    }

    // Lines of about 60 bytes add up to some 360000 bytes, more than the limit of 262144. If
    // complete lines counted too, a long recording would fail in the end merely through its number
    // of events.
    void manyCompleteLinesAreNoOverflow()
    {
        // 6000 complete lines (well over 256 KiB at once) are consumed as
        // they come; only bytes without a line feed count against the cap.
        Rig rig(joined({R"("prepare": [{"lines": 6000, "emit": {"event": "noise", "padding": "................................"}},
                        {"emit": {"event": "prepared"}}])", cancelledOnCancel}));
        rig.drive({"prepare", "Prepared", "cancel", "outcome"});
        QCOMPARE(rig.outcome().status, 1);
    }

    void cancelBeforeTheChildStarted()
    {
        // The cancel's time-out only guards against a hang here: it counts
        // from the cancel, so it also covers python3's start, and a helper
        // killed before it read its first line would log no command.
        LinuxVideoRecordingService::Setup setup = fastSetup();
        setup.cancelTimeoutMs = 10000;
        Rig rig(cancelledOnCancel, setup);
        // No event loop runs between this call and the cancel, so the service has not yet learnt
        // that the child started.
        QVERIFY(rig.prepare());
        rig.service->cancel();
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.outcome().status, 1);
        // The prepare command is left out altogether, so the helper does not set up a recording
        // that is no longer wanted.
        QCOMPARE(rig.commands(), QStringList{"cancel"});
    }

    void cancelWatchdog()
    {
        // A helper that ignores the cancel and does not exit.
        LinuxVideoRecordingService::Setup setup = fastSetup();
        setup.cancelTimeoutMs = 600;
        setup.exitTimeoutMs = 600;
        Rig rig(joined({preparedOnPrepare, R"("cancel": [{"sleepMs": 5000}])"}), setup);
        rig.drive({"prepare", "Prepared"});
        QElapsedTimer timer;
        timer.start();
        rig.drive({"cancel", "outcome"});
        // The watchdogs' 1.2 s end it, long before the helper would wake.
        QVERIFY2(timer.elapsed() < 4500, qPrintable(QString::number(timer.elapsed())));
        // The helper did not confirm anything, yet the status is that of a cancelled recording:
        // having to end it by force is no failure once the user has cancelled.
        QCOMPARE(rig.outcome().status, 1);
        QCOMPARE(rig.outcome().message, QString("Videoaufnahme abgebrochen."));
    }

    // Either option is enough to select slowStopTimeoutMs; the recording as such is the same in
    // the three rows.
    void stopWaitsLongerForWebcamOrEditorDefaults_data()
    {
        QTest::addColumn<bool>("webcam");
        QTest::addColumn<bool>("editorDefaults");
        QTest::addColumn<bool>("slow");
        QTest::newRow("plain") << false << false << false;
        QTest::newRow("webcam") << true << false << true;
        QTest::newRow("editor defaults") << false << true << true;
    }
    void stopWaitsLongerForWebcamOrEditorDefaults()
    {
        QFETCH(bool, webcam);
        QFETCH(bool, editorDefaults);
        QFETCH(bool, slow);
        LinuxVideoRecordingService::Setup setup = fastSetup();
        // The two limits lie far apart, so that which one ran out shows
        // even when the outcome of the short one comes late on a loaded
        // machine; the split lies at the long one's earliest coarse firing.
        setup.stopTimeoutMs = 100;
        setup.slowStopTimeoutMs = 4000;
        // The scenario has no reaction to stop, so a time-out is what ends these recordings.
        Rig rig(joined({preparedOnPrepare, recordingOnStart}), setup);
        QVERIFY(rig.probed());
        VideoRecordingOptions options = rig.options();
        options.webcam = webcam;
        if (editorDefaults)
            options.editorDefaults = QJsonObject{{"cursor", true}};
        rig.service->prepare(options);
        rig.drive({"Prepared", "start", "Recording"});
        QElapsedTimer timer;
        timer.start();
        rig.drive({"stop", "outcome"});
        const qint64 waited = timer.elapsed();
        // Qt's coarse timers may fire up to 5 percent early, and 4000 ms less 200 ms gives the
        // 3800 ms that separate the two limits.
        QVERIFY2(slow ? waited >= 3800 : waited < 3800, qPrintable(QString::number(waited)));
        QCOMPARE(rig.outcome().code, CaptureErrorCode::TimedOut);
        QCOMPARE(rig.outcome().message, QString("Die Videokomponente hat nicht rechtzeitig geantwortet."));
    }

    void recordingChildCannotStart()
    {
        // The interpreter is there for the probe and gone for the recording.
        QTemporaryDir bin;
        // The exec replaces the shell by Python, so the process the service started is the helper
        // itself and not a shell around it.
        const QString interpreter = test::writeStubExecutable(bin.path(), "python3", "exec /usr/bin/python3 \"$@\"\n");
        LinuxVideoRecordingService::Setup setup = fastSetup();
        setup.interpreter = interpreter;
        Rig rig(preparedOnPrepare, setup);
        QVERIFY(rig.probed());
        QVERIFY(QFile::remove(interpreter));
        rig.service->prepare(rig.options());
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(rig.outcome().code, CaptureErrorCode::Failed);
        QCOMPARE(rig.outcome().message, QString("Die Videokomponente konnte nicht gestartet werden."));
        // Back at idle and not stuck in preparing, which would make the service ignore the next
        // request.
        QCOMPARE(rig.service->state(), State::Idle);
        // The service is ready for the next recording.
        QVERIFY(test::writeStubExecutable(bin.path(), "python3", "exec /usr/bin/python3 \"$@\"\n") == interpreter);
        // awaitState() gives up as soon as an outcome is recorded, so the old one has to go before
        // the next recording is driven.
        rig.completed->clear();
        rig.drive({"prepare", "Prepared"});
    }

    // The steps do not wait for Recording, because the helper exits 50 ms later and a slow machine
    // might find the outcome there already.
    void partialFileOfAFailureIsNamed()
    {
        Rig rig(joined({preparedOnPrepare,
                        R"("start": [{"file": "{out}.partial-1.ts", "size": 10},
                            {"emit": {"event": "file-created", "filePath": "{out}.partial-1.ts"}},
                            {"emit": {"event": "recording"}}, {"sleepMs": 50}, {"exit": 9}])"}));
        rig.drive({"prepare", "Prepared", "start", "outcome"});
        const QString partial = rig.outputPath() + ".partial-1.ts";
        QCOMPARE(rig.outcome().code, CaptureErrorCode::Failed);
        QCOMPARE(rig.outcome().filePath, partial);
        QCOMPARE(rig.outcome().message,
                 "Die Videokomponente wurde unerwartet beendet.\nUnvollständige Aufnahme erhalten: " + partial);
        QVERIFY(QFileInfo::exists(partial)); // kept for the user
    }

    // Destroying the service tells the helper to cancel but sends no outcome to listeners that may
    // be going away as well. The announced partial file stays, whereas a cancel by the user would
    // delete it.
    void destructionCancelsQuietly()
    {
        auto rig = std::make_unique<Rig>(joined({preparedOnPrepare,
                                                 R"("start": [{"file": "{out}.partial-1", "size": 10},
                                                    {"emit": {"event": "file-created", "filePath": "{out}.partial-1"}},
                                                    {"emit": {"event": "recording"}}])"}));
        rig->drive({"prepare", "Prepared", "start", "Recording"});
        const QString partial = rig->outputPath() + ".partial-1";
        QElapsedTimer timer;
        timer.start();
        // Only the service goes; the Rig with its spies and its directory remains, so signals, log
        // and files can still be examined.
        rig->service.reset();
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(rig->completed->isEmpty());
        // The log is read right after the destructor, so by then the command must have reached the
        // helper and been logged.
        QCOMPARE(rig->commands().last(), QString("cancel"));
        QVERIFY(QFileInfo::exists(partial));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it has to
// be included below; without it the meta-object would be missing at link time.
GLIMMORA_TEST_MAIN(VideoRecordingServiceTest)
#include "tst_videorecordingservice.moc"
