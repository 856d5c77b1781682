#include "platform/linux/applicationactivation.h"
#include "platform/linux/applicationactivation_p.h"
#include "support/combinedtests.h"
#include "support/fakedbus.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace glimmora;

namespace {

// A running instance seen from the bus: the activation object served from
// its own connection and thread, so static helpers can block on it.
struct RunningInstance
{
    explicit RunningInstance(const QString& dataDirectory)
        : service(ApplicationActivation::serviceName(dataDirectory))
        , activation(new ApplicationActivation)
        , spy(activation, &ApplicationActivation::requested)
    {
        registered = service.isValid()
            && service.addObject(QStringLiteral("/de/glimmora/Application"), activation,
                                 QDBusConnection::ExportScriptableSlots);
    }

    test::FakeDBusService service;
    ApplicationActivation* activation;
    QSignalSpy spy;
    bool registered = false;
};

// Starts a second copy of this program that holds the data directory's lock
// (and has registered its service, when asked) until its stdin closes; gives
// what it said once ready.
QByteArray startLockHolder(QProcess& child, const QString& dataDirectory, bool registerService)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GLIMMORA_TEST_HOLD_LOCK", dataDirectory + "/instance.lock");
    if (registerService)
        env.insert("GLIMMORA_TEST_REGISTER", dataDirectory);
    child.setProcessEnvironment(env);
    child.start(glimmora::test::selfProgram(), glimmora::test::selfArguments());
    if (!child.waitForReadyRead(5000))
        return "no answer: " + child.readAllStandardError();
    return child.readLine().trimmed();
}

} // namespace

class ApplicationActivationTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(!test::sessionBusAddress().isEmpty());
    }

    void serviceNameIsStable_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("dot parts") << m_dir.path() + "/./data/../data";
        QTest::newRow("doubled separators") << m_dir.path() + "//data///";
        QTest::newRow("relative") << QDir::current().relativeFilePath(m_dir.path() + "/data");
    }
    void serviceNameIsStable()
    {
        QFETCH(QString, spelling);
        const QString canonical = ApplicationActivation::serviceName(m_dir.path() + "/data");
        QCOMPARE(ApplicationActivation::serviceName(spelling), canonical);
        QVERIFY(canonical.startsWith("de.glimmora.Instance.p"));
        const QString digits = canonical.mid(QStringLiteral("de.glimmora.Instance.p").size());
        QCOMPARE(digits.size(), 24);
        QCOMPARE(digits, digits.toLower());
        QVERIFY(ApplicationActivation::serviceName(m_dir.path() + "/other") != canonical);
    }

    void commandRules_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("open absolute") << "open" << "/tmp/a.png" << true;
        QTest::newRow("open longest") << "open" << "/" + QString(16383, 'a') << true;
        QTest::newRow("open too long") << "open" << "/" + QString(16384, 'a') << false;
        QTest::newRow("open relative") << "open" << "a.png" << false;
        QTest::newRow("open empty") << "open" << "" << false;
        QTest::newRow("open with NUL") << "open" << QString("/tmp/a") + QChar(0) + "b" << false;
        QTest::newRow("editor") << "editor" << "" << true;
        QTest::newRow("capture") << "capture" << "" << true;
        QTest::newRow("panel") << "panel" << "" << true;
        QTest::newRow("panel with path") << "panel" << "/tmp/a" << false;
        QTest::newRow("capital letters") << "Editor" << "" << false;
        QTest::newRow("unknown") << "quit" << "" << false;
    }
    void commandRules()
    {
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(bool, valid);
        QCOMPARE(ApplicationActivation::valid(command, path), valid);
    }

    void forwardDelivers()
    {
        const QString dir = m_dir.filePath("forward");
        RunningInstance instance(dir);
        QVERIFY(instance.registered);

        QVERIFY(ApplicationActivation::forward(dir, "open", "/tmp/shot.png"));
        QTRY_COMPARE(instance.spy.size(), 1);
        QCOMPARE(instance.spy.at(0).at(0).toString(), QStringLiteral("open"));
        QCOMPARE(instance.spy.at(0).at(1).toString(), QStringLiteral("/tmp/shot.png"));

        QVERIFY(ApplicationActivation::forward(dir, "capture", ""));
        QTRY_COMPARE(instance.spy.size(), 2);

        // Invalid requests never reach the bus, and the instance refuses them.
        QVERIFY(!ApplicationActivation::forward(dir, "open", "relative.png"));
        QVERIFY(!ApplicationActivation::forward(m_dir.filePath("nobody"), "editor", ""));
        QTest::qWait(20);
        QCOMPARE(instance.spy.size(), 2);
    }

    void forwardWaitsForALateAnswer()
    {
        // An instance still busy with its start answers seconds late; the
        // file is delivered all the same, and the second start says so.
        const QString dir = m_dir.filePath("late");
        RunningInstance instance(dir);
        QVERIFY(instance.registered);
        instance.service.run([&] {
            instance.activation->setAcceptance([] {
                QThread::msleep(3000);
                return true;
            });
        });
        QVERIFY(ApplicationActivation::forward(dir, "open", "/tmp/late.png"));
        QTRY_COMPARE(instance.spy.size(), 1);
        QCOMPARE(instance.spy.at(0).at(1).toString(), QStringLiteral("/tmp/late.png"));
    }

    void openRefusedWhileBusy()
    {
        const QString dir = m_dir.filePath("busy");
        RunningInstance instance(dir);
        QVERIFY(instance.registered);
        bool accepting = false;
        instance.service.run([&] { instance.activation->setAcceptance([&accepting] { return accepting; }); });

        QVERIFY(!ApplicationActivation::forward(dir, "open", "/tmp/a.png"));
        // Commands other than "open" do not ask the predicate.
        QVERIFY(ApplicationActivation::forward(dir, "editor", ""));
        accepting = true;
        QVERIFY(ApplicationActivation::forward(dir, "open", "/tmp/a.png"));
        QTRY_COMPARE(instance.spy.size(), 2);
        QCOMPARE(instance.spy.at(1).at(0).toString(), QStringLiteral("open"));
    }

    void secondOpenRefusedUntilFirstEmitted()
    {
        ApplicationActivation activation;
        QSignalSpy spy(&activation, &ApplicationActivation::requested);
        QVERIFY(activation.Activate("open", "/tmp/one.png"));
        QVERIFY(!activation.Activate("open", "/tmp/two.png"));
        QVERIFY(activation.Activate("editor", ""));
        QVERIFY(spy.isEmpty()); // the reply goes out before anything is acted upon
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("/tmp/one.png"));
        QVERIFY(activation.Activate("open", "/tmp/three.png"));
    }

    void foreignUserRefused()
    {
        const QString dir = m_dir.filePath("foreign");
        RunningInstance instance(dir);
        QVERIFY(instance.registered);
        detail::setOwnUserIdForTesting(qint64(::getuid()) + 4242);
        QDBusMessage call = QDBusMessage::createMethodCall(ApplicationActivation::serviceName(dir),
                                                           "/de/glimmora/Application", "de.glimmora.Application",
                                                           "Activate");
        call << QStringLiteral("editor") << QString();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        detail::setOwnUserIdForTesting(-1);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        QTest::qWait(20);
        QVERIFY(instance.spy.isEmpty());
    }

    void startRegistersOnce()
    {
        const QString dir = m_dir.filePath("start");
        {
            ApplicationActivation first;
            QVERIFY(first.start(dir));
            QCOMPARE(first.registeredServiceName(), ApplicationActivation::serviceName(dir));
            QVERIFY(first.start(dir));
            QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(first.registeredServiceName()));
        }
        // The destructor gave the name back.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            ApplicationActivation::serviceName(dir)));
    }

    void panelRetryDeliversToLateInstance()
    {
        const QString dir = m_dir.filePath("late");
        std::unique_ptr<RunningInstance> instance;
        QTimer::singleShot(150, this, [&] { instance = std::make_unique<RunningInstance>(dir); });
        QElapsedTimer clock;
        clock.start();
        // Delivered by a retry, not decided by the lock once the whole budget
        // had passed: the instance's own spy shows the delivery.
        QVERIFY(ApplicationActivation::forwardPanelWithStartupRetry(dir, 2000));
        QVERIFY(instance && instance->registered);
        QTRY_COMPARE(instance->spy.size(), 1);
        QCOMPARE(instance->spy.at(0).at(0).toString(), QStringLiteral("panel"));
    }

    void panelRetryWithoutInstance_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no lock file") << "none" << false;
        QTest::newRow("held by this process") << "self" << false;
        QTest::newRow("lock is a symbolic link") << "link" << false;
        QTest::newRow("held by a live instance") << "child" << true;
    }
    void panelRetryWithoutInstance()
    {
        QFETCH(QString, lock);
        QFETCH(bool, expected);
        const QString dir = m_dir.filePath("retry-" + lock);
        QVERIFY(QDir().mkpath(dir));
        const QString lockPath = dir + "/instance.lock";

        QLockFile own(lockPath);
        QProcess child;
        if (lock == "self") {
            QVERIFY(own.tryLock(0));
        } else if (lock == "link") {
            QLockFile elsewhere(m_dir.filePath("elsewhere.lock"));
            QVERIFY(elsewhere.tryLock(0));
            QVERIFY(QFile::link(m_dir.filePath("elsewhere.lock"), lockPath));
        } else if (lock == "child") {
            // A second copy of this program holds the lock, as a starting
            // first instance would.
            QCOMPARE(startLockHolder(child, dir, false), QByteArray("locked"));
        }

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ApplicationActivation::forwardPanelWithStartupRetry(dir, 300), expected);
        QVERIFY(clock.elapsed() >= 250);
        // Only a bound for a hang: a busy machine may wake the retries late.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        if (child.state() != QProcess::NotRunning) {
            child.closeWriteChannel();
            QVERIFY(child.waitForFinished(5000));
        }
    }

    void panelToAnInstanceNotAnsweringYet()
    {
        // The first instance has its lock and its service but has not reached
        // its event loop: the call times out, and calling again could show the
        // panel twice once it runs, so the lock decides at once.
        const QString dir = m_dir.filePath("not-answering");
        QVERIFY(QDir().mkpath(dir));
        QProcess child;
        QCOMPARE(startLockHolder(child, dir, true), QByteArray("registered"));

        QElapsedTimer clock;
        clock.start();
        // Retrying would run out the whole budget (2 s); the lock decides as
        // soon as the first call has timed out.
        QVERIFY(ApplicationActivation::forwardPanelWithStartupRetry(dir, 2000));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(5000));
    }

    void otherErrorsEndRetryAtOnce()
    {
        // A service that is there but lacks the object answers with an error
        // other than "not there yet" only for unknown methods; an unknown
        // interface on an existing object is such an error.
        const QString dir = m_dir.filePath("wrong");
        test::FakeDBusService service(ApplicationActivation::serviceName(dir));
        QVERIFY(service.isValid());
        auto* other = new QObject;
        QVERIFY(service.addObject("/de/glimmora/Application", other, QDBusConnection::ExportAllSlots));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!ApplicationActivation::forwardPanelWithStartupRetry(dir, 2000));
        QVERIFY(clock.elapsed() < 1000);
    }
};

GLIMMORA_TEST_ENTRY(ApplicationActivationTest)
{
    // Child mode of panelRetryWithoutInstance: hold a lock until stdin closes.
    const QByteArray holdLock = qgetenv("GLIMMORA_TEST_HOLD_LOCK");
    if (!holdLock.isEmpty()) {
        QCoreApplication app(argc, argv);
        QLockFile lock(QString::fromUtf8(holdLock));
        if (!lock.tryLock(0))
            return 1;
        // Registered but never dispatching, as an instance still starting.
        const QString registerFor = qEnvironmentVariable("GLIMMORA_TEST_REGISTER");
        ApplicationActivation activation;
        if (!registerFor.isEmpty() && !activation.start(registerFor))
            return 1;
        std::puts(registerFor.isEmpty() ? "locked" : "registered");
        std::fflush(stdout);
        char buffer[64];
        while (::read(0, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }
    glimmora::test::prepareTestProcess();
    QApplication app(argc, argv);
    ApplicationActivationTest test;
    return glimmora::test::execTests(&test, argc, argv);
}

#include "tst_applicationactivation.moc"
