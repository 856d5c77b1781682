/*
 * Runs a KWin of its own for tests, and provides the windows and window scripts they use on it.
 * The test program is started again in other roles: runAsKWinClient() launches the compositor and
 * a second run inside it, and runPatternWindowIfRequested() turns a run into a window of known
 * colours. A pattern window reports its first frame and keyboard focus as lines on standard output
 * and takes bar commands on standard input. Window placement goes through runKWinScript(), which
 * loads JavaScript into KWin over the session bus and waits for the script to call back to
 * ScriptRan.
 */
#include "support/kwincompositor.h"

#include "support/childprocess.h"
#include "support/combinedtests.h"
#include "support/pipewireserver.h"
#include "support/testsession.h"
#include "support/waiting.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QThread>
#include <QSet>
#include <QUuid>
#include <QScopeGuard>
#include <QDBusVirtualObject>
#include <QTemporaryFile>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <condition_variable>
#include <cstring>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora::test {

namespace {

// Tells a client of the test compositor whether that offers screenshots.
const char screenshotsVariable[] = "GLIMMORA_TEST_KWIN_SCREENSHOTS";

// Must be the first argument, followed by width, height and at most one of the mode words below.
const char patternSwitch[] = "--glimmora-pattern-window";
const char fullScreenArgument[] = "fullscreen";
const char movingArgument[] = "moving";
// A moving pattern window whose bar stands until the test starts it.
const char standingArgument[] = "standing";
// What the test writes to a moving pattern window's standard input.
const char moveLine[] = "move";
const char standLine[] = "stand";

// The methods of KWinCompositor need these before their definitions, which stand in a later
// unnamed namespace of this same file.
qint64 awaitPatternWindow(QProcess* client, QString* error, int timeoutMs);
bool readPatternWindowLines(QProcess* client);
bool takeActivationLine(QProcess* client, const QByteArray& line);

// What a pattern window prints: its first frame is with KWin, and each time
// it gains or loses the keyboard.
const char readyLine[] = "ready";
const char activeLine[] = "active";
const char inactiveLine[] = "inactive";
// The last of those two a client printed, kept on its QProcess.
const char activeProperty[] = "glimmoraPatternActive";

// The flush matters: standard output to a pipe is block-buffered, so without it the parent would
// wait for a line still held in this process.
void printLine(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Shows four quarters in the colours of patternColor(), with a white bar of full height over them
// if asked for, and prints the ready line once after its first paint.
class PatternWindow : public QRasterWindow
{
public:
    // None is settled at construction, as setBarMoving() switches only between the other two. A
    // standing bar is still painted.
    enum class Bar { None, Moving, Standing };

    explicit PatternWindow(const QSize& size, Bar bar = Bar::None)
        : m_bar(bar)
    {
        setTitle(QStringLiteral("Glimmora test pattern"));
        resize(size);
        // Never restarted, so the bar's place depends on the time since construction and not on
        // how many frames were drawn.
        m_clock.start();
    }

    // Starts or stops the bar. A standing bar keeps the compositor idle:
    // while the bar moves, a software-rendering compositor spends most of
    // a core painting it, even under another window. Started again, the
    // bar jumps to where it would have been.
    void setBarMoving(bool moving)
    {
        if (m_bar != Bar::None)
            m_bar = moving ? Bar::Moving : Bar::Standing;
    }

    // The next frame. The moving bar repaints only where it was and where it
    // is now, as an application damages only what changes: a full-window
    // repaint sixty times a second made the compositor upload the whole
    // window each time, for nothing a test looks at.
    void advance()
    {
        // Without a bar the whole window is repainted although nothing changes, which keeps frames
        // coming.
        if (m_bar == Bar::None) {
            update();
            return;
        }
        if (m_bar == Bar::Standing)
            return;
        const int x = movingBarX(m_clock.elapsed(), width());
        if (x == m_barX)
            return;
        // The old strip gets its pattern back and the new one gets the bar. update() only
        // schedules the painting, so paintEvent() already sees the new m_barX set below.
        update(QRect(m_barX, 0, movingBarWidth, height()));
        update(QRect(x, 0, movingBarWidth, height()));
        m_barX = x;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QSize area = size();
        // With an odd size the right and lower quarters take the extra pixel: a width of 641 gives
        // 320 and 321.
        const int halfWidth = area.width() / 2;
        const int halfHeight = area.height() / 2;
        QPainter painter(this);
        painter.fillRect(0, 0, halfWidth, halfHeight, QColor::fromRgb(patternColor(0, 0, area)));
        painter.fillRect(halfWidth, 0, area.width() - halfWidth, halfHeight,
                         QColor::fromRgb(patternColor(halfWidth, 0, area)));
        painter.fillRect(0, halfHeight, halfWidth, area.height() - halfHeight,
                         QColor::fromRgb(patternColor(0, halfHeight, area)));
        painter.fillRect(halfWidth, halfHeight, area.width() - halfWidth, area.height() - halfHeight,
                         QColor::fromRgb(patternColor(halfWidth, halfHeight, area)));
        // Painted after the quarters, since it lies on top of them.
        if (m_bar != Bar::None)
            painter.fillRect(m_barX, 0, movingBarWidth, area.height(), Qt::white);
        if (!m_announced) {
            m_announced = true;
            // After this frame is handed to the compositor.
            QTimer::singleShot(0, [] { printLine(readyLine); });
        }
    }

private:
    int m_barX = 0; // where advance() last put the bar
    bool m_announced = false;
    Bar m_bar = Bar::None;
    QElapsedTimer m_clock;
};

} // namespace

// Starts nothing. Size, scale, output count and the other options are read in start(), so a later
// change waits for the next start.
KWinCompositor::KWinCompositor(const QSize& outputSize)
    : m_outputSize(outputSize)
{
}

KWinCompositor::~KWinCompositor()
{
    stop();
}

// Empty when the program is not in the search path, which callers take as "not installed".
QString KWinCompositor::installedExecutable()
{
    return QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
}

// True once KWin composites and, where its way of compositing allows screenshots, their interface
// is on the bus. One deadline of `timeoutMs` covers both of those waits; launching the process has
// its own limit of five seconds. A compositor that was already running is stopped first, with its
// clients.
bool KWinCompositor::start(QString* error, int timeoutMs)
{
    // The log has to be read before stop(), which removes the directory it lies in.
    const auto failed = [this, error](const QString& message) {
        if (error)
            *error = message + QLatin1Char('\n') + log();
        stop();
        return false;
    };
    stop();
    const QString installed = installedExecutable();
    if (installed.isEmpty())
        return failed(QStringLiteral("kwin_wayland is not installed"));

    m_directory = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/glimmora-kwin-XXXXXX"));
    if (!m_directory->isValid())
        return failed(QStringLiteral("cannot create a directory for KWin"));
    const QString root = m_directory->path();
    const QString runtime = root + QStringLiteral("/runtime");
    const QString binary = root + QStringLiteral("/bin/kwin_wayland");
    // The runtime directory is set to 0700 because XDG_RUNTIME_DIR must belong to its user alone,
    // whatever the umask made of it. The copy of KWin is made readable, writable and executable
    // for the owner only.
    if (!QDir().mkpath(runtime) || ::chmod(QFile::encodeName(runtime).constData(), 0700) != 0
        || !QDir().mkpath(root + QStringLiteral("/bin")) || !QFile::copy(installed, binary)
        || !QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return failed(QStringLiteral("cannot copy %1").arg(installed));

    // Two compositors in one process would share this name, but each has its socket in a runtime
    // directory of its own.
    m_socketName = QStringLiteral("glimmora-kwin-%1").arg(::getpid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Test programs are not installed, so KWin could not tell them apart
    // from what it trusts; the test compositor trusts everyone.
    environment.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    // A plain compositor keeps KWin's checks on restricted Wayland interfaces; only these options
    // lift them.
    if (m_fakeInput || m_screencast || m_outputCount > 1)
        environment.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    if (m_screencast) {
        // It must be up before KWin starts, and it uses the same runtime directory, where KWin
        // looks for it.
        m_pipewire = std::make_unique<PipeWireServer>();
        QString pipewireError;
        if (!m_pipewire->start(runtime, &pipewireError))
            return failed(pipewireError);
    }
    // These would point KWin, or the Qt inside it, at the session the test was started from.
    for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));

    // KWin reads its configuration from a folder of this compositor alone,
    // so that the user's settings never reach a test and the decoration is
    // the test's choice, whatever decoration the machine has installed.
    const QString config = root + QStringLiteral("/config");
    QFile kwinrc(config + QStringLiteral("/kwinrc"));
    if (!QDir().mkpath(config) || !kwinrc.open(QIODevice::WriteOnly)
        || kwinrc.write(m_decorated ? "[org.kde.kdecoration2]\nNoPlugin=false\n"
                                    : "[org.kde.kdecoration2]\nNoPlugin=true\n") < 0)
        return failed(QStringLiteral("cannot write KWin's configuration"));
    // Closing writes out what QFile still buffers, so KWin finds the whole file.
    kwinrc.close();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    m_kwin = std::make_unique<QProcess>();
    m_kwin->setProcessEnvironment(environment);
    m_kwin->setStandardInputFile(QProcess::nullDevice());
    // Merged, so that errors land in kwin.log too, from which log() quotes.
    m_kwin->setProcessChannelMode(QProcess::MergedChannels);
    m_kwin->setStandardOutputFile(root + QStringLiteral("/kwin.log"));
    m_kwin->setChildProcessModifier(detachAndDieWithParent);
    QStringList arguments{QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
                          QStringLiteral("--socket"), m_socketName,
                          QStringLiteral("--width"), QString::number(m_outputSize.width()),
                          QStringLiteral("--height"), QString::number(m_outputSize.height())};
    // Comparing exactly is enough, as 1 has an exact double; 1.25 adds "--scale 1.25".
    if (m_scale != 1.0)
        arguments << QStringLiteral("--scale") << QString::number(m_scale);
    if (m_outputCount > 1)
        arguments << QStringLiteral("--output-count") << QString::number(m_outputCount);
    m_kwin->start(binary, arguments);
    // This says only that the program was executed. Whether KWin works is found out below.
    if (!m_kwin->waitForStarted(5000))
        return failed(QStringLiteral("kwin_wayland did not start: %1").arg(m_kwin->errorString()));

    // KWin inherits this process's bus address with the environment, so its names appear on the
    // same bus.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return failed(QStringLiteral("no session bus"));
    // KWin is ready once it composites. How it does decides whether its
    // screenshot interface will come: a KWin 6 without a GPU render node
    // paints with QPainter and then offers none.
    const QDeadlineTimer deadline(timeoutMs);
    // Stays empty as long as compositingType() has no answer to give, which keeps the loop going.
    QString compositing;
    while (compositing.isEmpty()) {
        // Waiting for the process doubles as the pause between looks.
        if (m_kwin->waitForFinished(25))
            return failed(QStringLiteral("kwin_wayland ended with %1").arg(m_kwin->exitCode()));
        if (deadline.hasExpired())
            return failed(QStringLiteral("KWin did not start compositing"));
        // KWin is asked only once its name is there, since before that the call could bring
        // nothing but an error.
        if (bus->isServiceRegistered(QStringLiteral("org.kde.KWin")))
            compositing = compositingType();
    }
    // With "qpainter" the loop below is skipped and start() succeeds without screenshots; clients
    // learn of it through clientEnvironment().
    m_screenshots = compositing != QLatin1String("qpainter") && compositing != QLatin1String("none");
    while (m_screenshots && !bus->isServiceRegistered(QStringLiteral("org.kde.KWin.ScreenShot2"))) {
        // Checked here as well, so that a KWin that dies between the two stages is reported with
        // its exit code and not as a timeout.
        if (m_kwin->waitForFinished(25))
            return failed(QStringLiteral("kwin_wayland ended with %1").arg(m_kwin->exitCode()));
        if (deadline.hasExpired())
            return failed(QStringLiteral("KWin's screenshot interface did not appear"));
    }
    return true;
}

// An empty result means "not yet": no reply, an error, or compositing that is not active. The
// caller is expected to ask again.
QString KWinCompositor::compositingType()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Compositor"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("GetAll"));
    // GetAll brings "active" and "compositingType" in one answer, so the two belong to the same
    // moment.
    get << QStringLiteral("org.kde.kwin.Compositing");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // The map arrives as a QDBusArgument, which toMap() would not unpack.
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    if (!properties.value(QStringLiteral("active")).toBool())
        return {};
    return properties.value(QStringLiteral("compositingType")).toString();
}

