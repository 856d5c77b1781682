/*
 * Builds the program's main objects from the platform factories and connects them: editor window,
 * capture panel, gaming controller with its replay session, and desktop activation. The
 * constructor makes the platform services and settles panel mode, which is enough for
 * forwardToRunningInstance(); start() builds the windows and wires them in a fixed order. After
 * that the object mainly routes signals, turning changes in capture, busy and game state into
 * calls on the panel, the recorder side and the blackbox autostart. m_panelMode, m_captureUiActive
 * and m_recoveryOfferPending carry state from one handler to the next.
 */
#include "shell/application.h"

#include "app/autostart.h"
#include "app/desktopintegration.h"
#include "app/emailcomposer.h"
#include "app/globalshortcutservice.h"
#include "app/leftovers.h"
#include "app/settings.h"
#include "app/settingskeys.h"
#include "shell/application_p.h"
#include "shell/blackboxsettingsform.h"
#include "shell/smoketest.h"
#include "app/startup.h"
#include "archive/capturearchive.h"
#include "capture/capturepanel.h"
#include "capture/captureservice.h"
#include "capture/capturetypes.h"
#include "studio/mainwindow.h"
#include "studio/shortcutsettings.h"
#include "gaming/blackboxautostart.h"
#include "gaming/gamingaudiofeedback.h"
#include "gaming/gamingcontroller.h"
#include "gaming/gamingenvironment.h"
#include "gaming/gamingpanel.h"
#include "gaming/gamingrecordingservice.h"
#include "gaming/replaysession.h"
#include "share/credentialstore.h"
#include "shell/shelllog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <memory>

#include <cstdio>

