/*
 * Checks fileSha256() against QCryptographicHash on real files, and checks that refused paths and
 * cancelled runs give an empty result. Qt Test runs initTestCase() first; it writes the one media
 * file whose path and bytes the later tests share. Those tests only read that file and add entries
 * of their own beside it in the same temporary folder.
 */
#include "app/filehash.h"
#include "support/fifoguard.h"
#include "support/testsession.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace glimmora;

class FileHashTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_bytes;
    QString m_file;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // More than one read piece, and not a multiple of it.
        m_bytes = QByteArray(3 * 1048576 + 17, '\0');
        // Neighbouring bytes differ, beginning 0, 16, 32, 49; the cast keeps the low eight bits.
        for (qsizetype i = 0; i < m_bytes.size(); ++i)
            m_bytes[i] = char((i * 131) >> 3);
        m_file = m_dir.filePath(QStringLiteral("media.mp4"));
        // Closed, and so flushed, when it goes out of scope, before a test hashes the file.
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(m_bytes), m_bytes.size());
    }

    void regularFiles()
    {
        QCOMPARE(fileSha256(m_file), QCryptographicHash::hash(m_bytes, QCryptographicHash::Sha256));
        const QString empty = m_dir.filePath(QStringLiteral("empty"));
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The digest of no bytes is still 32 bytes long, so an empty file stays distinct from a
        // refusal.
        QCOMPARE(fileSha256(empty), QCryptographicHash::hash({}, QCryptographicHash::Sha256));
    }

    // A link is refused at the last component, whatever it points at; the
    // directories above may be links (the user's own layout).
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to the file") << "link";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("directory") << "directory";
        QTest::newRow("missing") << "missing";
        QTest::newRow("fifo") << "fifo";
    }
    void refusals()
    {
        QFETCH(QString, kind);
        // Rows share m_dir, so each kind gets its own name; "missing" matches no branch below and
        // nothing is created.
        const QString path = m_dir.filePath(QStringLiteral("refused-") + kind);
        std::unique_ptr<test::FifoGuard> fifo;
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(m_file, path));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("nothing")), path));
        else if (kind == QLatin1String("directory"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("fifo"))
            fifo = std::make_unique<test::FifoGuard>(path);
        QVERIFY(fileSha256(path).isEmpty());
        // Opening a FIFO to read normally blocks until a writer comes, so the empty result alone
        // is not enough.
        if (fifo)
            QVERIFY(!fifo->hadToRelease());
    }

    void linkedDirectoryAbove()
    {
        // The link points at the folder that holds it, so linked-dir/media.mp4 is m_file reached
        // through a linked parent.
        const QString linked = m_dir.filePath(QStringLiteral("linked-dir"));
        QVERIFY(QFile::link(m_dir.path(), linked));
        QCOMPARE(fileSha256(linked + QStringLiteral("/media.mp4")), fileSha256(m_file));
    }

    void cancelled()
    {
        std::atomic<bool> cancel{true};
        QVERIFY(fileSha256(m_file, &cancel).isEmpty());
        // The same flag, now cleared, must leave the digest as it is without one.
        cancel = false;
        QCOMPARE(fileSha256(m_file, &cancel), fileSha256(m_file));
    }
};

GLIMMORA_TEST_MAIN(FileHashTest)
#include "tst_filehash.moc"
