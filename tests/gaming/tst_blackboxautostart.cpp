// The blackbox's own start after a login start, on the controller with fake
// services: when it starts, what holds it back, the refused options told
// once, the retry pace and its refreshes, and what ends it for the run.

#include "gaming/blackboxautostart.h"
#include "gaming/replaysession.h"
#include "gamingrig.h"
#include "support/testsession.h"

#include <QDialog>
#include <QSettings>

using namespace glimmora;
using namespace glimmora::test;

// Attempts are mostly made by calling attempt() or tick() directly, so the tests need not sit out
// the real retry intervals. Whether a start happened is read from the fake recording service.
class BlackboxAutostartTest : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // The order of the members matters: the session takes the controller of replay, and
        // autostart takes the session and a callback that reads editorBlocked, so each must exist
        // before the next.
        GamingRig replay;
        ReplaySession session{*replay.controller};
        bool editorBlocked = false;
        BlackboxAutostart autostart;
        QStringList refusals;

        // The callback reads editorBlocked anew at every call, so a test can block and release the
        // editor after construction.
        Rig(bool wanted, bool loginStart)
            : autostart(session, [this] { return editorBlocked; }, wanted, loginStart)
        {
            QObject::connect(&autostart, &BlackboxAutostart::optionsRefused,
                             [this](const QString& text) { refusals.append(text); });
        }
        // The first thing a start leaves behind is a prepare request at the service, before
        // anything is armed or recorded.
        bool started() const { return !replay.service->prepares.isEmpty(); }
    };

