// The running program on fake platform services: what it makes and in which
// order it goes again, the panel, replay and activation wiring, the session
// manager's answers, the quit on a termination signal and the smoke checks.
#include "app/autostart.h"
#include "app/desktopintegration.h"
#include "app/emailcomposer.h"
#include "app/globalshortcutservice.h"
#include "app/leftovers.h"
#include "app/leftovers_p.h"
#include "app/quitsignals.h"
#include "app/settings.h"
#include "app/settingskeys.h"
#include "shell/application.h"
#include "shell/application_p.h"
#include "shell/blackboxsettingsform.h"
#include "shell/smoketest.h"
#include "capture/capturepanel.h"
#include "capture/captureservice.h"
#include "capture/capturetypes.h"
#include "document/documentstate.h"
#include "studio/mainwindow.h"
#include "gaming/blackboxautostart.h"
#include "gaming/gamingcontroller.h"
#include "gaming/gamingfakes.h"
#include "gaming/gamingpanel.h"
#include "gaming/replaysession.h"
#include "share/credentialstore.h"
#include "support/patternpictures.h"
#include "support/testsession.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <memory>

using namespace glimmora;

namespace {

// Where the fakes write their births and deaths.
QStringList* journal = nullptr;

// Does nothing without a journal, so the fakes can call it in every test while only
// makesAndDestroysInOrder() collects the entries.
void note(const QString& entry)
{
    if (journal)
        journal->append(entry);
}

// Records what is asked of it and never answers: a requested capture stays in progress until the
// test cancels it.
class FakeCapture : public CaptureService
{
public:
    FakeCapture() { note(QStringLiteral("+capture")); }
    ~FakeCapture() override { note(QStringLiteral("-capture")); }
    CaptureCapabilities capabilities() const override { return current; }
    void refreshCapabilities() override {}
    void requestCapture(const CaptureRequest& request) override { requests.append(request); }
    void cancel(const QString& requestId) override { cancelled.append(requestId); }
    bool videoCaptureActive() const override { return false; }

    // What capabilities() hands out. Changing it tells nobody, since refreshCapabilities() is
    // empty; a test has to emit capabilitiesChanged() or call updateCapabilities() itself.
    CaptureCapabilities current;
    QList<CaptureRequest> requests;
    QStringList cancelled;
};

class FakeShortcuts : public GlobalShortcutService
{
public:
    FakeShortcuts() { note(QStringLiteral("+shortcuts")); }
    ~FakeShortcuts() override { note(QStringLiteral("-shortcuts")); }
    GlobalShortcutStatus status() const override { return {}; }
    void refresh() override {}
    void enable() override {}
    void disable() override {}
    void configure() override {}
};

// Stands in for the desktop in both directions: calls from the application are recorded in the
// lists below, and tests emit its signals to play the desktop's part.
class FakeDesktop : public DesktopIntegration
{
public:
    FakeDesktop() { note(QStringLiteral("+desktop")); }
    ~FakeDesktop() override { note(QStringLiteral("-desktop")); }
    WindowDecorationOption decorationOption() const override { return {}; }
    WindowDecorationResult prepareWindowDecoration(bool suppress) override
    {
        decorationSuppressed = suppress;
        // This text is expected again in the window's windowDecorationStatus property, which shows
        // that the result was passed on.
        return {false, QStringLiteral("decoration off")};
    }
    bool setDarkMode(bool) override { return false; }
    void refreshOriginStatus() override {}
    bool openWith(const QList<QString>&, QWidget*, QString*) override { return false; }
    void activateWindow(QWidget* window, const QString& token) override { activations.append({window, token}); }
    bool supportsPanel() const override { return panelSupported; }
    // Counts every attempt but shows the panel only when presentError is empty. The returned text
    // is the refusal reason, and an empty one means success, so a test switches between both by
    // setting one string.
    QString presentPanel(QWidget* panel, QScreen*, PanelEdge, double) override
    {
        ++presentations;
        if (presentError.isEmpty())
            panel->show();
        return presentError;
    }
    bool forward(const QString& dataDirectory, const QString& command, const QString& path) override
    {
        forwarded.append({command, path});
        return accepts;
    }
    // Writes the wait as text, so that the 2000 ms can be compared in the same column as a file
    // path.
    bool forwardPanelWithStartupRetry(const QString&, int wait) override
    {
        forwarded.append({QStringLiteral("panel"), QString::number(wait)});
        return accepts;
    }
    bool startActivation(const QString& dataDirectory) override
    {
        // Stays empty unless startActivation() was called, which is how the smoke test proves that
        // it was not.
        activationDirectory = dataDirectory;
        return true;
    }
    // Keeps the application's callback so that tests can ask it, as the desktop would before
    // handing over a file. The parameter hides the bool member of the same name.
    void setFileAcceptance(std::function<bool()> accepts) override { acceptance = std::move(accepts); }

