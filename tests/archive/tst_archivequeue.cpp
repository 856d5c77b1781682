// The store's write side: requests become jobs, jobs for one entry merge or
// are refused as stale, and every outcome is signalled once, in order.

#include "archive/archivefiles.h"
#include "archive/capturearchive.h"
#include "archivefixture.h"
#include "support/testsession.h"

#include "document/projectreader.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Every signal of a store, in the order it arrived.
class SignalLog {
public:
    // The lambdas write through this, and the connections name no context object, so they end with
    // the store and not with the log. The log must therefore still exist whenever the store emits.
    explicit SignalLog(CaptureArchive* store)
    {
        QObject::connect(store, &CaptureArchive::saved, [this](const QString& id, int revision) {
            lines.append(QStringLiteral("saved %1 %2").arg(id).arg(revision));
        });
        QObject::connect(store, &CaptureArchive::failed,
                         [this](const QString& id, int revision, const QString& error) {
                             lines.append(QStringLiteral("failed %1 %2 %3").arg(id).arg(revision).arg(error));
                         });
        QObject::connect(store, &CaptureArchive::saveWarning,
                         [this](const QString& id, int revision, const QString& message) {
                             lines.append(QStringLiteral("warning %1 %2 %3").arg(id).arg(revision).arg(message));
                         });
        QObject::connect(store, &CaptureArchive::idleChanged, [this](bool idle) {
            lines.append(idle ? QStringLiteral("idle") : QStringLiteral("busy"));
        });
        // The signal carries no id, so only its place in the list ties a "changed" line to the
        // "saved" line that follows it.
        QObject::connect(store, &CaptureArchive::entriesChanged,
                         [this] { lines.append(QStringLiteral("changed")); });
    }
    QStringList lines;
};

// Builds the very text SignalLog writes for the signal, so that whole lists can be compared. The
// two formats must change together, and the same holds for failed() below.
QString saved(const QString& id, int revision)
{
    return QStringLiteral("saved %1 %2").arg(id).arg(revision);
}

QString failed(const QString& id, int revision, const QString& error)
{
    return QStringLiteral("failed %1 %2 %3").arg(id).arg(revision).arg(error);
}

// Compared word for word, both in the signal log and against lastError().
const QString OriginWarning =
    QStringLiteral("Die Aufnahme wurde gespeichert, ihre Herkunft konnte nicht gespeichert werden.");

// Runs the event loop until the store has finished, for at most ten seconds. The wait ends at the
// first idleChanged of either value, so isBusy() is asked again before success is reported.
bool waitIdle(CaptureArchive& store)
{
    // An idle store would send no further idleChanged, and the wait below would run into its
    // timeout. This is the path taken after a request that was refused on the spot.
    if (!store.isBusy())
        return true;
    QSignalSpy idle(&store, &CaptureArchive::idleChanged);
    return idle.wait(10000) && !store.isBusy();
}

// Reads the project back from disk and samples one pixel, which shows whose image was really
// written. The point (30, 25) must lie inside the picture, as it does in the 40 by 30 documents
// used here. A project that does not load gives an invalid colour, so the comparison fails instead
// of dereferencing an empty optional.
QColor baseColour(const QString& projectPath)
{
    const std::optional<DocumentState> state = loadProject(projectPath);
    return state ? state->baseImage.pixelColor(30, 25) : QColor();
}

} // namespace

// Qt Test runs the private slots as test cases, and a slot ending in _data supplies the rows for
// the one it is named after. Q_OBJECT inside a .cpp file needs the .moc include at the bottom.
class TestArchiveQueue : public QObject {
    Q_OBJECT

private:
    ArchiveScratch m_scratch;

    QString freshRoot() { return m_scratch.freshRoot(); }

