// The pieces the three share dialogs have in common: the upload progress
// shown on their bars, and the streamed file digest behind the reuse of a
// stored attachment.
#include "support/testsession.h"

#include "app/filehash.h"
#include "share/sharedialogsupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;

// Two independent checks: a table of byte counts run through showTransferProgress on a real
// QProgressBar, and fileSha256 compared with a digest computed in memory.
class ShareDialogSupportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transferProgress_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("half") << qint64(50) << qint64(100) << 100 << 50;
        // 2 * 100 / 3 is 66.67, so 66 shows that the fraction is dropped and not rounded to 67.
        QTest::newRow("rounded down") << qint64(2) << qint64(3) << 100 << 66;
        QTest::newRow("more than the total") << qint64(5000) << qint64(100) << 100 << 100;
        QTest::newRow("negative sent count") << qint64(-7) << qint64(100) << 100 << 0;
        // Both counts are beyond the range of a 32-bit int, so the percentage has to be worked out
        // in 64 bits.
        QTest::newRow("large file") << qint64(3000000000) << qint64(4000000000) << 100 << 75;
        // A range of 0 to 0 makes QProgressBar show its busy indicator. The -1 only fills the
        // column, since the value is not compared when the maximum is 0.
        QTest::newRow("unknown total") << qint64(10) << qint64(0) << 0 << -1;
        QTest::newRow("negative total") << qint64(10) << qint64(-1) << 0 << -1;
    }

    void transferProgress()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QProgressBar bar;
        bar.setRange(0, 100);
        // Starting from 10 makes sure that an expected 0 was really set by the call.
        bar.setValue(10);
        showTransferProgress(&bar, sent, total);
        QCOMPARE(bar.minimum(), 0);
        QCOMPARE(bar.maximum(), maximum);
        if (maximum > 0)
            QCOMPARE(bar.value(), value);
    }

    void digestStreamsTheWholeFile()
    {
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("big.bin"));
        // 17 bytes past 3 MiB leaves a short tail, so a reader that handles only full blocks would
        // give another digest.
        QByteArray bytes(3 * 1048576 + 17, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        // Closing flushes the buffered bytes, which fileSha256 needs because it opens the path
        // itself.
        file.close();
        QCOMPARE(fileSha256(path), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        QVERIFY(fileSha256(directory.filePath(QStringLiteral("missing"))).isEmpty());
        QVERIFY(fileSha256(directory.path()).isEmpty());
    }
};

GLIMMORA_TEST_MAIN(ShareDialogSupportTest)
#include "tst_sharedialogsupport.moc"
