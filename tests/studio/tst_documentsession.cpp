// The open document's session without a window: each transition, applied to
// a session in a known state, leaves the state the window relies on.

#include "studio/documentsession.h"
#include "support/testsession.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <functional>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// What the window reads of a session, in one comparable value.
struct SessionFacts {
    // A file opened or saved as a project stands here; a picture or a project of the earlier
    // format stands in sourceFile instead. No expected state below fills both.
    QString projectPath;
    QString sourceFile;
    QString archiveEntryId;
    // The newest revision the archive has confirmed, -1 for none. 0 is a real revision, the one a
    // session has before its first edit.
    int archivedRevision = -1;
    bool archiveSaveFailed = false;
    QString application;
    QString website;
    bool unsaved = false;
    int revision = 0;

    // Compares every member, so a new field takes part at once. It has to be filled in
    // sessionFacts and printed in describeSession too, or a difference would go unnoticed or
    // unexplained.
    bool operator==(const SessionFacts&) const = default;
};

SessionFacts sessionFacts(const DocumentSession& session)
{
    // Filled by position, so the order must follow the declaration. Two strings swapped here would
    // still compile and only show up as wrong facts.
    return {session.projectPath(),        session.sourceFile(),         session.archiveEntryId(),
            session.archivedRevision(),   session.archiveSaveFailed(),  session.captureApplication(),
            session.captureWebsite(),     session.unsavedChanges(),     session.revision()};
}

QString describeSession(const SessionFacts& facts)
{
    // Passing all the strings to one arg call replaces the nine markers in a single pass, so a
    // percent sign inside a path is not taken for another marker. That form takes strings only,
    // hence the converted numbers.
    return u"project=%1 source=%2 entry=%3 archived=%4 failed=%5 origin=%6|%7 unsaved=%8 revision=%9"_s.arg(
        facts.projectPath, facts.sourceFile, facts.archiveEntryId, QString::number(facts.archivedRevision),
        facts.archiveSaveFailed ? u"yes"_s : u"no"_s, facts.application, facts.website,
        facts.unsaved ? u"yes"_s : u"no"_s, QString::number(facts.revision));
}

// The steps of a row; the answer of the last transition that gives one.
using SessionSteps = std::function<bool(DocumentSession&)>;

// Each archive project path below is an entry id plus the suffix, so a wrong path in a failure
// message tells which entry it came from.
const QString kSessionEntry = u"20260403T120500000-a1"_s;
const QString kSessionOtherEntry = u"20260404T080000000-b2"_s;
const QString kSessionEntryProject = u"/data/archive/20260403T120500000-a1.glimmora"_s;
const QString kSessionOtherProject = u"/data/archive/20260404T080000000-b2.glimmora"_s;
// Lies outside the archive folder and stands for a file the user chose, which the session must
// treat differently from the project of an entry.
const QString kSessionOwnProject = u"/home/user/Plan.glimmora"_s;
const QString kSessionPicture = u"/home/user/Bild.png"_s;
// Given in UTC so that comparisons do not depend on the time zone of the machine.
const QDateTime kSessionTime(QDate(2026, 4, 3), QTime(12, 5), QTimeZone::utc());

// A capture filed by the capture itself and written once by the archive.
void archivedSessionCapture(DocumentSession& session)
{
    // Leaves the state many rows start from: the entry with its project and origin, revision 1
    // confirmed by the archive, nothing unsaved. The true marks the new document as unsaved, the
    // edit raises the revision from 0 to 1, and the report for revision 1 clears the unsaved mark.
    // A row that starts here and edits once is therefore at revision 2.
    session.started(true, kSessionTime);
    session.edited();
    session.adopted(kSessionEntry, u"Kate"_s, u"example.org"_s, kSessionEntryProject);
    session.archived(kSessionEntry, session.revision(), kSessionEntryProject);
}

} // namespace