    QString source(const QString& name, const QByteArray& bytes) { return m_scratch.source(name, bytes); }

private Q_SLOTS:
    // Three updates reach the store without a return to the event loop, so they merge into one job
    // that carries the last revision.
    void burstOfUpdatesIsWrittenOnce()
    {
        CaptureArchive store(freshRoot());
        const QString id = store.createEntry(document(), 1);
        QVERIFY(waitIdle(store));
        // Attached only after the creation has settled, so the log holds nothing but the effects
        // of the updates.
        SignalLog log(&store);
        store.updateEntry(id, document(QSize(40, 30), Qt::red), 4);
        store.updateEntry(id, document(QSize(40, 30), Qt::green), 5);
        store.updateEntry(id, document(QSize(40, 30), Qt::blue), 6);
        QVERIFY(store.isBusy());
        QVERIFY(waitIdle(store));
        // Revisions 4 and 5 get no outcome of their own; the single "saved" names 6. The colour
        // check then proves that the content, and not just the number, came from the last update.
        QCOMPARE(log.lines, (QStringList{"busy", "changed", saved(id, 6), "idle"}));
        QCOMPARE(baseColour(store.projectPath(id)), QColor(Qt::blue));
    }

    // The entry stands at revision 5. Revision 3 is refused without a busy period or a "changed"
    // line, and the red image stays on disk.
    void staleRevisionIsRefused()
    {
        CaptureArchive store(freshRoot());
        const QString id = store.createEntry(document(QSize(40, 30), Qt::red), 5);
        QVERIFY(waitIdle(store));
        SignalLog log(&store);
        store.updateEntry(id, document(QSize(40, 30), Qt::green), 3);
        QVERIFY(waitIdle(store));
        QCOMPARE(log.lines,
                 QStringList{failed(id, 3, QStringLiteral("Eine veraltete Bearbeitung wurde nicht über die "
                                                          "neuere Archivfassung geschrieben."))});
        QCOMPARE(baseColour(store.projectPath(id)), QColor(Qt::red));
        // An equal revision is not stale: 5 over 5 is written, so only a lower number is refused.
        store.updateEntry(id, document(QSize(40, 30), Qt::green), 5);
        QVERIFY(waitIdle(store));
        QCOMPARE(baseColour(store.projectPath(id)), QColor(Qt::green));
    }

