#include "platform/linux/kwinintegration.h"
#include "platform/linux/kwinintegration_p.h"
#include "platform/linux/kwinresidentscript.h"
#include "support/stderrcapture.h"
#include "support/fakedbus.h"
#include "support/testsession.h"
#include "tst_kwinharness.h"

#include <QTimer>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace glimmora;

namespace {

const QString kwinName = QStringLiteral("org.kde.KWin");

// The line the queue writes when KWin does not confirm a script gone.
const QByteArray cleanupUnconfirmed = "{\"event\":\"capture-diagnostic\",\"reason\":\"kwin_script_cleanup_unconfirmed\"}";

const QString catalogPayload =
    QStringLiteral("{\"workspace\":[0,0,1920,1080],\"cursor\":[5,5],\"windows\":[]}");

// What the fake KWin does and what it saw. Shared between the test and the
// fake's thread, always under `mutex`.
struct FakeKWinState
{
    QMutex mutex;
    // behaviour
    bool stallLoad = false;
    bool failLoad = false;
    bool negativeLoad = false;
    bool failRun = false;
    bool holdDelivery = false;
    bool keepLoaded = false;
    bool kwin5 = false;        // scripts live at "/<number>" and see KWin 5's API
    int lingerPolls = 0;       // isScriptLoaded answers true this often after an unload
    int failQueries = 0;       // isScriptLoaded answers with an error this often
    int queryDelayMs = 0;      // isScriptLoaded answers this late, as a KWin busy compositing does
    int orphanLoads = 0;       // this many loads get no script object, as when KWin 5 finds its number's path taken
    QString fixture;           // workspace the scripts run against
    QString cannedPayload;     // delivered instead of the script's own result when set
    // record
    QStringList events;        // "load:<plugin>", "run:…", "deliver:…", "unload:…", "loaded?:…=true|false"
    QHash<QString, QString> scripts;
    QHash<QString, QString> paths;
    QSet<QString> loaded;
    QSet<QString> started;     // loaded plug-ins whose script ran
    QHash<QString, int> lingering;
    int maxLoaded = 0;
    int nextId = 0;
    QList<QPair<QDBusMessage, int>> stalledLoads;
    QList<QDBusMessage> heldDeliveries;
};

class FakeScript : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")

public:
    FakeScript(std::shared_ptr<FakeKWinState> state, const QString& plugin)
        : m_state(std::move(state)), m_plugin(plugin) {}

    // Like KWin: runs the plug-in's script, which ends in its callDBus; a
    // script that runs already is left alone.
    static void execute(const std::shared_ptr<FakeKWinState>& state, const QString& plugin, QDBusConnection bus)
    {
        QString script;
        QString fixture;
        QString canned;
        test::KWinApi api = test::KWinApi::V6;
        {
            QMutexLocker lock(&state->mutex);
            if (state->started.contains(plugin))
                return;
            state->started.insert(plugin);
            state->events << QStringLiteral("run:") + plugin;
            script = state->scripts.value(plugin);
            fixture = state->fixture;
            canned = state->cannedPayload;
            api = state->kwin5 ? test::KWinApi::V5 : test::KWinApi::V6;
        }
        test::KWinScriptHarness harness;
        const test::KWinScriptCall call = harness.run(fixture, script, api);
        if (!call.called) {
            qWarning("fake KWin: script failed: %s", qPrintable(call.error));
            return;
        }
        QDBusMessage deliver = QDBusMessage::createMethodCall(call.target.at(0), call.target.at(1),
                                                              call.target.at(2), call.target.at(3));
        deliver << call.target.at(4) << (canned.isNull() ? call.payload : canned);
        QMutexLocker lock(&state->mutex);
        state->events << QStringLiteral("deliver:") + plugin;
        if (state->holdDelivery)
            state->heldDeliveries << deliver;
        else
            bus.send(deliver);
    }

public Q_SLOTS:
    void run()
    {
        {
            QMutexLocker lock(&m_state->mutex);
            if (m_state->failRun) {
                m_state->events << QStringLiteral("run:") + m_plugin;
                sendErrorReply(QStringLiteral("org.kde.kwin.Error.RunFailed"), QStringLiteral("broken"));
                return;
            }
        }
        execute(m_state, m_plugin, connection());
    }

private:
    std::shared_ptr<FakeKWinState> m_state;
    QString m_plugin;
};

class FakeScripting : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

public:
    explicit FakeScripting(std::shared_ptr<FakeKWinState> state) : m_state(std::move(state)) {}

public Q_SLOTS:
    int loadScript(const QString& path, const QString& plugin)
    {
        QFile file(path);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        QMutexLocker lock(&m_state->mutex);
        m_state->events << QStringLiteral("load:") + plugin;
        m_state->paths.insert(plugin, path);
        if (m_state->failLoad) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot load"));
            return 0;
        }
        const int id = m_state->negativeLoad ? -1 : m_state->nextId++;
        if (id >= 0) {
            m_state->scripts.insert(plugin, text);
            m_state->loaded.insert(plugin);
            m_state->maxLoaded = std::max(m_state->maxLoaded, int(m_state->loaded.size()));
            if (m_state->orphanLoads > 0) {
                --m_state->orphanLoads;
            } else {
                auto* script = new FakeScript(m_state, plugin);
                script->setParent(this);
                const QString path = m_state->kwin5 ? QStringLiteral("/") + QString::number(id)
                                                    : QStringLiteral("/Scripting/Script") + QString::number(id);
                connection().registerObject(path, script, QDBusConnection::ExportAllSlots);
            }
        }
        if (m_state->stallLoad) {
            setDelayedReply(true);
            m_state->stalledLoads.append({message(), id});
        }
        return id;
    }

    // Runs every loaded script that is not running yet, found by name.
    void start()
    {
        QStringList plugins;
        {
            QMutexLocker lock(&m_state->mutex);
            m_state->events << QStringLiteral("start:");
            plugins = m_state->loaded.values();
        }
        for (const QString& plugin : plugins)
            FakeScript::execute(m_state, plugin, connection());
    }

    bool unloadScript(const QString& plugin)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->events << QStringLiteral("unload:") + plugin;
        m_state->started.remove(plugin);
        if (!m_state->keepLoaded && m_state->loaded.contains(plugin)) {
            if (m_state->lingerPolls > 0)
                m_state->lingering.insert(plugin, m_state->lingerPolls);
            else
                m_state->loaded.remove(plugin);
        }
        return true;
    }

    bool isScriptLoaded(const QString& plugin)
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->failQueries > 0) {
            --m_state->failQueries;
            m_state->events << QStringLiteral("loaded?:") + plugin + QStringLiteral("=error");
            sendErrorReply(QDBusError::Failed, QStringLiteral("busy"));
            return false;
        }
        if (m_state->lingering.contains(plugin) && --m_state->lingering[plugin] <= 0) {
            m_state->lingering.remove(plugin);
            m_state->loaded.remove(plugin);
        }
        const bool loaded = m_state->loaded.contains(plugin);
        m_state->events << QStringLiteral("loaded?:") + plugin + (loaded ? QStringLiteral("=true") : QStringLiteral("=false"));
        if (m_state->queryDelayMs > 0) {
            setDelayedReply(true);
            const QDBusMessage reply = message().createReply(loaded);
            QDBusConnection bus = connection();
            QTimer::singleShot(m_state->queryDelayMs, this, [bus, reply]() mutable { bus.send(reply); });
        }
        return loaded;
    }

