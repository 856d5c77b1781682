#include "app/autostart.h"
#include "archive/capturearchive.h"
#include "capture/capturepanel.h"
#include "app/editortheme.h"
#include "app/settings.h"
#include "app/settingskeys.h"
#include "app/startup.h"
#include "app/translations.h"
#include "editor/mainwindow.h"
#include "editor/shortcutsettings.h"
#include "gaming/blackboxautostart.h"
#include "gaming/gamingaudiofeedback.h"
#include "gaming/gamingcontroller.h"
#include "gaming/gamingpanel.h"
#include "gaming/replaysession.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxdesktopintegration.h"
#include "platform/linux/linuxgamingenvironment.h"
#include "platform/linux/linuxgamingrecordingservice.h"
#include "platform/linux/portalemailcomposer.h"
#include "platform/linux/portalglobalshortcutservice.h"
#include "share/credentialstore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QSessionManager>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace glimmora;

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// The smoke test runs against a profile of its own so that it never touches
// the user's settings, data or running instance.
std::unique_ptr<QTemporaryDir> prepareSmokeProfile()
{
    auto profile = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/glimmora-smoke-XXXXXX"));
    const auto fail = [&profile] {
        qCritical("Cannot create an isolated smoke-test profile.");
        if (profile->isValid())
            profile->remove();
        return nullptr;
    };
    if (!profile->isValid())
        return fail();
    if (!qputenv("XDG_DATA_HOME", profile->filePath(QStringLiteral("data")).toUtf8())
        || !qputenv("XDG_CONFIG_HOME", profile->filePath(QStringLiteral("config")).toUtf8())
        || !qputenv("XDG_CACHE_HOME", profile->filePath(QStringLiteral("cache")).toUtf8()))
        return fail();
    QStandardPaths::setTestModeEnabled(true);
    isolateSettings(profile->path());
    return profile;
}

// Creates the data directory (private to the user) when it does not exist.
void ensureDataDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return;
    QDir().mkpath(info.absolutePath());
    QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Qt's own texts and exit codes for help, version and rejected arguments,
// without Qt ending the process, so the smoke-test profile is still removed.
std::optional<int> handleParserOutcome(QCommandLineParser& parser, bool parsed)
{
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                     qPrintable(parser.errorText()));
        return EXIT_FAILURE;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return EXIT_SUCCESS;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return EXIT_SUCCESS;
    }
    return std::nullopt;
}

// The checks of the real window: the document holds the 800 x 500 test card
// and the window can be drawn.
void runSmokeTest(MainWindow& window)
{
    const bool cardShown = window.hasImage() && window.documentState().baseImage.size() == QSize(800, 500);
    const bool drawn = cardShown && !window.grab().isNull();
    QCoreApplication::exit(drawn ? 0 : 1);
}

