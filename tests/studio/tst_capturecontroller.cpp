// The running capture without a window: the way from the start through the
// count-down and the hand-off to the service's answer, what giving up stops,
// when the capture's interface is announced, how the window is given back,
// and the hand-off that waits for a video frame.

#include "studio/capturecontroller.h"
#include "support/testsession.h"

#include <QAction>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

using Stage = CaptureController::Stage;

class CaptureControllerTest : public QObject
{
    Q_OBJECT

private:
    static QList<int> secondsOf(const QSignalSpy& ticks)
    {
        QList<int> seconds;
        for (const QList<QVariant>& tick : ticks)
            seconds << tick.constFirst().toInt();
        return seconds;
    }

private Q_SLOTS:
    // A count-down ticks every second it still has to go and then hands
    // off; the hand-off falls due once, and only the answer to the request
    // that is out ends the capture.
    void wayOfACapture_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QList<int>>("ticks");
        QTest::newRow("no count-down") << 0 << QList<int>{};
        QTest::newRow("one second") << 1 << QList<int>{};
        QTest::newRow("two seconds") << 2 << QList<int>{1};
    }
    void wayOfACapture()
    {
        QFETCH(int, seconds);
        QFETCH(QList<int>, ticks);
        CaptureController capture;
        QSignalSpy ticked(&capture, &CaptureController::countdownTicked);
        QSignalSpy elapsed(&capture, &CaptureController::countdownElapsed);
        QSignalSpy due(&capture, &CaptureController::handOffDue);
        QCOMPARE(capture.stage(), Stage::Idle);
        QVERIFY(!capture.inProgress());

        const QDateTime pressed = QDateTime::currentDateTimeUtc();
        capture.started({CaptureTarget::Region, MainWindow::CaptureOrigin::FromPanel, pressed, false});
        QCOMPARE(capture.stage(), Stage::Idle); // the start only says what is asked for
        if (seconds > 0) {
            capture.countingDown(seconds);
            QCOMPARE(capture.stage(), Stage::CountingDown);
            QCOMPARE(capture.secondsLeft(), seconds);
            QVERIFY(capture.inProgress());
            QVERIFY(elapsed.wait(seconds * 1000 + 5000));
            QCOMPARE(secondsOf(ticked), ticks);
            QCOMPARE(elapsed.size(), 1);
            QCOMPARE(capture.stage(), Stage::HandingOff);
            QCOMPARE(capture.secondsLeft(), 0);
        }
        capture.handingOff();
        QCOMPARE(capture.stage(), Stage::HandingOff);
        QVERIFY(capture.inProgress());
        capture.scheduleHandOff(false);
        QVERIFY(due.wait(5000));

        capture.requested(u"r1"_s);
        QCOMPARE(capture.stage(), Stage::Requested);
        QCOMPARE(capture.requestId(), u"r1"_s);
        QVERIFY(!capture.finished(u"r0"_s)); // an answer to an older request
        QCOMPARE(capture.stage(), Stage::Requested);
        QVERIFY(capture.finished(u"r1"_s));
        QCOMPARE(capture.stage(), Stage::Idle);
        QVERIFY(capture.requestId().isEmpty());
        QVERIFY(!capture.finished(u"r1"_s)); // answered once
        QVERIFY(!capture.finished(QString()));

        QCOMPARE(due.size(), 1);
        QCOMPARE(capture.request().target, CaptureTarget::Region);
        QCOMPARE(capture.request().origin, MainWindow::CaptureOrigin::FromPanel);
        QCOMPARE(capture.request().time, pressed);
    }

    // Given up, a count-down or hand-off stops, and nothing of it falls due
    // later; a request out waits for the service's answer unless the window
    // goes, which takes it along to be cancelled. Neither is announced.
    void givingUp_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("windowGoes");
        QTest::addColumn<Stage>("stageAfter");
        QTest::addColumn<QString>("takenRequest");
        // A count-down of these seconds outlasts what was given up.
        QTest::addColumn<int>("outlasting");
        QTest::newRow("count-down cancelled") << u"countdown"_s << false << Stage::Idle << QString() << 2;
        QTest::newRow("hand-off cancelled") << u"handoff"_s << false << Stage::Idle << QString() << 1;
        QTest::newRow("request cancelled") << u"request"_s << false << Stage::Requested << QString() << 0;
        QTest::newRow("window goes in the count-down") << u"countdown"_s << true << Stage::Idle << QString()
                                                       << 2;
        QTest::newRow("window goes with a request out")
            << u"request"_s << true << Stage::Idle << u"r1"_s << 0;
    }
    void givingUp()
    {
        QFETCH(QString, stage);
        QFETCH(bool, windowGoes);
        QFETCH(Stage, stageAfter);
        QFETCH(QString, takenRequest);
        QFETCH(int, outlasting);
        CaptureController capture;
        QSignalSpy announced(&capture, &CaptureController::interfaceActiveChanged);
        QSignalSpy ticked(&capture, &CaptureController::countdownTicked);
        QSignalSpy elapsed(&capture, &CaptureController::countdownElapsed);
        QSignalSpy due(&capture, &CaptureController::handOffDue);
        capture.started({});
        if (stage == u"countdown"_s) {
            capture.countingDown(1);
        } else if (stage == u"handoff"_s) {
            capture.handingOff();
            capture.scheduleHandOff(false);
        } else {
            capture.requested(u"r1"_s);
        }

        if (windowGoes)
            QCOMPARE(capture.abandoned(), takenRequest);
        else
            capture.cancelled();
        QCOMPARE(capture.stage(), stageAfter);
        QCOMPARE(capture.requestId(), stageAfter == Stage::Requested ? u"r1"_s : QString());
        QCOMPARE(capture.secondsLeft(), 0);

        if (outlasting > 0) {
            CaptureController later;
            QSignalSpy laterElapsed(&later, &CaptureController::countdownElapsed);
            later.countingDown(outlasting);
            QVERIFY(laterElapsed.wait(outlasting * 1000 + 5000));
        }
        QVERIFY(ticked.isEmpty());
        QVERIFY(elapsed.isEmpty());
        QVERIFY(due.isEmpty());
        QCOMPARE(announced.size(), 1); // the start's
        QVERIFY(capture.interfaceActive());
    }

    // The interface is announced when it comes up and when it goes, once
    // each; the editor stays usable on screen until the capture is over.
    void interfaceAnnounced_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<bool>>("announced");
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("a capture") << QStringList{u"start"_s, u"end"_s} << QList<bool>{true, false} << false;
        QTest::newRow("on screen") << QStringList{u"start on screen"_s} << QList<bool>{true} << true;
        QTest::newRow("on screen until the end")
            << QStringList{u"start on screen"_s, u"end"_s} << QList<bool>{true, false} << false;
        QTest::newRow("started again, hidden")
            << QStringList{u"start on screen"_s, u"start"_s} << QList<bool>{true} << false;
        QTest::newRow("ended with none") << QStringList{u"end"_s} << QList<bool>{} << false;
        QTest::newRow("ended twice") << QStringList{u"start"_s, u"end"_s, u"end"_s} << QList<bool>{true, false}
                                     << false;
        QTest::newRow("the next capture")
            << QStringList{u"start"_s, u"end"_s, u"start"_s} << QList<bool>{true, false, true} << false;
    }
    void interfaceAnnounced()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, announced);
        QFETCH(bool, onScreen);
        CaptureController capture;
        QSignalSpy changes(&capture, &CaptureController::interfaceActiveChanged);
        for (const QString& step : std::as_const(steps)) {
            if (step == u"end"_s)
                capture.ended();
            else
                capture.started({}, step == u"start on screen"_s);
        }
        QList<bool> seen;
        for (const QList<QVariant>& change : std::as_const(changes))
            seen << change.constFirst().toBool();
        QCOMPARE(seen, announced);
        QCOMPARE(capture.interfaceActive(), !announced.isEmpty() && announced.constLast());
        QCOMPARE(capture.onScreen(), onScreen);
    }

    // The window is given back once, with how it stood; what happened
    // meanwhile decides whether it shows again. The frozen video editor is
    // let go, and the hidden ones are handed back once.
    void windowGivenBack_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("shownAfter");
        QTest::addColumn<bool>("keepsHiddenAfter");
        QTest::newRow("shown before") << true << false << QString() << true << false;
        QTest::newRow("quick tool") << false << true << QString() << false << true;
        QTest::newRow("result to the clipboard") << true << false << u"background"_s << true << true;
        QTest::newRow("editor asked for") << false << true << u"asked"_s << true << true;
        QTest::newRow("editor shown again") << false << true << u"shown"_s << false << false;
    }
    void windowGivenBack()
    {
        QFETCH(bool, shown);
        QFETCH(bool, quick);
        QFETCH(QString, meanwhile);
        QFETCH(bool, shownAfter);
        QFETCH(bool, keepsHiddenAfter);
        QWidget frozen;
        auto* hidden = new QWidget;
        auto* closed = new QWidget;
        CaptureController capture;
        QVERIFY(!capture.windowHidden());
        QVERIFY(!capture.restored()); // nothing taken yet

        const QRect geometry(10, 20, 300, 200);
        capture.hiding({shown, false, quick, Qt::WindowMaximized, geometry});
        capture.started({}, true, &frozen);
        capture.hidVideoEditors({hidden, closed});
        delete closed;
        QVERIFY(capture.windowHidden());
        QCOMPARE(capture.frozenVideoEditor(), &frozen);
        if (meanwhile == u"background"_s)
            capture.keptInBackground();
        else if (meanwhile == u"asked"_s)
            capture.editorAskedFor();

        const QList<QPointer<QWidget>> editors = capture.takeHiddenVideoEditors();
        QVERIFY(capture.restored());
        if (meanwhile == u"shown"_s)
            capture.editorShown();
        QVERIFY(!capture.windowHidden());
        QVERIFY(!capture.restored()); // given back once
        QVERIFY(!capture.frozenVideoEditor());
        QCOMPARE(editors.size(), 2);
        QCOMPARE(editors.at(0).data(), hidden);
        QVERIFY(!editors.at(1)); // closed meanwhile
        QVERIFY(capture.takeHiddenVideoEditors().isEmpty());

        const CaptureController::Placement& after = capture.placement();
        QCOMPARE(after.state, Qt::WindowStates(Qt::WindowMaximized));
        QCOMPARE(after.geometry, geometry);
        QVERIFY(!after.inBackground);
        QCOMPARE(after.shown, shownAfter);
        QCOMPARE(after.keepsHidden, keepsHiddenAfter);
        delete hidden;
    }

    // While the video editor left on screen shows another frame, the
    // hand-off is tried again and again until the wait for the frame runs
    // out; a new hand-off waits afresh.
    void frameAwaitedUntilGivenUp()
    {
        CaptureController capture;
        QSignalSpy due(&capture, &CaptureController::handOffDue);
        capture.handingOff();
        capture.scheduleHandOff(true);
        int tries = 0;
        do {
            QVERIFY(due.wait(5000));
            QVERIFY2(++tries < 500, "the wait for the frame never runs out");
        } while (capture.awaitFrame());
        QVERIFY(tries > 1);
        QCOMPARE(due.size(), tries);
        QCOMPARE(capture.stage(), Stage::HandingOff); // the window gives it up

        capture.cancelled();
        capture.handingOff();
        capture.scheduleHandOff(true);
        QVERIFY(due.wait(5000));
        QVERIFY(capture.awaitFrame());
    }

    // What the replay recorder's session leaves a capture: a game's session
    // allows no recording, a blackbox one does, and a still picture during
    // a game never records.
    void replaySession_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("blackbox");
        QTest::addColumn<bool>("gameStill");
        QTest::addColumn<bool>("gameRecording");
        QTest::addColumn<bool>("recordingAllowed");
        QTest::newRow("no replay") << false << false << false << false << true;
        QTest::newRow("no replay, blackbox asked for") << false << true << false << false << true;
        QTest::newRow("a game") << true << false << false << true << false;
        QTest::newRow("blackbox") << true << true << false << false << true;
        QTest::newRow("a still picture of the game") << true << false << true << true << false;
        QTest::newRow("a still picture while a blackbox runs") << true << true << true << false << false;
    }
    void replaySession()
    {
        QFETCH(bool, active);
        QFETCH(bool, blackbox);
        QFETCH(bool, gameStill);
        CaptureController capture;
        capture.replayChanged(active, blackbox);
        CaptureController::Request request;
        request.gameStill = gameStill;
        capture.started(request);
        QCOMPARE(capture.replayActive(), active);
        QTEST(capture.gameRecording(), "gameRecording");
        QTEST(capture.recordingAllowed(), "recordingAllowed");

        // The replay's end leaves every capture free again, unless it is a
        // still picture of the game.
        capture.replayChanged(false, blackbox);
        QVERIFY(!capture.gameRecording());
        QCOMPARE(capture.recordingAllowed(), !gameStill);
    }
    // "Neue Aufnahme" is offered when the service can start the chosen
    // target and the window is idle, or keeps the editor usable on screen
    // during the capture. Disabled, it tells why; a start refused without a
    // reason keeps the reason given before.
    void startCommand_data()
    {
        QTest::addColumn<QString>("reasonBefore"); // a refusal before, if any
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("windowBusy");
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("help");
        const QString none;
        QTest::newRow("idle") << none << true << none << false << false << true << none;
        QTest::newRow("busy") << none << true << none << true << false << false << none;
        QTest::newRow("busy, editor on screen") << none << true << none << true << true << true << none;
        QTest::newRow("available again") << u"Kein Portal."_s << true << none << false << false << true << none;
        QTest::newRow("refused") << none << false << u"  Kein Portal. "_s << false << false << false
                                 << u"Kein Portal."_s;
        QTest::newRow("refused, editor on screen")
            << none << false << u"Kein Portal."_s << true << true << false << u"Kein Portal."_s;
        QTest::newRow("refused without a reason") << u"Kein Portal."_s << false << u" "_s << false << false
                                                  << false << u"Kein Portal."_s;
    }
    void startCommand()
    {
        QFETCH(QString, reasonBefore);
        QFETCH(bool, available);
        QFETCH(QString, reason);
        QFETCH(bool, windowBusy);
        QFETCH(bool, onScreen);
        CaptureController capture;
        QAction* start = capture.newCaptureAction();
        QCOMPARE(start->objectName(), u"newCaptureAction"_s);
        QCOMPARE(start->text(), u"Neue Aufnahme"_s);
        if (!reasonBefore.isEmpty()) {
            capture.offerStart(false, reasonBefore, false);
            QVERIFY(!start->isEnabled());
        }
        if (onScreen)
            capture.started({}, true);
        capture.offerStart(available, reason, windowBusy);
        QTEST(start->isEnabled(), "enabled");
        QTEST(start->property("toolHelp").toString(), "help");
    }

    // "Abbrechen" is there while a recognition runs or a capture is under
    // way in a busy window, and hidden while the editor stays on screen for
    // the capture (its surface offers the cancel then; a hidden action is
    // never enabled); otherwise it is hidden and disabled.
    void cancelCommand_data()
    {
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<bool>("windowBusy");
        QTest::addColumn<bool>("recognising");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("idle") << false << false << false << false << false << false;
        QTest::newRow("idle, busy window") << false << false << true << false << false << false;
        QTest::newRow("capture") << true << false << true << false << true << true;
        QTest::newRow("capture, window not busy") << true << false << false << false << false << false;
        QTest::newRow("capture, editor on screen") << true << true << true << false << false << false;
        QTest::newRow("recognition") << false << false << false << true << true << true;
        QTest::newRow("recognition, capture on screen") << true << true << true << true << false << false;
        QTest::newRow("recognition, on screen, window not busy") << true << true << false << true << true << true;
    }
    void cancelCommand()
    {
        QFETCH(bool, underWay);
        QFETCH(bool, onScreen);
        QFETCH(bool, windowBusy);
        QFETCH(bool, recognising);
        CaptureController capture;
        QAction* cancel = capture.cancelCaptureAction();
        QCOMPARE(cancel->objectName(), u"cancelCaptureAction"_s);
        QVERIFY(!cancel->isEnabled()); // nothing to cancel before anything started
        capture.started({}, onScreen);
        if (underWay)
            capture.requested(u"request"_s);
        capture.updateCancel(windowBusy, recognising);
        QTEST(cancel->isVisible(), "visible");
        QTEST(cancel->isEnabled(), "enabled");

        // Once the capture is answered and nothing is recognised, there is
        // nothing left to cancel.
        if (underWay)
            QVERIFY(capture.finished(u"request"_s));
        capture.ended();
        capture.updateCancel(windowBusy, false);
        QVERIFY(!cancel->isVisible());
        QVERIFY(!cancel->isEnabled());
    }

    // The commands belong to the window that places them, or else to the
    // controller, and go with it.
    void commandsBelongToTheWindow()
    {
        QWidget window;
        QPointer<QAction> start;
        {
            CaptureController capture(&window);
            start = capture.newCaptureAction();
            QCOMPARE(start->parent(), &window);
            QCOMPARE(capture.cancelCaptureAction()->parent(), &window);
        }
        QVERIFY(start); // the window's still
        QPointer<QAction> own;
        {
            CaptureController capture;
            own = capture.cancelCaptureAction();
        }
        QVERIFY(!own);
    }
};

GLIMMORA_PLAIN_TEST_MAIN(CaptureControllerTest)
#include "tst_capturecontroller.moc"
