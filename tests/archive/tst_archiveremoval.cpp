// Deleting archive entries: what is refused (and then kept whole), what goes,
// and what an interrupted earlier run leaves for the next start to clear.

#include "archive/archivefiles.h"
#include "archive/capturearchive.h"
#include "archive/capturearchive_p.h"
#include "archive/previewlock.h"
#include "archivefixture.h"
#include "support/testsession.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Builds archive folders on disk, opens a CaptureArchive on them and checks deletions against a
// text listing of the directory tree. The table-driven tests pass a short setup key from their
// data slot, and the test body branches on it to build the files. Opening a store also starts
// clearing leftovers on the thread pool, so files that must already be there are written before
// the store is made, and files that the clearing would take are written after waiting for it. The
// other tests cover the preview mutex and stop flag shared by the process, the order of signals
// and the lock a store holds on its root.
const QString Stamp = QStringLiteral("20260301T080910111");

// The digit only tells assets apart: 'a' is the one makeFullVideo lists in project.json, while 'b'
// and 'c' are put beside it as assets the project does not know.
QString asset(char digit)
{
    return QStringLiteral("asset-") + QString(64, QLatin1Char(digit)) + QStringLiteral(".media");
}

// Every element below `dir` with its content, links by their target; the
// lock an open store holds in its root is not part of the archive.
QStringList snapshot(const QString& dir)
{
    QStringList list;
    // Hidden is needed to see dot names such as .notes or .trash-. Without FollowSymlinks the
    // iterator lists a linked directory but does not enter it.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // A listing made before a store opens is compared with one made while it is open, so the
        // lock file would show up as a false difference.
        if (info.fileName() == archive::StoreLockName)
            continue;
        QString line = QDir(dir).relativeFilePath(path);
        // The link test has to come first: isFile() follows links, so a link to a file would
        // otherwise be listed as that file. A directory adds its bare path, which makes an empty
        // one count too.
        if (info.isSymLink())
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isFile())
            line += QStringLiteral(" = ") + QString::fromLatin1(readFile(path).toHex());
        list.append(line);
    }
    // QDirIterator promises no order, and the lists are compared element by element.
    list.sort();
    return list;
}

} // namespace

// Each test takes its own root from m_scratch, so the tests need no particular order. What they do
// share is process-wide: the preview mutex, the stop flag and the global thread pool. A test that
// changes one of these must leave it as it was.
class TestArchiveRemoval : public QObject {
    Q_OBJECT

private:
    ArchiveScratch m_scratch;

    QString freshRoot() { return m_scratch.freshRoot(); }

    // A video entry with every file it may own.
    static void makeFullVideo(const QString& root, const QString& id)
    {
        // A failed QVERIFY in here returns from this helper alone; the calling test records the
        // failure but runs on.
        makeVideoEntry(root, id);
        const QDir dir(QDir(root).filePath(id + QStringLiteral(".video")));
        QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("thumbnail.png")), "thumb"));
        QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("media.mp4.cursor.json")), "{}"));
        QVERIFY(writeFileAndFolders(dir.filePath(asset('a')), "clip"));
        // Only asset 'a' is listed. That list decides whether an asset file belongs to the entry,
        // so any test that adds another asset gets one that is foreign to it.
        QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("project.json")),
                          json({{"archiveAssets", QJsonArray{asset('a')}}})));
        writeLibrary(root, id, {{"version", 1}, {"tags", QJsonArray{QStringLiteral("x")}}});
    }

