/*
 * Checks requestPortalWindowActivation() away from Wayland: it must return false for a null window
 * or a call from another thread, and otherwise return true and leave XDG_ACTIVATION_TOKEN as it
 * was.
 */
#include "platform/linux/windowactivation.h"
#include "support/testsession.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QWindow>

using namespace glimmora;

class WindowActivationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesWithoutWindowOrOffThread()
    {
        QVERIFY(!requestPortalWindowActivation(nullptr, "token"));
        QWindow window;
        // Starts as true, so the last check passes only if the worker's call returned false. The
        // wait() makes that write visible before it is read.
        bool result = true;
        QThread* worker = QThread::create([&] { result = requestPortalWindowActivation(&window, "token"); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(!result);
    }

    void tokenIgnoredOffWayland_data()
    {
        QTest::addColumn<bool>("wasSet");
        QTest::newRow("variable unset") << false;
        QTest::newRow("variable set") << true;
    }
    void tokenIgnoredOffWayland()
    {
        QFETCH(bool, wasSet);
        QVERIFY(!QGuiApplication::platformName().startsWith("wayland"));
        if (wasSet)
            qputenv("XDG_ACTIVATION_TOKEN", "earlier");
        else
            qunsetenv("XDG_ACTIVATION_TOKEN");
        QWindow window;
        window.show();
        QVERIFY(requestPortalWindowActivation(&window, "fresh-token"));
        // Both rows matter: the call may neither leave its own token behind nor clear one set
        // earlier.
        QCOMPARE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"), wasSet);
        if (wasSet)
            QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("earlier"));
        // An empty token is no reason to refuse.
        QVERIFY(requestPortalWindowActivation(&window, QString()));
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }
};

GLIMMORA_TEST_MAIN(WindowActivationTest)
#include "tst_windowactivation.moc"
