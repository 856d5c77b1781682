// The web site of a capture read from a real browser: Firefox ESR shows a
// page of a loopback HTTP server on a private X server, with a real
// at-spi2-core accessibility bus on the test's private session bus, and the
// web-site reader must find that page's host from the window alone, as KWin
// would describe it.

#include "platform/linux/captureoriginservice_p.h"
#include "xvfbsession.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Children get a process group of their own and die with the test.
void detach()
{
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Ends a child and everything it started. The negative pid signals a whole process group, which
// works because detach() made the child a session leader, so its pid is also its group id.
void stop(QProcess& process)
{
    // A process that is not running has pid 0, and kill() with 0 would signal the test's own
    // group. The check also lets cleanup run when a child was never started.
    if (process.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(process.processId());
    ::kill(-group, SIGTERM);
    if (!process.waitForFinished(3000)) {
        ::kill(-group, SIGKILL);
        process.waitForFinished(2000);
    }
}

// Gives the trimmed standard output, or an empty string when the program cannot start or takes
// longer than 5 s. The exit code is not looked at, so callers judge by the text alone.
QString run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Answers every request with one small page.
class PageServer : public QTcpServer
{
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Drains the queue, so no connection is left waiting when several have arrived by the
            // time the slot runs.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The blank line that ends a request header is the cue to answer. Method and
                    // path are not looked at, so whatever path the browser asks for gets the same
                    // page.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body = "<!DOCTYPE html><html><head><title>Glimmora test page</title></head>"
                                            "<body><h1>Testseite</h1><p>Ein Absatz zum Lesen.</p></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                                  "Content-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Closes only after the pending bytes are written, so the reply is not cut
                    // short.
                    socket->disconnectFromHost();
                });
                // Pending sockets are children of the server and would otherwise stay until it is
                // destroyed.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

} // namespace

class WebsiteEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds the chain in the order its parts need each other: the X server gives the display
    // number, the environment carries it, the accessibility bus starts with that environment, and
    // the page server listens before a browser asks.
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "firefox-esr", "xdotool"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        if (!QFile::exists(launcher))
            QSKIP("at-spi2-core is not installed");

        // A private X server; it tells its display number once it listens.
        m_xvfb.setChildProcessModifier(detach);
        // With "-displayfd 1" the server picks a free display and writes its number to standard
        // output, which is the pipe read below: "99" and a newline become ":99".
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x800x24")});
        QVERIFY(m_xvfb.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([&] { return m_xvfb.canReadLine(); }, 10000));
        const QByteArray number = m_xvfb.readLine().trimmed();
        QVERIFY2(awaitXServer(number.toInt()), "Xvfb takes no clients");
        const QString display = QStringLiteral(":") + QString::fromLatin1(number);

        // A copy for the children; the variables of the test process itself stay as they are. What
        // the copy inherits lets the launcher join the same session bus that the test asks below.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), display);
        // Settings stay in each process's memory instead of reaching the user's stored ones.
        m_environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        m_environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
        // With these left in place the browser could open on a Wayland session, where xdotool on
        // the private display would not find it.
        for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MOZ_ENABLE_WAYLAND"})
            m_environment.remove(QLatin1String(name));

        // The accessibility bus of at-spi2-core, switched on as a desktop
        // with assistive technology would.
        m_bus.setProcessEnvironment(m_environment);
        m_bus.setChildProcessModifier(detach);
        m_bus.start(launcher, {QStringLiteral("--launch-immediately")});
        QVERIFY(m_bus.waitForStarted(5000));
        // The launcher takes its bus name some time after its process has started, and the call
        // below needs an owner of that name.
        QDBusConnectionInterface* session = QDBusConnection::sessionBus().interface();
        QVERIFY(QTest::qWaitFor([&] { return session->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); },
                                10000));
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Set"));
        // Properties.Set expects a variant as its third argument; a bare bool would give the
        // message the wrong signature.
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        QCOMPARE(QDBusConnection::sessionBus().call(enable, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);

        // No port is given, so the system picks a free one, which the test reads back with
        // serverPort().
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
    }

    void cleanupTestCase()
    {
        // Reverse order of the start: the browser goes before the bus and the display it uses.
        stop(m_firefox);
        stop(m_bus);
        stop(m_xvfb);
    }

    void firefoxPageGivesItsHost()
    {
        // A fresh profile without first-run pages, default-browser check,
        // telemetry or session restore.
        const QString profile = profileRoot() + QStringLiteral("/firefox-profile");
        QVERIFY(QDir().mkpath(profile));
        QFile prefs(profile + QStringLiteral("/user.js"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("trailhead.firstrun.didSeeAboutWelcome", true);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("toolkit.telemetry.unified", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.sessionstore.max_resumed_crashes", 0);
user_pref("browser.startup.page", 0);
user_pref("app.update.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("accessibility.force_disabled", -1);
)");
        // Firefox reads user.js as it starts, so the file must be complete on disk before that.
        prefs.close();

        const QString url = QStringLiteral("http://127.0.0.1:%1/page").arg(m_server.serverPort());
        // A second copy keeps the browser's own variables out of the xdotool runs.
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MOZ_DISABLE_CONTENT_SANDBOX"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        m_firefox.setProcessEnvironment(environment);
        m_firefox.setChildProcessModifier(detach);
        m_firefox.setStandardOutputFile(QProcess::nullDevice());
        // What Firefox says goes to a file that a failure shows.
        const QString firefoxErrors = profileRoot() + QStringLiteral("/firefox-stderr.log");
        m_firefox.setStandardErrorFile(firefoxErrors);
        // The two instance flags keep a Firefox that already runs from taking over the address,
        // which would leave this process without a window.
        m_firefox.start(QStringLiteral("firefox-esr"), {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"),
                                                      QStringLiteral("--profile"), profile, url});
        QVERIFY(m_firefox.waitForStarted(10000));

        // The browser window as a compositor would describe it. A first
        // start with a new profile on two busy cores took longer than a minute.
        QString window;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         window = run(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                       QStringLiteral("firefox")},
                                      m_environment)
                                      .section(QLatin1Char('\n'), 0, 0);
                         // Also stops waiting once Firefox has ended, so an early crash does not
                         // cost the full three minutes. The window is therefore tested again after
                         // the wait.
                         return !window.isEmpty() || m_firefox.state() == QProcess::NotRunning;
                     },
                     180000)
                     && !window.isEmpty(),
                 qPrintable(firefoxWindowMissing(firefoxErrors)));
        const QString pid = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), window}, m_environment);
        const QString geometry =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window},
                m_environment);
        // The output has one KEY=VALUE per line: "WIDTH=1280" is stored as 1280 under "WIDTH". A
        // missing key later reads as 0.
        QHash<QString, int> values;
        for (const QString& line : geometry.split(QLatin1Char('\n')))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        WindowCandidate candidate;
        candidate.id = QStringLiteral("{firefox}");
        candidate.pid = pid.toLongLong();
        candidate.frameGeometry = QRectF(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                                         values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        // No window manager is started on this X server, so no decoration sets the frame apart
        // from the content.
        candidate.clientGeometry = candidate.frameGeometry;
        candidate.bufferGeometry = candidate.frameGeometry;
        // Empty or unreadable xdotool output turns into 0 above and fails here, rather than a
        // minute later as a missing host.
        QVERIFY2(candidate.pid > 0 && candidate.clientGeometry.width() > 0, qPrintable(geometry));

        // The page takes a moment to load and to reach the tree.
        QString host;
        // An empty host means "not yet" until the deadline. The wait between tries also runs the
        // event loop, which the page server in this thread needs to answer the browser.
        const QDeadlineTimer deadline(60000);
        while (host.isEmpty() && !deadline.hasExpired()) {
            host = detail::readWebsite(QString(), candidate, std::make_shared<std::atomic_bool>(false));
            if (host.isEmpty())
                QTest::qWait(250);
        }
        // The host comes without the port. After a timeout it is still empty and fails here.
        QCOMPARE(host, QStringLiteral("127.0.0.1"));
    }

private:
    // Why no window came: whether Firefox ended, and the end of what it said.
    QString firefoxWindowMissing(const QString& errors)
    {
        QFile file(errors);
        QByteArray said = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // Keeps the last 2000 bytes, where the reason for an exit is most likely to stand.
        if (said.size() > 2000)
            said = said.right(2000);
        const QString state = m_firefox.state() == QProcess::NotRunning
            ? QStringLiteral("Firefox ended with %1").arg(m_firefox.exitCode())
            : QStringLiteral("Firefox runs");
        return QStringLiteral("Firefox showed no window (%1); it said:\n%2").arg(state, QString::fromLocal8Bit(said));
    }

    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    // The processes are members because a QProcess kills its child when destroyed; as locals they
    // would end with the function that started them.
    QProcess m_xvfb;
    QProcess m_bus;
    QProcess m_firefox;
    QProcessEnvironment m_environment;
    PageServer m_server;
};

GLIMMORA_TEST_MAIN(WebsiteEndToEndTest)
#include "tst_websiteendtoend.moc"
