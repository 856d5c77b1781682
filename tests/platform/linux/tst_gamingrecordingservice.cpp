// The replay recording service against a scripted stand-in for its helper
// and a fake KWin that answers the monitor layout.

#include "cannedkwin.h"
#include "platform/linux/helperscripts.h"
#include "platform/linux/linuxgamingrecordingservice.h"
#include "platform/linux/linuxgamingrecordingservice_p.h"
#include "platform/linux/kwinintegration_p.h"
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
using namespace glimmora::test;
using State = VideoRecordingState;

namespace {

// Expected user texts, compared letter by letter with what the service reports. The tests expect
// these German source texts because no translator is installed, except for a moment in
// frameRateTextIsTranslated.
const QString devicesText = QStringLiteral(
    "Ein gewähltes Gaming-Aufnahmegerät oder die Mauszeigeraufnahme ist nicht verfügbar. Bitte die Auswahl "
    "aktualisieren.");
const QString settingsText = QStringLiteral("Ungültige Gaming-Aufnahmeeinstellungen.");
const QString monitorText = QStringLiteral("Die native Pixelgröße des Spielmonitors ist nicht eindeutig.");
const QString answerText = QStringLiteral("Ungültige Antwort der Gaming-Komponente.");

// The probe answer the tests start from. It offers a cursor, one audio device and one webcam, but
// has no default webcam and says nothing of a microphone. prepareChecks relies on those two gaps
// for its rows about missing default devices, so filling them in here would turn refusals into
// accepted sessions.
const QJsonObject availableProbe{
    {"available", true}, {"cursor", true}, {"systemAudio", true}, {"defaultSystemAudio", true},
    {"webcam", true}, {"defaultWebcam", false}, {"detail", "bereit"},
    {"systemAudioDevices", QJsonArray{QJsonObject{{"id", "sink.monitor"}, {"label", "Lautsprecher"}}}},
    {"webcams", QJsonArray{QJsonObject{{"id", "/dev/video0"}, {"label", "Kamera"}}}},
};

// The path hangs on GLIMMORA_SOURCE_DIR. If the variable is unset the result is a path from the
// file system root, which initTestCase rejects before any Rig is built.
QString fakeHelper()
{
    return qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + QStringLiteral("/tests/platform/linux/data/fakereelwell.py");
}

GamingRecordingSetup fastSetup()
{
    GamingRecordingSetup setup;
    setup.script = fakeHelper();
    // Lets the tests run on any Qt platform. probeThatCannotRun turns the condition on again to
    // see the refusal.
    setup.requireWaylandSession = false;
    // Bounds the fake helper, a Python program, has to answer in; a busy
    // machine took over 3 s to start it and read its first command. Tests
    // of a time-out set their own.
    setup.probeTimeoutMs = 5000;
    setup.prepareTimeoutMs = 20000;
    setup.startTimeoutMs = 20000;
    setup.stopTimeoutMs = 20000;
    setup.savingStopTimeoutMs = 20000;
    setup.cancelTimeoutMs = 20000;
    // recorderThatStaysAfterItsEnd has to sit through this wait and the next one in full and
    // checks its elapsed time against them, so a change here must be carried over to the 570 and
    // 380 there.
    setup.exitTimeoutMs = 600;
    setup.killGraceMs = 400;
    return setup;
}

// Turns events into the scenario's action list, one "emit" action per event in the order given. An
// event sent this way does not end the helper; that takes a separate "exit" action, as in the stop
// and cancel lists of wellBehaved.
QJsonArray emitting(std::initializer_list<QJsonObject> events)
{
    QJsonArray actions;
    for (const QJsonObject& event : events)
        actions.append(QJsonObject{{"emit", event}});
    return actions;
}

// The defaults match the single 1920x1080 monitor of oneMonitor at scale 1, so the service accepts
// them. A test that changes the monitor layout or the height limit must pass matching values, or
// the session fails as in preparedAnswerChecks.
QJsonObject preparedEvent(const QJsonArray& region = {0, 0, 1920, 1080}, const QJsonArray& size = {1920, 1080},
                          const QJsonArray& output = {1920, 1080})
{
    return {{"event", "prepared"}, {"sourceRegion", region}, {"sourceSize", size}, {"outputSize", output}};
}

// A helper that prepares, records, writes every clip asked for, and ends
// as the real one does.
QJsonObject wellBehaved()
{
    // Keys are command names, values the actions run when that command arrives. Texts in braces
    // are filled in for the request at hand: {out} is the clip path and {requestId} the id passed
    // to saveClip. The save list writes its file before it reports clip-saved, because the service
    // checks the file when the report comes and turns down one of 128 bytes.
    return {
        {"prepare", emitting({preparedEvent()})},
        {"start", emitting({{{"event", "recording"}}})},
        {"save", QJsonArray{QJsonObject{{"file", "{out}"}, {"size", 4096}},
                            QJsonObject{{"emit", QJsonObject{{"event", "clip-save-started"}, {"requestId", "{requestId}"}}}},
                            QJsonObject{{"emit", QJsonObject{{"event", "clip-saved"}, {"requestId", "{requestId}"},
                                                             {"filePath", "{out}"}}}}}},
        {"stop", QJsonArray{QJsonObject{{"emit", QJsonObject{{"event", "completed"}}}}, QJsonObject{{"exit", 0}}}},
        {"cancel", QJsonArray{QJsonObject{{"emit", QJsonObject{{"event", "cancelled"}}}}, QJsonObject{{"exit", 0}}}},
    };
}

// The layout answer as KWin would give it, as compact JSON. Width and height are doubles so that
// layoutFailures can ask for a monitor 1920.5 wide.
QString oneMonitor(double width = 1920, double height = 1080, double scale = 1)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"outputs", QJsonArray{QJsonObject{
        {"name", "DP-1"}, {"rect", QJsonArray{0, 0, width, height}}, {"scale", scale}}}}})
                                 .toJson(QJsonDocument::Compact));
}

