/*
 * Checks the service that switches a desktop autostart entry on and off, by running it on real
 * files below a temporary directory. A test puts files, directories or links in that tree, asks an
 * AutostartService for its status and lets it switch, then compares bytes, file mode and message.
 * Entries with other keys or values than the service writes must be refused and stay byte for byte
 * as they were. The last tests use a hook that runs before the service commits, to change the
 * entry in the middle of a save; cleanup() takes the hook out again.
 */
#include "app/autostart.h"
#include "app/autostart_p.h"
#include "support/testfiles.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace glimmora;

namespace {

// The keys and values the service writes, in the order it writes them; Hidden is kept apart
// because it alone tells on from off. The first line is 16 bytes long with its line feed, so
// ownHead.mid(16) in the tests below starts at "Type=" and gives the keys without the header.
const QByteArray ownHead = QByteArrayLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Version=1.0\n"
                                             "Name=Glimmora\n"
                                             "Exec=/usr/bin/glimmora --panel\n"
                                             "TryExec=/usr/bin/glimmora\n"
                                             "Icon=glimmora\n"
                                             "Terminal=false\n"
                                             "X-Glimmora-Autostart=true\n");
const QByteArray entryOn = ownHead + "Hidden=false\n";
const QByteArray entryOff = ownHead + "Hidden=true\n";

const QString changedMessage =
    QStringLiteral("Der Autostarteintrag ist verändert oder verknüpft. Vorhandene Dateien bleiben unverändert.");
const QString saveMessage = QStringLiteral(
    "Der Autostarteintrag konnte nicht gespeichert werden. Bitte Schreibrechte und Speicherplatz prüfen.");
const QString meanwhileMessage =
    QStringLiteral("Der Autostarteintrag wurde inzwischen geändert. Bitte die Einstellungen erneut öffnen.");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Grows an entry to exactly size bytes with one long comment line. For an entry of 300 bytes and a