    bool panelSupported = true;
    bool accepts = true;
    bool decorationSuppressed = false;
    QString presentError;
    int presentations = 0;
    QString activationDirectory;
    std::function<bool()> acceptance;
    QList<std::pair<QWidget*, QString>> activations;
    QList<std::pair<QString, QString>> forwarded;
};

// status() reads the flag on each call, so a test can switch the entry while the application or a
// hint function holds it.
class FakeAutostart : public AutostartProvider
{
public:
    explicit FakeAutostart(bool enabled)
        : enabled(enabled)
    {
        note(QStringLiteral("+autostart"));
    }
    ~FakeAutostart() override { note(QStringLiteral("-autostart")); }
    AutostartStatus status() const override { return {enabled, true, {}}; }
    bool setEnabled(bool on, QString*) override
    {
        enabled = on;
        return true;
    }
    bool enabled = false;
};

// Adds only the journal entries; the stops, prepares and caps that the tests use come from the
// base class.
class LoggedRecorder : public test::FakeRecordingService
{
public:
    LoggedRecorder() { note(QStringLiteral("+recorder")); }
    ~LoggedRecorder() override { note(QStringLiteral("-recorder")); }
};

class LoggedEnvironment : public test::FakeEnvironment
{
public:
    LoggedEnvironment() { note(QStringLiteral("+environment")); }
    ~LoggedEnvironment() override { note(QStringLiteral("-environment")); }
    // Keeps each reported value rather than the last one, so that repeated and missing calls both
    // show.
    void setStillImageCaptureActive(bool active) override { stillImage.append(active); }
    QList<bool> stillImage;
};

// Never calls back: whatever asks for credentials stays without an answer.
class FakeCredentials : public CredentialStore
{
public:
    FakeCredentials() { note(QStringLiteral("+credentials")); }
    ~FakeCredentials() override { note(QStringLiteral("-credentials")); }
    void read(const QString&, std::function<void(CredentialResult)>) override {}
    void write(const QString&, const CloudCredential&, std::function<void(CredentialResult)>) override {}
    void remove(const QString&, std::function<void(CredentialResult)>) override {}
};

class FakeEmail : public EmailComposer
{
public:
    FakeEmail() { note(QStringLiteral("+email")); }
    ~FakeEmail() override { note(QStringLiteral("-email")); }
    bool compose(const QString&, const QString&, const QString&) override { return false; }
    void cancel() override {}
};

// One application on the fakes, in a data directory of its own.
struct Rig
{
    // Declared first and so destroyed last: the application is gone before its data directory is
    // deleted.
    QTemporaryDir data;
    // These pointers are filled in by the factories and only look at objects the application owns.
    // They dangle as soon as app is reset.
    FakeCapture* capture = nullptr;
    FakeDesktop* desktop = nullptr;
    FakeShortcuts* shortcuts = nullptr;
    LoggedRecorder* recorder = nullptr;
    LoggedEnvironment* environment = nullptr;
    std::shared_ptr<FakeAutostart> autostart;
    std::unique_ptr<Application> app;

    // The factories capture this Rig and report each fake back into its members. A test therefore
    // has the fakes in hand as soon as the constructor returns, and can set them up before it
    // calls start().
    explicit Rig(StartOptions options = {}, bool panelSupported = true, bool autostartEnabled = false)
    {
        // Replaces any directory in the given options, so each Rig keeps its recovery copies and
        // other data to itself.
        options.dataDirectory = data.filePath(QStringLiteral("data"));
        QDir().mkpath(options.dataDirectory);
        PlatformFactories factories;
        factories.captureService = [this] {
            auto service = std::make_unique<FakeCapture>();
            capture = service.get();
            return service;
        };
        factories.shortcutService = [this] {
            auto service = std::make_unique<FakeShortcuts>();
            shortcuts = service.get();
            return service;
        };
        factories.desktopIntegration = [this, panelSupported] {
            auto service = std::make_unique<FakeDesktop>();
            // Set before the service is handed over, so that the application gets the right answer
            // even when it asks during its own construction.
            service->panelSupported = panelSupported;
            desktop = service.get();
            return service;
        };
        factories.autostart = [this, autostartEnabled]() -> std::shared_ptr<AutostartProvider> {
            autostart = std::make_shared<FakeAutostart>(autostartEnabled);
            return autostart;
        };
        factories.gamingRecorder = [this] {
            auto service = std::make_unique<LoggedRecorder>();
            recorder = service.get();
            return service;
        };
        factories.gamingEnvironment = [this] {
            auto service = std::make_unique<LoggedEnvironment>();
            environment = service.get();
            return service;
        };
        factories.credentialStore = [] { return std::make_unique<FakeCredentials>(); };
        factories.emailComposer = [] { return std::make_unique<FakeEmail>(); };
        app = std::make_unique<Application>(options, factories);
        // A reference kept here would let the entry outlive the application and move "-autostart"
        // behind "-capture" in the journal.
        autostart.reset(); // the application's references are the ones that count
    }

    // Null until start() has run, which forwardsToTheRunningInstance() uses as proof that no
    // window was made.
    MainWindow* window() const { return app->mainWindow(); }
    CapturePanel* panel() const { return app->capturePanel(); }
    QString recoveryDirectory() const { return data.filePath(QStringLiteral("data/recovery")); }
};

// Logs the end of objects that are no fakes. destroyed() comes from the QObject destructor, when
// the derived part is already gone, so the lambda holds only the name: "panel" becomes "-panel".
void watchDestruction(QObject* object, const QString& name)
{
    QObject::connect(object, &QObject::destroyed, [name] { note(QLatin1Char('-') + name); });
}

// Searches by object name and returns null when there is no such button.
QToolButton* panelButton(CapturePanel* panel, const char* name)
{
    return panel->findChild<QToolButton*>(QLatin1String(name));
}

// Finds the menu by its exact title, so a renamed or translated title gives null.
QMenu* panelMenu(MainWindow* window)
{
    for (QAction* action : window->menuBar()->actions()) {
        if (action->menu() && action->text() == QLatin1String("Aufnahmepanel"))
            return action->menu();
    }
    return nullptr;
}

} // namespace

