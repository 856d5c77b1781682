/*
 * Checks how KdeConfig and KdeConfigGroup read, change and save KDE's ini-style files, using small
 * fixtures whose bytes are spelled out in the tests. Most tests follow one path: put a file into
 * the shared temporary directory, open it, read or change it through a group, call sync(), then
 * compare the bytes on disk or read them back through a second KdeConfig. Changes stay in memory
 * until sync(), so the tests look at the pending state on both sides of that call. Where
 * kdeConfigUsesKConfig() returns true, some expectations on order and layout are relaxed, because
 * KConfig orders groups and keys in its own way.
 */
#include "platform/linux/kdeconfig.h"
#include "platform/linux/kdeconfig_p.h"
#include "support/fifoguard.h"
#include "support/testfiles.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace glimmora;

class TestKdeConfig : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and rows of this object, so files written by one test are still there
    // for the next. Tests that need a path of their own therefore pass a distinct name.
    QTemporaryDir m_dir;
    // Returns the path of a file holding exactly these bytes. Calls without a name all write
    // "fixturerc", so a second such call replaces the first file; a test that needs two files at
    // once has to name them.
    QString fixture(const QByteArray& bytes, const QString& name = QStringLiteral("fixturerc"))
    {
        const QString path = m_dir.filePath(name);
        // QVERIFY leaves the function with a plain return, which does not compile in a function
        // that returns a string, so a failed write ends the whole program instead.
        if (!test::writeFile(path, bytes))
            qFatal("cannot write the fixture");
        return path;
    }