// May be called at any time, also before start() or twice in a row. Clients go before the
// compositor they are connected to, and the directory goes last, because it holds the sockets and
// the log of the processes stopped above.
void KWinCompositor::stop()
{
    for (QProcess* client : std::as_const(m_clients)) {
        stopGroup(*client, 1000);
        delete client;
    }
    m_clients.clear();
    if (m_kwin) {
        stopGroup(*m_kwin, 1500);
        m_kwin.reset();
    }
    m_pipewire.reset();
    m_directory.reset();
}

bool KWinCompositor::isRunning() const
{
    // QProcess notices an exit only in its waitFor calls or in the event loop, so the answer can
    // lag behind.
    return m_kwin && m_kwin->state() == QProcess::Running;
}

// Meant for use after a successful start(), which sets the socket name and whether there are
// screenshots.
QProcessEnvironment KWinCompositor::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // WAYLAND_DISPLAY holds a bare name that Wayland looks up in this directory, so the two have
    // to be set together.
    if (m_directory)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_directory->path() + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socketName);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // The client draws nothing but its content; KWin decorates it or not.
    environment.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
    environment.insert(QLatin1String(screenshotsVariable), m_screenshots ? QStringLiteral("1") : QStringLiteral("0"));
    // Keeps clients off the X server of the surrounding session.
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