namespace glimmora {

namespace {

QString translated(const char* text)
{
    // The lookup uses the context "QObject", so catalogue entries have to sit there. Without a
    // match the German source text itself comes back.
    return QCoreApplication::translate("QObject", text);
}

} // namespace

// Offers recovery only when a *.glimmora file lies directly in the folder. A folder that does not
// exist lists nothing and gives false, and while the editor is busy or capturing the disk is not
// touched.
bool shellrules::recoveryActionEnabled(bool editorBusy, bool capturing, const QString& recoveryDirectory)
{
    if (editorBusy || capturing)
        return false;
    return !QDir(recoveryDirectory)
                .entryList({QStringLiteral("*.glimmora")}, QDir::Files)
                .isEmpty();
}

Application::Application(StartOptions options, PlatformFactories factories, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_factories(std::move(factories))
{
    m_capture = m_factories.captureService();
    m_shortcuts = m_factories.shortcutService();
    m_desktop = m_factories.desktopIntegration();
    m_autostart = m_factories.autostart();
    // A second reference to the same provider: the destructor drops m_autostart early, while a
    // session manager's question can still be answered from this one until just before the desktop
    // object goes.
    m_restartHintSource = m_autostart;
    m_gamingRecorder = m_factories.gamingRecorder();
    m_gamingEnvironment = m_factories.gamingEnvironment();

    // With the autostart entry on, the entry starts the program at login,
    // so the session manager must not restart it a second time.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The desktop object is the context, so these connections end with it. restartHintFor()
        // accepts a null provider, which covers the moment when the hint source has already been
        // reset.
        connect(app, &QGuiApplication::commitDataRequest, m_desktop.get(),
                [this](QSessionManager& manager) { applyRestartHint(manager); });
        connect(app, &QGuiApplication::saveStateRequest, m_desktop.get(),
                [this](QSessionManager& manager) { applyRestartHint(manager); });
    }

    // A restored session comes back as the login start would: panel only,
    // and only while the autostart entry is on.
    m_panelRequested = m_options.panel
        || (m_options.sessionRestored && m_autostart && m_autostart->status().enabled);
    // m_panelRequested keeps the wish and m_panelMode says whether it can be met. On a platform
    // without a panel the first is true and the second false, so performStartActions() shows the
    // editor together with a message.
    m_panelMode = m_panelRequested && m_desktop->supportsPanel() && !m_options.smokeTest;
}

Application::~Application()
{
    // The fixed order of teardown; every connection ends with its context.
    m_panel.reset();
    // The autostart helper works on the session and asks the window through a raw pointer, so it
    // goes before both. The gaming panel and the session in turn refer to the controller and go
    // before it.
    m_blackboxAutostart.reset();
    m_gamingPanel.reset();
    m_session.reset();
    m_feedback.reset();
    m_controller.reset();
    // The window was handed the composer, credential store, archive, desktop and capture service
    // by raw pointer or reference, so it has to be gone before they are released.
    m_window.reset();
    m_emailComposer.reset();
    m_credentials.reset();
    m_archive.reset();
    m_autostart.reset();
    m_gamingEnvironment.reset();
    m_gamingRecorder.reset();
    m_restartHintSource.reset();
    m_desktop.reset();
    m_shortcuts.reset();
    m_capture.reset();
}

int Application::forwardToRunningInstance()
{
    const ForwardRequest request = chooseForwardRequest(m_options.file, m_options.capture, m_panelRequested);
    // A panel request can arrive while the first instance is still starting, so it goes through
    // the retrying call; other commands are forwarded once.
    const bool delivered = request.command == QLatin1String("panel")
        ? m_desktop->forwardPanelWithStartupRetry(m_options.dataDirectory, 2000)
        : m_desktop->forward(m_options.dataDirectory, request.command, request.path);
    if (delivered)
        return 0;
    qCWarning(shellLog) << "the running instance did not take the request" << request.command;
    QMessageBox::information(nullptr, QStringLiteral("Glimmora"),
                             translated("Glimmora ist bereits geöffnet. Bitte das vorhandene Fenster verwenden."),
                             QMessageBox::Ok);
    // The message box blocks until it is closed, so 1 is returned only after the user has seen why
    // nothing opened.
    return 1;
}

void Application::start()
{
    const bool smoke = m_options.smokeTest;
    const QDir data(m_options.dataDirectory);

    // What an earlier run that crashed left behind: its export folders go,
    // its recordings are offered once the window is there.
    leftovers::setDirectory(data.filePath(QStringLiteral("leftovers")));
    // The directory has to be set before this call and the next, as both work on what it contains.
    leftovers::removeStaleWorkFolders();
    const QList<leftovers::InterruptedRecording> interrupted = leftovers::takeInterruptedRecordings();

    // Opened only once this instance holds the lock: opening the archive
    // clears interrupted writes, which another running instance may own.
    m_archive = std::make_unique<CaptureArchive>(data.filePath(QStringLiteral("archive")));
    // The smoke test leaves the desktop's decoration settings alone.
    const WindowDecorationResult decoration = m_desktop->prepareWindowDecoration(smoke);

    m_credentials = m_factories.credentialStore();
    m_emailComposer = m_factories.emailComposer();
    m_window = std::make_unique<MainWindow>(*m_capture, nullptr, m_archive.get(), nullptr, m_desktop.get(),
                                            m_autostart, m_options.dataDirectory);
    m_controller = std::make_unique<GamingController>(m_gamingRecorder.get(), m_gamingEnvironment.get(),
                                                      m_archive.get(), data.filePath(QStringLiteral("gaming-clips")));
    m_feedback = std::make_unique<GamingAudioFeedback>();
    m_session = std::make_unique<ReplaySession>(*m_controller);
    // The gaming-mode form, a window of its own.
    m_gamingPanel = std::make_unique<GamingPanel>(*m_controller, nullptr, m_session.get(), false);
    wireReplay();

    m_window->setCredentialStore(m_credentials.get());
    m_window->setEmailComposer(m_emailComposer.get());

    // Comes after wireReplay() and the window's setters, because it ends in begin(): whatever an
    // early blackbox start signals must already find its receivers.
    wireBlackboxAutostart();

    // Without the desktop's own title bar the editor draws its own chrome.
    m_window->setWindowFlag(Qt::FramelessWindowHint, !decoration.active);
    m_window->setProperty("nativeWindowDecorationActive", decoration.active);
    m_window->setProperty("windowDecorationStatus", decoration.message);
    m_window->updateEditorHeaderGeometry();

    // In panel mode the editor may stay hidden, so the recovery offer waits until it is opened. In
    // a plain start performStartActions() makes the offer itself.
    m_recoveryOfferPending = m_panelMode;

    if (!smoke) {
        // Closing the editor does not end the program; its quit does.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Queued, so the program quits from the event loop after the window's own shutdown code
        // has returned, not in the middle of it.
        connect(m_window.get(), &MainWindow::shutdownAccepted, QCoreApplication::instance(),
                &QCoreApplication::quit, Qt::QueuedConnection);
        // The panel has to exist before startActivation(), which schedules its first showing and
        // accepts requests for it.
        if (m_desktop->supportsPanel())
            createCapturePanel();
        startActivation();
    }

    // The smoke test must not switch the user's global shortcuts on.
    installShortcutSettings(*m_window, *m_shortcuts, !smoke);
    connect(m_shortcuts.get(), &GlobalShortcutService::activationRequested, m_window.get(),
            [this](const QString& actionId, const QString& token) { handleShortcutActivation(actionId, token); });

    performStartActions();
    if (!smoke && !interrupted.isEmpty()) {
        MainWindow* window = m_window.get();
        // Runs once the event loop is turning. The list is captured by value because the local one
        // is gone by then, and the window as context drops the call if it is destroyed first.
        QTimer::singleShot(0, window, [window, interrupted] {
            for (const leftovers::InterruptedRecording& recording : interrupted)
                window->offerInterruptedRecording(recording.target, recording.partial);
        });
    }
}

void Application::wireReplay()
{
    MainWindow* window = m_window.get();
    GamingController* controller = m_controller.get();
    ReplaySession* session = m_session.get();

    // Heard in the game: a clip save begins, and the clip is in the archive.
    connect(controller, &GamingController::clipFeedbackStarted, m_feedback.get(),
            &GamingAudioFeedback::playSaveStarted);
    connect(controller, &GamingController::clipFeedbackCompleted, m_feedback.get(),
            &GamingAudioFeedback::playSaveCompleted);
    connect(session, &ReplaySession::resumeBlackbox, window, [session] { GamingPanel::startSavedBlackbox(*session); });
    // The second argument is tied to active, so an idle controller whose blackbox flag is still
    // set is not shown as a running blackbox.
    connect(controller, &GamingController::activeChanged, window,
            [window, controller](bool active) { window->setReplayState(active, active && controller->blackbox); });
    connect(controller, &GamingController::busyForQuitChanged, window, &MainWindow::setReplayBusyForQuit);
    connect(window, &MainWindow::gamingStopRequested, session, &ReplaySession::shutdown);
    // Made first, so that every reaction below sees the capture's new state.
    connect(window, &MainWindow::captureUiActiveChanged, window, [this](bool active) { m_captureUiActive = active; });
    // updateReplayEditorBusy() reads both the busy and the capture state, so it is connected to
    // both signals.
    connect(window, &MainWindow::busyChanged, controller, [this] { updateReplayEditorBusy(); });
    connect(window, &MainWindow::captureUiActiveChanged, controller, [this] { updateReplayEditorBusy(); });
    connect(window, &MainWindow::captureUiActiveChanged, controller, [this] { updateStillImageCapture(); });

    // The settings dialog's Blackbox page edits the stored blackbox on the
    // same session.
    window->setSettingsBlackboxForm(
        [session](QWidget* parent) -> SettingsPageForm* { return new BlackboxSettingsForm(*session, parent); });
}

void Application::wireBlackboxAutostart()
{
    MainWindow* window = m_window.get();
    // The order of the conditions matters: the pointer is tested before status() is called on it,
    // and in a smoke test the stored setting is not even read.
    const bool wanted = !m_options.smokeTest && readSetting(keys::blackboxAutostart) && m_autostart
        && m_autostart->status().enabled;
    // Made even when it is not wanted, because handleActivation() calls arm() on it without a null
    // check.
    m_blackboxAutostart = std::make_unique<BlackboxAutostart>(
        *m_session, [window] { return window->isBusy() || window->captureInProgress(); }, wanted, m_panelMode);
    if (!wanted)
        return;
    BlackboxAutostart* autostart = m_blackboxAutostart.get();
    // Each of these signals can mean that an obstacle to starting is gone, so each triggers
    // another attempt. The busy test passed to the constructor is a callback and therefore sees
    // the state at that moment.
    connect(m_controller.get(), &GamingController::statusChanged, autostart, &BlackboxAutostart::attempt);
    connect(window, &MainWindow::busyChanged, autostart, &BlackboxAutostart::attempt);
    connect(window, &MainWindow::captureUiActiveChanged, autostart, &BlackboxAutostart::attempt);
    connect(window, &MainWindow::gamingStopRequested, autostart, &BlackboxAutostart::cancel);
    connect(window, &MainWindow::settingsChanged, autostart, &BlackboxAutostart::reloadSettings);
    connect(autostart, &BlackboxAutostart::optionsRefused, window,
            [window](const QString& message) { window->statusBar()->showMessage(message); });
    // Last, so that a refusal in the very first attempt already reaches the status bar.
    autostart->begin();
}

void Application::createCapturePanel()
{
    m_panel = std::make_unique<CapturePanel>();
    CapturePanel* panel = m_panel.get();
    MainWindow* window = m_window.get();
    GamingController* controller = m_controller.get();

    panel->setPresenter([this](QWidget* widget, QScreen* screen, PanelEdge edge, double offset) {
        return presentCapturePanel(widget, screen, edge, offset);
    });
    // When the desktop reports a change in what it can present, the panel simply tries to dock
    // again; a first try that came too early is repaired this way.
    connect(m_desktop.get(), &DesktopIntegration::panelAvailabilityChanged, panel, &CapturePanel::showDocked);
    connect(panel, &CapturePanel::operationalChanged, window, &MainWindow::setBackgroundPanelAvailable);
    connect(controller, &GamingController::activeChanged, panel,
            [panel, controller](bool active) { panel->setBlackboxActive(active && controller->blackbox); });
    connect(panel, &CapturePanel::stopBlackboxRequested, m_session.get(), [this, controller] {
        // A blackbox the user stopped is not brought back after a game.
        m_session->resumeAfterStop = false;
        if (controller->active() && controller->blackbox)
            controller->stop();
    });
    // The panel reports controller errors only while the blackbox flag is set; errors of other
    // gaming recordings are not repeated here.
    connect(controller, &GamingController::errorOccurred, panel, [panel, controller](const QString& message) {
        if (controller->blackbox)
            panel->showNotification(message);
    });
    // Suppression depends on capture and game state together. Either signal recomputes the whole
    // answer, so the order in which they arrive does not matter.
    connect(window, &MainWindow::captureUiActiveChanged, panel, [this] { updatePanelSuppressed(); });
    connect(controller, &GamingController::gameActiveChanged, panel, [this] { updatePanelSuppressed(); });
    connect(window, &MainWindow::busyChanged, panel, [this] { updatePanelBusy(); });
    connect(controller, &GamingController::activeChanged, panel, [this] { updatePanelBusy(); });
    GamingPanel* gaming = m_gamingPanel.get();
    connect(panel, &CapturePanel::gamingRequested, gaming, [gaming] {
        gaming->show();
        gaming->raise();
        gaming->activateWindow();
    });
    connect(panel, &CapturePanel::captureRequested, window, &MainWindow::startPanelCapture);
    connect(panel, &CapturePanel::colorPickRequested, window, &MainWindow::startColorPick);
    connect(panel, &CapturePanel::measureRequested, window, &MainWindow::startMeasure);
    connect(panel, &CapturePanel::directOcrRequested, window, &MainWindow::startDirectOcr);
    connect(window, &MainWindow::quickToolMessage, panel, &CapturePanel::showNotification);
    const auto applyCapabilities = [panel](const CaptureCapabilities& capabilities) {
        panel->setColorPickAvailable(capabilities.colorPick == CaptureAvailability::Available);
        panel->setToolsAvailable(capabilities.measure == CaptureAvailability::Available);
    };
    connect(m_capture.get(), &CaptureService::capabilitiesChanged, panel, applyCapabilities);
    // The signal reports later changes only, so the state that holds now is applied once by hand.
    applyCapabilities(m_capture->capabilities());
    // The editor is brought up first and the recovery offer follows, so its dialog has a visible
    // window behind it.
    connect(panel, &CapturePanel::editorRequested, window, [this] {
        m_window->cancelOrShowEditor();
        offerRecoveryOnce();
    });
    connect(panel, &CapturePanel::archiveRequested, window, [window] {
        window->cancelOrShowEditor();
        window->setArchiveMode(true);
    });
    connect(panel, &CapturePanel::quitRequested, window, &MainWindow::requestQuit);
    // The desktop may offer the panel a moment after the first try (KWin's
    // placement of it starts with the program): its reason then goes.
    auto shownError = std::make_shared<QString>();
    // Both lambdas hold the same string through a shared pointer, which lives as long as either
    // connection. It remembers the last text this panel put in the status bar.
    connect(panel, &CapturePanel::presentationError, window, [window, shownError](const QString& message) {
        *shownError = message;
        window->statusBar()->showMessage(message);
    });
    connect(panel, &CapturePanel::operationalChanged, window, [window, shownError](bool operational) {
        // Clears the bar only while it still shows that very text. If another message has replaced
        // it in the meantime, that one stays.
        if (operational && !shownError->isEmpty() && window->statusBar()->currentMessage() == *shownError)
            window->statusBar()->clearMessage();
    });
    if (auto* blackbox = m_blackboxAutostart.get())
        connect(blackbox, &BlackboxAutostart::optionsRefused, panel, &CapturePanel::showNotification);

    buildPanelMenu();
}

void Application::buildPanelMenu()
{
    CapturePanel* panel = m_panel.get();
    MainWindow* window = m_window.get();
    QMenu* menu = window->addEditorMenu(translated("Aufnahmepanel"));

    m_panelEnabledAction = menu->addAction(translated("Aufnahmepanel anzeigen"));
    m_panelEnabledAction->setObjectName(QStringLiteral("capturePanelEnabledAction"));
    m_panelEnabledAction->setCheckable(true);
    m_panelEnabledAction->setChecked(panel->isPanelEnabled());
    QAction* hint = menu->addAction(translated("Editor schließen lässt das Panel geöffnet"));
    // Disabled for good: the entry serves as a line of explanation in the menu, not as a command.
    hint->setEnabled(false);
    m_recoveryAction = menu->addAction(translated("Wiederherstellungskopie öffnen …"));
    m_recoveryAction->setObjectName(QStringLiteral("capturePanelRecoveryAction"));

    connect(m_panelEnabledAction, &QAction::toggled, panel, &CapturePanel::setPanelEnabled);
    // A saved settings change is read back from the store, so the panel follows the dialog as well
    // as this menu.
    connect(window, &MainWindow::settingsChanged, panel,
            [panel] { panel->setPanelEnabled(readSetting(keys::capturePanelEnabled)); });
    QAction* enabledAction = m_panelEnabledAction;
    connect(panel, &CapturePanel::enabledChanged, enabledAction, [enabledAction](bool on) {
        // The check mark follows without feeding back into the panel.
        const QSignalBlocker blocker(enabledAction);
        enabledAction->setChecked(on);
    });
    // The answer depends on files on disk and on the editor's state, so it is worked out each time
    // the menu opens.
    connect(menu, &QMenu::aboutToShow, window, [this] { updateRecoveryAction(); });
    connect(m_recoveryAction, &QAction::triggered, window, [this] {
        // Opening the copy by hand uses up the pending automatic offer; otherwise the same
        // question would come again when the editor is next shown.
        m_recoveryOfferPending = false;
        m_window->offerRecovery();
    });
}

void Application::startActivation()
{
    m_desktop->startActivation(m_options.dataDirectory);
    // The desktop layer gets a callback instead of a fixed value, so whether a file can be taken
    // is decided when the request arrives.
    m_desktop->setFileAcceptance([this] { return acceptsOpenRequests(); });
    connect(m_desktop.get(), &DesktopIntegration::activationRequested, m_window.get(),
            [this](const QString& command, const QString& path) { handleActivation(command, path); });
    if (m_panel)
        QTimer::singleShot(0, m_panel.get(), &CapturePanel::showDocked);
    if (m_panelMode && m_panel) {
        // A start in panel mode turns the panel on even if it was switched off, because with the
        // editor hidden the user would otherwise see nothing.
        m_panel->setPanelEnabled(true);
        // The panel has 700 ms to become operational. After that panelFallback() shows the editor
        // if nothing else is on screen.
        QTimer::singleShot(700, m_window.get(), [this] { panelFallback(); });
    }
}

void Application::performStartActions()
{
    MainWindow* window = m_window.get();
    const bool smoke = m_options.smokeTest;
    // A file on the command line needs the editor, so it is shown even in panel mode; without a
    // file panel mode leaves it hidden.
    if (!(m_panelMode && m_options.file.isEmpty()))
        window->show();
    if (m_panelRequested && !m_desktop->supportsPanel()) {
        window->statusBar()->showMessage(translated("Das Aufnahmepanel ist auf dieser Plattform noch nicht verfügbar. "
                                                    "Der Editor bleibt geöffnet."));
    }
    if (m_options.testCard || smoke)
        window->showTestCard();
    if (!m_options.file.isEmpty()) {
        // Made absolute here, as for a forwarded request: the project path,
        // the recent files and the archive link outlive this working directory.
        window->loadImage(QFileInfo(m_options.file).absoluteFilePath(), false);
    } else if (!m_panelMode && !m_options.testCard && !smoke) {
        // Offered only in a plain start. With a file or a test card the editor already has
        // content, and in panel mode the offer waits for offerRecoveryOnce().
        QTimer::singleShot(0, window, &MainWindow::offerRecovery);
    }
    if (m_options.capture && !smoke)
        QTimer::singleShot(1000, window, &MainWindow::startCapture);
    if (smoke)
        QTimer::singleShot(250, window, [window] { runSmokeTest(*window); });
}

// --- Procedures ---------------------------------------------------------------

QString Application::presentCapturePanel(QWidget* widget, QScreen* screen, PanelEdge edge, double offset)
{
    return m_desktop->presentPanel(widget, screen, edge, offset);
}

bool Application::acceptsOpenRequests() const
{
    // The window is tested first, because this runs as a callback of the desktop object, which
    // outlives the window in the destructor. Any open modal dialog also refuses, so a document is
    // not swapped beneath it.
    return m_window && !m_window->isBusy() && !m_window->replaceConfirmationOpen() && !m_window->isClosing()
        && !m_window->quitPending() && QApplication::activeModalWidget() == nullptr;
}

// States in which a recovery question would disturb: content is already open, work or a capture is
// running, or another dialog waits for an answer.
bool Application::recoveryOfferBlocked() const
{
    return m_window->hasImage() || m_window->videoMode() || m_window->isBusy() || capturing()
        || QApplication::activeModalWidget() != nullptr;
}

void Application::offerRecoveryOnce()
{
    if (!m_recoveryOfferPending || recoveryOfferBlocked())
        return;
    // Cleared before the timer fires, so a second call in between does not queue a second dialog.
    m_recoveryOfferPending = false;
    QTimer::singleShot(0, m_window.get(), [this] {
        // The state can have changed since the timer was set, for example through a file that was
        // opened. The offer is then put back and waits for the next occasion.
        if (recoveryOfferBlocked()) {
            m_recoveryOfferPending = true;
            return;
        }
        m_window->offerRecovery();
    });
}

void Application::handleActivation(const QString& command, const QString& path)
{
    // A capture request returns at once, so the editor is not brought to the front and into the
    // picture.
    if (command == QLatin1String("capture")) {
        m_window->startCapture();
        return;
    }
    // Without a panel object the command falls through, and the request shows the editor instead.
    if (command == QLatin1String("panel") && m_panel) {
        m_blackboxAutostart->arm();
        m_panel->setPanelEnabled(true);
        m_panel->showDocked();
        return;
    }
    m_window->cancelOrShowEditor();
    if (command == QLatin1String("open"))
        m_window->loadImage(path, false);
    else
        offerRecoveryOnce();
    // The empty string means that no activation token came with the request, unlike in
    // handleShortcutActivation().
    m_desktop->activateWindow(m_window.get(), QString());
}

void Application::handleShortcutActivation(const QString& actionId, const QString& activationToken)
{
    // Showing or cancelling is the shortcut menu's; here the window that
    // should have the focus is activated with the desktop's token.
    if (actionId != QLatin1String("show-editor"))
        return;
    const QString token = activationToken;
    // Deferred, so the other handlers of the same shortcut signal have finished before the focus
    // is decided.
    QTimer::singleShot(0, m_window.get(), [this, token] {
        offerRecoveryOnce();
        // A modal dialog blocks input to the window behind it, so the dialog gets the focus if
        // there is one.
        QWidget* modal = QApplication::activeModalWidget();
        m_desktop->activateWindow(modal ? modal : m_window.get(), token);
    });
}

// Never restart when the autostart entry will start the program anyway. Without a provider, or
// with the entry off, the session manager may bring back a program that was running.
QSessionManager::RestartHint Application::restartHintFor(const AutostartProvider* provider)
{
    return provider && provider->status().enabled ? QSessionManager::RestartNever
                                                  : QSessionManager::RestartIfRunning;
}

void Application::applyRestartHint(QSessionManager& manager)
{
    manager.setRestartHint(restartHintFor(m_restartHintSource.get()));
}

// Runs once, 700 ms after a start in panel mode. It does nothing if the panel works or the editor
// is visible, and equally if the window is closing or hidden on purpose for a capture.
void Application::panelFallback()
{
    // A panel that could not be presented never leaves the user without a
    // window.
    if ((m_panel && m_panel->isOperational()) || m_window->isVisible() || capturing() || m_window->isClosing()
        || m_window->hiddenForCapture())
        return;
    qCWarning(shellLog) << "the capture panel could not be presented; showing the editor window instead";
    m_window->cancelOrShowEditor();
    offerRecoveryOnce();
}

void Application::endSession(int signalNumber)
{
    // A repeated signal must not start a second timer and a second shutdown, so only the first
    // call gets through.
    if (!m_window || m_sessionEnding)
        return;
    m_sessionEnding = true;
    std::fprintf(stderr, "{\"event\":\"session-end\",\"signal\":%d}\n", signalNumber);
    // A child that does not stop cannot hold the session's end back.
    auto* bound = new QTimer(this);
    bound->setSingleShot(true);
    // The counter lives in the mutable lambda and so survives from one timeout to the next. With n
    // allowed extensions the longest wait is n + 1 times sessionEndBoundMs.
    connect(bound, &QTimer::timeout, this, [this, bound, extended = 0]() mutable {
        // Asked afresh at each timeout. More time is given only if the archive is the sole entry;
        // if anything else waits beside it, the end is forced now.
        const QStringList waiting = m_window->quitWaitsFor();
        // A capture still being copied into the archive is work of our own
        // that ends by itself (a busy disk can hold its flush for many
        // seconds), and the way out waits for it anyway: it gets more time,
        // within a bound of its own.
        if (waiting == QStringList{QStringLiteral("archive")} && extended < sessionEndArchiveExtensions) {
            ++extended;
            bound->start(sessionEndBoundMs);
            return;
        }
        // What held the end back, for whoever looks into it.
        const QJsonObject line{{QStringLiteral("event"), QStringLiteral("session-end-timeout")},
                               {QStringLiteral("waiting"), QJsonArray::fromStringList(waiting)}};
        std::fprintf(stderr, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stderr);
        // Leaves the event loop with an error status, so a forced end can be told apart from a
        // normal one.
        QCoreApplication::exit(1);
    });
    // Started before endSession(), so the limit already runs if that call opens an event loop of
    // its own.
    bound->start(sessionEndBoundMs);
    m_window->endSession();
}

// --- State-driven updates -----------------------------------------------------

bool Application::capturing() const
{
    // Either source is enough: the flag holds what the window last signalled, and the direct
    // question covers a capture that the signal does not reflect.
    return m_captureUiActive || m_window->captureInProgress();
}

void Application::updateReplayEditorBusy()
{
    m_controller->otherRecordingBusy =
        shellrules::replayEditorBusy(capturing(), m_window->stillCaptureDuringGame(), m_window->isBusy());
}

void Application::updateStillImageCapture()
{
    // The controller may have no environment, and then there is nobody to tell.
    if (GamingEnvironment* environment = m_controller->environment)
        environment->setStillImageCaptureActive(
            shellrules::stillImageCaptureActive(capturing(), m_window->stillCaptureDuringGame()));
}

void Application::updatePanelSuppressed()
{
    // Reached through connections made in createCapturePanel() with the panel as context, so
    // m_panel is set here; a call from elsewhere would need a null check. The same holds for
    // updatePanelBusy().
    m_panel->setSuspended(shellrules::panelSuppressed(capturing(), m_controller->gameActive, m_controller->blackbox));
}

void Application::updatePanelBusy()
{
    m_panel->setBusy(shellrules::panelBusy(m_window->isBusy(), m_controller->active(), m_controller->blackbox));
}

void Application::updateRecoveryAction()
{
    // Looks in the recovery folder of the data directory: with /data as data directory that is
    // /data/recovery.
    m_recoveryAction->setEnabled(shellrules::recoveryActionEnabled(
        m_window->isBusy(), capturing(), QDir(m_options.dataDirectory).filePath(QStringLiteral("recovery"))));
}

} // namespace glimmora

#include "moc_application.cpp"