// One service with everything around it: the scenario and log files, the fake KWin, and spies on
// the signals. A Rig serves one session, because the completed spy is not cleared and the waiting
// methods and outcome() look at its first entry. Two Rigs must not live at the same time, since
// the helper finds its files through environment variables that belong to the whole process.
class Rig
{
    QTemporaryDir m_dir; // first, so that it outlives the service and its helper

public:
    explicit Rig(QJsonObject on = wellBehaved(), GamingRecordingSetup setup = fastSetup(),
                 QJsonObject probe = QJsonObject{{"output", QString::fromUtf8(QJsonDocument(availableProbe).toJson())}})
    {
        QFile file(m_dir.filePath("scenario.json"));
        file.open(QIODevice::WriteOnly);
        // "probe" says how the helper answers a capability query, "on" how it reacts to the
        // commands of a recording.
        file.write(QJsonDocument(QJsonObject{{"probe", probe}, {"on", on}}).toJson());
        file.close();
        // Set before the service is created, because the helper process inherits the environment
        // as it stands when it is launched.
        qputenv("FAKE_REELWELL_SCENARIO", m_dir.filePath("scenario.json").toLocal8Bit());
        qputenv("FAKE_REELWELL_LOG", m_dir.filePath("log.txt").toLocal8Bit());
        kwin.answer({oneMonitor(), oneMonitor(), oneMonitor()});

        // No test asks for the probe; the service starts it by itself, and probed() waits for the
        // result. The spies can be attached after construction because the result arrives later,
        // through the event loop.
        service = std::make_unique<LinuxGamingRecordingService>(setup);
        capabilities = std::make_unique<QSignalSpy>(service.get(), &GamingRecordingService::capabilitiesChanged);
        completed = std::make_unique<QSignalSpy>(service.get(), &GamingRecordingService::completed);
        clips = std::make_unique<QSignalSpy>(service.get(), &GamingRecordingService::clipSaved);
        // Separate spies cannot show how different signals interleave, so all three write into one
        // list. The numbers are the values of State: 0 idle, 1 preparing, 2 prepared, 3 recording,
        // and 4 the time between a stop or cancel and the end.
        QObject::connect(service.get(), &GamingRecordingService::stateChanged, service.get(),
                         [this](State state) { order.append(QStringLiteral("state%1").arg(int(state))); });
        QObject::connect(service.get(), &GamingRecordingService::completed, service.get(),
                         [this] { order.append(QStringLiteral("completed")); });
        QObject::connect(service.get(), &GamingRecordingService::clipSaved, service.get(),
                         [this] { order.append(QStringLiteral("clip")); });
    }

    QString dir() const { return m_dir.path(); }
    QString clipPath(const QString& name = QStringLiteral("clip.mp4")) const { return m_dir.filePath(name); }

    // QSignalSpy::wait sees just the signals that arrive while it waits, so a probe that has
    // already finished must be found through the count first.
    bool probed() { return capabilities->count() > 0 || capabilities->wait(30000); }

    // 60 s is the shortest buffer the service accepts; prepareChecks shows 59 being refused.
    static GamingRecordingOptions options()
    {
        GamingRecordingOptions options;
        options.bufferSeconds = 60;
        return options;
    }

    // Polls until the state is reached and gives up early once the session has completed, so a
    // failed session costs a moment and not the full 30 s. A state that lasts less than one 5 ms
    // turn can slip through, so wait for states that hold until the next call, such as Prepared.
    bool awaitState(State state)
    {
        QElapsedTimer timer;
        timer.start();
        while (service->state() != state && completed->isEmpty() && timer.elapsed() < 30000)
            QTest::qWait(5);
        return service->state() == state;
    }

    // Runs the whole way from probe to recording. It returns a bool because a QVERIFY in here
    // would leave just this method and let the test go on; callers wrap the call in their own
    // QVERIFY.
    bool record()
    {
        if (!probed())
            return false;
        service->prepare(options());
        if (!awaitState(State::Prepared))
            return false;
        service->start();
        return awaitState(State::Recording);
    }

    bool awaitOutcome() { return !completed->isEmpty() || completed->wait(30000); }

    // Gives a default-made outcome when no session has ended, so call awaitOutcome() first. In the
    // outcomes checked below, status 0 is a normal end, 1 a cancelled session and 2 a refusal or
    // failure.
    VideoRecordingOutcome outcome() const
    {
        return completed->isEmpty() ? VideoRecordingOutcome{} : completed->first().first().value<VideoRecordingOutcome>();
    }

    // clipSaved carries the request id first and the outcome second, for failures as well.
    // QList::value makes an index past the end yield a default-made outcome and not a crash, so
    // tests check the number of clips too.
    VideoRecordingOutcome clip(int index = 0) const
    {
        return clips->value(index).value(1).value<VideoRecordingOutcome>();
    }

    // The helper logs its start argument, --probe or --record, and the command lines it receives.
    // A missing file gives an empty list, which is how tests show that no helper was started at
    // all.
    QStringList log() const
    {
        QFile file(m_dir.filePath("log.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Lines that are not JSON, such as --probe, parse to an empty object and drop out through the
    // test for "command".
    QList<QJsonObject> commands() const
    {
        QList<QJsonObject> found;
        for (const QString& line : log()) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.contains("command"))
                found.append(object);
        }
        return found;
    }

    QStringList commandNames() const
    {
        QStringList names;
        for (const QJsonObject& command : commands())
            names.append(command.value("command").toString());
        return names;
    }

    // Members are destroyed in reverse order: the spies go before the service they watch, and the
    // service goes before the fake KWin it queries. Keep this order when adding members.
    CannedKWin kwin;
    std::unique_ptr<LinuxGamingRecordingService> service;
    std::unique_ptr<QSignalSpy> capabilities, completed, clips;
    QStringList order;
};

} // namespace

