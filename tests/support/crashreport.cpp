#include "support/crashreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/resource.h>

namespace glimmora::test {

namespace {

// Enough for every thread's stack of a crashed Qt program.
constexpr qsizetype maxReportBytes = 256 * 1024;

// The stacks in the core file `corePath` of `program`, as gdb prints them;
// empty when gdb cannot be run.
QString crashStacks(const QString& program, const QString& corePath)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return {};
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
                         QStringLiteral("thread apply all bt"), program, corePath});
    // A bound for a hang: reading a large core on a loaded machine is slow.
    if (!debugger.waitForFinished(120000)) {
        debugger.kill();
        debugger.waitForFinished(5000);
    }
    return QString::fromLocal8Bit(debugger.readAll().left(maxReportBytes));
}

} // namespace

void reportCrashStacks(QProcess& process)
{
    process.setChildProcessModifier([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
    });
    QObject::connect(&process, &QProcess::finished, &process, [&process](int, QProcess::ExitStatus status) {
        if (status != QProcess::CrashExit)
            return;
        const QString directory =
            process.workingDirectory().isEmpty() ? QDir::currentPath() : process.workingDirectory();
        const QString core = QDir(directory).filePath(QStringLiteral("core"));
        if (!QFileInfo(core).isFile())
            return;
        qWarning("%s crashed; its threads' stacks:\n%s", qPrintable(process.program()),
                 qPrintable(crashStacks(process.program(), core)));
        QFile::remove(core);
    });
}

} // namespace glimmora::test
