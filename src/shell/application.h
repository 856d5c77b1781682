#pragma once

#include "app/paneledge.h"

#include <QObject>
#include <QSessionManager>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QScreen;
class QWidget;

namespace glimmora {

class AutostartProvider;
class BlackboxAutostart;
class CaptureArchive;
class CapturePanel;
class CaptureService;
class CredentialStore;
class DesktopIntegration;
class EmailComposer;
class GamingAudioFeedback;
class GamingController;
class GamingEnvironment;
class GamingPanel;
class GamingRecordingService;
class GlobalShortcutService;
class MainWindow;
class QuitSignals;
class ReplaySession;

// How the program makes the services it does not own the code of. The
// program passes the desktop's real ones; tests pass fakes. Each is called
// once, in the order of the members.
struct PlatformFactories
{
    std::function<std::unique_ptr<CaptureService>()> captureService;
    std::function<std::unique_ptr<GlobalShortcutService>()> shortcutService;
    std::function<std::unique_ptr<DesktopIntegration>()> desktopIntegration;
    std::function<std::shared_ptr<AutostartProvider>()> autostart;
    std::function<std::unique_ptr<GamingRecordingService>()> gamingRecorder;
    std::function<std::unique_ptr<GamingEnvironment>()> gamingEnvironment;
    std::function<std::unique_ptr<CredentialStore>()> credentialStore;
    std::function<std::unique_ptr<EmailComposer>()> emailComposer;
};

// What the command line and the session manager asked for.
struct StartOptions
{
    QString dataDirectory;
    QString file; // the first file argument as given, or empty
    bool smokeTest = false;
    bool testCard = false;
    bool capture = false;
    bool panel = false;
    bool sessionRestored = false;
};

// The running program: every service and window, their wiring, the small
// procedures the services are handed (panel presentation, activation
// requests, the held-back recovery offer, the session manager's restart
// hint) and the order in which it all goes again. `main` makes one after
// parsing the command line and holds the single-instance lock around it.
class Application : public QObject
{
    Q_OBJECT

public:
    // Makes the platform services (capture, shortcuts, desktop, autostart,
    // replay recorder and game environment), answers the session manager
    // and decides whether this is a panel-mode start.
    Application(StartOptions options, PlatformFactories factories, QObject* parent = nullptr);
    // Everything goes in the reverse order of its making: the panel first,
    // the capture service last.
    ~Application() override;

    bool panelRequested() const { return m_panelRequested; }
    bool panelMode() const { return m_panelMode; }

    // Another instance holds the lock: hands it the request this start
    // stands for. 0 when it took it; otherwise the user is told to use the
    // open window, and 1.
    int forwardToRunningInstance();

    // Makes the archive, the editor, the replay recorder and the capture
    // panel, wires them and carries out the start-up actions (show the
    // editor, test card, file, recovery offer, capture, smoke test). The
    // event loop is the caller's.
    void start();

    // A desktop session or terminal ends the program: the same quit as the
    // editor's, asking nothing, bounded by `boundMs`.
    void endSession(int signalNumber);
    static constexpr int sessionEndBoundMs = 20000;
    // Further bounds of the same length while only an archive write is left.
    static constexpr int sessionEndArchiveExtensions = 2;

    // --- Procedures handed to the services ---------------------------------

    QString presentCapturePanel(QWidget* widget, QScreen* screen, PanelEdge edge, double offset);
    bool acceptsOpenRequests() const;
    void offerRecoveryOnce();
    void handleActivation(const QString& command, const QString& path);
    void handleShortcutActivation(const QString& actionId, const QString& activationToken);
    void applyRestartHint(QSessionManager& manager);
    // The restart hint for an autostart entry in `provider`'s state.
    static QSessionManager::RestartHint restartHintFor(const AutostartProvider* provider);
    void panelFallback();

    // --- What the tests look at ------------------------------------------

    MainWindow* mainWindow() const { return m_window.get(); }
    CapturePanel* capturePanel() const { return m_panel.get(); }
    GamingController* replayController() const { return m_controller.get(); }
    ReplaySession* replaySession() const { return m_session.get(); }
    GamingPanel* gamingPanel() const { return m_gamingPanel.get(); }
    BlackboxAutostart* blackboxAutostart() const { return m_blackboxAutostart.get(); }
    DesktopIntegration* desktopIntegration() const { return m_desktop.get(); }
    CaptureService* captureService() const { return m_capture.get(); }
    GlobalShortcutService* shortcutService() const { return m_shortcuts.get(); }
    QAction* panelEnabledAction() const { return m_panelEnabledAction; }
    QAction* recoveryAction() const { return m_recoveryAction; }
    bool recoveryOfferPending() const { return m_recoveryOfferPending; }
    void setRecoveryOfferPending(bool pending) { m_recoveryOfferPending = pending; }

private:
    void wireReplay();
    void wireBlackboxAutostart();
    void createCapturePanel();
    void buildPanelMenu();
    void startActivation();
    void performStartActions();
    bool capturing() const;
    void updateReplayEditorBusy();
    void updateStillImageCapture();
    void updatePanelSuppressed();
    void updatePanelBusy();
    void updateRecoveryAction();
    bool recoveryOfferBlocked() const;

    StartOptions m_options;
    PlatformFactories m_factories;
    bool m_panelRequested = false;
    bool m_panelMode = false;
    bool m_recoveryOfferPending = false;
    bool m_captureUiActive = false;

    // Objects in the order they are made; destroyed in the reverse order.
    std::unique_ptr<CaptureService> m_capture;
    std::unique_ptr<GlobalShortcutService> m_shortcuts;
    std::unique_ptr<DesktopIntegration> m_desktop;
    // The session manager's answers read the autostart entry through it.
    std::shared_ptr<AutostartProvider> m_restartHintSource;
    std::shared_ptr<AutostartProvider> m_autostart;
    std::unique_ptr<GamingRecordingService> m_gamingRecorder;
    std::unique_ptr<GamingEnvironment> m_gamingEnvironment;
    std::unique_ptr<CaptureArchive> m_archive;
    std::unique_ptr<CredentialStore> m_credentials;
    std::unique_ptr<EmailComposer> m_emailComposer;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<GamingController> m_controller;
    std::unique_ptr<GamingAudioFeedback> m_feedback;
    std::unique_ptr<ReplaySession> m_session;
    std::unique_ptr<GamingPanel> m_gamingPanel;
    // Holds the replay-buffer autostart's retry timer.
    std::unique_ptr<BlackboxAutostart> m_blackboxAutostart;
    std::unique_ptr<CapturePanel> m_panel;
    QAction* m_panelEnabledAction = nullptr;
    QAction* m_recoveryAction = nullptr;
    bool m_sessionEnding = false;
};

} // namespace glimmora