    void imageUpdateRefusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("malformed id") << "malformed";
        QTest::newRow("unknown id") << "unknown";
        QTest::newRow("video id") << "video";
    }

    // All three ids get the same refusal. The "unknown" row needs no setup, because a newly made
    // id is well formed but has nothing on disk.
    void imageUpdateRefusals()
    {
        QFETCH(QString, setup);
        const QString root = freshRoot();
        QString id = archive::newEntryId();
        if (setup == QLatin1String("malformed"))
            id = QStringLiteral("../escape");
        else if (setup == QLatin1String("video"))
            makeVideoEntry(root, id);
        CaptureArchive store(root);
        SignalLog log(&store);
        store.updateEntry(id, document(), 1);
        // No event loop has run since the call, so the refusal must have been signalled from
        // within updateEntry and no job left behind.
        QVERIFY(!store.isBusy());
        QCOMPARE(log.lines, QStringList{failed(id, 1, QStringLiteral("Der Eintrag gehört nicht zu diesem Aufnahmearchiv."))});
        // For the malformed id this path resolves to escape.glimmora beside the root, so the check
        // also covers a write outside the archive.
        QVERIFY(!QFileInfo::exists(QDir(root).filePath(id + QStringLiteral(".glimmora"))));
    }

    // The entry appears on disk after the store was constructed. The update is accepted all the
    // same, so the store may not rely only on what it found or created earlier.
    void imageOnDiskIsAdopted()
    {
        const QString root = freshRoot();
        CaptureArchive store(root);
        const QString id = archive::newEntryId();
        makeImageEntry(root, id);
        store.updateEntry(id, document(QSize(40, 30), Qt::magenta), 1);
        QVERIFY(waitIdle(store));
        QCOMPARE(baseColour(store.projectPath(id)), QColor(Qt::magenta));
    }

    // The update arrives before the add has started, and both become one job saved as revision 2.
    // Project, duration, application and website come from the update, while the label, which the
    // update does not carry, stays from the add.
    void newVideoMergesItsFirstEdits()
    {
        CaptureArchive store(freshRoot());
        SignalLog log(&store);
        const QString id = store.addVideo(source(QStringLiteral("rec.mp4"), "video"), QImage(), 1000,
                                          {{"segments", QJsonArray{1}}}, 1, QStringLiteral("Aufnahme"),
                                          QStringLiteral("Firefox"), QString());
        QVERIFY(archive::validId(id));
        // A later update may bring the origin the add did not know.
        store.updateVideoProject(id, {{"segments", QJsonArray{2}}}, 2, QImage(), QStringLiteral("Kate"),
                                 QStringLiteral("kde.org"), 1800);
        QVERIFY(waitIdle(store));
        QCOMPARE(log.lines, (QStringList{"busy", "changed", saved(id, 2), "idle"}));
        QCOMPARE(store.videoProject(id), (QJsonObject{{"segments", QJsonArray{2}}}));
        const QList<CaptureArchiveEntry> entries = store.entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().durationMs, qint64(1800));
        QCOMPARE(entries.first().application, QStringLiteral("Kate"));
        QCOMPARE(entries.first().website, QStringLiteral("kde.org"));
        QCOMPARE(entries.first().label, QStringLiteral("Aufnahme"));
    }

    // A null thumbnail and a duration of -1 mean "not given". Revision 3 merges into revision 2
    // and must not erase its 5000 ms or its 64 by 32 thumbnail; the project, in contrast, is
    // replaced as a whole.
    void mergedUpdatesKeepWhatTheLaterLeavesOut()
    {
        CaptureArchive store(freshRoot());
        QImage thumbnail(64, 32, QImage::Format_ARGB32);
        thumbnail.fill(Qt::yellow);
        const QString id = store.addVideo(source(QStringLiteral("rec.mp4"), "video"), QImage(), 1000, {}, 1, {});
        QVERIFY(waitIdle(store));
        store.updateVideoProject(id, {{"step", 1}}, 2, thumbnail, {}, {}, 5000);
        store.updateVideoProject(id, {{"step", 2}}, 3, QImage(), {}, {}, -1);
        QVERIFY(waitIdle(store));
        const CaptureArchiveEntry entry = store.entries().value(0);
        QCOMPARE(entry.durationMs, qint64(5000));
        QCOMPARE(QImage(entry.thumbnailPath).size(), QSize(64, 32));
        QCOMPARE(store.videoProject(id), (QJsonObject{{"step", 2}}));
    }

    // A job that is already running takes no more merges, so the second edit becomes a job of its
    // own and both revisions are reported within one busy period. This needs the 8 MiB copy to be
    // still unfinished when the update arrives.
    void updateWhileTheCopyRuns()
    {
        CaptureArchive store(freshRoot());
        SignalLog log(&store);
        const QString id = store.addVideo(source(QStringLiteral("rec.mkv"), QByteArray(8 * 1048576, 'r')),
                                          QImage(), 1000, {{"edit", 1}}, 1, {});
        QCoreApplication::processEvents(); // the copy starts
        store.updateVideoProject(id, {{"edit", 2}}, 2);
        QVERIFY(waitIdle(store));
        QCOMPARE(log.lines, (QStringList{"busy", "changed", saved(id, 1), "changed", saved(id, 2), "idle"}));
        QCOMPARE(store.videoProject(id), (QJsonObject{{"edit", 2}}));
    }

    // An update for an unknown video fails before the store ever turns busy. Adding again under an
    // id whose first write is still pending returns an empty id and fails as revision 2, yet the
    // pending revision 1 is saved undisturbed.
    void videoRefusals()
    {
        const QString root = freshRoot();
        CaptureArchive store(root);
        SignalLog log(&store);
        const QString unknown = archive::newEntryId();
        store.updateVideoProject(unknown, {}, 1);
        const QString id = store.addVideo(source(QStringLiteral("rec.mp4"), "video"), QImage(), 0, {}, 1, {});
        QCOMPARE(store.addVideo(source(QStringLiteral("again.mp4"), "video"), QImage(), 0, {}, 2, {}, {}, {}, id),
                 QString());
        QVERIFY(waitIdle(store));
        QCOMPARE(log.lines,
                 (QStringList{failed(unknown, 1, QStringLiteral("Kein gespeicherter oder gerade importierter "
                                                                 "Videoeintrag im Archiv.")),
                              "busy",
                              failed(id, 2, QStringLiteral("Der Videoeintrag kann gerade nicht im Archiv "
                                                           "gespeichert werden.")),
                              "changed", saved(id, 1), "idle"}));
        // Once written, the same id takes a new project through addVideo.
        QCOMPARE(store.addVideo(QString(), QImage(), -1, {{"again", true}}, 3, {}, {}, {}, id), id);
        QVERIFY(waitIdle(store));
        QCOMPARE(store.videoProject(id), (QJsonObject{{"again", true}}));
    }

    // Recording the origin adds to the library metadata already there: version and tags survive,
    // and the empty website leaves no key behind.
    void originIsRecorded()
    {
        const QString root = freshRoot();
        CaptureArchive store(root);
        const QString id = store.createEntry(document(), 1);
        QVERIFY(waitIdle(store));
        writeLibrary(root, id, {{"version", 1}, {"tags", QJsonArray{QStringLiteral("Reise")}}});
        store.updateEntry(id, document(), 2, QStringLiteral("Dolphin"), QString());
        QVERIFY(waitIdle(store));
        const QJsonObject metadata = readJson(archive::libraryMetadataPath(root, id));
        QCOMPARE(metadata, (QJsonObject{{"version", 1}, {"tags", QJsonArray{QStringLiteral("Reise")}},
                                        {"application", QStringLiteral("Dolphin")}}));
        // The rewritten file must be readable and writable by its owner and by nobody else.
        QCOMPARE(mode(archive::libraryMetadataPath(root, id)), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The capture is kept even when its origin note is not: that is a save
    // with a warning, never a failure that invites a duplicate.
    void originNotRecorded_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("existing"); // library metadata already on disk
        QTest::newRow("line break in the website") << "Firefox" << "https://a.example/\nx" << "";
        QTest::newRow("application of 513 units") << QString(513, QLatin1Char('a')) << "" << "";
        QTest::newRow("metadata of another version") << "Kate" << "" << "{\"version\":2}";
        QTest::newRow("metadata is a directory") << "Kate" << "" << "dir";
    }

    // Whatever stops the origin from being recorded, each row expects the same sequence: "saved"
    // first, then the warning for the same revision.
    void originNotRecorded()
    {
        QFETCH(QString, application);
        QFETCH(QString, website);
        QFETCH(QString, existing);
        const QString root = freshRoot();
        CaptureArchive store(root);
        SignalLog log(&store);
        const QString id = archive::newEntryId();
        makeImageEntry(root, id);
        const QString lib = archive::libraryMetadataPath(root, id);
        // A directory in the place of the metadata file cannot be read or replaced as a file.
        // Other non-empty values are written to disk as they stand.
        if (existing == QLatin1String("dir"))
            QVERIFY(QDir().mkpath(lib));
        else if (!existing.isEmpty())
            QVERIFY(writeFileAndFolders(lib, existing.toUtf8()));
        store.updateEntry(id, document(), 1, application, website);
        QVERIFY(waitIdle(store));
        QCOMPARE(log.lines, (QStringList{"busy", "changed", saved(id, 1),
                                         QStringLiteral("warning %1 1 %2").arg(id, OriginWarning), "idle"}));
        // The warning also ends up in lastError(), although the save itself succeeded.
        QCOMPARE(store.lastError(), OriginWarning);
        QVERIFY(loadProject(store.projectPath(id)));
        // Only the row with JSON on disk gets here. Metadata of a version the store does not
        // accept must stay byte for byte as it was.
        if (existing.startsWith(QLatin1Char('{')))
            QCOMPARE(readFile(lib), existing.toUtf8());
    }

    void metadataSizeLimit_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("exactly 64 KiB") << 0 << true;
        QTest::newRow("one byte more") << 1 << false;
    }

    void metadataSizeLimit()
    {
        QFETCH(int, extra);
        QFETCH(bool, recorded);
        const QString root = freshRoot();
        CaptureArchive store(root);
        const QString id = archive::newEntryId();
        makeImageEntry(root, id);
        // The object as it should look after the update, with an empty pad. Its size tells how
        // many letters are left: if it took 60 bytes, the pad would be 65476 letters for the exact
        // row and 65477 for the other. Each letter is one byte in JSON.
        const QJsonObject frame{{"version", 1}, {"application", QStringLiteral("Kate")}, {"pad", QString()}};
        const QString pad(int(archive::MetadataLimit - json(frame).size() + extra), QLatin1Char('p'));
        // The file starts without the application and is below the limit in both rows; adding
        // "Kate" is what brings it to the limit or one byte past it.
        writeLibrary(root, id, {{"version", 1}, {"pad", pad}});
        QSignalSpy warnings(&store, &CaptureArchive::saveWarning);
        store.updateEntry(id, document(), 1, QStringLiteral("Kate"), QString());
        QVERIFY(waitIdle(store));
        QCOMPARE(warnings.isEmpty(), recorded);
        // A missing key reads as an empty string, which is what the refused row expects.
        QCOMPARE(readJson(archive::libraryMetadataPath(root, id)).value("application").toString(),
                 recorded ? QStringLiteral("Kate") : QString());
    }

    // createEntry hands out an id and only queues the write, which leaves time to spoil the root.
    // The failure brings no "changed" line, and the store still returns to idle.
    void failedWriteIsReported()
    {
        const QString root = freshRoot();
        CaptureArchive store(root);
        SignalLog log(&store);
        const QString id = store.createEntry(document(), 1);
        // The root is swapped for a file before the write starts.
        QVERIFY(QDir(root).removeRecursively());
        QVERIFY(writeFileAndFolders(root, "in the way"));
        QVERIFY(waitIdle(store));
        const QString message =
            QStringLiteral("Das private Aufnahmearchiv kann nicht sicher geöffnet werden: %1").arg(root);
        QCOMPARE(log.lines, (QStringList{"busy", failed(id, 1, message), "idle"}));
        QCOMPARE(store.lastError(), message);
    }

    // Jobs for different entries do not merge. They are written in the order of the calls, each
    // "changed" directly before its own "saved", with a single busy and idle pair around them all.
    void burstOfEntriesIsOneBusyPeriod()
    {
        CaptureArchive store(freshRoot());
        SignalLog log(&store);
        const QString a = store.createEntry(document(), 1);
        const QString b = store.createEntry(document(), 1);
        const QString c = store.createEntry(document(), 1);
        QVERIFY(waitIdle(store));
        QCOMPARE(log.lines, (QStringList{"busy", "changed", saved(a, 1), "changed", saved(b, 1), "changed",
                                         saved(c, 1), "idle"}));
        QCOMPARE(store.entries().size(), 3);
    }

    // Destroying the store must complete the running video write and the image job queued behind
    // it.
    void destructionFinishesTheWork()
    {
        const QString root = freshRoot();
        auto store = std::make_unique<CaptureArchive>(root);
        const QString video = source(QStringLiteral("big.mp4"), QByteArray(24 * 1048576, 'b'));
        const QString videoId = store->addVideo(video, QImage(), 10, {}, 1, QStringLiteral("gross"));
        const QString imageId = store->createEntry(document(), 1);
        // Let the video write start, then go away while it runs.
        QCoreApplication::processEvents();
        QVERIFY(store->isBusy());
        // Attached once the work is under way, so the list stays empty only if the destructor
        // finishes the jobs without emitting anything.
        SignalLog log(store.get());
        store.reset();
        QCOMPARE(log.lines, QStringList());
        CaptureArchive reopened(root);
        QStringList ids;
        for (const CaptureArchiveEntry& entry : reopened.entries())
            ids.append(entry.id);
        // Both were made in the same pass, maybe in the same millisecond.
        QStringList expected{imageId, videoId};
        // The entries are expected in descending id order, so the expected list is sorted that way
        // instead of assuming which id is greater.
        std::sort(expected.begin(), expected.end(), std::greater<QString>());
        QCOMPARE(ids, expected);
        // The full 24 MiB show that the copy ran to its end and was not cut short by the
        // destruction.
        QCOMPARE(readFile(reopened.videoPath(videoId)).size(), 24 * 1048576);
    }
};

GLIMMORA_TEST_MAIN(TestArchiveQueue)
#include "tst_archivequeue.moc"
