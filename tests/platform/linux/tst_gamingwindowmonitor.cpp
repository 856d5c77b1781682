// The game window monitor against a fake KWin on the private bus: the fake
// loads no script but keeps its text, and the test delivers the reports the
// script would send, from the fake's connection (KWin's unique name).

#include "platform/linux/gamingwindowmonitor.h"
#include "fakekwinscripting.h"
#include "support/fakedbus.h"
#include "support/testsession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <future>
#include <memory>
#include <thread>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// An empty list still gives a well-formed report, {"windows":[]}, which counts as valid input and
// not as an error.
QString report(const QJsonArray& windows)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"windows", windows}}).toJson(QJsonDocument::Compact));
}

} // namespace

class GamingWindowMonitorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeScriptingKWin> kwin;
    // Declared after the fake, so that default destruction also takes the monitor down first.
    std::unique_ptr<GamingWindowMonitor> monitor;

    // Starts a run and waits until the fake loaded its script.
    QString startRun()
    {
        // The count is taken before start(), so a second call within one test waits for the new
        // run and not for the one already counted.
        const int before = kwin->runs();
        monitor->start();
        // qWaitFor keeps the event loop turning, which the monitor and the fake need to exchange
        // their D-Bus messages. After 30 seconds the result is an empty string, which callers can
        // check.
        if (!QTest::qWaitFor([&] { return kwin->runs() > before; }, 30000))
            return {};
        return kwin->lastScript();
    }
    // Sends a report as KWin itself, with the token read from the given script text. Passing an
    // older script therefore sends with that run's token. The result is the monitor's answer to
    // the script: "ok" to go on, "stop" when the run is over.
    QString deliver(const QString& script, const QString& payload)
    {
        return deliverFrom(kwin->service.connection(), script, scriptValue(script, "runToken"), payload);
    }

