// The game window monitor's script inside a real, headless KWin: this test
// is a Wayland client of it, and the game is a full-screen pattern window of
// another process.

#include "platform/linux/gamingwindowmonitor.h"
#include "platform/linux/gamingwindowmonitor_p.h"
#include "support/kwincompositor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Used for the compositor's output as well as for the game window, so the window covers the output
// exactly. The checks below expect the same numbers for the window geometry and the output size.
const QSize windowMonitorOutput(1024, 768);

bool isScriptLoaded(const QString& plugin)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("isScriptLoaded"));
    call << plugin;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    // An error or a timeout counts as loaded, so that waiting for the script to disappear cannot
    // succeed just because KWin did not answer.
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toBool();
}

} // namespace

class GamingWindowMonitorKWinTest : public QObject
{
    Q_OBJECT

    // Starts the monitor on a full-screen pattern game and checks what it
    // reports about it; the game's process id, 0 on failure.
    qint64 startGame(GamingWindowMonitor& monitor, PatternWindows& windows)
    {
        QSignalSpy ready(&monitor, &GamingWindowMonitor::ready);
        QSignalSpy started(&monitor, &GamingWindowMonitor::gameStarted);
        QSignalSpy failed(&monitor, &GamingWindowMonitor::failed);
        monitor.start();
        // The window is shown only after ready, so the game has to be found through a later report
        // and not through the first one.
        if (!ready.wait(6000)) {
            qWarning() << "no ready:" << failed;
            return 0;
        }
        QString error;
        const qint64 pid = windows.show(windowMonitorOutput, &error, 10000, true);
        if (pid == 0) {
            qWarning() << error;
            return 0;
        }
        // Only an active window counts as a game, so the focus is set explicitly instead of
        // relying on KWin to give it to a new window.
        if (!activateWindowOf(pid, &error)) {
            qWarning() << error;
            return 0;
        }
        // The signal may already have come during the activation. wait() would miss it and run
        // into its timeout, hence the look at the spy first.
        if (started.isEmpty() && !started.wait(6000)) {
            qWarning() << "no game:" << failed;
            return 0;
        }
        const auto game = started.at(0).at(0).value<GamingWindow>();
        // 36 characters are a UUID without braces: 32 hex digits and 4 hyphens.
        if (game.geometry != QRectF(QPointF(0, 0), windowMonitorOutput) || game.outputSize != windowMonitorOutput || game.id.size() != 36) {
            qWarning() << "unexpected game" << game.id << game.geometry << game.outputSize;
            return 0;
        }
        // A failure reported at any point since start() spoils the result, even if a game was
        // found.
        return failed.isEmpty() ? pid : 0;
    }

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<GamingWindow>(); }

    void gameEnds_data()
    {
        QTest::addColumn<bool>("minimiseIt");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("numberTaken");
        QTest::newRow("minimised") << true << "Das Spielfenster wurde minimiert." << false;
        QTest::newRow("closed") << false << "Das Spielfenster wurde geschlossen." << false;
        QTest::newRow("closed, the monitor's script number held by another program's script")
            << false << "Das Spielfenster wurde geschlossen." << true;
    }
    void gameEnds()
    {
        QFETCH(bool, minimiseIt);
        QFETCH(QString, reason);
        QFETCH(bool, numberTaken);
        HeldScriptNumber other;
        QString error;
        // The number has to be taken before the monitor loads its script, otherwise the two would
        // not meet. The holder is declared before the monitor and so outlives it.
        if (numberTaken)
            QVERIFY2(other.hold(&error), qPrintable(error));
        GamingWindowMonitor monitor;
        QTRY_VERIFY(monitor.available());
        PatternWindows windows;
        QSignalSpy ended(&monitor, &GamingWindowMonitor::gameEnded);
        const qint64 pid = startGame(monitor, windows);
        QVERIFY(pid != 0);
        // The name is kept now, because the monitor gives an empty one once the run is over and
        // the last check still needs it to ask KWin.
        const QString plugin = gamingWindowMonitorScriptName(monitor);
        QVERIFY(!plugin.isEmpty());
        QVERIFY(isScriptLoaded(plugin));

        // Both ways act on the window from outside the monitor, which must learn of the change
        // through its script in KWin.
        if (minimiseIt)
            QVERIFY2(runOnWindowsOf(pid, QStringLiteral("w.minimized=true;"), &error), qPrintable(error));
        else
            windows.close(pid);
        QVERIFY(ended.wait(6000));
        QCOMPARE(ended.at(0).at(0).toString(), reason);
        QVERIFY(gamingWindowMonitorScriptName(monitor).isEmpty());
        // gameEnded can arrive before KWin has dropped the script, so the unloading is polled.
        QTRY_VERIFY(!isScriptLoaded(plugin));
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(GamingWindowMonitorKWinTest, windowMonitorOutput)
#include "tst_gamingwindowmonitorkwin.moc"