// Empty before start() and after stop(). Otherwise the last 4000 bytes, so the first line may be
// cut.
QString KWinCompositor::log() const
{
    if (!m_directory)
        return {};
    QFile file(m_directory->path() + QStringLiteral("/kwin.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll().right(4000));
}

// Returns without waiting for the program to start. The process stays owned by this object and is
// deleted in stop(), so callers must not delete it.
QProcess* KWinCompositor::startClient(const QString& program, const QStringList& arguments)
{
    auto* client = new QProcess;
    // Listed before it is started, so that stop() also clears away a client that failed to start.
    m_clients.append(client);
    client->setProcessEnvironment(clientEnvironment());
    client->setStandardErrorFile(QProcess::nullDevice());
    client->setChildProcessModifier(detachAndDieWithParent);
    client->start(program, arguments);
    return client;
}

// Returns the process id, or 0 with a reason in `error`. A window that did not show up in time
// stays in the client list until stop().
qint64 KWinCompositor::showPatternWindow(const QSize& size, QString* error, int timeoutMs)
{
    if (!isRunning()) {
        if (error)
            *error = QStringLiteral("KWin is not running");
        return 0;
    }
    QProcess* client = startClient(selfProgram(),
                                   selfArguments({QLatin1String(patternSwitch), QString::number(size.width()),
                                                  QString::number(size.height())}));
    return awaitPatternWindow(client, error, timeoutMs);
}

// Waits for the window to have the keyboard. An unknown process id gives false at once, without
// waiting.
bool KWinCompositor::patternWindowActive(qint64 pid, int timeoutMs)
{
    for (QProcess* client : std::as_const(m_clients)) {
        if (client->processId() != pid)
            continue;
        const QDeadlineTimer deadline(timeoutMs);
        // What has been printed is read before the deadline is looked at, so a timeout of 0 still
        // gives the present state.
        while (!readPatternWindowLines(client)) {
            if (client->state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            client->waitForReadyRead(50);
        }
        return true;
    }
    return false;
}

// Either mode word also makes the window full screen, so the output's size passed along is only
// its size before that.
qint64 KWinCompositor::showMovingPatternWindow(QString* error, BarStart start, int timeoutMs)
{
    if (!isRunning()) {
        if (error)
            *error = QStringLiteral("KWin is not running");
        return 0;
    }
    const char* bar = start == BarStart::Moving ? movingArgument : standingArgument;
    QProcess* client = startClient(selfProgram(),
                                   selfArguments({QLatin1String(patternSwitch), QString::number(m_outputSize.width()),
                                                  QString::number(m_outputSize.height()), QLatin1String(bar)}));
    return awaitPatternWindow(client, error, timeoutMs);
}

// True means that the command has been written to the window's process, not that the bar has
// already changed.
bool KWinCompositor::setPatternBarMoving(qint64 pid, bool moving)
{
    for (QProcess* client : std::as_const(m_clients)) {
        if (client->processId() != pid || client->state() != QProcess::Running)
            continue;
        // The newline is needed: the window acts on complete lines only and would hold back an
        // unfinished one.
        const QByteArray line = QByteArray(moving ? moveLine : standLine) + '\n';
        return client->write(line) == line.size() && client->waitForBytesWritten(5000);
    }
    return false;
}

namespace {

// Waits for the pattern window's "ready" line: its first frame is with KWin.
// KWin may give it the keyboard before that.
qint64 awaitPatternWindow(QProcess* client, QString* error, int timeoutMs)
{
    // The explicit qint64 gives the lambda the function's return type, so its result can be
    // returned directly.
    const auto failed = [error](const QString& message) {
        if (error)
            *error = message;
        return qint64(0);
    };
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Waiting in slices of 50 ms lets the loop notice both an ended process and a passed
        // deadline.
        while (!client->canReadLine()) {
            if (client->state() == QProcess::NotRunning)
                return failed(QStringLiteral("the pattern window ended: %1").arg(client->errorString()));
            if (deadline.hasExpired())
                return failed(QStringLiteral("the pattern window was not shown"));
            client->waitForReadyRead(50);
        }
        const QByteArray line = client->readLine().trimmed();
        if (line == readyLine)
            return client->processId();
        // Focus lines that come before the ready line are kept for later. Anything else means that
        // the program is not acting as a pattern window.
        if (!takeActivationLine(client, line))
            return failed(QStringLiteral("the pattern window did not start"));
    }
}

// Keeps what an "active" or "inactive" line of `client` says; whether
// `line` was one.
bool takeActivationLine(QProcess* client, const QByteArray& line)
{
    if (line != activeLine && line != inactiveLine)
        return false;
    // Before the first such line the property is unset and reads as false, so a silent window
    // counts as inactive.
    client->setProperty(activeProperty, line == activeLine);
    return true;
}

// Takes in what the pattern window `client` printed since the last look;
// whether it holds the keyboard now.
bool readPatternWindowLines(QProcess* client)
{
    // Moves what is in the pipe into QProcess's buffer without waiting; callers run no event loop
    // that would do it.
    client->waitForReadyRead(0);
    // The last line counts: "active" followed by "inactive" leaves false.
    while (client->canReadLine())
        takeActivationLine(client, client->readLine().trimmed());
    return client->property(activeProperty).toBool();
}

// Marks the inner run, so that runAsKWinClient() lets it go on as the test and does not start
// another KWin.
const char clientSwitch[] = "GLIMMORA_KWIN_CLIENT";

} // namespace

PatternWindows::~PatternWindows()
{
    for (QProcess* client : std::as_const(m_clients)) {
        stopGroup(*client, 1000);
        delete client;
    }
}

// Unlike KWinCompositor::showPatternWindow(), this sets no environment, so the window opens on the
// display this process itself uses.
qint64 PatternWindows::show(const QSize& size, QString* error, int timeoutMs, bool fullScreen)
{
    QStringList arguments{QLatin1String(patternSwitch), QString::number(size.width()), QString::number(size.height())};
    if (fullScreen)
        arguments.append(QLatin1String(fullScreenArgument));
    auto* client = new QProcess;
    m_clients.append(client);
    client->setStandardErrorFile(QProcess::nullDevice());
    client->setChildProcessModifier(detachAndDieWithParent);
    client->start(selfProgram(), selfArguments(arguments));
    return awaitPatternWindow(client, error, timeoutMs);
}

void PatternWindows::close(qint64 pid)
{
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        if (m_clients.at(i)->processId() == pid) {
            // Taken out of the list before it is deleted, so the destructor does not meet it
            // again.
            QProcess* client = m_clients.takeAt(i);
            stopGroup(*client, 1000);
            delete client;
            return;
        }
    }
}

namespace {

// Hears test scripts tell that they run, on a connection and a thread of
// its own: callers wait without running their event loop, so no signal of
// theirs arrives while a script runs (a signal spy waits for the next one).
class ScriptRan : public QDBusVirtualObject
{
public:
    // Made on first use and never deleted, so its thread runs until the process ends and no
    // running QThread is destroyed.
    static ScriptRan& instance()
    {
        static ScriptRan* heard = [] {
            auto* made = new ScriptRan;
            made->m_thread.start();
            // Moved before it is registered, so that messages are handled on this thread while the
            // caller blocks in wait().
            made->moveToThread(&made->m_thread);
            made->m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("glimmora-test-script-ran"));
            // Falls back to an unconnected bus, which makes service() empty and runKWinScript()
            // fail before it loads anything.
            if (!made->m_bus.registerVirtualObject(QStringLiteral("/glimmora/test/script"), made))
                made->m_bus = QDBusConnection(QString());
            return made;
        }();
        return *heard;
    }

    // The bus name scripts tell, or none.
    QString service() const { return m_bus.isConnected() ? m_bus.baseService() : QString(); }

    bool wait(const QString& token, int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The token is looked for before sleeping too, so a script that ran ahead of the wait is
        // not missed. False when `ms` passes without it.
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_ran.contains(token); });
    }

    // Keeps the set from growing with each script.
    void forget(const QString& token)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ran.remove(token);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves it to QtDBus to answer an unknown method with an error.
        if (message.member() != QLatin1String("ran"))
            return false;
        {
            // The lock ends with this block, so a woken waiter does not run straight into a mutex
            // that is still held.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ran.insert(message.arguments().value(0).toString());
        }
        m_changed.notify_all();
        connection.send(message.createReply());
        return true;
    }

