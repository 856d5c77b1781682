// Shared-link records: the account key and record names, reuse only of a
// sound record of the same account and content, private atomic storage and
// the pruning that keeps the newest records and never touches others.
#include "support/testfiles.h"
#include "support/testsession.h"

#include "share/sharelinkhistory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;

namespace {

// The value shareAccountKey() must give for "pcloud", "eapi.pcloud.com" and "tok", as
// accountKeys() checks. It is a literal of 64 lowercase hex digits, so a change in how the key is
// derived fails here instead of moving along with the code.
const QString accountKey = QStringLiteral("a34e0b28958a54dc9c8b2d00c91d93f2bdb6af2274c6042e6d4adfd7d8498630");
const QUrl sharedUrl(QStringLiteral("https://e.pcloud.link/publink/show?code=XZabc"));

// 32 bytes counting up from the seed: seed 0 gives 00 01 … 1f, seed 1 gives 01 02 … 20. Different
// seeds therefore stand for different contents.
QByteArray contentHash(int seed = 0)
{
    // The bytes start out undefined, so the loop has to write all 32 of them.
    QByteArray hash(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        hash[i] = char(i + seed);
    return hash;
}

} // namespace

// The tests go through path(), store(), read() and prune() of a ShareLinkHistory on a directory of
// their own. A rejected record shows as an empty url from read(), a refused one as false from
// store(). Several tests bypass store() and write the JSON themselves, to get records that store()
// would not produce or file times it would not set.
class ShareLinkHistoryTest : public QObject
{
    Q_OBJECT

private:
    // Owns the folder on disk: assigning a new one in init() deletes the previous folder with
    // everything in it.
    std::unique_ptr<QTemporaryDir> temp;
    // init() only names this path and does not create it. storeAndReuse() and
    // refusedLinksAreNotStored() depend on it being absent; pruningKeepsNewest() makes it itself.
    QString directory;

