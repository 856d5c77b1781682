#include "app/runtimetools.h"
#include "app/runtimetools_p.h"
#include "support/stagedinstall.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>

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

private slots:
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
};

int main(int argc, char** argv)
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
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_installedlayout.moc"
