/*
 * Runs the global shortcut service against a fake portal on the session bus. The service first
 * checks for the portal and its interface version, optionally after registering the application;
 * enabling then goes through CreateSession, BindShortcuts and ListShortcuts to reach a bound
 * session. Rig records the status changes and presses on the way, while the fake records calls and
 * Close requests, so tests can compare both sides. Scripts and versions that affect the first
 * check or binding must be set before that step runs.
 */
#include "platform/linux/portalglobalshortcutservice.h"
#include "platform/linux/portalglobalshortcutservice_p.h"
#include "support/fakeportal.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace glimmora;
using test::FakePortal;
using State = ShortcutBindingState;

namespace {

// This is the well-known bus name, not the unique name of one fake, so the service can lose the
// portal and find its successor under the same name.
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The tests compare the service's user-visible messages literally, so a change of wording there
// needs the same change here.
const QString activeText = QStringLiteral("Die globalen Tastenkürzel sind aktiv.");
const QString partialText = QStringLiteral("Das System hat nur einen Teil der Tastenkürzel aktiviert.");
// Which of the two hints appears depends on the portal version. The second one points to
// configuring from within the program, which needs version 2.
const QString unassignedV1 = QStringLiteral("Keine aktiven Tastenkürzel zugewiesen. Bitte in den Systemeinstellungen zuweisen.");
const QString unassignedV2 = QStringLiteral(
    "Keine aktiven Tastenkürzel zugewiesen. Über „Im System konfigurieren“ lassen sich Tasten zuweisen.");

// Sets the Response code and leaves the rest of the script at its defaults. The expectations below
// treat 0 as success, 1 as cancelled by the user and 2 as failed.
FakePortal::Script answering(uint code)
{
    FakePortal::Script script;
    script.code = code;
    return script;
}

// The method reply is still sent, but the Response stays out until the test calls respond(), which
// leaves a step of the binding open for as long as needed.
FakePortal::Script held()
{
    FakePortal::Script script;
    script.respond = false;
    return script;
}

// "id=trigger" entries as the portal reports them.
QList<FakePortal::Shortcut> reported(const QStringList& entries)
{
    // Splits at the first '=', so "capture=Strg+S" becomes id "capture" and trigger "Strg+S",
    // while "show-editor=" reports an action without a key. An entry needs its '=': without one,
    // the whole text would serve as both id and trigger.
    QList<FakePortal::Shortcut> list;
    for (const QString& entry : entries) {
        const qsizetype split = entry.indexOf(QLatin1Char('='));
        list.append({entry.left(split), QStringLiteral("Beschreibung ") + entry.left(split), entry.mid(split + 1)});
    }
    return list;
}

// Wraps the entries the way BindShortcuts and ListShortcuts return them, under the "shortcuts" key
// of the results.
QVariantMap shortcutsResults(const QStringList& entries)
{
    QVariantMap results;
    results.insert(QStringLiteral("shortcuts"), FakePortal::shortcutsResult(reported(entries)));
    return results;
}

// Turns a status back into the "id=trigger" form that reported() reads, so both sides of a test
// can be written alike. Order is kept, because the tests check it; descriptions are left out.
QStringList bound(const GlobalShortcutStatus& status)
{
    QStringList entries;
    for (const GlobalShortcutInfo& info : status.shortcuts)
        entries.append(info.id + QLatin1Char('=') + info.triggerDescription);
    return entries;
}

// The service under test with everything it says recorded in order.
struct Rig
{
    // The constructor of the service starts the availability check by itself, but its result needs
    // the event loop. The spy and the connections made here are therefore in place before that
    // result is announced.
    explicit Rig(bool registerApplication = false,
                 QList<PortalShortcut> shortcuts = PortalGlobalShortcutService::defaultShortcuts())
        : service(std::make_unique<PortalGlobalShortcutService>(QDBusConnection::sessionBus(), portalName, shortcuts,
                                                                nullptr, registerApplication))
        , changed(service.get(), &GlobalShortcutService::changed)
    {
        // Both signals write into one list, which makes their order testable. A press of "capture"
        // with token "tok-1" gives "capture|tok-1" followed by "activated capture". The lambdas
        // capture this, so a Rig must not be moved.
        QObject::connect(service.get(), &GlobalShortcutService::activationRequested, service.get(),
                         [this](const QString& id, const QString& token) { presses.append(id + u'|' + token); });
        QObject::connect(service.get(), &GlobalShortcutService::activated, service.get(),
                         [this](const QString& id) { presses.append(QStringLiteral("activated ") + id); });
    }

    GlobalShortcutStatus status() const { return service->status(); }

    // Waits until the first check has produced a result, available or not. Pass null when no
    // portal is running; otherwise the flush lets the remaining bus traffic settle before the test
    // goes on.
    bool checked(FakePortal* fake)
    {
        if (!QTest::qWaitFor([this] { return status().availability != GlobalShortcutStatus::AvailabilityUnknown; }))
            return false;
        return !fake || fake->flush();
    }

    // Enables and waits until the session is bound and listed.
    bool bind(FakePortal& fake)
    {
        // ListShortcuts is the last call of the binding, so seeing it means that creating and
        // binding went through; the flush then lets its Response take effect. The wait looks for a
        // count above zero, so it works once per fake: on a second binding with the same fake it
        // would return at once.
        service->enable();
        if (!QTest::qWaitFor([&] { return fake.callCount(QStringLiteral("ListShortcuts")) > 0; }))
            return false;
        return fake.flush();
    }

    QString sessionPath(FakePortal& fake) const
    {
        // The fake notes the path with the CreateSession call. The result is empty when no session
        // was requested, and callers that can get this far must allow for it.
        const auto call = fake.lastCall(QStringLiteral("CreateSession"));
        return call ? call->sessionPath : QString();
    }