// Each test writes a scenario for the helper, builds a Rig, drives the service through its public
// calls and then compares three things: the outcome, the order of signals and the commands the
// helper logged. Two tests, monitorList and videoSize, skip the Rig and call the calculations
// behind the monitor list and the video size directly.
class GamingRecordingServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A wrong path would otherwise show up as a failed probe in nearly every test. When
        // initTestCase fails, Qt Test skips the rest and this message names the path.
        QVERIFY2(QFileInfo(fakeHelper()).isFile(), qPrintable(fakeHelper()));
        detail::setKWinJobTimeoutForTesting(3000);
    }

    // ---- probe -------------------------------------------------------------

    void probe_data()
    {
        // The first column is the "probe" part of the scenario, not the bare JSON answer, so a row
        // can also set an exit code, flood the output or send plain text.
        QTest::addColumn<QJsonObject>("probe");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QStringList>("webcams"); // id=label
        QTest::addColumn<bool>("defaultSystemAudio");

        const auto output = [](const QJsonObject& answer, int exitCode = 0) {
            return QJsonObject{{"output", QString::fromUtf8(QJsonDocument(answer).toJson())}, {"exit", exitCode}};
        };
        // Reported when the answer brings no detail of its own, even if recording is available, as
        // the row "no detail" shows.
        const QString fallback = QStringLiteral("Gaming-Aufnahme ist nicht verfügbar.");
        QTest::newRow("available") << output(availableProbe) << true << "bereit" << QStringList{"/dev/video0=Kamera"}
                                   << true;
        // Being available takes both a true value in the answer and exit code 0. With exit code 1
        // the detail and the devices are still taken over.
        QTest::newRow("exit code 1 keeps the lists")
            << output(availableProbe, 1) << false << "bereit" << QStringList{"/dev/video0=Kamera"} << true;
        QTest::newRow("no detail") << output({{"available", true}}) << true << fallback << QStringList{} << false;
        // A number is not a JSON boolean, so 1 does not count as true, while the detail beside it
        // is still used.
        QTest::newRow("available as a number") << output({{"available", 1}, {"detail", "x"}}) << false << "x"
                                               << QStringList{} << false;
        // An entry without an id is dropped, as nothing could be selected by it. One without a
        // label is listed under its id, hence /dev/video1=/dev/video1.
        QTest::newRow("devices without id or label")
            << output({{"available", true}, {"webcam", true},
                       {"webcams", QJsonArray{QJsonObject{{"id", "/dev/video1"}}, QJsonObject{{"label", "ohne"}},
                                              QJsonObject{{"id", "/dev/video2"}, {"label", "Cam"}}}}})
            << true << fallback << QStringList{"/dev/video1=/dev/video1", "/dev/video2=Cam"} << false;
        // A default device counts only together with its source: defaultSystemAudio is true in the
        // answer but comes out false because systemAudio is false.
        QTest::newRow("default without the source")
            << output({{"available", true}, {"systemAudio", false}, {"defaultSystemAudio", true}}) << true << fallback
            << QStringList{} << false;
        QTest::newRow("flood") << QJsonObject{{"floodBytes", 300000}} << false << fallback << QStringList{} << false;
        QTest::newRow("not JSON") << QJsonObject{{"output", "hallo"}} << false << fallback << QStringList{} << false;
    }

    void probe()
    {
        QFETCH(QJsonObject, probe);
        QFETCH(bool, available);
        QFETCH(QString, detail);
        QFETCH(QStringList, webcams);
        QFETCH(bool, defaultSystemAudio);
        Rig rig(wellBehaved(), fastSetup(), probe);
        QVERIFY(rig.probed());
        const VideoRecordingCapabilities found = rig.service->capabilities();
        QCOMPARE(found.available, available);
        QCOMPARE(found.detail, detail);
        QStringList listed;
        for (const VideoDevice& device : found.webcams)
            listed.append(device.id + '=' + device.label);
        QCOMPARE(listed, webcams);
        QCOMPARE(found.defaultSystemAudio, defaultSystemAudio);
        // Holds for all rows, the available one included: this service offers neither an editable
        // cursor nor click highlights nor a shortcut overlay.
        QVERIFY(!found.editableCursor && !found.clickHighlight && !found.shortcutOverlay);
        QCOMPARE(rig.log().value(0), QStringLiteral("--probe"));
    }

    // A probe that runs into its time-out on a busy machine is asked again
    // with twice the time, twice at most, before the recorder is called
    // unavailable; one that never answers in time is still given up.
    void slowProbeIsAskedAgain_data()
    {
        QTest::addColumn<QJsonObject>("probe");
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("runs");
        const QString answer = QString::fromUtf8(QJsonDocument(availableProbe).toJson());
        // The first run sleeps far beyond its time-out; later ones answer
        // at once.
        QTest::newRow("the first one slow") << QJsonObject{{"output", answer}, {"firstSleepMs", 60000}} << true << 2;
        // Three runs are the first one and two repeats. With the 2 s set below they are given up
        // after 2 + 4 + 8 = 14 s, well inside the 60 s the test waits.
        QTest::newRow("every one slow") << QJsonObject{{"output", answer}, {"sleepMs", 60000}} << false << 3;
    }
    void slowProbeIsAskedAgain()
    {
        QFETCH(QJsonObject, probe);
        QFETCH(bool, available);
        QFETCH(int, runs);
        GamingRecordingSetup setup = fastSetup();
        // Then 4 s, then 8 s: a fake helper that answers at once must get
        // its answer out within its second run's time even while a starved
        // machine takes seconds to start the interpreter.
        setup.probeTimeoutMs = 2000;
        Rig rig(wellBehaved(), setup, probe);
        // Waiting without looking at the count first works here because the first run sleeps past
        // its time-out, so no result can be there yet. The count of 1 below shows that the
        // time-outs in between are not announced.
        QVERIFY(rig.capabilities->wait(60000));
        QCOMPARE(rig.capabilities->count(), 1);
        QCOMPARE(rig.service->capabilities().available, available);
        QCOMPARE(rig.log().count(QStringLiteral("--probe")), runs);
    }

    // Covers two ways to have no helper: the service declines to start it, or the start itself
    // fails. The first Rig sits in its own block so that it is gone before the second one sets the
    // environment variables anew.
    void probeThatCannotRun()
    {
        {
            // Not a Wayland program: nothing is started.
            GamingRecordingSetup wayland = fastSetup();
            wayland.requireWaylandSession = true;
            Rig rig(wellBehaved(), wayland);
            QVERIFY(rig.probed());
            QCOMPARE(rig.service->capabilities().detail,
                     QStringLiteral("Gaming-Aufnahme benötigt KDE-Wayland und die installierte Videokomponente."));
            QVERIFY(rig.log().isEmpty());
        }

        GamingRecordingSetup broken = fastSetup();
        // A missing interpreter makes the process fail to start, which has a text of its own,
        // unlike a helper that runs and answers badly.
        broken.interpreter = QStringLiteral("/nonexistent/python3");
        Rig missing(wellBehaved(), broken);
        QVERIFY(missing.probed());
        QVERIFY(!missing.service->capabilities().available);
        QCOMPARE(missing.service->capabilities().detail, QStringLiteral("Gaming-Komponente konnte nicht gestartet werden."));
        // A session cannot begin then: refused with the detail.
        missing.service->prepare(Rig::options());
        QCOMPARE(missing.outcome().code, CaptureErrorCode::Unsupported);
        QCOMPARE(missing.outcome().message, QStringLiteral("Gaming-Komponente konnte nicht gestartet werden."));
        QVERIFY(missing.order == QStringList{"completed"}); // the state never left idle
    }

    // Only a development build runs a helper from its source tree.
    void helperOutsideTheInstall()
    {
        const QString path = helperScriptPath(QStringLiteral("replaywell.py"));
#ifdef GLIMMORA_HELPER_SOURCE_DIR
        QCOMPARE(path, QStringLiteral(GLIMMORA_HELPER_SOURCE_DIR "/replaywell.py"));
#else
        QVERIFY(path.isEmpty()); // nothing is installed beside the test program
        // fastSetup names the fake script, so it has to be cleared to get what an installation
        // without a helper gets. The detail is the same as outside Wayland, and the empty log
        // shows that nothing was launched.
        GamingRecordingSetup installed = fastSetup();
        installed.script.clear();
        Rig rig(wellBehaved(), installed);
        QVERIFY(rig.probed());
        QVERIFY(!rig.service->capabilities().available);
        QCOMPARE(rig.service->capabilities().detail,
                 QStringLiteral("Gaming-Aufnahme benötigt KDE-Wayland und die installierte Videokomponente."));
        QVERIFY(rig.log().isEmpty());
#endif
    }

    // ---- prepare -----------------------------------------------------------

    void prepareChecks_data()
    {
        // The change is a word, in some rows followed by a value after a space, which
        // prepareChecks takes apart. The rows sit on both sides of the limits: 60 to 1800 s of
        // buffer, 1 to 60 fps, and 720 or 1080 as a height besides the default.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal"); // empty: accepted

        QTest::newRow("defaults") << "" << "";
        QTest::newRow("buffer 59 s") << "buffer 59" << settingsText;
        QTest::newRow("buffer 1801 s") << "buffer 1801" << settingsText;
        QTest::newRow("buffer 1800 s") << "buffer 1800" << "";
        QTest::newRow("0 fps") << "fps 0" << settingsText;
        QTest::newRow("61 fps") << "fps 61" << settingsText;
        QTest::newRow("1 fps") << "fps 1" << "";
        QTest::newRow("height 480") << "height 480" << settingsText;
        QTest::newRow("height 720") << "height 720" << "";
        QTest::newRow("height 1080") << "height 1080" << "";
        QTest::newRow("size without region") << "size only" << settingsText;
        QTest::newRow("region with size") << "region" << "";
        QTest::newRow("output 1 px wide") << "output 1" << settingsText;
        QTest::newRow("output 8193 px wide") << "output 8193" << settingsText;
        QTest::newRow("region 1 px wide") << "narrow region" << settingsText;
        // Without a value the device id stays empty, which means the default webcam, and the probe
        // says there is none. The next row names the same camera by its id and is accepted.
        QTest::newRow("default webcam missing") << "webcam" << devicesText;
        QTest::newRow("listed webcam") << "webcam /dev/video0" << "";
        QTest::newRow("unlisted webcam") << "webcam /dev/video9" << devicesText;
        QTest::newRow("default microphone missing") << "microphone" << devicesText;
        // The options are left alone in this row. It is refused because the default options ask
        // for the cursor, which the probe no longer offers.
        QTest::newRow("cursor not offered") << "no cursor" << devicesText;
    }

    void prepareChecks()
    {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        QJsonObject probe = availableProbe;
        if (change == "no cursor")
            probe.insert("cursor", false);
        Rig rig(wellBehaved(), fastSetup(), {{"output", QString::fromUtf8(QJsonDocument(probe).toJson())}});
        // Without an answer from KWin an accepted session stays in Preparing, so the state can be
        // checked and the second prepare() is sure to meet a busy service.
        rig.kwin.state->silent = true; // the layout stays pending
        QVERIFY(rig.probed());
        GamingRecordingOptions options = Rig::options();
        // Takes what follows the first space: "buffer 59" gives "59" and "webcam /dev/video0"
        // gives the device path, while a lone word gives an empty string.
        const QString value = change.section(' ', 1);
        if (change.startsWith("buffer"))
            options.bufferSeconds = value.toInt();
        if (change.startsWith("fps"))
            options.fps = value.toInt();
        if (change.startsWith("height"))
            options.maxVideoHeight = value.toInt();
        if (change == "size only")
            options.outputSize = QSize(1280, 720);
        if (change == "region" || change.startsWith("output")) {
            options.region = QRect(0, 0, 1920, 1080);
            options.outputSize = change == "region" ? QSize(1920, 1080) : QSize(value.toInt(), 720);
        }
        // The output is 2 px wide and not 1, the width that an earlier row refuses for the output,
        // so that the region is what this row puts to the test.
        if (change == "narrow region") {
            options.region = QRect(0, 0, 1, 1080);
            options.outputSize = QSize(2, 1080);
        }
        if (change.startsWith("webcam")) {
            options.webcam = true;
            options.webcamDevice = value;
        }
        options.microphone = change == "microphone";

        // A refusal is reported before prepare() returns, which is why the checks at the end of
        // this test do not wait for anything.
        rig.service->prepare(options);
        if (refusal.isEmpty()) {
            QCOMPARE(rig.service->state(), State::Preparing);
            QVERIFY(rig.completed->isEmpty());
            rig.service->prepare(options); // busy: ignored without a word
            QCOMPARE(rig.order, QStringList{"state1"});
            rig.service->cancel();
            QVERIFY(rig.awaitOutcome());
            QCOMPARE(rig.outcome().status, 1);
            return;
        }
        QCOMPARE(rig.completed->size(), 1);
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(rig.outcome().code, CaptureErrorCode::InvalidRequest);
        QCOMPARE(rig.outcome().message, refusal);
        // A refused session reports completed without leaving idle, so receivers cannot count on a
        // state change before the outcome.
        QCOMPARE(rig.order, QStringList{"completed"});
        QCOMPARE(rig.service->state(), State::Idle);
    }

    void monitorList_data()
    {
        QTest::addColumn<QJsonArray>("outputs");
        QTest::addColumn<QJsonArray>("monitors"); // empty: refused

        // Passing QJsonValue::Undefined as the scale leaves the key out altogether, which is what
        // the row "no scale" needs.
        const auto output = [](QJsonArray rect, QJsonValue scale = 1.0) {
            QJsonObject entry{{"name", "X"}, {"rect", rect}};
            if (!scale.isUndefined())
                entry.insert("scale", scale);
            return entry;
        };
        const QJsonObject good = output({0, 0, 1920, 1080});
        const QJsonObject goodEntry{{"region", QJsonArray{0, 0, 1920, 1080}}, {"size", QJsonArray{1920, 1080}}};
        QTest::newRow("one") << QJsonArray{good} << QJsonArray{goodEntry};
        // The region stays in KWin's logical coordinates, while the size is in native pixels: 1707
        // x 1.5 = 2560.5 becomes 2561 and 960 x 1.5 = 1440.
        QTest::newRow("1707 at 1.5 rounds away from zero")
            << QJsonArray{output({-1707, 0, 1707, 960}, 1.5)}
            << QJsonArray{QJsonObject{{"region", QJsonArray{-1707, 0, 1707, 960}}, {"size", QJsonArray{2561, 1440}}}};
        // One bad output spoils the whole list: the good monitor beside it is not returned either.
        QTest::newRow("fractional rectangle") << QJsonArray{good, output({100.5, 0, 1920, 1080})} << QJsonArray{};
        QTest::newRow("width 1") << QJsonArray{output({0, 0, 1, 1080})} << QJsonArray{};
        QTest::newRow("scale 0.2") << QJsonArray{output({0, 0, 1920, 1080}, 0.2)} << QJsonArray{};
        QTest::newRow("scale 17") << QJsonArray{output({0, 0, 1920, 1080}, 17)} << QJsonArray{};
        QTest::newRow("no scale") << QJsonArray{output({0, 0, 1920, 1080}, QJsonValue::Undefined)} << QJsonArray{};
        QTest::newRow("coordinate 2000000") << QJsonArray{output({2000000, 0, 1920, 1080})} << QJsonArray{};
        QTest::newRow("three values") << QJsonArray{output({0, 0, 1920})} << QJsonArray{};
        // 2 x 0.25 = 0.5 rounds to a height of 1 pixel. The logical height of 2 is not the problem
        // here, the result in pixels is.
        QTest::newRow("pixel height 1") << QJsonArray{output({0, 0, 1920, 2}, 0.25)} << QJsonArray{};
        // Each of the 65 outputs is well formed and they lie side by side without overlapping, so
        // the number alone leads to the refusal.
        QJsonArray many;
        for (int i = 0; i < 65; ++i)
            many.append(output({i * 100, 0, 100, 100}));
        QTest::newRow("65 outputs") << many << QJsonArray{};
        QTest::newRow("none") << QJsonArray{} << QJsonArray{};
    }

    void monitorList()
    {
        QFETCH(QJsonArray, outputs);
        QFETCH(QJsonArray, monitors);
        // An empty list is the one sign of failure, so a layout without outputs cannot be told
        // from a refused one.
        QCOMPARE(detail::gamingMonitorList(outputs), monitors);
    }

    void videoSize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("maxHeight");
        QTest::addColumn<QSize>("video");
        // Larger sources shrink to the limit and keep their proportions: 1920x1200 at 720 gives
        // 1920 x 720 / 1200 = 1152, and 1280x1024 gives 1280 x 720 / 1024 = 900.
        QTest::newRow("2560x1440 at 720") << QSize(2560, 1440) << 720 << QSize(1280, 720);
        QTest::newRow("1920x1200 at 720") << QSize(1920, 1200) << 720 << QSize(1152, 720);
        QTest::newRow("1280x1024 at 720") << QSize(1280, 1024) << 720 << QSize(900, 720);
        // A portrait source keeps its size here although it is 1920 high, so the limit of 1080 is
        // not laid on its long side. The next row shows that a smaller source is not enlarged.
        QTest::newRow("1080x1920 at 1080") << QSize(1080, 1920) << 1080 << QSize(1080, 1920);
        QTest::newRow("1280x720 at 1080") << QSize(1280, 720) << 1080 << QSize(1280, 720);
        // A limit of 0 means native size, yet both sides still go down to even numbers: 1365 to
        // 1364 and 767 to 766.
        QTest::newRow("1365x767 native") << QSize(1365, 767) << 0 << QSize(1364, 766);
        // An unsupported limit gives an invalid size, matching the refusal of height 480 in
        // prepareChecks.
        QTest::newRow("480 is no choice") << QSize(1920, 1080) << 480 << QSize();
    }

    void videoSize()
    {
        QFETCH(QSize, source);
        QFETCH(int, maxHeight);
        QFETCH(QSize, video);
        QCOMPARE(detail::expectedGamingVideoSize(source, maxHeight), video);
    }

    void layoutReachesTheRecorder()
    {
        QJsonObject on = wellBehaved();
        // The helper has to report what the service works out itself: 2561x1440 limited to 720
        // gives 2561 x 720 / 1440 = 1280.5, which goes down to the even 1280. Any other output
        // size would end the session.
        on.insert("prepare", emitting({preparedEvent({-1707, 0, 1707, 960}, {2561, 1440}, {1280, 720})}));
        Rig rig(on);
        rig.kwin.answer({QString::fromUtf8(QJsonDocument(QJsonObject{{"outputs", QJsonArray{
            QJsonObject{{"name", "DP-1"}, {"rect", QJsonArray{-1707, 0, 1707, 960}}, {"scale", 1.5}},
            QJsonObject{{"name", "DP-2"}, {"rect", QJsonArray{0, 0, 1920, 1080}}, {"scale", 1}}}}})
                                            .toJson(QJsonDocument::Compact))});
        QVERIFY(rig.probed());
        GamingRecordingOptions options = Rig::options();
        options.maxVideoHeight = 720;
        options.blackbox = true;
        options.systemAudioDevice = QStringLiteral("sink.monitor");
        rig.service->prepare(options);
        QVERIFY(rig.awaitState(State::Prepared));
        QCOMPARE(rig.service->preparedRegion(), QRect(-1707, 0, 1707, 960));
        // This is the native size of the source, the event's sourceSize, and not the 1280x720 of
        // the video.
        QCOMPARE(rig.service->preparedOutputSize(), QSize(2561, 1440));
        QCOMPARE(rig.order, (QStringList{"state1", "state2"}));

        const QJsonObject prepare = rig.commands().value(0);
        // Counts the fields of the command, "command" itself included, so that one added or lost
        // has to be noticed here.
        QCOMPARE(prepare.keys().size(), 16);
        QCOMPARE(prepare.value("monitors").toArray(), (QJsonArray{
            QJsonObject{{"region", QJsonArray{-1707, 0, 1707, 960}}, {"size", QJsonArray{2561, 1440}}},
            QJsonObject{{"region", QJsonArray{0, 0, 1920, 1080}}, {"size", QJsonArray{1920, 1080}}}}));
        // No region was chosen, which goes out as zeros for both the region and its output size;
        // the fields are not left out.
        QCOMPARE(prepare.value("region").toArray(), (QJsonArray{0, 0, 0, 0}));
        QCOMPARE(prepare.value("outputSize").toArray(), (QJsonArray{0, 0}));
        QCOMPARE(prepare.value("bufferSeconds").toInt(), 60);
        QCOMPARE(prepare.value("maxVideoHeight").toInt(), 720);
        QCOMPARE(prepare.value("blackbox").toBool(), true);
        QCOMPARE(prepare.value("systemAudioDevice").toString(), QStringLiteral("sink.monitor"));
        // The frame source where an install puts it beside the program's
        // own directory; a development build falls back to its own.
        QString worker = QDir::cleanPath(
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../lib/glimmora/framesnare"));
#ifdef GLIMMORA_HELPER_BINARY_DIR
        if (!QFileInfo(worker).isFile())
            worker = QStringLiteral(GLIMMORA_HELPER_BINARY_DIR "/framesnare");
#endif
        QCOMPARE(prepare.value("windowWorker").toString(), worker);

        // The buffer runs only once asked, and the session ends cleanly.
        rig.service->start();
        QVERIFY(rig.awaitState(State::Recording));
        rig.service->stop();
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.outcome().status, 0);
        // Idle comes before completed, so the service is already back to idle when a receiver
        // learns the outcome.
        QCOMPARE(rig.order, (QStringList{"state1", "state2", "state3", "state4", "state0", "completed"}));
    }

    void layoutFailures_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        // A width of 1920.5 is no whole number, so the monitor list comes out empty and the
        // session fails with the text about an unclear pixel size.
        QTest::newRow("fractional scaling") << oneMonitor(1920.5, 1080) << monitorText;
        // An empty message in this table means that the wording is left open; the test then asks
        // just for some text.
        QTest::newRow("KWin's own error") << "{\"error\":true}" << "";
    }

    void layoutFailures()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        Rig rig;
        rig.kwin.answer({answer});
        QVERIFY(rig.probed());
        rig.service->prepare(Rig::options());
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(rig.outcome().code, CaptureErrorCode::Failed);
        if (!message.isEmpty())
            QCOMPARE(rig.outcome().message, message);
        QVERIFY(!rig.outcome().message.isEmpty());
        // The layout is queried before the recorder is launched, so a session that fails on it
        // leaves no --record behind.
        QVERIFY(!rig.log().contains("--record"));
        // A failure goes straight from preparing to idle. State 4 appears when stop() or cancel()
        // ends a session, as in endDuringTheLayoutQuery.
        QCOMPARE(rig.order, (QStringList{"state1", "state0", "completed"}));
    }

    void preparedAnswerChecks_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("message");
        const QString unclear = QStringLiteral("Der freigegebene Spielmonitor ist nicht eindeutig.");
        // The video size must match the calculated one exactly; 1079 in place of 1080 is enough to
        // fail. The rows below break the source region or size instead and get a different text.
        QTest::newRow("video size 1 px off") << preparedEvent({0, 0, 1920, 1080}, {1920, 1080}, {1920, 1079})
                                             << answerText;
        QTest::newRow("source 1 px wide") << preparedEvent({0, 0, 1920, 1080}, {1, 1080}, {2, 1080}) << unclear;
        QTest::newRow("three region values") << preparedEvent({0, 0, 1920}) << unclear;
        QTest::newRow("fractional size") << preparedEvent({0, 0, 1920, 1080}, {1920.5, 1080}) << unclear;
    }

    void preparedAnswerChecks()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, message);
        QJsonObject on = wellBehaved();
        on.insert("prepare", emitting({event}));
        Rig rig(on);
        QVERIFY(rig.probed());
        rig.service->prepare(Rig::options());
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.outcome().message, message);
        // The log is read right after the outcome without further waiting. That works because
        // completed is held back until the recorder has been told to cancel and has gone.
        QCOMPARE(rig.commandNames(), (QStringList{"prepare", "cancel"})); // told to go, and gone
        QCOMPARE(rig.order, (QStringList{"state1", "state0", "completed"}));
    }

    // ---- protocol ----------------------------------------------------------

    // Exactly one command goes out when the recorder has started.
    void firstCommand_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        // A status of -1 stands for a session that does not end: the test then waits for Prepared
        // and not for an outcome.
        QTest::newRow("none") << "" << "prepare" << -1;
        QTest::newRow("stop while starting") << "stop" << "stop" << 0;
        QTest::newRow("cancel while starting") << "cancel" << "cancel" << 1;
    }

    void firstCommand()
    {
        QFETCH(QString, call);
        QFETCH(QString, command);
        QFETCH(int, status);
        GamingRecordingSetup setup = fastSetup();
        // The hook is part of the setup and so exists before the service does. It holds the
        // pointer by reference and sees the value assigned after the Rig is built; the hook first
        // runs after prepare(), so the pointer is set by then.
        LinuxGamingRecordingService* target = nullptr;
        setup.recorderStarting = [&target, call] {
            if (call == "stop")
                target->stop();
            else if (call == "cancel")
                target->cancel();
        };
        Rig rig(wellBehaved(), setup);
        target = rig.service.get();
        QVERIFY(rig.probed());
        rig.service->prepare(Rig::options());
        if (status < 0) {
            QVERIFY(rig.awaitState(State::Prepared));
        } else {
            QVERIFY(rig.awaitOutcome());
            QCOMPARE(rig.outcome().status, status);
        }
        // A stop or cancel during start-up takes the place of prepare, so the recorder never
        // begins to prepare a session that is already over.
        QCOMPARE(rig.commandNames(), QStringList{command});
    }

    void endDuringTheLayoutQuery_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("stop") << false;
        QTest::newRow("cancel") << true;
    }

    // With no recorder running there is nothing to wait for, so the session ends inside stop() or
    // cancel() and the order is compared at once. A stop this early is a normal end with status 0
    // and an empty file path.
    void endDuringTheLayoutQuery()
    {
        QFETCH(bool, cancel);
        Rig rig;
        rig.kwin.state->silent = true;
        QVERIFY(rig.probed());
        rig.service->prepare(Rig::options());
        if (cancel)
            rig.service->cancel();
        else
            rig.service->stop();
        QCOMPARE(rig.order, (QStringList{"state1", "state4", "state0", "completed"}));
        QCOMPARE(rig.outcome().status, cancel ? 1 : 0);
        QVERIFY(rig.outcome().filePath.isEmpty());
        rig.service->stop(); // idle: nothing
        rig.service->cancel();
        QCOMPARE(rig.completed->size(), 1);
        // Gives a recorder launched by a late layout answer or a leftover timer the time to show
        // up in the log.
        QTest::qWait(100);
        QVERIFY(!rig.log().contains("--record"));
    }

    void timeOuts_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("layout never answers") << "layout";
        QTest::newRow("no recording event") << "start";
    }

    void timeOuts()
    {
        QFETCH(QString, phase);
        GamingRecordingSetup setup = fastSetup();
        // Only the wait under test is short: the recorder's own start-up
        // stays out of it.
        if (phase == "layout")
            setup.prepareTimeoutMs = 400;
        else
            setup.startTimeoutMs = 400;
        QJsonObject on = wellBehaved();
        // The helper takes the start command and says nothing. The layout row never gets that far,
        // because its silent KWin holds it in Preparing until prepareTimeoutMs, which covers the
        // layout query too.
        on.insert("start", QJsonArray{});
        Rig rig(on, setup);
        rig.kwin.state->silent = phase == "layout";
        QVERIFY(rig.probed());
        rig.service->prepare(Rig::options());
        if (phase == "start") {
            QVERIFY(rig.awaitState(State::Prepared));
            rig.service->start();
        }
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.outcome().code, CaptureErrorCode::TimedOut);
        QCOMPARE(rig.outcome().message, QStringLiteral("Gaming-Aufnahme hat das Zeitlimit überschritten."));
        QCOMPARE(rig.service->state(), State::Idle);
    }

    void linesThatMeanNothing()
    {
        // In turn: an empty line, text that is no JSON, an array, an event that is no string, an
        // unknown event, and a prepared event out of turn. That last one lacks its fields and
        // would fail the session if it were still evaluated at this point.
        QJsonArray start;
        for (const char* raw : {"\n", "kein JSON\n", "[1, 2]\n", "{\"event\": 42}\n", "{\"event\": \"unbekannt\"}\n",
                                "{\"event\": \"prepared\"}\n", "{\"event\": \"rec"})
            start.append(QJsonObject{{"raw", QString::fromUtf8(raw)}});
        // The pause makes the two halves of the recording event arrive in separate reads. The
        // service must keep the first half until the line feed comes, or Recording is never
        // reached.
        start.append(QJsonObject{{"sleepMs", 100}});
        start.append(QJsonObject{{"raw", "ording\"}\n"}});
        QJsonObject on = wellBehaved();
        on.insert("start", start);
        Rig rig(on);
        QVERIFY(rig.record());
        QVERIFY(rig.completed->isEmpty());
        QCOMPARE(rig.order, (QStringList{"state1", "state2", "state3"}));
    }

    void floodWithoutLineFeeds()
    {
        QJsonObject on = wellBehaved();
        // A line that does not end must not make the service collect data without limit: it ends
        // the session with the text for an invalid answer, long before the start time-out of 20 s.
        on.insert("start", QJsonArray{QJsonObject{{"floodBytes", 300000}}});
        Rig rig(on);
        QVERIFY(rig.probed());
        rig.service->prepare(Rig::options());
        QVERIFY(rig.awaitState(State::Prepared));
        rig.service->start();
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.outcome().message, answerText);
        QCOMPARE(rig.outcome().code, CaptureErrorCode::Failed);
    }

    void exitWithoutFinalEvent()
    {
        QJsonObject on = wellBehaved();
        // Exit code 0 alone is no success. Without a completed event the service cannot know that
        // the recorder finished its work, so it reports a failure.
        on.insert("stop", QJsonArray{QJsonObject{{"exit", 0}}});
        Rig rig(on);
        QVERIFY(rig.record());
        rig.service->stop();
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.outcome().status, 2);
        QCOMPARE(rig.outcome().message, QStringLiteral("Gaming-Aufnahme wurde unerwartet beendet."));
    }

    void recorderThatStaysAfterItsEnd()
    {
        QJsonObject on = wellBehaved();
        // The helper stops heeding the terminate request before it reports recording, so this is
        // in force by the time record() returns.
        on.insert("start", QJsonArray{QJsonObject{{"ignoreTerm", true}},
                                      QJsonObject{{"emit", QJsonObject{{"event", "recording"}}}}});
        // The helper reports its end but does not exit, and the empty list for cancel makes it
        // ignore that request as well. This leaves killing it as the way to end the process.
        on.insert("stop", emitting({{{"event", "completed"}}}));
        on.insert("cancel", QJsonArray{});
        Rig rig(on);
        QVERIFY(rig.record());
        // The bound checked below is 600 + 400 ms less 5 percent each, 570 + 380 = 950 ms, because
        // Qt's coarse timers may fire that much early.
        QElapsedTimer timer;
        timer.start();
        rig.service->stop();
        QVERIFY(rig.awaitOutcome());
        // Told to go, terminated after the exit time, killed after the grace.
        QVERIFY2(timer.elapsed() >= 570 + 380, qPrintable(QString::number(timer.elapsed())));
        // The outcome stays the one the completed event announced, although the process had to be
        // killed afterwards.
        QCOMPARE(rig.outcome().status, 0);
        QCOMPARE(rig.commandNames(), (QStringList{"prepare", "start", "stop", "cancel"}));
    }

    // ---- clips -------------------------------------------------------------

    void saveRefusals()
    {
        QJsonObject on = wellBehaved();
        on.insert("save", QJsonArray{}); // never answers
        Rig rig(on);
        QVERIFY(rig.probed());
        // Before recording starts a save is answered at once, through the same clipSaved signal as
        // a finished clip.
        rig.service->saveClip(QStringLiteral("early"), rig.clipPath());
        QCOMPARE(rig.clip().message, QStringLiteral("Die Gaming-Aufnahme läuft nicht."));
        QCOMPARE(rig.clip().code, CaptureErrorCode::InvalidRequest);
        rig.clips->clear();
        QVERIFY(rig.record());

        const QString bad = QStringLiteral("Ungültiges oder bereits vorhandenes Clipziel.");
        QFile existing(rig.clipPath("taken.mp4"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        // A request without an id is dropped in silence, as an answer could not be matched to it.
        rig.service->saveClip(QString(), rig.clipPath());
        QVERIFY(rig.clips->isEmpty());
        // Three targets that are refused before anything goes to the recorder: a relative path, a
        // file that already exists, and a directory that does not.
        rig.service->saveClip(QStringLiteral("relative"), QStringLiteral("clip.mp4"));
        rig.service->saveClip(QStringLiteral("taken"), rig.clipPath("taken.mp4"));
        rig.service->saveClip(QStringLiteral("nowhere"), rig.clipPath("missing/clip.mp4"));
        QCOMPARE(rig.clips->size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rig.clip(i).message, bad);
            QCOMPARE(rig.clip(i).code, CaptureErrorCode::InvalidRequest);
            QVERIFY(rig.clip(i).filePath.isEmpty());
        }
        rig.clips->clear();

        // 32 saves may be pending at once. The helper answers none of them here, so all stay open
        // and the request for clip-32, the 33rd, is turned down as busy.
        for (int i = 0; i < 32; ++i)
            rig.service->saveClip(QStringLiteral("clip-%1").arg(i), rig.clipPath(QStringLiteral("%1.mp4").arg(i)));
        rig.service->saveClip(QStringLiteral("clip-0"), rig.clipPath("again.mp4")); // pending: ignored
        rig.service->saveClip(QStringLiteral("clip-32"), rig.clipPath("32.mp4"));
        QCOMPARE(rig.clips->size(), 1);
        QCOMPARE(rig.clip().code, CaptureErrorCode::Busy);
        QCOMPARE(rig.clip().message, QStringLiteral("Clips werden noch gespeichert. Bitte kurz warten."));
        // The helper writes its log in its own time, so the count is polled. It stands at 32
        // because neither the repeated id nor the refused request was sent on.
        QTRY_COMPARE(rig.commandNames().count("save"), 32);

        // The session ends with every pending save reported failed first.
        rig.clips->clear();
        rig.order.clear();
        rig.service->stop();
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.clips->size(), 32);
        QCOMPARE(rig.clip(5).message, QStringLiteral("Gaming-Clip wurde abgebrochen."));
        QCOMPARE(rig.clip(5).code, CaptureErrorCode::Failed);
        // The full order is state4, then 32 clip entries, then state0 and completed, so a receiver
        // has an answer for all its clips before the session is over.
        QCOMPARE(rig.order.mid(0, 1), QStringList{"state4"});
        QCOMPARE(rig.order.mid(rig.order.size() - 2), (QStringList{"state0", "completed"}));
        QCOMPARE(rig.order.count("clip"), 32);
    }

    void clipAnswers_data()
    {
        QTest::addColumn<QJsonArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const auto saved = [](const QString& path) {
            return QJsonObject{{"emit", QJsonObject{{"event", "clip-saved"}, {"requestId", "{requestId}"},
                                                    {"filePath", path}}}};
        };
        const auto error = [](const QString& message) {
            return QJsonObject{{"emit", QJsonObject{{"event", "clip-error"}, {"requestId", "{requestId}"},
                                                    {"message", message}}}};
        };
        const auto file = [](int size) { return QJsonObject{{"file", "{out}"}, {"size", size}}; };
        const QString fallback = QStringLiteral("Gaming-Clip konnte nicht gespeichert werden.");
        // These two rows mark the limit: a clip must be larger than 128 bytes, whatever the helper
        // reports about it.
        QTest::newRow("129 bytes") << QJsonArray{file(129), saved("{out}")} << 0 << "";
        QTest::newRow("128 bytes") << QJsonArray{file(128), saved("{out}")} << 2 << fallback;
        // The reported path must be the one that was asked for.
        QTest::newRow("another path") << QJsonArray{file(4096), saved("{dir}/other.mp4")} << 2 << fallback;
        // The link points to a file that is large enough, so the refusal is due to the link
        // itself.
        QTest::newRow("a link") << QJsonArray{QJsonObject{{"file", "{dir}/real.mp4"}, {"size", 4096}},
                                              QJsonObject{{"symlink", "{out}"}, {"target", "{dir}/real.mp4"}},
                                              saved("{out}")}
                                << 2 << fallback;
        QTest::newRow("error with a message") << QJsonArray{error("Platte voll.")} << 2 << "Platte voll.";
        QTest::newRow("error without one") << QJsonArray{error("")} << 2 << fallback;
    }

    void clipAnswers()
    {
        QFETCH(QJsonArray, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        QJsonObject on = wellBehaved();
        // The announcement is put in front twice so that the check for a single clipSaveStarted
        // has a repeat to swallow.
        answer.prepend(QJsonObject{{"emit", QJsonObject{{"event", "clip-save-started"}, {"requestId", "{requestId}"}}}});
        answer.prepend(QJsonObject{{"emit", QJsonObject{{"event", "clip-save-started"}, {"requestId", "{requestId}"}}}});
        on.insert("save", answer);
        Rig rig(on);
        QSignalSpy started(rig.service.get(), &GamingRecordingService::clipSaveStarted);
        QVERIFY(rig.record());
        rig.service->saveClip(QStringLiteral("one"), rig.clipPath());
        QVERIFY(rig.clips->wait(5000));
        QCOMPARE(started.size(), 1); // announced once
        QCOMPARE(rig.clips->first().first().toString(), QStringLiteral("one"));
        QCOMPARE(rig.clip().status, status);
        QCOMPARE(rig.clip().message, message);
        QCOMPARE(rig.clip().code, status == 0 ? CaptureErrorCode::NoError : CaptureErrorCode::IoError);
        // A failed clip carries no path, so a receiver cannot pick up a file that was turned down.
        QCOMPARE(rig.clip().filePath, status == 0 ? rig.clipPath() : QString());
    }

    void frameRateTextIsTranslated()
    {
        const QString text = QStringLiteral("Der Gaming-Clip hat keine passende Bildrate.");
        QJsonObject on = wellBehaved();
        on.insert("save", emitting({{{"event", "clip-error"}, {"requestId", "{requestId}"}, {"message", text}}}));
        Rig rig(on);
        QTranslator catalogue;
        QVERIFY(catalogue.load(":/glimmora/i18n/glimmora_en.qm"));
        // Installed before the clip is saved, because the helper's text is translated when its
        // answer is taken in. The message in the outcome is then plain text and stays English
        // after the translator is removed.
        QCoreApplication::installTranslator(&catalogue);
        QVERIFY(rig.record());
        rig.service->saveClip(QStringLiteral("one"), rig.clipPath());
        const bool answered = rig.clips->wait(5000);
        QCoreApplication::removeTranslator(&catalogue);
        QVERIFY(answered);
        QCOMPARE(rig.clip().message, QStringLiteral("The gaming clip does not have a matching frame rate."));
    }

    // While stopping, each clip answer restarts the long time-out; the last
    // one shortens it.
    void stopWaitsForClips()
    {
        GamingRecordingSetup setup = fastSetup();
        setup.stopTimeoutMs = 500;
        setup.savingStopTimeoutMs = 8000;
        QJsonObject on = wellBehaved();
        // The save stays unanswered so that a clip is still pending when stop() is called; the
        // stop list delivers it late.
        on.insert("save", QJsonArray{});
        on.insert("stop", QJsonArray{QJsonObject{{"sleepMs", 1200}}, QJsonObject{{"file", "{out}"}, {"size", 4096}},
                                     QJsonObject{{"emit", QJsonObject{{"event", "clip-saved"},
                                                                      {"requestId", "{requestId}"},
                                                                      {"filePath", "{out}"}}}}});
        Rig rig(on, setup);
        QVERIFY(rig.record());
        rig.service->saveClip(QStringLiteral("one"), rig.clipPath());
        // The recorder must have the request before the stop, since the stop list fills in the
        // path and id from it.
        QTRY_COMPARE(rig.commandNames().count("save"), 1);
        // The clip arrives 1200 ms after the stop. With the short limit of 500 ms from the
        // beginning it would be lost; after it that limit applies, and as no completed event
        // follows, the session times out near 1700 ms. Staying below 8000 ms shows that the long
        // limit was dropped.
        QElapsedTimer timer;
        timer.start();
        rig.service->stop();
        QVERIFY(rig.awaitOutcome());
        QCOMPARE(rig.clip().status, 0); // the answer before the end counts
        QCOMPARE(rig.outcome().code, CaptureErrorCode::TimedOut);
        // Coarse timers may fire a twentieth early.
        QVERIFY2(timer.elapsed() >= 1200 + 450 && timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    }

    void destructionEndsTheRecorderQuietly()
    {
        Rig rig;
        QVERIFY(rig.record());
        int emitted = 0;
        // Connected once recording runs, so the states passed on the way there do not count. The
        // context is the test object, which outlives the service.
        connect(rig.service.get(), &GamingRecordingService::stateChanged, this, [&emitted] { ++emitted; });
        connect(rig.service.get(), &GamingRecordingService::completed, this, [&emitted] { ++emitted; });
        rig.service.reset();
        QCOMPARE(emitted, 0);
        // The log is read straight after the reset, so the destructor must not return before the
        // recorder has received its cancel.
        QCOMPARE(rig.commandNames().constLast(), QStringLiteral("cancel"));
    }
};

// The test class with its Q_OBJECT macro lives in this source file and not in a header, so the
// generated moc file has to be included after it.
GLIMMORA_TEST_MAIN(GamingRecordingServiceTest)
#include "tst_gamingrecordingservice.moc"