private:
    QThread m_thread;
    QDBusConnection m_bus{QString()};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex, as the D-Bus side adds tokens while callers look for them.
    QSet<QString> m_ran;
};

// A call of KWin's scripting interface on this session bus.
QDBusMessage callScripting(const QString& method, const QVariantList& arguments, int timeoutMs = 5000)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"), method);
    call.setArguments(arguments);
    // A failure or timeout comes back as an error message without arguments, so callers check the
    // type or fall back on a default value.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
}

} // namespace

// Loads the script under a name of its own, runs it and unloads it again. True means that it began
// to run: the report is its first statement, so an error further down goes unnoticed, and callers
// must check the effect themselves.
bool runKWinScript(const QString& script, QString* error)
{
    const auto failed = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // KWin 5 numbers a script by how many it holds: one loaded after a
    // script of a lower number went can share its number with one still
    // loaded (the program's own, say) and has no object of its own, so its
    // run call runs the other one. The script tells that it runs; one that
    // does not is started by name.
    ScriptRan& heard = ScriptRan::instance();
    if (heard.service().isEmpty())
        return failed(QStringLiteral("cannot hear the script"));
    // A fresh token for each call keeps a late report of an earlier script from being taken for
    // this one.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    // Covers the early returns as well.
    const auto forget = qScopeGuard([&] { heard.forget(token); });
    const QString told = QStringLiteral("callDBus(\"%1\",\"/glimmora/test/script\",\"org.glimmora.Test\",\"ran\",\"%2\");\n")
                             .arg(heard.service(), token);
    QDBusConnection bus = QDBusConnection::sessionBus();

    // The file is deleted when this object goes, so it has to live until KWin has read it. The
    // flush puts the text on disk before KWin is given the path.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/glimmora-kwin-script-XXXXXX.js"));
    if (!file.open() || file.write((told + script).toUtf8()) < 0 || !file.flush())
        return failed(QStringLiteral("cannot write the script"));
    const QString plugin = QStringLiteral("glimmora-test-") + token;
    // A KWin on starved cores answers late, not never: the bound is for a
    // hang. A load it answers after all is still taken back.
    const QDBusMessage loaded = callScripting(QStringLiteral("loadScript"), {file.fileName(), plugin}, 60000);
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty()) {
        callScripting(QStringLiteral("unloadScript"), {plugin}, 2000);
        return failed(QStringLiteral("KWin did not load the script: ") + loaded.errorMessage());
    }
    // Number 3 is tried as "/Scripting/Script3" and then as "/3".
    const QString number = QString::number(loaded.arguments().constFirst().toInt());
    // KWin 6 keeps the script object below "/Scripting", KWin 5 at its number.
    for (const QString& object : QStringList{QStringLiteral("/Scripting/Script") + number, QStringLiteral("/") + number}) {
        const QDBusMessage run = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), object,
                                                                         QStringLiteral("org.kde.kwin.Script"),
                                                                         QStringLiteral("run")),
                                          QDBus::Block, 5000);
        // An error reply moves on to the other path. If both fail, nothing is reported yet,
        // because the wait below decides.
        if (run.type() == QDBusMessage::ReplyMessage)
            break;
    }
    bool ran = heard.wait(token, 1500);
    if (!ran) {
        callScripting(QStringLiteral("start"), {});
        ran = heard.wait(token, 30000);
    }
    // Only after the waiting, since unloading earlier could take the script away before it ran. It
    // also happens when the script was never heard.
    callScripting(QStringLiteral("unloadScript"), {plugin}, 2000);
    return ran || failed(QStringLiteral("KWin did not run the script"));
}