private Q_SLOTS:
    void refused_data()
    {
        // The setup key picks the branch in refused(), and the message is the exact text
        // removeEntry must report. Comparing the text shows which check refused the entry, not
        // just that one did.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        const QString unmanaged = QStringLiteral("Kein verwalteter Archiveintrag.");
        const QString writing = QStringLiteral("Diese Aufnahme wird noch gespeichert. Bitte kurz warten.");
        const QString metadata = QStringLiteral("Die Archivmetadaten sind nicht sicher löschbar.");
        const QString foreign = QStringLiteral(
            "Der Videoeintrag enthält unverwaltete oder verknüpfte Dateien und wurde nicht gelöscht.");
        const QString unsafeImage = QStringLiteral("Der Archiveintrag ist nicht sicher löschbar.");
        QTest::newRow("malformed id") << "malformed" << unmanaged;
        QTest::newRow("unknown id without files") << "unknown" << unmanaged;
        QTest::newRow("root is a link") << "rootlink" << unmanaged;
        QTest::newRow("write waiting") << "queued" << writing;
        QTest::newRow("write running") << "running" << writing;
        QTest::newRow("metadata is a link") << "liblink" << metadata;
        QTest::newRow("metadata is a directory") << "libdir" << metadata;
        QTest::newRow("extra file in the video") << "extra" << foreign;
        QTest::newRow("hidden file in the video") << "hidden" << foreign;
        QTest::newRow("subdirectory in the video") << "subdir" << foreign;
        QTest::newRow("owned name is a link") << "ownedlink" << foreign;
        QTest::newRow("asset the project does not list") << "unlisted" << foreign;
        QTest::newRow("image thumbnail is a link") << "pnglink" << unsafeImage;
    }

    void refused()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QString root = freshRoot();
        // The link target lies beside the root, not in it. The listings below start at the parent
        // directory, so a removal that followed a link and changed the target would show.
        const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/outside");
        QVERIFY(writeFileAndFolders(outside, "outside"));
        QString id = entryId(Stamp);
        const QDir video(QDir(root).filePath(id + QStringLiteral(".video")));
        const bool isVideo = QStringList{"extra", "hidden", "subdir", "ownedlink", "unlisted"}.contains(setup);
        // Three starting points: a full video for the five video keys, an empty root for unknown,
        // queued and running, and an image entry for the rest. The unknown row therefore asks for
        // a well-formed id that has no files.
        if (isVideo)
            makeFullVideo(root, id);
        else if (setup != QLatin1String("unknown") && setup != QLatin1String("queued")
                 && setup != QLatin1String("running"))
            makeImageEntry(root, id);
        if (setup == QLatin1String("malformed")) {
            // Only the requested id changes, its last character becoming 'A'. The image entry
            // stays on disk under the proper id and must survive.
            id = id.chopped(1) + QLatin1Char('A');
        } else if (setup == QLatin1String("rootlink")) {
            const QString linked = QFileInfo(root).absolutePath() + QStringLiteral("/linked");
            // The store is opened through the link while the real root holds a good image entry,
            // so the link is the only reason left to refuse.
            QVERIFY(QFile::link(root, linked));
            root = linked;
        } else if (setup == QLatin1String("liblink")) {
            // The target is an existing regular file, so a check that merely follows the path
            // would accept it.
            QVERIFY(QFile::link(outside, archive::libraryMetadataPath(root, id)));
        } else if (setup == QLatin1String("libdir")) {
            QVERIFY(QDir().mkpath(archive::libraryMetadataPath(root, id)));
        } else if (setup == QLatin1String("extra")) {
            QVERIFY(writeFileAndFolders(video.filePath(QStringLiteral("notes.txt")), "mine"));
        } else if (setup == QLatin1String("hidden")) {
            QVERIFY(writeFileAndFolders(video.filePath(QStringLiteral(".notes")), "mine"));
        } else if (setup == QLatin1String("subdir")) {
            QVERIFY(video.mkpath(QStringLiteral("more")));
        } else if (setup == QLatin1String("ownedlink")) {
            // QFile::link does not replace an existing file, so the thumbnail has to go first. The
            // name stays one that the video may own, which leaves the link itself as the reason to
            // refuse.
            QVERIFY(QFile::remove(video.filePath(QStringLiteral("thumbnail.png"))));
            QVERIFY(QFile::link(outside, video.filePath(QStringLiteral("thumbnail.png"))));
        } else if (setup == QLatin1String("pnglink")) {
            QVERIFY(QFile::remove(QDir(root).filePath(id + QStringLiteral(".png"))));
            QVERIFY(QFile::link(outside, QDir(root).filePath(id + QStringLiteral(".png"))));
        }

        CaptureArchive store(root);
        CaptureArchiveProbe::waitForLeftovers(store);
        // Written only after the clearing has ended, because the clearing deletes assets the
        // project does not list. Any earlier and the file could be gone, and the removal would
        // then succeed.
        if (setup == QLatin1String("unlisted"))
            QVERIFY(writeFileAndFolders(video.filePath(asset('b')), "unlisted"));
        if (setup == QLatin1String("queued") || setup == QLatin1String("running")) {
            // createEntry returns the id at once and writes later. With no events processed the
            // write is still waiting, which is the queued case.
            id = store.createEntry(document(), 1);
            if (setup == QLatin1String("running"))
                QCoreApplication::processEvents(); // starts the write; its end is not delivered yet
        }
        // Starts at the parent so that the root, the outside file and the link to the root are all
        // covered.
        const QStringList before = snapshot(QFileInfo(root).absolutePath());
        QSignalSpy removed(&store, &CaptureArchive::entryRemoved);
        QSignalSpy changed(&store, &CaptureArchive::entriesChanged);
        QString error;
        QVERIFY(!store.removeEntry(id, &error));
        QCOMPARE(error, message);
        // A running write still changes files on its own; it is checked once it is done.
        if (setup != QLatin1String("running"))
            QCOMPARE(snapshot(QFileInfo(root).absolutePath()), before);
        QVERIFY(removed.isEmpty());
        QVERIFY(changed.isEmpty());
        // A refusal must leave the preview state as it found it: stop flag down, mutex free.
        // tryLock reports a mutex left locked instead of hanging the test, and when it succeeds it
        // holds the mutex, hence the unlock.
        QVERIFY(!archive::previewStop().load());
        QVERIFY(archive::previewMutex().tryLock());
        archive::previewMutex().unlock();
        // Reached with work pending in the queued and running rows. The refused removal must not
        // have cancelled the write, so the project file has to exist once the store is idle.
        if (store.isBusy()) {
            QSignalSpy idle(&store, &CaptureArchive::idleChanged);
            QVERIFY(idle.wait(10000));
            QVERIFY(QFileInfo::exists(store.projectPath(id)));
        }
    }

    void removesEachKind_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("image with thumbnail and metadata") << "image";
        QTest::newRow("image project alone") << "bareimage";
        QTest::newRow("video with every owned file") << "video";
        QTest::newRow("video with media and manifest alone") << "barevideo";
        QTest::newRow("image that appeared after the start") << "late";
    }

    void removesEachKind()
    {
        QFETCH(QString, setup);
        const QString root = freshRoot();
        const QString id = entryId(Stamp);
        const QString other = entryId(Stamp, 99);
        makeImageEntry(root, other);
        // Taken while only the other entry exists. After the removal the root must match it
        // exactly, which proves both that nothing of the removed entry remains and that its
        // neighbour is unchanged.
        const QStringList untouched = snapshot(root);
        if (setup == QLatin1String("image")) {
            makeImageEntry(root, id);
            writeLibrary(root, id, {{"version", 1}});
        } else if (setup == QLatin1String("bareimage")) {
            makeImageEntry(root, id, false);
        } else if (setup == QLatin1String("video")) {
            makeFullVideo(root, id);
        } else if (setup == QLatin1String("barevideo")) {
            makeVideoEntry(root, id);
        }
        CaptureArchive store(root);
        // The entry is written after the store was opened, so the removal cannot depend on a
        // listing made at that time.
        if (setup == QLatin1String("late"))
            makeImageEntry(root, id);

        // Both handlers append to one list, which shows the order between the two signals; two
        // separate spies could not.
        QStringList order;
        connect(&store, &CaptureArchive::entryRemoved, this,
                [&order](const QString& removedId) { order.append(QStringLiteral("removed ") + removedId); });
        connect(&store, &CaptureArchive::entriesChanged, this, [&order] { order.append(QStringLiteral("changed")); });
        // Filled beforehand so that the empty check below proves a successful removal clears the
        // text.
        QString error = QStringLiteral("stale");
        QVERIFY2(store.removeEntry(id, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(order, (QStringList{QStringLiteral("removed ") + id, QStringLiteral("changed")}));
        QCOMPARE(snapshot(root), untouched);
        QCOMPARE(store.entries().size(), 1);
        // The id is now unknown, so a repeated removal is refused like that of any unmanaged
        // entry.
        QVERIFY(!store.removeEntry(id, &error));
        QCOMPARE(error, QStringLiteral("Kein verwalteter Archiveintrag."));
    }

    // A listener that deletes the next entry when one is gone must find the
    // preview lock free again.
    void listenerMayRemoveAgain()
    {
        const QString root = freshRoot();
        const QString first = entryId(Stamp, 1);
        const QString second = entryId(Stamp, 2);
        makeImageEntry(root, first);
        makeVideoEntry(root, second);
        CaptureArchive store(root);
        // This text appears in the failure message if the handler never ran.
        QString secondError = QStringLiteral("not called");
        bool secondRemoved = false;
        // The handler runs inside the first removeEntry call, so a preview mutex still held there
        // would block the nested removal. That removal emits entryRemoved again; the id test makes
        // the second pass do nothing.
        connect(&store, &CaptureArchive::entryRemoved, this, [&](const QString& removedId) {
            if (removedId == first)
                secondRemoved = store.removeEntry(second, &secondError);
        });
        QString error;
        QVERIFY(store.removeEntry(first, &error));
        QVERIFY2(secondRemoved, qPrintable(secondError));
        QVERIFY(store.entries().isEmpty());
    }

    // Removal asks a running preview job to stop and waits for it.
    void removalWaitsForThePreviewJob()
    {
        const QString root = freshRoot();
        const QString id = entryId(Stamp);
        makeImageEntry(root, id);
        CaptureArchive store(root);
        std::atomic_bool started{false};
        std::atomic_bool sawStop{false};
        std::atomic_bool filesWereThere{false};
        const QString project = store.projectPath(id);
        // Plays a preview job: it holds the mutex for its whole run and ends only after seeing the
        // stop flag. The pause before the file check gives a removal that raised the flag but did
        // not wait for the mutex time to delete the file, which would leave filesWereThere false.
        QThread* preview = QThread::create([&] {
            QMutexLocker locker(&archive::previewMutex());
            started = true;
            while (!archive::previewStop().load())
                QThread::msleep(1);
            sawStop = true;
            QThread::msleep(20);
            filesWereThere = QFileInfo::exists(project);
        });
        preview->start();
        // The removal may start only once the thread holds the mutex. Otherwise it could finish
        // first, and the thread would wait for a stop flag that has already been lowered.
        while (!started)
            QThread::msleep(1);
        QString error;
        QVERIFY(store.removeEntry(id, &error));
        // The thread writes to locals of this function, and a QThread must not be deleted while
        // running, so it is joined before the flags are read.
        preview->wait();
        delete preview;
        QVERIFY(sawStop);
        QVERIFY(filesWereThere);
        QVERIFY(!QFileInfo::exists(project));
        QVERIFY(!archive::previewStop().load());
    }

    // What an interrupted earlier run left behind is cleared on the next
    // start, so every entry can be listed and removed again.
    void leftoversOfAnInterruptedRun()
    {
        const QString root = freshRoot();
        const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/outside");
        QVERIFY(writeFileAndFolders(outside + QStringLiteral("/keep"), "keep"));
        const QString trash = QDir(root).filePath(QStringLiteral(".trash-") + QString(32, QLatin1Char('a')));
        QVERIFY(writeFileAndFolders(trash + QStringLiteral("/media.mp4"), "half emptied"));
        // The clearing has to remove this link without emptying the directory it points to. The
        // link named like a trash folder below sets the same trap one level up; the check on
        // outside/keep covers both.
        QVERIFY(QFile::link(outside, trash + QStringLiteral("/link")));
        QVERIFY(writeFileAndFolders(QDir(root).filePath(QStringLiteral(".video-write-Ab12Cd/media.mkv")), "staged"));
        QVERIFY(writeFileAndFolders(QDir(root).filePath(QStringLiteral(".write-Zx98Yw/capture.glimmora")), "staged"));
        QVERIFY(QFile::link(outside, QDir(root).filePath(QStringLiteral(".trash-") + QString(32, QLatin1Char('b')))));

        const QString id = entryId(Stamp);
        makeFullVideo(root, id);
        const QDir video(QDir(root).filePath(id + QStringLiteral(".video")));
        // makeFullVideo lists only asset 'a', so this one is a leftover inside an otherwise good
        // entry, as is the project.json name with a suffix below.
        QVERIFY(writeFileAndFolders(video.filePath(asset('c')), "copied, never listed"));
        QVERIFY(writeFileAndFolders(video.filePath(QStringLiteral("project.json.Qw3Er5")), "unfinished save"));
        const QString userFile = video.filePath(QStringLiteral("notes.txt"));
        QVERIFY(writeFileAndFolders(userFile, "not ours"));

        CaptureArchive store(root);
        CaptureArchiveProbe::waitForLeftovers(store);
        QVERIFY(!QFileInfo::exists(trash));
        QVERIFY(!QFileInfo::exists(QDir(root).filePath(QStringLiteral(".video-write-Ab12Cd"))));
        QVERIFY(!QFileInfo::exists(QDir(root).filePath(QStringLiteral(".write-Zx98Yw"))));
        QCOMPARE(readFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
        // entryList sorts by name, so the exact list can be compared: asset 'c' and the suffixed
        // project.json are gone, while notes.txt stays because its name is none the archive uses.
        QCOMPARE(video.entryList(QDir::Files | QDir::Hidden),
                 (QStringList{asset('a'), QStringLiteral("manifest.json"), QStringLiteral("media.mp4"),
                              QStringLiteral("media.mp4.cursor.json"), QStringLiteral("notes.txt"),
                              QStringLiteral("project.json"), QStringLiteral("thumbnail.png")}));
        QCOMPARE(store.entries().size(), 1);

        // A file of the user's own stays, and keeps the entry from removal.
        QString error;
        QVERIFY(!store.removeEntry(id, &error));
        QVERIFY(QFile::remove(userFile));
        QVERIFY2(store.removeEntry(id, &error), qPrintable(error));
        QVERIFY(!video.exists());
    }

    // A store closed while its leftover clearing ends on the pool: the end
    // of the clearing must not reach the store after it is gone (it did,
    // as an event posted to the destroyed store, a crash).
    void closedWhileTheClearingEnds()
    {
        const QString root = freshRoot();
        for (int i = 0; i < 300; ++i) {
            // The ten folder names repeat: round 27 writes .write-Zx98Y7 again. Each round thus
            // has something to clear, whether or not the clearing of an earlier round got that
            // far.
            QVERIFY(writeFileAndFolders(QDir(root).filePath(QStringLiteral(".write-Zx98Y%1/capture.glimmora").arg(i % 10)),
                              "staged"));
            CaptureArchive store(root);
            QVERIFY(store.lastError().isEmpty());
            // Let the pool thread start the clearing, then close at once.
            if (i % 2)
                QThread::yieldCurrentThread();
        }
        // Delivers whatever the pool threads posted during the loop, while the stores it might
        // concern are already destroyed.
        QCoreApplication::processEvents();
    }

    // The clearing runs on the thread pool: while the pool is taken, the
    // store is open and lists, and a write waits for the clearing.
    void leftoversAreClearedOffTheGuiThread()
    {
        const QString root = freshRoot();
        const QString staged = QDir(root).filePath(QStringLiteral(".write-Zx98Yw"));
        QVERIFY(writeFileAndFolders(staged + QStringLiteral("/capture.glimmora"), "staged"));
        const QString id = entryId(Stamp);
        makeImageEntry(root, id);

        QThreadPool* pool = QThreadPool::globalInstance();
        // The global pool serves the whole process, so its limit is kept and restored at the end.
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore release;
        // The semaphore starts at zero, so this task occupies the only pool thread until release()
        // is called, and the clearing has to queue behind it.
        pool->start([&release] { release.acquire(); });
        {
            CaptureArchive store(root);
            // The staged folder is still there after the constructor returned, so the clearing did
            // not run on this thread.
            QVERIFY(QFileInfo::exists(staged));
            QCOMPARE(store.entries().size(), 1);
            QSignalSpy saved(&store, &CaptureArchive::saved);
            const QString written = store.createEntry(document(), 1);
            QTest::qWait(50);
            QVERIFY(saved.isEmpty());
            QVERIFY(store.isBusy());
            // Frees the pool thread. The clearing runs first and the write after it, so the staged
            // folder must be gone by the time saved arrives.
            release.release();
            QVERIFY(saved.wait(20000));
            QCOMPARE(saved.first().first().toString(), written);
            QVERIFY(!QFileInfo::exists(staged));
        }
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
    }

    // A second store of the same root refuses to open, so it can neither
    // clear the first one's fresh copy as a leftover nor write beside it;
    // once the first is gone the root opens again.
    void secondStoreOfOneRootRefuses()
    {
        const QString root = freshRoot();
        const QString id = entryId(Stamp);
        makeFullVideo(root, id);
        const QDir video(QDir(root).filePath(id + QStringLiteral(".video")));
        const QString inUse = QStringLiteral("Das Aufnahmearchiv wird bereits von einem anderen "
                                             "Glimmora-Prozess verwendet.");
        // Held by pointer so that the test can close this store midway and reopen the root.
        auto first = std::make_unique<CaptureArchive>(root);
        // The first store's own clearing must be over, or it would take the unlisted asset written
        // next.
        CaptureArchiveProbe::waitForLeftovers(*first);
        // What the first store is copying now, not yet listed in the project.
        QVERIFY(writeFileAndFolders(video.filePath(asset('b')), "fresh copy"));
        // Includes the unlisted asset 'b'. If the second store cleared leftovers, that file would
        // be missing from the comparison after its scope ends.
        const QStringList before = snapshot(root);
        {
            CaptureArchive second(root);
            QCOMPARE(second.lastError(), inUse);
            QVERIFY(second.entries().isEmpty());
            QVERIFY(second.projectPath(id).isEmpty());
            QSignalSpy failed(&second, &CaptureArchive::failed);
            second.createEntry(document(), 1);
            second.updateVideoProject(id, QJsonObject(), 2);
            // Both requests fail within the call, without an event loop turn. Argument 2 of the
            // signal is the message, after the id and a number.
            QCOMPARE(failed.size(), 2);
            QCOMPARE(failed.at(0).at(2).toString(), inUse);
            QCOMPARE(failed.at(1).at(2).toString(), inUse);
            QVERIFY(!second.isBusy());
            QString error;
            QVERIFY(!second.removeEntry(id, &error));
            QCOMPARE(error, inUse);
        }
        QCOMPARE(snapshot(root), before);
        QCOMPARE(first->entries().size(), 1);

        // Destroying the store gives up its hold on the root, which the next line depends on.
        first.reset();
        CaptureArchive again(root);
        QVERIFY(again.lastError().isEmpty());
        QCOMPARE(again.entries().size(), 1);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
GLIMMORA_TEST_MAIN(TestArchiveRemoval)
#include "tst_archiveremoval.moc"