private:
    std::shared_ptr<FakeKWinState> m_state;
};

// A fake KWin on the private bus: owns "org.kde.KWin" and serves /Scripting.
struct FakeKWin
{
    std::shared_ptr<FakeKWinState> state = std::make_shared<FakeKWinState>();
    test::FakeDBusService service{kwinName};

    FakeKWin()
    {
        if (service.isValid())
            service.addObject(QStringLiteral("/Scripting"), new FakeScripting(state), QDBusConnection::ExportAllSlots);
    }

    QStringList events() const
    {
        QMutexLocker lock(&state->mutex);
        return state->events;
    }
    QStringList eventsOf(const QString& kind) const
    {
        QStringList out;
        for (const QString& e : events()) {
            if (e.startsWith(kind + QLatin1Char(':')))
                out << e;
        }
        return out;
    }
    template<typename F>
    void with(F&& f)
    {
        QMutexLocker lock(&state->mutex);
        f(*state);
    }
    QList<QDBusMessage> takeHeld()
    {
        QMutexLocker lock(&state->mutex);
        return std::exchange(state->heldDeliveries, {});
    }
    void releaseHeld()
    {
        for (const QDBusMessage& m : takeHeld())
            service.connection().send(m);
    }
    void releaseStalledLoads()
    {
        QList<QPair<QDBusMessage, int>> stalled;
        with([&](FakeKWinState& s) { stalled = std::exchange(s.stalledLoads, {}); });
        for (const auto& [message, id] : stalled)
            service.connection().send(message.createReply(QVariant(id)));
    }
    bool settled() const
    {
        const QStringList all = events();
        return !all.isEmpty() && all.last().endsWith(QLatin1String("=false"));
    }
};

using glimmora::test::StderrCapture;

// Spins the event loop in short steps until `done` holds; QTRY_* polls in
// 50 ms steps, which adds up over many short bus round trips. The default
// bound is one for a hang, above the longest job time-out a test sets: on
// two starved cores a job the fake KWin answers at once took over 20 s.
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 90000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QTest::qSleep(1);
    }
    return true;
}

#define WAIT_FOR(expr) QVERIFY2(waitUntil([&] { return bool(expr); }), #expr)
#define WAIT_COMPARE(actual, expected)                                         \
    do {                                                                       \
        waitUntil([&] { return (actual) == (expected); });                     \
        QCOMPARE(actual, expected);                                            \
    } while (false)

// The state letter of process `pid` as the kernel shows it ("T" while
// stopped), or why it cannot be read.
QString processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable: ") + stat.errorString();
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 ? QStringLiteral("unknown") : QString::fromLatin1(line.mid(end + 2, 1));
}

QString pluginOf(const QString& event)
{
    return event.section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
}

} // namespace

class KWinIntegrationTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeKWin> m_kwin;
    bool m_scriptLeftLoaded = false; // the test leaves a script in KWin on purpose

    std::unique_ptr<KWinIntegration> makeObject()
    {
        return std::make_unique<KWinIntegration>(QDBusConnection::sessionBus(), kwinName, nullptr);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!test::sessionBusAddress().isEmpty());
    }

    void init()
    {
        detail::setKWinJobTimeoutForTesting(5000);
        detail::setKWinRecheckDelayForTesting(1000);
        // Tests of a KWin that never confirms keep their waits short.
        detail::setKWinUnloadConfirmForTesting(2000);
        m_scriptLeftLoaded = false;
        m_kwin = std::make_unique<FakeKWin>();
        QVERIFY(m_kwin->service.isValid());
        m_kwin->with([](FakeKWinState& s) { s.cannedPayload = catalogPayload; });
    }

    void cleanup()
    {
        // Let the last job's unloading finish before this KWin goes away.
        const bool settle = m_kwin && !m_scriptLeftLoaded && !m_kwin->events().isEmpty() && !QTest::currentTestFailed();
        const bool settled = !settle || waitUntil([this] { return m_kwin->settled(); });
        QTest::qWait(20);
        if (m_kwin && (QTest::currentTestFailed() || !settled))
            qWarning("what the fake KWin saw: %s", qPrintable(m_kwin->events().join(QLatin1Char(' '))));
        m_kwin.reset();
        QVERIFY2(settled, "the last script was not unloaded");
    }

    void catalogEndToEnd()
    {
        m_kwin->with([](FakeKWinState& s) {
            s.cannedPayload.clear();
            s.fixture = QStringLiteral(
                "workspace.screens=[screen('DP-1',[0,0,1920,1080],1)];workspace.cursorPos={x:100,y:200};"
                "workspace.stackingOrder=[win({id:'{11111111-1111-4111-8111-111111111111}',frame:[10,20,300,200],pid:900}),"
                "win({id:'{22222222-2222-4222-8222-222222222222}',pid:OWN})];");
        });
        auto object = makeObject();
        QVERIFY(object->isRegistered());
        QVERIFY(object->objectPath().startsWith(QLatin1String("/org/glimmora/KWinIntegration/")));
        QCOMPARE(object->objectPath().size(), 30 + 32);
        // Only the callback is reachable over the bus.
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            QDBusConnection::sessionBus().baseService(), object->objectPath(),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        QDBusPendingCallWatcher introspection(m_kwin->service.connection().asyncCall(introspect));
        QSignalSpy introspected(&introspection, &QDBusPendingCallWatcher::finished);
        QVERIFY(introspected.wait());
        const QString xml = introspection.reply().arguments().value(0).toString();
        const QString head = QStringLiteral("<interface name=\"org.glimmora.KWinIntegration\">");
        const qsizetype from = xml.indexOf(head);
        QVERIFY2(from >= 0, qPrintable(xml));
        const QString ours = xml.mid(from, xml.indexOf(QLatin1String("</interface>"), from) - from);
        QCOMPARE(ours.count(QLatin1String("<method ")), 1);
        QVERIFY(ours.contains(QLatin1String("<method name=\"deliver\">")));
        QVERIFY(!ours.contains(QLatin1String("<signal ")));

        QSignalSpy spy(object.get(), &KWinIntegration::catalogReady);
        object->requestCatalog(QStringLiteral("req-1"));
        QVERIFY(spy.wait());
        QCOMPARE(spy.count(), 1);
        const QList<QVariant> args = spy.takeFirst();
        QCOMPARE(args.at(0).toString(), QStringLiteral("req-1"));
        const auto windows = args.at(1).value<QList<WindowCandidate>>();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first().id, QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
        QCOMPARE(windows.first().pid, qint64(900));
        QCOMPARE(args.at(2).toRect(), QRect(0, 0, 1920, 1080));
        QCOMPARE(args.at(3).toPointF(), QPointF(100, 200));
        QCOMPARE(args.at(4).toString(), QString());

        WAIT_FOR(m_kwin->settled());
        const QStringList events = m_kwin->events();
        const QString plugin = pluginOf(events.first());
        QVERIFY(plugin.startsWith(QLatin1String("glimmora-")));
        QCOMPARE(events, (QStringList{"load:" + plugin, "run:" + plugin, "deliver:" + plugin, "unload:" + plugin,
                                      "loaded?:" + plugin + "=false"}));
        // The script file goes once the queue let go of the job.
        QString path;
        m_kwin->with([&](FakeKWinState& s) { path = s.paths.value(plugin); });
        QVERIFY(!path.isEmpty());
        WAIT_FOR(!QFile::exists(path));
    }

    // KWin 5 keeps the script object at its number and has its own API.
    void catalogOnKWin5()
    {
        m_kwin->with([](FakeKWinState& s) {
            s.cannedPayload.clear();
            s.kwin5 = true;
            s.fixture = QStringLiteral(
                "screen5('Virtual-0',[0,0,1024,768],1);workspace.cursorPos={x:5,y:6};"
                "stack([win5({id:'{11111111-1111-4111-8111-111111111111}',frame:[10,20,300,200],buffer:[10,20,300,200],pid:900})]);");
        });
        auto object = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::catalogReady);
        StderrCapture capture;
        object->requestCatalog(QStringLiteral("req-5"));
        QVERIFY(spy.wait());
        QCOMPARE(spy.first().at(4).toString(), QString());
        const auto windows = spy.first().at(1).value<QList<WindowCandidate>>();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first().pid, qint64(900));
        QCOMPARE(windows.first().clientGeometry, QRectF(10, 20, 300, 200));
        QCOMPARE(spy.first().at(2).toRect(), QRect(0, 0, 1024, 768));
        QVERIFY(capture.diagnostics().isEmpty()); // the first path's refusal is no failure
    }

    void modeSignals_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("success");
        QTest::newRow("activate") << 1 << QStringLiteral("{\"activated\":true}") << true;
        QTest::newRow("activate refused") << 1 << QStringLiteral("{\"activated\":false}") << false;
        QTest::newRow("layout") << 3 << QStringLiteral("{\"outputs\":[{\"name\":\"DP-1\",\"rect\":[0,0,10,10],\"scale\":1}]}") << true;
        QTest::newRow("layout threw") << 3 << QStringLiteral("{\"error\":true}") << false;
        QTest::newRow("pin") << 4 << QStringLiteral("{\"pinned\":true,\"title\":\"Vergleich\"}") << true;
        QTest::newRow("pin other title") << 4 << QStringLiteral("{\"pinned\":true,\"title\":\"x\"}") << false;
        QTest::newRow("exclude") << 5 << QStringLiteral("{\"excluded\":true}") << true;
        QTest::newRow("exclude refused") << 5 << QStringLiteral("{\"excluded\":false}") << false;
        QTest::newRow("unknown mode is a catalogue") << 17 << catalogPayload << true;
    }
    void modeSignals()
    {
        QFETCH(int, mode);
        QFETCH(QString, payload);
        QFETCH(bool, success);
        m_kwin->with([&](FakeKWinState& s) { s.cannedPayload = payload; });
        auto object = makeObject();
        QSignalSpy activation(object.get(), &KWinIntegration::activationFinished);
        QSignalSpy layout(object.get(), &KWinIntegration::layoutReady);
        QSignalSpy outputs(object.get(), &KWinIntegration::outputLayoutReady);
        QSignalSpy pinned(object.get(), &KWinIntegration::ownWindowPinned);
        QSignalSpy excluded(object.get(), &KWinIntegration::recordingCornersExcluded);
        QSignalSpy catalog(object.get(), &KWinIntegration::catalogReady);
        object->start(QStringLiteral("m"), KWinIntegration::JobMode(mode), QStringLiteral("Vergleich"), QRect(0, 0, 10, 10));
        WAIT_COMPARE(activation.count() + layout.count() + pinned.count() + excluded.count() + catalog.count(), 1);
        switch (mode) {
        case 1:
            QCOMPARE(activation.first().at(0).toBool(), success);
            QCOMPARE(activation.first().at(1).toString().isEmpty(), success);
            break;
        case 3:
            WAIT_COMPARE(outputs.count(), 1);
            QCOMPARE(layout.first().at(0).toString(), QStringLiteral("m"));
            QCOMPARE(layout.first().at(1).toString().size(), success ? 64 : 0);
            QCOMPARE(outputs.first().at(1).toJsonArray().size(), success ? 1 : 0);
            QCOMPARE(outputs.first().at(2).toString(), layout.first().at(2).toString());
            break;
        case 4:
            QCOMPARE(pinned.first().at(0).toString(), QStringLiteral("m"));
            QCOMPARE(pinned.first().at(1).toString().isEmpty(), success);
            break;
        case 5:
            QCOMPARE(excluded.first().at(0).toString(), QStringLiteral("m"));
            QCOMPARE(excluded.first().at(1).toBool(), success);
            break;
        default:
            QCOMPARE(catalog.first().at(0).toString(), QStringLiteral("m"));
            QCOMPARE(catalog.first().at(4).toString(), QString());
        }
    }

    // A slot of layoutReady may delete the object: then outputLayoutReady
    // is not emitted and nothing breaks.
    void deletedBetweenLayoutSignals()
    {
        m_kwin->with([](FakeKWinState& s) {
            s.cannedPayload = QStringLiteral("{\"outputs\":[{\"name\":\"DP-1\",\"rect\":[0,0,10,10],\"scale\":1}]}");
        });
        auto* object = new KWinIntegration(QDBusConnection::sessionBus(), kwinName, nullptr);
        QPointer<KWinIntegration> guard(object);
        int outputs = 0;
        bool layout = false;
        connect(object, &KWinIntegration::layoutReady, this, [&] { layout = true; delete object; });
        connect(object, &KWinIntegration::outputLayoutReady, this, [&] { ++outputs; });
        object->requestLayoutFingerprint(QStringLiteral("l"));
        WAIT_FOR(layout);
        QVERIFY(!guard);
        QCOMPARE(outputs, 0);
    }

    // A bus daemon held up as a job starts, as a starved machine's is,
    // delays the job's first questions to the bus; the job's own time-out
    // bounds them, and the delay is not taken for KWin being gone.
    void heldBusDaemonDelaysTheJob()
    {
        const uint daemon =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.DBus"));
        QVERIFY(daemon != 0);
        detail::setKWinJobTimeoutForTesting(30000);
        auto object = makeObject();
        QSignalSpy catalog(object.get(), &KWinIntegration::catalogReady);
        // When the shell that started a run ends, the kernel continues every
        // stopped process of the run's process group, which once let the
        // held bus answer here: it must be in a group of its own.
        QVERIFY2(::getpgid(pid_t(daemon)) != ::getpgrp(), "the bus daemon is in the test's process group");
        QVERIFY(::kill(pid_t(daemon), SIGSTOP) == 0);
        auto resume = qScopeGuard([&] { ::kill(pid_t(daemon), SIGCONT); });
        object->requestCatalog(QStringLiteral("held"));
        // Longer than the bus was once given for its answers (one and two
        // seconds); nothing may come meanwhile. Should something come, the
        // daemon's state tells whether it was still held ("T") or had been
        // resumed behind the test's back.
        QVERIFY2(!QTest::qWaitFor([&] { return !catalog.isEmpty(); }, 3500),
                 qPrintable(QStringLiteral("a catalog came while the bus was held (the daemon's state: %1, the "
                                           "catalog's error: \"%2\")")
                                .arg(processState(pid_t(daemon)), catalog.value(0).value(4).toString())));
        resume.dismiss();
        QVERIFY(::kill(pid_t(daemon), SIGCONT) == 0);
        WAIT_COMPARE(catalog.count(), 1);
        QCOMPARE(catalog.first().at(4).toString(), QString());
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);
    }

    void busyRefusedInsideCall_data()
    {
        QTest::addColumn<int>("mode");
        for (int mode = 0; mode <= 5; ++mode)
            QTest::addRow("mode %d", mode) << mode;
    }
    void busyRefusedInsideCall()
    {
        QFETCH(int, mode);
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = true; });
        auto object = makeObject();
        QSignalSpy catalog(object.get(), &KWinIntegration::catalogReady);
        QSignalSpy activation(object.get(), &KWinIntegration::activationFinished);
        QSignalSpy raised(object.get(), &KWinIntegration::windowRaised);
        QSignalSpy layout(object.get(), &KWinIntegration::layoutReady);
        QSignalSpy outputs(object.get(), &KWinIntegration::outputLayoutReady);
        QSignalSpy pinned(object.get(), &KWinIntegration::ownWindowPinned);
        QSignalSpy excluded(object.get(), &KWinIntegration::recordingCornersExcluded);
        object->requestCatalog(QStringLiteral("first"));
        WAIT_COMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);

        const QString busy = QStringLiteral("KDE-Abfrage läuft bereits.");
        object->start(QStringLiteral("second"), KWinIntegration::JobMode(mode),
                      QStringLiteral("11111111-1111-4111-8111-111111111111"), QRect(0, 0, 5, 5));
        // Reported before the call returned, through the mode's own signal.
        switch (mode) {
        case 0:
            QCOMPARE(catalog.count(), 1);
            QCOMPARE(catalog.first().at(0).toString(), QStringLiteral("second"));
            QVERIFY(catalog.first().at(1).value<QList<WindowCandidate>>().isEmpty());
            QVERIFY(catalog.first().at(2).toRect().isNull());
            QCOMPARE(catalog.takeFirst().at(4).toString(), busy);
            break;
        case 1:
            QCOMPARE(activation.count(), 1);
            QCOMPARE(activation.first().at(0).toBool(), false);
            QCOMPARE(activation.first().at(1).toString(), busy);
            break;
        case 2:
            QCOMPARE(raised.count(), 1);
            QVERIFY(raised.first().at(1).toRectF().isNull());
            QCOMPARE(raised.first().at(2).toString(), busy);
            break;
        case 3:
            QCOMPARE(layout.count(), 1);
            QCOMPARE(outputs.count(), 1);
            QCOMPARE(layout.first().at(2).toString(), busy);
            QCOMPARE(outputs.first().at(2).toString(), busy);
            break;
        case 4:
            QCOMPARE(pinned.count(), 1);
            QCOMPARE(pinned.first().at(1).toString(), busy);
            break;
        case 5:
            QCOMPARE(excluded.count(), 1);
            QCOMPARE(excluded.first().at(0).toString(), QStringLiteral("second"));
            QCOMPARE(excluded.first().at(1).toBool(), false);
            break;
        }
        // The running job goes on and delivers its own result.
        m_kwin->releaseHeld();
        WAIT_COMPARE(catalog.count(), 1);
        QCOMPARE(catalog.first().at(0).toString(), QStringLiteral("first"));
        QCOMPARE(catalog.first().at(4).toString(), QString());
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("load")).size(), 1);
    }

    void jobsOfTwoObjectsSerialised()
    {
        m_kwin->with([](FakeKWinState& s) { s.lingerPolls = 3; });
        auto first = makeObject();
        auto second = makeObject();
        QSignalSpy firstSpy(first.get(), &KWinIntegration::catalogReady);
        QSignalSpy secondSpy(second.get(), &KWinIntegration::catalogReady);
        first->requestCatalog(QStringLiteral("a"));
        second->requestCatalog(QStringLiteral("b"));
        // One at a time is what is asked, not which goes first: under load
        // the second object's job once finished while the first's waited.
        WAIT_COMPARE(secondSpy.count(), 1);
        WAIT_COMPARE(firstSpy.count(), 1);
        QCOMPARE(firstSpy.first().at(4).toString(), QString());
        QCOMPARE(secondSpy.first().at(4).toString(), QString());

        WAIT_FOR(m_kwin->settled());
        const QStringList events = m_kwin->events();
        const QStringList loads = m_kwin->eventsOf(QStringLiteral("load"));
        QCOMPARE(loads.size(), 2);
        const QString one = pluginOf(loads.at(0));
        // The second script loads only after KWin said the first is gone,
        // after polling through the times it still reported it loaded.
        const qsizetype gone = events.indexOf("loaded?:" + one + "=false");
        QVERIFY(gone > 0);
        QCOMPARE(events.count("loaded?:" + one + "=true"), 2);
        QVERIFY(events.indexOf(loads.at(1)) > gone);
        int maxLoaded = 0;
        m_kwin->with([&](FakeKWinState& s) { maxLoaded = s.maxLoaded; });
        QCOMPARE(maxLoaded, 1);
    }

    void cancelWaitingJobIsNeverLoaded()
    {
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = true; });
        auto first = makeObject();
        auto second = makeObject();
        QSignalSpy firstSpy(first.get(), &KWinIntegration::catalogReady);
        QSignalSpy secondSpy(second.get(), &KWinIntegration::catalogReady);
        first->requestCatalog(QStringLiteral("a"));
        WAIT_COMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);
        second->requestCatalog(QStringLiteral("b"));
        QTest::qWait(100); // resolved and waiting behind the first job

        second->cancel(QStringLiteral("a")); // not its id: nothing happens
        QCOMPARE(secondSpy.count(), 0);
        second->cancel(QStringLiteral("b"));
        QCOMPARE(secondSpy.count(), 1);
        QCOMPARE(secondSpy.first().at(4).toString(), QStringLiteral("Abgebrochen."));

        m_kwin->releaseHeld();
        WAIT_COMPARE(firstSpy.count(), 1);
        WAIT_FOR(m_kwin->settled());
        QTest::qWait(50);
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("load")).size(), 1);
        QCOMPARE(secondSpy.count(), 1);
    }

    void cancelRunningJob()
    {
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = true; });
        auto object = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::catalogReady);
        object->requestCatalog(QStringLiteral("a"));
        WAIT_COMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);
        object->cancel(QStringLiteral("a"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(4).toString(), QStringLiteral("Abgebrochen."));
        WAIT_FOR(m_kwin->settled());
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("unload")).size(), 1);

        // The late delivery of the cancelled job changes nothing.
        m_kwin->releaseHeld();
        QTest::qWait(50);
        QCOMPARE(spy.count(), 1);
    }

    void foreignDeliveriesIgnored()
    {
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = true; });
        auto object = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::catalogReady);
        object->requestCatalog(QStringLiteral("a"));
        WAIT_COMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);
        const QList<QDBusMessage> held = m_kwin->takeHeld();
        QCOMPARE(held.size(), 1);
        const QString token = held.first().arguments().at(0).toString();
        QCOMPARE(token.size(), 32);

        const auto deliverFrom = [&](const QDBusConnection& from, const QString& withToken) {
            QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                               object->objectPath(),
                                                               QStringLiteral("org.glimmora.KWinIntegration"),
                                                               QStringLiteral("deliver"));
            call << withToken << QStringLiteral("{\"error\":true}");
            QDBusPendingCallWatcher watcher(from.asyncCall(call));
            QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
            QVERIFY(done.wait());
            // Ignored without a reply error.
            QVERIFY2(!watcher.isError(), qPrintable(watcher.error().message()));
        };
        test::FakeDBusService intruder;
        QVERIFY(intruder.isValid());
        deliverFrom(intruder.connection(), token);                       // right token, wrong sender
        deliverFrom(m_kwin->service.connection(), QString(32, QLatin1Char('0'))); // KWin, wrong token
        deliverFrom(m_kwin->service.connection(), QString());
        object->deliver(token, QStringLiteral("{\"error\":true}"));      // not over D-Bus at all
        QCOMPARE(spy.count(), 0);

        m_kwin->service.connection().send(held.first());
        QVERIFY(spy.wait());
        QCOMPARE(spy.first().at(4).toString(), QString());

        // The job is over; the same delivery again changes nothing.
        deliverFrom(m_kwin->service.connection(), token);
        QCOMPARE(spy.count(), 1);
    }

    void foreignDeliveryRunsIntoTimeout()
    {
        // The time-out covers the whole way to the delivery, so it must
        // leave a loaded machine time to get there.
        detail::setKWinJobTimeoutForTesting(3000);
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = true; });
        auto object = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::catalogReady);
        object->requestCatalog(QStringLiteral("a"));
        WAIT_COMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);
        QDBusMessage forged = m_kwin->takeHeld().first();
        test::FakeDBusService intruder;
        intruder.connection().send(forged);
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.first().at(4).toString(), QStringLiteral("KDE-Abfrage hat zu lange gedauert."));
    }

    void timeoutDuringLoadUnloadsWithoutRun()
    {
        m_kwin->with([](FakeKWinState& s) { s.stallLoad = true; });
        // On a loaded machine a short time-out can end the job while it
        // still asks the bus who KWin is, before any load: then nothing is
        // loaded at all, and the row tries a longer one.
        std::unique_ptr<KWinIntegration> object;
        std::unique_ptr<QSignalSpy> spy;
        for (const int timeoutMs : {150, 1000, 2000}) {
            detail::setKWinJobTimeoutForTesting(timeoutMs);
            object = makeObject();
            spy = std::make_unique<QSignalSpy>(object.get(), &KWinIntegration::catalogReady);
            QElapsedTimer clock;
            clock.start();
            object->requestCatalog(QStringLiteral("a"));
            QVERIFY(spy->wait(30000));
            // The time-out set here, not the default one of 5 s, ended it.
            QVERIFY2(clock.elapsed() < 4500, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(spy->first().at(4).toString(), QStringLiteral("KDE-Abfrage hat zu lange gedauert."));
            if (!m_kwin->eventsOf(QStringLiteral("load")).isEmpty())
                break;
            QVERIFY2(m_kwin->events().isEmpty(), qPrintable(m_kwin->events().join(u' ')));
            qWarning("the time-out of %d ms came before the load", timeoutMs);
        }
        QVERIFY2(!m_kwin->eventsOf(QStringLiteral("load")).isEmpty(), "no time-out came during the load");
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("unload")).size(), 0); // the load is still pending

        m_kwin->releaseStalledLoads();
        WAIT_FOR(m_kwin->settled());
        const QStringList events = m_kwin->events();
        const QString plugin = pluginOf(events.first());
        QCOMPARE(events, (QStringList{"load:" + plugin, "unload:" + plugin, "loaded?:" + plugin + "=false"}));
        QCOMPARE(spy->count(), 1);
    }

    void loadAndRunFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        QTest::newRow("load error") << "load" << QStringLiteral("KDE-Fensterabfrage konnte nicht geladen werden.");
        QTest::newRow("negative id") << "negative" << QStringLiteral("KDE-Fensterabfrage konnte nicht geladen werden.");
        QTest::newRow("run error") << "run" << QStringLiteral("KDE-Fensterabfrage konnte nicht gestartet werden.");
    }
    void loadAndRunFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        m_kwin->with([&](FakeKWinState& s) {
            s.failLoad = failure == QLatin1String("load");
            s.negativeLoad = failure == QLatin1String("negative");
            s.failRun = failure == QLatin1String("run");
        });
        auto object = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::windowRaised);
        StderrCapture capture;
        object->requestRaiseWindow(QStringLiteral("r"), QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
        QVERIFY(spy.wait());
        QCOMPARE(spy.first().at(2).toString(), error);
        // A load request was sent, so an unload is owed either way.
        WAIT_FOR(m_kwin->settled());
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("unload")).size(), 1);
        const QList<QByteArray> lines = capture.lines();
        const QByteArray runFailed = "{\"event\":\"capture-diagnostic\",\"reason\":\"kwin_script_run_failed\","
                                     "\"mode\":2,\"error\":\"org.kde.kwin.Error.RunFailed\"}";
        QCOMPARE(lines.contains(runFailed), failure == QLatin1String("run"));
    }

    void scriptWithoutObject_data()
    {
        QTest::addColumn<bool>("kwin5");
        QTest::addColumn<int>("orphans");
        QTest::addColumn<QString>("error");
        // Run once more, the script answers for itself: the fixture has no
        // window to raise.
        const QString ran = QStringLiteral("Das Zielfenster konnte nicht sicher angehoben werden.");
        QTest::newRow("KWin 5, once") << true << 1 << ran;
        QTest::newRow("KWin 6, once") << false << 1 << ran;
        QTest::newRow("KWin 5, again") << true << 2 << ran;
    }
    void scriptWithoutObject()
    {
        // KWin left the loaded script without an object to run: it is
        // unloaded, confirmed gone and loaded once more, never twice at once;
        // if it is again without one, KWin starts it by name.
        QFETCH(bool, kwin5);
        QFETCH(int, orphans);
        QFETCH(QString, error);
        m_kwin->with([&](FakeKWinState& s) {
            s.kwin5 = kwin5;
            s.orphanLoads = orphans;
        });
        auto object = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::windowRaised);
        object->requestRaiseWindow(QStringLiteral("r"), QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
        QVERIFY(spy.wait());
        QCOMPARE(spy.first().at(2).toString(), error);
        WAIT_FOR(m_kwin->settled());
        const QString plugin = pluginOf(m_kwin->events().first());
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("load")), (QStringList{"load:" + plugin, "load:" + plugin}));
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("unload")), (QStringList{"unload:" + plugin, "unload:" + plugin}));
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("run")), QStringList{"run:" + plugin});
        if (orphans > 1) {
            const QStringList all = m_kwin->events();
            QCOMPARE(all.at(all.indexOf("run:" + plugin) - 1), QStringLiteral("start:"));
        }
        m_kwin->with([&](FakeKWinState& s) { QCOMPARE(s.maxLoaded, 1); });
    }

    // The same for a script that stays loaded (the surface placer, the game
    // window monitor): it loads through the same step.
    void residentScriptWithoutObject_data()
    {
        QTest::addColumn<bool>("kwin5");
        QTest::addColumn<int>("orphans");
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("answerMs"); // how late KWin answers each look at the unloaded script
        QTest::newRow("KWin 5, once") << true << 1 << int(kwinscript::ResidentFailure::None) << 0;
        QTest::newRow("KWin 6, once") << false << 1 << int(kwinscript::ResidentFailure::None) << 0;
        QTest::newRow("KWin 5, again") << true << 2 << int(kwinscript::ResidentFailure::None) << 0;
        QTest::newRow("KWin 5, once, KWin busy compositing")
            << true << 1 << int(kwinscript::ResidentFailure::None) << 1200;
    }
    void residentScriptWithoutObject()
    {
        QFETCH(bool, kwin5);
        QFETCH(int, orphans);
        QFETCH(int, failure);
        QFETCH(int, answerMs);
        if (answerMs > 0)
            detail::setKWinUnloadConfirmForTesting(6000); // the program's own
        m_kwin->with([&](FakeKWinState& s) {
            s.kwin5 = kwin5;
            s.orphanLoads = orphans;
            s.lingerPolls = 3; // KWin lets an unloaded script go on a later turn
            s.queryDelayMs = answerMs;
        });
        QTemporaryFile script;
        QVERIFY(script.open());
        script.write("// stays loaded\n");
        script.flush();
        const QString owner = m_kwin->service.connection().baseService();
        const QString plugin = QStringLiteral("glimmora-resident-test");
        QObject context;
        QList<int> outcomes;
        kwinscript::loadResident(QDBusConnection::sessionBus(), owner, script.fileName(), plugin, &context,
                                 [&outcomes](kwinscript::ResidentFailure f) { outcomes << int(f); });
        QVERIFY(waitUntil([&] { return !outcomes.isEmpty(); }));
        QCOMPARE(outcomes, QList<int>{failure});
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("load")), (QStringList{"load:" + plugin, "load:" + plugin}));
        // The second load came only once KWin said the first was gone.
        const QStringList all = m_kwin->events();
        const int reload = all.lastIndexOf("load:" + plugin);
        QCOMPARE(all.at(reload - 1), "loaded?:" + plugin + "=false");
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("run")), QStringList{"run:" + plugin});
        if (orphans > 1)
            QCOMPARE(all.at(all.indexOf("run:" + plugin) - 1), QStringLiteral("start:"));
        m_kwin->with([&](FakeKWinState& s) {
            QCOMPARE(s.maxLoaded, 1);
            s.queryDelayMs = 0;
        });
        // Its caller unloads it when it is done with it, or when it failed.
        kwinscript::unloadScript(QDBusConnection::sessionBus(), owner, plugin, 3000);
        QVERIFY(waitUntil([&] { return m_kwin->eventsOf(QStringLiteral("unload")).size() == 2; }));
        m_scriptLeftLoaded = true; // not a job of the queue: nothing of its to settle
    }

    void raiseTarget_data()
    {
        QTest::addColumn<QString>("windowId");
        QTest::addColumn<bool>("valid");
        QTest::newRow("braces upper case") << QStringLiteral("{AAAAAAAA-1111-4111-8111-111111111111}") << true;
        QTest::newRow("bare") << QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111") << true;
        QTest::newRow("not a uuid") << QStringLiteral("\"+workspace.raiseWindow(x)+\"") << false;
        QTest::newRow("null uuid") << QStringLiteral("{00000000-0000-0000-0000-000000000000}") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void raiseTarget()
    {
        QFETCH(QString, windowId);
        QFETCH(bool, valid);
        m_kwin->with([](FakeKWinState& s) {
            s.cannedPayload.clear();
            s.fixture = QStringLiteral("workspace.stackingOrder=[win({id:'{aaaaaaaa-1111-4111-8111-111111111111}',frame:[1,2,30,40]})];");
        });
        auto object = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::windowRaised);
        object->requestRaiseWindow(QStringLiteral("r"), windowId);
        if (!valid) {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.first().at(2).toString(), QStringLiteral("Ungültiges Zielfenster."));
            QVERIFY(spy.first().at(1).toRectF().isNull());
            QTest::qWait(50);
            QVERIFY(m_kwin->events().isEmpty());
            return;
        }
        QVERIFY(spy.wait());
        QCOMPARE(spy.first().at(2).toString(), QString());
        QCOMPARE(spy.first().at(1).toRectF(), QRectF(1, 2, 30, 40));
    }

    void kwinRestart()
    {
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = true; });
        auto object = makeObject();
        auto idle = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::catalogReady);
        QSignalSpy idleSpy(idle.get(), &KWinIntegration::catalogReady);
        object->requestCatalog(QStringLiteral("a"));
        WAIT_COMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);

        StderrCapture capture;
        const QList<QDBusMessage> held = m_kwin->takeHeld();
        m_kwin.reset(); // KWin goes away with our script loaded
        QVERIFY(spy.wait());
        QCOMPARE(spy.first().at(4).toString(), QStringLiteral("KWin-Verbindung verloren."));
        WAIT_FOR(capture.lines().contains(cleanupUnconfirmed));
        QCOMPARE(idleSpy.count(), 0);

        // The new KWin has a new unique name and so a fresh queue.
        m_kwin = std::make_unique<FakeKWin>();
        QVERIFY(m_kwin->service.isValid());
        m_kwin->with([](FakeKWinState& s) { s.cannedPayload = catalogPayload; });
        QTest::qWait(100); // let the objects see the new owner first
        object->requestCatalog(QStringLiteral("b"));
        WAIT_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("b"));
        QCOMPARE(spy.at(1).at(4).toString(), QString());
    }

    void unconfirmedUnloadBlocksQueue()
    {
        detail::setKWinRecheckDelayForTesting(100);
        m_kwin->with([](FakeKWinState& s) { s.keepLoaded = true; });
        auto first = makeObject();
        auto second = makeObject();
        QSignalSpy firstSpy(first.get(), &KWinIntegration::catalogReady);
        QSignalSpy secondSpy(second.get(), &KWinIntegration::catalogReady);
        StderrCapture capture;
        // The first job's time-out is only a bound for a hang: on busy
        // cores its own round took longer than the second one's time.
        detail::setKWinJobTimeoutForTesting(60000);
        first->requestCatalog(QStringLiteral("a"));
        WAIT_FOR(m_kwin->eventsOf(QStringLiteral("load")).size() == 1);
        // Long enough for several looks at 2 s each. It waits behind the
        // first job, whose script KWin keeps.
        detail::setKWinJobTimeoutForTesting(9000);
        second->requestCatalog(QStringLiteral("b"));
        WAIT_COMPARE(firstSpy.count(), 1);
        QCOMPARE(firstSpy.first().at(4).toString(), QString()); // its result stands

        // "isScriptLoaded" keeps saying true: once KWin's time to confirm
        // is up the queue blocks and keeps looking while the job waits; the
        // job ends by its own time-out, and nothing else is loaded.
        WAIT_FOR(capture.lines().contains(cleanupUnconfirmed));
        QCOMPARE(secondSpy.count(), 0);
        QVERIFY(waitUntil([&] { return secondSpy.count() == 1; }, 30000));
        QCOMPARE(secondSpy.first().at(4).toString(), QStringLiteral("KDE-Abfrage hat zu lange gedauert."));
        QVERIFY(capture.lines().count(cleanupUnconfirmed) >= 3);
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("load")).size(), 1);
        QVERIFY(m_kwin->eventsOf(QStringLiteral("loaded?")).size() > 10);

        // A later job against this KWin asks once more and is not loaded
        // either.
        detail::setKWinJobTimeoutForTesting(3000);
        const qsizetype looks = capture.lines().count(cleanupUnconfirmed);
        first->requestCatalog(QStringLiteral("c"));
        WAIT_COMPARE(firstSpy.count(), 2);
        QCOMPARE(firstSpy.at(1).at(4).toString(), QStringLiteral("KDE-Abfrage hat zu lange gedauert."));
        WAIT_FOR(capture.lines().count(cleanupUnconfirmed) > looks);
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("load")).size(), 1);
        m_scriptLeftLoaded = true;
    }

    // A busy KWin that confirms the unload only at a later look of the
    // queue's: the job that waited meanwhile goes on instead of failing. On
    // two loaded cores KWin left the first two looks unanswered and then
    // answered again.
    void waitingJobOutlastsALateConfirmation_data()
    {
        QTest::addColumn<int>("looksMissed");
        QTest::newRow("confirmed at the second look") << 1;
        QTest::newRow("confirmed at the third look") << 2;
        QTest::newRow("confirmed at the fourth look") << 3;
    }

    void waitingJobOutlastsALateConfirmation()
    {
        QFETCH(int, looksMissed);
        detail::setKWinJobTimeoutForTesting(30000);
        m_kwin->with([](FakeKWinState& s) { s.keepLoaded = true; });
        auto first = makeObject();
        auto second = makeObject();
        QSignalSpy firstSpy(first.get(), &KWinIntegration::catalogReady);
        QSignalSpy secondSpy(second.get(), &KWinIntegration::catalogReady);
        StderrCapture capture;
        first->requestCatalog(QStringLiteral("a"));
        // The second job asks once the first is in KWin: each asks the bus
        // for KWin's owner first, and under load the second's answer can
        // come first and put its job ahead.
        WAIT_FOR(m_kwin->eventsOf(QStringLiteral("load")).size() == 1);
        second->requestCatalog(QStringLiteral("b"));
        WAIT_COMPARE(firstSpy.count(), 1);
        QCOMPARE(firstSpy.first().at(4).toString(), QString());
        QVERIFY(waitUntil([&] { return capture.lines().count(cleanupUnconfirmed) >= looksMissed; }, 25000));
        QCOMPARE(secondSpy.count(), 0);

        // KWin lets the script go before the queue's next look (1 s on).
        m_kwin->with([](FakeKWinState& s) { s.keepLoaded = false; });
        QVERIFY(waitUntil([&] { return secondSpy.count() == 1; }, 25000));
        QCOMPARE(secondSpy.first().at(0).toString(), QStringLiteral("b"));
        QCOMPARE(secondSpy.first().at(4).toString(), QString());
        const QStringList loads = m_kwin->eventsOf(QStringLiteral("load"));
        QCOMPARE(loads.size(), 2);
        const QStringList events = m_kwin->events();
        QVERIFY(events.indexOf("loaded?:" + pluginOf(loads.at(0)) + "=false") < events.indexOf(loads.at(1)));
    }

    // A KWin busy compositing on a loaded machine answers each look at the
    // unloaded script late, at first that it is still there: the queue
    // waits for its answers, and the job behind goes on once KWin says the
    // script is gone, without blocking.
    void lateAnswersConfirmTheUnload()
    {
        detail::setKWinJobTimeoutForTesting(20000);
        detail::setKWinUnloadConfirmForTesting(6000); // the program's own
        m_kwin->with([](FakeKWinState& s) {
            s.queryDelayMs = 1200;
            s.lingerPolls = 2;
        });
        auto first = makeObject();
        auto second = makeObject();
        QSignalSpy firstSpy(first.get(), &KWinIntegration::catalogReady);
        QSignalSpy secondSpy(second.get(), &KWinIntegration::catalogReady);
        StderrCapture capture;
        first->requestCatalog(QStringLiteral("a"));
        second->requestCatalog(QStringLiteral("b"));
        WAIT_COMPARE(firstSpy.count(), 1);
        QCOMPARE(firstSpy.first().at(4).toString(), QString());
        QVERIFY(waitUntil([&] { return secondSpy.count() == 1; }, 30000));
        QCOMPARE(secondSpy.first().at(0).toString(), QStringLiteral("b"));
        QCOMPARE(secondSpy.first().at(4).toString(), QString());
        const QStringList loads = m_kwin->eventsOf(QStringLiteral("load"));
        QCOMPARE(loads.size(), 2);
        const QStringList events = m_kwin->events();
        QVERIFY(events.indexOf("loaded?:" + pluginOf(loads.at(0)) + "=false") < events.indexOf(loads.at(1)));
        QVERIFY(!capture.lines().contains(cleanupUnconfirmed));
        m_kwin->with([](FakeKWinState& s) { s.queryDelayMs = 0; });
    }

    // A script KWin did not confirm gone in time blocks the queue only until
    // KWin answers that it is gone: asked again by the queue itself a moment
    // later, or when the next job comes.
    void blockedQueueRecovers_data()
    {
        QTest::addColumn<bool>("queryFails"); // else KWin holds the script past the confirmation time
        QTest::addColumn<bool>("onItsOwn");
        QTest::newRow("script held, next job asks") << false << false;
        QTest::newRow("script held, queue asks on its own") << false << true;
        QTest::newRow("query unanswered, next job asks") << true << false;
    }

    void blockedQueueRecovers()
    {
        QFETCH(bool, queryFails);
        QFETCH(bool, onItsOwn);
        detail::setKWinRecheckDelayForTesting(onItsOwn ? 100 : 60000);
        m_kwin->with([&](FakeKWinState& s) {
            if (queryFails)
                s.failQueries = 1;
            else
                s.keepLoaded = true;
        });
        auto object = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::catalogReady);
        StderrCapture capture;
        object->requestCatalog(QStringLiteral("a"));
        WAIT_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(4).toString(), QString());
        WAIT_FOR(capture.lines().contains(cleanupUnconfirmed));
        const QString first = pluginOf(m_kwin->eventsOf(QStringLiteral("load")).value(0));
        QVERIFY(!m_kwin->events().contains("loaded?:" + first + "=false"));

        // KWin lets the script go now.
        m_kwin->with([](FakeKWinState& s) { s.keepLoaded = false; });
        if (onItsOwn) {
            // The queue's own look unloads the script again and asks whether
            // it is gone. A starved KWin can answer that unloading only after
            // the time to confirm has passed; the queue then stays blocked
            // until the next job asks, as the rest of this test checks.
            WAIT_FOR(m_kwin->events().contains("loaded?:" + first + "=false")
                     || capture.lines().count(cleanupUnconfirmed) >= 2);
            QCOMPARE(m_kwin->eventsOf(QStringLiteral("unload")).size(), 2);
        }
        object->requestCatalog(QStringLiteral("b"));
        WAIT_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("b"));
        QCOMPARE(spy.at(1).at(4).toString(), QString());
        const QStringList loads = m_kwin->eventsOf(QStringLiteral("load"));
        QCOMPARE(loads.size(), 2);
        const QStringList events = m_kwin->events();
        QVERIFY(events.indexOf("loaded?:" + first + "=false") < events.indexOf(loads.at(1)));
    }

    void destroyedObjectStillUnloads()
    {
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = true; });
        auto object = makeObject();
        auto next = makeObject();
        QSignalSpy spy(object.get(), &KWinIntegration::catalogReady);
        QSignalSpy nextSpy(next.get(), &KWinIntegration::catalogReady);
        object->requestCatalog(QStringLiteral("a"));
        WAIT_COMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);
        next->requestCatalog(QStringLiteral("b"));
        QTest::qWait(50);
        object.reset();
        QCOMPARE(spy.count(), 0);
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = false; });
        m_kwin->releaseHeld(); // to a path that is gone now
        WAIT_COMPARE(nextSpy.count(), 1);
        QCOMPARE(nextSpy.first().at(4).toString(), QString());
        const QStringList loads = m_kwin->eventsOf(QStringLiteral("load"));
        QCOMPARE(loads.size(), 2);
        const QStringList events = m_kwin->events();
        QVERIFY(events.indexOf("loaded?:" + pluginOf(loads.at(0)) + "=false") < events.indexOf(loads.at(1)));
    }

    void unavailable()
    {
        // No connection: the object cannot register and refuses at once.
        KWinIntegration offline(QDBusConnection(QStringLiteral("not-connected")), kwinName, nullptr);
        QVERIFY(!offline.isRegistered());
        QSignalSpy offlineSpy(&offline, &KWinIntegration::catalogReady);
        offline.requestCatalog(QStringLiteral("x"));
        QCOMPARE(offlineSpy.count(), 1);
        QCOMPARE(offlineSpy.first().at(4).toString(), QStringLiteral("KDE-Abfrage konnte nicht vorbereitet werden."));

        // Nobody owns the KWin name.
        KWinIntegration missing(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWinMissing"), nullptr);
        QSignalSpy missingSpy(&missing, &KWinIntegration::activationFinished);
        missing.requestActivateOwnWindow();
        QVERIFY(missingSpy.wait());
        QCOMPARE(missingSpy.first().at(0).toBool(), false);
        QCOMPARE(missingSpy.first().at(1).toString(), QStringLiteral("KWin ist nicht verfügbar."));
    }

    // Must stay the last test: quitting the application is for good.
    void shutdownUnloadsSilently()
    {
        m_kwin->with([](FakeKWinState& s) { s.holdDelivery = true; });
        auto active = makeObject();
        auto waiting = makeObject();
        QSignalSpy activeSpy(active.get(), &KWinIntegration::catalogReady);
        QSignalSpy waitingSpy(waiting.get(), &KWinIntegration::catalogReady);
        active->requestCatalog(QStringLiteral("a"));
        WAIT_COMPARE(m_kwin->eventsOf(QStringLiteral("deliver")).size(), 1);
        waiting->requestCatalog(QStringLiteral("b"));
        QTest::qWait(50);

        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        qApp->exec(); // ends with aboutToQuit
        QVERIFY(clock.elapsed() < 1500);
        // Unloaded with a blocking call while quitting.
        const QStringList loads = m_kwin->eventsOf(QStringLiteral("load"));
        QCOMPARE(loads.size(), 1);
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("unload")), QStringList{"unload:" + pluginOf(loads.first())});

        m_kwin->releaseHeld();
        auto late = makeObject();
        QSignalSpy lateSpy(late.get(), &KWinIntegration::catalogReady);
        late->requestCatalog(QStringLiteral("c"));
        QTest::qWait(200);
        QCOMPARE(activeSpy.count(), 0);
        QCOMPARE(waitingSpy.count(), 0);
        QCOMPARE(lateSpy.count(), 0);
        QCOMPARE(m_kwin->eventsOf(QStringLiteral("load")).size(), 1);
        m_scriptLeftLoaded = true;
    }
};

GLIMMORA_TEST_MAIN(KWinIntegrationTest)
#include "tst_kwinintegration.moc"