// Two names are needed, since hold() unloads the first script and keeps the second.
HeldScriptNumber::HeldScriptNumber()
    : m_file(QDir::tempPath() + QStringLiteral("/glimmora-other-XXXXXX.js"))
    , m_names{QStringLiteral("glimmora-test-other-") + QUuid::createUuid().toString(QUuid::Id128),
              QStringLiteral("glimmora-test-other-") + QUuid::createUuid().toString(QUuid::Id128)}
{
}

// Both names are unloaded, whether or not hold() got that far; the answers are ignored.
HeldScriptNumber::~HeldScriptNumber()
{
    for (const QString& name : m_names)
        callScripting(QStringLiteral("unloadScript"), {name});
}

// Brings about the number clash described in runKWinScript(). On an otherwise empty KWin 5 the two
// scripts get 0 and 1; once the first is gone one script is held, so the next one loaded is
// numbered 1 again, like the script still there.
bool HeldScriptNumber::hold(QString* error)
{
    const auto failed = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // A single newline is a script that does nothing, and one file serves both names.
    if (!m_file.open() || m_file.write("\n") != 1 || !m_file.flush())
        return failed(QStringLiteral("cannot write the other script"));
    for (const QString& name : m_names) {
        const QDBusMessage loaded = callScripting(QStringLiteral("loadScript"), {m_file.fileName(), name});
        if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().value(0).toInt() < 0)
            return failed(QStringLiteral("KWin did not load the other script: ") + loaded.errorMessage());
    }
    callScripting(QStringLiteral("unloadScript"), {m_names[0]});
    // KWin is asked until the script is really gone, because the next number depends on how many
    // it still holds.
    const bool gone = waitFor([&] {
        return !callScripting(QStringLiteral("isScriptLoaded"), {m_names[0]}).arguments().value(0).toBool();
    });
    return gone || failed(QStringLiteral("KWin kept the unloaded script"));
}

