#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <memory>

namespace glimmora::test {

// A real Plasma desktop shell on a test compositor: Debian's kactivitymanagerd
// and plasmashell, run as clients of that compositor on the test's private
// bus, with a layout of their own in the environment's configuration folder.
// The layout has one opaque panel at the bottom edge of the primary output,
// 44 pixels high, holding only still applets (the application launcher and
// "show desktop"), so that what it shows stays the same while a test runs.
// Everything it started is stopped with it, also when a test fails half way.
class PlasmaShell
{
public:
    static constexpr int panelThickness = 44;

    PlasmaShell() = default;
    ~PlasmaShell();
    PlasmaShell(const PlasmaShell&) = delete;
    PlasmaShell& operator=(const PlasmaShell&) = delete;

    // Whether the shell's programs are installed.
    static bool installed();

    // Makes `output` (a connector name such as "Virtual-1") the primary
    // output, where the shell then puts its panel; before start(). KWin only
    // lets privileged clients do this (see KWinCompositor::setOutputCount).
    bool setPrimaryOutput(const QProcessEnvironment& environment, const QString& output, QString* error);

    // Starts the shell with `environment` (a client environment of the
    // compositor) and waits until KWin shows its panel.
    bool start(const QProcessEnvironment& environment, QString* error, int timeoutMs = 90000);
    void stop();

    // The panel's frame as KWin shows it, in logical coordinates.
    QRect panelFrame() const { return m_panel; }
    qint64 processId() const;

private:
    QProcess* run(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments);

    QList<QProcess*> m_processes;
    QProcess* m_shell = nullptr;
    QRect m_panel;
};

} // namespace glimmora::test
