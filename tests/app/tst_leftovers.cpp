// What a crash leaves behind and what the next start does with it: records
// of work folders and recordings, the proof that a record's owners ended,
// and which folders the next start may remove.

#include "app/leftovers.h"
#include "app/leftovers_p.h"
#include "support/testsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace glimmora;
using namespace glimmora::leftovers;
namespace owners = glimmora::leftovers::detail;

namespace {

// A process that has ended, named as a record of it would name it.
owners::Owner endedOwner()
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")});
    if (!process.waitForStarted(10000))
        return {};
    owners::Owner owner = owners::ownerOf(process.processId());
    process.closeWriteChannel();
    process.waitForFinished(10000);
    return owner;
}

bool makeFile(const QString& path, const QByteArray& content = QByteArrayLiteral("data"))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList records()
{
    return QDir(directory()).entryList({QStringLiteral("*.json")}, QDir::Files);
}

} // namespace

class LeftoversTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

private Q_SLOTS:
    void init()
    {
        QDir(m_root.filePath(QStringLiteral("records"))).removeRecursively();
        setDirectory(m_root.filePath(QStringLiteral("records")));
    }
    void cleanupTestCase() { setDirectory(QString()); }

    void ownersAreTold()
    {
        const owners::Owner self = owners::ownerOf(::getpid());
        QVERIFY(!self.started.isEmpty());
        QVERIFY(owners::alive(self));
        const owners::Owner ended = endedOwner();
        QVERIFY(!ended.started.isEmpty());
        QVERIFY(!owners::alive(ended));
        // The same number with another start time is another process.
        owners::Owner reused = self;
        reused.started += QLatin1Char('1');
        QVERIFY(!owners::alive(reused));
        owners::Owner otherBoot = self;
        otherBoot.boot = QStringLiteral("00000000-0000-0000-0000-000000000000");
        QVERIFY(!owners::alive(otherBoot));
    }

    // A work folder of an ended run goes only while it is provably the one
    // recorded; its record goes in any case.
    void staleWorkFolders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shape"); // "folder", "link", "file"
        QTest::addColumn<bool>("ownerEnded");
        QTest::addColumn<bool>("removed");
        QTest::newRow("left by an ended run") << ".glimmora-video-a1B2c3" << "folder" << true << true;
        QTest::newRow("still in use") << ".glimmora-video-a1B2c3" << "folder" << false << false;
        QTest::newRow("another name") << "photos" << "folder" << true << false;
        QTest::newRow("a longer name") << ".glimmora-video-a1B2c3d" << "folder" << true << false;
        QTest::newRow("a link in its place") << ".glimmora-video-a1B2c3" << "link" << true << false;
        QTest::newRow("a file in its place") << ".glimmora-video-a1B2c3" << "file" << true << false;
    }
    void staleWorkFolders()
    {
        QFETCH(QString, name);
        QFETCH(QString, shape);
        QFETCH(bool, ownerEnded);
        QFETCH(bool, removed);
        QTemporaryDir target;
        const QString path = target.filePath(name);
        const QString elsewhere = target.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(makeFile(elsewhere + QStringLiteral("/keep.txt")));
        if (shape == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(makeFile(path + QStringLiteral("/encoded.mp4"), QByteArray(4096, 'x')));
        } else if (shape == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            QVERIFY(makeFile(path));
        }
        const owners::Owner owner = ownerEnded ? endedOwner() : owners::ownerOf(::getpid());
        QVERIFY(!owners::writeRecord(LeftoverRecord::Kind::WorkFolder, path, owner).isEmpty());

        QCOMPARE(removeStaleWorkFolders(), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/keep.txt")));
        QCOMPARE(records().size(), ownerEnded ? 0 : 1);
    }

    // A work folder is recorded while it exists and no longer once it went.
    void recordedTemporaryDir()
    {
        QTemporaryDir target;
        QString path;
        {
            RecordedTemporaryDir folder(target.filePath(QStringLiteral(".glimmora-video-XXXXXX")));
            QVERIFY(folder.isValid());
            path = folder.path();
            QCOMPARE(records().size(), 1);
            // This run is alive: its folder stays.
            QCOMPARE(removeStaleWorkFolders(), 0);
            QVERIFY(QFileInfo(path).isDir());
        }
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(records(), QStringList());
    }

    // A recording whose outcome was never delivered: the helper's finished
    // file, else its kept partial file, is offered once; nothing while the
    // program or its helper still runs.
    void interruptedRecordings_data()
    {
        QTest::addColumn<QByteArray>("target"); // content, or "-" for none
        QTest::addColumn<bool>("partial");
        QTest::addColumn<bool>("helperRuns");
        QTest::addColumn<QString>("offered");   // "target", "partial" or ""
        QTest::newRow("finished by the helper") << QByteArray("video") << false << false << "target";
        QTest::newRow("only a partial file") << QByteArray() << true << false << "partial";
        QTest::newRow("nothing recorded") << QByteArray() << false << false << "";
        QTest::newRow("the helper still finishes it") << QByteArray() << true << true << "";
    }
    void interruptedRecordings()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, partial);
        QFETCH(bool, helperRuns);
        QFETCH(QString, offered);
        QTemporaryDir videos;
        const QString file = videos.filePath(QStringLiteral("Glimmora-2026-12-17-04-00-00-abcdef12.mp4"));
        QVERIFY(makeFile(file, target));
        const QString partialFile = file + QStringLiteral(".partial-0123456789abcdef.ts");
        if (partial)
            QVERIFY(makeFile(partialFile, QByteArray(188 * 10, 'G')));
        const owners::Owner helper = helperRuns ? owners::ownerOf(::getpid()) : endedOwner();
        QVERIFY(!owners::writeRecord(LeftoverRecord::Kind::Recording, file, endedOwner(), helper).isEmpty());

        const QList<InterruptedRecording> found = takeInterruptedRecordings();
        if (offered.isEmpty()) {
            QVERIFY(found.isEmpty());
        } else {
            QCOMPARE(found.size(), 1);
            QCOMPARE(found.first().target, file);
            QCOMPARE(found.first().partial, offered == QLatin1String("partial") ? partialFile : QString());
        }
        QCOMPARE(records().size(), helperRuns ? 1 : 0);
        // Nothing is removed: the files are the user's.
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(QFileInfo::exists(partialFile), partial);
        QVERIFY(takeInterruptedRecordings().isEmpty());
    }

    // Once a recording is delivered its record is gone.
    void deliveredRecordingLeavesNoRecord()
    {
        QTemporaryDir videos;
        {
            LeftoverRecord record(LeftoverRecord::Kind::Recording, videos.filePath(QStringLiteral("a.mp4")));
            QVERIFY(record.isActive());
            record.setHelper(::getpid());
            QCOMPARE(records().size(), 1);
            record.release();
            QCOMPARE(records(), QStringList());
        }
        QCOMPARE(records(), QStringList());
    }
};

GLIMMORA_TEST_MAIN(LeftoversTest)

#include "tst_leftovers.moc"