// Moves and raises the first window of the process in KWin's list. True says that the script ran,
// not that a window was found or took the frame; placeWindowUntil() checks that.
bool placeWindow(qint64 pid, const QRect& frame, QString* error)
{
    const QString script = QStringLiteral(R"JS(
var list = workspace.stackingOrder !== undefined ? workspace.stackingOrder : workspace.clientList();
for (var i = 0; i < list.length; ++i) {
    var w = list[i];
    if (w.pid !== %1) continue;
    w.frameGeometry = {x: %2, y: %3, width: %4, height: %5};
    if (typeof workspace.raiseWindow === "function") workspace.raiseWindow(w); else workspace.activeClient = w;
    break;
}
)JS")
                               .arg(pid)
                               .arg(frame.x())
                               .arg(frame.y())
                               .arg(frame.width())
                               .arg(frame.height());
    return runKWinScript(script, error);
}

// Turns the wanted client area into a frame. With a frame of 640x510 at 0,0 and a client area of
// 640x480 at 0,30, left is 0 and top is 30; asking for 300x200 at 100,100 then sets a frame of
// 300x230 at 100,70. Without a decoration the differences are 0 and the frame equals the client
// area.
bool placeClientArea(qint64 pid, const QRect& client, QString* error)
{
    // The decoration's share of the frame as KWin has it now; KWin 5 gives
    // no client geometry to scripts on Wayland, where the buffer of a window
    // that draws no decoration of its own is its client area.
    const QString script = QStringLiteral(R"JS(
var list = workspace.stackingOrder !== undefined ? workspace.stackingOrder : workspace.clientList();
for (var i = 0; i < list.length; ++i) {
    var w = list[i];
    if (w.pid !== %1) continue;
    var f = w.frameGeometry, c = w.clientGeometry || w.bufferGeometry || f;
    var left = c.x - f.x, top = c.y - f.y;
    w.frameGeometry = {x: %2 - left, y: %3 - top, width: %4 + f.width - c.width, height: %5 + f.height - c.height};
    if (typeof workspace.raiseWindow === "function") workspace.raiseWindow(w); else workspace.activeClient = w;
    break;
}
)JS")
                               .arg(pid)
                               .arg(client.x())
                               .arg(client.y())
                               .arg(client.width())
                               .arg(client.height());
    return runKWinScript(script, error);
}

