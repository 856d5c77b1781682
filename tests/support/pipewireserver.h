#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace glimmora::test {

// A private PipeWire for tests: the pipewire daemon and the WirePlumber
// session manager (which links streams to the nodes they ask for), run in a
// given runtime directory with a home of their own, on the test's session
// bus. Both run in process groups of their own and die with the test.
class PipeWireServer
{
public:
    PipeWireServer() = default;
    ~PipeWireServer();

    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // Whether pipewire and wireplumber are installed.
    static bool isInstalled();

    // Starts both and waits until the daemon's socket "pipewire-0" in
    // `runtimeDirectory` takes connections.
    bool start(const QString& runtimeDirectory, QString* error, int timeoutMs = 15000);
    void stop();
    bool isRunning() const;
    // What both printed so far, for failure messages.
    QString log() const;

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_sessionManager;
};

} // namespace glimmora::test
