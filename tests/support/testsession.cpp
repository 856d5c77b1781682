#include "support/testsession.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace glimmora::test {
namespace {

pid_t busPid = -1;
std::string busAddress;
std::string root;

void cleanUp()
{
    if (busPid > 0) {
        ::kill(busPid, SIGTERM);
        ::waitpid(busPid, nullptr, 0);
        busPid = -1;
    }
    if (!root.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        root.clear();
    }
}

std::string makeDir(const std::string& path)
{
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
}

// A bus without service activation, so no test can start a real desktop
// service by accident.
std::string writeBusConfig()
{
    const std::string path = root + "/bus.conf";
    const std::string config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type>"
        "<listen>unix:dir=" + root + "/bus</listen><auth>EXTERNAL</auth>"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return {};
    std::fputs(config.c_str(), file);
    std::fclose(file);
    makeDir(root + "/bus");
    return path;
}

void startBus()
{
    const std::string config = writeBusConfig();
    if (config.empty())
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        // A session of its own: job control on the test's process group
        // never reaches the bus. When the shell that started a run ends, the
        // kernel continues every stopped process of the orphaned group, which
        // let a bus that a test holds stopped answer again.
        ::setsid();
        ::dup2(fds[1], 3);
        // The daemon's notices (fd limits and the like) are noise in test logs.
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0)
            ::dup2(devNull, 2);
        const std::string configArg = "--config-file=" + config;
        ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile",
                 "--print-address=3", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    busPid = child;
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    ::close(fds[0]);
    if (line.empty()) {
        std::fprintf(stderr, "test support: dbus-daemon did not start\n");
        cleanUp();
        return;
    }
    busAddress = line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
}

std::vector<void (*)()>& endRoutines()
{
    static std::vector<void (*)()> routines;
    return routines;
}

void runEndRoutines()
{
    std::vector<void (*)()>& routines = endRoutines();
    while (!routines.empty()) {
        void (*routine)() = routines.back();
        routines.pop_back();
        routine();
    }
}

} // namespace

void atTestProcessEnd(void (*routine)())
{
    static const bool registered = [] {
        std::atexit(runEndRoutines);
        return true;
    }();
    Q_UNUSED(registered)
    endRoutines().push_back(routine);
}

void endTestProcess(int exitCode)
{
    std::fflush(nullptr);
    runEndRoutines();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void prepareTestProcess()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;

    char pattern[] = "/tmp/glimmora-test-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "test support: cannot create a profile: %s\n", std::strerror(errno));
        std::abort();
    }
    root = pattern;
    atTestProcessEnd(cleanUp);

    ::setenv("HOME", makeDir(root + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", makeDir(root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", makeDir(root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", makeDir(root + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", makeDir(root + "/runtime").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // GUI tests never need a display; running a test binary by hand works too.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    startBus();
}

QString sessionBusAddress()
{
    return QString::fromStdString(busAddress);
}

QString profileRoot()
{
    return QString::fromStdString(root);
}

} // namespace glimmora::test