// Lets the test table carry these types as column values. The macro has to stand at global scope,
// so it comes after the unnamed namespace has ended.
Q_DECLARE_METATYPE(SessionSteps)
Q_DECLARE_METATYPE(SessionFacts)

class DocumentSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row runs its steps on a new session. The expected facts are given by position: project,
    // source, entry, archived revision, failed, application, website, unsaved, revision.
    void transitions_data()
    {
        QTest::addColumn<SessionSteps>("steps");
        QTest::addColumn<SessionFacts>("expected");
        // What the last saved or archived call of the row returned: true when the document now
        // counts as saved. Rows that end in a transition without an answer return false
        // themselves.
        QTest::addColumn<bool>("answer");

        QTest::newRow("new session: nothing kept, nothing unsaved")
            << SessionSteps([](DocumentSession&) { return false; }) << SessionFacts{} << false;

        // --- Opening ---------------------------------------------------------
        QTest::newRow("opened own project of an entry: the archive holds this revision")
            << SessionSteps([](DocumentSession& s) {
                   // The edit comes first so that the revision is 1 when the project opens.
                   // Opening does not reset the count, and the archive is taken to hold exactly
                   // that revision, not 0.
                   s.edited();
                   s.opened(kSessionEntryProject, kSessionEntry, true, kSessionTime);
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 1, false, {}, {}, false, 1} << false;
        QTest::newRow("opened picture: kept as its source, no project")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.edited();
                   // With false the path becomes the source and not the project. Entry, origin and
                   // confirmed revision of the earlier capture all go, while the count stays at 2.
                   s.opened(kSessionPicture, QString(), false, kSessionTime);
                   return false;
               })
            << SessionFacts{{}, kSessionPicture, {}, -1, false, {}, {}, false, 2} << false;
        QTest::newRow("opened project of an earlier format: saved only under a new name")
            << SessionSteps([](DocumentSession& s) {
                   s.opened(u"/home/user/Alt.brimlet"_s, QString(), false, kSessionTime);
                   return false;
               })
            << SessionFacts{{}, u"/home/user/Alt.brimlet"_s, {}, -1, false, {}, {}, false, 0} << false;
        QTest::newRow("recovered copy: unsaved, no file and no entry of its own")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   // The path of the recovery copy appears neither as project nor as source, so a
                   // later save cannot write over it. recoveryCopies checks where it is kept.
                   s.recovered(u"/data/recovery/c.glimmora"_s, kSessionTime);
                   return false;
               })
            << SessionFacts{{}, {}, {}, -1, false, {}, {}, true, 1} << false;

        // --- New pictures and their entries ----------------------------------
        QTest::newRow("started over an archived capture: forgets entry, origin and project")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   // The failure marks the session as failed and unsaved first, so the row proves
                   // that a new start clears these two as well.
                   s.archiveFailed(kSessionEntry, s.revision(), kSessionEntryProject);
                   s.started(false, kSessionTime);
                   return false;
               })
            << SessionFacts{{}, {}, {}, -1, false, {}, {}, false, 1} << false;
        QTest::newRow("adopted capture entry: origin and the entry's project")
            << SessionSteps([](DocumentSession& s) {
                   s.started(true, kSessionTime);
                   // The project path is known, but no report has come from the archive: the
                   // confirmed revision stays -1 and the capture stays unsaved until one does.
                   s.adopted(kSessionEntry, u"Kate"_s, u"example.org"_s, kSessionEntryProject);
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, -1, false, u"Kate"_s, u"example.org"_s, true, 0} << false;
        QTest::newRow("adopted without an archive: entry only")
            << SessionSteps([](DocumentSession& s) {
                   s.started(true, kSessionTime);
                   s.adopted(kSessionEntry, u"Kate"_s, QString(), QString());
                   return false;
               })
            << SessionFacts{{}, {}, kSessionEntry, -1, false, u"Kate"_s, {}, true, 0} << false;
        QTest::newRow("filed automatically: the entry, the document as it was")
            << SessionSteps([](DocumentSession& s) {
                   s.started(false, kSessionTime);
                   // Without a project path, filing only sets the entry and leaves the unsaved
                   // mark alone. The next row passes the path, which makes even a document started
                   // as saved count as unsaved.
                   s.filed(kSessionEntry);
                   return false;
               })
            << SessionFacts{{}, {}, kSessionEntry, -1, false, {}, {}, false, 0} << false;
        QTest::newRow("filed by hand: the entry's project, unsaved until written")
            << SessionSteps([](DocumentSession& s) {
                   s.started(false, kSessionTime);
                   s.filed(kSessionEntry, kSessionEntryProject);
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, -1, false, {}, {}, true, 0} << false;

        // --- The archive's reports -------------------------------------------
        QTest::newRow("archived current revision: saved in the entry")
            << SessionSteps([](DocumentSession& s) {
                   s.started(true, kSessionTime);
                   s.filed(kSessionEntry);
                   s.edited();
                   // The report names revision 1, which is the current one. That sets the project,
                   // clears the unsaved mark and gives the answer true.
                   return s.archived(kSessionEntry, s.revision(), kSessionEntryProject);
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 1, false, {}, {}, false, 1} << true;
        QTest::newRow("archived older revision: a newer one is on its way")
            << SessionSteps([](DocumentSession& s) {
                   s.started(true, kSessionTime);
                   s.filed(kSessionEntry);
                   s.edited();
                   s.edited();
                   // The report covers revision 1 while the document is at 2. The confirmed
                   // revision is noted, but the project stays empty and the document unsaved.
                   return s.archived(kSessionEntry, 1, kSessionEntryProject);
               })
            << SessionFacts{{}, {}, kSessionEntry, 1, false, {}, {}, true, 2} << false;
        QTest::newRow("archived revision older than one confirmed: stays at the newest")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.edited();
                   s.edited();
                   // Reports may arrive late. One for revision 0 after 1 was confirmed must not
                   // lower the number, and with the document at revision 3 the answer is false.
                   return s.archived(kSessionEntry, 0, kSessionEntryProject);
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 1, false, u"Kate"_s, u"example.org"_s, false, 3} << false;
        QTest::newRow("archived, but kept in a file of its own as well: the entry does not save it")
            << SessionSteps([](DocumentSession& s) {
                   s.edited();
                   s.opened(kSessionEntryProject, kSessionEntry, true, kSessionTime);
                   // An empty entry id together with a path outside the archive moves the project
                   // to the user's file, yet the document stays linked to its entry. The later
                   // report clears the failure and raises the confirmed revision from 1 to 2, but
                   // answers false because the project is no longer the entry's.
                   s.saved(kSessionOwnProject, QString(), s.revision());
                   s.edited();
                   s.archiveFailed(kSessionEntry, s.revision(), kSessionEntryProject);
                   return s.archived(kSessionEntry, s.revision(), kSessionEntryProject);
               })
            << SessionFacts{kSessionOwnProject, {}, kSessionEntry, 2, false, {}, {}, false, 2} << false;
        QTest::newRow("archived another entry: nothing changes")
            << SessionSteps([](DocumentSession& s) {
                   s.started(true, kSessionTime);
                   s.filed(kSessionEntry);
                   // A report counts only for the entry the session holds. This one comes from
                   // another entry, so even the matching revision number 0 has no effect.
                   return s.archived(kSessionOtherEntry, s.revision(), kSessionOtherProject);
               })
            << SessionFacts{{}, {}, kSessionEntry, -1, false, {}, {}, true, 0} << false;
        QTest::newRow("archive failed on the current revision: failed and unsaved")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.edited();
                   // The failed write was for revision 2, so 1 remains the confirmed one. The
                   // project path stays too, since the entry still has its earlier content.
                   s.archiveFailed(kSessionEntry, s.revision(), kSessionEntryProject);
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 1, true, u"Kate"_s, u"example.org"_s, true, 2} << false;
        QTest::newRow("archive failed on an older revision: nothing changes")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.edited();
                   s.edited();
                   // The document is already at revision 3, so a failure for 2 says nothing about
                   // the current content and is ignored.
                   s.archiveFailed(kSessionEntry, 2, kSessionEntryProject);
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 1, false, u"Kate"_s, u"example.org"_s, false, 3} << false;
        QTest::newRow("archive failed, kept in a file of its own: failed, saved state unchanged")
            << SessionSteps([](DocumentSession& s) {
                   s.opened(kSessionEntryProject, kSessionEntry, true, kSessionTime);
                   s.saved(kSessionOwnProject, QString(), s.revision());
                   // The user's file already holds the document, so a failing archive is reported
                   // without making the document unsaved. The confirmed revision is 0 here, set by
                   // opening the entry's project before any edit.
                   s.archiveFailed(kSessionEntry, s.revision(), kSessionEntryProject);
                   return false;
               })
            << SessionFacts{kSessionOwnProject, {}, kSessionEntry, 0, true, {}, {}, false, 0} << false;
        QTest::newRow("archiving again after a failure: no longer failed")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.edited();
                   s.archiveFailed(kSessionEntry, s.revision(), kSessionEntryProject);
                   // A new attempt takes back the failure only. The document stays unsaved until a
                   // report confirms it.
                   s.archiving();
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 1, false, u"Kate"_s, u"example.org"_s, true, 2} << false;

        // --- Saving ----------------------------------------------------------
        QTest::newRow("saved to a file of the user's: its project, the picture no longer the source")
            << SessionSteps([](DocumentSession& s) {
                   s.opened(kSessionPicture, QString(), false, kSessionTime);
                   s.edited();
                   // The picture was the source up to here. Once a project exists it takes over
                   // and the source is cleared.
                   return s.saved(kSessionOwnProject, QString(), s.revision());
               })
            << SessionFacts{kSessionOwnProject, {}, {}, -1, false, {}, {}, false, 1} << true;
        QTest::newRow("saved while edited further: the later edits stay unsaved")
            << SessionSteps([](DocumentSession& s) {
                   s.started(true, kSessionTime);
                   s.edited();
                   // Remembers the revision handed to the writer before the next edit. The save
                   // reports 1 while the document is at 2, so the project is set but the document
                   // stays unsaved and the answer is false.
                   const int written = s.revision();
                   s.edited();
                   return s.saved(kSessionOwnProject, QString(), written);
               })
            << SessionFacts{kSessionOwnProject, {}, {}, -1, false, {}, {}, true, 2} << false;
        QTest::newRow("saved into the own entry: origin kept")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.edited();
                   // Writing the entry's own project counts as a confirmation by the archive, so
                   // the confirmed revision rises from 1 to 2 without a separate report.
                   return s.saved(kSessionEntryProject, kSessionEntry, s.revision());
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 2, false, u"Kate"_s, u"example.org"_s, false, 2} << true;
        QTest::newRow("saved into another entry: that entry, without this capture's origin")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.archiveFailed(kSessionEntry, s.revision(), kSessionEntryProject);
                   // The document now belongs to the other entry at revision 1. The failure
                   // concerned the old entry and goes with it, as do application and website.
                   return s.saved(kSessionOtherProject, kSessionOtherEntry, s.revision());
               })
            << SessionFacts{kSessionOtherProject, {}, kSessionOtherEntry, 1, false, {}, {}, false, 1} << true;

        // --- Removal ---------------------------------------------------------
        QTest::newRow("entry removed that held the document: unsaved again")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   // The last argument tells whether the window holds a document. With true the
                   // content has lost its only file and becomes unsaved; with false, in the next
                   // row, there is nothing to lose. The origin stays in both cases.
                   s.entryRemoved(kSessionEntry, kSessionEntryProject, true);
                   return false;
               })
            << SessionFacts{{}, {}, {}, -1, false, u"Kate"_s, u"example.org"_s, true, 1} << false;
        QTest::newRow("entry removed under an empty window: nothing to save")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.entryRemoved(kSessionEntry, kSessionEntryProject, false);
                   return false;
               })
            << SessionFacts{{}, {}, {}, -1, false, u"Kate"_s, u"example.org"_s, false, 1} << false;
        QTest::newRow("entry removed, the document saved elsewhere: the file stays")
            << SessionSteps([](DocumentSession& s) {
                   s.opened(kSessionEntryProject, kSessionEntry, true, kSessionTime);
                   s.saved(kSessionOwnProject, QString(), s.revision());
                   // Only the link to the entry is cut: the id goes and the confirmed revision
                   // falls from 0 to -1. The user's file remains the project, so nothing becomes
                   // unsaved.
                   s.entryRemoved(kSessionEntry, kSessionEntryProject, true);
                   return false;
               })
            << SessionFacts{kSessionOwnProject, {}, {}, -1, false, {}, {}, false, 0} << false;
        QTest::newRow("another entry removed: nothing changes")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.entryRemoved(kSessionOtherEntry, kSessionOtherProject, true);
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 1, false, u"Kate"_s, u"example.org"_s, false, 1} << false;
        QTest::newRow("discarded: nothing kept, nothing unsaved, the count goes on")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.edited();
                   s.archiveFailed(kSessionEntry, s.revision(), kSessionEntryProject);
                   // Unlike the removal of an entry, this drops the origin as well. The revision
                   // stays at 2 instead of starting again at 0.
                   s.discarded();
                   return false;
               })
            << SessionFacts{{}, {}, {}, -1, false, {}, {}, false, 2} << false;

        // --- Replacing -------------------------------------------------------
        QTest::newRow("replacing lets the entry go while the new content comes in")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   // Only the entry id is put aside. Project, confirmed revision and origin stay,
                   // because the replacement may still be refused and must then be undone without
                   // loss.
                   s.replacing();
                   s.edited();
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, {}, 1, false, u"Kate"_s, u"example.org"_s, false, 2} << false;
        QTest::newRow("replace refused: the entry is the document's again")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.replacing();
                   s.replaceRefused();
                   return false;
               })
            << SessionFacts{kSessionEntryProject, {}, kSessionEntry, 1, false, u"Kate"_s, u"example.org"_s, false, 1} << false;
        QTest::newRow("replaced: a later refusal does not bring the old entry back")
            << SessionSteps([](DocumentSession& s) {
                   archivedSessionCapture(s);
                   s.replacing();
                   // The start completes the replacement and must forget the id put aside before.
                   // Otherwise the second refusal would link the new document to the old entry.
                   s.started(false, kSessionTime);
                   s.replacing();
                   s.replaceRefused();
                   return false;
               })
            << SessionFacts{{}, {}, {}, -1, false, {}, {}, false, 1} << false;
    }
    void transitions()
    {
        QFETCH(SessionSteps, steps);
        QFETCH(SessionFacts, expected);
        QFETCH(bool, answer);
        DocumentSession session;
        // Runs the steps as part of the comparison, so the facts can be read only after this line.
        QCOMPARE(steps(session), answer);
        const SessionFacts facts = sessionFacts(session);
        // The states are written out here because the test library cannot print this type by
        // itself; the message shows the state found above the one expected.
        QVERIFY2(facts == expected, qPrintable(describeSession(facts) + u"\n  expected "_s + describeSession(expected)));
    }

    void documentTimeFollowsTheDocument()
    {
        DocumentSession session;
        // A session without a document has no time yet. Opening, starting and recovering each set
        // one.
        QVERIFY(!session.documentTime().isValid());
        session.opened(kSessionPicture, QString(), false, kSessionTime);
        QCOMPARE(session.documentTime(), kSessionTime);
        const QDateTime later = kSessionTime.addSecs(3600);
        session.started(true, later);
        QCOMPARE(session.documentTime(), later);
        // Goes back to an earlier time on purpose: the session takes the time it is given and does
        // not keep the latest.
        session.recovered(u"/data/recovery/c.glimmora"_s, kSessionTime);
        QCOMPARE(session.documentTime(), kSessionTime);
    }

    // A recovery copy belongs to one document: it starts over under a new
    // name, and the copy restored from goes once a copy of its own exists.
    void recoveryCopies()
    {
        DocumentSession session;
        const QString first = session.recoveryId();
        // The id exists from the beginning, before any copy is written; the -1 below says that no
        // revision has been.
        QCOMPARE(first.size(), 32);
        QCOMPARE(session.recoveredRevision(), -1);

        session.recovered(u"/data/recovery/c.glimmora"_s, kSessionTime);
        QCOMPARE(session.recoverySource(), u"/data/recovery/c.glimmora"_s);
        session.edited();
        // Once revision 1 is written as a copy of its own, the copy it was restored from is no
        // longer needed and its path is cleared. The id does not change, so further copies go on
        // under the same name.
        session.recoveryWritten(session.revision());
        QCOMPARE(session.recoveredRevision(), 1);
        QVERIFY(session.recoverySource().isEmpty());
        QCOMPARE(session.recoveryId(), first);

        // Taken before both calls below, so together they may raise the generation by one only.
        const int generation = session.recoveryGeneration();
        session.recovered(u"/data/recovery/d.glimmora"_s, kSessionTime);
        // Starting over drops the written revision and the restored copy's path and gives a new
        // id, so that copies of the next document do not share a name with those of the last.
        session.recoveryRestarted();
        QCOMPARE(session.recoveryGeneration(), generation + 1);
        QCOMPARE(session.recoveredRevision(), -1);
        QVERIFY(session.recoverySource().isEmpty());
        QVERIFY(session.recoveryId() != first);
        QCOMPARE(session.recoveryId().size(), 32);
    }

    // A recovery copy on its way to the disk shows nowhere: it is not
    // announced; the written copy is.
    void recoveryWriting()
    {
        DocumentSession session;
        QSignalSpy changed(&session, &DocumentSession::changed);
        session.edited();
        QCOMPARE(changed.count(), 1);
        // Start and end of the write only switch a flag. The count has to stay at 1 across both,
        // since the window would otherwise redraw for something it does not show.
        session.recoveryWriteStarted();
        QVERIFY(session.recoveryWriting());
        session.recoveryWriteEnded();
        QVERIFY(!session.recoveryWriting());
        QCOMPARE(changed.count(), 1);
        // This is the announcement that counts: the signal goes from 1 to 2 and the revision is
        // noted as recovered.
        session.recoveryWritten(session.revision());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(session.recoveredRevision(), session.revision());
    }

    // `changed` tells every change once and nothing else: the window
    // redraws its title, header and commands on it.
    void changedOnlyWhenSomethingChanged()
    {
        DocumentSession session;
        QSignalSpy changed(&session, &DocumentSession::changed);

        // The invalid time matters: a new session has none, so this call changes nothing, while a
        // valid time would be a change.
        session.started(false, QDateTime()); // already so
        session.archiving();                 // nothing failed
        session.replaceRefused();            // nothing let go
        // The session has no entry yet, so neither this report nor the removal below concerns it,
        // and both must stay silent.
        session.archived(kSessionEntry, 0, kSessionEntryProject);
        session.entryRemoved(kSessionEntry, kSessionEntryProject, true);
        QCOMPARE(changed.count(), 0);

        session.edited();
        QCOMPARE(changed.count(), 1);
        session.filed(kSessionEntry);
        QCOMPARE(changed.count(), 2);
        session.archiveFailed(kSessionEntry, session.revision(), kSessionEntryProject);
        QCOMPARE(changed.count(), 3);
        // The same failure for the same revision again leaves everything as it was, so the count
        // stays at 3.
        session.archiveFailed(kSessionEntry, session.revision(), kSessionEntryProject);
        QCOMPARE(changed.count(), 3);
        session.archiving();
        QCOMPARE(changed.count(), 4);
        // The check also runs the transition. It has to sit before the count, and its true
        // confirms that the report was for the current revision.
        QVERIFY(session.archived(kSessionEntry, session.revision(), kSessionEntryProject));
        QCOMPARE(changed.count(), 5);
        session.recoveryRestarted();
        QCOMPARE(changed.count(), 6);
    }
    // "Im Archiv speichern" shows, where the window offers filing by hand,
    // until the archive confirmed a revision of the document; it can be
    // used while the window takes input and the archive is idle, until the
    // document has an entry, and again once the archive refused it.
    void saveToArchiveCommand_data()
    {
        // The first two flags are what the window passes in, the last two what the command must
        // show. Visible needs an offer and no confirmed revision. Enabled needs, beyond that, an
        // idle archive and either no entry or a refused one.
        QTest::addColumn<SessionSteps>("steps");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        // The steps return true so that the test can check them; in the written case the value is
        // the archive transition's own answer, which makes sure that the row really reached its
        // state.
        const SessionSteps newPicture = [](DocumentSession& s) {
            s.started(true, kSessionTime);
            return true;
        };
        const SessionSteps filed = [](DocumentSession& s) {
            s.started(true, kSessionTime);
            s.filed(kSessionEntry, kSessionEntryProject);
            return true;
        };
        const SessionSteps written = [](DocumentSession& s) {
            s.started(true, kSessionTime);
            s.filed(kSessionEntry, kSessionEntryProject);
            return s.archived(kSessionEntry, s.revision(), kSessionEntryProject);
        };
        // The failure leaves the entry in place but marks it as failed, which is what enables the
        // command again although an entry exists.
        const SessionSteps refused = [](DocumentSession& s) {
            s.started(true, kSessionTime);
            s.filed(kSessionEntry, kSessionEntryProject);
            s.archiveFailed(kSessionEntry, s.revision(), kSessionEntryProject);
            return true;
        };
        const SessionSteps capture = [](DocumentSession& s) {
            archivedSessionCapture(s);
            return true;
        };
        QTest::newRow("new picture") << newPicture << true << true << true << true;
        QTest::newRow("new picture, not offered") << newPicture << false << true << false << false;
        QTest::newRow("new picture, archive busy") << newPicture << true << false << true << false;
        // The entry exists and its write is pending, so the command stays in view but cannot be
        // used a second time.
        QTest::newRow("filed, not written yet") << filed << true << true << true << false;
        QTest::newRow("filed and written") << written << true << true << false << false;
        QTest::newRow("filing refused") << refused << true << true << true << true;
        QTest::newRow("filing refused, archive busy") << refused << true << false << true << false;
        QTest::newRow("a capture the archive holds") << capture << true << true << false << false;
    }
    void saveToArchiveCommand()
    {
        QFETCH(SessionSteps, steps);
        QFETCH(bool, offered);
        QFETCH(bool, usable);
        DocumentSession session;
        QAction* save = session.saveToArchiveAction();
        QCOMPARE(save->objectName(), u"saveImageToArchiveAction"_s);
        QVERIFY(steps(session));
        // Called after the steps so that it works from the state they leave, combined with the two
        // flags of the window.
        session.updateSaveToArchive(offered, usable);
        // QTEST reads the expected value from the named column itself, so these two columns are
        // not fetched above.
        QTEST(save->isVisible(), "visible");
        QTEST(save->isEnabled(), "enabled");
    }
};

GLIMMORA_PLAIN_TEST_MAIN(DocumentSessionTest)
#include "tst_documentsession.moc"