// size of 16384, '#' makes 301, 16082 times 'x' makes 16383, and the line feed makes 16384. The
// entry must end in a line feed, or '#' would join its last line, and must be at least two bytes
// shorter than size.
QByteArray paddedTo(const QByteArray& entry, int size)
{
    QByteArray bytes = entry + '#';
    bytes += QByteArray(size - bytes.size() - 1, 'x');
    return bytes + '\n';
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, or around each row where
// there is data, so no test or row sees files another one left.
class AutostartTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_root; // canonical, so the fixture itself has no links above it

    QString path(const QString& relative) const { return QDir(m_root).filePath(relative); }
    QString entry() const { return path(QStringLiteral("config/autostart/glimmora.desktop")); }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        // canonicalFilePath() gives an empty string for a path that does not exist, so the
        // directory has to be checked first. The service reports its path with links resolved, and
        // the comparisons with entry() need a root that is resolved as well.
        m_root = QFileInfo(m_temp->path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(path(QStringLiteral("config"))));
    }
    void cleanup()
    {
        // The hooks capture locals of a test by reference. Taking the hook out here keeps a later
        // setEnabled() from calling into variables that are gone.
        detail::setAutostartBeforeCommitHookForTesting({});
        m_temp.reset();
    }

    void switchingOnAndOff()
    {
        AutostartService service(path(QStringLiteral("config")));
        QCOMPARE(service.entryPath(), entry());
        AutostartStatus status = service.status();
        QVERIFY(!status.enabled);
        QVERIFY(status.manageable);
        QVERIFY(status.message.isEmpty());

        QString error = QStringLiteral("stale");
        // A missing entry counts as off already, so switching off succeeds without creating even
        // the autostart directory. A successful call also clears the text left in error.
        QVERIFY(service.setEnabled(false, &error));
        QVERIFY(error.isEmpty());
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("config/autostart"))));

        QVERIFY(service.setEnabled(true, &error));
        QCOMPARE(readAll(entry()), entryOn);
        QCOMPARE(test::fileMode(entry()), 0600);
        QVERIFY(service.status().enabled);

        QVERIFY(service.setEnabled(false, nullptr));
        QCOMPARE(readAll(entry()), entryOff);
        status = service.status();
        QVERIFY(!status.enabled && status.manageable);

        // Already in the wanted state: nothing is written.
        QVERIFY(QFile::setPermissions(entry(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ReadGroup));
        // Writing gives the file mode 0600, as checked above, so the added group read bit would be
        // lost in a rewrite. Finding it still set afterwards shows that the file was left alone.
        QVERIFY(service.setEnabled(false, &error));
        QVERIFY(QFile::permissions(entry()) & QFileDevice::ReadGroup);
    }

    // The rows fix what counts as the service's own entry. Line ends, indentation, blank lines,
    // comments and the order of keys may vary; a missing, doubled, extra or altered key may not,
    // and neither may a second group.
    void contents_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("manageable");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("exact, on") << entryOn << true << true;
        QTest::newRow("exact, off") << entryOff << true << false;
        QTest::newRow("no final line feed") << entryOn.chopped(1) << true << true;
        QByteArray crlf = entryOff;
        crlf.replace("\n", "\r\n");
        QTest::newRow("carriage returns") << crlf << true << false;
        QTest::newRow("comments, blank lines, order")
            << QByteArray("# written by hand\n\n[Desktop Entry]\nHidden=false\n# note\n" + ownHead.mid(16)) << true
            << true;
        QTest::newRow("indented lines") << QByteArray("  [Desktop Entry]\n\t" + ownHead.mid(16) + "  Hidden=true  \n")
                                        << true << false;
        QTest::newRow("extra key") << QByteArray(entryOn + "X-KDE-autostart-after=panel\n") << false << false;
        QTest::newRow("changed Exec") << QByteArray(entryOn).replace("--panel", "--capture") << false << false;
        QTest::newRow("translated name") << QByteArray(entryOn + "Name[de]=Glimmora\n") << false << false;
        QTest::newRow("Hidden capitalised") << QByteArray(ownHead + "Hidden=True\n") << false << false;
        QTest::newRow("Hidden missing") << ownHead << false << false;
        QTest::newRow("Hidden twice") << QByteArray(entryOn + "Hidden=false\n") << false << false;
        QTest::newRow("duplicate key") << QByteArray(entryOn + "Icon=glimmora\n") << false << false;
        QTest::newRow("key missing") << QByteArray(entryOn).replace("Terminal=false\n", "") << false << false;
        QTest::newRow("spaces around =") << QByteArray(entryOn).replace("Type=", "Type = ") << false << false;
        QTest::newRow("second group") << QByteArray(entryOn + "[Desktop Action x]\n") << false << false;
        QTest::newRow("group with =") << QByteArray(entryOn + "[a=b]\n") << false << false;
        QTest::newRow("line without =") << QByteArray(entryOn + "garbage\n") << false << false;
        QTest::newRow("empty key") << QByteArray(entryOn + "=value\n") << false << false;
        QTest::newRow("key before header") << QByteArray("Type=Application\n" + entryOn) << false << false;
        QTest::newRow("other header") << QByteArray(entryOn).replace("[Desktop Entry]", "[Desktop Entry ]") << false
                                      << false;
        QTest::newRow("comments only") << QByteArray("# nothing\n\n") << false << false;
        QTest::newRow("empty file") << QByteArray() << false << false;
        // The size limit is inclusive: 16384 bytes are still accepted as an own entry, one byte
        // more is refused. Both files hold the same entry and differ by a single 'x' in the
        // comment line, so size alone decides.
        QTest::newRow("16384 bytes") << paddedTo(entryOn, 16384) << true << true;
        QTest::newRow("16385 bytes") << paddedTo(entryOn, 16385) << false << false;
    }
    void contents()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, manageable);
        QFETCH(bool, enabled);
        QVERIFY(writeAll(entry(), bytes));
        AutostartService service(path(QStringLiteral("config")));
        const AutostartStatus status = service.status();
        QCOMPARE(status.manageable, manageable);
        QCOMPARE(status.enabled, enabled);
        QCOMPARE(status.message, manageable ? QString() : changedMessage);

        if (!manageable) {
            // A file that is not ours is reported and never rewritten.
            for (const bool wanted : {true, false}) {
                QString error;
                // Both directions are tried because a foreign entry is reported as not enabled,
                // and switching it off must still fail instead of counting as already done.
                QVERIFY(!service.setEnabled(wanted, &error));
                QCOMPARE(error, changedMessage);
                QCOMPARE(readAll(entry()), bytes);
            }
        }
    }

    void rewritingKeepsEverythingButTheHiddenLine()
    {
        const QByteArray original = "# keep me\r\n[Desktop Entry]\r\n\r\n" + QByteArray(ownHead.mid(16)).replace("\n", "\r\n")
            + "   Hidden=true\r\n# trailing\r\n";
        QVERIFY(writeAll(entry(), original));
        AutostartService service(path(QStringLiteral("config")));
        QString error;
        QVERIFY(service.setEnabled(true, &error));
        QByteArray expected = original;
        // The Hidden line is written anew in the service's plain form: its three spaces of
        // indentation and its carriage return go, while the other lines keep theirs. The later
        // switch to off then changes just the value in that line.
        expected.replace("   Hidden=true\r\n", "Hidden=false\n");
        QCOMPARE(readAll(entry()), expected);
        QVERIFY(service.status().enabled);
        QVERIFY(service.setEnabled(false, &error));
        QCOMPARE(readAll(entry()), QByteArray(expected).replace("Hidden=false\n", "Hidden=true\n"));
        QCOMPARE(test::fileMode(entry()), 0600);
    }

    // A link is refused at the entry itself or at the autostart directory, but accepted at the
    // configuration directory or above it. The layout names are matched as text in
    // symbolicLinks(), where a name that fits no branch is taken as "home".
    void symbolicLinks_data()
    {
        QTest::addColumn<QString>("layout"); // what to link
        QTest::addColumn<bool>("manageable");
        QTest::newRow("entry is a link") << "entry" << false;
        QTest::newRow("dangling entry link") << "dangling" << false;
        QTest::newRow("autostart is a link") << "autostart" << false;
        QTest::newRow("configuration directory is a link") << "config" << true;
        QTest::newRow("home above it is a link") << "home" << true;
    }
    void symbolicLinks()
    {
        QFETCH(QString, layout);
        QFETCH(bool, manageable);
        QString configDirectory = path(QStringLiteral("config"));
        if (layout == QLatin1String("entry")) {
            QVERIFY(writeAll(path(QStringLiteral("elsewhere/glimmora.desktop")), entryOff));
            QVERIFY(QDir().mkpath(path(QStringLiteral("config/autostart"))));
            QVERIFY(QFile::link(path(QStringLiteral("elsewhere/glimmora.desktop")), entry()));
        } else if (layout == QLatin1String("dangling")) {
            QVERIFY(QDir().mkpath(path(QStringLiteral("config/autostart"))));
            QVERIFY(QFile::link(path(QStringLiteral("missing.desktop")), entry()));
        } else if (layout == QLatin1String("autostart")) {
            QVERIFY(writeAll(path(QStringLiteral("elsewhere/glimmora.desktop")), entryOff));
            // init() left config/autostart unmade, so the link can take that name. Behind it lies
            // a valid entry that is off, so the link alone is the reason for refusing.
            QVERIFY(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("config/autostart"))));
        } else if (layout == QLatin1String("config")) {
            QVERIFY(QFile::link(path(QStringLiteral("config")), path(QStringLiteral("config-link"))));
            configDirectory = path(QStringLiteral("config-link"));
        } else {
            QVERIFY(QDir().mkpath(path(QStringLiteral("real-home/.config"))));
            QVERIFY(QFile::link(path(QStringLiteral("real-home")), path(QStringLiteral("home"))));
            configDirectory = path(QStringLiteral("home/.config"));
        }
        AutostartService service(configDirectory);
        const AutostartStatus status = service.status();
        QCOMPARE(status.manageable, manageable);
        QString error;
        QCOMPARE(service.setEnabled(true, &error), manageable);
        if (manageable) {
            // The entry lands in the directory the link points to.
            const QString real = layout == QLatin1String("config")
                ? entry()
                : path(QStringLiteral("real-home/.config/autostart/glimmora.desktop"));
            QCOMPARE(readAll(real), entryOn);
            // entryPath() names the resolved location, not the path through the link that the
            // service was given.
            QCOMPARE(service.entryPath(), real);
        } else {
            QCOMPARE(error, changedMessage);
            QCOMPARE(readAll(path(QStringLiteral("elsewhere/glimmora.desktop"))),
                     layout == QLatin1String("dangling") ? QByteArray() : entryOff);
            // Writing through the dangling link would have created this file.
            QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing.desktop"))));
        }
    }

    void objectsInTheWay_data()
    {
        QTest::addColumn<QString>("configDirectory");
        QTest::addColumn<QString>("file");      // a regular file placed here
        QTest::addColumn<QString>("directory"); // a directory placed here
        // plain is a regular file, so plain/config can neither exist nor be created. That differs
        // from a directory that is merely missing, which counts as manageable in
        // directoryThatCannotBeCreated().
        QTest::newRow("configuration path below a file") << "plain/config" << "plain" << "";
        QTest::newRow("autostart is a file") << "config" << "config/autostart" << "";
        QTest::newRow("entry is a directory") << "config" << "" << "config/autostart/glimmora.desktop";
    }
    void objectsInTheWay()
    {
        QFETCH(QString, configDirectory);
        QFETCH(QString, file);
        QFETCH(QString, directory);
        if (!file.isEmpty())
            QVERIFY(writeAll(path(file), "not a directory\n"));
        if (!directory.isEmpty())
            QVERIFY(QDir().mkpath(path(directory)));
        AutostartService service(path(configDirectory));
        QCOMPARE(service.status().manageable, false);
        QCOMPARE(service.status().message, changedMessage);
        QString error;
        QVERIFY(!service.setEnabled(true, &error));
        QCOMPARE(error, changedMessage);
        if (!file.isEmpty())
            QCOMPARE(readAll(path(file)), QByteArray("not a directory\n"));
    }

    void directoryThatCannotBeCreated()
    {
        // A name longer than any file system allows: the parent exists, so
        // the entry counts as manageable, but creating it fails.
        AutostartService service(path(QString(300, QLatin1Char('x'))));
        QVERIFY(service.status().manageable);
        QString error;
        QVERIFY(!service.setEnabled(true, &error));
        QCOMPARE(error, saveMessage);
        QVERIFY(!service.status().enabled);
    }

    void changedMeanwhile_data()
    {
        QTest::addColumn<QByteArray>("before"); // empty: no entry at first
        QTest::addColumn<QByteArray>("meanwhile");
        QTest::newRow("created by someone else") << QByteArray() << entryOff;
        // This edit leaves an entry the service could still manage, and the switch is refused all
        // the same: a difference from the bytes found at first is enough, even if the file has not
        // become foreign.
        QTest::newRow("edited by someone else") << entryOff << QByteArray("# edited\n" + entryOff);
        QTest::newRow("replaced by a foreign entry") << entryOff << QByteArray(entryOff + "Comment=mine\n");
    }
    void changedMeanwhile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, meanwhile);
        if (!before.isEmpty())
            QVERIFY(writeAll(entry(), before));
        AutostartService service(path(QStringLiteral("config")));
        detail::setAutostartBeforeCommitHookForTesting([&] { writeAll(entry(), meanwhile); });
        QString error;
        QVERIFY(!service.setEnabled(true, &error));
        QCOMPARE(error, meanwhileMessage);
        QCOMPARE(readAll(entry()), meanwhile);
        // Hidden files are listed too, so that a temporary file with a leading dot would show.
        QCOMPARE(QDir(path(QStringLiteral("config/autostart"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("glimmora.desktop")}); // no temporary file left
    }

    // The planted link leads to a file with the same bytes as the entry it replaces, so comparing
    // contents through the link would find no change. The service has to notice that the entry has
    // become a link, and must neither replace the link nor write to its target.
    void linkPlantedMeanwhile()
    {
        QVERIFY(writeAll(entry(), entryOff));
        QVERIFY(writeAll(path(QStringLiteral("target.desktop")), entryOff));
        AutostartService service(path(QStringLiteral("config")));
        detail::setAutostartBeforeCommitHookForTesting([&] {
            QFile::remove(entry());
            QFile::link(path(QStringLiteral("target.desktop")), entry());
        });
        QString error;
        QVERIFY(!service.setEnabled(true, &error));
        QCOMPARE(error, meanwhileMessage);
        QVERIFY(QFileInfo(entry()).isSymLink());
        QCOMPARE(readAll(path(QStringLiteral("target.desktop"))), entryOff);
    }
};

GLIMMORA_TEST_MAIN(AutostartTest)
#include "tst_autostart.moc"
