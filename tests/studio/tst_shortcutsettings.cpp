// The editor's global-shortcut menu against a scripted shortcut service, and
// once against the real portal service talking to the fake portal.

#include "editorfixture.h"
#include "support/fakeportal.h"
#include "support/testsession.h"

#include "app/globalshortcutservice.h"
#include "app/settings.h"
#include "app/settingskeys.h"
#include "studio/shortcutsettings.h"
#include "platform/linux/portalglobalshortcutservice.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// It does nothing by itself: the four commands only count their calls, and the state changes only
// when a test calls report(). Shortcut presses are simulated by emitting activated() from the
// tests, so each test decides exactly when something happens.
class ScriptedShortcuts : public GlobalShortcutService
{
public:
    GlobalShortcutStatus status() const override { return current; }
    void refresh() override { ++refreshes; }
    void enable() override { ++enables; }
    void disable() override { ++disables; }
    void configure() override { ++configures; }

    // Each call overwrites all the fields below, so an argument left out goes back to its default.
    // A report that names only the availability therefore also sets the state to Disabled, the
    // shortcut list to empty and the version to 1.
    void report(int availability, ShortcutBindingState state = ShortcutBindingState::Disabled,
                QList<GlobalShortcutInfo> shortcuts = {}, quint32 version = 1, bool configureSupported = false)
    {
        current.availability = availability;
        current.state = state;
        // The number makes the message differ for each state, so a test can tell that the menu
        // shows the reported message. Disabled gives "Zustand 0", which menu() looks for.
        current.message = QStringLiteral("Zustand %1").arg(int(state));
        current.shortcuts = std::move(shortcuts);
        current.portalVersion = version;
        current.configureSupported = configureSupported;
        // This comes last, so a listener that calls status() from its slot sees the same values as
        // the signal carries.
        Q_EMIT changed(current);
    }

    GlobalShortcutStatus current;
    int refreshes = 0;
    int enables = 0;
    int disables = 0;
    int configures = 0;
};

// The lookup goes by object name through all children of the window and gives null if nothing
// matches.
QAction* action(MainWindow& window, const char* name)
{
    return window.findChild<QAction*>(QLatin1String(name));
}

// The menu that holds the shortcut commands, with its title checked.
QMenu* shortcutMenu(MainWindow& window)
{
    // The search starts from a known command and works back to its menu, so a command placed in
    // the wrong menu is noticed too.
    QAction* toggle = action(window, "enableGlobalShortcuts");
    if (!toggle)
        return nullptr;
    // An action can be attached to objects other than menus; the cast turns those into null and
    // the loop passes over them.
    for (QObject* owner : toggle->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(owner);
        if (menu && menu->title() == QStringLiteral("Tastenkürzel") && window.menuBar()->actions().contains(menu->menuAction()))
            return menu;
    }
    // With null, menuTexts() returns an empty list, so a missing menu shows up as a failed
    // comparison and not as a crash.
    return nullptr;
}

// Separators become "|", so one comparison covers the texts, their order and the grouping.
QStringList menuTexts(MainWindow& window)
{
    QStringList texts;
    if (QMenu* menu = shortcutMenu(window)) {
        for (const QAction* entry : menu->actions())
            texts << (entry->isSeparator() ? QStringLiteral("|") : entry->text());
    }
    return texts;
}

// This reads the stored value and not the toggle, because the two can differ: without restoring, a
// stored true leaves the toggle unchecked.
bool storedWish()
{
    return settingsBool(QSettings().value(QStringLiteral("globalShortcutsEnabled")), false, BoolReading::Exact);
}

// The order in the constructor matters: the wish is stored before the menu is installed, so that
// installing can pick it up. With restore set to false the stored wish stays in the settings but
// is not applied to the toggle.
struct Rig
{
    explicit Rig(bool wish, bool restore = true)
    {
        QSettings().setValue(QStringLiteral("globalShortcutsEnabled"), wish);
        capture.current.systemSelection = CaptureAvailability::Available;
        capture.current.windowOrRegion = CaptureAvailability::Available;
        window = makeWindow(capture);
        installShortcutSettings(*window, service, restore);
        toggle = action(*window, "enableGlobalShortcuts");
    }

    // Declared before the window and so destroyed after it, since members go in reverse order and
    // the window is built on this service.
    FakeCaptureService capture;
    ScriptedShortcuts service;
    std::unique_ptr<MainWindow> window;
    QAction* toggle = nullptr;
};

const QString disableText = QStringLiteral("Globale Tastenkürzel deaktivieren");
const QString enableText = QStringLiteral("Globale Tastenkürzel aktivieren …");

} // namespace

class ShortcutSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first init(), because a default-constructed QSettings takes its place of
    // storage from the application's identity at that moment.
    void initTestCase() { applySettingsIdentity(); }
    // Runs before each test function and each data row, so a wish stored by one cannot reach the
    // next.
    void init() { QSettings().clear(); }

    void menu()
    {
        Rig rig(false);
        // No status has been reported yet, so the status entry after the separator is still empty.
        QCOMPARE(menuTexts(*rig.window),
                 QStringList({enableText, QStringLiteral("Neue Aufnahme: nicht zugewiesen"),
                              QStringLiteral("Editor zeigen / Aufnahme abbrechen: nicht zugewiesen"),
                              QStringLiteral("Tastenkürzel ändern …"), QStringLiteral("|"), QString(),
                              QStringLiteral("Verfügbarkeit erneut prüfen")}));
        // Without a stored wish the command waits for an available portal.
        QVERIFY(!rig.toggle->isEnabled());
        QVERIFY(!action(*rig.window, "configureGlobalShortcuts")->isEnabled());
        rig.service.report(GlobalShortcutStatus::Available);
        QVERIFY(rig.toggle->isEnabled());
        QVERIFY(!rig.toggle->isChecked());
        QCOMPARE(action(*rig.window, "globalShortcutStatus")->text(), QStringLiteral("Zustand 0"));
        rig.toggle->trigger();
        QCOMPARE(rig.service.enables, 1);
        // The event loop gets a chance to run here; a second, deferred enable() for the same click
        // would raise the count.
        QTest::qWait(10);
        QCOMPARE(rig.service.enables, 1);
    }

    void storedWishWhilePortalUnavailable()
    {
        Rig rig(true);
        rig.service.report(GlobalShortcutStatus::Unavailable);
        QTest::qWait(10);
        QCOMPARE(rig.service.enables, 0);
        QVERIFY(rig.toggle->isChecked());
        // The command stays usable without a portal, so that a stored wish can still be withdrawn.
        QVERIFY(rig.toggle->isEnabled());
        QCOMPARE(rig.toggle->text(), disableText);
        rig.toggle->trigger(); // unchecks
        QCOMPARE(rig.service.disables, 1);
        QVERIFY(!storedWish());
        // The portal turning up would start a stored wish, but the wish was withdrawn above, so
        // the count has to stay at zero.
        rig.service.report(GlobalShortcutStatus::Available);
        QTest::qWait(10);
        QCOMPARE(rig.service.enables, 0);
        QCOMPARE(rig.toggle->text(), enableText);
    }

    void storedWishEnablesOnce()
    {
        Rig rig(true);
        // Three reports arrive before the event loop runs. They must lead to a single enable()
        // call, not to three.
        for (int report = 0; report < 3; ++report)
            rig.service.report(GlobalShortcutStatus::Available);
        QCOMPARE(rig.service.enables, 0); // deferred
        QTRY_COMPARE(rig.service.enables, 1);
        // Going to Requesting and back to Disabled looks like a fresh start, yet the wish must not
        // trigger another attempt.
        rig.service.report(GlobalShortcutStatus::Available, ShortcutBindingState::Requesting);
        rig.service.report(GlobalShortcutStatus::Available);
        QTest::qWait(20);
        QCOMPARE(rig.service.enables, 1);
    }

    void storedStateNotRestored()
    {
        Rig rig(true, false);
        QVERIFY(!rig.toggle->isChecked());
        QVERIFY(!rig.toggle->isEnabled());
        // Availability makes the command usable but must not act on the stored wish, which was not
        // restored.
        rig.service.report(GlobalShortcutStatus::Available);
        QTest::qWait(20);
        QCOMPARE(rig.service.enables, 0);
        QVERIFY(rig.toggle->isEnabled());
        QCOMPARE(rig.toggle->text(), enableText);
    }

    void boundKeys_data()
    {
        QTest::addColumn<QList<GlobalShortcutInfo>>("shortcuts");
        QTest::addColumn<QString>("capture");
        QTest::addColumn<QString>("editor");
        // A shortcut that is bound but has no trigger text reads the same as one that is missing.
        QTest::newRow("empty trigger description")
            << QList<GlobalShortcutInfo>{{QStringLiteral("capture"), QString(), QString()},
                                         {QStringLiteral("show-editor"), QString(), QStringLiteral("Strg+Alt+E")}}
            << QStringLiteral("Neue Aufnahme: nicht zugewiesen")
            << QStringLiteral("Editor zeigen / Aufnahme abbrechen: Strg+Alt+E");
        // Of the three "capture" entries, "Meta+S" replaces "Strg+Alt+S", while the empty one
        // after it does not erase it. The unknown id is ignored, and the absent "show-editor"
        // reads as unassigned.
        QTest::newRow("later entry wins")
            << QList<GlobalShortcutInfo>{{QStringLiteral("capture"), QString(), QStringLiteral("Strg+Alt+S")},
                                         {QStringLiteral("capture"), QString(), QStringLiteral("Meta+S")},
                                         {QStringLiteral("capture"), QString(), QString()},
                                         {QStringLiteral("other"), QString(), QStringLiteral("F1")}}
            << QStringLiteral("Neue Aufnahme: Meta+S")
            << QStringLiteral("Editor zeigen / Aufnahme abbrechen: nicht zugewiesen");
    }
    void boundKeys()
    {
        QFETCH(QList<GlobalShortcutInfo>, shortcuts);
        QFETCH(QString, capture);
        QFETCH(QString, editor);
        Rig rig(false);
        rig.service.report(GlobalShortcutStatus::Available, ShortcutBindingState::Active, shortcuts);
        const QStringList texts = menuTexts(*rig.window);
        // QCOMPARE leaves the function on a mismatch, so the at() calls below cannot run past the
        // end.
        QCOMPARE(texts.size(), 7);
        QCOMPARE(texts.at(1), capture);
        QCOMPARE(texts.at(2), editor);
        QCOMPARE(texts.at(0), disableText);
        // The wish was stored as false, so the check mark here comes from the reported Active
        // state.
        QVERIFY(rig.toggle->isChecked());
    }

    void statesAndStoredWish_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<quint32>("version");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("configurable");
        QTest::addColumn<int>("wish"); // -1 unchanged
        // Together the rows show that changing the keys needs an Active or Unassigned state, and
        // besides that either version 2 or the supported flag. Here both are lacking, so the
        // command stays disabled.
        QTest::newRow("active, version 1") << int(ShortcutBindingState::Active) << 1u << false << false << 1;
        QTest::newRow("active, supported") << int(ShortcutBindingState::Active) << 1u << true << true << 1;
        QTest::newRow("unassigned, version 2") << int(ShortcutBindingState::Unassigned) << 2u << false << true << -1;
        // Cancelling clears the stored wish, whereas the failed row below leaves it as it was.
        QTest::newRow("cancelled") << int(ShortcutBindingState::Cancelled) << 2u << true << false << 0;
        QTest::newRow("failed") << int(ShortcutBindingState::Failed) << 2u << true << false << -1;
        QTest::newRow("requesting") << int(ShortcutBindingState::Requesting) << 2u << true << false << -1;
    }
    void statesAndStoredWish()
    {
        QFETCH(int, state);
        QFETCH(quint32, version);
        QFETCH(bool, supported);
        QFETCH(bool, configurable);
        QFETCH(int, wish);
        // Both starting values are needed to tell "unchanged" from a fixed result: starting from
        // false alone, -1 and 0 would expect the same.
        for (const bool before : {false, true}) {
            Rig rig(before, false);
            rig.service.report(GlobalShortcutStatus::Available, ShortcutBindingState(state), {}, version, supported);
            QCOMPARE(action(*rig.window, "configureGlobalShortcuts")->isEnabled(), configurable);
            // For the cancelled row wish is 0, so false is expected even when the run began with
            // true; for the failed row it is -1, so the starting value is expected.
            QCOMPARE(storedWish(), wish < 0 ? before : wish == 1);
            // Triggering a disabled QAction does nothing, so the count also proves that the
            // command is blocked when it should be.
            action(*rig.window, "configureGlobalShortcuts")->trigger();
            QCOMPARE(rig.service.configures, configurable ? 1 : 0);
        }
    }

    void shortcutActions()
    {
        Rig rig(false);
        auto* targets = rig.window->findChild<QComboBox*>(QStringLiteral("captureTarget"));
        // The item is found by its data, not by its text or position. This target differs from the
        // one used without a choice, so the mode checked below proves that the selection reached
        // the request.
        targets->setCurrentIndex(targets->findData(int(CaptureTarget::SystemSelection)));
        Q_EMIT rig.service.activated(QStringLiteral("unknown"));
        QVERIFY(rig.capture.requests.isEmpty());
        Q_EMIT rig.service.activated(QStringLiteral("capture"));
        // Polled, because the request may come only after the event loop has run.
        QTRY_COMPARE(rig.capture.requests.size(), 1);
        QCOMPARE(rig.capture.requests.at(0).mode, CaptureTarget::SystemSelection);
        QVERIFY(!rig.capture.requests.at(0).requested.isValid());
        QCOMPARE(rig.window->capture().request().origin, MainWindow::CaptureOrigin::FromShortcut);
        QVERIFY(rig.window->captureInProgress());

        // The editor shortcut cancels the capture that runs.
        Q_EMIT rig.service.activated(QStringLiteral("show-editor"));
        QCOMPARE(rig.capture.cancelled, QStringList{rig.capture.requests.at(0).id});
        CaptureOutcome cancelled;
        cancelled.status = CaptureStatus::Cancelled;
        // The capture ends when its completion arrives under the same id, so the test sends that
        // itself after the cancel request.
        Q_EMIT rig.capture.completed(rig.capture.requests.at(0).id, cancelled);
        QVERIFY(!rig.window->captureInProgress());
        QVERIFY(!rig.window->isBusy());
        // With no capture running, the same shortcut now brings up the editor instead of
        // cancelling.
        Q_EMIT rig.service.activated(QStringLiteral("show-editor"));
        QVERIFY(rig.window->isVisible());
    }

    void capturedImageBecomesDocument()
    {
        Rig rig(false);
        Q_EMIT rig.service.activated(QStringLiteral("capture"));
        QTRY_COMPARE(rig.capture.requests.size(), 1);
        // No target was chosen in this test, so this is the window's preset one.
        QCOMPARE(rig.capture.requests.at(0).mode, CaptureTarget::WindowOrRegion);
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = QImage(40, 30, QImage::Format_RGB32);
        // A QImage made from a size has undefined pixels until it is filled.
        outcome.image.fill(Qt::darkGreen);
        // A result under a foreign id must be ignored, so the window stays busy until its own id
        // follows.
        Q_EMIT rig.capture.completed(QStringLiteral("someone else"), outcome);
        QVERIFY(rig.window->isBusy());
        Q_EMIT rig.capture.completed(rig.capture.requests.at(0).id, outcome);
        QVERIFY(!rig.window->isBusy());
        QVERIFY(rig.window->hasImage());
    }

    // The real service on the fake portal, with the wish stored.
    void portalShortcutStartsCapture()
    {
        FakePortal portal;
        QVERIFY(portal.isValid());
        portal.setVersion(QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), 1);
        portal.setTriggers({{QStringLiteral("capture"), QStringLiteral("Strg+Alt+S")},
                            {QStringLiteral("show-editor"), QStringLiteral("Strg+Alt+E")}});
        // Nobody clicks the toggle in this test; the stored wish alone has to lead to the session.
        QSettings().setValue(QStringLiteral("globalShortcutsEnabled"), true);
        FakeCaptureService capture;
        capture.current.systemSelection = CaptureAvailability::Available;
        capture.current.windowOrRegion = CaptureAvailability::Available;
        auto window = makeWindow(capture);
        PortalGlobalShortcutService service;
        installShortcutSettings(*window, service, true);
        QAction* toggle = action(*window, "enableGlobalShortcuts");
        QCOMPARE(toggle->text(), disableText);

        QTRY_COMPARE_WITH_TIMEOUT(service.status().state, ShortcutBindingState::Active, 10000);
        // Flushing and waiting give a surplus CreateSession call time to arrive before the calls
        // are counted.
        QVERIFY(portal.flush());
        QTest::qWait(50);
        QCOMPARE(portal.callCount(QStringLiteral("CreateSession")), 1);
        QCOMPARE(toggle->text(), disableText);
        QVERIFY(toggle->isChecked());
        // Unlike at(), value() gives an empty string for a missing index, so a short list fails
        // the comparison.
        QCOMPARE(menuTexts(*window).value(1), QStringLiteral("Neue Aufnahme: Strg+Alt+S"));
        QVERIFY(storedWish());

        auto* targets = window->findChild<QComboBox*>(QStringLiteral("captureTarget"));
        targets->setCurrentIndex(targets->findData(int(CaptureTarget::SystemSelection)));
        // The activation has to name the session the service opened, so its path is taken from the
        // recorded call, and checked before use.
        const auto session = portal.lastCall(QStringLiteral("CreateSession"));
        QVERIFY(session);
        portal.emitActivated(session->sessionPath, QStringLiteral("capture"), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(capture.requests.size(), 1, 10000);
        QCOMPARE(capture.requests.at(0).mode, CaptureTarget::SystemSelection);
        QCOMPARE(int(window->capture().request().origin), 2);
    }
};

GLIMMORA_TEST_MAIN(ShortcutSettingsTest)

#include "tst_shortcutsettings.moc"
