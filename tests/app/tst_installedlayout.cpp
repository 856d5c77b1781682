#include "app/leftovers.h"
#include "app/leftovers_p.h"
#include "app/runtimetools.h"
#include "app/runtimetools_p.h"
#include "support/stagedinstall.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace glimmora;

namespace {

// Every outside program the running glimmora starts by name.
const QStringList startedTools{QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"),
                               QStringLiteral("tesseract"), QStringLiteral("xdg-mime")};

// Run as "<stage>/usr/bin/glimmora", this program answers what the lookup of
// the installed program finds under the staged root, one "name=path" a line.
int reportTools(const QString& stage)
{
    detail::setInstallRootForTesting(stage);
    for (const QString& tool : startedTools)
        std::printf("%s=%s\n", qPrintable(tool), qPrintable(findRuntimeTool(tool)));
    return 0;
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The installed program in a profile of its own below `root`, offscreen.
void startInProfile(QProcess& process, const QString& program, const QString& root, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(folder);
        env.insert(QLatin1String(name), folder);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
}

// The data folder the program uses in that profile.
QString dataFolder(const QString& root)
{
    return root + QStringLiteral("/XDG_DATA_HOME/Glimmora");
}

bool isRegularFile(const QString& path, bool executable)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return !executable || (info.st_mode & S_IXUSR);
}

} // namespace

class InstalledLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `cmake --install` into a staging root lays out everything the
    // installed program starts, as regular files where the runtime-tool rule
    // (which refuses links) looks for them.
    void stagedInstallFindsEveryTool()
    {
        test::StagedInstall stage;
        QString error;
        QVERIFY2(stage.install(&error), qPrintable(error));
        const QString bin = stage.program();
        const QString lib = stage.privateFile(QString());
        QVERIFY(isRegularFile(bin, true));
        QVERIFY(isRegularFile(lib + QStringLiteral("framesnare"), true));
        QVERIFY(isRegularFile(lib + QStringLiteral("reelwell.py"), false));
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            const QString copy = lib + QLatin1String(tool);
            QVERIFY2(isRegularFile(copy, true), qPrintable(copy));
            QProcess version;
            version.start(copy, {QStringLiteral("-version")});
            QVERIFY(version.waitForFinished(30000));
            QCOMPARE(version.exitCode(), 0);
        }

        // This program stands in for the staged glimmora, so the rule sees
        // the running executable at the installed path.
        QVERIFY(QFile::remove(bin));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), bin));
        QProcess probe;
        QProcessEnvironment probeEnvironment = QProcessEnvironment::systemEnvironment();
        probeEnvironment.insert(QStringLiteral("GLIMMORA_STAGED_ROOT"), stage.root());
        probe.setProcessEnvironment(probeEnvironment);
        probe.start(bin, {});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        QHash<QString, QString> found;
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                found.insert(QString::fromUtf8(line.left(equals)),
                             QString::fromUtf8(line.mid(equals + 1)));
        }
        QCOMPARE(found.size(), startedTools.size());
        QCOMPARE(found.value(QStringLiteral("ffmpeg")), lib + QStringLiteral("ffmpeg"));
        QCOMPARE(found.value(QStringLiteral("ffprobe")), lib + QStringLiteral("ffprobe"));
        for (const QString& tool : startedTools)
            QVERIFY2(!found.value(tool).isEmpty(), qPrintable(tool));
    }

    // Every child the program starts ends with it, however the program
    // ends: killed, or made to end at once by a second quit signal. The
    // ffprobe beside the staged program is a stand-in that runs until it is
    // killed and tells its number; the program starts it for the video it
    // is asked to open.
    void childrenEndWithTheProgram_data()
    {
        QTest::addColumn<int>("quitBy"); // SIGKILL once, or SIGTERM twice
        QTest::newRow("kill -9") << int(SIGKILL);
        QTest::newRow("a second SIGTERM") << int(SIGTERM);
    }
    void childrenEndWithTheProgram()
    {
        QFETCH(int, quitBy);
        test::StagedInstall stage;
        QString error;
        QVERIFY2(stage.install(&error), qPrintable(error));
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString pids = work.filePath(QStringLiteral("children"));
        // Run from the staging root, the program takes its tools from beside
        // itself first.
        const QString stand = QFileInfo(stage.program()).absolutePath() + QStringLiteral("/ffprobe");
        QFile script(stand);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 600\n").arg(pids).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString video = work.filePath(QStringLiteral("clip.mp4"));
        QFile clip(video);
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.write(QByteArray(4096, '\0'));
        clip.close();

        QProcess program;
        startInProfile(program, stage.program(), work.filePath(QStringLiteral("profile")), {video});
        QVERIFY(program.waitForStarted(20000));
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo(pids).size() > 0; }, 120000), "ffprobe was not started");
        QFile list(pids);
        QVERIFY(list.open(QIODevice::ReadOnly));
        const qint64 child = list.readLine().trimmed().toLongLong();
        QVERIFY(child > 0);
        QVERIFY(!processGone(child));
        const auto cleanup = qScopeGuard([child] { ::kill(pid_t(child), SIGKILL); });

        const pid_t pid = pid_t(program.processId());
        if (quitBy == SIGKILL) {
            ::kill(pid, SIGKILL);
        } else {
            // The second signal once the first is being handled: the
            // program then ends at once.
            ::kill(pid, SIGTERM);
            QByteArray errors;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    errors += program.readAllStandardError();
                    return errors.contains("\"event\":\"session-end\"") || program.state() == QProcess::NotRunning;
                },
                30000));
            ::kill(pid, SIGTERM);
        }
        // QProcess says no to a wait for a process it already saw end: the
        // first signal alone may end a program that had nothing to keep.
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(30000));
        QVERIFY2(QTest::qWaitFor([child] { return processGone(child); }, 20000),
                 "the program's ffprobe outlived it");
    }

    // The next start removes the export folders a crashed run left behind,
    // and only those it can prove are its own and stale.
    void nextStartRemovesLeftExportFolders()
    {
        test::StagedInstall stage;
        QString error;
        QVERIFY2(stage.install(&error), qPrintable(error));
        QTemporaryDir work;
        const QString root = work.filePath(QStringLiteral("profile"));
        const QString exports = work.filePath(QStringLiteral("Videos"));
        const QString left = exports + QStringLiteral("/.glimmora-video-Ab12Cd");
        const QString inUse = exports + QStringLiteral("/.glimmora-video-Ef34Gh");
        const QString unknown = exports + QStringLiteral("/.glimmora-video-Ij56Kl");
        for (const QString& folder : {left, inUse, unknown}) {
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/encoded.mp4"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1 << 20, 'x'));
        }
        // As the crashed run recorded them: one of an ended process, one of
        // a process that still runs (this test).
        QProcess ended;
        ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")});
        QVERIFY(ended.waitForStarted(10000));
        const leftovers::detail::Owner endedOwner = leftovers::detail::ownerOf(ended.processId());
        ended.closeWriteChannel();
        QVERIFY(ended.waitForFinished(10000));
        QDir().mkpath(dataFolder(root));
        leftovers::setDirectory(dataFolder(root) + QStringLiteral("/leftovers"));
        QVERIFY(!leftovers::detail::writeRecord(LeftoverRecord::Kind::WorkFolder, left, endedOwner).isEmpty());
        QVERIFY(!leftovers::detail::writeRecord(LeftoverRecord::Kind::WorkFolder, inUse,
                                                leftovers::detail::ownerOf(::getpid()))
                     .isEmpty());
        leftovers::setDirectory(QString());

        QProcess program;
        startInProfile(program, stage.program(), root, {});
        QVERIFY(program.waitForStarted(20000));
        const bool removed = QTest::qWaitFor([&] { return !QFileInfo::exists(left); }, 120000);
        program.terminate();
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished(5000);
        }
        QVERIFY2(removed, "the stale export folder is still there");
        QVERIFY(QFileInfo(inUse + QStringLiteral("/encoded.mp4")).isFile());
        QVERIFY(QFileInfo(unknown + QStringLiteral("/encoded.mp4")).isFile());
    }
};

GLIMMORA_TEST_ENTRY(InstalledLayoutTest)
{
    const QString stage = qEnvironmentVariable("GLIMMORA_STAGED_ROOT");
    if (!stage.isEmpty()) {
        QCoreApplication app(argc, argv);
        return reportTools(stage);
    }
    glimmora::test::prepareTestProcess();
    QApplication app(argc, argv);
    InstalledLayoutTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return glimmora::test::execTests(&tc, argc, argv);
}

#include "tst_installedlayout.moc"
