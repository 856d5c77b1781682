#pragma once

#include <QString>

#include <sys/types.h>

namespace glimmora::test {

// Debian's real AT-SPI bus launcher on the test's private session bus and
// runtime directory. It runs in a process group of its own with the bus
// daemon it starts and the registry that daemon starts on first use, so
// stop() ends all three. Its settings stay in memory: nothing is written
// under the profile. start() switches accessibility on ("IsEnabled"), which
// makes Qt, GTK and Firefox expose their trees.
//
// restart() may be called from any thread; it does not wait for the new
// launcher, as systemd does not either.
class AtSpiLauncher
{
public:
    AtSpiLauncher() = default;
    ~AtSpiLauncher();

    AtSpiLauncher(const AtSpiLauncher&) = delete;
    AtSpiLauncher& operator=(const AtSpiLauncher&) = delete;

    static QString executable();

    // Starts the launcher and waits until it answers with an address whose
    // socket exists; false (with a reason) when it does not within the time.
    bool start(QString* error, int timeoutMs = 15000);
    void stop();
    void restart();

    pid_t pid() const { return m_pid; }
    // GetAddress of the running launcher, empty when it does not answer.
    static QString address();
    // The socket file of the address the launcher reports, below
    // "$XDG_RUNTIME_DIR/at-spi".
    static QString socketPath();
    // Sets one "org.a11y.Status" switch of the launcher.
    static bool setStatus(const QString& name, bool value);

private:
    bool launch();

    pid_t m_pid = -1;
};

} // namespace glimmora::test