namespace {

// Asks for a placement by `place` and again every few seconds until `placed`.
bool placeUntil(const std::function<bool(QString*)>& place, const std::function<bool()>& placed, QString* error,
                int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Runs at least once, even with a timeout of 0.
    do {
        // A script that could not be run ends the attempts at once; only a placement without
        // effect is repeated.
        if (!place(error))
            return false;
        // Each wait is cut to the time left and never negative: of 12 seconds, the waits get about
        // 5, 5 and at most 2.
        if (waitFor(placed, int(std::min<qint64>(5000, std::max<qint64>(deadline.remainingTime(), 0)))))
            return true;
    } while (!deadline.hasExpired());
    return false;
}

// Gives, for example, "KWin did not place the window of process 42 at 10,20 640x480".
QString placementFailure(qint64 pid, const QString& what, const QRect& rect)
{
    return QStringLiteral("KWin did not place the %1 of process %2 at %3,%4 %5x%6")
        .arg(what)
        .arg(pid)
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

} // namespace

// `placed` decides on success, so the caller can check what its own side sees of the window. On
// failure `error` names the wanted frame and replaces any message from the script run.
bool placeWindowUntil(qint64 pid, const QRect& frame, const std::function<bool()>& placed, QString* error,
                      int timeoutMs)
{
    if (placeUntil([&](QString* e) { return placeWindow(pid, frame, e); }, placed, error, timeoutMs))
        return true;
    if (error)
        *error = placementFailure(pid, QStringLiteral("window"), frame);
    return false;
}

bool placeClientAreaUntil(qint64 pid, const QRect& client, const std::function<bool()>& placed, QString* error,
                          int timeoutMs)
{
    if (placeUntil([&](QString* e) { return placeClientArea(pid, client, e); }, placed, error, timeoutMs))
        return true;
    if (error)
        *error = placementFailure(pid, QStringLiteral("client area"), client);
    return false;
}

// Runs `statement` with `w` set to each window of the process in turn, where placeWindow() stops
// at the first.
bool runOnWindowsOf(qint64 pid, const QString& statement, QString* error)
{
    // The statement is filled in last, so a "%1" within it stays as written. The enclosing
    // function keeps the loop's variables local.
    return runKWinScript(QStringLiteral("(function(){var l=workspace.stackingOrder!==undefined?workspace.stackingOrder:"
                                        "workspace.clientList();for(var i=0;i<l.length;++i){var w=l[i];if(w.pid===%1){%2}}"
                                        "})();")
                             .arg(pid)
                             .arg(statement),
                         error);
}

bool activateWindowOf(qint64 pid, QString* error)
{
    // Comparing with undefined asks whether the property exists: it is null when no window is
    // active, and that still counts as existing. With several windows, the last in the list ends
    // up active.
    return runOnWindowsOf(pid, QStringLiteral("if(workspace.activeWindow!==undefined)workspace.activeWindow=w;"
                                              "else workspace.activeClient=w;"),
                          error);
}

// Each variable that is not set leaves its default. `error` must not be null here, unlike in the
// functions above.
std::optional<TestOutputs> testOutputsFromEnvironment(const QSize& size, QString* error)
{
    TestOutputs outputs{size};
    if (qEnvironmentVariableIsSet("GLIMMORA_TEST_OUTPUT_SIZE")) {
        // Two to five digits without a leading zero: "1920x1080" fits, "0800x600" does not. The
        // length limit keeps toInt() from overflowing.
        static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{1,4})x([1-9][0-9]{1,4})$"));
        const QRegularExpressionMatch match = form.match(qEnvironmentVariable("GLIMMORA_TEST_OUTPUT_SIZE"));
        // Text of another form becomes an invalid size of -1x-1, which the range check below
        // refuses.
        outputs.size = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
        if (outputs.size.width() < 320 || outputs.size.height() < 240 || outputs.size.width() > 8192
            || outputs.size.height() > 8192) {
            *error = QStringLiteral("GLIMMORA_TEST_OUTPUT_SIZE must be <width>x<height>, from 320x240 to 8192x8192");
            return std::nullopt;
        }
    }
    if (qEnvironmentVariableIsSet("GLIMMORA_TEST_OUTPUT_SCALE")) {
        bool ok = false;
        outputs.scale = qEnvironmentVariable("GLIMMORA_TEST_OUTPUT_SCALE").toDouble(&ok);
        if (!ok || !(outputs.scale >= 1.0 && outputs.scale <= 4.0)) {
            *error = QStringLiteral("GLIMMORA_TEST_OUTPUT_SCALE must be a number from 1 to 4");
            return std::nullopt;
        }
    }
    if (qEnvironmentVariableIsSet("GLIMMORA_TEST_OUTPUT_COUNT")) {
        bool ok = false;
        outputs.count = qEnvironmentVariableIntValue("GLIMMORA_TEST_OUTPUT_COUNT", &ok);
        if (!ok || outputs.count < 1 || outputs.count > 4) {
            *error = QStringLiteral("GLIMMORA_TEST_OUTPUT_COUNT must be a number from 1 to 4");
            return std::nullopt;
        }
    }
    return outputs;
}

