// The replay controller's sessions, on fake services and a real archive.

#include "gamingrig.h"
#include "support/testsession.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Drives the replay controller through whole sessions by playing both of its partners, a fake
// recording service and a fake desktop environment. A session runs in a fixed order: start
// prepares the service, its answer makes the controller arm the shortcut, and the first game
// window starts the recording, which a blackbox does without. An ending asks the service to stop,
// and the session stays active until the service completes. The tests fire these answers
// themselves and compare the calls counted by the fakes with the statuses, errors and flags
// collected in the rig.
const QString monitorText = QStringLiteral(
    "Das Spiel liegt nicht auf dem freigegebenen Monitor. Bitte neu starten und den Spielmonitor wählen.");

GamingWindow windowAt(const QRectF& geometry, const QSize& outputSize = QSize(1920, 1080))
{
    GamingWindow window;
    window.id = QStringLiteral("{game}");
    window.geometry = geometry;
    window.outputSize = outputSize;
    return window;
}

} // namespace

// Qt Test calls a slot once per row when a second slot of the same name plus _data exists. A
// failed QVERIFY or QCOMPARE leaves the slot at once, so later steps of a session may rely on
// earlier ones.
class GamingControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        const GamingRecordingOptions options;
        QVERIFY(!options.blackbox && options.systemAudio && options.cursor && !options.webcam && !options.microphone);
        QCOMPARE(options.bufferSeconds, 300);
        QCOMPARE(options.fps, 30);
        // A default QSize is -1 x -1 and so invalid, while 0 x 0 would count as valid. Nothing
        // chosen can thus be told from a real size.
        QVERIFY(options.region.isNull() && !options.outputSize.isValid());
        QVERIFY(!GamingWindow().outputSize.isValid());

        PlainEnvironment plain;
        QSignalSpy failed(&plain, &GamingEnvironment::failed);
        plain.armBlackbox(QStringLiteral("F10"));
        // QList::value gives an empty default when no signal came, so a silent environment shows
        // as a failed comparison instead of an index out of range.
        QCOMPARE(failed.value(0).value(0).toString(), QStringLiteral("Blackbox-Fensteraufnahme ist nicht verfügbar."));
    }

    // Each refused start leaves the service untouched and says why.
    void startRefusals_data()
    {
        // The test body matches the situation word for word. A name it does not know changes
        // nothing in the rig, so a new row needs its branch there.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("error");

        const QString period = QStringLiteral("Bitte einen Zeitraum und eine Taste wählen.");
        const QString store = QStringLiteral("Clipspeicher ist nicht verfügbar.");
        QTest::newRow("environment unavailable") << "environment" << 2 << "F9" << "environment hint" << false;
        QTest::newRow("recorder unavailable") << "recorder" << 2 << "F9" << "probe says no" << false;
        QTest::newRow("other recording") << "busy" << 2 << "F9" << "Bitte zuerst die laufende Aufnahme beenden."
                                         << false;
        // With 0 and 31 refused here and 1 and 30 accepted in the next test, both ends of the
        // range are pinned. The empty situation leaves the rig able to record, so the arguments
        // alone cause the refusal.
        QTest::newRow("0 minutes") << "" << 0 << "F9" << period << false;
        QTest::newRow("31 minutes") << "" << 31 << "F9" << period << false;
        // Three spaces are not an empty string, so the controller has to ignore blanks when it
        // judges the key, though an accepted one is passed on with its spaces.
        QTest::newRow("blank shortcut") << "" << 2 << "   " << period << false;
        // Two sources are unavailable at once and one message is expected, which pins the order of
        // the checks: the pointer comes first.
        QTest::newRow("cursor before sound") << "no cursor, no sound" << 2 << "F9"
                                             << "Mauszeiger ist nicht verfügbar. Bitte abwählen." << true;
        QTest::newRow("webcam without default")
            << "webcam" << 2 << "F9"
            << "Webcam: Das gewählte Gerät ist nicht verfügbar. Bitte ein Gerät wählen oder die Quelle abwählen."
            << true;
        QTest::newRow("unlisted sound device")
            << "device" << 2 << "F9"
            << "Systemton: Das gewählte Gerät ist nicht verfügbar. Bitte ein Gerät wählen oder die Quelle abwählen."
            << true;
        QTest::newRow("clip folder is a link") << "linked folder" << 2 << "F9" << store << false;
        QTest::newRow("journal cannot be written") << "linked journal" << 2 << "F9" << store << true;
    }

    void startRefusals()
    {
        QFETCH(QString, situation);
        QFETCH(int, minutes);
        QFETCH(QString, shortcut);
        QFETCH(QString, status);
        QFETCH(bool, error);

        GamingRig rig;
        GamingRecordingOptions options = GamingRig::gamingOptions();
        if (situation == "environment")
            rig.environment->usable = false;
        if (situation == "recorder") {
            rig.service->caps.available = false;
            rig.service->caps.detail = QStringLiteral("probe says no");
        }
        rig.controller->otherRecordingBusy = situation == "busy";
        if (situation == "no cursor, no sound") {
            rig.service->caps.cursor = false;
            rig.service->caps.systemAudio = false;
        }
        if (situation == "webcam") {
            rig.service->caps.webcam = true;
            rig.service->caps.webcams = {{QStringLiteral("/dev/video0"), QStringLiteral("Cam")}};
            options.webcam = true;
        }
        if (situation == "device")
            options.systemAudioDevice = QStringLiteral("Speakers.monitor"); // the listed id differs in case
        // The link leads to a real directory, so a check that follows links would accept it. The
        // controller has to look at the link itself.
        if (situation == "linked folder")
            QVERIFY(QFile::link(rig.dir.path(), rig.clipDirectory()));
        if (situation == "linked journal") {
            // The folder must exist before a link can be created inside it. It also gets past the
            // folder check, so the journal is what refuses.
            QVERIFY(QDir().mkpath(rig.clipDirectory()));
            QVERIFY(QFile::link(rig.dir.filePath("elsewhere.json"), rig.journalPath()));
        }

        rig.controller->start(minutes, shortcut, options);
        QCOMPARE(rig.lastStatus(), status);
        QCOMPARE(rig.errors, error ? QStringList{status} : QStringList{});
        QVERIFY(rig.service->prepares.isEmpty());
        QVERIFY(!rig.controller->active());
        QVERIFY(rig.activity.isEmpty());
    }

    void startAcceptsTheLimitsAndPreparesTheService_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::newRow("1") << 1;
        QTest::newRow("30") << 30;
    }

    void startAcceptsTheLimitsAndPreparesTheService()
    {
        QFETCH(int, minutes);
        GamingRig rig;
        GamingRecordingOptions options = GamingRig::gamingOptions();
        // Region and size are filled in on purpose: they must be gone from what the service gets,
        // and empty ones would prove nothing.
        options.region = QRect(5, 5, 100, 100);
        options.outputSize = QSize(100, 100);
        options.systemAudioDevice = QStringLiteral("speakers.monitor");
        rig.controller->start(minutes, QStringLiteral(" F9 "), options);

        QCOMPARE(rig.statuses, QStringList{"Spielmonitor freigeben …"});
        QCOMPARE(rig.service->prepares.size(), 1);
        const GamingRecordingOptions sent = rig.service->prepares.first();
        QCOMPARE(sent.bufferSeconds, minutes * 60);
        QVERIFY(sent.region.isNull() && !sent.outputSize.isValid()); // the service picks the monitor
        QCOMPARE(sent.systemAudioDevice, QStringLiteral("speakers.monitor"));
        // The session counts as active from here, before a monitor is approved; the second start
        // below is ignored because of that.
        QCOMPARE(rig.activity, QList<bool>{true});
        QCOMPARE(modeOf(rig.clipDirectory()), 0700);
        QCOMPARE(modeOf(rig.journalPath()), 0600);

        // Busy: a second start does nothing at all.
        rig.statuses.clear();
        rig.controller->start(minutes, QStringLiteral("F9"), options);
        QVERIFY(rig.statuses.isEmpty());
        QCOMPARE(rig.service->prepares.size(), 1);

        // The shortcut goes to the environment exactly as given.
        rig.service->becomePrepared();
        QCOMPARE(rig.environment->armCalls, QStringList{" F9 "});
    }

    void gamingCycle()
    {
        GamingRig rig;
        rig.controller->start(2, QStringLiteral("Ctrl+F9"), GamingRig::gamingOptions());
        rig.service->becomePrepared();
        QCOMPARE(rig.lastStatus(), QStringLiteral("Tastenkürzel freigeben …"));
        QCOMPARE(rig.environment->armCalls, QStringList{"Ctrl+F9"});

        // The environment may name the key differently from how it was asked: Ctrl+F9 went in,
        // Strg+F9 comes back. The status has to show the name that came back.
        Q_EMIT rig.environment->armed(QStringLiteral("Strg+F9"));
        QCOMPARE(rig.lastStatus(), QStringLiteral("Zum Vollbildspiel wechseln. Clip speichern: Strg+F9"));
        // A press before any game is ignored.
        Q_EMIT rig.environment->saveRequested();
        QVERIFY(rig.service->saves.isEmpty());
        QCOMPARE(rig.service->starts, 0);

        Q_EMIT rig.environment->gameStarted(windowAt(QRectF(0, 0, 1920, 1080)));
        QCOMPARE(rig.games, QList<bool>{true});
        // No wait is needed: within one thread a connected slot runs before Q_EMIT returns, so the
        // service has been started by now.
        QCOMPARE(rig.service->starts, 1);
        Q_EMIT rig.environment->gameStarted(windowAt(QRectF(0, 0, 1920, 1080)));
        QCOMPARE(rig.service->starts, 1); // a second game start is ignored
        rig.service->becomeRecording();
        QCOMPARE(rig.lastStatus(),
                 QStringLiteral("Gaming-Aufnahme läuft. Das Tastenkürzel speichert die letzten verfügbaren Minuten."));

        Q_EMIT rig.environment->gameEnded(QStringLiteral("Das Spiel wurde beendet."));
        QCOMPARE(rig.lastStatus(), QStringLiteral("Das Spiel wurde beendet."));
        QCOMPARE(rig.games, (QList<bool>{true, false}));
        QCOMPARE(rig.service->stops, 1);
        // A lower bound, because a session may disarm more than once on its way out; what counts
        // is that the key is given back.
        QVERIFY(rig.environment->disarms >= 1);
        QVERIFY(rig.controller->active()); // stopping until the service completes
        rig.service->complete();
        QCOMPARE(rig.lastStatus(), QStringLiteral("Gaming-Aufnahme beendet."));
        QCOMPARE(rig.activity, (QList<bool>{true, false}));
        QVERIFY(rig.errors.isEmpty());
    }

    void runningTextFollowsTheMode()
    {
        GamingRig rig;
        GamingRecordingOptions silent = GamingRig::gamingOptions();
        silent.systemAudio = false;
        rig.controller->start(2, QStringLiteral("F9"), silent);
        rig.service->becomePrepared();
        Q_EMIT rig.environment->armed(QStringLiteral("F9"));
        Q_EMIT rig.environment->gameStarted(windowAt(QRectF(0, 0, 1920, 1080)));
        rig.service->becomeRecording();
        QCOMPARE(rig.lastStatus(), QStringLiteral("Gaming-Aufnahme läuft ohne Systemton. Das Tastenkürzel speichert "
                                                  "die letzten verfügbaren Minuten."));

        // The first session is still recording, so the blackbox gets a rig of its own.
        GamingRig box;
        box.runBlackbox();
        QCOMPARE(box.environment->blackboxArmCalls, QStringList{"Meta+F10"});
        QCOMPARE(box.service->starts, 1); // straight from armed, without a game
        QCOMPARE(box.lastStatus(), QStringLiteral("Blackbox läuft. Meta+F10 speichert den letzten Rückblick."));
        // The buffer already runs without a game, so one that turns up must not start a second.
        Q_EMIT box.environment->gameStarted(windowAt(QRectF(0, 0, 1920, 1080)));
        QCOMPARE(box.service->starts, 1);
        box.controller->stop();
        box.service->complete();
        QCOMPARE(box.lastStatus(), QStringLiteral("Blackbox beendet."));
    }

    // The game must cover the approved monitor, give or take a pixel per
    // edge, at the monitor's pixel size.
    void gameOnTheApprovedMonitor_data()
    {
        QTest::addColumn<QRectF>("geometry");
        QTest::addColumn<QSize>("outputSize");
        QTest::addColumn<bool>("accepted");
        // The monitor lies at 1920, 0 and is 2560 x 1440, so its right edge is 4480 and its bottom
        // edge 1440. The rows are measured against these edges.
        QTest::newRow("exact") << QRectF(1920, 0, 2560, 1440) << QSize(2560, 1440) << true;
        // The right edge is 1919 + 2562 = 4481 and the bottom edge 1 + 1438 = 1439, so each of the
        // four edges is exactly one pixel off.
        QTest::newRow("1 px off on every edge") << QRectF(1919, 1, 2562, 1438) << QSize(2560, 1440) << true;
        // The window spans 1919.5 to 4479.5 and 0.5 to 1439.5. Rounded outward that is 1919 to
        // 4480 and 0 to 1440, which leaves one pixel of difference on the left.
        QTest::newRow("fractional, aligned outward") << QRectF(1919.5, 0.5, 2560, 1439) << QSize(2560, 1440)
                                                      << true;
        // The right edge still fits, 1918 + 2562 = 4480, so the left edge alone causes the
        // refusal.
        QTest::newRow("2 px off on the left") << QRectF(1918, 0, 2562, 1440) << QSize(2560, 1440) << false;
        QTest::newRow("2 px off at the bottom") << QRectF(1920, 0, 2560, 1442) << QSize(2560, 1440) << false;
        // The tolerance covers the edges and not the pixel size: 1439 lines instead of 1440 are
        // refused although the geometry is exact.
        QTest::newRow("pixel size 1 off") << QRectF(1920, 0, 2560, 1440) << QSize(2560, 1439) << false;
    }

    void gameOnTheApprovedMonitor()
    {
        QFETCH(QRectF, geometry);
        QFETCH(QSize, outputSize);
        QFETCH(bool, accepted);
        GamingRig rig;
        rig.controller->start(2, QStringLiteral("F9"), GamingRig::gamingOptions());
        // A monitor away from the origin makes the position count; at 0, 0 a check of the size
        // alone could go unnoticed.
        rig.service->becomePrepared(QRect(1920, 0, 2560, 1440), QSize(2560, 1440));
        Q_EMIT rig.environment->armed(QStringLiteral("F9"));
        Q_EMIT rig.environment->gameStarted(windowAt(geometry, outputSize));
        QCOMPARE(rig.service->starts, accepted ? 1 : 0);
        QCOMPARE(rig.controller->gameActive, accepted);
        QCOMPARE(rig.errors, accepted ? QStringList{} : QStringList{monitorText});
        QCOMPARE(rig.service->stops, accepted ? 0 : 1);
    }

    void otherRecordingEndsTheSession()
    {
        GamingRig rig;
        rig.controller->start(2, QStringLiteral("F9"), GamingRig::gamingOptions());
        rig.service->becomePrepared();
        Q_EMIT rig.environment->armed(QStringLiteral("F9"));
        // Set after the session began, so the check in start cannot have seen it. The controller
        // has to ask again when the game arrives.
        rig.controller->otherRecordingBusy = true;
        Q_EMIT rig.environment->gameStarted(windowAt(QRectF(0, 0, 1920, 1080)));
        QCOMPARE(rig.statuses.mid(rig.statuses.size() - 1), QStringList{"Eine andere Aufnahme läuft bereits."});
        QCOMPARE(rig.service->starts, 0);
        // Stopped although it was not started, because a prepared service has to be released as
        // well.
        QCOMPARE(rig.service->stops, 1);
    }

    void environmentFailureEndsTheSession()
    {
        GamingRig rig;
        rig.runGame();
        Q_EMIT rig.environment->failed(QStringLiteral("Kürzel verloren."));
        QCOMPARE(rig.errors, QStringList{"Kürzel verloren."});
        QCOMPARE(rig.service->stops, 1);
        // Completing with a code and a text is a failure. It is reported on top of the first
        // error, and it is what finally ends the session.
        rig.service->complete(2, QStringLiteral("Helfer weg."));
        QCOMPARE(rig.errors, (QStringList{"Kürzel verloren.", "Helfer weg."}));
        QCOMPARE(rig.lastStatus(), QStringLiteral("Helfer weg."));
        QVERIFY(!rig.controller->active());
    }

    void stopOnAnIdleServiceEndsAtOnce()
    {
        GamingRig rig;
        rig.runGame();
        rig.service->setState(VideoRecordingState::Idle); // the service ended on its own, unreported
        rig.activity.clear();
        rig.games.clear();
        // The rig collects the two signals in separate lists, which cannot show which came first,
        // so both are written into one here.
        QList<QString> order;
        connect(rig.controller.get(), &GamingController::gameActiveChanged, this,
                [&order](bool on) { order.append(QStringLiteral("game %1").arg(on)); });
        connect(rig.controller.get(), &GamingController::activeChanged, this,
                [&order](bool on) { order.append(QStringLiteral("active %1").arg(on)); });
        // An idle service has no completion left to send, so waiting for one would hang. The
        // session has to close inside this call.
        rig.controller->stop();
        QCOMPARE(order, (QList<QString>{"game 0", "active 0"}));
        QCOMPARE(rig.service->stops, 0);
    }

    void lateAnswersReleaseWhatTheyBound()
    {
        GamingRig rig;
        rig.controller->start(2, QStringLiteral("F9"), GamingRig::gamingOptions());
        rig.controller->stop();
        QCOMPARE(rig.service->stops, 1);
        rig.service->becomePrepared(); // arrives after the stop
        // The late approval binds a monitor again, so it takes a second stop; otherwise the
        // service would stay prepared for nobody.
        QCOMPARE(rig.service->stops, 2);
        QVERIFY(rig.environment->armCalls.isEmpty());
        // The count so far depends on how stop cleans up, so the difference is what gets checked.
        const int disarms = rig.environment->disarms;
        Q_EMIT rig.environment->armed(QStringLiteral("F9"));
        QCOMPARE(rig.environment->disarms, disarms + 1);
        QCOMPARE(rig.service->starts, 0);
    }

    void screenshotPauseAndResume()
    {
        GamingRig rig;
        FakeEnvironment& environment = *rig.environment;
        rig.runGame();
        Q_EMIT environment.gameInterruptedForScreenshot();
        QCOMPARE(rig.lastStatus(), QStringLiteral("Gaming pausiert. Wechsle zurück zum Vollbildspiel."));
        QVERIFY(!rig.controller->gameActive);
        // A pause stops the buffer just as an ending does. The difference shows at the completion,
        // which the session outlives.
        QCOMPARE(rig.service->stops, 1);

        rig.service->complete(); // clean: the session waits for the game
        QVERIFY(rig.controller->active());
        QCOMPARE(rig.lastStatus(), QStringLiteral("Gaming pausiert. Wechsle zurück zum Vollbildspiel."));

        // The window spans 0.2 to 1920.2, rounded outward 0 to 1921, hence the width of 1921
        // below. The pixel size is taken over unchanged.
        Q_EMIT environment.gameRestoredAfterScreenshot(windowAt(QRectF(0.2, 0, 1920, 1080)));
        QCOMPARE(rig.service->prepares.size(), 2);
        // The region is handed to the service this time, unlike at a first start, where it is
        // cleared: the game's place is known by now.
        QCOMPARE(rig.service->prepares.last().region, QRect(0, 0, 1921, 1080));
        QCOMPARE(rig.service->prepares.last().outputSize, QSize(1920, 1080));
        QCOMPARE(rig.environment->armCalls.size(), 1);
        rig.service->becomePrepared(QRect(0, 0, 1920, 1080), QSize(1920, 1080));
        QCOMPARE(rig.environment->armCalls.size(), 1); // still armed: no second binding
        QCOMPARE(rig.service->starts, 2);
        QVERIFY(rig.controller->gameActive);

        // Refused recovery goes back to pausing and stops the fresh buffer.
        Q_EMIT environment.gameInterruptedForScreenshot();
        rig.service->complete();
        environment.recover = false;
        Q_EMIT environment.gameRestoredAfterScreenshot(windowAt(QRectF(0, 0, 1920, 1080)));
        rig.service->becomePrepared();
        QCOMPARE(rig.service->starts, 2);
        // One stop for each of the two pauses and one for the buffer prepared in vain.
        QCOMPARE(rig.service->stops, 3);

        // A failed completion during the pause ends the session.
        rig.service->complete(2, QStringLiteral("Abgestürzt."));
        // A completion without a failure kept the session waiting above, so the result decides
        // whether the pause goes on.
        QVERIFY(!rig.controller->active());
        QCOMPARE(rig.errors, QStringList{"Abgestürzt."});
    }

    // Neither service belongs to the controller; one that goes away while a
    // session runs ends the session instead of leaving it waiting.
    void deletedServiceEndsTheSession()
    {
        GamingRig rig;
        rig.runGame();
        // The entry stands for a clip that was requested but whose file has not been written.
        rig.controller->clips.insert(QStringLiteral("a"), GamingController::Clip{
            rig.clipDirectory() + QStringLiteral("/a.mp4"), {}, true, false, false, false, false});
        // Destroying the service sends no completion, so the controller has to notice the loss
        // itself.
        rig.service.reset();
        QVERIFY(!rig.controller->active());
        QVERIFY(!rig.controller->gameActive);
        QVERIFY(rig.controller->clips.isEmpty()); // its file never came
        QCOMPARE(rig.activity.constLast(), false);
        QCOMPARE(rig.lastStatus(), QStringLiteral("Die Gaming-Aufnahme wurde beendet, weil ihr Aufnahmedienst nicht "
                                                  "mehr verfügbar ist."));
        QVERIFY(!rig.controller->available());
        QCOMPARE(rig.controller->detail(), QStringLiteral("Gaming-Modus ist auf diesem System noch nicht verfügbar."));
    }

    void deletedEnvironmentEndsTheSession()
    {
        GamingRig rig;
        rig.runGame();
        // The environment is not needed to finish: the recording is stopped, and the service's
        // completion ends the session as usual.
        rig.environment.reset();
        QCOMPARE(rig.service->stops, 1);
        QVERIFY(!rig.controller->gameActive);
        rig.service->complete();
        QVERIFY(!rig.controller->active());
        QCOMPARE(rig.lastStatus(), QStringLiteral("Gaming-Aufnahme beendet."));

        GamingRig waiting; // waiting for the game: the service is prepared, nothing runs
        waiting.controller->start(2, QStringLiteral("F9"), GamingRig::gamingOptions());
        waiting.service->becomePrepared();
        waiting.environment.reset();
        QCOMPARE(waiting.service->stops, 1);
    }

    void refreshProbesOnlyWhileIdle()
    {
        GamingRig rig;
        rig.controller->refresh();
        QCOMPARE(rig.service->refreshes, 1);
        QCOMPARE(rig.lastStatus(), QStringLiteral("Zuerst den Spielmonitor und das Tastenkürzel freigeben, danach "
                                                  "zum Vollbildspiel wechseln."));
        rig.runGame();
        rig.controller->refresh();
        QCOMPARE(rig.service->refreshes, 1);
        // Sent by hand, because the refresh above did not reach the service. News about the
        // capabilities still updates the status line while a game runs.
        Q_EMIT rig.service->capabilitiesChanged(rig.service->caps);
        QCOMPARE(rig.lastStatus(), rig.controller->detail());
    }
};

// The class sits in a source file, so its moc output has to be included after it; without that the
// program would not link.
GLIMMORA_TEST_MAIN(GamingControllerTest)
#include "tst_gamingcontroller.moc"
