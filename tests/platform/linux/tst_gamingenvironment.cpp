// The replay save key and the game environment on the fake portal (and, in
// gaming mode, the fake KWin of the monitor tests).

#include "platform/linux/linuxgamingenvironment.h"
#include "fakekwinscripting.h"
#include "support/fakeportal.h"
#include "support/testsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Drives LinuxGamingEnvironment through arm(), armBlackbox() and disarm() and watches its signals,
// with a fresh fake portal for each test. Portal answers and key presses are injected through that
// fake, and in the gaming test window reports are delivered under the token found in the script
// the fake KWin was given. A signal only counts if it names the session the environment created,
// so the tests read that path back from the recorded calls. Where nothing may happen, they flush
// and wait briefly before checking the counts.
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString refused = QStringLiteral("Diese Tastenkombination ist nicht als einzelne globale Speichertaste unterstützt.");

// Has the same shape as the literal {"windows":[]} used below, which reports that no window is
// there; this one holds a single game window.
QString gameReport()
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"windows", QJsonArray{gameWindow()}}}).toJson(QJsonDocument::Compact));
}

} // namespace

class GamingEnvironmentTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortal> portal;

    // Path from the latest recorded CreateSession call, or an empty string if there was none. It
    // has to be read after the environment has begun arming, because the session does not exist
    // before that.
    QString sessionPath() const
    {
        const auto call = portal->lastCall(QStringLiteral("CreateSession"));
        return call ? call->sessionPath : QString();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so a version or
    // trigger set in one test cannot leak into the next.
    void init()
    {
        qRegisterMetaType<GamingWindow>();
        portal = std::make_unique<FakePortal>();
        QVERIFY(portal->isValid());
        portal->setVersion(shortcutsInterface, 2);
        // Both ids start out assigned to F8, so arming with F8 succeeds in either mode;
        // unassignedKey() replaces this with an empty set.
        portal->setTriggers({{QStringLiteral("gaming-save"), QStringLiteral("F8")},
                             {QStringLiteral("blackbox-save"), QStringLiteral("F8")}});
    }
    // The environment under test is a local of the test function, so it is already destroyed when
    // its portal goes.
    void cleanup() { portal.reset(); }

    // An empty portalText means the trigger is refused. The other rows pin the spelling: modifiers
    // in capitals, Meta as LOGO, letters in lower case, PgUp under its keysym name Prior, and
    // outer spaces dropped, so " Alt+7 " gives "ALT+7".
    void portalTriggers_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("portalText");
        QTest::newRow("F8") << "F8" << "F8";
        QTest::newRow("Shift+F8") << "Shift+F8" << "SHIFT+F8";
        QTest::newRow("Ctrl+Alt+S") << "Ctrl+Alt+S" << "CTRL+ALT+s";
        QTest::newRow("Meta+F12") << "Meta+F12" << "LOGO+F12";
        QTest::newRow("Ctrl+PgUp") << "Ctrl+PgUp" << "CTRL+Prior";
        QTest::newRow("digit") << " Alt+7 " << "ALT+7";
        QTest::newRow("two keys") << "Ctrl+A, B" << "";
        QTest::newRow("Shift alone") << "Shift" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("keypad") << "Num+5" << "";
        QTest::newRow("letter") << "Ctrl+F" << "CTRL+f";
        QTest::newRow("other key") << "Ctrl+@" << "";
    }
    void portalTriggers()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, portalText);
        QCOMPARE(GamingShortcut::portalTrigger(trigger), portalText);
    }

    // "Shift" has no portal text, as the table above shows. The failure must come from within
    // arm() itself, since the count is checked before any event loop runs.
    void refusedTriggerFails()
    {
        LinuxGamingEnvironment environment;
        QSignalSpy failed(&environment, &GamingEnvironment::failed);
        QSignalSpy armed(&environment, &GamingEnvironment::armed);
        environment.arm(QStringLiteral("Shift"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), refused);
        // A count of zero proves something only once a call already under way would have reached
        // the portal.
        QVERIFY(portal->flush());
        QCOMPARE(portal->callCount(QStringLiteral("BindShortcuts")), 0);
        QVERIFY(armed.isEmpty());
    }

    // Needs no fake KWin: this mode arms on the key alone, without waiting for a window report.
    void blackboxArmsAtOnceAndSavesOnPress()
    {
        LinuxGamingEnvironment environment;
        QSignalSpy armed(&environment, &GamingEnvironment::armed);
        QSignalSpy saves(&environment, &GamingEnvironment::saveRequested);
        QSignalSpy failed(&environment, &GamingEnvironment::failed);
        environment.armBlackbox(QStringLiteral("F8"));
        QVERIFY(armed.wait(5000));
        QCOMPARE(armed.at(0).at(0).toString(), QStringLiteral("F8"));
        const auto bind = portal->lastCall(QStringLiteral("BindShortcuts"));
        QVERIFY(bind);
        QCOMPARE(bind->shortcutIds, QStringList{QStringLiteral("blackbox-save")});
        QCOMPARE(bind->preferredTriggers.value(QStringLiteral("blackbox-save")), QStringLiteral("F8"));
        QVERIFY(portal->callCount(QStringLiteral("Register")) >= 1);
        // The private connection is not the program's main one.
        QVERIFY(bind->sender != QDBusConnection::sessionBus().baseService());

        // Repeated statuses report ready once; strangers and other ids save nothing.
        portal->emitShortcutsChanged(sessionPath(), {{QStringLiteral("blackbox-save"), {}, QStringLiteral("F8")}});
        // The id is the right one here, so only the foreign sender can be why this press is
        // ignored. The next press has the right sender but the id of the other mode.
        portal->emitActivated(sessionPath(), QStringLiteral("blackbox-save"), 1, {}, true);
        portal->emitActivated(sessionPath(), QStringLiteral("gaming-save"), 2);
        QVERIFY(portal->flush(QDBusConnection::sessionBus()));
        QTest::qWait(200);
        QCOMPARE(armed.size(), 1);
        QVERIFY(saves.isEmpty());
        // The right id from the portal itself does save, which shows that the silence above was
        // not just a dead signal path.
        portal->emitActivated(sessionPath(), QStringLiteral("blackbox-save"), 3);
        QVERIFY(saves.wait(3000));
        QVERIFY(failed.isEmpty());

        // A changed key ends the request.
        portal->emitShortcutsChanged(sessionPath(), {{QStringLiteral("blackbox-save"), {}, QStringLiteral("F9")}});
        // The environment was armed with F8 and the portal now reports F9, so the request fails
        // instead of carrying on with another key.
        QVERIFY(failed.wait(3000));
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Die Speichertaste wurde geändert oder entfernt. Bitte den Gaming-Modus mit der "
                                "gewünschten Taste erneut starten."));
    }

    // The version decides the outcome: version 1 has no configuration dialog, so a missing key is
    // an immediate failure, while version 2 asks for the dialog and keeps waiting.
    void unassignedKey_data()
    {
        QTest::addColumn<uint>("version");
        QTest::newRow("version 1") << 1u;
        QTest::newRow("version 2") << 2u;
    }
    void unassignedKey()
    {
        QFETCH(uint, version);
        portal->setVersion(shortcutsInterface, version);
        portal->setTriggers({});
        LinuxGamingEnvironment environment;
        QSignalSpy armed(&environment, &GamingEnvironment::armed);
        QSignalSpy failed(&environment, &GamingEnvironment::failed);
        environment.armBlackbox(QStringLiteral("Shift+F8"));
        if (version < 2) {
            QVERIFY(failed.wait(5000));
            QCOMPARE(failed.at(0).at(0).toString(),
                     QStringLiteral("Die gewünschte Speichertaste ist nicht zugewiesen. Bitte in den "
                                    "Systemeinstellungen ändern; dieses Portal unterstützt den Konfigurationsdialog nicht."));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(portal->callCount(QStringLiteral("ConfigureShortcuts")), 1, 30000);
        // Another wrong key waits; the dialog is not asked for again.
        portal->emitShortcutsChanged(sessionPath(), {{QStringLiteral("blackbox-save"), {}, QStringLiteral("F9")}});
        QVERIFY(portal->flush(QDBusConnection::sessionBus()));
        QTest::qWait(200);
        QCOMPARE(portal->callCount(QStringLiteral("ConfigureShortcuts")), 1);
        QVERIFY(failed.isEmpty());
        // Only the key that was asked for completes the request: F9 left it waiting, Shift+F8 arms
        // it.
        portal->emitShortcutsChanged(sessionPath(), {{QStringLiteral("blackbox-save"), {}, QStringLiteral("Shift+F8")}});
        QVERIFY(armed.wait(3000));
        QCOMPARE(armed.at(0).at(0).toString(), QStringLiteral("Shift+F8"));
    }

    // Steps through the whole order: script running, first report, armed, game seen, game gone.
    // The same empty report is answered "ok" before a game was seen and "stop" after it.
    void gamingArmsAfterTheMonitorAndEndsWithTheGame()
    {
        FakeScriptingKWin kwin;
        LinuxGamingEnvironment environment;
        QSignalSpy armed(&environment, &GamingEnvironment::armed);
        QSignalSpy started(&environment, &GamingEnvironment::gameStarted);
        QSignalSpy ended(&environment, &GamingEnvironment::gameEnded);
        QSignalSpy saves(&environment, &GamingEnvironment::saveRequested);
        QTRY_VERIFY_WITH_TIMEOUT(environment.available(), 30000);
        environment.arm(QStringLiteral("F8"));
        QTRY_VERIFY_WITH_TIMEOUT(kwin.runs() == 1, 30000);
        // A running script is not enough; the environment arms only once the first report has
        // arrived, even if that lists no windows.
        QVERIFY(armed.isEmpty());
        const QString script = kwin.lastScript();
        // Each report has to carry the token embedded in this run's script, and it is sent over
        // the fake KWin's own connection.
        const QString token = scriptValue(script, "runToken");
        QCOMPARE(deliverFrom(kwin.service.connection(), script, token,
                             QStringLiteral("{\"windows\":[]}")),
                 QStringLiteral("ok"));
        QCOMPARE(armed.size(), 1);
        // A press before the game is still a save request.
        portal->emitActivated(sessionPath(), QStringLiteral("gaming-save"), 1);
        QVERIFY(saves.wait(3000));
        QCOMPARE(deliverFrom(kwin.service.connection(), script, token, gameReport()), QStringLiteral("ok"));
        QCOMPARE(started.size(), 1);
        QCOMPARE(deliverFrom(kwin.service.connection(), script, token, QStringLiteral("{\"windows\":[]}")),
                 QStringLiteral("stop"));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toString(), QStringLiteral("Das Spielfenster wurde geschlossen."));
        // Disarmed: the key saves nothing any more.
        portal->emitActivated(sessionPath(), QStringLiteral("gaming-save"), 2);
        QVERIFY(portal->flush(QDBusConnection::sessionBus()));
        QTest::qWait(200);
        // The one save is the press made before the game appeared; the press after the end added
        // none.
        QCOMPARE(saves.size(), 1);
    }

    void disarmWhileIdleIsSilent()
    {
        LinuxGamingEnvironment environment;
        QSignalSpy failed(&environment, &GamingEnvironment::failed);
        QSignalSpy armed(&environment, &GamingEnvironment::armed);
        environment.disarm();
        // Gives a signal that was queued rather than emitted directly the time to show up.
        QTest::qWait(100);
        QVERIFY(failed.isEmpty() && armed.isEmpty());
    }
};

GLIMMORA_TEST_MAIN(GamingEnvironmentTest)
#include "tst_gamingenvironment.moc"