// A result of -1 tells the caller to go on as the test itself; anything else is the exit code for
// the process. The outer run only starts KWin and the inner run and waits.
int runAsKWinClient(int argc, char** argv, const QSize& outputSize)
{
    if (qEnvironmentVariableIsSet(clientSwitch))
        return -1;
    prepareTestProcess();
    // A core application is enough, as this run opens no window and needs no display.
    QCoreApplication launcher(argc, argv);
    if (KWinCompositor::installedExecutable().isEmpty()) {
        // Ends with 0, so a machine without KWin does not count as a failed test.
        std::fputs("kwin_wayland is not installed; nothing to test\n", stdout);
        return 0;
    }
    QString error;
    const std::optional<TestOutputs> outputs = testOutputsFromEnvironment(outputSize, &error);
    if (!outputs) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Declared before the client process, so it is destroyed after it.
    KWinCompositor kwin(outputs->size);
    kwin.setScale(outputs->scale);
    kwin.setOutputCount(outputs->count);
    // Unset keeps the compositor's own default. Text that is not a number reads as 0 and turns the
    // option off.
    if (qEnvironmentVariableIsSet("GLIMMORA_TEST_DECORATED"))
        kwin.setDecorated(qEnvironmentVariableIntValue("GLIMMORA_TEST_DECORATED") != 0);
    if (qEnvironmentVariableIsSet("GLIMMORA_TEST_FAKE_INPUT"))
        kwin.setFakeInputEnabled(qEnvironmentVariableIntValue("GLIMMORA_TEST_FAKE_INPUT") != 0);
    if (!kwin.start(&error)) {
        std::fprintf(stderr, "KWin did not start: %s\n", qPrintable(error));
        return 1;
    }
    QProcessEnvironment environment = kwin.clientEnvironment();
    environment.insert(QLatin1String(clientSwitch), QStringLiteral("1"));
    QProcess client;
    client.setProcessEnvironment(environment);
    // Output and input pass straight through, so the inner run behaves towards the caller like
    // this process.
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.setInputChannelMode(QProcess::ForwardedInputChannel);
    client.setChildProcessModifier(detachAndDieWithParent);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    client.start(selfProgram(), selfArguments(arguments));
    // There is no time limit on the test itself, only on its start.
    if (!client.waitForStarted(10000) || !client.waitForFinished(-1)) {
        std::fprintf(stderr, "the test client did not run: %s\n", qPrintable(client.errorString()));
        return 1;
    }
    // The exit code of a crashed process means nothing, so this reports 1 along with the end of
    // KWin's log.
    if (client.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "the test client crashed\nKWin's log:\n%s\n", qPrintable(kwin.log()));
        return 1;
    }
    return client.exitCode();
}

bool clientKWinOffersScreenshots()
{
    // Only an explicit "0" means no; a program run outside the test compositor has no such
    // variable and gets true.
    return qEnvironmentVariable(screenshotsVariable) != QLatin1String("0");
}

// Returns -1 when the arguments ask for no pattern window, so that the caller goes on with its own
// work. Otherwise it runs the window until it is closed and returns the exit code.
int runPatternWindowIfRequested(int argc, char** argv)
{
    const bool moving = argc == 5 && std::strcmp(argv[4], movingArgument) == 0;
    const bool standing = argc == 5 && std::strcmp(argv[4], standingArgument) == 0;
    const bool fullScreen = moving || standing || (argc == 5 && std::strcmp(argv[4], fullScreenArgument) == 0);
    // The count is checked first, so argv[1] is read only when it exists.
    if ((argc != 4 && !fullScreen) || std::strcmp(argv[1], patternSwitch) != 0)
        return -1;
    const QSize size(std::atoi(argv[2]), std::atoi(argv[3]));
    // Hides the switch and sizes from Qt. QGuiApplication keeps a reference to this variable, so
    // it must live as long as the application.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("glimmora-test-pattern"));
    using Bar = PatternWindow::Bar;
    PatternWindow window(size, moving ? Bar::Moving : standing ? Bar::Standing : Bar::None);
    // A full-screen game paints frame after frame; so does this one, which
    // also keeps the compositor painting (a window capture waits for it).
    QTimer frames;
    if (fullScreen) {
        window.showFullScreen();
        QObject::connect(&frames, &QTimer::timeout, &window, [&window] { window.advance(); });
        // About 60 frames a second with a bar, 30 without.
        frames.start(moving || standing ? 16 : 33);
    } else {
        window.show();
    }
    QObject::connect(&window, &QWindow::activeChanged, &window,
                     [&window] { printLine(window.isActive() ? activeLine : inactiveLine); });
    // The test starts and stops the bar by lines on our standard input, and
    // ends the window by closing it.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Carries an unfinished line over to the next read: after "move\nsta" the first line is acted
    // on and "sta" waits here.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input, &pending, &window] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means that the test closed its end or exited. The notifier is switched off first,
        // since a closed pipe stays readable and would trigger it again and again.
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            // Other lines are dropped without a word.
            if (line == moveLine || line == standLine)
                window.setBarMoving(line == moveLine);
        }
    });
    return app.exec();
}

} // namespace glimmora::test