    // The order of these members matters: the service must exist before the spy is attached to it.
    // Holding it by pointer lets a test destroy the service and still read what the spy recorded.
    std::unique_ptr<PortalGlobalShortcutService> service;
    QSignalSpy changed;
    QStringList presses;
};

} // namespace

// A function ending in _data supplies the rows for the test of the same name, which runs once per
// row with a new fake and a new Rig. The fake is created first and so outlives the service that
// talks to it.
class PortalShortcutsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // If initTestCase fails, QtTest skips the test functions, so a missing session bus shows
        // up here once and not as a timeout in test after test.
        QVERIFY(!test::sessionBusAddress().isEmpty());
    }

    void defaultActions()
    {
        // Order and ids matter beyond this test: the ids go to BindShortcuts in this order, and
        // reported keys are matched against them.
        const QList<PortalShortcut> actions = PortalGlobalShortcutService::defaultShortcuts();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0).id, QStringLiteral("capture"));
        QCOMPARE(actions.at(0).options.value(QStringLiteral("description")).toString(),
                 QStringLiteral("Neue Bildschirmaufnahme"));
        QCOMPARE(actions.at(0).options.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+s"));
        QCOMPARE(actions.at(1).id, QStringLiteral("show-editor"));
        QCOMPARE(actions.at(1).options.value(QStringLiteral("description")).toString(),
                 QStringLiteral("Glimmora-Editor anzeigen"));
        QCOMPARE(actions.at(1).options.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+e"));
    }

    void availability_data()
    {
        QTest::addColumn<int>("version"); // -1 missing property, -2 no portal at all
        // Holds the numeric value of the enum: 1 where the service finds no usable portal, 2 where
        // shortcuts can be enabled.
        QTest::addColumn<int>("availability");
        QTest::addColumn<QString>("message");
        QTest::newRow("no portal") << -2 << 1 << "Kein laufendes Portal für globale Tastenkürzel erreichbar.";
        QTest::newRow("no interface") << -1 << 1 << "Das Portal bietet keine globalen Tastenkürzel an.";
        // A version of 0 is treated like a missing property: the portal is reachable but does not
        // offer the interface.
        QTest::newRow("version 0") << 0 << 1 << "Das Portal bietet keine globalen Tastenkürzel an.";
        QTest::newRow("version 1") << 1 << 2
                                   << "Globale Tastenkürzel sind verfügbar und können ausdrücklich aktiviert werden.";
        QTest::newRow("version 2") << 2 << 2
                                   << "Globale Tastenkürzel sind verfügbar und können ausdrücklich aktiviert werden.";
    }
    void availability()
    {
        QFETCH(int, version);
        QFETCH(int, availability);
        QFETCH(QString, message);
        std::unique_ptr<FakePortal> fake;
        if (version != -2) {
            // The portal has to own its name and report its version before the Rig is built, since
            // the check starts in the service's constructor.
            fake = std::make_unique<FakePortal>();
            QVERIFY(fake->isValid());
            if (version == -1)
                fake->removeVersion(shortcutsInterface);
            else
                fake->setVersion(shortcutsInterface, uint(version));
        }
        Rig rig;
        // No event loop has run since construction, so the status must still be blank: the
        // constructor may start the check but not wait for it.
        QCOMPARE(rig.status().availability, GlobalShortcutStatus::AvailabilityUnknown);
        QCOMPARE(rig.status().state, State::Disabled);
        QVERIFY(rig.status().message.isEmpty());
        QVERIFY(rig.checked(fake.get()));
        QCOMPARE(rig.status().availability, availability);
        QCOMPARE(rig.status().message, message);
        QCOMPARE(rig.status().state, State::Disabled);
        // The markers -2 and -1 both come out as portal version 0, while real versions are passed
        // through.
        QCOMPARE(rig.status().portalVersion, uint(std::max(version, 0)));
        // Even version 2 does not allow configuring at this point, because no session is bound
        // yet.
        QVERIFY(!rig.status().configureSupported);
        QCOMPARE(rig.changed.constLast().at(0).value<GlobalShortcutStatus>().message, message);
    }

    // The binding state table: how enabling ends, and how a running session ends.
    void stateTransitions_data()
    {
        // The scenario name steers the setup in the test function. In names such as "bind-1" the
        // last digit is the Response code for that step, so new rows have to follow the pattern.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        // Tells whether the portal must have received Close for the session that was requested. It
        // is false where no session was asked for and where the session is still running.
        QTest::addColumn<bool>("sessionClosed");

        QTest::newRow("enable during check, available") << "early" << int(State::Active) << activeText << false;
        QTest::newRow("enable during check, no portal") << "early-no-portal" << int(State::Failed)
                                                        << "Kein laufendes Portal für globale Tastenkürzel erreichbar." << false;
        // This message appears when the portal answers but lacks the interface. With no portal at
        // all, an early enable ends with the reason found by the check.
        const QString notYet =
            QStringLiteral("Das Portal für globale Tastenkürzel ist noch nicht verfügbar. Erneut prüfen und aktivieren.");
        QTest::newRow("enable during check, no interface") << "early-no-interface" << int(State::Failed) << notYet << false;
        QTest::newRow("enable during check, registration fails")
            << "early-register-fails" << int(State::Failed)
            << "Glimmora konnte sich beim Kürzelportal nicht anmelden: Refused by the fake portal" << false;
        QTest::newRow("enable while unavailable") << "unavailable" << int(State::Failed) << notYet << false;
        // The session is closed even though its creation was refused, so nothing stays open should
        // the portal have set it up after all.
        QTest::newRow("session cancelled") << "create-1" << int(State::Cancelled)
                                           << "Die Kürzelaktivierung wurde abgebrochen." << true;
        QTest::newRow("session failed") << "create-2" << int(State::Failed)
                                        << "Die Kürzelsitzung konnte nicht erstellt werden." << true;
        QTest::newRow("session call error") << "create-error" << int(State::Failed)
                                            << "Die Kürzelsitzung konnte nicht erstellt werden." << true;
        // The portal reports success but names a session other than the requested one. The service
        // must refuse it and close the path it had asked for.
        QTest::newRow("wrong session handle") << "wrong-handle" << int(State::Failed)
                                              << "Das Portal hat eine ungültige Kürzelsitzung geliefert." << true;
        QTest::newRow("bind cancelled") << "bind-1" << int(State::Cancelled) << "Die Kürzelauswahl wurde abgebrochen." << true;
        QTest::newRow("bind failed") << "bind-2" << int(State::Failed)
                                     << "Die globalen Tastenkürzel konnten nicht gebunden werden." << true;
        QTest::newRow("list cancelled") << "list-1" << int(State::Cancelled) << "Die Kürzelprüfung wurde abgebrochen." << true;
        QTest::newRow("list failed") << "list-2" << int(State::Failed)
                                     << "Die aktiven Tastenkürzel konnten nicht geprüft werden." << true;
        QTest::newRow("closed by the desktop") << "closed" << int(State::Failed)
                                               << "Das System hat die Kürzelsitzung geschlossen. Erneut aktivieren ist möglich."
                                               << true;
        // The Closed signal comes from a foreign sender here, so the session must stay active and
        // no Close may be sent.
        QTest::newRow("closed by someone else") << "closed-impostor" << int(State::Active) << activeText << false;
        QTest::newRow("portal change") << "owner-change" << int(State::Failed)
                                       << "Die Kürzelsitzung wurde durch einen Portalwechsel beendet. Erneut aktivieren ist möglich."
                                       << true;
        QTest::newRow("interface gone") << "interface-gone" << int(State::Failed)
                                        << "Das Portal bietet keine globalen Tastenkürzel an." << true;
        QTest::newRow("bus lost") << "bus-loss" << int(State::Failed)
                                  << "Die Verbindung zum Sitzungsbus wurde unterbrochen." << true;
        QTest::newRow("disabled") << "disable" << int(State::Disabled) << "Globale Tastenkürzel sind deaktiviert." << true;
    }
    void stateTransitions()
    {
        QFETCH(QString, scenario);
        QFETCH(int, state);
        QFETCH(QString, message);
        QFETCH(bool, sessionClosed);

        std::unique_ptr<FakePortal> fake;
        if (scenario != QLatin1String("early-no-portal")) {
            fake = std::make_unique<FakePortal>();
            QVERIFY(fake->isValid());
            // Both actions get a key, so a successful binding ends with the message for fully
            // active shortcuts and not with the one for a partial set.
            fake->setTriggers({{QStringLiteral("capture"), QStringLiteral("Strg+Alt+S")},
                               {QStringLiteral("show-editor"), QStringLiteral("Strg+Alt+E")}});
        }
        if (scenario == QLatin1String("early-no-interface") || scenario == QLatin1String("unavailable"))
            fake->setVersion(shortcutsInterface, 0);
        if (scenario == QLatin1String("early-register-fails"))
            fake->setMethodError(QStringLiteral("Register"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        // "create-error" has to be left out, because its last character is not a digit and
        // digitValue() would return -1 as the Response code.
        if (scenario.startsWith(QLatin1String("create-")) && scenario != QLatin1String("create-error"))
            fake->setScript(QStringLiteral("CreateSession"), answering(scenario.back().digitValue()));
        if (scenario == QLatin1String("create-error")) {
            FakePortal::Script script;
            // The method call itself fails here, unlike "create-2", where the call is accepted and
            // the Response reports the failure. Both must lead to the same message.
            script.reply = FakePortal::Script::Reply::Error;
            fake->setScript(QStringLiteral("CreateSession"), script);
        }
        if (scenario == QLatin1String("wrong-handle")) {
            FakePortal::Script script;
            QVariantMap results;
            // The script keeps its success code, so the session handle alone is what makes the
            // service give up.
            results.insert(QStringLiteral("session_handle"), QString(FakePortal::desktopPath + QStringLiteral("/session/elsewhere/x")));
            script.results = results;
            fake->setScript(QStringLiteral("CreateSession"), script);
        }
        if (scenario.startsWith(QLatin1String("bind-")))
            fake->setScript(QStringLiteral("BindShortcuts"), answering(scenario.back().digitValue()));
        if (scenario.startsWith(QLatin1String("list-")))
            fake->setScript(QStringLiteral("ListShortcuts"), answering(scenario.back().digitValue()));

        // Registration is switched on for one scenario, which keeps Register out of the others.
        Rig rig(scenario == QLatin1String("early-register-fails"));
        // The early scenarios enable before the event loop has run, so the check is still open.
        // The request has to be remembered and carried out, or refused, once the check is done.
        if (scenario.startsWith(QLatin1String("early"))) {
            rig.service->enable();
            QCOMPARE(rig.status().state, State::Requesting);
            QCOMPARE(rig.status().message,
                     QStringLiteral("Portal wird geprüft; die angeforderte Aktivierung folgt anschließend."));
        } else {
            QVERIFY(rig.checked(fake.get()));
            rig.service->enable();
        }
        // Events on a bound session.
        const QStringList afterBinding{QStringLiteral("closed"), QStringLiteral("closed-impostor"),
                                       QStringLiteral("owner-change"), QStringLiteral("interface-gone"),
                                       QStringLiteral("bus-loss"), QStringLiteral("disable")};
        // Scenarios that disturb a running session must become active first; the others go
        // straight to their final state. For "closed" this is Active now and Failed after the
        // signal.
        const int reached = afterBinding.contains(scenario) ? int(State::Active) : state;
        // The answer to BindShortcuts already supplies shortcuts, so the state can turn active
        // before the list is requested. Waiting for the call as well makes sure the binding has
        // got to its last step.
        if (fake && reached == int(State::Active))
            QTRY_COMPARE(fake->callCount(QStringLiteral("ListShortcuts")), 1);
        QTRY_COMPARE(int(rig.status().state), reached);
        if (fake)
            QVERIFY(fake->flush());
        // Taken before the disturbance, because the Close check further down has to refer to this
        // session. It stays empty when CreateSession was not called.
        const QString session = fake ? rig.sessionPath(*fake) : QString();

        // The loss of the bus is simulated by invoking "busDisconnected" by name, so it must
        // remain a slot or invokable under that name. The real connection stays up, which lets the
        // fake still see the Close.
        if (afterBinding.contains(scenario)) {
            QCOMPARE(rig.status().state, State::Active);
            QCOMPARE(rig.status().shortcuts.size(), 2);
            if (scenario == QLatin1String("closed"))
                fake->emitSessionClosed(session);
            else if (scenario == QLatin1String("closed-impostor"))
                fake->emitSessionClosed(session, /*impostor*/ true);
            else if (scenario == QLatin1String("owner-change"))
                fake->releaseName();
            else if (scenario == QLatin1String("interface-gone")) {
                fake->removeVersion(shortcutsInterface);
                // The refresh makes the service read the version again, and a result without the
                // interface must then end the running session.
                rig.service->refresh();
            } else if (scenario == QLatin1String("bus-loss"))
                QMetaObject::invokeMethod(rig.service.get(), "busDisconnected");
            else
                rig.service->disable();
            // For the foreign Closed signal the state is already the expected one, so the
            // comparison alone would pass at once. The flush gives an unwanted reaction time to
            // show.
            QVERIFY(fake->flush());
            QTRY_COMPARE(int(rig.status().state), state);
        }

        // Searches the whole history and not just the last status, since a portal change is
        // followed by a second message that replaces the expected one.
        QStringList announced;
        for (const QList<QVariant>& emission : std::as_const(rig.changed))
            announced.append(emission.at(0).value<GlobalShortcutStatus>().message);
        QVERIFY2(announced.contains(message), qPrintable(announced.join(u'\n')));
        // After a portal change the re-check that follows speaks last; it
        // answers asynchronously, so wait for it.
        QTRY_COMPARE(rig.status().message, scenario == QLatin1String("owner-change")
                                           ? QStringLiteral("Kein laufendes Portal für globale Tastenkürzel erreichbar.")
                                           : message);
        // A session that ended must not leave its old keys in the status.
        if (state != int(State::Active))
            QVERIFY(rig.status().shortcuts.isEmpty());
        if (fake) {
            QVERIFY(fake->flush());
            // The test for an empty path keeps scenarios without a session at false, whatever the
            // list of closed sessions holds.
            QCOMPARE(fake->closedSessions().contains(session) && !session.isEmpty(), sessionClosed);
        }
        if (scenario == QLatin1String("bus-loss"))
            QCOMPARE(rig.status().availability, GlobalShortcutStatus::Unavailable);

        // A failure leaves the service usable.
        if (scenario == QLatin1String("closed") || scenario == QLatin1String("bind-1")) {
            fake->setScript(QStringLiteral("BindShortcuts"), answering(0));
            // Enabling again must build a new session from the start. That gives two CreateSession
            // calls in total, the first of which belongs to the session that ended.
            rig.service->enable();
            QTRY_COMPARE(rig.status().state, State::Active);
            QCOMPARE(fake->callCount(QStringLiteral("CreateSession")), 2);
        }
    }

    void sessionCallsCarryTheSessionAndTheActions()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        // One of the two configured actions gets a key, which is why the status below is active
        // but carries the message for a partial set.
        fake.setTriggers({{QStringLiteral("capture"), QStringLiteral("Strg+Alt+S")}});
        Rig rig;
        QVERIFY(rig.checked(&fake));
        QVERIFY(rig.bind(fake));

        const FakePortal::Call create = *fake.lastCall(QStringLiteral("CreateSession"));
        const QString token = create.options.value(QStringLiteral("session_handle_token")).toString();
        QVERIFY(token.startsWith(QLatin1String("glimmora_")));
        // The session and the request have a token each, because the portal derives a separate
        // object path from either one.
        QVERIFY(create.options.value(QStringLiteral("handle_token")).toString() != token);
        // Calls have to come from the shared session bus connection, as the expected request and
        // session paths are derived from its unique name.
        QCOMPARE(create.sender, QDBusConnection::sessionBus().baseService());

        const FakePortal::Call bind = *fake.lastCall(QStringLiteral("BindShortcuts"));
        QCOMPARE(bind.sessionPath, create.sessionPath);
        QCOMPARE(bind.shortcutIds, (QStringList{QStringLiteral("capture"), QStringLiteral("show-editor")}));
        QCOMPARE(bind.preferredTriggers.value(QStringLiteral("show-editor")), QStringLiteral("CTRL+ALT+e"));
        // The third argument of BindShortcuts identifies the parent window. The service passes an
        // empty string, so the portal gets no window to attach its dialog to.
        QCOMPARE(bind.arguments.value(2).toString(), QString());
        QCOMPARE(fake.lastCall(QStringLiteral("ListShortcuts"))->sessionPath, create.sessionPath);

        const GlobalShortcutStatus status = rig.status();
        QCOMPARE(status.state, State::Active);
        QCOMPARE(status.message, partialText);
        QCOMPARE(status.shortcuts.size(), 1);
        QCOMPARE(status.shortcuts.at(0).id, QStringLiteral("capture"));
        QCOMPARE(status.shortcuts.at(0).description, QStringLiteral("Neue Bildschirmaufnahme"));
        QCOMPARE(status.shortcuts.at(0).triggerDescription, QStringLiteral("Strg+Alt+S"));

        // A running session is left alone: nothing is sent, nothing said.
        const int said = int(rig.changed.size());
        rig.service->enable();
        QVERIFY(fake.flush());
        // The count of status signals is compared as well, since a repeated "active" message would
        // be news to listeners although nothing has happened.
        QCOMPARE(rig.changed.size(), said);
        QCOMPARE(fake.callCount(QStringLiteral("CreateSession")), 1);
    }

    void applyShortcuts_data()
    {
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<uint>("version");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("bound");
        const QStringList both{QStringLiteral("capture=Strg+S"), QStringLiteral("show-editor=Strg+E")};
        QTest::newRow("both") << both << 2u << int(State::Active) << activeText << both;
        // The status keeps the order in which the portal reports the keys and does not sort them
        // back into the order of the configured actions.
        QTest::newRow("reported order") << QStringList{both.at(1), both.at(0)} << 2u << int(State::Active) << activeText
                                        << QStringList{both.at(1), both.at(0)};
        // An action with an empty trigger counts as not bound. One of two remains, which is enough
        // for the active state but gives the partial message.
        QTest::newRow("one") << QStringList{QStringLiteral("capture=Strg+S"), QStringLiteral("show-editor=")} << 2u
                             << int(State::Active) << partialText << QStringList{QStringLiteral("capture=Strg+S")};
        // No key at all gives a state of its own, Unassigned: the session exists and keys can
        // still be assigned. An explicitly empty trigger and a missing entry lead to the same
        // result.
        QTest::newRow("none, version 1") << QStringList{QStringLiteral("capture="), QStringLiteral("show-editor=")} << 1u
                                         << int(State::Unassigned) << unassignedV1 << QStringList();
        QTest::newRow("none, version 2") << QStringList() << 2u << int(State::Unassigned) << unassignedV2 << QStringList();
        // The portal names two keys, but "quit" is not a configured action and is dropped. What
        // counts is the one remaining match out of two, hence the partial message.
        QTest::newRow("unconfigured id") << QStringList{QStringLiteral("quit=Strg+Q"), QStringLiteral("capture=Strg+S")}
                                         << 2u << int(State::Active) << partialText
                                         << QStringList{QStringLiteral("capture=Strg+S")};
        // The first entry for an id wins. The repeat neither replaces "Strg+S" nor counts as a
        // second bound action.
        QTest::newRow("same id twice") << QStringList{QStringLiteral("capture=Strg+S"), QStringLiteral("capture=Strg+X")}
                                       << 2u << int(State::Active) << partialText
                                       << QStringList{QStringLiteral("capture=Strg+S")};
        // The first entry wins even when its trigger is blank: two spaces count as no key, and
        // "Strg+X" no longer helps because "capture" has already been seen. Only "show-editor" is
        // left.
        QTest::newRow("blank first occurrence")
            << QStringList{QStringLiteral("capture=  "), QStringLiteral("capture=Strg+X"), QStringLiteral("show-editor=Strg+E")}
            << 2u << int(State::Active) << partialText << QStringList{QStringLiteral("show-editor=Strg+E")};
        // Blanks matter just for deciding whether there is a key. The text itself is kept as
        // reported, leading spaces included.
        QTest::newRow("untrimmed key") << QStringList{QStringLiteral("capture=  Strg+S"), QStringLiteral("show-editor=Strg+E")}
                                       << 2u << int(State::Active) << activeText
                                       << QStringList{QStringLiteral("capture=  Strg+S"), QStringLiteral("show-editor=Strg+E")};
    }
    void applyShortcuts()
    {
        // The names fetched here hide the helpers reported() and bound(), which is why the helper
        // is called as ::bound further down.
        QFETCH(QStringList, reported);
        QFETCH(uint, version);
        QFETCH(int, state);
        QFETCH(QString, message);
        QFETCH(QStringList, bound);
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setVersion(shortcutsInterface, version);
        FakePortal::Script script;
        // Both calls return the same entries, so the later list confirms the result of the binding
        // and does not change it.
        script.results = shortcutsResults(reported);
        fake.setScript(QStringLiteral("BindShortcuts"), script);
        fake.setScript(QStringLiteral("ListShortcuts"), script);
        Rig rig;
        QVERIFY(rig.checked(&fake));
        QVERIFY(rig.bind(fake));
        QCOMPARE(int(rig.status().state), state);
        QCOMPARE(rig.status().message, message);
        QCOMPARE(::bound(rig.status()), bound);
        // Listeners get the status with the signal, so the last one sent has to match what
        // status() returns.
        QCOMPARE(rig.changed.constLast().at(0).value<GlobalShortcutStatus>().message, message);
    }

    void activation()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setTriggers({{QStringLiteral("capture"), QStringLiteral("Strg+Alt+S")}});
        QList<PortalShortcut> actions = PortalGlobalShortcutService::defaultShortcuts();
        Rig rig(false, actions);
        QVERIFY(rig.checked(&fake));
        QVERIFY(rig.bind(fake));
        QCOMPARE(rig.status().state, State::Active);
        const QString session = rig.sessionPath(fake);
        QVariantMap token;
        token.insert(QStringLiteral("activation_token"), QStringLiteral("tok-1"));

        // Not ours: another sender, another session, an unknown or unbound action.
        fake.emitActivated(session, QStringLiteral("capture"), 7, token, /*impostor*/ true);
        fake.emitActivated(FakePortal::desktopPath + QStringLiteral("/session/other/x"), QStringLiteral("capture"), 8, token);
        fake.emitActivated(session, QStringLiteral("quit"), 9, token);
        // A configured action that has no key in this session, as the triggers above name
        // "capture" alone. Being known is not enough for a press to count.
        fake.emitActivated(session, QStringLiteral("show-editor"), 10, token);
        QVERIFY(fake.flush());
        QVERIFY(rig.presses.isEmpty());

        // The same press delivered twice counts once; token-less presses get an empty token.
        fake.emitActivated(session, QStringLiteral("capture"), 42, token);
        // The number is the press's timestamp, and a repeat of 42 for the same action is taken as
        // the same press. A timestamp of 0 cannot tell presses apart, so both of those count. Five
        // signals thus give four presses, or eight entries with the "activated" lines.
        fake.emitActivated(session, QStringLiteral("capture"), 42, token);
        fake.emitActivated(session, QStringLiteral("capture"), 43);
        fake.emitActivated(session, QStringLiteral("capture"), 0);
        fake.emitActivated(session, QStringLiteral("capture"), 0);
        QVERIFY(fake.flush());
        QCOMPARE(rig.presses, (QStringList{QStringLiteral("capture|tok-1"), QStringLiteral("activated capture"),
                                           QStringLiteral("capture|"), QStringLiteral("activated capture"),
                                           QStringLiteral("capture|"), QStringLiteral("activated capture"),
                                           QStringLiteral("capture|"), QStringLiteral("activated capture")}));
    }

    void noActivationWhileUnassigned()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        Rig rig;
        QVERIFY(rig.checked(&fake));
        QVERIFY(rig.bind(fake));
        // The fake has no triggers here, so the session is open but without keys. A press signal
        // with the right sender and session must still have no effect.
        QCOMPARE(rig.status().state, State::Unassigned);
        fake.emitActivated(rig.sessionPath(fake), QStringLiteral("capture"), 1);
        QVERIFY(fake.flush());
        QVERIFY(rig.presses.isEmpty());
    }

    void shortcutsChanged()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setTriggers({{QStringLiteral("capture"), QStringLiteral("Strg+S")},
                          {QStringLiteral("show-editor"), QStringLiteral("Strg+E")}});
        Rig rig;
        QVERIFY(rig.checked(&fake));
        QVERIFY(rig.bind(fake));
        const QString session = rig.sessionPath(fake);
        QCOMPARE(bound(rig.status()), (QStringList{QStringLiteral("capture=Strg+S"), QStringLiteral("show-editor=Strg+E")}));

        // Neither signal may touch the status: the first comes from a foreign sender, the second
        // names another session.
        fake.emitShortcutsChanged(session, reported({QStringLiteral("capture=Strg+Q")}), /*impostor*/ true);
        fake.emitShortcutsChanged(FakePortal::desktopPath + QStringLiteral("/session/x/y"),
                                  reported({QStringLiteral("capture=Strg+Q")}));
        QVERIFY(fake.flush());
        QCOMPARE(bound(rig.status()), (QStringList{QStringLiteral("capture=Strg+S"), QStringLiteral("show-editor=Strg+E")}));

        // A new key replaces the entry and moves it to the end.
        fake.emitShortcutsChanged(session, reported({QStringLiteral("capture=Strg+Q")}));
        QVERIFY(fake.flush());
        // The signal carried just "capture", and "show-editor" is still there: a change is merged
        // into the known keys and does not replace the whole set.
        QCOMPARE(bound(rig.status()), (QStringList{QStringLiteral("show-editor=Strg+E"), QStringLiteral("capture=Strg+Q")}));
        QCOMPARE(rig.status().message, activeText);

        // An empty trigger in a change removes that action from the bound set, while the other one
        // keeps its key.
        fake.emitShortcutsChanged(session, reported({QStringLiteral("show-editor=")}));
        QVERIFY(fake.flush());
        QCOMPARE(bound(rig.status()), QStringList{QStringLiteral("capture=Strg+Q")});
        QCOMPARE(rig.status().message, partialText);

        fake.emitShortcutsChanged(session, reported({QStringLiteral("capture=")}));
        QVERIFY(fake.flush());
        // Once the last key is gone the state drops to Unassigned, but the session stays open, so
        // a later change could bring it back.
        QCOMPARE(rig.status().state, State::Unassigned);
        QCOMPARE(rig.status().message, unassignedV2);
    }

    void changeWinsOverAListInFlight()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setTriggers({{QStringLiteral("capture"), QStringLiteral("Strg+S")}});
        // With the list answer held back, the status rests on the result of BindShortcuts alone.
        // rig.bind() still returns, because it waits for the call to ListShortcuts and not for its
        // Response.
        fake.setScript(QStringLiteral("ListShortcuts"), held());
        Rig rig;
        QVERIFY(rig.checked(&fake));
        QVERIFY(rig.bind(fake));
        const QString session = rig.sessionPath(fake);

        fake.emitShortcutsChanged(session, reported({QStringLiteral("show-editor=Strg+E")}));
        QVERIFY(fake.flush());
        // The older list, which knows nothing of the change, arrives last and is dropped.
        fake.respond(*fake.lastCall(QStringLiteral("ListShortcuts")), 0, shortcutsResults({QStringLiteral("capture=")}));
        QVERIFY(fake.flush());
        // The late list reported "capture" without a key and would have removed it. Both the key
        // from the binding and the one from the change must survive.
        QCOMPARE(bound(rig.status()), (QStringList{QStringLiteral("capture=Strg+S"), QStringLiteral("show-editor=Strg+E")}));
        QCOMPARE(rig.status().message, activeText);
    }

    void disableWhileTheSessionIsCreated()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        FakePortal::Script inFlight = held();
        // With neither reply nor Response, the service has no confirmation yet that a session
        // exists when it is disabled.
        inFlight.reply = FakePortal::Script::Reply::None;
        fake.setScript(QStringLiteral("CreateSession"), inFlight);
        Rig rig;
        QVERIFY(rig.checked(&fake));
        // Enabled directly, since rig.bind() waits for ListShortcuts, and that call is not reached
        // in this test.
        rig.service->enable();
        QTRY_COMPARE(fake.callCount(QStringLiteral("CreateSession")), 1);
        QVERIFY(fake.flush());
        const FakePortal::Call create = *fake.lastCall(QStringLiteral("CreateSession"));

        rig.service->disable();
        // Checked without running the event loop: disabling takes effect for the caller at once,
        // and the Close calls follow over the bus.
        QCOMPARE(rig.status().state, State::Disabled);
        QCOMPARE(rig.status().message, QStringLiteral("Globale Tastenkürzel sind deaktiviert."));
        QTRY_VERIFY(fake.closedRequests().contains(create.handle));
        QTRY_VERIFY(fake.closedSessions().contains(create.sessionPath));
        // Both the service and its abandoned request close the session; the
        // count below starts once the portal has had every Close.
        QVERIFY(fake.flush());
        // From here on the service has to be silent, and the closed sessions are counted relative
        // to this point.
        const int said = int(rig.changed.size());
        const int closed = int(fake.closedSessions().size());

        // The portal finishes the session anyway; the program closes it
        // again, and once more with the handle its late method reply names.
        QVariantMap results;
        // A regular success for the requested session, as the portal would send it if the Close
        // came too late.
        results.insert(QStringLiteral("session_handle"), create.sessionPath);
        fake.respond(create, 0, results);
        QTRY_COMPARE(fake.closedSessions().size(), closed + 1);
        QCOMPARE(fake.closedSessions().constLast(), create.sessionPath);
        fake.replyTo(create, create.handle);
        QTRY_COMPARE(fake.closedSessions().size(), closed + 2);
        // The request path is closed once when the service is disabled and once more for the
        // handle in the late reply.
        QCOMPARE(fake.closedRequests().count(create.handle), 2);
        QVERIFY(fake.flush());
        QCOMPARE(rig.changed.size(), said);
        // Binding must not continue after disabling, although the late Response reported a valid
        // session.
        QCOMPARE(fake.callCount(QStringLiteral("BindShortcuts")), 0);
    }

    void destructionClosesTheSession()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        Rig rig;
        QVERIFY(rig.checked(&fake));
        QVERIFY(rig.bind(fake));
        const QString session = rig.sessionPath(fake);
        const int said = int(rig.changed.size());
        // Destroys the service with its session still bound. The spy is a separate member, so it
        // can show that the destructor closes the session without announcing a status.
        rig.service.reset();
        QTRY_VERIFY(fake.closedSessions().contains(session));
        QCOMPARE(rig.changed.size(), said);
    }

    void configure()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        // Starts with version 1, which has no ConfigureShortcuts, to see the refusal despite an
        // open session.
        fake.setVersion(shortcutsInterface, 1);
        Rig rig;
        QVERIFY(rig.checked(&fake));
        QVERIFY(rig.bind(fake));
        QCOMPARE(rig.status().state, State::Unassigned);
        rig.service->configure();
        const QString refused = QStringLiteral("Kürzel konfigurieren benötigt eine aktive Sitzung und Portalversion 2.");
        // A refusal changes the message but not the state: the session goes on as before.
        QCOMPARE(rig.status().message, refused);
        QCOMPARE(rig.status().state, State::Unassigned);

        // Version 2 opens the desktop's dialog; a second call waits for the first reply.
        fake.setVersion(shortcutsInterface, 2);
        // The service works with the version from its last check, so the new one takes effect
        // after a refresh.
        rig.service->refresh();
        QTRY_COMPARE(rig.status().portalVersion, 2u);
        QCOMPARE(rig.status().state, State::Unassigned); // a re-check keeps the session
        // Both calls are made before the event loop runs. The second finds the first still waiting
        // for its reply and must not send another, so the fake counts one call.
        rig.service->configure();
        rig.service->configure();
        QTRY_COMPARE(rig.status().message,
                     QStringLiteral("Konfiguration beim System angefordert. Änderungen werden vom Portal übernommen."));
        QCOMPARE(fake.callCount(QStringLiteral("ConfigureShortcuts")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("ConfigureShortcuts"));
        // The dialog has to be opened for the bound session. The second argument is the parent
        // window, which is left empty here as in BindShortcuts.
        QCOMPARE(call.arguments.value(0).value<QDBusObjectPath>().path(), rig.sessionPath(fake));
        QCOMPARE(call.arguments.value(1).toString(), QString());

        fake.setMethodError(QStringLiteral("ConfigureShortcuts"), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
        // This call going out shows that the earlier reply ended the wait. A failed dialog is
        // reported in the message, while the session and its state are kept.
        rig.service->configure();
        QTRY_COMPARE(rig.status().message, QStringLiteral("Der Systemdialog für Tastenkürzel konnte nicht geöffnet werden."));
        QCOMPARE(fake.callCount(QStringLiteral("ConfigureShortcuts")), 2);
        QCOMPARE(rig.status().state, State::Unassigned);

        rig.service->disable();
        // Without a session configuring is refused again, although the portal still offers version
        // 2.
        rig.service->configure();
        QCOMPARE(rig.status().message, refused);
        QCOMPARE(rig.status().state, State::Disabled);
    }

    void hostRegistrationIsShared()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        // A portal without the registry counts as registered.
        fake.setMethodError(QStringLiteral("Register"), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
        // Both services are built before the event loop runs, so the second one has to join the
        // registration in progress. Two Register calls would mean that each had started its own.
        Rig first(true);
        Rig second(true);
        QVERIFY(first.checked(&fake));
        QVERIFY(second.checked(&fake));
        QCOMPARE(first.status().availability, GlobalShortcutStatus::Available);
        QCOMPARE(second.status().availability, GlobalShortcutStatus::Available);
        QCOMPARE(fake.callCount(QStringLiteral("Register")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("Register"));
        QCOMPARE(call.interface, QStringLiteral("org.freedesktop.host.portal.Registry"));
        // The id under which the application registers. The portal uses it to tell which
        // application the connection belongs to.
        QCOMPARE(call.arguments.value(0).toString(), QStringLiteral("glimmora"));
        // A repeated check must rely on the registration already made and not send Register again.
        first.service->refresh();
        QTRY_COMPARE(first.status().availability, GlobalShortcutStatus::Available);
        QCOMPARE(fake.callCount(QStringLiteral("Register")), 1);
    }

    void failedRegistrationIsTriedAgain()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setMethodError(QStringLiteral("Register"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        Rig rig(true);
        QVERIFY(rig.checked(&fake));
        QCOMPARE(rig.status().availability, GlobalShortcutStatus::Unavailable);
        // The failure shows in the state although nobody has enabled anything yet, because without
        // registration the service cannot be used.
        QCOMPARE(rig.status().state, State::Failed);
        QCOMPARE(rig.status().message,
                 QStringLiteral("Glimmora konnte sich beim Kürzelportal nicht anmelden: Refused by the fake portal"));

        // Removes the scripted error, so the next Register goes through. A failure must not be
        // remembered the way a success is, or the refresh would not send the second call.
        fake.setMethodError(QStringLiteral("Register"), QString());
        rig.service->refresh();
        QTRY_COMPARE(rig.status().availability, GlobalShortcutStatus::Available);
        QCOMPARE(fake.callCount(QStringLiteral("Register")), 2);
        rig.service->enable();
        // The fake was given no triggers, so a working service ends up Unassigned here and not
        // Active.
        QTRY_COMPARE(rig.status().state, State::Unassigned);
    }

    void newPortalAfterAChange()
    {
        auto fake = std::make_unique<FakePortal>();
        QVERIFY(fake->isValid());
        fake->setTriggers({{QStringLiteral("capture"), QStringLiteral("Strg+S")}});
        Rig rig;
        QVERIFY(rig.checked(fake.get()));
        QVERIFY(rig.bind(*fake));
        const QString oldSession = rig.sessionPath(*fake);
        // Gives up the bus name but keeps the fake itself, so it can still send signals for the
        // old session later on.
        fake->releaseName();
        QTRY_COMPARE(rig.status().state, State::Failed);

        // Can be created just now, because the name must be free before another portal takes it
        // over.
        FakePortal successor;
        QVERIFY(successor.isValid());
        successor.setTriggers({{QStringLiteral("capture"), QStringLiteral("Strg+S")}});
        QTRY_COMPARE(rig.status().availability, GlobalShortcutStatus::Available);
        // A new portal restores availability, but the session stays ended until someone enables
        // the shortcuts again.
        QCOMPARE(rig.status().state, State::Failed); // no new session on its own
        QVERIFY(successor.flush());
        QCOMPARE(successor.callCount(QStringLiteral("CreateSession")), 0);
        // This works a second time because the successor is a new fake whose count of
        // ListShortcuts calls starts at zero.
        QVERIFY(rig.bind(successor));
        QCOMPARE(rig.status().state, State::Active);

        // The old portal's signals no longer count.
        fake->emitActivated(oldSession, QStringLiteral("capture"), 5);
        // The timestamps 5 and 6 differ on purpose: if the old portal's press got through, it
        // could not be dropped as a repeat and would show up as a second one.
        successor.emitActivated(rig.sessionPath(successor), QStringLiteral("capture"), 6);
        QVERIFY(successor.flush());
        // Each fake sent a signal of its own, so both are flushed before the presses are compared.
        QVERIFY(fake->flush());
        QCOMPARE(rig.presses, (QStringList{QStringLiteral("capture|"), QStringLiteral("activated capture")}));
    }

    void shortcutListReading()
    {
        PortalShortcut shortcut;
        shortcut.id = QStringLiteral("capture");
        shortcut.options.insert(QStringLiteral("trigger_description"), QStringLiteral("Strg+S"));
        // Feeds the reader directly, without a bus, with a list that already has the right type.
        // The options have to come through unchanged.
        const PortalShortcutList list = detail::shortcutList(QVariant::fromValue(PortalShortcutList{shortcut}));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).options.value(QStringLiteral("trigger_description")).toString(), QStringLiteral("Strg+S"));
        // Results come from another process and may hold something else under the key, or nothing
        // at all. In both cases the reader returns an empty list, which callers can treat like no
        // reported keys.
        QVERIFY(detail::shortcutList(QVariant(QStringLiteral("nonsense"))).isEmpty());
        QVERIFY(detail::shortcutList(QVariant()).isEmpty());
    }
};

GLIMMORA_TEST_MAIN(PortalShortcutsTest)
#include "tst_portalshortcuts.moc"
