// The open video's session without a window: the archive's answers move the
// state the window's save status and archive commands are drawn from.

#include "studio/videosession.h"
#include "support/testsession.h"

#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

class VideoSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opening()
    {
        VideoSession session;
        QCOMPARE(session.archivedRevision(), -1);
        session.linked(u"v1"_s);
        session.archived(u"v1"_s, session.archiving());
        session.fileRefused();

        // A recording brings its origin; the entry and the archive's
        // answers belong to the video before.
        session.opened(u"Firefox"_s, u"example.org"_s);
        QVERIFY(session.archiveEntryId().isEmpty());
        QCOMPARE(session.archivedRevision(), -1);
        QVERIFY(!session.archiveSaveFailed());
        QCOMPARE(session.application(), u"Firefox"_s);
        QCOMPARE(session.website(), u"example.org"_s);
        // The numbering goes on: an answer for the earlier video's revision
        // never counts for this one.
        QCOMPARE(session.archiveRevision(), 1);

        session.foundInArchive();
        QCOMPARE(session.archivedRevision(), 1);
        session.opened(QString(), QString());
        QVERIFY(session.application().isEmpty() && session.website().isEmpty());
    }

    void archiveAnswers_data()
    {
        QTest::addColumn<bool>("failedBefore");
        QTest::addColumn<QString>("answerId");
        QTest::addColumn<int>("answerRevision");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("archived");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("newest");
        // The entry has revisions 1 and 2 on their way; 1 was confirmed.
        QTest::newRow("newest written") << false << u"v1"_s << 2 << false << 2 << false << true;
        QTest::newRow("newest written after a failure") << true << u"v1"_s << 2 << false << 2 << false << true;
        QTest::newRow("older written again") << true << u"v1"_s << 1 << false << 1 << true << false;
        QTest::newRow("another entry written") << true << u"v2"_s << 2 << false << 1 << true << false;
        QTest::newRow("newest refused") << false << u"v1"_s << 2 << true << 1 << true << false;
        QTest::newRow("older refused") << false << u"v1"_s << 1 << true << 1 << false << false;
        QTest::newRow("another entry refused") << false << u"v2"_s << 2 << true << 1 << false << false;
    }
    void archiveAnswers()
    {
        QFETCH(bool, failedBefore);
        QFETCH(QString, answerId);
        QFETCH(int, answerRevision);
        QFETCH(bool, refused);
        QFETCH(int, archived);
        QFETCH(bool, failed);
        QFETCH(bool, newest);

        VideoSession session;
        session.opened(QString(), QString());
        session.linked(u"v1"_s);
        QCOMPARE(session.archiving(), 1);
        QVERIFY(session.archived(u"v1"_s, 1));
        QCOMPARE(session.archiving(), 2);
        if (failedBefore)
            session.archiveFailed(u"v1"_s, 2);
        QCOMPARE(session.archiveSaveFailed(), failedBefore);

        if (refused)
            session.archiveFailed(answerId, answerRevision);
        else
            QCOMPARE(session.archived(answerId, answerRevision), newest);
        QCOMPARE(session.archivedRevision(), archived);
        QCOMPARE(session.archiveSaveFailed(), failed);
        QCOMPARE(session.archiveEntryId(), u"v1"_s);
    }

    // A recording on its way into the video editor: filed, taken once; the
    // open in between shows, and each change is said once.
    void videoOnItsWay()
    {
        VideoSession session;
        QSignalSpy changed(&session, &VideoSession::changed);
        QVERIFY(!session.pendingRecording().is(QString()));
        session.recordingArrived(u"/tmp/rec.mp4"_s, u"Firefox"_s, u"example.org"_s);
        session.recordingFiled(u"v7"_s);
        session.openingStarted();
        session.openingStarted(); // already so
        QVERIFY(session.opening());
        QCOMPARE(changed.count(), 3);

        const VideoSession::Recording pending = session.pendingRecording();
        QVERIFY(pending.is(u"/tmp/rec.mp4"_s));
        QVERIFY(!pending.is(u"/tmp/other.mp4"_s));
        QCOMPARE(pending.entryId, u"v7"_s);
        QCOMPARE(pending.application, u"Firefox"_s);
        QCOMPARE(pending.website, u"example.org"_s);

        session.openingEnded();
        QCOMPARE(session.takePendingRecording(), pending);
        QVERIFY(session.pendingRecording().path.isEmpty());
        QVERIFY(session.takePendingRecording().path.isEmpty());
        QVERIFY(!session.opening());
        QCOMPARE(changed.count(), 5);
    }

    // A new write is no longer failed; the export is named once.
    void writingAndExport()
    {
        VideoSession session;
        QSignalSpy changed(&session, &VideoSession::changed);
        session.fileRefused();
        QVERIFY(session.archiveSaveFailed());
        QCOMPARE(session.archiving(), 1);
        QVERIFY(!session.archiveSaveFailed());

        session.exported(u"/home/user/Videos/Schnitt.mp4"_s);
        QCOMPARE(session.takeExportedPath(), u"/home/user/Videos/Schnitt.mp4"_s);
        QVERIFY(session.takeExportedPath().isEmpty());

        session.linked(u"v1"_s);
        session.unlinked();
        QVERIFY(session.archiveEntryId().isEmpty());
        QCOMPARE(changed.count(), 6);
        // Nothing to change: nothing said.
        session.unlinked();
        session.archived(u"v1"_s, 1);
        session.archiveFailed(u"v1"_s, 1);
        QCOMPARE(changed.count(), 6);
    }
};

GLIMMORA_PLAIN_TEST_MAIN(VideoSessionTest)
#include "tst_videosession.moc"
