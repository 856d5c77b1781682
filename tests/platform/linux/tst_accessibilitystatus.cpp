/*
 * Tests how readStatus() condenses the answers of an accessibility service into an
 * AccessibilityStatus, and how AccessibilityStatusService reports or abandons its checks. A
 * scripted FakeA11yService supplies the two flags and the address of a bus, and a private
 * dbus-daemon, started once in initTestCase(), is the bus that address can really lead to. The
 * table in readsTheStatus_data() fixes the states: 0 for no usable answer, 1 for switched off, 2
 * for switched on without a usable bus, 3 for a bus that was reached. The later tests use state 3
 * as proof that a check ran to its end.
 */
#include "platform/linux/accessibilitystatus.h"
#include "support/fakedbus.h"
#include "fakea11ybus.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

using namespace glimmora;
using glimmora::test::A11yScript;
using glimmora::test::FakeA11yService;

namespace {

// A second private bus standing in for the accessibility bus.
class SecondBus
{
public:
    // A constructor cannot report failure, so each early return leaves the address empty;
    // initTestCase() catches that by asking for the "unix:" prefix.
    SecondBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // With "unix:dir=" the daemon picks the socket's name itself, so the address has to be
        // read back from it. The policy lets every client own names and send messages.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" + m_dir.path().toUtf8()
                   + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        // Keeps the daemon's warnings on stderr out of the output from which the address is read.
        m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
        // --nofork keeps the daemon as the direct child, so that terminate() in the destructor
        // reaches it; --print-address=1 writes the address to stdout.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return;
        // One read may bring only part of the line, so this waits for a complete one. It gives up
        // when 5 s pass without new output or the daemon exits.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~SecondBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    QString address() const { return m_address; }

private:
    // Declared before the process, so it is destroyed after it: the directory holding the socket
    // and the configuration outlives the daemon.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace

class TestAccessibilityStatus : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SecondBus> m_accessibilityBus;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!test::sessionBusAddress().isEmpty());
        m_accessibilityBus = std::make_unique<SecondBus>();
        QVERIFY(m_accessibilityBus->address().startsWith(QLatin1String("unix:")));
    }

    void acceptsOnlyLocalAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::newRow("unix path") << "unix:path=/run/user/1000/at-spi/bus" << true;
        QTest::newRow("unix abstract with guid") << "unix:abstract=/tmp/dbus-x,guid=0123" << true;
        QTest::newRow("two unix transports") << "unix:path=/a;unix:path=/b;" << true;
        QTest::newRow("tcp") << "tcp:host=192.0.2.1,port=4711" << false;
        // One remote entry spoils the whole list, because a D-Bus client tries the entries in turn
        // and would go on to TCP if the socket failed.
        QTest::newRow("unix with tcp fallback") << "unix:path=/a;tcp:host=192.0.2.1,port=4711" << false;
        QTest::newRow("upper case") << "UNIX:path=/a" << false;
        QTest::newRow("empty") << "" << false;
        // A list without a single entry has nothing remote in it, yet must not pass as local.
        QTest::newRow("separators only") << ";;" << false;
    }
    void acceptsOnlyLocalAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QCOMPARE(isLocalBusAddress(address), local);
    }

    void readsTheStatus_data()
    {
        QTest::addColumn<bool>("servicePresent");
        QTest::addColumn<QVariant>("isEnabled");
        QTest::addColumn<QVariant>("screenReader");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("screenReaderEnabled");

        const QVariant yes(true);
        const QVariant no(false);
        // A placeholder that readsTheStatus() replaces with the second bus's real address.
        const QString reachable = QStringLiteral("<second bus>");
        QTest::newRow("no accessibility service") << false << yes << no << reachable << 0 << false << false;
        QTest::newRow("switched off, screen reader on") << true << no << yes << reachable << 1 << false << true;
        // QVariant(1) would convert to true, so this row and the next show that a flag must arrive
        // as a real boolean.
        QTest::newRow("flag as a number") << true << QVariant(1) << no << reachable << 0 << false << false;
        QTest::newRow("flag as text") << true << QVariant(QStringLiteral("true")) << no << reachable << 0 << false
                                      << false;
        // The invalid QVariant stands for a missing flag. One unusable flag voids the whole
        // answer: "enabled" stays false although isEnabled was true.
        QTest::newRow("screen reader flag missing") << true << yes << QVariant() << reachable << 0 << false << false;
        QTest::newRow("no address") << true << yes << no << QString() << 2 << true << false;
        QTest::newRow("tcp address") << true << yes << no << "tcp:host=127.0.0.1,port=1" << 2 << true << false;
        QTest::newRow("unix address with tcp fallback")
            << true << yes << no << "unix:path=/nonexistent/bus;tcp:host=127.0.0.1,port=1" << 2 << true << false;
        // Passes the check for local addresses but has no socket behind it, so the state is 2
        // because connecting fails.
        QTest::newRow("bus not reachable") << true << yes << no << "unix:path=/nonexistent/bus" << 2 << true << false;
        QTest::newRow("reachable") << true << yes << yes << reachable << 3 << true << true;
    }
    void readsTheStatus()
    {
        QFETCH(bool, servicePresent);
        QFETCH(QVariant, isEnabled);
        QFETCH(QVariant, screenReader);
        QFETCH(QString, address);
        QFETCH(int, state);
        QFETCH(bool, enabled);
        QFETCH(bool, screenReaderEnabled);
        if (address == QLatin1String("<second bus>"))
            address = m_accessibilityBus->address();

        std::unique_ptr<FakeA11yService> fake;
        if (servicePresent)
            fake = std::make_unique<FakeA11yService>(A11yScript{isEnabled, screenReader, address, 0});
        const AccessibilityStatus status = readStatus(QString(), std::make_shared<std::atomic_bool>(false));
        QCOMPARE(status.state, state);
        QCOMPARE(status.enabled, enabled);
        QCOMPARE(status.screenReaderEnabled, screenReaderEnabled);
        QCOMPARE(status.busReachable, state == 3);
    }

    void reportsNoBusAsUnavailable()
    {
        const AccessibilityStatus status =
            readStatus(QStringLiteral("unix:path=/nonexistent/session"), std::make_shared<std::atomic_bool>(false));
        QCOMPARE(status.state, 0);
    }

    void readsThroughAGivenSessionAddress()
    {
        // The second bus has no "org.a11y.Bus"; the session bus has one that
        // would say "reachable".
        FakeA11yService fake(A11yScript{true, false, m_accessibilityBus->address(), 0});
        // Shows first that the fake answers; otherwise the 0 below could also come from a fake
        // that is not working. Both calls pass a null cancel flag.
        QCOMPARE(readStatus(QString(), {}).state, 3);
        QCOMPARE(readStatus(m_accessibilityBus->address(), {}).state, 0);
    }

    // The flag is set before the call. The fake would lead to state 3, so state 0 together with no
    // calls shows that the check stopped before its first question.
    void cancelledCheckSendsNothing()
    {
        FakeA11yService fake(A11yScript{true, false, m_accessibilityBus->address(), 0});
        const AccessibilityStatus status = readStatus(QString(), std::make_shared<std::atomic_bool>(true));
        QCOMPARE(status.state, 0);
        QCOMPARE(fake.object->calls(), 0);
    }

    void emitsOnlyTheLatestCheck()
    {
        FakeA11yService fake(A11yScript{true, false, m_accessibilityBus->address(), 0});
        AccessibilityStatusService service;
        QSignalSpy checked(&service, &AccessibilityStatusService::checked);
        service.refresh();
        service.refresh();
        QVERIFY(checked.wait(3000));
        // wait() returns at the first signal. Letting the pool finish and then running the event
        // loop for 50 ms gives a result of the superseded check time to show up in the count.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(3000));
        QTest::qWait(50);
        QCOMPARE(checked.count(), 1);
        const auto status = checked.first().at(0).value<AccessibilityStatus>();
        QCOMPARE(status.state, 3);
        QVERIFY(status.busReachable);
    }

    void destroyingTheServiceStopsTheCheck()
    {
        // Each answer takes 150 ms; an uncancelled check would ask three
        // times. The service goes while the first question waits for its
        // answer; the second may be on its way by then, the third never
        // comes. A test thread that got the CPU too late for that (it saw a
        // second question arrive) tries again.
        for (int attempt = 0; attempt < 20; ++attempt) {
            FakeA11yService fake(A11yScript{true, false, m_accessibilityBus->address(), 150});
            auto service = std::make_unique<AccessibilityStatusService>();
            QSignalSpy checked(service.get(), &AccessibilityStatusService::checked);
            service->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(fake.object->calls() >= 1, 20000);
            // Taken before the service goes: a value above 1 means the first question was already
            // answered, so this attempt proves nothing and is repeated with a new fake.
            const int asked = fake.object->calls();
            service.reset();
            // A check still running may be talking to the fake, so it has to end before the fake
            // goes out of scope.
            QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
            if (asked > 1)
                continue;
            // Lets a signal that was already queued arrive before the count is compared.
            QTest::qWait(20);
            QCOMPARE(checked.count(), 0);
            QVERIFY2(fake.object->calls() <= 2, qPrintable(QString::number(fake.object->calls())));
            return;
        }
        QFAIL("the service never went while its first question waited");
    }
};

GLIMMORA_TEST_MAIN(TestAccessibilityStatus)
#include "tst_accessibilitystatus.moc"
