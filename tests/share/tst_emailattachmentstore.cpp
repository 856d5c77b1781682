// The e-mail attachment store: private copies with their records, the
// capacity limits, the seven-day pruning that removes only intact copies of
// its own, and the refusals.
#include "support/testfiles.h"
#include "support/testsession.h"

#include "share/emailattachmentstore.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;

namespace {

// Both messages are compared verbatim, so a reworded text in the store needs the same change here.
// A bad name, a missing source or a linked root gives the first. Only the entry and byte limits
// give the second.
const QString generalError = QStringLiteral("Die Datei für das E-Mail-Programm konnte nicht bereitgestellt werden.");
const QString fullError = QStringLiteral("Der lokale Anhangspeicher ist voll. Bitte die Datei speichern und selbst "
                                         "anhängen oder einen Cloud-Link verwenden.");
// Fixed UTC clock handed to the store in place of the current time. Ages are made by adding
// seconds to it, so no test has to wait, and the record's timestamp can be checked literally.
const QDateTime start(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
constexpr qint64 week = 7 * 24 * 3600;

} // namespace

// Tests drive the store through retain(), with a root and a clock of their own. Pruning has no
// call of its own here: a test retains one copy, retains another with a later time, and looks at
// what is left of the first. Some tests change root or source, which is fine because init() sets
// both again.
class EmailAttachmentStoreTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> temp;
    QString root;
    QString source;

    // Gives a null error pointer a throwaway string, so the store always receives a valid one
    // through this helper. The null case is tried directly in refusals().
    QString retain(const QDateTime& now = start, const QString& name = QStringLiteral("Bild.png"),
                   QString* error = nullptr)
    {
        QString ignored;
        return retainEmailAttachment(source, name, error ? error : &ignored, root, now);
    }

