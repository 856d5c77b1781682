// The file rules of the archive directory: names, links, targets, sizes and
// the atomic writers.

#include "archive/archivefiles.h"
#include "archivefixture.h"
#include "support/testsession.h"

#include <QImageReader>
#include <QJsonArray>
#include <QTemporaryDir>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace glimmora;
using namespace glimmora::archive;
using namespace glimmora::test;

// Most tests work in a root of their own, with a sibling file or directory outside it that must
// survive untouched. The expected error texts are the German source texts.
class TestArchiveFiles : public QObject {
    Q_OBJECT

private:
    // Removed with the test object, including what the tests place beside their roots.
    QTemporaryDir m_scratch;

    // A fresh directory per test with a real root "archive" in it.
    QString freshRoot()
    {
        // Counts across test functions and data rows, so leftovers of one row cannot reach the
        // next.
        static int counter = 0;
        const QString base = m_scratch.filePath(QString::number(++counter));
        QDir().mkpath(base + QStringLiteral("/archive"));
        // The tests pass the canonical form on, because the rules look at links from the root
        // downwards.
        return canonicalArchiveRoot(base + QStringLiteral("/archive"));
    }

private Q_SLOTS:
    void entryIds_data()
    {
        // The valid form is eight date digits, "T", nine time digits down to the millisecond, a
        // dash and a lower-case UUID without braces.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        const QString uuid = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d");
        QTest::newRow("well formed") << QStringLiteral("20260115T101112123-") + uuid << true;
        QTest::newRow("upper-case digit")
            << QStringLiteral("20260115T101112123-0A1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d") << false;
        QTest::newRow("braces") << QStringLiteral("20260115T101112123-{") + uuid + QLatin1Char('}')
                                << false;
        // One digit short: "10111212" in place of "101112123".
        QTest::newRow("eight time digits") << QStringLiteral("20260115T10111212-") + uuid << false;
        QTest::newRow("empty") << QString() << false;
        // A pattern ending in "$" also matches before a final line break, so this row demands a
        // match of the whole string.
        QTest::newRow("trailing line break")
            << QStringLiteral("20260115T101112123-") + uuid + QLatin1Char('\n') << false;
        QTest::newRow("directory part") << QStringLiteral("../20260115T101112123-") + uuid << false;
    }

