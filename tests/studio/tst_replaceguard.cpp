// The unsaved-changes guard without a window: a question inside a question
// leaves the guard open until the outer one is answered, the save it asked
// for likewise, and a replacement waiting for the archive continues once.

#include "studio/replaceguard.h"
#include "support/testsession.h"

#include <QTest>

using namespace glimmora;

class ReplaceGuardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nestedQuestions()
    {
        ReplaceGuard guard;
        QVERIFY(!guard.open());
        const bool outer = guard.questionOpened();
        QVERIFY(!outer);
        const bool inner = guard.questionOpened();
        QVERIFY(inner);
        guard.questionClosed(inner);
        QVERIFY(guard.open());
        guard.questionClosed(outer);
        QVERIFY(!guard.open());

        const bool outerSave = guard.savingStarted();
        const bool innerSave = guard.savingStarted();
        guard.savingEnded(innerSave);
        QVERIFY(guard.saving());
        guard.savingEnded(outerSave);
        QVERIFY(!guard.saving());
    }

    void waitForTheArchive()
    {
        ReplaceGuard guard;
        QVERIFY(!guard.archiveIdle());
        int asked = 0;
        guard.waitForArchive([&asked] { ++asked; });
        QVERIFY(guard.open());
        QVERIFY(guard.waitingForArchive());

        const std::function<void()> continuation = guard.archiveIdle();
        QVERIFY(continuation);
        QVERIFY(!guard.open());
        QVERIFY(!guard.waitingForArchive());
        QVERIFY(!guard.archiveIdle());
        continuation();
        QCOMPARE(asked, 1);
    }
};

GLIMMORA_PLAIN_TEST_MAIN(ReplaceGuardTest)
#include "tst_replaceguard.moc"