private Q_SLOTS:
    void init()
    {
        // The spies keep signal arguments as QVariant, so the type has to be registered before
        // gameStarted can be recorded and read back with value<GamingWindow>().
        qRegisterMetaType<GamingWindow>();
        kwin = std::make_unique<FakeScriptingKWin>();
        monitor = std::make_unique<GamingWindowMonitor>(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"));
    }
    void cleanup()
    {
        // The monitor goes first, while the fake can still take the unload call for a run that has
        // not ended.
        monitor.reset();
        kwin.reset();
    }

    void scriptCarriesTheRun()
    {
        // Availability is polled, as the monitor may learn of the name's owner only once the event
        // loop runs.
        QTRY_VERIFY(monitor->available());
        const QString script = startRun();
        QVERIFY(!script.isEmpty());
        // baseService() is the unique name of this connection, so the script's reports are
        // addressed to exactly this process and not to a well-known name that could change hands.
        QCOMPARE(scriptValue(script, "destination"), QDBusConnection::sessionBus().baseService());
        QCOMPARE(scriptValue(script, "kwinOwner"), kwin->service.uniqueName());
        // The token has the QUuid::Id128 form: 32 lowercase hex digits without braces or hyphens.
        // The script name on the next line ends in the same token, which gives every run its own
        // name to unload by.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(scriptValue(script, "runToken")).hasMatch());
        QCOMPARE(scriptValue(script, "scriptName"), QStringLiteral("glimmora-gaming-") + scriptValue(script, "runToken"));
        QVERIFY(QRegularExpression("^/org/glimmora/GamingWindowMonitor/[0-9a-f]{32}$")
                    .match(scriptValue(script, "callbackPath")).hasMatch());
        QVERIFY(script.contains(QStringLiteral("var ownPid=") + QString::number(QCoreApplication::applicationPid())));
    }

    // The rows probe the form of a whole report; the content of single windows is left to
    // gameSearch(). An invalid row must end the run, a valid one must confirm it.
    void reports_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("valid");
        QJsonArray many;
        for (int i = 0; i < 256; ++i) {
            QJsonObject w = gameWindow();
            // Inactive windows do not qualify as a game, so this row tests the count alone. The
            // list holds copies of one window, so repeated ids do not make a report invalid
            // either.
            w["active"] = false;
            many.append(w);
        }
        QTest::newRow("256 windows") << report(many) << true;
        // One more entry passes the limit: 256 windows are accepted, 257 reject the report as a
        // whole instead of being cut short.
        many.append(gameWindow());
        QTest::newRow("257 windows") << report(many) << false;
        QTest::newRow("error") << QStringLiteral("{\"error\":true}") << false;
        QTest::newRow("no JSON") << QStringLiteral("windows") << false;
        QTest::newRow("array") << QStringLiteral("[]") << false;
        QTest::newRow("windows not an array") << QStringLiteral("{\"windows\":{}}") << false;
        // The JSON text is 14 characters long, so 1048577 - 14 spaces bring it to 1048577, one
        // above 1 MiB. Trailing spaces are legal JSON, which leaves the length as the only ground
        // for refusal.
        QTest::newRow("1 MiB + 1") << (QStringLiteral("{\"windows\":[]}") + QString(1048577 - 14, QLatin1Char(' ')))
                                   << false;
        // No windows at all is a normal state of the desktop and confirms the run like any other
        // list.
        QTest::newRow("empty list") << report({}) << true;
    }
    void reports()
    {
        QFETCH(QString, payload);
        QFETCH(bool, valid);
        QSignalSpy ready(monitor.get(), &GamingWindowMonitor::ready);
        QSignalSpy failed(monitor.get(), &GamingWindowMonitor::failed);
        const QString script = startRun();
        QCOMPARE(deliver(script, payload), valid ? QStringLiteral("ok") : QStringLiteral("stop"));
        QCOMPARE(ready.size(), valid ? 1 : 0);
        if (valid) {
            QVERIFY(failed.isEmpty());
            // The same report again is accepted, but ready stays at one signal: it marks the first
            // valid report of a run, not every report.
            QCOMPARE(deliver(script, payload), QStringLiteral("ok"));
            QCOMPARE(ready.size(), 1);
        } else {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("KWin lieferte ungültige Fensterdaten."));
            // The unload call travels over the bus, so it is awaited here instead of being
            // expected at once.
            QTRY_VERIFY(kwin->unloads().contains(scriptValue(script, "scriptName")));
            // A failed run does not recover: even a well-formed report with the old token is now
            // told to stop.
            QCOMPARE(deliver(script, report({})), QStringLiteral("stop"));
        }
    }

    // Each row changes one thing about a window that otherwise qualifies. An empty member leaves
    // it as it is, and "both" is no real member but sets rect and outputRect to the same value.
    // The two then still match, so the range and form of the numbers decide the result.
    void gameSearch_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("found");
        QTest::newRow("game") << QString() << QJsonValue() << true;
        // The id is accepted with or without braces, and gameSearch() expects the same gameId in
        // both cases.
        QTest::newRow("id without braces") << "id" << QJsonValue(gameId) << true;
        QTest::newRow("id no UUID") << "id" << QJsonValue("42") << false;
        QTest::newRow("null UUID") << "id" << QJsonValue(QUuid().toString()) << false;
        QTest::newRow("not active") << "active" << QJsonValue(false) << false;
        QTest::newRow("not full screen") << "fullScreen" << QJsonValue(false) << false;
        QTest::newRow("minimised") << "minimized" << QJsonValue(true) << false;
        QTest::newRow("own process") << "pid" << QJsonValue(QCoreApplication::applicationPid()) << false;
        // A window flagged as full screen must also cover its output exactly; 1280 by 720 differs
        // from the outputRect.
        QTest::newRow("rect not the output") << "rect" << QJsonValue(QJsonArray{0, 0, 1280, 720}) << false;
        QTest::newRow("empty output") << "output" << QJsonValue(QJsonArray{}) << false;
        // Both sides of the output may run from 1 to 32768 inclusive. The size is not compared
        // with rect, so 1 by 1 passes although the window's rectangle stays unchanged.
        QTest::newRow("output 1") << "output" << QJsonValue(QJsonArray{1, 1}) << true;
        QTest::newRow("output 32768") << "output" << QJsonValue(QJsonArray{32768, 32768}) << true;
        QTest::newRow("output 0") << "output" << QJsonValue(QJsonArray{0, 1080}) << false;
        QTest::newRow("output 32769") << "output" << QJsonValue(QJsonArray{32769, 1080}) << false;
        QTest::newRow("output 1.5") << "output" << QJsonValue(QJsonArray{1.5, 1080}) << false;
        QTest::newRow("output text") << "output" << QJsonValue(QJsonArray{"1920", 1080}) << false;
        // The rectangle has limits of its own: x is accepted at -1000000 and refused at 1000001,
        // while a width of 32768 passes and 0 does not.
        QTest::newRow("x -1000000") << "both" << QJsonValue(QJsonArray{-1000000, 0, 1920, 1080}) << true;
        QTest::newRow("x 1000001") << "both" << QJsonValue(QJsonArray{1000001, 0, 1920, 1080}) << false;
        QTest::newRow("width 0") << "both" << QJsonValue(QJsonArray{0, 0, 0, 1080}) << false;
        QTest::newRow("width 32768") << "both" << QJsonValue(QJsonArray{0, 0, 32768, 1080}) << true;
        QTest::newRow("three numbers") << "both" << QJsonValue(QJsonArray{0, 0, 1920}) << false;
        // Fractions are fine in a rectangle, which ends up in a QRectF, whereas the output size is
        // a QSize and refuses 1.5 above.
        QTest::newRow("fractional") << "both" << QJsonValue(QJsonArray{0.5, 0.25, 1919.5, 1080}) << true;
    }
    void gameSearch()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(bool, found);
        QJsonObject window = gameWindow();
        // Longer than the 512 characters the monitor keeps, so a found game shows that the title
        // is cut and not refused.
        window["title"] = QString(600, QLatin1Char('t'));
        if (member == QLatin1String("both")) {
            window["rect"] = value;
            window["outputRect"] = value;
        } else if (!member.isEmpty()) {
            window[member] = value;
        }
        // A second window that does not qualify stands first in the list, so the search has to go
        // past it to reach the game.
        QJsonObject other = gameWindow();
        other["id"] = QUuid::createUuid().toString();
        other["active"] = false;

        QSignalSpy ready(monitor.get(), &GamingWindowMonitor::ready);
        QSignalSpy started(monitor.get(), &GamingWindowMonitor::gameStarted);
        const QString script = startRun();
        QCOMPARE(deliver(script, report({other, window})), QStringLiteral("ok"));
        QCOMPARE(ready.size(), 1);
        // A window that fails a check is passed over without harm to the report: the answer is
        // still "ok" and ready still comes, there is just no game.
        QCOMPARE(started.size(), found ? 1 : 0);
        if (!found)
            return;
        const auto game = started.at(0).at(0).value<GamingWindow>();
        QCOMPARE(game.id, gameId);
        QCOMPARE(game.title.size(), 512);
        const QJsonArray r = window["rect"].toArray();
        QCOMPARE(game.geometry, QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble()));
        const QJsonArray o = window["output"].toArray();
        QCOMPARE(game.outputSize, QSize(o[0].toInt(), o[1].toInt()));
    }

    // Each row changes the game after it was found. An empty reason means that tracking goes on;
    // otherwise it is the exact text gameEnded must carry.
    void tracking_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unchanged") << QString() << QJsonValue() << QString();
        // Being active matters for finding a game but not for keeping it, so switching to another
        // window does not end the run.
        QTest::newRow("no longer active") << "active" << QJsonValue(false) << QString();
        // The game is followed by its window id; a changed process id alone does not end it.
        QTest::newRow("other pid") << "pid" << QJsonValue(7) << QString();
        QTest::newRow("minimised") << "minimized" << QJsonValue(true) << "Das Spielfenster wurde minimiert.";
        QTest::newRow("left full screen") << "fullScreen" << QJsonValue(false)
                                          << "Das Spielfenster hat den Vollbildmodus verlassen.";
        // The window now lies one output width to the right and no longer matches its output, but
        // it is still flagged as full screen, so the reason is the geometry.
        QTest::newRow("moved") << "rect" << QJsonValue(QJsonArray{1920, 0, 1920, 1080}) << "Spielmonitor/Geometrie geändert.";
        // Only the output's size changes while the window's rectangle stays the same, and that is
        // enough to end the game.
        QTest::newRow("scale") << "output" << QJsonValue(QJsonArray{1920, 1080}) << "Spielmonitor/Geometrie geändert.";
        QTest::newRow("closed") << "gone" << QJsonValue() << "Das Spielfenster wurde geschlossen.";
    }
    void tracking()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(QString, reason);
        QSignalSpy ended(monitor.get(), &GamingWindowMonitor::gameEnded);
        QSignalSpy failed(monitor.get(), &GamingWindowMonitor::failed);
        QSignalSpy started(monitor.get(), &GamingWindowMonitor::gameStarted);
        const QString script = startRun();
        QCOMPARE(deliver(script, report({gameWindow()})), QStringLiteral("ok"));
        QCOMPARE(started.size(), 1);

        QJsonObject window = gameWindow();
        QJsonObject other = gameWindow();
        other["id"] = QUuid::createUuid().toString();
        // The other window is active unless the row's value is false: minimized=true and values
        // that are no booleans give true, fullScreen=false gives false. Where it is active it
        // would qualify as a game itself, yet the tracked one must not be swapped for it.
        other["active"] = !value.isBool() || value.toBool();
        if (!member.isEmpty())
            window[member] = value;
        // "gone" is no window member either; the changed window is simply left out of the list,
        // which is how a closed window looks to the monitor.
        const QJsonArray windows = member == QLatin1String("gone") ? QJsonArray{other} : QJsonArray{other, window};
        const QString answer = deliver(script, report(windows));
        // The end of a game is a regular outcome and comes through gameEnded, not through failed.
        QVERIFY(failed.isEmpty());
        if (reason.isEmpty()) {
            QCOMPARE(answer, QStringLiteral("ok"));
            QVERIFY(ended.isEmpty());
            return;
        }
        QCOMPARE(answer, QStringLiteral("stop"));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toString(), reason);
        QTRY_VERIFY(kwin->unloads().contains(scriptValue(script, "scriptName")));
        QCOMPARE(deliver(script, report({gameWindow()})), QStringLiteral("stop"));
        // Neither the other window nor the reappearing game starts anything after the end; that
        // takes a new start().
        QCOMPARE(started.size(), 1);
    }

    void strangersAreToldToStop()
    {
        QSignalSpy ready(monitor.get(), &GamingWindowMonitor::ready);
        QSignalSpy failed(monitor.get(), &GamingWindowMonitor::failed);
        const QString script = startRun();
        // The right token from someone else on the bus.
        FakeDBusService stranger;
        QVERIFY(stranger.isValid());
        // Knowing the token is not enough, since the sender must also be KWin's unique name.
        QCOMPARE(deliverFrom(stranger.connection(), script, scriptValue(script, "runToken"), report({gameWindow()})),
                 QStringLiteral("stop"));
        // KWin with another run's token.
        QCOMPARE(deliverFrom(kwin->service.connection(), script, QUuid::createUuid().toString(QUuid::Id128),
                             report({gameWindow()})),
                 QStringLiteral("stop"));
        // Refused calls leave no trace: they neither confirm the run nor end it, so the genuine
        // report below is still answered with "ok".
        QVERIFY(ready.isEmpty());
        QVERIFY(failed.isEmpty());
        QCOMPARE(deliver(script, report({})), QStringLiteral("ok"));
        QCOMPARE(ready.size(), 1);
    }

    void confirmationTimesOut()
    {
        QSignalSpy ready(monitor.get(), &GamingWindowMonitor::ready);
        QSignalSpy failed(monitor.get(), &GamingWindowMonitor::failed);
        const QString script = startRun();
        // The script was loaded but no report is delivered, so the monitor has to give up by
        // itself within these 7 seconds.
        QVERIFY(failed.wait(7000));
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("KWin hat die Fensterbeobachtung nicht bestätigt."));
        QTRY_VERIFY(kwin->unloads().contains(scriptValue(script, "scriptName")));
        QCOMPARE(deliver(script, report({})), QStringLiteral("stop"));
        QVERIFY(ready.isEmpty());
    }

    void ownerChange()
    {
        QTRY_VERIFY(monitor->available());
        QSignalSpy failed(monitor.get(), &GamingWindowMonitor::failed);
        const QString script = startRun();
        QCOMPARE(deliver(script, report({})), QStringLiteral("ok"));
        // The fake gives up the name but stays connected, so the change of owner is what the
        // monitor notices.
        kwin->service.releaseName();
        QVERIFY(failed.wait(3000));
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Die Verbindung zur Vollbild-Fensterbeobachtung wurde unterbrochen."));
        QVERIFY(!monitor->available());
        // KWin coming back while idle changes nothing but the availability.
        FakeDBusService again(QStringLiteral("org.kde.KWin"));
        QTRY_VERIFY(monitor->available());
        // The new owner does not bring the interrupted run back, nor does it cause a second
        // failure.
        QCOMPARE(failed.size(), 1);
    }

    void withoutKWin()
    {
        // init() has already set up both objects. The fake must be gone before the new monitor is
        // built, so that it starts out without an owner for the name.
        kwin.reset();
        monitor = std::make_unique<GamingWindowMonitor>(QDBusConnection::sessionBus(), QStringLiteral("org.kde.KWin"));
        QSignalSpy failed(monitor.get(), &GamingWindowMonitor::failed);
        monitor->start();
        // wait() counts only signals emitted after it was called, so this also requires start() to
        // report the failure later from the event loop and not before it returns.
        QVERIFY(failed.wait(3000));
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Gaming-Fensterbeobachtung benötigt KWin."));
        QVERIFY(!monitor->available());
    }

    void loadAndRunErrors_data()
    {
        QTest::addColumn<int>("loadId");
        QTest::addColumn<bool>("failRun");
        QTest::addColumn<QString>("reason");
        QTest::newRow("load refused") << -1 << false << "KWin konnte die Fensterbeobachtung nicht laden.";
        QTest::newRow("run refused") << 3 << true << "KWin konnte die Fensterbeobachtung nicht starten.";
    }
    void loadAndRunErrors()
    {
        QFETCH(int, loadId);
        QFETCH(bool, failRun);
        QFETCH(QString, reason);
        kwin->state->loadId = loadId;
        kwin->state->failRun = failRun;
        QSignalSpy failed(monitor.get(), &GamingWindowMonitor::failed);
        // Called directly instead of through startRun(), whose own waiting would run the event
        // loop and could let the failure pass before failed.wait() begins.
        monitor->start();
        QVERIFY(failed.wait(3000));
        QCOMPARE(failed.at(0).at(0).toString(), reason);
    }

    // The script object sits at another path here, so a run that gets as far as ready shows that
    // the monitor reaches it there as well.
    void runsWhereKWin5KeepsTheScript()
    {
        kwin->state->loadId = 5;
        kwin->state->kwin5Paths = true;
        QSignalSpy ready(monitor.get(), &GamingWindowMonitor::ready);
        const QString script = startRun();
        QVERIFY(!script.isEmpty());
        QCOMPARE(deliver(script, report({})), QStringLiteral("ok"));
        QCOMPARE(ready.size(), 1);
    }

    void restartStopsTheEarlierRun()
    {
        const QString first = startRun();
        const QString second = startRun();
        QVERIFY(scriptValue(first, "runToken") != scriptValue(second, "runToken"));
        // Checked without waiting: the unload of the first run must have reached the fake by the
        // time the second one runs.
        QVERIFY(kwin->unloads().contains(scriptValue(first, "scriptName")));
        QCOMPARE(deliver(first, report({})), QStringLiteral("stop"));
        QCOMPARE(deliver(second, report({})), QStringLiteral("ok"));
    }

    void lateLoadIsUnloaded()
    {
        kwin->state->loadDelayMs = 300;
        monitor->start();
        // startRun() would be too late, as it waits for the run that follows the load reply. The
        // script text is already there while the reply is held back for 300 ms, and in that gap
        // the monitor is destroyed.
        QTRY_VERIFY(!kwin->lastScript().isEmpty());
        const QString plugin = scriptValue(kwin->lastScript(), "scriptName");
        monitor.reset();
        // stop() unloaded at once; the late reply unloads once more, although
        // the monitor is gone.
        QTRY_COMPARE(kwin->unloads().count(plugin), 2);
    }
};

GLIMMORA_TEST_MAIN(GamingWindowMonitorTest)
#include "tst_gamingwindowmonitor.moc"
