/*
 * Runs the accessibility bus launcher as a child process in its own process group and talks to it
 * over the session bus. Starting forks the launcher, then polls until it reports an address whose
 * socket file exists, and finally switches accessibility on. Stopping signals the whole group and
 * reaps the child. A table of live groups, shared by all launcher objects, lets a handler at the
 * end of the test process kill whatever was not stopped.
 */
#include "support/atspibus.h"

#include "support/testsession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace glimmora::test {
namespace {

// Groups still running when the test process ends on its own.
pid_t liveGroups[8] = {};

// A negative id makes kill() signal every process in the group, not just the launcher.
void killLeftovers()
{
    for (pid_t& group : liveGroups) {
        if (group > 0)
            ::kill(-group, SIGKILL);
        group = 0;
    }
}

// With live set, the group takes the first free slot; otherwise its slot is cleared. The table
// holds eight groups, and one beyond that is not recorded.
void remember(pid_t group, bool live)
{
    // A static is initialised once, so the end handler is registered on the first call only,
    // however often launchers start.
    static const bool registered = [] {
        atTestProcessEnd(killLeftovers);
        return true;
    }();
    Q_UNUSED(registered)
    for (pid_t& slot : liveGroups) {
        if (live && slot == 0) {
            slot = group;
            return;
        }
        if (!live && slot == group) {
            slot = 0;
            return;
        }
    }
}

// Blocks for at most two seconds. A failure comes back as an error message, so callers check the
// reply's type.
QDBusMessage launcherCall(const QString& interface, const QString& member, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          interface, member);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
}

} // namespace

AtSpiLauncher::~AtSpiLauncher()
{
    stop();
}

QString AtSpiLauncher::executable()
{
    const QString path = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    return QFileInfo(path).isExecutable() ? path : QString();
}

bool AtSpiLauncher::launch()
{
    // Encoded before the fork, so the child needs no Qt code to find its program.
    const QByteArray program = QFile::encodeName(executable());
    if (program.isEmpty())
        return false;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // Child and parent both set the process group, so it exists whichever of them runs first and a
    // signal to the group finds it.
    if (child == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before the death signal was set up, that signal would never come; a
        // changed parent id reveals this.
        if (::getppid() != parent)
            ::_exit(1);
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::execl(program.constData(), program.constData(), "--launch-immediately", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(child, child);
    m_pid = child;
    remember(child, true);
    // True says only that the fork worked. A failed exec ends the child with 127, which start()
    // notices only as a missing answer.
    return true;
}

bool AtSpiLauncher::start(QString* error, int timeoutMs)
{
    if (!launch()) {
        *error = QStringLiteral("at-spi-bus-launcher cannot be started");
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // If the switch is refused, the comma expression fills in the reason and yields false; the
        // launcher then runs on until stop() or the destructor.
        if (!address().isEmpty() && QFileInfo::exists(socketPath()))
            return setStatus(QStringLiteral("IsEnabled"), true) || (*error = QStringLiteral("IsEnabled refused"), false);
        QThread::msleep(50);
    }
    *error = QStringLiteral("at-spi-bus-launcher did not answer");
    stop();
    return false;
}

// Does nothing when no launcher runs, so repeated calls and the destructor are harmless.
void AtSpiLauncher::stop()
{
    if (m_pid <= 0)
        return;
    const pid_t group = m_pid;
    ::kill(-group, SIGTERM);
    // waitpid() gives 0 while the child still runs, so this waits up to 100 times 20 ms, about two
    // seconds, before the group is killed.
    for (int i = 0; i < 100 && ::waitpid(group, nullptr, WNOHANG) == 0; ++i)
        QThread::msleep(20);
    // The bus daemon and the registry share the group and go with it.
    ::kill(-group, SIGKILL);
    ::waitpid(group, nullptr, 0);
    // Forgotten only once the child is reaped; a stale entry could make the end handler signal a
    // group that has reused the id.
    remember(group, false);
    m_pid = -1;
}

void AtSpiLauncher::restart()
{
    stop();
    launch();
}

QString AtSpiLauncher::address()
{
    const QDBusMessage reply = launcherCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"), {});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().constFirst().toString()
        : QString();
}

QString AtSpiLauncher::socketPath()
{
    // "unix:path=<socket>,guid=<hex>"; the socket's name carries the display
    // number when there is an X display.
    const QString reported = address();
    if (!reported.startsWith(QLatin1String("unix:path=")))
        return {};
    // The prefix is ten characters long: "unix:path=/tmp/bus,guid=1f" gives "/tmp/bus".
    return reported.mid(10).section(QLatin1Char(','), 0, 0);
}

bool AtSpiLauncher::setStatus(const QString& name, bool value)
{
    // The standard Set call takes interface, property and a variant, hence the QDBusVariant
    // wrapper around the plain bool.
    const QDBusMessage reply = launcherCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                                            {QStringLiteral("org.a11y.Status"), name,
                                             QVariant::fromValue(QDBusVariant(value))});
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace glimmora::test