    void entryIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(validId(id), valid);
    }

    void newIdsAreValidAndSortByTime()
    {
        const QString first = newEntryId();
        // The stamp in an id counts milliseconds. Two ids from the same millisecond would be
        // ordered by their UUID part, so the test waits until the stamp must differ.
        QTest::qWait(2);
        const QString second = newEntryId();
        QVERIFY(validId(first));
        QVERIFY(validId(second));
        // Plain string comparison is enough because the stamp has a fixed width and runs from year
        // to millisecond.
        QVERIFY(second > first);
    }

    void assetNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // "a" is a valid hexadecimal digit, so 64 of them make a well-formed name, and the rows
        // below each break one rule.
        const QString digits = QString(64, QLatin1Char('a'));
        QTest::newRow("well formed") << QStringLiteral("asset-") + digits + QStringLiteral(".media") << true;
        // Replaces the first digit and keeps the length at 64, so nothing but the letter case can
        // be the reason for the refusal.
        QTest::newRow("upper-case digit")
            << QStringLiteral("asset-A") + digits.mid(1) + QStringLiteral(".media") << false;
        QTest::newRow("63 digits") << QStringLiteral("asset-") + digits.mid(1) + QStringLiteral(".media")
                                   << false;
        QTest::newRow("directory part")
            << QStringLiteral("x/asset-") + digits + QStringLiteral(".media") << false;
        QTest::newRow("trailing line break")
            << QStringLiteral("asset-") + digits + QStringLiteral(".media\n") << false;
    }

    void assetNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isMediaAssetName(name), valid);
    }

    void listedAssets()
    {
        const QString name = QStringLiteral("asset-") + QString(64, QLatin1Char('b')) + QStringLiteral(".media");
        // One good name, the same name behind a path, a number and a repeat: the bad elements are
        // skipped, the repeat is dropped, and one name remains.
        const QJsonObject project{{QStringLiteral("archiveAssets"),
                                   QJsonArray{name, QString(QStringLiteral("../x/") + name), 7, name}}};
        QCOMPARE(archiveAssets(project), QStringList{name});
        // A bare string in place of the array gives an empty list, even though the string itself
        // is a valid name.
        QCOMPARE(archiveAssets(QJsonObject{{QStringLiteral("archiveAssets"), name}}), QStringList());
    }

    // Every kind of object that may stand where the archive expects a plain
    // file or its own root.
    void linkRules_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("path"); // relative to the root
        // Expected result of noLinksInside(), which judges the way from the root down to the path.
        QTest::addColumn<bool>("linkFree");
        // Expected result of safeFile(), which judges just the object at the path itself. The last
        // two rows differ in the two columns and show that neither check replaces the other.
        QTest::addColumn<bool>("fileTarget");
        // A file that does not exist yet has to pass, or nothing new could be written.
        QTest::newRow("missing file") << "" << "a.png" << true << true;
        QTest::newRow("regular file") << "file" << "a.png" << true << true;
        QTest::newRow("directory") << "dir" << "a.png" << true << false;
        QTest::newRow("link to a file") << "filelink" << "a.png" << false << false;
        QTest::newRow("dangling link") << "dangling" << "a.png" << false << false;
        // "a.png" links to a directory outside. The last component "inner" is no link and does not
        // exist there, so safeFile() accepts it while noLinksInside() finds the link above it.
        QTest::newRow("below a linked directory") << "dirlink" << "a.png/inner" << false << true;
        // safeFile() is not told the root, so a plain missing file elsewhere passes; the
        // containment check is what refuses it.
        QTest::newRow("outside the root") << "" << "../elsewhere.png" << false << true;
    }

    void linkRules()
    {
        QFETCH(QString, setup);
        QFETCH(QString, path);
        QFETCH(bool, linkFree);
        QFETCH(bool, fileTarget);
        const QString root = freshRoot();
        const QString target = QDir(root).filePath(QStringLiteral("a.png"));
        const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/outside");
        QVERIFY(writeFileAndFolders(outside + QStringLiteral("/file"), "outside"));
        if (setup == QLatin1String("file"))
            QVERIFY(writeFileAndFolders(target, "x"));
        else if (setup == QLatin1String("dir"))
            QVERIFY(QDir().mkpath(target));
        else if (setup == QLatin1String("filelink"))
            QVERIFY(QFile::link(outside + QStringLiteral("/file"), target));
        else if (setup == QLatin1String("dangling"))
            QVERIFY(QFile::link(outside + QStringLiteral("/none"), target));
        else if (setup == QLatin1String("dirlink"))
            QVERIFY(QFile::link(outside, target));
        // Resolves the ".." in text, so "../elsewhere.png" becomes a sibling of the root before
        // the checks see it.
        const QString full = QDir::cleanPath(QDir(root).filePath(path));
        QCOMPARE(noLinksInside(root, full), linkFree);
        QCOMPARE(safeFile(full), fileTarget);
    }

    // A home directory or data directory reached through a link must not make
    // the archive refuse to work: only the root and what lies below count.
    void linkAboveTheRootIsAccepted()
    {
        const QString base = m_scratch.filePath(QStringLiteral("linkedhome"));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/real/data/archive")));
        QVERIFY(QFile::link(base + QStringLiteral("/real"), base + QStringLiteral("/home")));
        const QString root = canonicalArchiveRoot(base + QStringLiteral("/home/data/archive"));
        // The link "home" above the root is resolved away, so later checks meet none on their way.
        QCOMPARE(root, QFileInfo(base + QStringLiteral("/real/data/archive")).canonicalFilePath());
        QString error;
        QVERIFY2(ensureRoot(root, &error), qPrintable(error));
        QVERIFY(safeRoot(root));
        QVERIFY(noLinksInside(root, root + QStringLiteral("/x.png")));
        QVERIFY(writeObject(root, root + QStringLiteral("/x.json"), {{QStringLiteral("a"), 1}}));
    }

    void rootRules_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("safe");
        QTest::newRow("real directory") << "dir" << true;
        // The path leads to a real directory, so the ".." in it is the reason for the refusal.
        QTest::newRow("parent component") << "dotdot" << false;
        QTest::newRow("root is a link") << "link" << false;
        QTest::newRow("regular file in the way") << "file" << false;
    }

    void rootRules()
    {
        QFETCH(QString, setup);
        QFETCH(bool, safe);
        const QString base = QFileInfo(freshRoot()).absolutePath();
        QString root = base + QStringLiteral("/archive");
        if (setup == QLatin1String("dotdot")) {
            root = base + QStringLiteral("/archive/sub/..");
        } else if (setup == QLatin1String("link")) {
            root = base + QStringLiteral("/linked");
            QVERIFY(QFile::link(base + QStringLiteral("/archive"), root));
            // The row expects this root to be refused, so canonicalArchiveRoot() must not swap a
            // link at the root itself for its target. It resolves links above the root, as the
            // test before shows.
            root = canonicalArchiveRoot(root);
        } else if (setup == QLatin1String("file")) {
            root = base + QStringLiteral("/plain");
            QVERIFY(writeFileAndFolders(root, "not a directory"));
        }
        // Creates the "sub" that the "dotdot" row steps through. Without it that row could fail
        // for a missing directory instead of for its "..".
        QDir().mkpath(base + QStringLiteral("/archive/sub"));
        QCOMPARE(safeRoot(root), safe);
        QString error;
        QCOMPARE(ensureRoot(root, &error), safe);
        if (safe) {
            QVERIFY(error.isEmpty());
            // Access for the owner alone (0700), as the archive is private.
            QCOMPARE(mode(root), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } else {
            QCOMPARE(error, QStringLiteral("Das private Aufnahmearchiv kann nicht sicher geöffnet werden: %1")
                                .arg(root));
        }
    }

    void thumbnailScaling_data()
    {
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("stored");
        // Pictures are fitted into 960 by 640 with their proportions kept. The width decides here:
        // 960 / 4000 = 0.24, and 1000 * 0.24 = 240.
        QTest::newRow("wide") << QSize(4000, 1000) << QSize(960, 240);
        // Smaller pictures keep their size and are not enlarged.
        QTest::newRow("fits") << QSize(300, 200) << QSize(300, 200);
        // The height decides: 640 / 3000 is about 0.2133, which turns a width of 1000 into 213.
        QTest::newRow("tall") << QSize(1000, 3000) << QSize(213, 640);
    }

    void thumbnailScaling()
    {
        QFETCH(QSize, input);
        QFETCH(QSize, stored);
        const QString root = freshRoot();
        const QString path = root + QStringLiteral("/t.png");
        QImage image(input, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(writeThumbnail(root, path, image));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), stored);
        QCOMPARE(mode(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A null image is refused, and the next line checks that the thumbnail written before is
        // still there.
        QVERIFY(!writeThumbnail(root, path, QImage()));
        QCOMPARE(QImageReader(path).size(), stored);
    }

    void writersRefuseLinkedTargets()
    {
        const QString root = freshRoot();
        const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/outside.json");
        QVERIFY(writeFileAndFolders(outside, "keep"));
        const QString linked = root + QStringLiteral("/linked.json");
        // The link lies inside the root but leads out of it, so writing through it would change a
        // foreign file.
        QVERIFY(QFile::link(outside, linked));
        QVERIFY(!writeObject(root, linked, {{QStringLiteral("a"), 1}}));
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(!writeThumbnail(root, linked, image));
        QCOMPARE(readFile(outside), QByteArray("keep"));
        // The link itself must stay too: the writers refuse the target and do not replace the link
        // by a file.
        QVERIFY(QFileInfo(linked).isSymLink());

        const QString directory = root + QStringLiteral("/dir.json");
        QVERIFY(QDir().mkpath(directory));
        QVERIFY(!writeObject(root, directory, {{QStringLiteral("a"), 1}}));
        QVERIFY(QFileInfo(directory).isDir());
    }

    void writeObjectReplacesAtomicallyAndPrivately()
    {
        const QString root = freshRoot();
        const QString path = root + QStringLiteral("/m.json");
        QVERIFY(writeFileAndFolders(path, "old"));
        // The old file is readable by others. The new one must end up with owner access alone and
        // not take over this mode.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadOther));
        const QJsonObject object{{QStringLiteral("version"), 1}, {QStringLiteral("text"), QStringLiteral("ä")}};
        QVERIFY(writeObject(root, path, object));
        // Compares the bytes, so it also fixes the compact form and the UTF-8 encoding of the "ä".
        QCOMPARE(readFile(path), json(object));
        QCOMPARE(mode(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void readObjectCaps_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("exactly at the limit") << "limit" << true;
        QTest::newRow("one byte over") << "over" << false;
        QTest::newRow("link to an object") << "link" << false;
        QTest::newRow("array document") << "array" << false;
        QTest::newRow("broken JSON") << "broken" << false;
        QTest::newRow("directory") << "dir" << false;
    }

    void readObjectCaps()
    {
        QFETCH(QString, setup);
        QFETCH(bool, parsed);
        const QString root = freshRoot();
        const QString path = root + QStringLiteral("/object.json");
        const QByteArray head = "{\"version\":1,\"pad\":\"";
        const QByteArray tail = "\"}";
        // The padding fills what head and tail leave, so the file has exactly MetadataLimit bytes.
        const QByteArray exact = head + QByteArray(MetadataLimit - head.size() - tail.size(), 'x') + tail;
        if (setup == QLatin1String("limit"))
            QVERIFY(writeFileAndFolders(path, exact));
        else if (setup == QLatin1String("over"))
            QVERIFY(writeFileAndFolders(path, head + QByteArray(MetadataLimit - head.size() - tail.size() + 1, 'x') + tail));
        else if (setup == QLatin1String("link")) {
            // The target is a good object inside the same root; the refusal is therefore about the
            // link and not about where it leads.
            QVERIFY(writeFileAndFolders(root + QStringLiteral("/real.json"), "{\"version\":1}"));
            QVERIFY(QFile::link(root + QStringLiteral("/real.json"), path));
        } else if (setup == QLatin1String("array"))
            QVERIFY(writeFileAndFolders(path, "[1]"));
        else if (setup == QLatin1String("broken"))
            QVERIFY(writeFileAndFolders(path, "{\"version\":"));
        else if (setup == QLatin1String("dir"))
            QVERIFY(QDir().mkpath(path));
        const QJsonObject object = readObject(root, path, MetadataLimit);
        // A refused file gives an empty object, whose missing "version" reads as 0. The good files
        // carry 1, so the two cases cannot be confused.
        QCOMPARE(object.value(QStringLiteral("version")).toInt(), parsed ? 1 : 0);
    }

    void tagRules_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("cleaned");
        // Spaces around a tag are trimmed first, so "  Urlaub " and "Urlaub" become repeats and
        // one stays. The blank is dropped, and "urlaub" is kept because case counts.
        QTest::newRow("padding, repeats and blanks")
            << QStringList{QStringLiteral("  Urlaub "), QStringLiteral("Urlaub"), QString(), QStringLiteral("urlaub")}
            << true << QStringList{QStringLiteral("Urlaub"), QStringLiteral("urlaub")};
        // 130 units with its two spaces, so the limit has to be applied after trimming.
        QTest::newRow("128 units after trimming")
            << QStringList{QStringLiteral(" ") + QString(128, QLatin1Char('t')) + QStringLiteral(" ")} << true
            << QStringList{QString(128, QLatin1Char('t'))};
        QTest::newRow("129 units") << QStringList{QString(129, QLatin1Char('t'))} << false << QStringList();
        QTest::newRow("tab inside") << QStringList{QStringLiteral("a\tb")} << false << QStringList();
        QStringList many;
        // One bad tag or one tag too many refuses the list as a whole; it is not cut down to what
        // would fit.
        for (int i = 0; i < 65; ++i)
            many.append(QStringLiteral("t%1").arg(i));
        QTest::newRow("65 tags") << many << false << QStringList();
    }

    void tagRules()
    {
        QFETCH(QStringList, tags);
        QFETCH(bool, accepted);
        QFETCH(QStringList, cleaned);
        QStringList out;
        QCOMPARE(normalizeTags(tags, &out), accepted);
        // After a refusal the output is left unchecked, so callers should not rely on its content
        // then.
        if (accepted)
            QCOMPARE(out, cleaned);
    }

    void directoryHandleStaysInside()
    {
        const QString root = freshRoot();
        const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/outside.json");
        QVERIFY(writeFileAndFolders(outside, "{\"version\":1}"));
        QVERIFY(writeFileAndFolders(root + QStringLiteral("/inside.json"), "{\"version\":1}"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/real.video")));
        // This link stays within the root and is refused all the same: child() takes real
        // directories, wherever a link may lead.
        QVERIFY(QFile::link(root + QStringLiteral("/real.video"), root + QStringLiteral("/linked.video")));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/linked.json")));
        const DirectoryHandle dir = DirectoryHandle::openRoot(root);
        QVERIFY(dir.isValid());
        QCOMPARE(dir.readObject(QStringLiteral("inside.json"), MetadataLimit).value("version").toInt(), 1);
        QVERIFY(dir.readObject(QStringLiteral("linked.json"), MetadataLimit).isEmpty());
        // A name handed to the handle must be a plain entry of that directory. This one would
        // otherwise reach an existing, valid object outside.
        QVERIFY(dir.readObject(QStringLiteral("../outside.json"), MetadataLimit).isEmpty());
        QVERIFY(dir.child(QStringLiteral("real.video")).isValid());
        QVERIFY(!dir.child(QStringLiteral("linked.video")).isValid());
        QVERIFY(!dir.child(QStringLiteral("..")).isValid());
        // -1 stands for "no regular file", which keeps it apart from an empty file of size 0.
        QCOMPARE(dir.regularFileSize(QStringLiteral("linked.json")), qint64(-1));
        QVERIFY(!DirectoryHandle::openRoot(root + QStringLiteral("/linked.video")).isValid());
    }

    void treeRemovalNeverFollowsLinks()
    {
        const QString root = freshRoot();
        const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/kept");
        QVERIFY(writeFileAndFolders(outside + QStringLiteral("/file"), "kept"));
        const QString tree = root + QStringLiteral("/.trash-") + QString(32, QLatin1Char('0'));
        QVERIFY(writeFileAndFolders(tree + QStringLiteral("/a/b"), "x"));
        // The link sits one level down, so the removal meets it while descending. It must delete
        // the link and not enter the directory behind it.
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/a/link")));
        QVERIFY(removeTreeInside(root, tree));
        QVERIFY(!QFileInfo::exists(tree));
        QCOMPARE(readFile(outside + QStringLiteral("/file")), QByteArray("kept"));
        // The root itself is no tree inside the root, so it is refused.
        QVERIFY(!removeTreeInside(root, root));
    }

    // A staging directory nested far deeper than a path may be long, with a
    // file on every level and a link out of the archive at the bottom:
    // built, and removed, through directory handles only.
    void deepTreeIsRemovedWhole()
    {
        const QString root = freshRoot();
        const QString outside = QFileInfo(root).absolutePath() + QStringLiteral("/kept");
        QVERIFY(writeFileAndFolders(outside + QStringLiteral("/file"), "kept"));
        const QString tree = root + QStringLiteral("/.write-Deep01");
        QVERIFY(QDir().mkpath(tree));
        const QByteArray level(40, 'd');
        // With a PATH_MAX of 4096 this gives 2 * 4096 / 40 = 204 levels. Each adds 41 bytes with
        // its slash, about 8364 in all, so no single path can name the bottom.
        const int depth = 2 * PATH_MAX / level.size();
        // The top is still short enough to be opened by path; from here on each step is relative
        // to the descriptor of the level above.
        int fd = ::open(QFile::encodeName(tree).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        for (int i = 0; i < depth; ++i) {
            const int file = ::openat(fd, "part", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            QVERIFY(file >= 0);
            ::close(file);
            QCOMPARE(::mkdirat(fd, level.constData(), 0700), 0);
            // The next level is opened before the current one is closed, as it can be reached
            // through that descriptor alone. At most two levels are open at a time, so the depth
            // does not use up descriptors.
            const int below = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = below;
            QVERIFY(fd >= 0);
        }
        // Placed at the very bottom, so a removal that follows links would reach the kept
        // directory only after the whole descent.
        QCOMPARE(::symlinkat(QFile::encodeName(outside).constData(), fd, "out"), 0);
        ::close(fd);

        // Has to clear the file and the subdirectory on each level, since a directory can be
        // removed only once it is empty.
        QVERIFY(removeTreeInside(root, tree));
        QVERIFY(!QFileInfo::exists(tree));
        QCOMPARE(readFile(outside + QStringLiteral("/file")), QByteArray("kept"));
    }
};

GLIMMORA_TEST_MAIN(TestArchiveFiles)
#include "tst_archivefiles.moc"