    // Lists directories only, hidden ones included. A root that was never created gives an empty
    // list too, so refusals() need not care whether the store made the root before refusing.
    QStringList entries() const
    {
        return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QString recordPath(const QString& copy) const
    {
        return QFileInfo(copy).dir().filePath("attachment.json");
    }

    // Rewrites the record in compact form with one key replaced or added, leaving the other values
    // as the store wrote them. That way a test breaks a single condition at a time. A failed
    // QVERIFY returns from this helper only, not from the calling test.
    void editRecord(const QString& copy, const QString& key, const QJsonValue& value)
    {
        QJsonObject record = QJsonDocument::fromJson(test::readFile(recordPath(copy))).object();
        record.insert(key, value);
        QVERIFY(test::writeFile(recordPath(copy), QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }

private Q_SLOTS:
    void init()
    {
        // Assigning a new directory deletes the previous test's one with everything in it.
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        // Neither "cache" nor "email-attachments" exists yet, so the store has to create the whole
        // path itself.
        root = temp->filePath("cache/email-attachments");
        source = temp->filePath("export.png");
        // The content is 23 bytes long. The record check, the byte limit and the tampering cases
        // all count on that length.
        QVERIFY(test::writeFile(source, "PNG bytes of the export"));
    }

    void retainsPrivateCopyWithRecord()
    {
        // Preset so that the later comparison proves a success leaves the caller's error string
        // alone.
        QString error = "untouched";
        const QString copy = retainEmailAttachment(source, QString::fromUtf8("Bildschirmfoto äöü.png"), &error, root, start);
        QVERIFY(!copy.isEmpty());
        QCOMPARE(error, QString("untouched"));
        const QFileInfo info(copy);
        QCOMPARE(info.fileName(), QString::fromUtf8("Bildschirmfoto äöü.png"));
        const QString id = info.dir().dirName();
        // The directory name doubles as the record's id: 32 lowercase hex digits. Pruning depends
        // on this form, see foreignDirectoriesAreNeverPruned().
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
        QCOMPARE(info.dir().absolutePath(), QDir(root).filePath(id));
        QCOMPARE(test::readFile(copy), QByteArray("PNG bytes of the export"));
        QCOMPARE(test::fileMode(root), 0700);
        QCOMPARE(test::fileMode(info.dir().absolutePath()), 0700);
        QCOMPARE(test::fileMode(copy), 0600);
        QCOMPARE(test::fileMode(recordPath(copy)), 0600);

        const QByteArray raw = test::readFile(recordPath(copy));
        const QJsonObject record = QJsonDocument::fromJson(raw).object();
        // Parsing and writing the record again must give the same bytes, which pins the compact
        // form without extra whitespace.
        QCOMPARE(raw, QJsonDocument(record).toJson(QJsonDocument::Compact));
        QCOMPARE(record.size(), 6);
        QCOMPARE(record.value("kind").toString(), QString("glimmora-email-attachment-v1"));
        QCOMPARE(record.value("id").toString(), id);
        QCOMPARE(record.value("file").toString(), QString::fromUtf8("Bildschirmfoto äöü.png"));
        // The size is stored as a JSON string, not a number. A record with a numeric size no
        // longer counts as the store's own and is not pruned.
        QVERIFY(record.value("bytes").isString());
        QCOMPARE(record.value("bytes").toString(), QString("23"));
        QCOMPARE(record.value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash("PNG bytes of the export", QCryptographicHash::Sha256).toHex()));
        QCOMPARE(record.value("created").toString(), QString("2024-05-01T12:00:00.000Z"));

        // Two hand-offs of the same name live side by side.
        const QString second = retain(start, QString::fromUtf8("Bildschirmfoto äöü.png"));
        QVERIFY(!second.isEmpty() && second != copy);
        QCOMPARE(entries().size(), 2);
    }

    void defaultRootIsTheCache()
    {
        QString error;
        // Leaves out root and time, so the function's default arguments are what is tested here.
        const QString copy = retainEmailAttachment(source, "a.png", &error);
        QVERIFY2(!copy.isEmpty(), qPrintable(error));
        QVERIFY(copy.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/email-attachments/"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("badSource");
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        // The copy and its record share one directory, so a copy with this name would collide with
        // the record.
        QTest::newRow("record name") << "attachment.json" << false;
        QTest::newRow("slash") << "a/b.png" << false;
        QTest::newRow("backslash") << "a\\b.png" << false;
        QTest::newRow("colon") << "a:b.png" << false;
        QTest::newRow("tab") << "a\tb.png" << false;
        // The hex escape ends at the dot, which is no hex digit, so the name holds the single
        // control character 0x7f.
        QTest::newRow("delete") << "a\x7f.png" << false;
        QTest::newRow("empty") << "" << false;
        // 177 letters plus the four characters of ".png" make 181, one more than the store
        // accepts. acceptedLongName() covers the other side with 176 + 4 = 180.
        QTest::newRow("181 characters") << QString(177, 'n') + ".png" << false;
        QTest::newRow("missing source") << "a.png" << true;
    }

    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(bool, badSource);
        if (badSource)
            source = temp->filePath("missing.png");
        QString error;
        QVERIFY(retain(start, name, &error).isEmpty());
        QCOMPARE(error, generalError);
        // A refusal must not leave a half-made entry behind, since it would count towards the
        // entry limit.
        QVERIFY(entries().isEmpty());
        QVERIFY(retainEmailAttachment(source, name, nullptr, root, start).isEmpty()); // a null error is fine
    }

    void acceptedLongName()
    {
        QVERIFY(!retain(start, QString(176, 'n') + ".png").isEmpty());
    }

    // Covers a root that is itself a symbolic link and a root that lies below one. In both cases
    // nothing may be stored at the place the link points to.
    void linkedRootsAreRefused()
    {
        const QString real = temp->filePath("real");
        QVERIFY(QDir().mkpath(real));
        root = temp->filePath("linked-root");
        QVERIFY(QFile::link(real, root));
        QString error;
        QVERIFY(retain(start, "a.png", &error).isEmpty());
        QCOMPARE(error, generalError);
        QVERIFY(QDir(real).isEmpty());

        root = temp->filePath("linked-root/inner");
        QVERIFY(retain(start, "a.png", &error).isEmpty());
        QCOMPARE(error, generalError);
        // The path is created before the refusal, so "inner" does appear in the real directory,
        // but it stays empty.
        QCOMPARE(QDir(real).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"inner"});
        QVERIFY(QDir(real + "/inner").isEmpty());
    }

    void entryLimit()
    {
        QVERIFY(QDir().mkpath(root));
        // Directories the store did not make take up room as well. With 98 of them the first copy
        // brings the count to 99 and the second to 100, and the third is refused.
        for (int i = 0; i < 98; ++i)
            QVERIFY(QDir(root).mkdir(QStringLiteral("unrelated-%1").arg(i)));
        QVERIFY(!retain().isEmpty()); // 99 entries before: accepted
        QCOMPARE(entries().size(), 99);
        QVERIFY(!retain().isEmpty()); // 99 before, 100 after
        QString error;
        QVERIFY(retain(start, "a.png", &error).isEmpty());
        QCOMPARE(error, fullError);
        QCOMPARE(entries().size(), 100);
    }

    void byteLimit()
    {
        const QString filler = root + "/unrelated";
        QVERIFY(QDir().mkpath(filler));
        {
            QFile big(filler + "/sparse.bin");
            QVERIFY(big.open(QIODevice::WriteOnly));
            // The limit is 2 GiB = 2147483648 bytes. The filler is 2147483624 bytes long, so the
            // first 23-byte copy brings the total to 2147483647, one below the limit, and a second
            // copy would pass it. Resizing sets the length without writing the data.
            QVERIFY(big.resize(2147483648LL - 23 - 1));
        }
        // Counting these 100 bytes would already push the first copy over the limit, so its
        // success proves they are skipped.
        QVERIFY(test::writeFile(filler + "/.hidden", QByteArray(100, 'h'))); // hidden files do not count
        QVERIFY(!retain().isEmpty()); // 23 more bytes fit
        QString error;
        QVERIFY(retain(start, "a.png", &error).isEmpty()); // the retained copy now counts too
        QCOMPARE(error, fullError);
    }

    void pruningAge_data()
    {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("removed");
        // 604800 - 60 = 604740 seconds is still too young, while 604800 exactly is old enough: the
        // limit itself counts as expired.
        QTest::newRow("6 days 23:59") << week - 60 << false;
        QTest::newRow("exactly 7 days") << week << true;
        QTest::newRow("a year") << 365 * 24 * 3600LL << true;
    }

    void pruningAge()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, removed);
        const QString old = retain(start);
        QVERIFY(!old.isEmpty());
        // This second call does the pruning, with its own time as "now".
        const QString fresh = retain(start.addSecs(ageSeconds));
        QVERIFY(!fresh.isEmpty());
        QCOMPARE(!QFileInfo::exists(QFileInfo(old).absolutePath()), removed);
        QVERIFY(QFileInfo::exists(fresh));
    }

    void entriesKeptForever_data()
    {
        QTest::addColumn<int>("tamper");
        QTest::newRow("created in the future") << 0;
        QTest::newRow("other kind") << 1;
        QTest::newRow("other id") << 2;
        QTest::newRow("extra file") << 3;
        QTest::newRow("changed size") << 4;
        QTest::newRow("changed bytes, same size") << 5;
        QTest::newRow("record over 4096 bytes") << 6;
        QTest::newRow("numeric bytes") << 7;
        QTest::newRow("record missing") << 8;
    }

    // Each row breaks one condition of an intact copy. The next retain comes 30 days later, so age
    // alone would have removed an untouched copy, and only the tampering can explain why it stays.
    void entriesKeptForever()
    {
        QFETCH(int, tamper);
        const QString copy = retain(start);
        QVERIFY(!copy.isEmpty());
        switch (tamper) {
        // Two years after start is still ahead of the later call's clock at 30 days, so the entry
        // has a negative age.
        case 0: editRecord(copy, "created", start.addYears(2).toString(Qt::ISODateWithMs)); break;
        case 1: editRecord(copy, "kind", "glimmora-email-attachment-v2"); break;
        // Well formed as an id, but different from the name of the directory it lies in.
        case 2: editRecord(copy, "id", QString(32, 'a')); break;
        // The dot makes the file hidden, so the store has to list hidden files to notice it.
        case 3: QVERIFY(test::writeFile(QFileInfo(copy).dir().filePath(".extra"), "x")); break;
        case 4: QVERIFY(test::writeFile(copy, "shorter")); break;
        // Also 23 bytes, so the size still matches and only the SHA-256 gives the change away.
        case 5: QVERIFY(test::writeFile(copy, "PNG bytes of the EXPORT")); break;
        // The padding alone has 4096 characters; with the other keys the record exceeds the limit
        // although it is still valid JSON.
        case 6: editRecord(copy, "pad", QString(4096, 'p')); break;
        case 7: editRecord(copy, "bytes", 23); break;
        case 8: QVERIFY(QFile::remove(recordPath(copy))); break;
        }
        QVERIFY(!retain(start.addSecs(30 * 24 * 3600)).isEmpty());
        QVERIFY(QFileInfo::exists(copy));
    }

    void foreignDirectoriesAreNeverPruned()
    {
        const QString copy = retain(start);
        const QString upper = QDir(root).filePath(QFileInfo(copy).dir().dirName().toUpper());
        QVERIFY(QDir().rename(QFileInfo(copy).absolutePath(), upper));
        // The id is changed to match the upper-case directory name, so the record and its
        // directory agree and only the spelling of the name differs from the store's own.
        editRecord(upper + "/Bild.png", "id", QFileInfo(upper).fileName());
        QVERIFY(!retain(start.addSecs(30 * 24 * 3600)).isEmpty());
        QVERIFY(QFileInfo::exists(upper + "/Bild.png"));
        QCOMPARE(entries().size(), 2); // still counted
    }
};

GLIMMORA_TEST_MAIN(EmailAttachmentStoreTest)
#include "tst_emailattachmentstore.moc"
