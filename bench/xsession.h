#pragma once

// A private desktop for benchmarks that run the built program: an X server
// (Xvfb), a session bus with the tests' fake desktop portal on it and a
// fresh profile (HOME and the XDG directories), watched for the first large
// top-level window being mapped; and the program's resident set size and CPU
// time read from /proc.

#include "support/fakeportal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace glimmora::bench {

// Starts a child that tells its address on standard output and waits for the
// first line.
inline std::optional<QString> startAndRead(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < 10000)
        process.waitForReadyRead(200);
    if (!process.canReadLine())
        return std::nullopt;
    return QString::fromUtf8(process.readLine()).trimmed();
}

inline void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

// User and system time of a process so far, from /proc (in clock ticks of
// 10 ms on Linux).
inline double cpuMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

inline double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

class XSession
{
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_portal.reset();
        stop(m_bus);
        stop(m_xvfb);
    }

    // False with a message on standard error when a piece did not start.
    bool start()
    {
        const auto display = startAndRead(m_xvfb, QStringLiteral("Xvfb"),
                                          {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                           QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1920x1080x24")});
        if (!display) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return false;
        }
        const auto address = startAndRead(m_bus, QStringLiteral("dbus-daemon"),
                                          {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                           QStringLiteral("--print-address=1")});
        if (!address) {
            std::fprintf(stderr, "dbus-daemon did not start\n");
            return false;
        }
        if (!m_profile.isValid()) {
            std::fprintf(stderr, "no profile folder\n");
            return false;
        }
        // The portal answers on this session's bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address->toUtf8());
        m_portal = std::make_unique<test::FakePortal>();

        m_displayName = ':' + display->toUtf8();
        m_connection = xcb_connect(m_displayName.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            std::fprintf(stderr, "cannot connect to the X server\n");
            return false;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(m_displayName));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
        m_environment.insert(QStringLiteral("HOME"), m_profile.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            m_environment.insert(QLatin1String(name), m_profile.filePath(QLatin1String(name)));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_profile.path());
        return true;
    }

    // What a program of this desktop runs with.
    QProcessEnvironment environment() const { return m_environment; }
    QString profilePath() const { return m_profile.path(); }

    // Waits for a top-level window of at least 1000 x 600 pixels to be
    // mapped; false after `timeoutMs`.
    bool waitForMap(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        const int fd = xcb_get_file_descriptor(m_connection);
        while (clock.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                xcb_window_t window = map ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
                std::free(event);
                if (!map)
                    continue;
                const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(m_connection, window);
                if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_connection, cookie, nullptr)) {
                    const bool large = geometry->width >= 1000 && geometry->height >= 600;
                    std::free(geometry);
                    if (large)
                        return true;
                }
            }
            if (xcb_connection_has_error(m_connection))
                return false;
            pollfd descriptor{fd, POLLIN, 0};
            ::poll(&descriptor, 1, 20);
        }
        return false;
    }

private:
    QProcess m_xvfb;
    QProcess m_bus;
    QTemporaryDir m_profile;
    std::unique_ptr<test::FakePortal> m_portal;
    QByteArray m_displayName;
    xcb_connection_t* m_connection = nullptr;
    QProcessEnvironment m_environment;
};

} // namespace glimmora::bench