private Q_SLOTS:
    // QSettings outlives a single test, so leftovers of one test or data row would otherwise steer
    // the next.
    void init() { QSettings().clear(); }

    void firstAttemptStarts()
    {
        // 45 minutes are stored, yet 30 * 60 = 1800 seconds are expected below and not 2700, so
        // the length is limited on the way.
        QSettings().setValue("blackbox/minutes", 45);
        QSettings().setValue("blackbox/shortcut", "Ctrl+PgUp");
        Rig rig(true, true);
        QVERIFY(rig.autostart.pending());
        // begin() just starts the timer. The attempt itself needs the event loop, which first runs
        // inside QTRY_VERIFY.
        rig.autostart.begin();
        QVERIFY(rig.autostart.retryTimer().isActive());
        QVERIFY(!rig.started()); // on a later turn
        QTRY_VERIFY(rig.started());
        QVERIFY(rig.autostart.settled());
        QVERIFY(!rig.autostart.retryTimer().isActive());
        const GamingRecordingOptions options = rig.replay.service->prepares.constFirst();
        QVERIFY(options.blackbox);
        QCOMPARE(options.bufferSeconds, 30 * 60);
        // The shortcut from the settings reaches the environment once the service reports that it
        // is prepared.
        rig.replay.service->becomePrepared();
        QCOMPARE(rig.replay.environment->blackboxArmCalls, QStringList{"Ctrl+PgUp"});
    }

    void armedOnlyByLoginOrForwardedPanel()
    {
        // When the blackbox is not wanted, neither the login start nor a later arm() makes it
        // pending.
        Rig notWanted(false, true);
        QVERIFY(!notWanted.autostart.pending());
        notWanted.autostart.arm();
        QVERIFY(!notWanted.autostart.pending());

        // Wanted, but not started by the login: begin() has no effect here and arm() is what makes
        // it pending.
        Rig rig(true, false);
        QVERIFY(!rig.autostart.pending());
        rig.autostart.begin();
        QVERIFY(!rig.autostart.retryTimer().isActive());
        // Blocked before arm(), so that an attempt coming from the timer during the wait below
        // cannot start anything.
        rig.editorBlocked = true;
        rig.autostart.arm();
        QVERIFY(rig.autostart.pending());
        QVERIFY(rig.autostart.retryTimer().isActive());
        rig.autostart.arm(); // a second "panel" while pending
        QTest::qWait(20);
        QVERIFY(!rig.started());
        rig.editorBlocked = false;
        rig.autostart.attempt();
        QVERIFY(rig.started());
        // The session ends here. A single prepare request afterwards shows that arm() does not
        // bring a settled autostart back.
        rig.replay.service->complete();
        rig.autostart.arm(); // after it settled
        QVERIFY(!rig.autostart.pending());
        QCOMPARE(rig.replay.service->prepares.size(), 1);
    }

    void waitsWhileHeldBack_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("editor busy or capturing") << "editor";
        QTest::newRow("modal dialog") << "modal";
        QTest::newRow("recorder unavailable") << "unavailable";
        QTest::newRow("already running") << "running";
    }
    void waitsWhileHeldBack()
    {
        QFETCH(QString, obstacle);
        Rig rig(true, true);
        // Declared outside the branch so that the dialog stays open until it is hidden further
        // down.
        QDialog modal;
        if (obstacle == "editor")
            rig.editorBlocked = true;
        else if (obstacle == "modal") {
            modal.setModal(true);
            modal.show();
            // The row means something only once Qt itself reports the dialog as modal, so the test
            // waits for that.
            QTRY_VERIFY(QApplication::activeModalWidget());
        } else if (obstacle == "unavailable")
            rig.replay.environment->usable = false;
        else
            rig.replay.runGame();
        rig.autostart.attempt();
        if (obstacle == "running") {
            // Nothing to do: settled without a start of its own.
            QVERIFY(rig.autostart.settled());
            // The one request counted here comes from runGame(), not from the autostart.
            QCOMPARE(rig.replay.service->prepares.size(), 1);
            return;
        }
        QVERIFY(rig.autostart.pending());
        QVERIFY(!rig.started());
        // All three obstacles are lifted whatever the row was; lifting one that was never set
        // changes nothing.
        rig.editorBlocked = false;
        modal.hide();
        rig.replay.environment->usable = true;
        rig.autostart.attempt();
        QVERIFY(rig.started());
        QVERIFY(rig.autostart.settled());
    }

    void refusedOptionsAreToldOnce()
    {
        // The fake service does not list this device until the test appends it below, so the
        // stored options are refused while everything else would allow a start.
        QSettings().setValue("blackbox/systemAudio", true);
        QSettings().setValue("blackbox/systemAudioDevice", "gone.monitor");
        Rig rig(true, true);
        rig.autostart.attempt();
        // Three tries in a row fail for the same reason. The autostart stays pending throughout,
        // but the user is told once.
        rig.autostart.attempt();
        rig.autostart.tick();
        QVERIFY(rig.autostart.pending());
        QVERIFY(!rig.started());
        QCOMPARE(rig.refusals.size(), 1);
        QVERIFY(rig.refusals.constFirst().startsWith("Systemton"));
        // The refusal travels through optionsRefused and must not show up as an error of the
        // controller as well.
        QVERIFY(rig.replay.errors.isEmpty());
        // The device comes back: the next attempt starts.
        rig.replay.service->caps.systemAudioDevices.append(VideoDevice{"gone.monitor", "Back"});
        rig.autostart.attempt();
        QVERIFY(rig.started());
        QCOMPARE(rig.refusals.size(), 1);
    }

    void retriesSlowDownAndRefresh()
    {
        Rig rig(true, true);
        // An unusable recorder keeps each tick from starting, so the pace can be followed over
        // many of them.
        rig.replay.environment->usable = false;
        for (int i = 1; i <= 59; ++i)
            rig.autostart.tick();
        QCOMPARE(rig.autostart.attempts(), 59);
        QCOMPARE(rig.autostart.retryTimer().interval(), 2000);
        // Ticks 5, 10, 15 and so on up to 55 refresh, which makes 11. Tick 60 adds the twelfth and
        // also switches the interval from 2 seconds to 60.
        QCOMPARE(rig.replay.service->refreshes, 11); // every fifth tick
        rig.autostart.tick();
        QCOMPARE(rig.autostart.retryTimer().interval(), 60000);
        QCOMPARE(rig.replay.service->refreshes, 12);
        rig.autostart.tick();
        QCOMPARE(rig.replay.service->refreshes, 13); // every slow tick
        // No refresh while the editor is busy.
        rig.editorBlocked = true;
        for (int i = 0; i < 5; ++i)
            rig.autostart.tick();
        QCOMPARE(rig.replay.service->refreshes, 13);
        // A refresh reports the recorder's state; the recorder is back.
        rig.editorBlocked = false;
        rig.replay.environment->usable = true;
        // Makes a status change lead straight into attempt(), so a refresh made inside tick() can
        // cause the start while that tick is still running.
        QObject::connect(rig.replay.controller.get(), &GamingController::statusChanged, &rig.autostart,
                         &BlackboxAutostart::attempt);
        rig.autostart.tick();
        QVERIFY(rig.started());
        // 59 + 1 + 1 + 5 + 1 = 67 ticks have run by now, but 66 are counted, so the number of
        // attempts is not simply the number of ticks.
        QCOMPARE(rig.autostart.attempts(), 66);
    }

    void cancelledForTheRun_data()
    {
        QTest::addColumn<bool>("byQuit");
        QTest::newRow("quit") << true;
        QTest::newRow("setting off") << false;
    }
    void cancelledForTheRun()
    {
        QFETCH(bool, byQuit);
        // The flag given to the constructor is separate from the stored value that
        // reloadSettings() reads, so the setting has to be on as well.
        QSettings().setValue("blackbox/autostart", true);
        Rig rig(true, true);
        // No event loop runs between here and the cancellation, so the first attempt cannot slip
        // in before it.
        rig.autostart.begin();
        rig.autostart.reloadSettings(); // still on: nothing changes
        QVERIFY(rig.autostart.pending());
        if (byQuit) {
            rig.autostart.cancel();
        } else {
            QSettings().setValue("blackbox/autostart", false);
            rig.autostart.reloadSettings();
        }
        QVERIFY(rig.autostart.settled());
        QVERIFY(!rig.autostart.retryTimer().isActive());
        // Gives a timer that was wrongly left running the chance to fire before the direct calls
        // below.
        QTest::qWait(20);
        // Neither a direct attempt nor a new arm() may undo the cancellation.
        rig.autostart.attempt();
        rig.autostart.arm();
        QVERIFY(!rig.started());
    }
};

GLIMMORA_TEST_MAIN(BlackboxAutostartTest)

#include "tst_blackboxautostart.moc"
