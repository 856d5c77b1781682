/*
 * Checks how findRuntimeTool turns a program name or an absolute path into the canonical path of
 * an executable, or into an empty result. One temporary tree is built up front, and the tests then
 * steer the lookup through PATH, the working directory and the link that names the running
 * program. All three are process-wide: tests that change the working directory put it back
 * themselves, and cleanup resets the other two after every row.
 */
#include "app/runtimetools.h"
#include "app/runtimetools_p.h"
#include "support/stubexecutable.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;

class RuntimeToolsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;

    QString dir(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_savedPath = qgetenv("PATH");
        // first/tool has to exist without being executable, so that a search has something to pass
        // over before it reaches second/tool.
        QVERIFY(!test::writeStubExecutable(dir("first"), "tool", "exit 0\n", false).isEmpty());
        QVERIFY(!test::writeStubExecutable(dir("second"), "tool").isEmpty());
        QVERIFY(!test::writeStubExecutable(dir("second"), "ffmpeg").isEmpty());
        QVERIFY(!test::writeStubExecutable(dir("second"), "tesseract").isEmpty());
        QVERIFY(QDir().mkpath(dir("second/folder")));
        QVERIFY(QFile::link(dir("second/tool"), dir("alias")));
    }

    void cleanup()
    {
        qputenv("PATH", m_savedPath);
        detail::setSelfExecutableLinkForTesting(QStringLiteral("/proc/self/exe"));
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        // This path does exist below the working directory that refusedNames sets, so a plain file
        // lookup would succeed.
        QTest::newRow("slash") << "second/tool";
        QTest::newRow("backslash") << "second\\tool";
        QTest::newRow("colon") << "c:tool";
    }
    void refusedNames()
    {
        QFETCH(QString, name);
        // Even with the working directory holding such a file, a relative
        // name is never resolved against it.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        qputenv("PATH", dir("second").toUtf8());
        const QString found = findRuntimeTool(name);
        // Restored before the check, because a failing QVERIFY2 returns at once and would leave
        // later tests in the wrong directory.
        QDir::setCurrent(cwd);
        QVERIFY2(found.isNull(), qPrintable(found));
    }

    void absolutePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Expected paths are canonical because the temporary directory may itself lie behind a
        // link. canonicalFilePath is empty for a missing file, so the tree must exist before the
        // rows are built.
        QTest::newRow("executable") << dir("second/tool") << QFileInfo(dir("second/tool")).canonicalFilePath();
        QTest::newRow("link comes back as target") << dir("alias") << QFileInfo(dir("second/tool")).canonicalFilePath();
        QTest::newRow("not executable") << dir("first/tool") << QString();
        QTest::newRow("directory") << dir("second/folder") << QString();
        QTest::newRow("missing") << dir("second/none") << QString();
    }
    void absolutePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(findRuntimeTool(path), expected);
    }

    void pathSearch_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString second = QFileInfo(dir("second/tool")).canonicalFilePath();
        QTest::newRow("non-executable entry skipped") << dir("first") + ":" + dir("second") << second;
        QTest::newRow("empty and relative entries dropped") << "::.:second:" + dir("second") << second;
        // With m_dir as working directory, the entry "second" would lead to second/tool if
        // relative entries were searched. In the row above, the absolute entry leads to that same
        // file, so this row is the one that tells the difference.
        QTest::newRow("only relative entries") << ".:second" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    void pathSearch()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        qputenv("PATH", path.toUtf8());
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        const QString found = findRuntimeTool("tool");
        QDir::setCurrent(cwd);
        QCOMPARE(found, expected);
    }

    void unsetPath()
    {
        qunsetenv("PATH");
        QVERIFY(findRuntimeTool("tool").isNull());
    }

    void installedProgram_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << "/usr/bin/glimmora" << true;
        // Linux appends this suffix to the target of /proc/self/exe once the running file has been
        // unlinked, as happens when an update replaces it.
        QTest::newRow("installed, replaced on disk") << "/usr/bin/glimmora (deleted)" << true;
        QTest::newRow("build directory") << dir("build/glimmora") << false;
    }
    void installedProgram()
    {
        QFETCH(QString, target);
        QFETCH(bool, installed);
        const QString link = dir("self-" + QString::number(qHash(target)));
        QFile::remove(link);
        // A symbolic link may dangle, so the installed rows need no program in /usr/bin.
        QVERIFY(QFile::link(target, link));
        detail::setSelfExecutableLinkForTesting(link);
        qputenv("PATH", dir("second").toUtf8());

        const QString fromPath = QFileInfo(dir("second/ffmpeg")).canonicalFilePath();
        // Where the machine has this ffmpeg, the installed rows leave the ffmpeg lookup unchecked,
        // as its result depends on the machine.
        const bool packaged = QFileInfo(QStringLiteral("/usr/lib/glimmora/ffmpeg")).isExecutable();
        if (installed && !packaged) {
            // The installed program never takes its media tools from PATH.
            QVERIFY(findRuntimeTool("ffmpeg").isNull());
        } else if (!installed) {
            QCOMPARE(findRuntimeTool("ffmpeg"), fromPath);
        }
        // Other tools come from PATH either way.
        QCOMPARE(findRuntimeTool("tesseract"), QFileInfo(dir("second/tesseract")).canonicalFilePath());
    }
};

GLIMMORA_TEST_MAIN(RuntimeToolsTest)
#include "tst_runtimetools.moc"
