// The way out without a window: when checks fall due, what a pending quit
// waits for, and how a refusal ends a quit or, at the session's end, only
// delays it.

#include "studio/quitcoordinator.h"
#include "support/testsession.h"

#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

class QuitCoordinatorTest : public QObject
{
    Q_OBJECT

private:
    QList<QuitCoordinator::Hold> m_holds;

    void watch(QuitCoordinator& quit)
    {
        quit.setHolds([this] { return m_holds; });
    }

private Q_SLOTS:
    void init()
    {
        m_holds = {{"busy", true, false}, {"archive", false, false}};
    }

    // A check falls due only for a quit on its way, once however often it
    // is asked for, and never once the window closes.
    void checksFallDueOnce()
    {
        QuitCoordinator quit;
        watch(quit);
        QSignalSpy due(&quit, &QuitCoordinator::checkDue);
        quit.scheduleCheck();
        QVERIFY(!due.wait(300)); // no quit asked for
        QVERIFY(quit.request());
        quit.scheduleCheck();
        quit.scheduleCheck();
        QVERIFY(due.wait(5000));
        QVERIFY(!due.wait(300));
        QCOMPARE(due.size(), 1);

        quit.scheduleCheck();
        QVERIFY(quit.close());
        QVERIFY(!due.wait(300)); // the window went meanwhile
        QCOMPARE(due.size(), 1);
        QVERIFY(!quit.close()); // announced once
        QVERIFY(!quit.request());
        QVERIFY(!quit.endSession());
        QVERIFY(!quit.sessionEnding());
    }

    // The end of the replay recorder's work checks a quit on its way again;
    // without one, nothing falls due.
    void replayWorkEnds()
    {
        QuitCoordinator quit;
        watch(quit);
        QSignalSpy due(&quit, &QuitCoordinator::checkDue);
        quit.setReplayBusy(true);
        QVERIFY(quit.replayBusy());
        quit.setReplayBusy(false);
        QVERIFY(!quit.replayBusy());
        QVERIFY(!due.wait(300));

        quit.setReplayBusy(true);
        QVERIFY(quit.request());
        QVERIFY(!due.wait(300)); // no check was asked for
        quit.setReplayBusy(false);
        QVERIFY(due.wait(5000));
        QCOMPARE(due.size(), 1);
    }

    // The session's end writes a recovery copy of its own once.
    void sessionRecoveryOnce()
    {
        QuitCoordinator quit;
        QVERIFY(quit.takeSessionRecovery());
        QVERIFY(!quit.takeSessionRecovery());
        QVERIFY(!quit.takeSessionRecovery());
    }

    // Only what the check waits for holds the close; the words name all
    // that holds, and the close itself once the window goes.
    void whatAQuitWaitsFor_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("holdsTheClose");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("nothing") << false << false << false << QStringList{};
        QTest::newRow("a job") << true << false << true << QStringList{u"busy"_s};
        QTest::newRow("an archive write") << false << true << false << QStringList{u"archive"_s};
        QTest::newRow("both") << true << true << true << QStringList{u"busy"_s, u"archive"_s};
    }
    void whatAQuitWaitsFor()
    {
        QFETCH(bool, busy);
        QFETCH(bool, archive);
        QFETCH(bool, holdsTheClose);
        QFETCH(QStringList, words);
        QuitCoordinator quit;
        QVERIFY(!quit.holdsTheClose()); // nothing to ask yet
        QVERIFY(quit.waitingFor().isEmpty());
        watch(quit);
        m_holds[0].holds = busy;
        m_holds[1].holds = archive;
        QCOMPARE(quit.holdsTheClose(), holdsTheClose);
        QCOMPARE(quit.waitingFor(), words);
        quit.close();
        QCOMPARE(quit.waitingFor(), words + QStringList{u"closing"_s});
    }

    // Refused, a quit is given up and says so; at the session's end it goes
    // on and is checked again.
    void refusals_data()
    {
        QTest::addColumn<bool>("sessionEnd");
        QTest::newRow("quit command") << false;
        QTest::newRow("end of the session") << true;
    }
    void refusals()
    {
        QFETCH(bool, sessionEnd);
        QuitCoordinator quit;
        watch(quit);
        QSignalSpy due(&quit, &QuitCoordinator::checkDue);
        QSignalSpy cancelled(&quit, &QuitCoordinator::cancelled);
        quit.refuse(); // nothing on its way: nothing to give up
        QVERIFY(cancelled.isEmpty());
        if (sessionEnd) {
            QVERIFY(!quit.endSession()); // no quit before it
            QVERIFY(quit.sessionEnding());
        }
        QVERIFY(quit.request());
        quit.scheduleCheck();
        quit.refuse();
        QCOMPARE(cancelled.size(), sessionEnd ? 0 : 1);
        QCOMPARE(quit.requested(), sessionEnd);
        if (sessionEnd)
            QVERIFY(due.wait(5000));
        else
            QVERIFY(!due.wait(300)); // the check it had asked for is gone with it
        QVERIFY(!quit.closing());
    }

    // The unsaved-changes question lets one close through.
    void confirmedCloseOnce()
    {
        QuitCoordinator quit;
        QVERIFY(!quit.takeCloseConfirmed());
        quit.confirmClose();
        QVERIFY(quit.takeCloseConfirmed());
        QVERIFY(!quit.takeCloseConfirmed());
    }
};

GLIMMORA_PLAIN_TEST_MAIN(QuitCoordinatorTest)
#include "tst_quitcoordinator.moc"