private Q_SLOTS:
    void readsEntries_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QStringList plain{QStringLiteral("Group")};
        QTest::newRow("plain") << QByteArray("[Group]\nkey=value\n") << plain << "key" << "value";
        QTest::newRow("trimmed") << QByteArray("[Group]\n  key  =   value  \n") << plain << "key" << "value";
        // The file holds \s a b \s. Plain blanks at the ends would be trimmed, as the row above
        // shows, so \s protects them: the escape and the blank beside it give two spaces at each
        // end.
        QTest::newRow("escaped spaces") << QByteArray("[Group]\nkey=\\s a b \\s\n") << plain << "key" << "  a b  ";
        QTest::newRow("escapes") << QByteArray("[Group]\nkey=a\\nb\\tc\\\\d\\x41\\x7e\n") << plain << "key"
                                 << "a\nb\tc\\dA~";
        // readEntry() hands \, and \; back with their backslashes. Were they removed here, a
        // separator inside a list item could no longer be told from one between items.
        QTest::newRow("list separators stay") << QByteArray("[Group]\nkey=a\\,b\\;c\n") << plain << "key"
                                              << "a\\,b\\;c";
        // The line is split at the first equals sign, so the value keeps the second one.
        QTest::newRow("value with equals") << QByteArray("[Group]\nkey=a=b\n") << plain << "key" << "a=b";
        QTest::newRow("utf-8") << QByteArray("[Gruppe]\nTitel=Größe – Maß\n") << QStringList{"Gruppe"} << "Titel"
                               << QStringLiteral(u"Größe – Maß");
        // [A][B] is a group inside A, not a continuation of A. The same key in both shows that the
        // values do not mix.
        QTest::newRow("nested group") << QByteArray("[A]\nkey=outer\n[A][B]\nkey=inner\n")
                                      << QStringList{"A", "B"} << "key" << "inner";
        // \x5b and \x5d stand for the square brackets. Written plainly, they would end the group
        // name early.
        QTest::newRow("escaped group name") << QByteArray("[a\\x5bb\\x5d]\nkey=v\n") << QStringList{"a[b]"} << "key"
                                            << "v";
        QTest::newRow("localised entry leaves the plain one") << QByteArray("[G]\nName=Plain\nName[de]=Deutsch\n")
                                                              << QStringList{"G"} << "Name" << "Plain";
        QTest::newRow("localised key kept apart") << QByteArray("[G]\nName=Plain\nName[de]=Deutsch\n")
                                                  << QStringList{"G"} << "Name[de]" << "Deutsch";
        // Asking for Name[de] falls back neither to the plain Name nor to the related Name[de_AT];
        // the result is empty.
        QTest::newRow("missing translation") << QByteArray("[G]\nName=Plain\nName[de_AT]=Wienerisch\n")
                                             << QStringList{"G"} << "Name[de]" << "";
        // The option suffix is not part of the key, so "key" finds the entry. The value comes back
        // as it is written, with $HOME not expanded.
        QTest::newRow("entry options stripped") << QByteArray("[G]\nkey[$e]=$HOME/x\n") << QStringList{"G"} << "key"
                                                << "$HOME/x";
        QTest::newRow("later entry wins") << QByteArray("[G]\nkey=one\nkey=two\n") << QStringList{"G"} << "key"
                                          << "two";
        // [$i] reverses the rule of the row before: once an entry is locked, a later line for the
        // same key in the same file no longer replaces it.
        QTest::newRow("immutable entry wins") << QByteArray("[G]\nkey[$i]=one\nkey=two\n") << QStringList{"G"}
                                              << "key" << "one";
        QTest::newRow("repeated header merges") << QByteArray("[G]\na=1\n[H]\nb=2\n[G]\nc=3\n") << QStringList{"G"}
                                                << "c" << "3";
        QTest::newRow("comment") << QByteArray("# note\n[G]\n# key=no\nkey=yes\n") << QStringList{"G"} << "key"
                                 << "yes";
        QTest::newRow("crlf") << QByteArray("[G]\r\nkey=v\r\n") << QStringList{"G"} << "key" << "v";
        // KConfig gives them to the group before.
        if (!kdeConfigUsesKConfig())
            QTest::newRow("broken header hides its entries") << QByteArray("[G]\nkey=v\n[Broken\nkey=w\n")
                                                             << QStringList{"G"} << "key" << "v";
        // No group comes before the broken header here, so this row expects the same result with
        // and without KConfig, unlike the one above.
        QTest::newRow("entries of a broken header are lost")
            << QByteArray("[Broken\nkey=w\n") << QStringList{"Broken"} << "key" << "";
    }
    void readsEntries()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, group);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const KdeConfig config(fixture(file));
        QVERIFY(config.isReadable());
        // The column holds a path from the outermost group inwards, so {"A", "B"} opens A and then
        // B within it. It needs at least one name, because first() must not be called on an empty
        // list.
        KdeConfigGroup g = config.group(group.first());
        for (qsizetype i = 1; i < group.size(); ++i)
            g = g.group(group.at(i));
        // QString treats null and empty as equal, so the rows expecting "" do not tell an absent
        // entry from an empty one.
        QCOMPARE(g.readEntry(key), expected);
    }

    void readsBooleansAndNumbers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("boolean");
        QTest::addColumn<int>("number");
        // Defaults: true and -7.
        QTest::newRow("true") << QByteArray("true") << true << -7;
        QTest::newRow("False") << QByteArray("False") << false << -7;
        QTest::newRow("off") << QByteArray("off") << false << -7;
        QTest::newRow("no") << QByteArray("NO") << false << -7;
        QTest::newRow("0") << QByteArray("0") << false << 0;
        QTest::newRow("1") << QByteArray("1") << true << 1;
        // The default is true as well, so this row shows just that unknown text does not read as
        // false; for the number, it falls back to -7.
        QTest::newRow("any text") << QByteArray("maybe") << true << -7;
        QTest::newRow("empty") << QByteArray("") << true << -7;
        // The surrounding blanks go before the number is parsed. As a boolean, 16 is true like any
        // row here that is not one of the false words or 0.
        QTest::newRow("number") << QByteArray(" 16 ") << true << 16;
    }
    void readsBooleansAndNumbers()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, boolean);
        QFETCH(int, number);
        const KdeConfig config(fixture("[G]\nkey=" + value + "\n"));
        QCOMPARE(config.group(QStringLiteral("G")).readBool(QStringLiteral("key"), true), boolean);
        QCOMPARE(config.group(QStringLiteral("G")).readInt(QStringLiteral("key"), -7), number);
        // The defaults differ from those used above, false instead of true and 3 instead of -7, so
        // a fixed fallback inside the reader would be noticed.
        QCOMPARE(config.group(QStringLiteral("G")).readBool(QStringLiteral("missing"), false), false);
        QCOMPARE(config.group(QStringLiteral("G")).readInt(QStringLiteral("missing"), 3), 3);
    }

    void listsGroups()
    {
        // The file covers the odd cases at once: an entry before the first header, a group A that
        // exists just through its subgroups, and a group without entries. The leading "top" entry
        // must not add a name to the list.
        const KdeConfig config(fixture("top=1\n[B]\nx=1\n[A][Sub]\ny=2\n[Empty]\n[A][Other]\nz=3\n"));
        if (kdeConfigUsesKConfig()) {
            // KConfig lists groups with entries only, in an order of its own.
            QStringList groups = config.groupList();
            groups.sort();
            QCOMPARE(groups, (QStringList{"A", "B"}));
        } else {
            // File order, with A placed where its first subgroup appears and listed once although
            // two subgroups name it. The empty group is listed here too.
            QCOMPARE(config.groupList(), (QStringList{"B", "A", "Empty"}));
        }
        // hasGroup() is stricter than groupList(): it needs an entry in the group or below it. A
        // qualifies through Sub and Other, whereas Empty does not, even where the list names it.
        QVERIFY(config.hasGroup(QStringLiteral("A")));
        QVERIFY(!config.hasGroup(QStringLiteral("Empty")));
        QVERIFY(!config.hasGroup(QStringLiteral("Missing")));
        QStringList subgroups = config.group(QStringLiteral("A")).groupList();
        if (kdeConfigUsesKConfig())
            subgroups.sort();
        QCOMPARE(subgroups, kdeConfigUsesKConfig() ? (QStringList{"Other", "Sub"}) : (QStringList{"Sub", "Other"}));
        QCOMPARE(config.group(QStringLiteral("B")).keyList(), QStringList{"x"});
    }

    void writesAtomicallyWithEscapes()
    {
        // The directory "new" does not exist yet, so sync() has to create it as well as the file.
        const QString path = m_dir.filePath(QStringLiteral("new/written.rc"));
        {
            KdeConfig config(path);
            KdeConfigGroup group = config.group(QStringLiteral("Odd [name]"));
            // This entry needs escapes on both sides. The equals sign in the key becomes \x3d, or
            // the line would be split there; in the value the outer blanks become \s, the line
            // break \n and the backslash \\.
            QVERIFY(group.writeEntry(QStringLiteral("k=ey"), QStringLiteral(" two\nlines\\ ")));
            QVERIFY(group.writeBool(QStringLiteral("flag"), true));
            KdeConfigGroup nested = group.group(QStringLiteral("Inner"));
            QVERIFY(nested.writeInt(QStringLiteral("n"), 42));
            QVERIFY(config.hasPendingChanges());
            QVERIFY(config.sync());
            QVERIFY(!config.hasPendingChanges());
        }
        // KConfig writes the same escapes, with the keys in an order of its own.
        if (!kdeConfigUsesKConfig())
            QCOMPARE(test::readFile(path), QByteArray("[Odd \\x5bname\\x5d]\n"
                                            "k\\x3dey=\\stwo\\nlines\\\\\\s\n"
                                            "flag=true\n"
                                            "\n"
                                            "[Odd \\x5bname\\x5d][Inner]\n"
                                            "n=42\n"));
        // Qt keeps one hexadecimal digit of permission bits for each class of user, so 0x0077
        // selects group and others. A newly created file must grant them nothing.
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
        const KdeConfig reread(path);
        const KdeConfigGroup group = reread.group(QStringLiteral("Odd [name]"));
        QCOMPARE(group.readEntry(QStringLiteral("k=ey")), QStringLiteral(" two\nlines\\ "));
        QCOMPARE(group.group(QStringLiteral("Inner")).readInt(QStringLiteral("n"), 0), 42);
    }

    void rewriteKeepsWhatItDoesNotTouch()
    {
        // Not UTF-8, options, locales and empty groups survive a rewrite.
        const QByteArray original("lead=1\n\n[G]\nlatin=caf\xe9\nName[de]=Hallo\nkey[$e]=$HOME\nkey2[$i]=fixed\n"
                                  "list=a\\,b\n\n[Empty]\n");
        const QString path = fixture(original);
        KdeConfig config(path);
        // The byte 0xe9 is not valid UTF-8 on its own, so the test does not state which text it
        // decodes to. It remembers what is read now and, with KConfig, compares it after the
        // rewrite.
        const QString latin = config.group(QStringLiteral("G")).readEntry(QStringLiteral("latin"));
        QVERIFY(config.group(QStringLiteral("New")).writeEntry(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(config.sync());
        if (!kdeConfigUsesKConfig()) {
            // Without KConfig the old bytes are kept as they were and the new group is appended
            // after a blank line. Any normalising of untouched lines would show up here.
            QCOMPARE(test::readFile(path), original + "\n[New]\na=b\n");
            return;
        }
        // KConfig rewrites the whole file in its own layout and escapes (an
        // empty group goes); what it holds reads back the same.
        const QByteArray written = test::readFile(path);
        for (const char* line : {"lead=1\n", "Name[de]=Hallo\n", "key[$e]=$HOME\n", "key2[$i]=fixed\n", "[New]\na=b\n"})
            QVERIFY2(written.contains(line), written.constData());
        const KdeConfig reread(path);
        const KdeConfigGroup group = reread.group(QStringLiteral("G"));
        QCOMPARE(group.readEntry(QStringLiteral("latin")), latin);
        QCOMPARE(group.readEntry(QStringLiteral("list")), QStringLiteral("a\\,b"));
        QCOMPARE(group.readEntry(QStringLiteral("key")), QStringLiteral("$HOME"));
        // The [$i] suffix must still work after the rewrite and not just be present as text, so a
        // change to key2 has to be refused.
        QVERIFY(!reread.group(QStringLiteral("G")).writeEntry(QStringLiteral("key2"), QStringLiteral("changed")));
    }

    void syncMergesChangesMadeMeanwhile()
    {
        // The two edits below touch just the group Mine, while the other writer adds to Theirs and
        // creates Later. This lets the test tell a merge from a plain overwrite with the state
        // read at the start.
        const QString path = fixture("[Mine]\nold=1\n[Theirs]\nkeep=1\n");
        KdeConfig config(path);
        QVERIFY(config.group(QStringLiteral("Mine")).writeEntry(QStringLiteral("new"), QStringLiteral("2")));
        QVERIFY(config.group(QStringLiteral("Mine")).deleteEntry(QStringLiteral("old")));
        // Another program writes the file before we sync.
        QVERIFY(test::writeFile(path, "[Mine]\nold=1\n[Theirs]\nkeep=1\nadded=3\n[Later]\nx=y\n"));
        QVERIFY(config.sync());
        const KdeConfig reread(path);
        // The file written in between still had old=1 and no "new". That keyList() yields just
        // "new" shows that both the deletion and the addition were applied to the newer contents.
        QCOMPARE(reread.group(QStringLiteral("Mine")).keyList(), QStringList{"new"});
        QCOMPARE(reread.group(QStringLiteral("Theirs")).readEntry(QStringLiteral("added")), QStringLiteral("3"));
        QCOMPARE(reread.group(QStringLiteral("Later")).readEntry(QStringLiteral("x")), QStringLiteral("y"));
    }

    void deletesGroupsWithSubgroups()
    {
        const QString path = fixture("[A]\nx=1\n[A][B]\ny=2\n[C]\nz=3\n");
        KdeConfig config(path);
        QVERIFY(config.deleteGroup(QStringLiteral("A")));
        // The group is gone for readers of this object before anything is saved. After sync() the
        // file starts directly with [C], without a blank line left from the removed groups.
        QVERIFY(!config.hasGroup(QStringLiteral("A")));
        QVERIFY(config.sync());
        QCOMPARE(test::readFile(path), QByteArray("[C]\nz=3\n"));
    }

    void copiesGroupsBetweenFiles()
    {
        const KdeConfig source(fixture("[Colors:View]\nA=1\n[Colors:View][Inactive]\nB=2\n", "source.rc"));
        // Stale and [Old] have no counterpart in the source. They must be gone afterwards, because
        // copyTo() replaces the destination with its subgroups instead of merging into it.
        const QString targetPath = fixture("[Colors:View]\nStale=x\n[Colors:View][Old]\nC=3\n", "target.rc");
        KdeConfig target(targetPath);
        KdeConfigGroup destination = target.group(QStringLiteral("Colors:View"));
        QVERIFY(source.group(QStringLiteral("Colors:View")).copyTo(destination));
        QVERIFY(target.sync());
        QCOMPARE(test::readFile(targetPath), QByteArray("[Colors:View]\nA=1\n\n[Colors:View][Inactive]\nB=2\n"));
    }

    void refusesChangesToImmutableParts_data()
    {
        // "key" is the entry the write is tried on. The first two rows use a new name, to show
        // that a locked file or group refuses additions too, not just changes to existing entries.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fileImmutable");
        QTest::addColumn<bool>("groupLocked");
        QTest::newRow("immutable file") << QByteArray("[$i]\n[G]\nkey=v\n") << "G" << "other" << true << true;
        QTest::newRow("immutable group") << QByteArray("[G][$i]\nkey=v\n[G][S]\nk=1\n") << "G" << "other"
                                         << false << true;
        // Just one entry is locked, so the group does not count as immutable. Deleting the group
        // must still fail, since that would remove the locked entry with it.
        QTest::newRow("immutable entry") << QByteArray("[G]\nkey[$i]=v\n") << "G" << "key" << false << false;
    }
    void refusesChangesToImmutableParts()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(bool, fileImmutable);
        QFETCH(bool, groupLocked);
        const QString path = fixture(file);
        KdeConfig config(path);
        QCOMPARE(config.isImmutable(), fileImmutable);
        KdeConfigGroup g = config.group(group);
        QVERIFY(!g.writeEntry(key, QStringLiteral("changed")));
        QVERIFY(!g.deleteEntry(QStringLiteral("key")));
        QVERIFY(!config.deleteGroup(group));
        QCOMPARE(g.isImmutable(), groupLocked);
        // The lock reaches down into subgroups, whether S is in the file, as in the second row, or
        // would be created by the write, as in the first.
        if (groupLocked)
            QVERIFY(!g.group(QStringLiteral("S")).writeEntry(QStringLiteral("k"), QStringLiteral("2")));
        QVERIFY(!config.hasPendingChanges());
        // With each change refused there is nothing to save: sync() still reports success and
        // leaves the file byte for byte the same.
        QVERIFY(config.sync());
        QCOMPARE(test::readFile(path), file);
        QCOMPARE(g.readEntry(QStringLiteral("key")), QStringLiteral("v"));
    }

    void neverOverwritesAFileItCouldNotRead()
    {
        // The header and key take 8 bytes, so the file ends up 8 bytes above maxFileSize although
        // the value alone would just fit.
        QByteArray huge("[G]\nkey=");
        huge.append(QByteArray(KdeConfig::maxFileSize, 'x'));
        const QString path = fixture(huge, QStringLiteral("huge.rc"));
        KdeConfig config(path);
        QVERIFY(!config.isReadable());
        // A file that could not be read counts as immutable. That blocks edits at the start,
        // because saving them would put an almost empty file in place of the unread contents.
        QVERIFY(config.isImmutable());
        QVERIFY(!config.group(QStringLiteral("G")).writeEntry(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(config.sync());
        QCOMPARE(QFileInfo(path).size(), huge.size());
    }

    // Nothing but a regular file within the size limit is read, and reading
    // never waits: a FIFO named like KDE's file would otherwise hold up the
    // program's start.
    void refusesWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("directory") << "directory";
        QTest::newRow("device") << "device";
    }
    void refusesWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath(kind + QStringLiteral("-kwinrc"));
        // Stays null for the other kinds, so the check at the end applies to the FIFO alone.
        // Opening a FIFO for reading normally blocks until a writer appears.
        std::unique_ptr<test::FifoGuard> fifo;
        if (kind == QLatin1String("fifo")) {
            fifo = std::make_unique<test::FifoGuard>(path);
            QVERIFY(fifo->isValid());
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // /dev/zero never reaches an end, so a reader that did not look at the file type
            // through the link would go on reading.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        }
        KdeConfig config(path);
        QVERIFY(!config.isReadable());
        QVERIFY(config.groupList().isEmpty());
        QVERIFY(!config.group(QStringLiteral("G")).writeEntry(QStringLiteral("k"), QStringLiteral("v")));
        if (fifo)
            QVERIFY(!fifo->hadToRelease());
    }

    // A configuration kept as a link (dotfile managers do that) is read
    // through it and written to its target, as KDE's own programs do.
    void followsALinkedFile()
    {
        const QString target = fixture("[G]\nkey=old\n", QStringLiteral("linked-target.rc"));
        const QString link = m_dir.filePath(QStringLiteral("linked.rc"));
        QVERIFY(QFile::link(target, link));
        KdeConfig config(link);
        QCOMPARE(config.group(QStringLiteral("G")).readEntry(QStringLiteral("key")), QStringLiteral("old"));
        QVERIFY(config.group(QStringLiteral("G")).writeEntry(QStringLiteral("key"), QStringLiteral("new")));
        QVERIFY(config.sync());
        // Renaming a finished temporary file onto the link's own path would replace the link with
        // a regular file and leave the target at "old". This check and the next rule that out.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(test::readFile(target), QByteArray("[G]\nkey=new\n"));
    }

    // While a KDE program holds "<file>.lock" nothing is written: the sync
    // fails after a bounded wait, says why, and keeps the changes.
    void syncWaitsForKdesLock()
    {
        const QByteArray before("[G]\nkey=v\n");
        const QString path = fixture(before, QStringLiteral("lockedrc"));
        KdeConfig config(path);
        QVERIFY(config.group(QStringLiteral("G")).writeEntry(QStringLiteral("key"), QStringLiteral("w")));
        {
            // A second QLockFile on the same path fails even within one process, so the test can
            // play the other program. Leaving the block destroys the object and releases the lock.
            QLockFile held(path + QStringLiteral(".lock"));
            QVERIFY(held.tryLock(0));
            QString error;
            QVERIFY(!config.sync(&error));
            QCOMPARE(error, path + QStringLiteral(".lock is held by another program"));
            QVERIFY(config.hasPendingChanges());
            QCOMPARE(test::readFile(path), before);
        }
        QString error;
        // The same object tries again without a new writeEntry(), so the "w" that reaches the file
        // must come from the change kept by the failed attempt.
        QVERIFY(config.sync(&error));
        QVERIFY(error.isEmpty());
        QCOMPARE(test::readFile(path), QByteArray("[G]\nkey=w\n"));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
    }

    void failedSyncKeepsChangesPending()
    {
        // The "directory" is a regular file, so nothing can be written below it.
        const QString blocker = fixture("not a directory", QStringLiteral("blocker"));
        // Opening and editing succeed, since a file that does not exist yet is a valid start. The
        // impossible location shows itself at sync(), which must report an error and keep the
        // change.
        KdeConfig config(blocker + QStringLiteral("/inner.rc"));
        QVERIFY(config.group(QStringLiteral("G")).writeEntry(QStringLiteral("k"), QStringLiteral("v")));
        QString error;
        QVERIFY(!config.sync(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(config.hasPendingChanges());
        QCOMPARE(test::readFile(blocker), QByteArray("not a directory"));
    }
};

// The .moc file is included below because the Q_OBJECT class is declared in a .cpp file, and its
// meta-object code has to be compiled together with it.
GLIMMORA_TEST_MAIN(TestKdeConfig)
#include "tst_kdeconfig.moc"
