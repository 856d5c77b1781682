/*
 * Writes a fixed panel layout into the configuration folder of the given environment, then runs
 * kactivitymanagerd and plasmashell against it. start() polls KWin's window list until a dock
 * window of the shell's process has the configured thickness, and keeps that frame for
 * panelFrame(). The processes it launches through run() go into one list, which stop() empties
 * from the back; start() calls stop() first and again on failure. setPrimaryOutput() stands apart:
 * it runs kscreen-doctor to its end and keeps no state.
 */
#include "support/plasmashell.h"

#include "support/childprocess.h"
#include "support/kwinwindows.h"
#include "support/waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace glimmora::test {
namespace {

// The daemon usually lies in a libexec folder outside PATH, so the known places are tried first
// and PATH last. The result is empty when it is nowhere, which installed() relies on.
QString activityManager()
{
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd", "/usr/libexec/kactivitymanagerd",
                             "/usr/lib/aarch64-linux-gnu/libexec/kactivitymanagerd"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return QStandardPaths::findExecutable(QStringLiteral("kactivitymanagerd"));
}

// One bottom panel with still applets; the shell adds a desktop of its
// own for every output.
constexpr char layout[] = R"([Containments][1]
activityId=
formfactor=2
immutability=1
lastScreen=0
location=4
plugin=org.kde.panel
wallpaperplugin=org.kde.image

[Containments][1][Applets][2]
immutability=1
plugin=org.kde.plasma.kickoff

[Containments][1][Applets][3]
immutability=1
plugin=org.kde.plasma.showdesktop

[Containments][1][General]
AppletOrder=2;3
)";

// A short write counts as a failure too; an existing file is replaced.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

PlasmaShell::~PlasmaShell()
{
    stop();
}

bool PlasmaShell::installed()
{
    return !activityManager().isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("plasmashell")).isEmpty();
}

// The process joins m_processes before it starts, so stop() deletes it even when the launch fails.
// The list owns it; callers only borrow the pointer, and must wait for the start themselves.
QProcess* PlasmaShell::run(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments)
{
    auto* process = new QProcess;
    m_processes.append(process);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setChildProcessModifier(detachAndDieWithParent);
    process->start(program, arguments);
    return process;
}

bool PlasmaShell::setPrimaryOutput(const QProcessEnvironment& environment, const QString& output, QString* error)
{
    QProcess doctor;
    doctor.setProcessEnvironment(environment);
    doctor.setProcessChannelMode(QProcess::MergedChannels);
    doctor.start(QStringLiteral("kscreen-doctor"), {QStringLiteral("output.%1.primary").arg(output)});
    // waitForFinished() is also false when the program could not be started, so a missing
    // kscreen-doctor ends up here as well. The exit code means something only after a normal exit,
    // hence the order of the tests.
    if (!doctor.waitForFinished(30000) || doctor.exitStatus() != QProcess::NormalExit || doctor.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("kscreen-doctor could not make %1 primary: %2")
                         .arg(output, QString::fromLocal8Bit(doctor.readAll()));
        doctor.kill();
        return false;
    }
    return true;
}

bool PlasmaShell::start(const QProcessEnvironment& environment, QString* error, int timeoutMs)
{
    const auto failed = [this, error](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    stop();
    if (!installed())
        return failed(QStringLiteral("plasmashell or kactivitymanagerd is not installed"));
    // The folder comes from the environment handed in, not from this process, and must be set
    // there: the two files below overwrite what it holds.
    const QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (config.isEmpty() || !QDir().mkpath(config))
        return failed(QStringLiteral("no configuration folder for the shell"));
    // Opaque: a panel that follows the windows near it changes its looks
    // while they come and go, and a capture would catch it half way.
    const QByteArray views = "[PlasmaViews][Panel 1]\npanelOpacity=1\n\n[PlasmaViews][Panel 1][Defaults]\nthickness="
        + QByteArray::number(panelThickness) + "\n";
    // "Panel 1" in the views refers to containment 1 of the layout, so the two must keep the same
    // number. The thickness written is 44, the height that the wait below looks for.
    if (!writeFile(config + QStringLiteral("/plasma-org.kde.plasma.desktop-appletsrc"), layout)
        || !writeFile(config + QStringLiteral("/plasmashellrc"), views))
        return failed(QStringLiteral("cannot write the shell's layout"));

    run(environment, activityManager(), {});
    // Without a respawn the shell stays the process started here, which the comparison by process
    // id below needs.
    m_shell = run(environment, QStringLiteral("plasmashell"), {QStringLiteral("--no-respawn")});
    if (!m_shell->waitForStarted(10000))
        return failed(QStringLiteral("plasmashell did not start: ") + m_shell->errorString());

    const qint64 pid = m_shell->processId();
    QString lastError;
    const bool shown = waitFor(
        [&] {
            // A shell that has ended also ends the wait, rather than using up the whole timeout;
            // the state is tested again afterwards to tell this case from success.
            if (m_shell->state() != QProcess::Running)
                return true;
            const QList<KWinWindow> windows = kwinWindows(&lastError);
            for (const KWinWindow& window : windows) {
                // All three must hold: the shell also has desktop windows, other clients may have
                // docks, and a panel may be seen before it has its final height.
                if (window.pid == pid && window.dock && window.frame.height() == panelThickness) {
                    m_panel = window.frame;
                    return true;
                }
            }
            // Keeps the polling slow and runs the event loop, through which QProcess learns that
            // the shell has ended.
            QTest::qWait(200);
            return false;
        },
        timeoutMs);
    if (m_shell->state() != QProcess::Running)
        return failed(QStringLiteral("plasmashell ended with %1").arg(m_shell->exitCode()));
    if (!shown || !m_panel.isValid())
        return failed(QStringLiteral("KWin shows no panel of the shell (%1)").arg(lastError));
    return true;
}

void PlasmaShell::stop()
{
    // The shell first: it talks to the activity manager on the way out.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        stopGroup(**it, 2000);
        delete *it;
    }
    m_processes.clear();
    // m_shell pointed at an entry of the list that has just been deleted.
    m_shell = nullptr;
    m_panel = QRect();
}

// 0 when no shell was started or it no longer runs.
qint64 PlasmaShell::processId() const
{
    return m_shell ? m_shell->processId() : 0;
}

} // namespace glimmora::test