    // A file that cannot be opened or parsed gives an empty object, so a later comparison of a
    // field fails in the ordinary way.
    QJsonObject recordAt(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // Changes one field and leaves the file name and the other fields alone, so whatever read()
    // does differently afterwards is due to that field.
    void rewrite(const QString& path, const QString& key, const QJsonValue& value) const
    {
        QJsonObject record = recordAt(path);
        record.insert(key, value);
        QVERIFY(test::writeFile(path, QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no record carries over
    // from one to the next.
    void init()
    {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        directory = temp->filePath("shared-links");
    }

    void accountKeys()
    {
        QCOMPARE(shareAccountKey("pcloud", "eapi.pcloud.com", "tok"), accountKey);
        QVERIFY(shareAccountKey("pcloud", "eapi.pcloud.com", "tok2") != accountKey);
        QVERIFY(shareAccountKey("pcloud", "api.pcloud.com", "tok") != accountKey);
        // "eapi.pcloud.co" + "mtok" joins to the same characters as "eapi.pcloud.com" + "tok"; a
        // key made from the plain concatenation would be equal for both.
        QVERIFY(shareAccountKey("pcloud", "eapi.pcloud.co", "mtok") != accountKey); // fields never run together
        // An empty field gives an empty key rather than the hash of an incomplete account; store()
        // in turn refuses an empty key.
        QVERIFY(shareAccountKey("", "eapi.pcloud.com", "tok").isEmpty());
        QVERIFY(shareAccountKey("pcloud", "", "tok").isEmpty());
        QVERIFY(shareAccountKey("pcloud", "eapi.pcloud.com", "").isEmpty());
    }

    void recordNames()
    {
        const ShareLinkHistory history(directory);
        // Pins the file name for a known account and content. If the derivation changed, records
        // already on disk would no longer be found.
        QCOMPARE(history.path(accountKey, contentHash()),
                 directory + "/df0ece12522fdf557f28b9a785cc4b49f1a822eca0d7444dcf96d5875ff8f13f.json");
        // The name is given only for a key of exactly 64 lowercase hex digits and a hash of
        // exactly 32 bytes. One digit short, upper case, 31 bytes or no bytes all give an empty
        // path.
        QVERIFY(history.path(accountKey.left(63), contentHash()).isEmpty());
        QVERIFY(history.path(accountKey.toUpper(), contentHash()).isEmpty());
        QVERIFY(history.path(accountKey, contentHash().left(31)).isEmpty());
        QVERIFY(history.path(accountKey, {}).isEmpty());
        QVERIFY(ShareLinkHistory().directory().endsWith("/shared-links"));
    }

    void storeAndReuse()
    {
        const ShareLinkHistory history(directory);
        QVERIFY(history.read(accountKey, contentHash()).url.isEmpty());
        QVERIFY(!QFileInfo::exists(directory)); // created only by the first record

        // The 789 milliseconds are there to be dropped: the record below holds 12:34:56Z.
        const QDateTime created(QDate(2024, 5, 1), QTime(12, 34, 56, 789), Qt::UTC);
        QVERIFY(history.store(accountKey, contentHash(), sharedUrl, "Bild.png", "9876", created));
        const QString path = history.path(accountKey, contentHash());
        // Directory and file are open to their owner alone.
        QCOMPARE(test::fileMode(directory), 0700);
        QCOMPARE(test::fileMode(path), 0600);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the whole file byte for byte. QJsonObject keeps its keys sorted, which is why
        // "account" comes first and "version" last whatever the order of insertion.
        QCOMPARE(file.readAll(),
                 "{\"account\":\"" + accountKey.toLatin1() + "\",\"content\":\"" + contentHash().toHex()
                     + "\",\"created\":\"2024-05-01T12:34:56Z\",\"fileId\":\"9876\",\"name\":\"Bild.png\","
                       "\"url\":\"https://e.pcloud.link/publink/show?code=XZabc\",\"version\":1}");

        const SharedLink reused = history.read(accountKey, contentHash());
        QCOMPARE(reused.url, sharedUrl);
        QCOMPARE(reused.name, QString("Bild.png"));
        QCOMPARE(reused.fileId, QString("9876"));

        // Other content or another sign-in does not reuse it.
        QVERIFY(history.read(accountKey, contentHash(1)).url.isEmpty());
        // A new token gives another account key, so a fresh sign-in looks for a record under a
        // different name.
        QVERIFY(history.read(shareAccountKey("pcloud", "eapi.pcloud.com", "new-token"), contentHash()).url.isEmpty());

        // A forced new upload replaces the record under the same name.
        const QUrl newer("https://pc.cd/Zz9");
        // Account and content alone decide the path; link, name and file ID do not. The second
        // store() therefore lands on the first record, and one file remains.
        QVERIFY(history.store(accountKey, contentHash(), newer, "Bild (1).png", "9877"));
        QCOMPARE(history.read(accountKey, contentHash()).url, newer);
        QCOMPARE(QDir(directory).entryList(QDir::Files).size(), 1);
    }

    void unsoundRecordsAreIgnored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("version 2") << "version" << QJsonValue(2);
        // Undefined is the mark for "take the field out", which the test function turns into
        // remove().
        QTest::newRow("version missing") << "version" << QJsonValue(QJsonValue::Undefined);
        // The length of 64 is right and only the digits are wrong, so a check of the length alone
        // would let this row through.
        QTest::newRow("content not hex") << "content" << QJsonValue(QString(64, 'g'));
        // A well-formed key, but not the one asked for: the record's own account must match
        // although the file name does.
        QTest::newRow("other account") << "account" << QJsonValue(QString(64, 'b'));
        QTest::newRow("http link") << "url" << QJsonValue("http://e.pcloud.link/publink/show?code=XZabc");
        // Same path and query as the sound link, on another host.
        QTest::newRow("foreign link") << "url" << QJsonValue("https://example.org/publink/show?code=XZabc");
    }

    // Each row starts from a sound record, spoils one field under the unchanged file name and
    // expects read() to return no link.
    void unsoundRecordsAreIgnored()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const ShareLinkHistory history(directory);
        QVERIFY(history.store(accountKey, contentHash(), sharedUrl, "a.png", "1"));
        const QString path = history.path(accountKey, contentHash());
        QJsonObject record = recordAt(path);
        if (value.isUndefined())
            record.remove(key);
        else
            record.insert(key, value);
        QVERIFY(test::writeFile(path, QJsonDocument(record).toJson(QJsonDocument::Compact)));
        QVERIFY(history.read(accountKey, contentHash()).url.isEmpty());
    }

    // Hex digits name the same hash in either letter case: such a record is
    // reused, and it counts toward the limit and is pruned like any other.
    void upperCaseContentIsOneRecord()
    {
        const ShareLinkHistory history(directory);
        QVERIFY(history.store(accountKey, contentHash(), sharedUrl, "a.png", "1"));
        const QString path = history.path(accountKey, contentHash());
        // The file name stays the one made from the hash bytes; only the spelling inside the
        // record changes.
        rewrite(path, "content", QString::fromLatin1(contentHash().toHex().toUpper()));
        QCOMPARE(history.read(accountKey, contentHash()).url, sharedUrl);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // One day back makes this record older than those written below, so pruning must choose
        // it. setFileTime() needs an open file, hence the open() before it.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
        file.close();
        for (int i = 1; i <= ShareLinkHistory::keptRecords; ++i) {
            QByteArray hash = contentHash();
            hash[0] = char(i & 0xff);
            // The high bit keeps these hashes apart from contentHash(), whose second byte is 01: i
            // = 1 starts with 01 80, i = 2048 with 00 88.
            hash[1] = char(0x80 | (i >> 8));
            // "x" is no date, yet the record counts as valid: the age comes from the file's
            // modification time.
            const QJsonObject record{{"version", 1}, {"account", accountKey}, {"content", QString::fromLatin1(hash.toHex())},
                                     {"url", sharedUrl.toString()}, {"name", "a.png"}, {"fileId", "1"}, {"created", "x"}};
            QVERIFY(test::writeFile(history.path(accountKey, hash), QJsonDocument(record).toJson(QJsonDocument::Compact)));
        }
        // The records were written without store(), so nothing has pruned them up to here.
        history.prune();
        QVERIFY(!QFileInfo::exists(path)); // the oldest of 2,049 records
        QCOMPARE(QDir(directory).entryList(QDir::Files).size(), ShareLinkHistory::keptRecords);
    }

    void oversizedRecordIsIgnored()
    {
        const ShareLinkHistory history(directory);
        QVERIFY(history.store(accountKey, contentHash(), sharedUrl, "a.png", "1"));
        // All the fields that read() needs stay correct; only the 16,400 extra characters can make
        // it refuse the record.
        rewrite(history.path(accountKey, contentHash()), "pad", QString(16400, 'x'));
        QVERIFY(history.read(accountKey, contentHash()).url.isEmpty());
        // A name that makes the record too large is not stored at all.
        QVERIFY(!history.store(accountKey, contentHash(2), sharedUrl, QString(16400, 'n'), "1"));
        // Without this the next check would prove nothing, since an empty path does not exist
        // either.
        QVERIFY(history.path(accountKey, contentHash(2)).isEmpty() == false);
        QVERIFY(!QFileInfo::exists(history.path(accountKey, contentHash(2))));
    }

    void refusedLinksAreNotStored()
    {
        const ShareLinkHistory history(directory);
        QVERIFY(!history.store(accountKey, contentHash(), QUrl("http://e.pcloud.link/publink/show?code=X"), "a", "1"));
        QVERIFY(!history.store(accountKey, {}, sharedUrl, "a", "1"));
        QVERIFY(!history.store(QString(), contentHash(), sharedUrl, "a", "1"));
        // The refusal comes before the directory is made, so a rejected link leaves no trace.
        QVERIFY(!QFileInfo::exists(directory));
    }

    void symbolicLinksAreNeitherReadNorWritten()
    {
        const ShareLinkHistory history(directory);
        QVERIFY(history.store(accountKey, contentHash(), sharedUrl, "a.png", "1"));
        const QString path = history.path(accountKey, contentHash());

        // A record replaced by a symbolic link.
        const QString elsewhere = temp->filePath("elsewhere.json");
        QVERIFY(QFile::rename(path, elsewhere));
        // The link leads to a sound record with matching account and content, so the link itself
        // is the only reason left to reject it.
        QVERIFY(QFile::link(elsewhere, path));
        QVERIFY(history.read(accountKey, contentHash()).url.isEmpty());
        QVERIFY(!history.store(accountKey, contentHash(), sharedUrl, "b.png", "2"));
        // Still "a.png": the refused store() of "b.png" did not write through the link.
        QCOMPARE(recordAt(elsewhere).value("name").toString(), QString("a.png"));

        // A record directory that is a symbolic link.
        const QString real = temp->filePath("real");
        QVERIFY(QDir().mkdir(real));
        const QString linked = temp->filePath("linked");
        QVERIFY(QFile::link(real, linked));
        const ShareLinkHistory throughLink(linked);
        QVERIFY(!throughLink.store(accountKey, contentHash(), sharedUrl, "a.png", "1"));
        QVERIFY(QDir(real).isEmpty());
        // A valid record under its right name now lies behind the linked directory; read() must
        // still find nothing, because of the link.
        QVERIFY(QFile::copy(elsewhere, QDir(real).filePath(QFileInfo(path).fileName())));
        QVERIFY(throughLink.read(accountKey, contentHash()).url.isEmpty());
    }

    void pruningKeepsNewest()
    {
        const ShareLinkHistory history(directory);
        QVERIFY(QDir().mkpath(directory));
        // Record i gets base + 10 + i seconds, all of them well before the record that store()
        // adds last.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
        QStringList paths;
        // 2,048 valid records, oldest first.
        for (int i = 0; i < ShareLinkHistory::keptRecords; ++i) {
            QByteArray hash = contentHash();
            // Spreads i over two bytes: 0 gives 00 00, 2047 gives ff 07. None equals
            // contentHash(99), which starts with 63 64.
            hash[0] = char(i & 0xff);
            hash[1] = char(i >> 8);
            const QString path = history.path(accountKey, hash);
            const QJsonObject record{{"version", 1}, {"account", accountKey}, {"content", QString::fromLatin1(hash.toHex())},
                                     {"url", sharedUrl.toString()}, {"name", "a.png"}, {"fileId", "1"}, {"created", "x"}};
            QVERIFY(test::writeFile(path, QJsonDocument(record).toJson(QJsonDocument::Compact)));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(base.addSecs(i + 10), QFileDevice::FileModificationTime));
            paths.append(path);
        }
        // Files that are not valid records, some older than everything.
        const QString foreign = QDir(directory).filePath("notes.json");
        const QString misnamed = QDir(directory).filePath(QString(64, 'a') + ".json");
        QVERIFY(test::writeFile(foreign, "{\"version\":1}"));
        // The content is valid and the name has the form of a record's, but the two do not belong
        // together.
        QVERIFY(QFile::copy(paths.first(), misnamed));
        for (const QString& path : {foreign, misnamed}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Ten seconds older than the oldest valid record: pruning by age alone would take
            // these two files first.
            QVERIFY(file.setFileTime(base, QFileDevice::FileModificationTime));
        }

        // This is valid record 2,049, so store() prunes exactly one. If the two other files
        // counted as well, there would be 2,051 and three would go.
        QVERIFY(history.store(accountKey, contentHash(99), sharedUrl, "new.png", "2"));
        QVERIFY(!QFileInfo::exists(paths.first())); // the oldest valid record went
        for (qsizetype i = 1; i < paths.size(); ++i)
            QVERIFY(QFileInfo::exists(paths[i]));
        QVERIFY(QFileInfo::exists(foreign));
        QVERIFY(QFileInfo::exists(misnamed));
        QCOMPARE(history.read(accountKey, contentHash(99)).name, QString("new.png"));
    }
};

Q_DECLARE_METATYPE(QJsonValue)

GLIMMORA_TEST_MAIN(ShareLinkHistoryTest)
#include "tst_sharelinkhistory.moc"
