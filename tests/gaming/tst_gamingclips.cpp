// The replay controller's clip store: journal, archiving, verification and
// retry, on a fake recording service and a real capture archive.

#include "gamingrig.h"
#include "support/testsession.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Shown when the comparison of clip and copy does not succeed. The tests compare it word for word,
// and one uses it as the beginning of a longer message.
const QString unconfirmed =
    QStringLiteral("Archivkopie oder Bereinigung konnte nicht bestätigt werden. Die Exportdatei bleibt erhalten.");

// A missing file, broken JSON and a document that is not an array all give an empty array, so an
// empty result alone does not prove that a journal exists.
QJsonArray readJournal(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}

// A failing QVERIFY leaves just this helper: the test is marked as failed but its next lines still
// run. An existing file is replaced.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Flips one byte of a file in place.
void damage(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // peek() does not move the position, so the changed byte lands on the one that was read, at
    // offset 10. The size stays the same and just a comparison of the contents can notice. The
    // file must be longer than 10 bytes.
    file.seek(10);
    const char byte = file.peek(1).at(0);
    file.write(QByteArray(1, char(byte ^ 0x55)));
}

QStringList archivedLabels(const CaptureArchive& archive)
{
    QStringList labels;
    for (const CaptureArchiveEntry& entry : archive.entries())
        labels.append(entry.label);
    return labels;
}

} // namespace