// Most tests build a Rig, call start() and then play the outside world: they emit signals of the
// fakes or the window and look at the application's real objects and at what the fakes recorded.
// Options and fake settings that matter at the start must be in place before start(). The rule
// tests call the shellrules functions directly and need no application.
class ApplicationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Starts each test from empty settings with the panel switched on, so that start() makes a
    // usable panel unless the test decides otherwise.
    void init()
    {
        QSettings().clear();
        writeSetting(keys::capturePanelEnabled, true);
    }

    // Also runs after a failed test. The journal points to a list local to one test and must not
    // outlive it, and a dialog left open would block the tests that follow. Nested dialogs close
    // one by one, the innermost first.
    void cleanup()
    {
        journal = nullptr;
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    }

    void makesAndDestroysInOrder()
    {
        QStringList log;
        journal = &log;
        {
            Rig rig;
            // The six platform services come with the constructor, in this order. The destruction
            // below runs through them backwards.
            QCOMPARE(log, (QStringList{"+capture", "+shortcuts", "+desktop", "+autostart", "+recorder",
                                       "+environment"}));
            rig.app->start();
            // mid(6) skips the entries checked above: credential store and e-mail composer are
            // made only by start().
            QCOMPARE(log.mid(6), (QStringList{"+credentials", "+email"}));
            QVERIFY(rig.panel());
            watchDestruction(rig.panel(), "panel");
            watchDestruction(rig.app->blackboxAutostart(), "retry timer");
            watchDestruction(rig.app->gamingPanel(), "gaming panel");
            watchDestruction(rig.app->replaySession(), "replay session");
            watchDestruction(rig.app->replayController(), "controller");
            watchDestruction(rig.window(), "window");
            // Drops the births, so that the list compared below holds nothing but the destruction.
            log.clear();
            rig.app.reset();
        }
        // The audio cues and the archive are no fakes; everything around them
        // goes in the fixed order, and the autostart entry with its last
        // holder, the session manager's handler, before the desktop.
        QCOMPARE(log, (QStringList{"-panel", "-retry timer", "-gaming panel", "-replay session", "-controller",
                                   "-window", "-email", "-credentials", "-environment", "-recorder", "-autostart",
                                   "-desktop", "-shortcuts", "-capture"}));
    }

    // The smoke test shows the editor with a picture but leaves the desktop alone: no panel, and
    // no activation service that other instances could reach.
    void smokeTestMakesNoPanelAndNoActivation()
    {
        StartOptions options;
        options.smokeTest = true;
        Rig rig(options);
        rig.app->start();
        QVERIFY(!rig.panel());
        QVERIFY(rig.desktop->activationDirectory.isEmpty());
        QVERIFY(rig.desktop->decorationSuppressed);
        QVERIFY(rig.window()->isVisible());
        QVERIFY(rig.window()->hasImage());
        // Qt sets this attribute when visibility is set by an explicit call.
        QVERIFY(rig.window()->testAttribute(Qt::WA_WState_ExplicitShowHide));
        QCOMPARE(rig.window()->property("windowDecorationStatus").toString(), QStringLiteral("decoration off"));
        QVERIFY(rig.window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    }

    // "requested" is what the start asks for, "mode" what it gets. --panel always asks; a restored
    // session asks only while the autostart entry is on; the entry alone does not. The mode
    // further needs a desktop with panel support and no smoke test, so the last two rows are
    // requested but not granted.
    void panelMode_data()
    {
        QTest::addColumn<bool>("panelOption");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("autostartEnabled");
        QTest::addColumn<bool>("panelSupported");
        QTest::addColumn<bool>("smoke");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("mode");
        QTest::newRow("plain start") << false << false << true << true << false << false << false;
        QTest::newRow("--panel") << true << false << false << true << false << true << true;
        QTest::newRow("restored, entry on") << false << true << true << true << false << true << true;
        QTest::newRow("restored, entry off") << false << true << false << true << false << false << false;
        QTest::newRow("--panel, no panel support") << true << false << false << false << false << true << false;
        QTest::newRow("--panel in the smoke test") << true << false << false << true << true << true << false;
    }
    void panelMode()
    {
        QFETCH(bool, panelOption);
        QFETCH(bool, restored);
        QFETCH(bool, autostartEnabled);
        QFETCH(bool, panelSupported);
        QFETCH(bool, smoke);
        StartOptions options;
        options.panel = panelOption;
        options.sessionRestored = restored;
        options.smokeTest = smoke;
        Rig rig(options, panelSupported, autostartEnabled);
        // start() is not called: both answers are settled by the constructor.
        QTEST(rig.app->panelRequested(), "requested");
        QTEST(rig.app->panelMode(), "mode");
    }

    void restartHintFollowsTheAutostartEntry()
    {
        // Without an entry the session manager may bring the program back if it was running. With
        // the entry on, login starts the program already, hence RestartNever.
        QCOMPARE(Application::restartHintFor(nullptr), QSessionManager::RestartIfRunning);
        FakeAutostart off(false);
        QCOMPARE(Application::restartHintFor(&off), QSessionManager::RestartIfRunning);
        FakeAutostart on(true);
        QCOMPARE(Application::restartHintFor(&on), QSessionManager::RestartNever);
        // The handler reads the entry when the session manager asks, not at start.
        on.enabled = false;
        QCOMPARE(Application::restartHintFor(&on), QSessionManager::RestartIfRunning);
    }

    // The rows fix the precedence: a file beats capture, capture beats panel, and with none of
    // them the command is "editor". The first row sets all three and must still send a single
    // "open".
    void forwardsToTheRunningInstance_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("code");
        // The running instance may have another working directory, so a relative path is made
        // absolute before it is sent.
        const QString absolute = QDir::current().absoluteFilePath(QStringLiteral("picture.png"));
        QTest::newRow("relative file") << "picture.png" << true << true << true << "open" << absolute << 0;
        QTest::newRow("capture") << "" << true << true << true << "capture" << "" << 0;
        QTest::newRow("panel retries for 2 s") << "" << false << true << true << "panel" << "2000" << 0;
        QTest::newRow("editor") << "" << false << false << true << "editor" << "" << 0;
        // A refusal gives exit code 1 after a message box, which the test function has to close.
        QTest::newRow("refused") << "" << false << false << false << "editor" << "" << 1;
    }
    void forwardsToTheRunningInstance()
    {
        QFETCH(QString, file);
        QFETCH(bool, capture);
        QFETCH(bool, panel);
        QFETCH(bool, accepted);
        StartOptions options;
        options.file = file;
        options.capture = capture;
        options.panel = panel;
        Rig rig(options);
        rig.desktop->accepts = accepted;
        if (!accepted) {
            // The message box blocks inside forwardToRunningInstance(). The timer has to be set
            // beforehand, so that it fires in the box's own event loop and closes it; otherwise
            // the test would hang.
            QTimer::singleShot(0, [] {
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
        }
        QTEST(rig.app->forwardToRunningInstance(), "code");
        QCOMPARE(rig.desktop->forwarded.size(), 1);
        QTEST(rig.desktop->forwarded.constFirst().first, "command");
        QTEST(rig.desktop->forwarded.constFirst().second, "argument");
        QVERIFY(!rig.window()); // nothing beyond the platform services was made
    }

    // The rows fit two formulas: a still capture counts when capturing && stillDuringGame, and the
    // replay side sees a busy editor when busy and no such still capture runs. "still capture
    // during a game" is busy = true but replayBusy = false, so the recording can go on. A flag
    // left over without a capture changes nothing.
    void replayRules_data()
    {
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<bool>("stillDuringGame");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("replayBusy");
        QTest::addColumn<bool>("stillImage");
        QTest::newRow("idle") << false << false << false << false << false;
        QTest::newRow("busy editor") << false << false << true << true << false;
        QTest::newRow("capture") << true << false << true << true << false;
        QTest::newRow("still capture during a game") << true << true << true << false << true;
        QTest::newRow("stale still flag, no capture") << false << true << false << false << false;
        QTest::newRow("stale still flag, busy") << false << true << true << true << false;
    }
    void replayRules()
    {
        QFETCH(bool, capturing);
        QFETCH(bool, stillDuringGame);
        QFETCH(bool, busy);
        QTEST(shellrules::replayEditorBusy(capturing, stillDuringGame, busy), "replayBusy");
        QTEST(shellrules::stillImageCaptureActive(capturing, stillDuringGame), "stillImage");
    }

    // One table serves both functions, since they follow the same rule: first || (replay &&
    // !blackbox). Own work always rests the panel; a session does so unless it is a blackbox, and
    // a blackbox flag without a session has no effect.
    void panelRules_data()
    {
        QTest::addColumn<bool>("first");  // capturing (suppression) or editor busy (busy)
        QTest::addColumn<bool>("replay"); // game active (suppression) or replay active (busy)
        QTest::addColumn<bool>("blackbox");
        QTest::addColumn<bool>("expected");
        QTest::newRow("idle") << false << false << false << false;
        QTest::newRow("own work") << true << false << false << true;
        QTest::newRow("own work beside a blackbox") << true << true << true << true;
        QTest::newRow("gaming session") << false << true << false << true;
        QTest::newRow("blackbox") << false << true << true << false;
        QTest::newRow("blackbox flag without a session") << false << false << true << false;
    }
    void panelRules()
    {
        QFETCH(bool, first);
        QFETCH(bool, replay);
        QFETCH(bool, blackbox);
        QTEST(shellrules::panelSuppressed(first, replay, blackbox), "expected");
        QTEST(shellrules::panelBusy(first, replay, blackbox), "expected");
    }

    // The entry needs a file ending in .glimmora and neither a busy editor nor a running capture.
    // The two last rows have such a copy and fail on one condition each.
    void recoveryEntry_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("copy there") << false << false << "copy.glimmora" << true;
        QTest::newRow("no copy") << false << false << "" << false;
        QTest::newRow("other file") << false << false << "notes.txt" << false;
        // The trailing slash tells the test function to make a folder of this name instead of a
        // file.
        QTest::newRow("folder named like a copy") << false << false << "dir.glimmora/" << false;
        QTest::newRow("busy") << true << false << "copy.glimmora" << false;
        QTest::newRow("capturing") << false << true << "copy.glimmora" << false;
    }
    void recoveryEntry()
    {
        QFETCH(bool, busy);
        QFETCH(bool, capturing);
        QFETCH(QString, entry);
        QTemporaryDir dir;
        if (entry.endsWith(QLatin1Char('/'))) {
            QDir(dir.path()).mkdir(entry);
        } else if (!entry.isEmpty()) {
            // The file stays empty: the rule goes by the folder's entries and does not look at the
            // content.
            QFile file(dir.filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QTEST(shellrules::recoveryActionEnabled(busy, capturing, dir.path()), "enabled");
    }

    // Checks that the panel, its stored setting and the mark in the menu agree whichever side the
    // change comes from, and that the recovery entry is judged anew when the menu opens.
    void panelMenuFollowsThePanel()
    {
        Rig rig;
        rig.app->start();
        QMenu* menu = panelMenu(rig.window());
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(0), rig.app->panelEnabledAction());
        QCOMPARE(actions.at(0)->objectName(), QStringLiteral("capturePanelEnabledAction"));
        QVERIFY(actions.at(0)->isChecked());
        QVERIFY(!actions.at(1)->isEnabled());
        QCOMPARE(actions.at(2)->objectName(), QStringLiteral("capturePanelRecoveryAction"));

        // Both spies are attached after start(), so they count only the changes made here.
        QSignalSpy enabled(rig.panel(), &CapturePanel::enabledChanged);
        QSignalSpy toggled(rig.app->panelEnabledAction(), &QAction::toggled);
        // Switched off through the menu: stored, and the mark stays in step.
        rig.app->panelEnabledAction()->setChecked(false);
        QVERIFY(!rig.panel()->isPanelEnabled());
        QVERIFY(!readSetting(keys::capturePanelEnabled));
        QCOMPARE(enabled.size(), 1);
        // Switched on in the settings dialog: panel and mark follow, without
        // the mark's change coming back to the panel.
        writeSetting(keys::capturePanelEnabled, true);
        // Imitates the settings dialog, which is a stored value followed by this signal.
        Q_EMIT rig.window()->settingsChanged();
        QVERIFY(rig.panel()->isPanelEnabled());
        QVERIFY(rig.app->panelEnabledAction()->isChecked());
        QCOMPARE(enabled.size(), 2);
        // The mark has changed twice but toggled() came once: the second change was made without
        // the signal. With it, the mark would switch the panel again.
        QCOMPARE(toggled.size(), 1);

        // The recovery entry follows the recovery folder and the editor.
        Q_EMIT menu->aboutToShow();
        // The recovery folder does not exist yet. Emitting aboutToShow() by hand brings the entry
        // up to date without opening the menu, so each change below needs it again before the
        // check.
        QVERIFY(!rig.app->recoveryAction()->isEnabled());
        QDir().mkpath(rig.recoveryDirectory());
        QFile copy(rig.recoveryDirectory() + QStringLiteral("/old.glimmora"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.close();
        Q_EMIT menu->aboutToShow();
        QVERIFY(rig.app->recoveryAction()->isEnabled());
        rig.window()->setBusy(true);
        Q_EMIT menu->aboutToShow();
        QVERIFY(!rig.app->recoveryAction()->isEnabled());
        rig.window()->setBusy(false);
    }

    void panelFollowsEditorAndReplay()
    {
        Rig rig;
        // Set before start(), so that the recorder counts as available when the blackbox is
        // started further down.
        rig.recorder->caps.available = true;
        rig.app->start();
        rig.capture->current.colorPick = CaptureAvailability::Available;
        rig.capture->current.measure = CaptureAvailability::Unavailable;
        // The fake announces nothing by itself; this signal carries the values to the panel's
        // buttons.
        Q_EMIT rig.capture->capabilitiesChanged(rig.capture->current);
        CapturePanel* panel = rig.panel();
        QToolButton* captureButton = panelButton(panel, "capturePanelCapture");
        QToolButton* colorButton = panelButton(panel, "capturePanelColorPick");
        QToolButton* measureButton = panelButton(panel, "capturePanelMeasure");
        QToolButton* options = panelButton(panel, "capturePanelOptions");
        QVERIFY(captureButton && colorButton && measureButton && options);
        QVERIFY(captureButton->isEnabled());
        QVERIFY(colorButton->isEnabled());
        // The colour button is enabled and this one is not, so each follows its own capability and
        // not just the busy state.
        QVERIFY(!measureButton->isEnabled());

        // A busy editor rests the panel's capture buttons.
        rig.window()->setBusy(true);
        QVERIFY(!captureButton->isEnabled());
        rig.window()->setBusy(false);
        QVERIFY(captureButton->isEnabled());
        QVERIFY(!rig.app->replayController()->otherRecordingBusy);

        // A blackbox leaves the panel usable and marks its options button.
        GamingRecordingOptions blackbox;
        blackbox.blackbox = true;
        rig.app->replayController()->start(5, QStringLiteral("Shift+F8"), blackbox);
        QVERIFY(rig.app->replayController()->active());
        QCOMPARE(options->toolTip(), QStringLiteral("Panel-Optionen · Blackbox aktiv"));
        // This is the difference from a gaming session, which disables the same button in
        // gamingSessionRestsThePanel().
        QVERIFY(captureButton->isEnabled());
        // Its errors reach the panel as a notification.
        QTRY_VERIFY(panel->isVisible());
        auto* notice = panel->findChild<QLabel*>(QStringLiteral("capturePanelNotification"));
        QVERIFY(notice);
        Q_EMIT rig.app->replayController()->errorOccurred(QStringLiteral("Blackbox-Fehler"));
        QCOMPARE(notice->text(), QStringLiteral("Blackbox-Fehler"));

        // Stopping it from the panel forgets the resume mark and stops it.
        rig.app->replaySession()->resumeAfterStop = true;
        // Compared as a difference, since earlier steps may already have stopped the recorder.
        const int stops = rig.recorder->stops;
        Q_EMIT panel->stopBlackboxRequested();
        QVERIFY(!rig.app->replaySession()->resumeAfterStop);
        QCOMPARE(rig.recorder->stops, stops + 1);
    }

    void gamingSessionRestsThePanel()
    {
        Rig rig;
        rig.app->start();
        CapturePanel* panel = rig.panel();
        QToolButton* captureButton = panelButton(panel, "capturePanelCapture");
        GamingRecordingOptions gaming;
        // blackbox keeps its default here, which makes this a gaming session: it rests the panel
        // and leaves the tooltip without the blackbox mark.
        gaming.systemAudio = true;
        rig.app->replayController()->start(5, QStringLiteral("Shift+F9"), gaming);
        QVERIFY(rig.app->replayController()->active());
        QVERIFY(!captureButton->isEnabled());
        QCOMPARE(panelButton(panel, "capturePanelOptions")->toolTip(), QStringLiteral("Panel-Optionen"));
        // A gaming session's errors are the gaming window's, not the panel's.
        auto* notice = panel->findChild<QLabel*>(QStringLiteral("capturePanelNotification"));
        Q_EMIT rig.app->replayController()->errorOccurred(QStringLiteral("Spiel-Fehler"));
        // The label may hold some other text, so the test only rules out this one.
        QVERIFY(notice->text() != QStringLiteral("Spiel-Fehler"));
        // The main window learns the replay state for its capture start.
        rig.app->replayController()->stop();
    }

    // One signal from the window has two effects: the replay controller learns that another
    // recording is busy, and the environment is told whether a still image is being taken.
    void captureTellsTheReplayRecorder()
    {
        Rig rig;
        rig.app->start();
        Q_EMIT rig.window()->captureUiActiveChanged(true);
        QVERIFY(rig.app->replayController()->otherRecordingBusy);
        // No game is being captured, so the value is false both times. The growing list shows that
        // each signal is reported, including the end of the capture.
        QCOMPARE(rig.environment->stillImage, QList<bool>{false});
        Q_EMIT rig.window()->captureUiActiveChanged(false);
        QVERIFY(!rig.app->replayController()->otherRecordingBusy);
        QCOMPARE(rig.environment->stillImage, (QList<bool>{false, false}));
    }

    void activation_data()
    {
        QTest::addColumn<bool>("panelSupported");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("editorShown");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<bool>("panelOn");
        QTest::newRow("editor") << true << "editor" << true << true << false;
        QTest::newRow("panel") << true << "panel" << false << false << true;
        QTest::newRow("panel without panel") << false << "panel" << true << true << false;
        QTest::newRow("capture") << true << "capture" << false << false << false;
        // Commands are compared with regard to case: "Editor" is unknown, and an unknown command
        // brings up the editor.
        QTest::newRow("unknown") << true << "Editor" << true << true << false;
    }
    // Each row starts with the editor hidden, the panel off and the activation list empty, sends
    // one command and reads the result at once. There is no waiting, so the application must act
    // within the signal.
    void activation()
    {
        QFETCH(bool, panelSupported);
        QFETCH(QString, command);
        StartOptions options;
        options.panel = true; // the editor starts hidden
        Rig rig(options, panelSupported);
        // The fake refuses to present the panel, so "panelOn" is about the panel being switched
        // on, not about it being visible.
        rig.desktop->presentError = QStringLiteral("no surface");
        // With every kind of capture available, "capture" can really start one instead of ending
        // in a message.
        for (CaptureAvailability* availability :
             {&rig.capture->current.systemSelection, &rig.capture->current.windowOrRegion, &rig.capture->current.region})
            *availability = CaptureAvailability::Available;
        rig.app->start();
        rig.window()->updateCapabilities(rig.capture->current);
        // Switched off after the start, because panel mode switches it on; otherwise "panelOn"
        // would be true in rows that never touched it.
        if (rig.panel())
            rig.panel()->setPanelEnabled(false);
        rig.window()->hide();
        rig.desktop->activations.clear();
        Q_EMIT rig.desktop->activationRequested(command, QString());
        QTEST(rig.window()->isVisible(), "editorShown");
        QTEST(!rig.desktop->activations.isEmpty(), "activated");
        if (!rig.desktop->activations.isEmpty()) {
            QCOMPARE(rig.desktop->activations.constFirst().first, rig.window());
            QVERIFY(rig.desktop->activations.constFirst().second.isEmpty());
        }
        if (rig.panel())
            QTEST(rig.panel()->isPanelEnabled(), "panelOn");
        // Only "capture" starts one (the editor comes forward for its
        // count-down or message itself).
        QCOMPARE(rig.window()->captureInProgress(), command == QLatin1String("capture"));
        // The fake never completes a request, so the capture has to be ended here before the Rig
        // goes.
        rig.window()->cancelCapture();
    }

    void forwardedPanelArmsTheBlackboxOnce()
    {
        writeSetting(keys::blackboxAutostart, true);
        // The autostart entry is on, but the session is not marked as restored and --panel is not
        // given, so this is an ordinary start.
        Rig rig(StartOptions{}, true, true);
        rig.app->start();
        BlackboxAutostart* autostart = rig.app->blackboxAutostart();
        QVERIFY(autostart->wanted());
        QVERIFY(!autostart->pending()); // not a login start: nothing armed yet
        Q_EMIT rig.desktop->activationRequested(QStringLiteral("panel"), QString());
        QVERIFY(autostart->pending());
        // The idle editor lets the stored blackbox start on the first attempt.
        QTRY_VERIFY(autostart->settled());
        QVERIFY(rig.app->replayController()->active());
        QVERIFY(rig.app->replayController()->blackbox);
        // One prepare means one recording: neither the start nor the command began a second.
        QCOMPARE(rig.recorder->prepares.size(), 1);
        // A second forwarded "panel" arms nothing after it settled.
        Q_EMIT rig.desktop->activationRequested(QStringLiteral("panel"), QString());
        QVERIFY(!autostart->pending());
        rig.app->replayController()->stop();
    }

    // Follows the desktop's own order: ask whether a file is welcome, then send "open" with the
    // path.
    void openRequestLoadsTheFile()
    {
        Rig rig;
        rig.app->start();
        const QString path = rig.data.filePath(QStringLiteral("picture.png"));
        QVERIFY(test::finePattern(QSize(64, 48), QImage::Format_ARGB32).save(path));
        QVERIFY(rig.desktop->acceptance && rig.desktop->acceptance());
        Q_EMIT rig.desktop->activationRequested(QStringLiteral("open"), path);
        // Loading finishes after the signal has returned, so the picture is waited for.
        QTRY_VERIFY(rig.window()->hasImage());
        QCOMPARE(rig.window()->documentState().baseImage.size(), QSize(64, 48));
        // Counted from the construction of the Rig: the start activates nothing here, and opening
        // the file does so once.
        QCOMPARE(rig.desktop->activations.size(), 1);
    }

    // The callback given to setFileAcceptance() judges the editor at the moment it is asked. A
    // busy editor or any open modal dialog refuses files, and each of the two is set and lifted on
    // its own.
    void openRequestsWaitForAnIdleEditor()
    {
        Rig rig;
        rig.app->start();
        QVERIFY(rig.desktop->acceptance());
        rig.window()->setBusy(true);
        QVERIFY(!rig.desktop->acceptance());
        rig.window()->setBusy(false);
        QDialog modal(rig.window());
        modal.setModal(true);
        modal.show();
        QTRY_VERIFY(QApplication::activeModalWidget() == &modal);
        QVERIFY(!rig.desktop->acceptance());
        modal.close();
        QVERIFY(rig.desktop->acceptance());
    }

    void shortcutActivatesWithItsToken()
    {
        Rig rig;
        rig.app->start();
        rig.desktop->activations.clear();
        // Sent first and with a token of its own: a "capture" shortcut must not activate the
        // window. As the queue keeps its order, the single activation below belongs to the second
        // signal.
        Q_EMIT rig.shortcuts->activationRequested(QStringLiteral("capture"), QStringLiteral("ignored"));
        Q_EMIT rig.shortcuts->activationRequested(QStringLiteral("show-editor"), QStringLiteral("token-1"));
        QVERIFY(rig.desktop->activations.isEmpty()); // queued, after the shortcut's own handling
        QTRY_COMPARE(rig.desktop->activations.size(), 1);
        QCOMPARE(rig.desktop->activations.constFirst().first, rig.window());
        QCOMPARE(rig.desktop->activations.constFirst().second, QStringLiteral("token-1"));
    }

    // In panel mode the editor starts hidden. If the desktop refuses the panel, the user would
    // have nothing on screen, so the editor has to appear with the reason in its status bar.
    void panelFallback_data()
    {
        QTest::addColumn<QString>("presentError");
        QTest::addColumn<bool>("editorShown");
        QTest::newRow("panel presented") << "" << false;
        QTest::newRow("panel refused") << "Kein Platz am Rand" << true;
    }
    void panelFallback()
    {
        QFETCH(QString, presentError);
        QFETCH(bool, editorShown);
        StartOptions options;
        options.panel = true;
        Rig rig(options);
        rig.desktop->presentError = presentError;
        // Stored as off on purpose: a panel-mode start must override the setting and write it back
        // as on.
        writeSetting(keys::capturePanelEnabled, false);
        rig.app->start();
        QVERIFY(rig.panel()->isPanelEnabled()); // a panel-mode start switches it on
        QVERIFY(readSetting(keys::capturePanelEnabled));
        QVERIFY(!rig.window()->isVisible());
        // Nobody can answer an offer in a hidden window, so it has to wait.
        QVERIFY(rig.app->recoveryOfferPending());
        QTRY_VERIFY(rig.desktop->presentations > 0);
        if (editorShown) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.window()->isVisible(), 30000);
        } else {
            // An absence can only be shown by waiting a fixed time. If the fallback came later
            // than these 900 ms, this row would pass without testing anything.
            QTest::qWait(900); // past the fallback's moment
            QVERIFY(!rig.window()->isVisible());
        }
        // The desktop's reason reaches the user word for word.
        if (!presentError.isEmpty())
            QCOMPARE(rig.window()->statusBar()->currentMessage(), presentError);
    }

    // The desktop offers the panel a moment after the start (KWin's
    // placement starts with the program): the reason the first try showed
    // goes once the panel is there; a message of another kind stays.
    void panelThatComesLaterTakesItsReasonAlong()
    {
        Rig rig;
        const QString notYet = QStringLiteral("Der Wayland-Compositor unterstützt kein Layer-Shell-Aufnahmepanel.");
        rig.desktop->presentError = notYet;
        rig.app->start();
        QTRY_COMPARE(rig.window()->statusBar()->currentMessage(), notYet);
        rig.desktop->presentError.clear();
        // The fake now accepts the panel, but the application tries again only when told that the
        // situation has changed.
        Q_EMIT rig.desktop->panelAvailabilityChanged();
        QTRY_VERIFY(rig.panel()->isVisible());
        QCOMPARE(rig.window()->statusBar()->currentMessage(), QString());

        // Second round: the same reason is shown again and is then overwritten by a message that
        // has nothing to do with the panel.
        rig.desktop->presentError = notYet;
        Q_EMIT rig.desktop->panelAvailabilityChanged();
        QTRY_COMPARE(rig.window()->statusBar()->currentMessage(), notYet);
        rig.window()->statusBar()->showMessage(QStringLiteral("Bild gespeichert."));
        rig.desktop->presentError.clear();
        Q_EMIT rig.desktop->panelAvailabilityChanged();
        QTRY_VERIFY(rig.panel()->isVisible());
        // Clearing the status bar whenever the panel appears would pass the first round and fail
        // here: only the panel's own reason may go.
        QCOMPARE(rig.window()->statusBar()->currentMessage(), QStringLiteral("Bild gespeichert."));
    }

    // A run that crashed left an export folder and a recording it never
    // delivered: the next start removes the folder and tells where the
    // recording is.
    void startTakesCareOfACrashedRun()
    {
        Rig rig;
        QTemporaryDir videos;
        // Lies outside the data directory, so the start can find it only through the record
        // written below.
        const QString folder = videos.filePath(QStringLiteral(".glimmora-video-Ab12Cd"));
        QVERIFY(QDir().mkpath(folder));
        QFile encoded(folder + QStringLiteral("/encoded.mp4"));
        QVERIFY(encoded.open(QIODevice::WriteOnly));
        encoded.write(QByteArray(4096, 'x'));
        encoded.close();
        const QString target = videos.filePath(QStringLiteral("Glimmora-2026-12-17-05-00-00-0a1b2c3d.mp4"));
        // The target stays at 0 bytes. The recording itself is in the .partial file beside it,
        // which holds 188 × 20 = 3,760 bytes.
        QFile reserved(target);
        QVERIFY(reserved.open(QIODevice::WriteOnly));
        reserved.close();
        const QString partial = target + QStringLiteral(".partial-0123456789abcdef.ts");
        QFile kept(partial);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write(QByteArray(188 * 20, 'G'));
        kept.close();

        QProcess ended;
        // The records need an owner that really ran and has ended. The shell waits in "read line"
        // until its input is closed, which leaves time to look it up.
        ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")});
        QVERIFY(ended.waitForStarted(10000));
        // Has to be read while the process is running; after its end there is nothing left to look
        // up.
        const leftovers::detail::Owner owner = leftovers::detail::ownerOf(ended.processId());
        ended.closeWriteChannel();
        QVERIFY(ended.waitForFinished(10000));
        // Must come before the two records are written, so that they land in the directory the
        // start goes through.
        leftovers::setDirectory(rig.data.filePath(QStringLiteral("data/leftovers")));
        QVERIFY(!leftovers::detail::writeRecord(LeftoverRecord::Kind::WorkFolder, folder, owner).isEmpty());
        QVERIFY(!leftovers::detail::writeRecord(LeftoverRecord::Kind::Recording, target, owner, owner).isEmpty());

        rig.app->start();
        // Gone as soon as start() returns, whereas the message about the recording may take a
        // moment.
        QVERIFY(!QFileInfo::exists(folder));
        QTRY_VERIFY(rig.window()->statusBar()->currentMessage().contains(partial));
        // Only the work folder may be deleted. The recording cannot be made again, so it is
        // reported and left where it is.
        QVERIFY(QFileInfo(partial).isFile());
        // Both records are used up; if they stayed, the next start would report the same recording
        // again.
        QVERIFY(QDir(leftovers::directory()).entryList(QDir::Files).isEmpty());
        // The directory is set for the whole process. Without this reset it would still point into
        // this test's folder after that has been deleted.
        leftovers::setDirectory(QString());
    }

    // The offer has a pending flag: offerRecoveryOnce() lowers it and queues the real work, and
    // the queued call raises it again if the editor has become busy in between. The second Rig is
    // caught exactly between these two steps.
    void recoveryOfferWaitsForAnIdleEmptyEditor()
    {
        StartOptions options;
        options.panel = true;
        Rig rig(options);
        rig.app->start();
        QVERIFY(rig.app->recoveryOfferPending());
        // Something already shown: the offer keeps waiting.
        QVERIFY(rig.window()->setImage(test::finePattern(QSize(8, 8), QImage::Format_ARGB32), false));
        // With a picture in the editor nothing is queued and the flag stays up.
        rig.app->offerRecoveryOnce();
        QVERIFY(rig.app->recoveryOfferPending());
        // Busy at the moment the queued call runs: set back for later.
        StartOptions second;
        second.panel = true;
        Rig idle(second);
        idle.app->start();
        idle.app->offerRecoveryOnce();
        QVERIFY(!idle.app->recoveryOfferPending());
        // No event loop has run since offerRecoveryOnce(), so the queued call is still waiting. It
        // runs inside QTRY_VERIFY, finds a busy editor and puts the offer back.
        idle.window()->setBusy(true);
        QTRY_VERIFY(idle.app->recoveryOfferPending());
        idle.window()->setBusy(false);
        // The editor button of the panel makes the offer.
        Q_EMIT idle.panel()->editorRequested();
        QVERIFY(idle.window()->isVisible());
        QVERIFY(!idle.app->recoveryOfferPending());
    }

    // The form wraps a panel and has to pass everything through: values in and out, change signals
    // and the question before a start.
    void blackboxSettingsForm()
    {
        Rig rig;
        rig.app->start();
        QWidget host;
        BlackboxSettingsForm form(*rig.app->replaySession(), &host);
        QCOMPARE(form.defaults(), GamingPanel::blackboxDefaults());
        QCOMPARE(form.values().keys(), GamingPanel::blackboxDefaults().keys());
        QMap<QString, QVariant> values;
        // Only one key is given. The missing ones must still get a usable value, as fps does with
        // 20.
        values.insert(QStringLiteral("blackbox/minutes"), 9);
        form.loadValues(values);
        QCOMPARE(form.values().value(QStringLiteral("blackbox/minutes")).toInt(), 9);
        QCOMPARE(form.values().value(QStringLiteral("blackbox/fps")).toInt(), 20);
        QSignalSpy changed(&form, &SettingsPageForm::valuesChanged);
        Q_EMIT form.panel()->preferencesChanged();
        QCOMPARE(changed.size(), 1);
        bool asked = false;
        // The false returned here must come back through beforeStart(), so that the owner of the
        // form can prevent a start.
        form.setStartCallback([&asked] {
            asked = true;
            return false;
        });
        QVERIFY(form.panel()->beforeStart);
        QVERIFY(!form.panel()->beforeStart());
        QVERIFY(asked);
        // The panel is embedded in the form and must not open as a window of its own.
        QVERIFY(!form.panel()->isWindow());
    }

    void terminationSignals_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignals()
    {
        QFETCH(int, number);
        // Has to exist before raise(): without a handler the signal would end the test program.
        // The trailing underscore is needed because Qt defines "signals" as a macro.
        QuitSignals signals_;
        QVERIFY(signals_.isActive());
        QSignalSpy received(&signals_, &QuitSignals::received);
        ::raise(number);
        // received() arrives through the event loop and not inside the signal handler, so it has
        // to be waited for.
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.constFirst().constFirst().toInt(), number);
    }

    // Takes the whole way from a real SIGTERM through QuitSignals to endSession(). The end must
    // ask nothing: it rejects an open dialog, writes the unsaved picture as a recovery copy and
    // then accepts the shutdown.
    void sessionEndKeepsUnsavedWork()
    {
        Rig rig;
        rig.app->start();
        // The last argument marks the picture as unsaved, as the next check confirms; without
        // unsaved work there would be nothing to keep.
        QVERIFY(rig.window()->setImage(test::finePattern(QSize(40, 30), QImage::Format_ARGB32), true));
        QVERIFY(rig.window()->documentDirty());
        // A question left open by the user does not hold the end back.
        QDialog question(rig.window());
        question.setModal(true);
        question.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &question);
        QuitSignals signals_;
        QObject::connect(&signals_, &QuitSignals::received, rig.app.get(), &Application::endSession);
        QSignalSpy accepted(rig.window(), &MainWindow::shutdownAccepted);
        ::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, 10000);
        // The dialog was rejected and not merely hidden, so its owner sees a cancelled question.
        QCOMPARE(question.result(), int(QDialog::Rejected));
        QVERIFY(!question.isVisible());
        const QStringList copies =
            QDir(rig.recoveryDirectory()).entryList({QStringLiteral("*.glimmora")}, QDir::Files);
        // Exactly one copy: the work is kept, and not written twice on the way out.
        QCOMPARE(copies.size(), 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void smokeChecks()
    {
        StartOptions options;
        // The option makes start() load the test card that smokeTestResult() expects to find in
        // the window.
        options.smokeTest = true;
        Rig rig(options);
        rig.app->start();
        QTemporaryDir dir;
        // 0 is success and 1 failure. The check writes check.png into the given folder, and the
        // test reads it back to see that it is a complete picture of 800 × 500.
        QCOMPARE(smokeTestResult(*rig.window(), dir.path()), 0);
        QImageReader reader(dir.filePath(QStringLiteral("check.png")));
        QCOMPARE(reader.read().size(), QSize(800, 500));

        // A writer that cannot write (the folder is a file): the check fails.
        QTemporaryDir blocked;
        const QString notAFolder = blocked.filePath(QStringLiteral("file"));
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(smokeTestResult(*rig.window(), notAFolder), 1);

        // Something other than the test card: the check fails.
        QVERIFY(rig.window()->setImage(test::finePattern(QSize(800, 400), QImage::Format_ARGB32), false));
        QTemporaryDir other;
        QCOMPARE(smokeTestResult(*rig.window(), other.path()), 1);
    }
};

GLIMMORA_TEST_MAIN(ApplicationTest)
#include "tst_application.moc"
