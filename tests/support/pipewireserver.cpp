/*
 * Runs a pipewire daemon and wireplumber as child processes. start() prepares a temporary home and
 * an environment, launches the daemon, polls its socket and only then launches wireplumber, which
 * is a client of that socket. Both write their output to files in the temporary home, which log()
 * reads back, so the logs last only as long as that home. Failures in start() go through one
 * lambda that collects the logs and then calls stop(), which also serves restarts and the
 * destructor.
 */
#include "support/pipewireserver.h"

#include "support/childprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <unistd.h>

namespace glimmora::test {

PipeWireServer::~PipeWireServer()
{
    stop();
}

bool PipeWireServer::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pipewire")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("wireplumber")).isEmpty();
}

bool PipeWireServer::start(const QString& runtimeDirectory, QString* error, int timeoutMs)
{
    stop();
    // The logs must be read before stop(), which deletes the home they lie in.
    const auto failed = [this, error](const QString& message) {
        if (error)
            *error = message + QLatin1Char('\n') + log();
        stop();
        return false;
    };
    if (!isInstalled())
        return failed(QStringLiteral("pipewire or wireplumber is not installed"));
    m_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/glimmora-pipewire-XXXXXX"));
    if (!m_home->isValid())
        return failed(QStringLiteral("cannot create a home for PipeWire"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory);
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home->filePath(QStringLiteral("state")));
    // Left in place, these could lead the two programs to the PipeWire or the display of the
    // surrounding session instead of runtimeDirectory.
    for (const char* name : {"PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    const auto launch = [this, &environment](QProcess& process, const QString& program) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(m_home->filePath(program + QStringLiteral(".log")));
        process.setStandardInputFile(QProcess::nullDevice());
        process.setChildProcessModifier(detachAndDieWithParent);
        process.start(program, {});
        return process.waitForStarted(5000);
    };

    m_daemon = std::make_unique<QProcess>();
    if (!launch(*m_daemon, QStringLiteral("pipewire")))
        return failed(QStringLiteral("pipewire did not start: %1").arg(m_daemon->errorString()));
    const QString socket = runtimeDirectory + QStringLiteral("/pipewire-0");
    // The time counts from here: the up to 5 s that each launch may take come on top of timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!socketAccepts(socket)) {
        if (m_daemon->state() == QProcess::NotRunning)
            return failed(QStringLiteral("pipewire ended with %1").arg(m_daemon->exitCode()));
        if (deadline.hasExpired())
            return failed(QStringLiteral("pipewire did not open its socket"));
        // This is the pause between two probes, and it also lets QProcess notice an exit, so that
        // a daemon that dies ends the loop before the deadline.
        m_daemon->waitForFinished(50);
    }
    m_sessionManager = std::make_unique<QProcess>();
    if (!launch(*m_sessionManager, QStringLiteral("wireplumber")))
        return failed(QStringLiteral("wireplumber did not start: %1").arg(m_sessionManager->errorString()));
    return true;
}

void PipeWireServer::stop()
{
    // The client goes before its daemon, and the home goes last because both write their logs
    // there.
    if (m_sessionManager)
        stopGroup(*m_sessionManager, 3000);
    m_sessionManager.reset();
    if (m_daemon)
        stopGroup(*m_daemon, 3000);
    m_daemon.reset();
    m_home.reset();
}

QString PipeWireServer::log() const
{
    QString text;
    for (const QString& name : {QStringLiteral("pipewire"), QStringLiteral("wireplumber")}) {
        // Without a home the name is empty, open() fails and the program is left out of the text.
        QFile file(m_home ? m_home->filePath(name + QStringLiteral(".log")) : QString());
        if (file.open(QIODevice::ReadOnly))
            text += name + QStringLiteral(": ") + QString::fromLocal8Bit(file.read(4000)) + QLatin1Char('\n');
    }
    return text;
}

bool PipeWireServer::isRunning() const
{
    return m_daemon && m_daemon->state() == QProcess::Running && m_sessionManager
        && m_sessionManager->state() == QProcess::Running;
}

} // namespace glimmora::test
