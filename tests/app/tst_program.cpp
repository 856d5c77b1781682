// The program's command line as a user meets it: Qt's texts and exit codes,
// and a smoke-test profile that never outlives the run.
#include "support/builddirectory.h"
#include "support/testsession.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString program = glimmora::test::buildDirectory() + QStringLiteral("/src/shell/glimmora");

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_temp;

    // Runs the program with its own temporary directory so that any
    // smoke-test profile left behind is visible.
    int runProgram(const QStringList& arguments, QByteArray* out = nullptr, QByteArray* err = nullptr,
                   const QString& configHome = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", m_temp.path());
        if (!configHome.isEmpty())
            env.insert("XDG_CONFIG_HOME", configHome);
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

    // A real start in a profile of its own (data, configuration, cache and
    // runtime directories below `root`), shown offscreen.
    void startInProfile(QProcess& process, const QString& root, const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", m_temp.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_CACHE_HOME", root + "/cache");
        // One media registry for all runs: building it takes seconds.
        env.insert("GST_REGISTRY", m_temp.filePath("gstreamer-registry.bin"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
    }

    // Waits until the instance for `root` has registered its activation
    // service, which it does at the end of its start-up.
    // Whether process `pid` catches `signal` (its handler is installed):
    // the kernel lists the caught signals in the process's status.
    static bool catches(qint64 pid, int signal)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
        }
        return false;
    }

    // Running: the single-instance name is on the bus and the quit signals
    // are caught.
    static bool waitUntilRunning(const QString& root, qint64 pid)
    {
        const QByteArray dataDirectory = QDir(root + "/data/Glimmora").absolutePath().toUtf8();
        const QString name = "de.glimmora.Instance.p"
            + QString::fromLatin1(QCryptographicHash::hash(dataDirectory, QCryptographicHash::Sha256).toHex().left(24));
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (!bus)
            return false;
        // A fresh profile builds the media framework's registry first.
        if (!QTest::qWaitFor([&] { return bus->isServiceRegistered(name).value(); }, 60000))
            return false;
        return QTest::qWaitFor([&] { return catches(pid, SIGTERM) && catches(pid, SIGHUP) && catches(pid, SIGINT); },
                               30000);
    }

    // Whatever a run left in its temporary directory: the smoke profile, the
    // smoke checks' own folder, anything else (the shared media registry of
    // the real starts below aside).
    QStringList leftovers() const
    {
        QStringList entries = QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        entries.removeAll(QStringLiteral("gstreamer-registry.bin"));
        return entries;
    }

private Q_SLOTS:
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

    // Every line of the help is in the interface language, the program's
    // own lines and Qt's.
    void help_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("German") << QString() << QStringList{
            "Glimmora – Bildschirmaufnahmen, Bildbearbeitung und Videoschnitt",
            "Eigenes neutrales Testbild zeigen.",
            "Nach Start den gewählten Aufnahmemodus öffnen.",
            "Nur das Aufnahmepanel starten.",
            "Fenster und Bildanzeige prüfen und beenden (keine Aufnahme).",
            "Bild, Glimmora-Projekt oder Video öffnen.",
        };
        QTest::newRow("English") << QStringLiteral("en") << QStringList{
            "Glimmora – Screen capture, image editing and video editing",
            "Show the built-in neutral test card.",
            "Open the selected capture mode after startup.",
            "Start only the capture panel.",
            "Check the window and image display, then exit (no capture).",
            "Open an image, Glimmora project or video.",
            "Displays help on commandline options.",
        };
    }
    void help()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, lines);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        if (!language.isEmpty()) {
            QSettings settings(config.filePath("Unknown Organization/Glimmora.conf"), QSettings::IniFormat);
            settings.setValue("preferences/language", language);
        }
        QByteArray out;
        QCOMPARE(runProgram({"--help"}, &out, nullptr, config.path()), 0);
        const QString text = QString::fromUtf8(out);
        for (const char* option : {"--test-card", "--capture", "--panel", "--smoke-test", "[file]"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
        for (const QString& line : std::as_const(lines))
            QVERIFY2(text.contains(line), qPrintable(line + "\n--- not in ---\n" + text));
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

    // The desktop session ends the program while the start-up question
    // about an earlier recovery copy is open: nobody answers it, the
    // program ends by its own quit with 0, and the copy is still there for
    // the next start to offer.
    void sessionEndAsksNothing()
    {
        QTemporaryDir root;
        const QString recovery = root.filePath("data/Glimmora/recovery");
        QVERIFY(QDir().mkpath(recovery));
        QFile copy(recovery + "/earlier.glimmora");
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("PK");
        copy.close();

        QProcess process;
        startInProfile(process, root.path());
        QVERIFY(process.waitForStarted());
        // Running: the single-instance lock is held, the question is up.
        QVERIFY(waitUntilRunning(root.path(), process.processId()));
        QTest::qWait(1000); // the question is up
        QCOMPARE(process.state(), QProcess::Running);

        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFile::exists(recovery + "/earlier.glimmora"));
        QVERIFY(!QFile::exists(root.filePath("data/Glimmora/instance.lock")));
    }

    // A second signal cuts a quit short at once.
    void secondSignalEndsAtOnce()
    {
        QTemporaryDir root;
        QProcess process;
        startInProfile(process, root.path(), {"--test-card"});
        QVERIFY(process.waitForStarted());
        QVERIFY(waitUntilRunning(root.path(), process.processId()));
        // Two different signals, so that the kernel cannot merge them; the
        // one that comes second ends the process with its number. The
        // program is stopped while they are sent, so both are pending when
        // it goes on: otherwise a loaded machine can finish the first quit
        // before the second signal is even sent.
        const pid_t pid = pid_t(process.processId());
        ::kill(pid, SIGSTOP);
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGHUP);
        ::kill(pid, SIGCONT);
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 128 + SIGTERM || process.exitCode() == 128 + SIGHUP,
                 qPrintable(QString::number(process.exitCode())));
    }
};

GLIMMORA_TEST_MAIN(ProgramTest)
#include "tst_program.moc"
