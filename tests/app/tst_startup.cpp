/*
 * Checks two decisions taken at program start: whether the raw arguments ask for a smoke test, and
 * which request is chosen from a file and the capture and panel flags. Both are plain function
 * calls fed from data tables, so no second process is needed.
 */
#include "app/startup.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <vector>

using namespace glimmora;

class StartupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void earlyScan_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("smoke");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("alone") << QStringList{"--smoke-test"} << true;
        QTest::newRow("among others") << QStringList{"--panel", "--smoke-test", "file.png"} << true;
        // A bare "--" ends the options, so whatever follows it counts as an ordinary argument.
        QTest::newRow("after --") << QStringList{"--", "--smoke-test"} << false;
        QTest::newRow("before --") << QStringList{"--smoke-test", "--", "x"} << true;
        // Only the whole word counts: a longer word, an added value or a single dash does not
        // match.
        QTest::newRow("prefix only") << QStringList{"--smoke-tests"} << false;
        QTest::newRow("with value") << QStringList{"--smoke-test=1"} << false;
        QTest::newRow("single dash") << QStringList{"-smoke-test"} << false;
        // The program name itself is never an option.
        QTest::newRow("program name") << QStringList{} << false;
    }
    void earlyScan()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, smoke);
        // The first entry takes the place of the program name and is deliberately spelled like the
        // option. The rows that expect false therefore also show that the scan skips it.
        std::vector<QByteArray> storage{QByteArrayLiteral("--smoke-test")};
        for (const QString& argument : arguments)
            storage.push_back(argument.toUtf8());
        std::vector<const char*> argv;
        // The pointers borrow the bytes held in storage, which must stay unchanged until the scan
        // is done. No null pointer ends the list, so the scan has to go by the count.
        for (const QByteArray& bytes : storage)
            argv.push_back(bytes.constData());
        QCOMPARE(scanForSmokeTest(int(argv.size()), argv.data()), smoke);
    }

    void forwardChoice_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");
        const QString cwd = QDir::currentPath();
        // A file wins over both flags, and a relative name is completed with the current
        // directory.
        QTest::newRow("relative file") << "shot.png" << true << true << "open" << cwd + "/shot.png";
        // The path is cleaned as text: "a/.." cancels out, whether or not the directory exists.
        QTest::newRow("absolute file") << "/tmp/a/../b.png" << false << false << "open" << "/tmp/b.png";
        QTest::newRow("capture beats panel") << "" << true << true << "capture" << "";
        QTest::newRow("panel") << "" << false << true << "panel" << "";
        QTest::newRow("nothing") << "" << false << false << "editor" << "";
    }
    void forwardChoice()
    {
        QFETCH(QString, file);
        QFETCH(bool, capture);
        QFETCH(bool, panel);
        QFETCH(QString, command);
        QFETCH(QString, path);
        const ForwardRequest request = chooseForwardRequest(file, capture, panel);
        QCOMPARE(request.command, command);
        QCOMPARE(request.path, path);
    }
};

GLIMMORA_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
