// The program's command line as a user meets it: Qt's texts and exit codes,
// and a smoke-test profile that never outlives the run.
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString program = QStringLiteral(GLIMMORA_BUILD_DIR "/src/app/glimmora");

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_temp;

    // Runs the program with its own temporary directory so that any
    // smoke-test profile left behind is visible.
    int runProgram(const QStringList& arguments, QByteArray* out = nullptr, QByteArray* err = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", m_temp.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (out)
            *out = process.readAllStandardOutput();
        if (err)
            *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    QStringList leftovers() const
    {
        return QDir(m_temp.path()).entryList({"glimmora-smoke-*"}, QDir::AllEntries | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        QVERIFY(QFileInfo(program).isExecutable());
    }

    void version()
    {
        QByteArray out;
        QCOMPARE(runProgram({"--version"}, &out), 0);
        QCOMPARE(out, QByteArray("Glimmora " GLIMMORA_VERSION "\n"));
    }

    void help()
    {
        QByteArray out;
        QCOMPARE(runProgram({"--help"}, &out), 0);
        const QString text = QString::fromUtf8(out);
        QVERIFY(text.contains("Glimmora – Bildschirmaufnahmen, Bildbearbeitung und Videoschnitt"));
        for (const char* option : {"--test-card", "--capture", "--panel", "--smoke-test", "[file]"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
        QVERIFY(text.contains("Nur das Aufnahmepanel starten."));
    }

    void smokeProfileIsRemoved_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("clean run") << QStringList{"--smoke-test"} << 0;
        QTest::newRow("rejected argument") << QStringList{"--smoke-test", "--no-such-option"} << 1;
        QTest::newRow("with help") << QStringList{"--smoke-test", "--help"} << 0;
        QTest::newRow("with version") << QStringList{"--smoke-test", "--version"} << 0;
    }
    void smokeProfileIsRemoved()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QByteArray err;
        QCOMPARE(runProgram(arguments, nullptr, &err), exitCode);
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(' ')));
        if (exitCode != 0)
            QVERIFY(err.contains("'no-such-option'")); // Qt's own (translated) text
    }
};

GLIMMORA_TEST_MAIN(ProgramTest)
#include "tst_program.moc"