// The tests play the service and the environment through the fakes and look into the controller's
// clips directly. The archive is real and finishes its writes later, so whatever depends on a
// finished copy is waited for, while the state right after a call is checked at once.
class GamingClipsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the journal lets back in when the program starts again.
    void journalLoad_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("a clip") << "good" << true;
        QTest::newRow("id in braces") << "braces" << true;
        QTest::newRow("path outside the folder") << "outside" << false;
        QTest::newRow("other extension") << "extension" << false;
        QTest::newRow("not a uuid") << "id" << false;
        QTest::newRow("file gone") << "missing" << false;
        QTest::newRow("file is a link") << "link" << false;
        QTest::newRow("journal too large") << "large" << false;
        QTest::newRow("journal is a link") << "linked journal" << false;
        QTest::newRow("journal not an array") << "object" << false;
    }

    void journalLoad()
    {
        QFETCH(QString, kind);
        QFETCH(bool, loaded);
        // The journal is read while the controller is being made, so it has to be on disk before
        // that.
        GamingRig rig(false);
        const QDir clips(rig.clipDirectory());
        QVERIFY(QDir().mkpath(clips.path()));
        QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The braces stay part of the id: the clip is expected under exactly the text the journal
        // held.
        if (kind == "braces")
            id = QLatin1Char('{') + id + QLatin1Char('}');
        if (kind == "id")
            id = QStringLiteral("clip-one");
        QString path = clips.absoluteFilePath(id + ".mp4");
        // From here on each kind spoils a single thing, so a refusal can be traced to it.
        if (kind == "outside")
            path = rig.dir.filePath(id + ".mp4");
        if (kind == "extension")
            path = clips.absoluteFilePath(id + ".mkv");
        if (kind == "link") {
            // The target is an ordinary file with the usual content, which leaves the link itself
            // as the reason for the refusal.
            writeBytes(rig.dir.filePath("real.mp4"), "video");
            QVERIFY(QFile::link(rig.dir.filePath("real.mp4"), path));
        } else if (kind != "missing") {
            writeBytes(path, "video");
        }
        // No such entry exists in the archive. The id is taken over as it stands, so loading does
        // not depend on the archive knowing it.
        QJsonArray entries{QJsonObject{{"id", id}, {"path", path}, {"archiveId", "20260101T000000000-x"},
                                       {"blackbox", true}}};
        QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
        // Spaces after the opening bracket keep the JSON valid, so the size alone is wrong. With n
        // bytes of journal this gives 1 + (1048577 - n) + (n - 1) = 1048577, one more than 1 MiB.
        if (kind == "large")
            bytes = "[" + QByteArray(1048577 - bytes.size(), ' ') + bytes.mid(1); // 1,048,577 bytes
        if (kind == "object")
            bytes = QJsonDocument(entries.first().toObject()).toJson();
        if (kind == "linked journal") {
            writeBytes(rig.dir.filePath("elsewhere.json"), bytes);
            QVERIFY(QFile::link(rig.dir.filePath("elsewhere.json"), rig.journalPath()));
        } else {
            writeBytes(rig.journalPath(), bytes);
        }
        // Guards the padding above: the large row must have exactly this size and no other row
        // may.
        QCOMPARE(QFileInfo(rig.journalPath()).size() == 1048577, kind == "large");

        rig.makeController();
        QCOMPARE(rig.controller->clips.contains(id), loaded);
        QCOMPARE(rig.controller->clips.size(), loaded ? 1 : 0);
        if (loaded) {
            const GamingController::Clip clip = rig.controller->clips.value(id);
            QCOMPARE(clip.archiveId, QStringLiteral("20260101T000000000-x"));
            // The three states of work in progress are not in the journal, so a loaded clip starts
            // idle and retryArchive() can pick it up.
            QVERIFY(clip.blackbox && !clip.saving && !clip.archiving && !clip.verifying);
        }
        // Loading starts nothing and writes nothing.
        QVERIFY(rig.errors.isEmpty() && rig.statuses.isEmpty());
        QCOMPARE(QFileInfo(rig.journalPath()).size(), qint64(bytes.size()));
    }

    void laterEntryOfTheSameIdWins()
    {
        GamingRig rig(false);
        QVERIFY(QDir().mkpath(rig.clipDirectory()));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString path = QDir(rig.clipDirectory()).absoluteFilePath(id + ".mp4");
        writeBytes(path, "video");
        // Both entries lack the blackbox key, which is read as false further down.
        writeBytes(rig.journalPath(), QJsonDocument(QJsonArray{
            QJsonObject{{"id", id}, {"path", path}, {"archiveId", "first"}},
            QJsonObject{{"id", id}, {"path", path}, {"archiveId", "second"}}}).toJson());
        rig.makeController();
        QCOMPARE(rig.controller->clips.value(id).archiveId, QStringLiteral("second"));
        QVERIFY(!rig.controller->clips.value(id).blackbox);
    }

    // The whole road of one clip: journalled before the service writes it,
    // archived, compared, deleted.
    void saveArchiveVerifyDelete()
    {
        GamingRig rig;
        QSignalSpy archived(rig.controller.get(), &GamingController::clipArchived);
        QSignalSpy started(rig.controller.get(), &GamingController::clipSaveStarted);
        QSignalSpy feedbackStarted(rig.controller.get(), &GamingController::clipFeedbackStarted);
        QSignalSpy feedbackCompleted(rig.controller.get(), &GamingController::clipFeedbackCompleted);
        rig.runBlackbox();
        Q_EMIT rig.environment->saveRequested();
        QCOMPARE(rig.service->saves.size(), 1);
        // Copies, so both stay usable after the controller has dropped the clip.
        const auto [id, path] = rig.service->saves.first();
        QCOMPARE(path, QDir(rig.clipDirectory()).absoluteFilePath(id + ".mp4"));
        QVERIFY(!QUuid::fromString(id).isNull() && !id.startsWith('{'));
        // Listed before the service writes a byte.
        const QJsonArray journal = readJournal(rig.journalPath());
        QCOMPARE(journal.size(), 1);
        // The archive id is empty until the clip has been handed to the archive.
        QCOMPARE(journal.first().toObject(),
                 (QJsonObject{{"id", id}, {"path", path}, {"archiveId", ""}, {"blackbox", true}}));
        QVERIFY(rig.controller->active());

        // The controller acts on the delivery before this call returns, so the following checks
        // need no waiting.
        rig.service->deliverClip();
        Q_EMIT rig.service->clipSaveStarted(id); // repeated: announced once only
        QCOMPARE(started.size(), 1);
        QCOMPARE(feedbackStarted.size(), 1);
        QCOMPARE(feedbackStarted.first().first().toBool(), true);
        // Has to be read now, since the clip is taken off the list once it is archived.
        const QString archiveId = rig.controller->clips.value(id).archiveId;
        QVERIFY(!archiveId.isEmpty());
        QCOMPARE(rig.lastStatus(), QStringLiteral("Blackbox-Clip wird im Archiv gespeichert …"));
        // Journalled while the copy is still being written, so that a program started again can
        // retry into the same entry.
        QCOMPARE(readJournal(rig.journalPath()).first().toObject().value("archiveId").toString(), archiveId);
        QVERIFY(rig.busy.constLast());

        // When the wait returns, the comparison is done, the clip's file is deleted and the
        // journal is rewritten, so all of that can be checked directly.
        QVERIFY(archived.wait(10000));
        QCOMPARE(archived.first().first().toString(), archiveId);
        QCOMPARE(feedbackCompleted.size(), 1);
        QCOMPARE(rig.lastStatus(), QStringLiteral("Blackbox-Clip im Archiv gespeichert."));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(rig.controller->clips.isEmpty());
        QCOMPARE(readJournal(rig.journalPath()), QJsonArray());
        QCOMPARE(archivedLabels(*rig.archive), QStringList{"Blackbox-Clip"});
        QFile copy(rig.archive->videoPath(archiveId));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The fake delivers 4096 times the letter c; the copy must hold the very same bytes.
        QCOMPARE(copy.readAll(), QByteArray(4096, 'c'));
        QVERIFY(rig.errors.isEmpty());
        QCOMPARE(rig.busy.constLast(), true); // the session still runs
    }

    void savesRunSideBySide()
    {
        GamingRig rig;
        rig.runGame();
        // Neither save is answered, so the second request has to be accepted while the first is
        // still open.
        Q_EMIT rig.environment->saveRequested();
        Q_EMIT rig.environment->saveRequested();
        QCOMPARE(rig.service->saves.size(), 2);
        QVERIFY(rig.service->saves.at(0).first != rig.service->saves.at(1).first);
        QCOMPARE(readJournal(rig.journalPath()).size(), 2);

        // Saves are asked for only while the buffer runs.
        rig.controller->stop();
        // After stop() the request is ignored and the count stays at two.
        Q_EMIT rig.environment->saveRequested();
        QCOMPARE(rig.service->saves.size(), 2);
    }

    // A failed save keeps its clip only where a file was left.
    void failedSave_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reportedPath"); // "" the requested one
        QTest::addColumn<int>("bytes");            // -1 no file
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("shown");
        const QString fallback = QStringLiteral("Clip konnte nicht gespeichert werden.");
        // A message from the service is shown as it is; where it is empty the general text takes
        // its place.
        QTest::newRow("failed, no file") << 2 << "" << -1 << "Kaputt." << false << "Kaputt.";
        QTest::newRow("failed, part of a file") << 2 << "" << 100 << "" << true << fallback;
        // A report of success is not enough: the path must be the requested one and, in the next
        // row, the file must not be empty.
        QTest::newRow("done, but another path") << 0 << "/tmp/other.mp4" << 4096 << "" << true << fallback;
        QTest::newRow("done, but empty file") << 0 << "" << 0 << "" << true << fallback;
    }

    void failedSave()
    {
        QFETCH(int, status);
        QFETCH(QString, reportedPath);
        QFETCH(int, bytes);
        QFETCH(QString, message);
        QFETCH(bool, kept);
        QFETCH(QString, shown);
        GamingRig rig;
        rig.runGame();
        Q_EMIT rig.environment->saveRequested();
        const auto [id, path] = rig.service->saves.first();
        // 0 creates an empty file and -1 creates none. The difference decides whether the clip is
        // kept.
        if (bytes >= 0)
            writeBytes(path, QByteArray(bytes, 'x'));
        VideoRecordingOutcome outcome;
        outcome.status = status;
        outcome.message = message;
        outcome.filePath = reportedPath.isEmpty() ? path : reportedPath;
        Q_EMIT rig.service->clipSaved(id, outcome);

        QCOMPARE(rig.errors, QStringList{shown});
        QCOMPARE(rig.controller->clips.contains(id), kept);
        QCOMPARE(readJournal(rig.journalPath()).size(), kept ? 1 : 0);
        QVERIFY(rig.archive->entries().isEmpty());
        // A clip that is gone gives a default value here, so this check carries weight in the rows
        // that keep theirs.
        QVERIFY(!rig.controller->clips.value(id).saving);
        QVERIFY(rig.controller->active()); // the session goes on
        // The first answer has ended the save, so repeating it must not add an error, whether the
        // clip was kept or not.
        Q_EMIT rig.service->clipSaved(id, outcome); // a second answer finds nothing to do
        QCOMPARE(rig.errors.size(), 1);
    }

    // An archived copy that is not the clip would fail every later check:
    // it is removed, and the retry copies the clip again.
    void differingCopyIsRemovedAndCopiedAgain()
    {
        // The archive exists already but no controller is connected to it yet, so the handler
        // below gets in first.
        GamingRig rig(false);
        // Slots called directly run in the order of their connection. The copy is therefore
        // damaged before the controller hears that it was saved and begins to compare.
        connect(rig.archive.get(), &CaptureArchive::saved, this,
                [&rig](const QString& id) { damage(rig.archive->videoPath(id)); }, Qt::DirectConnection);
        rig.makeController(); // its handler runs after the damage
        QSignalSpy archived(rig.controller.get(), &GamingController::clipArchived);
        rig.runGame();
        Q_EMIT rig.environment->saveRequested();
        rig.service->deliverClip();
        const QString id = rig.service->saves.first().first;
        // Read before the event loop runs, because a failed comparison clears it.
        const QString firstCopy = rig.controller->clips.value(id).archiveId;
        QTRY_COMPARE_WITH_TIMEOUT(rig.errors, QStringList{unconfirmed}, 10000);
        QVERIFY(rig.controller->clips.contains(id));
        // With the id cleared here and in the journal, the retry makes a new entry instead of
        // pointing at one that was removed.
        QVERIFY(rig.controller->clips.value(id).archiveId.isEmpty());
        QCOMPARE(readJournal(rig.journalPath()).first().toObject().value("archiveId").toString(), QString());
        QVERIFY(rig.archive->videoPath(firstCopy).isEmpty());
        QVERIFY(rig.archive->entries().isEmpty());

        // Without this the retry's copy would be damaged as well and the test would never see a
        // clip archived.
        disconnect(rig.archive.get(), &CaptureArchive::saved, this, nullptr);
        rig.controller->retryArchive();
        QVERIFY(archived.wait(10000));
        // A different id proves that a fresh copy was made.
        QVERIFY(archived.first().first().toString() != firstCopy);
        QVERIFY(rig.controller->clips.isEmpty());
        QCOMPARE(archivedLabels(*rig.archive), QStringList{"Gaming-Clip"});
    }

    void differingCopyThatCannotBeRemovedKeepsItsEntry()
    {
        GamingRig rig(false);
        connect(rig.archive.get(), &CaptureArchive::saved, this, [&rig](const QString& id) {
            const QString media = rig.archive->videoPath(id);
            damage(media);
            // A file the archive did not put there keeps the entry's directory from being removed.
            writeBytes(QFileInfo(media).dir().filePath("stray.txt"), "not the archive's");
        }, Qt::DirectConnection);
        rig.makeController();
        rig.runGame();
        Q_EMIT rig.environment->saveRequested();
        rig.service->deliverClip();
        const QString id = rig.service->saves.first().first;
        const QString copy = rig.controller->clips.value(id).archiveId;
        QTRY_COMPARE_WITH_TIMEOUT(rig.errors.size(), 1, 10000);
        // Just the beginning is compared, as the reason for the failed removal follows it.
        QVERIFY2(rig.errors.first().startsWith(unconfirmed + " Die abweichende Archivkopie konnte nicht entfernt "
                                                             "werden: "), qPrintable(rig.errors.first()));
        // The copy is still there, so the clip must go on naming it; otherwise nothing would lead
        // back to that entry.
        QCOMPARE(rig.controller->clips.value(id).archiveId, copy);
        QVERIFY(!rig.archive->videoPath(copy).isEmpty());
    }

    // A clip that changed while it was compared is not confirmed, but its
    // copy may be fine: it stays, and the retry rewrites the existing entry
    // instead of adding a second one.
    void clipChangedWhileHashing()
    {
        // Here the controller is connected to the archive first, so the handler added below runs
        // after the controller's own.
        GamingRig rig;
        QSignalSpy archived(rig.controller.get(), &GamingController::clipArchived);
        rig.runGame();
        Q_EMIT rig.environment->saveRequested();
        const QString path = rig.service->saves.first().second;
        // After the controller took the clip's size and time: touch it.
        connect(rig.archive.get(), &CaptureArchive::saved, this, [path] {
            QFile file(path);
            file.open(QIODevice::ReadWrite);
            // Five seconds ahead makes the new time differ from the recorded one even where the
            // file system keeps coarse times. The contents stay as they were.
            file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        });
        rig.service->deliverClip();
        const QString id = rig.service->saves.first().first;
        const QString copy = rig.controller->clips.value(id).archiveId;
        QTRY_COMPARE_WITH_TIMEOUT(rig.errors, QStringList{unconfirmed}, 10000);
        // Unlike a copy that differs, this one keeps its id, which lets the retry write to the
        // same entry.
        QCOMPARE(rig.controller->clips.value(id).archiveId, copy);
        QVERIFY(QFileInfo::exists(path));

        disconnect(rig.archive.get(), &CaptureArchive::saved, this, nullptr);
        rig.controller->retryArchive();
        // The retry marks the clip before it returns, and this mark is what makes the second call
        // pass it over.
        QVERIFY(rig.controller->clips.value(id).archiving);
        rig.controller->retryArchive(); // busy clips are left alone
        QVERIFY(archived.wait(10000));
        QCOMPARE(archived.first().first().toString(), copy);
        // One entry, under the earlier id: the copy was rewritten and not doubled.
        QCOMPARE(rig.archive->entries().size(), 1);
        QVERIFY(!QFileInfo::exists(path));
    }

    void failedArchiveWriteKeepsTheClip()
    {
        GamingRig rig;
        rig.runGame();
        Q_EMIT rig.environment->saveRequested();
        rig.service->deliverClip();
        const auto [id, path] = rig.service->saves.first();
        const QString copy = rig.controller->clips.value(id).archiveId;
        // Emitted by hand while the real write is still under way, as no event loop has run since
        // the delivery.
        Q_EMIT rig.archive->failed(copy, 0, QStringLiteral("Platte voll."));
        QCOMPARE(rig.errors, QStringList{"Archivierung fehlgeschlagen. Der Clip bleibt erhalten: Platte voll."});
        // The entry's id survives a failed write, so a later retry can use it again.
        QCOMPARE(rig.controller->clips.value(id).archiveId, copy);
        QVERIFY(!rig.controller->clips.value(id).archiving);

        // A clip whose file went is left for later, untouched.
        QVERIFY(QFile::remove(path));
        rig.controller->retryArchive();
        QVERIFY(!rig.controller->clips.value(id).archiving);
        QVERIFY(rig.controller->clips.contains(id));
    }

    void clipsSurviveTheSessionAndTheProgram()
    {
        GamingRig rig;
        rig.runGame();
        Q_EMIT rig.environment->saveRequested();
        const auto [id, path] = rig.service->saves.first();
        // The clip is still being saved and its own archive id is empty too, so an empty id in a
        // failure must not be taken for this clip.
        Q_EMIT rig.archive->failed(QString(), 0, QString()); // unrelated
        rig.service->deliverClip();
        // After this the clip no longer waits for the archive, although the real write goes on.
        Q_EMIT rig.archive->failed(rig.controller->clips.value(id).archiveId, 0, QStringLiteral("nein"));
        rig.controller->stop();
        rig.service->complete();
        // The end of the session does not take its unfinished clips along.
        QVERIFY(rig.controller->clips.contains(id));
        // The late success of that write must not delete the clip's file: the new controller below
        // would not load a clip whose file is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.archive->isBusy(), 10000); // the copy was written after all

        // The old controller goes first. makeController() alone would build the new one, and have
        // it read the journal, while the old one still exists.
        rig.controller.reset();
        rig.makeController();
        QVERIFY(rig.controller->clips.contains(id));
        QSignalSpy archived(rig.controller.get(), &GamingController::clipArchived);
        rig.controller->retryArchive();
        QVERIFY(archived.wait(10000));
        QVERIFY(!QFileInfo::exists(path));
        // The id came back through the journal, so the retry wrote to the existing entry instead
        // of adding a second.
        QCOMPARE(rig.archive->entries().size(), 1);
    }
};

GLIMMORA_TEST_MAIN(GamingClipsTest)
#include "tst_gamingclips.moc"
