/*
 * Tests two guards against symbolic links on a real directory tree. noSymlinks judges a whole path
 * and rejects a link in any component, while readRegularFileNoFollow reads a file up to a size
 * limit and refuses a link only at the last component. initTestCase builds the tree for the path
 * tests below a temporary root, and boundedRead adds its own files on first use. The data rows
 * hold paths relative to that root, which path() makes absolute.
 */
#include "app/nosymlinks.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace glimmora;

class NoSymlinksTest : public QObject
{
    Q_OBJECT

private:
    // Owns the tree on disk and removes it when the test object is destroyed.
    QTemporaryDir m_temp;
    QString m_root;

    QString path(const QString& relative) const { return QDir(m_root).filePath(relative); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // The temporary directory may itself lie behind a link. Without the canonical form, every
        // row that expects true would then fail.
        m_root = QFileInfo(m_temp.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(path(QStringLiteral("real/inner"))));
        QFile file(path(QStringLiteral("real/inner/file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // QFile::link takes the target first and the name of the new link second.
        QVERIFY(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("dirlink"))));
        QVERIFY(QFile::link(path(QStringLiteral("real/inner/file")), path(QStringLiteral("real/inner/filelink"))));
        // The target is never created, so the link exists while QFileInfo::exists() on it would
        // say no.
        QVERIFY(QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("real/dangling"))));
    }

    void paths_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("expected");
        QTest::newRow("plain file") << "real/inner/file" << true;
        QTest::newRow("directory") << "real/inner" << true;
        // Missing components are accepted as long as the existing ones above them are no links.
        QTest::newRow("missing below a real directory") << "real/inner/missing/deeper" << true;
        QTest::newRow("file link") << "real/inner/filelink" << false;
        QTest::newRow("directory link in the middle") << "dirlink/inner/file" << false;
        QTest::newRow("missing below a link") << "dirlink/missing" << false;
        QTest::newRow("directory link itself") << "dirlink" << false;
        // A check that only asks whether the path exists would take this for a missing file and
        // accept it.
        QTest::newRow("dangling link") << "real/dangling" << false;
        QTest::newRow("below a dangling link") << "real/dangling/file" << false;
        // The path is cleaned before it is walked: ".." removes the link.
        QTest::newRow("dot dot over a link") << "dirlink/../real/inner/file" << true;
        QTest::newRow("dot segments") << "real/./inner//file" << true;
    }
    void paths()
    {
        QFETCH(QString, relative);
        QFETCH(bool, expected);
        QCOMPARE(noSymlinks(path(relative)), expected);
    }

    void relativePathsUseTheWorkingDirectory()
    {
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_root));
        const bool plain = noSymlinks(QStringLiteral("real/inner/file"));
        const bool linked = noSymlinks(QStringLiteral("dirlink/inner"));
        // Restored before the results are verified, because a failing QVERIFY returns at once and
        // would leave later tests in the wrong directory.
        QDir::setCurrent(saved);
        QVERIFY(plain);
        QVERIFY(!linked);
        // The root has no component that could be a link.
        QVERIFY(noSymlinks(QStringLiteral("/")));
    }

    void boundedRead_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("within the limit") << "read/five" << qint64(10) << true << QByteArray("12345");
        // The limit is inclusive: five bytes pass at 5. At 4 the read is refused as a whole rather
        // than cut to "1234".
        QTest::newRow("exactly the limit") << "read/five" << qint64(5) << true << QByteArray("12345");
        QTest::newRow("one byte over") << "read/five" << qint64(4) << false << QByteArray();
        QTest::newRow("empty file") << "read/empty" << qint64(0) << true << QByteArray();
        QTest::newRow("link at the file") << "read/link" << qint64(10) << false << QByteArray();
        // Only the last component is guarded here; noSymlinks would reject this same path.
        QTest::newRow("link above the file is the caller's") << "readlink/five" << qint64(10) << true
                                                             << QByteArray("12345");
        QTest::newRow("directory") << "read" << qint64(10) << false << QByteArray();
        // A plain blocking open of a FIFO for reading waits for a writer, so a reader that did
        // this would hang the test instead of failing it.
        QTest::newRow("FIFO without a writer") << "read/fifo" << qint64(10) << false << QByteArray();
        QTest::newRow("missing") << "read/missing" << qint64(10) << false << QByteArray();
    }

    void boundedRead()
    {
        QFETCH(QString, relative);
        QFETCH(qint64, limit);
        QFETCH(bool, ok);
        QFETCH(QByteArray, expected);
        // Whichever row runs first creates the files and the others reuse them, so a row can also
        // be run alone.
        if (!QFileInfo::exists(path(QStringLiteral("read")))) {
            QVERIFY(QDir().mkpath(path(QStringLiteral("read"))));
            QFile five(path(QStringLiteral("read/five")));
            QVERIFY(five.open(QIODevice::WriteOnly) && five.write("12345") == 5);
            five.close();
            QFile empty(path(QStringLiteral("read/empty")));
            QVERIFY(empty.open(QIODevice::WriteOnly));
            empty.close();
            QVERIFY(QFile::link(path(QStringLiteral("read/five")), path(QStringLiteral("read/link"))));
            QVERIFY(QFile::link(path(QStringLiteral("read")), path(QStringLiteral("readlink"))));
            QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("read/fifo"))).constData(), 0600), 0);
        }
        // A marker that no row expects on success. It shows that a refusal writes nothing, and
        // that reading the empty file really clears the output.
        QByteArray bytes("untouched");
        QCOMPARE(readRegularFileNoFollow(path(relative), limit, &bytes), ok);
        QCOMPARE(bytes, ok ? expected : QByteArray("untouched")); // a refusal leaves the output alone
    }
};

GLIMMORA_TEST_MAIN(NoSymlinksTest)
#include "tst_nosymlinks.moc"
