/*
 * Runs a pulseaudio daemon in a temporary directory and ffmpeg processes that play tones into it.
 * start() creates the directory, launches the server with its modules given on the command line
 * and polls the socket until it accepts. The socket's path follows from the directory alone, so
 * the server's arguments, the probe and the address for clients agree. playTone() needs a running
 * server and adds its player to a list that stop() clears before it ends the server and removes
 * the directory.
 */
#include "support/pulseaudioserver.h"

#include "support/childprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace glimmora::test {

namespace {

QString socketPath(const QTemporaryDir& directory)
{
    return directory.filePath(QStringLiteral("runtime/pulse-native"));
}

} // namespace

PulseAudioServer::PulseAudioServer() = default;

PulseAudioServer::~PulseAudioServer()
{
    stop();
}

QString PulseAudioServer::installedExecutable()
{
    return QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
}

bool PulseAudioServer::start(QString* error, int timeoutMs)
{
    stop();
    // The server's output is read before stop() destroys the process object. m_server is still
    // null when the executable or the directories were the trouble, and then the message stands
    // alone.
    const auto failed = [this, error](const QString& message) {
        if (error)
            *error = message + (m_server ? QLatin1Char('\n') + QString::fromLocal8Bit(m_server->readAll()) : QString());
        stop();
        return false;
    };
    const QString executable = installedExecutable();
    if (executable.isEmpty())
        return failed(QStringLiteral("pulseaudio is not installed"));
    m_directory = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/glimmora-pulse-XXXXXX"));
    const QString runtime = m_directory->filePath(QStringLiteral("runtime"));
    const QString home = m_directory->filePath(QStringLiteral("home"));
    // isValid() comes first, so that nothing is created from the paths of a directory that could
    // not be made. The chmod is needed because mkpath() leaves the mode to the umask, while a
    // runtime directory should be open to its owner only.
    if (!m_directory->isValid() || !QDir().mkpath(runtime) || !QDir().mkpath(home)
        || ::chmod(QFile::encodeName(runtime).constData(), 0700) != 0)
        return failed(QStringLiteral("cannot create the directories of PulseAudio"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), home);
    // These could tie the server to the session's buses, another sound server or the display.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "PULSE_SERVER", "DISPLAY"})
        environment.remove(QLatin1String(name));
    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(environment);
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->setStandardInputFile(QProcess::nullDevice());
    m_server->setChildProcessModifier(detachAndDieWithParent);
    // "-n" skips the default script, so the modules loaded here are the whole setup. Without
    // daemonizing, the server stays the direct child that m_server watches and stops, and an idle
    // time of -1 keeps it alive while no client is connected. Its log goes to stderr, which the
    // merged channel passes on to the failure message.
    m_server->start(executable, {
        QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
        QStringLiteral("--log-target=stderr"),
        QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socketPath(*m_directory)),
        QStringLiteral("--load=module-null-sink sink_name=%1 rate=48000 channels=2").arg(sinkName()),
        // As on a desktop (PulseAudio's default.pa, PipeWire's Dummy Output):
        // with the last sink gone, a stand-in "auto_null" appears, and goes
        // again when a sink comes. Loaded after the test's sink, so it waits.
        QStringLiteral("--load=module-always-sink"),
    });
    if (!m_server->waitForStarted(5000))
        return failed(QStringLiteral("pulseaudio did not start: %1").arg(m_server->errorString()));
    const QDeadlineTimer deadline(timeoutMs);
    while (!socketAccepts(socketPath(*m_directory))) {
        if (m_server->state() == QProcess::NotRunning)
            return failed(QStringLiteral("pulseaudio ended with %1").arg(m_server->exitCode()));
        if (deadline.hasExpired())
            return failed(QStringLiteral("pulseaudio did not open its socket"));
        // Waits up to 50 ms between probes and updates the state tested above; with the default
        // timeout that makes about 300 probes at most.
        m_server->waitForFinished(50);
    }
    return true;
}

void PulseAudioServer::stop()
{
    // Players go first, while the server they stream to is still there. This also deletes the
    // objects, so pointers returned by playTone() are invalid afterwards.
    for (QProcess* player : std::as_const(m_players)) {
        stopGroup(*player, 1000);
        delete player;
    }
    m_players.clear();
    if (m_server)
        stopGroup(*m_server, 3000);
    m_server.reset();
    // Last, since the server's socket and home lie in this directory.
    m_directory.reset();
}

bool PulseAudioServer::isRunning() const
{
    return m_server && m_server->state() == QProcess::Running;
}

qint64 PulseAudioServer::processId() const
{
    return m_server ? m_server->processId() : 0;
}

// Empty before start() and after stop(). The directory's name is random, so each start gives a new
// address, such as unix:/tmp/glimmora-pulse-Ab12Cd/runtime/pulse-native.
QString PulseAudioServer::serverAddress() const
{
    return m_directory ? QStringLiteral("unix:") + socketPath(*m_directory) : QString();
}

// Call it after each successful start(): without a directory it sets the variable to an empty
// text, and stop() leaves the old address in place.
void PulseAudioServer::exportAddress() const
{
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());
}

// The caller may watch or stop the player but must not delete it, as m_players owns it. A returned
// player means that ffmpeg was launched, not that sound has already reached the sink.
QProcess* PulseAudioServer::playTone(int frequency)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!isRunning() || ffmpeg.isEmpty())
        return nullptr;
    auto* player = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    player->setProcessEnvironment(environment);
    player->setStandardInputFile(QProcess::nullDevice());
    player->setStandardOutputFile(QProcess::nullDevice());
    player->setStandardErrorFile(QProcess::nullDevice());
    player->setChildProcessModifier(detachAndDieWithParent);
    // "-re" makes ffmpeg generate the tone at its natural speed. The source has no duration, so it
    // plays until the process is stopped.
    player->start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-re"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=%1:sample_rate=48000").arg(frequency),
                           QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-device"), sinkName(),
                           QStringLiteral("glimmora-test-tone")});
    // Only players that started join the list, so one that failed must be deleted here.
    if (!player->waitForStarted(5000)) {
        delete player;
        return nullptr;
    }
    m_players.append(player);
    return player;
}

} // namespace glimmora::test
