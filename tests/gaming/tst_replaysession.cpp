// The replay session in front of a real controller on fake services: a game
// takes the place of a running blackbox, which comes back afterwards.

#include "gaming/replaysession.h"
#include "gamingrig.h"
#include "support/testsession.h"

#include <QApplication>

using namespace glimmora;
using namespace glimmora::test;

// Checks whether a start request goes straight through, is dropped, or waits for a running
// blackbox to stop. Each test puts a ReplaySession on the controller of a fresh GamingRig and
// plays the service's part by hand: complete() ends a recording, while the prepares list and the
// stops count show what reached the service. A queued start runs from the event loop after
// complete() has returned, so the tests wait with QTRY_COMPARE or qWait before they judge the
// outcome.
class ReplaySessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsRightAwayWhenIdle()
    {
        GamingRig rig;
        ReplaySession session(*rig.controller);
        // Raised by hand, so that the last check can tell a flag left alone from one that the
        // direct start has cleared.
        session.resumeAfterStop = true;
        session.start(1, QStringLiteral("F10"), GamingRig::blackboxOptions());
        QCOMPARE(rig.service->prepares.size(), 1);
        QVERIFY(session.resumeAfterStop); // left as it was
    }

    // What a start does while the controller is busy.
    void startWhileBusy_data()
    {
        QTest::addColumn<bool>("runningBlackbox");
        QTest::addColumn<bool>("requestBlackbox");
        QTest::addColumn<bool>("queued");
        QTest::newRow("blackbox over blackbox") << true << true << false;
        QTest::newRow("blackbox over gaming") << false << true << false;
        QTest::newRow("gaming over gaming") << false << false << false;
        // The one pairing that queues: the blackbox is told to stop and the flag to bring it back
        // is raised. In the other three rows the running recording goes on untouched.
        QTest::newRow("gaming over blackbox") << true << false << true;
    }

    void startWhileBusy()
    {
        QFETCH(bool, runningBlackbox);
        QFETCH(bool, requestBlackbox);
        QFETCH(bool, queued);
        GamingRig rig;
        ReplaySession session(*rig.controller);
        if (runningBlackbox)
            rig.runBlackbox();
        else
            rig.runGame();
        // Bringing the recording up may already have produced statuses, so silence is measured
        // against this count and not against zero.
        const int statuses = rig.statuses.size();
        session.start(2, QStringLiteral("F9"),
                      requestBlackbox ? GamingRig::blackboxOptions() : GamingRig::gamingOptions());
        QCOMPARE(rig.service->stops, queued ? 1 : 0);
        QCOMPARE(session.resumeAfterStop, queued);
        if (!queued)
            QCOMPARE(rig.statuses.size(), statuses); // dropped without a word
    }

    void gameTakesTheBlackboxsPlaceAndGivesItBack()
    {
        GamingRig rig;
        ReplaySession session(*rig.controller);
        QSignalSpy resume(&session, &ReplaySession::resumeBlackbox);
        rig.runBlackbox();
        session.start(3, QStringLiteral("F9"), GamingRig::gamingOptions());
        GamingRecordingOptions another = GamingRig::gamingOptions();
        another.fps = 60;
        // Differs from the queued request in length, key and fps, so the checks on the second
        // prepare show which of the two survived.
        session.start(5, QStringLiteral("F8"), another); // one is queued already: dropped
        QCOMPARE(rig.service->prepares.size(), 1);

        rig.service->complete(); // the blackbox has stopped
        QCOMPARE(rig.service->prepares.size(), 1); // not within the controller's own handler
        QTRY_COMPARE(rig.service->prepares.size(), 2);
        // Three minutes from the first request, 3 * 60 = 180; the dropped one would have given
        // 300.
        QCOMPARE(rig.service->prepares.last().bufferSeconds, 180);
        QVERIFY(!rig.service->prepares.last().blackbox);
        QCOMPARE(rig.service->prepares.last().fps, 30);
        // The blackbox must not be asked back while the game recording that replaced it is only
        // starting.
        QVERIFY(resume.isEmpty());

        // The game session ends: the blackbox is asked back.
        rig.service->becomePrepared();
        Q_EMIT rig.environment->gameEnded(QStringLiteral("Spiel beendet."));
        rig.service->complete();
        QTRY_COMPARE(resume.size(), 1);
        QVERIFY(!session.resumeAfterStop);
    }

    void refusedQueuedStartResumesAtOnce()
    {
        GamingRig rig;
        ReplaySession session(*rig.controller);
        QSignalSpy resume(&session, &ReplaySession::resumeBlackbox);
        rig.runBlackbox();
        session.start(3, QStringLiteral("F9"), GamingRig::gamingOptions());
        // Set after the request was queued, so the refusal hits the deferred start and not the
        // call above. The blackbox has stopped by then, and without the resume signal nothing
        // would be recording.
        rig.controller->otherRecordingBusy = true;
        rig.service->complete();
        QTRY_COMPARE(resume.size(), 1);
        QCOMPARE(rig.service->prepares.size(), 1);
        QCOMPARE(rig.lastStatus(), QStringLiteral("Bitte zuerst die laufende Aufnahme beenden."));
    }

    void shutdownBreaksTheChain()
    {
        GamingRig rig;
        ReplaySession session(*rig.controller);
        QSignalSpy resume(&session, &ReplaySession::resumeBlackbox);
        rig.runBlackbox();
        session.start(3, QStringLiteral("F9"), GamingRig::gamingOptions());
        session.shutdown();
        QVERIFY(!session.resumeAfterStop);
        rig.service->complete();
        // Lets the event loop run, since a start still pending would show up only there; without
        // the wait the two checks below would pass too early to prove anything.
        QTest::qWait(20);
        QCOMPARE(rig.service->prepares.size(), 1);
        QVERIFY(resume.isEmpty());

        // A start on the idle controller lifts it again.
        session.start(1, QStringLiteral("F10"), GamingRig::blackboxOptions());
        // One prepare from the blackbox at the top, one from this start.
        QCOMPARE(rig.service->prepares.size(), 2);
    }
};

GLIMMORA_TEST_MAIN(ReplaySessionTest)
#include "tst_replaysession.moc"
