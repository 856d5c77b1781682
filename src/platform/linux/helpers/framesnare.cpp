// framesnare: takes workspace and window images from KWin on behalf of
// glimmora, streams frames of the active window to the replay helper and
// frames of a screen area (from KWin's screenshots or its screen cast) to the
// screen recording helper.
// KWin grants its screenshot interface only to this program when installed,
// so the installed copy serves nobody but the installed glimmora.

#include "framesnarearea.h"
#include "framesnarecapture.h"
#include "framesnarerules.h"
#include "framesnarescreencast.h"
#include "framesnarestream.h"
#include "platform/linux/capturehelperprotocol.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <csignal>

#include <unistd.h>

using namespace glimmora;

namespace {

// The helper's own diagnostics; QT_LOGGING_RULES="glimmora.framesnare=false"
// silences them.
Q_LOGGING_CATEGORY(framesnareLog, "glimmora.framesnare")

constexpr int overallTimeoutMs = 10000;
constexpr int maxAncestors = 64;

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return framesnare::parentPidFromStat(stat.read(4096));
}

QStringList commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    const QByteArray bytes = file.read(65536);
    for (const QByteArray& argument : bytes.split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    if (!arguments.isEmpty() && bytes.endsWith('\0'))
        arguments.removeLast();
    return arguments;
}

// The parent, its parent and so on up to init.
QList<framesnare::Ancestor> ancestors()
{
    QList<framesnare::Ancestor> chain;
    qint64 pid = ::getppid();
    for (int i = 0; i < maxAncestors && pid > 1; ++i) {
        chain.append({capturehelper::executableOf("/proc/" + QByteArray::number(pid) + "/exe"), commandLineOf(pid)});
        pid = parentOf(pid);
    }
    return chain;
}

QString interpreter()
{
    return QFileInfo(capturehelper::replayInterpreterPath()).canonicalFilePath();
}

// Tests of a build tree may shorten the overall capture time-out; the
// installed helper always keeps its own.
int captureTimeout(bool installed)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("GLIMMORA_FRAMESNARE_TIMEOUT_MS", &ok);
    return !installed && ok && value > 0 && value < overallTimeoutMs ? value : overallTimeoutMs;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCoreApplication app(argc, argv);
    // A reader that went away makes writes fail instead of ending us.
    ::signal(SIGPIPE, SIG_IGN);

    const bool installed =
        capturehelper::executableOf("/proc/self/exe") == capturehelper::installedHelperPath();

    if (arguments.value(1) == framesnare::streamSwitch()) {
        const auto parsed = framesnare::parseStreamArguments(arguments);
        if (!parsed)
            return 2;
        if (!framesnare::callerAllowed(installed, framesnare::Mode::Stream, ancestors(), interpreter())) {
            qCWarning(framesnareLog, "%s: only glimmora's replay helper may use the frame stream",
                      qPrintable(capturehelper::accessDeniedError()));
            return 2;
        }
        return framesnare::runFrameStream(*parsed);
    }
    if (arguments.value(1) == framesnare::areaSwitch()) {
        const auto parsed = framesnare::parseAreaArguments(arguments);
        if (!parsed)
            return 2;
        if (!framesnare::callerAllowed(installed, framesnare::Mode::Area, ancestors(), interpreter())) {
            qCWarning(framesnareLog, "%s: only glimmora's screen recording helper may use the area stream",
                      qPrintable(capturehelper::accessDeniedError()));
            return 2;
        }
        return framesnare::runAreaStream(*parsed);
    }
    if (arguments.value(1) == framesnare::screencastSwitch()) {
        const auto parsed = framesnare::parseAreaArguments(arguments);
        if (!parsed)
            return 2;
        if (!framesnare::callerAllowed(installed, framesnare::Mode::Screencast, ancestors(), interpreter())) {
            qCWarning(framesnareLog, "%s: only glimmora's screen recording helper may use the screen cast",
                      qPrintable(capturehelper::accessDeniedError()));
            return 2;
        }
        return framesnare::runScreencastStream(*parsed);
    }

    const QString refusal = framesnare::callerAllowed(installed, framesnare::Mode::Capture, ancestors(), QString())
        ? QString()
        : capturehelper::accessDeniedError();
    return framesnare::runCapture(arguments, refusal, captureTimeout(installed));
}
