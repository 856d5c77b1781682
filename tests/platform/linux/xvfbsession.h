#pragma once

// Runs a test program on a private X server (Xvfb) for code that insists on
// the "xcb" platform. Call before the application object exists; the server
// dies with the test process.

#include "support/testsession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace glimmora::test {

// Whether the X server of display `number` takes a client: its socket
// accepts a connection and the server answers the connection setup with
// success. The X server itself is the judge of that; no client library is
// needed.
inline bool xServerAccepts(int number)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
    bool accepted = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // Little-endian, protocol 11.0, no authorisation.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        pollfd readable{fd, POLLIN, 0};
        unsigned char status = 0;
        accepted = ::write(fd, setup, sizeof setup) == ssize_t(sizeof setup) && ::poll(&readable, 1, 5000) == 1
            && ::read(fd, &status, 1) == 1 && status == 1;
    }
    ::close(fd);
    return accepted;
}

// Waits until the X server of display `number` takes clients. Xvfb tells
// its display number (-displayfd) a moment before it does: on one busy core
// a client that connected at once was refused ("cannot open display").
// Start it with -noreset, or the server starts over once this first client
// leaves.
inline bool awaitXServer(int number, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!xServerAccepts(number)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline pid_t& xvfbPid()
{
    static pid_t pid = -1;
    return pid;
}

inline void stopXvfb()
{
    pid_t& pid = xvfbPid();
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// Starts Xvfb, points DISPLAY at it and selects the xcb platform. False when
// no server could be started.
inline bool startXvfb()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(fds[1], 3);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    xvfbPid() = child;
    atTestProcessEnd(stopXvfb);
    std::string display = ":";
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        display.push_back(c);
    ::close(fds[0]);
    if (display.size() < 2 || !awaitXServer(std::atoi(display.c_str() + 1))) {
        std::fprintf(stderr, "test support: Xvfb did not start\n");
        stopXvfb();
        return false;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    return true;
}

} // namespace glimmora::test

// GLIMMORA_TEST_MAIN on a private X server.
#define GLIMMORA_XCB_TEST_MAIN(TestObject)                                     \
    GLIMMORA_TEST_ENTRY(TestObject)                                            \
    {                                                                          \
        glimmora::test::prepareTestProcess();                                  \
        if (!glimmora::test::startXvfb())                                      \
            return 1;                                                          \
        QApplication app(argc, argv);                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                               \
        TestObject tc;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                             \
        return glimmora::test::execTests(&tc, argc, argv);                     \
    }