int run(int& argc, char** argv, bool smokeScan, QTemporaryDir* profile)
{
    QApplication app(argc, argv);
    applySettingsIdentity();
    QApplication::setApplicationVersion(QStringLiteral(GLIMMORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("glimmora"));
    registerEditorResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/branding/glimmora-3d.png")));
    initializeTranslations(app);
    QImageReader::setAllocationLimit(256);

    QCommandLineParser parser;
    parser.setApplicationDescription(translated("Glimmora – Bildschirmaufnahmen, Bildbearbeitung und Videoschnitt"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption testCardOption(QStringLiteral("test-card"),
                                            QStringLiteral("Eigenes neutrales Testbild zeigen."));
    const QCommandLineOption captureOption(QStringLiteral("capture"),
                                           translated("Nach Start den gewählten Aufnahmemodus öffnen."));
    const QCommandLineOption panelOption(QStringLiteral("panel"), translated("Nur das Aufnahmepanel starten."));
    const QCommandLineOption smokeOption(QStringLiteral("smoke-test"),
                                         translated("Fenster und Bildanzeige prüfen und beenden (keine Aufnahme)."));
    parser.addOption(testCardOption);
    parser.addOption(captureOption);
    parser.addOption(panelOption);
    parser.addOption(smokeOption);
    parser.addPositionalArgument(QStringLiteral("file"), translated("Bild, Glimmora-Projekt oder Video öffnen."),
                                 QStringLiteral("[file]"));
    if (const auto code = handleParserOutcome(parser, parser.parse(QCoreApplication::arguments())))
        return *code;

    const bool smoke = smokeScan && parser.isSet(smokeOption);
    const QStringList files = parser.positionalArguments();
    const QString file = files.isEmpty() ? QString() : files.constFirst();

    const QString dataDirectory = profile ? profile->filePath(QStringLiteral("data"))
                                          : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ensureDataDirectory(dataDirectory);
    QLockFile lock(dataDirectory + QStringLiteral("/instance.lock"));

    // The platform services, in the order the rest of start-up relies on;
    // they are destroyed in reverse order after everything that uses them.
    std::unique_ptr<CaptureService> capture = std::make_unique<LinuxCaptureService>();
    std::unique_ptr<GlobalShortcutService> shortcuts = std::make_unique<PortalGlobalShortcutService>();
    std::unique_ptr<DesktopIntegration> desktop = std::make_unique<LinuxDesktopIntegration>();
    std::shared_ptr<AutostartProvider> autostart = std::make_shared<AutostartService>(
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    std::unique_ptr<GamingRecordingService> replayRecorder = std::make_unique<LinuxGamingRecordingService>();
    std::unique_ptr<GamingEnvironment> gamingEnvironment = std::make_unique<LinuxGamingEnvironment>();

    // With the autostart entry on, the entry starts the program at login, so
    // the session manager must not restart it a second time.
    const std::weak_ptr<AutostartProvider> restartHintSource = autostart;
    const auto applyRestartHint = [restartHintSource](QSessionManager& manager) {
        const auto provider = restartHintSource.lock();
        manager.setRestartHint(provider && provider->status().enabled ? QSessionManager::RestartNever
                                                                      : QSessionManager::RestartIfRunning);
    };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, applyRestartHint);
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app, applyRestartHint);

    const bool panelRequested = parser.isSet(panelOption)
        || (app.isSessionRestored() && autostart->status().enabled);
    const bool panelMode = panelRequested && desktop->supportsPanel() && !smoke;

    if (!smoke && !lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            // Not another instance: the lock itself cannot be taken, so say why.
            const QString reason = lock.error() == QLockFile::PermissionError
                ? translated("Keine Schreibrechte im Datenordner %1.").arg(QDir::toNativeSeparators(dataDirectory))
                : translated("Die Sperrdatei im Datenordner %1 kann nicht angelegt werden.")
                      .arg(QDir::toNativeSeparators(dataDirectory));
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            QMessageBox::critical(nullptr, QStringLiteral("Glimmora"), reason);
            return 1;
        }
        const ForwardRequest request = chooseForwardRequest(file, parser.isSet(captureOption), panelRequested);
        const bool delivered = request.command == QLatin1String("panel")
            ? desktop->forwardPanelWithStartupRetry(dataDirectory, 2000)
            : desktop->forward(dataDirectory, request.command, request.path);
        if (delivered)
            return 0;
        QMessageBox::information(nullptr, QStringLiteral("Glimmora"),
                                 translated("Glimmora ist bereits geöffnet. Bitte das vorhandene Fenster verwenden."),
                                 QMessageBox::Ok);
        return 1;
    }

    // The smoke test leaves the desktop's decoration settings alone.
    const WindowDecorationResult decoration = desktop->prepareWindowDecoration(smoke);
    // Opened only once this instance holds the lock: opening the archive
    // clears interrupted writes, which another running instance may own.
    CaptureArchive archive(QDir(dataDirectory).filePath(QStringLiteral("archive")));
    std::unique_ptr<CredentialStore> credentials = std::make_unique<KWalletCredentialStore>(
        QDBusConnection::sessionBus(), QStringLiteral("org.kde.kwalletd6"), QStringLiteral("/modules/kwalletd6"));
    std::unique_ptr<EmailComposer> emailComposer = std::make_unique<PortalEmailComposer>(
        nullptr, QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.Desktop"), QString());
    MainWindow window(*capture, nullptr, &archive, nullptr, desktop.get(), autostart, dataDirectory);
    window.setCredentialStore(credentials.get());
    window.setEmailComposer(emailComposer.get());
    // Without the desktop's own title bar the editor draws its own chrome.
    window.setWindowFlag(Qt::FramelessWindowHint, !decoration.active);
    window.setProperty("nativeWindowDecorationActive", decoration.active);
    window.setProperty("windowDecorationStatus", decoration.message);
    window.updateEditorHeaderGeometry();
    // The smoke test must not switch the user's global shortcuts on.
    installShortcutSettings(window, *shortcuts, !smoke);
    // The editor shortcut shows the editor (the shortcut menu does that);
    // here the window that should have the focus is activated with the
    // desktop's token for this press.
    DesktopIntegration* activator = desktop.get();
    QObject::connect(shortcuts.get(), &GlobalShortcutService::activationRequested, &window,
                     [&window, activator](const QString& actionId, const QString& token) {
                         if (actionId != QLatin1String("show-editor"))
                             return;
                         QTimer::singleShot(0, &window, [&window, activator, token] {
                             QWidget* modal = QApplication::activeModalWidget();
                             activator->activateWindow(modal ? modal : &window, token);
                         });
                     });
    // The replay recorder on its clip store, in its game environment (the
    // game window monitor and the save shortcut).
    GamingController replay(replayRecorder.get(), gamingEnvironment.get(), &archive,
                            QDir(dataDirectory).filePath(QStringLiteral("gaming-clips")));
    ReplaySession replaySession(replay);
    // Heard in the game: a clip save begins, and the clip is in the archive.
    GamingAudioFeedback replayCues;
    QObject::connect(&replay, &GamingController::clipFeedbackStarted, &replayCues, &GamingAudioFeedback::playSaveStarted);
    QObject::connect(&replay, &GamingController::clipFeedbackCompleted, &replayCues,
                     &GamingAudioFeedback::playSaveCompleted);
    QObject::connect(&replaySession, &ReplaySession::resumeBlackbox, &window,
                     [&replaySession] { GamingPanel::startSavedBlackbox(replaySession); });
    QObject::connect(&replay, &GamingController::activeChanged, &window,
                     [&window, &replay](bool active) { window.setReplayState(active, active && replay.blackbox); });
    QObject::connect(&replay, &GamingController::busyForQuitChanged, &window, &MainWindow::setReplayBusyForQuit);
    QObject::connect(&window, &MainWindow::gamingStopRequested, &replaySession, &ReplaySession::shutdown);
    // The gaming-mode form, a window of its own.
    GamingPanel gamingPanel(replay, nullptr, &replaySession, false);

    // After a login start the stored blackbox starts by itself once the
    // editor and the recorder allow it.
    const bool blackboxWanted = !smoke && readSetting(keys::blackboxAutostart) && autostart->status().enabled;
    BlackboxAutostart blackboxAutostart(
        replaySession, [&window] { return window.isBusy() || window.captureInProgress(); }, blackboxWanted,
        panelMode);
    if (blackboxWanted) {
        BlackboxAutostart* pending = &blackboxAutostart;
        QObject::connect(&replay, &GamingController::statusChanged, pending, &BlackboxAutostart::attempt);
        QObject::connect(&window, &MainWindow::busyChanged, pending, &BlackboxAutostart::attempt);
        QObject::connect(&window, &MainWindow::captureUiActiveChanged, pending, &BlackboxAutostart::attempt);
        QObject::connect(&window, &MainWindow::gamingStopRequested, pending, &BlackboxAutostart::cancel);
        QObject::connect(&window, &MainWindow::settingsChanged, pending, &BlackboxAutostart::reloadSettings);
        QObject::connect(pending, &BlackboxAutostart::optionsRefused, &window,
                         [&window](const QString& message) { window.statusBar()->showMessage(message); });
        blackboxAutostart.begin();
    }

    const auto acceptsOpenRequests = [] { return QApplication::activeModalWidget() == nullptr; };
    const auto handleActivation = [&](const QString& command, const QString& path) {
        if (command == QLatin1String("capture")) {
            window.startCapture();
            return;
        }
        if (command == QLatin1String("panel"))
            blackboxAutostart.arm();
        window.cancelOrShowEditor();
        if (command == QLatin1String("open"))
            window.loadImage(path, false);
        desktop->activateWindow(&window, QString());
    };

    if (!smoke) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&window, &MainWindow::shutdownAccepted, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        desktop->startActivation(dataDirectory);
        desktop->setFileAcceptance(acceptsOpenRequests);
        QObject::connect(desktop.get(), &DesktopIntegration::activationRequested, &window, handleActivation);
        if (panelMode) {
            // No docked panel is presented yet, so the editor must not stay
            // hidden: the fallback brings it back.
            QTimer::singleShot(700, &window, [&window] {
                if (!window.isVisible())
                    window.cancelOrShowEditor();
            });
        }
    }

    // The docked capture panel, where the desktop can show one. Its capture
    // and tool requests go to the editor's capture start, and the editor's
    // quick-tool notices come back to it.
    std::unique_ptr<CapturePanel> panel;
    if (!smoke && desktop->supportsPanel()) {
        panel = std::make_unique<CapturePanel>();
        DesktopIntegration* integration = desktop.get();
        panel->setPresenter([integration](QWidget* widget, QScreen* screen, PanelEdge edge, double offset) {
            return integration->presentPanel(widget, screen, edge, offset);
        });
        const auto applyCapabilities = [&panel](const CaptureCapabilities& record) {
            panel->setColorPickAvailable(record.colorPick == CaptureAvailability::Available);
            panel->setToolsAvailable(record.measure == CaptureAvailability::Available);
        };
        applyCapabilities(capture->capabilities());
        QObject::connect(capture.get(), &CaptureService::capabilitiesChanged, panel.get(), applyCapabilities);
        QObject::connect(desktop.get(), &DesktopIntegration::panelAvailabilityChanged, panel.get(),
                         &CapturePanel::showDocked);
        QObject::connect(panel.get(), &CapturePanel::editorRequested, &window, &MainWindow::cancelOrShowEditor);
        QObject::connect(panel.get(), &CapturePanel::captureRequested, &window, &MainWindow::startPanelCapture);
        QObject::connect(panel.get(), &CapturePanel::colorPickRequested, &window, &MainWindow::startColorPick);
        QObject::connect(panel.get(), &CapturePanel::measureRequested, &window, &MainWindow::startMeasure);
        QObject::connect(panel.get(), &CapturePanel::directOcrRequested, &window, &MainWindow::startDirectOcr);
        QObject::connect(&window, &MainWindow::quickToolMessage, panel.get(), &CapturePanel::showNotification);
        QObject::connect(panel.get(), &CapturePanel::quitRequested, &window, &MainWindow::requestQuit);
        QObject::connect(panel.get(), &CapturePanel::gamingRequested, &gamingPanel, [&gamingPanel] {
            gamingPanel.show();
            gamingPanel.raise();
            gamingPanel.activateWindow();
        });
        QObject::connect(&blackboxAutostart, &BlackboxAutostart::optionsRefused, panel.get(),
                         &CapturePanel::showNotification);
    }

    if (!(panelMode && file.isEmpty()))
        window.show();
    if (panelRequested && !desktop->supportsPanel()) {
        window.statusBar()->showMessage(translated("Das Aufnahmepanel ist auf dieser Plattform noch nicht verfügbar. "
                                                   "Der Editor bleibt geöffnet."));
    }
    if (parser.isSet(testCardOption) || smoke)
        window.showTestCard();
    if (!file.isEmpty()) {
        // Made absolute here, as for a forwarded request: the project path,
        // the recent files and the archive link outlive this working directory.
        window.loadImage(QFileInfo(file).absoluteFilePath(), false);
    } else if (!panelMode && !parser.isSet(testCardOption) && !smoke) {
        QTimer::singleShot(0, &window, [&window] { window.offerRecovery(); });
    }
    if (smoke)
        QTimer::singleShot(250, &app, [&window] { runSmokeTest(window); });
    else if (parser.isSet(captureOption))
        QTimer::singleShot(1000, &window, &MainWindow::startCapture);

    // Locals go in reverse order of creation: the window before the desktop
    // integration, the lock (releasing "instance.lock") after both.
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt Multimedia's FFmpeg back end of this Qt crashes without an audio
    // device and seeks differently; the editor's playback is made for
    // GStreamer. A back end chosen by the user stays.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    const bool smokeScan = scanForSmokeTest(argc, argv);
    std::unique_ptr<QTemporaryDir> profile;
    if (smokeScan) {
        profile = prepareSmokeProfile();
        if (!profile)
            return 1;
    }
    const int code = run(argc, argv, smokeScan, profile.get());
    // The throw-away profile goes last, after every object that wrote to it.
    profile.reset();
    return code;
}
