#include "app/autostart.h"
#include "app/editortheme.h"
#include "app/mediabackend.h"
#include "app/quitsignals.h"
#include "app/settings.h"
#include "shell/application.h"
#include "app/startup.h"
#include "app/translations.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxdesktopintegration.h"
#include "platform/linux/linuxgamingenvironment.h"
#include "platform/linux/linuxgamingrecordingservice.h"
#include "platform/linux/portalemailcomposer.h"
#include "platform/linux/portalglobalshortcutservice.h"
#include "share/credentialstore.h"
#include "shell/shelllog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace glimmora;

namespace {

#ifdef __GLIBC__
// Blocks of this size and larger (a quarter of a 1080p frame) come from the
// system and go back to it when freed.
constexpr int mmapThreshold = 2 * 1024 * 1024;
#endif

// The texts of the start, in the context the catalogue keeps them in; a
// class of its own lets the catalogue tools see that.
struct StartText {
    Q_DECLARE_TR_FUNCTIONS(QObject)
};

// The smoke test runs against a profile of its own so that it never touches
// the user's settings, data or running instance.
std::unique_ptr<QTemporaryDir> prepareSmokeProfile()
{
    auto profile = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/glimmora-smoke-XXXXXX"));
    const auto fail = [&profile] {
        qCCritical(shellLog, "Cannot create an isolated smoke-test profile.");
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

// The desktop's own services, as the program uses them on KDE Plasma.
PlatformFactories linuxPlatform()
{
    PlatformFactories factories;
    factories.captureService = [] { return std::make_unique<LinuxCaptureService>(); };
    factories.shortcutService = [] { return std::make_unique<PortalGlobalShortcutService>(); };
    factories.desktopIntegration = [] { return std::make_unique<LinuxDesktopIntegration>(); };
    factories.autostart = []() -> std::shared_ptr<AutostartProvider> {
        return std::make_shared<AutostartService>(
            QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    };
    factories.gamingRecorder = [] { return std::make_unique<LinuxGamingRecordingService>(); };
    factories.gamingEnvironment = [] { return std::make_unique<LinuxGamingEnvironment>(); };
    factories.credentialStore = [] {
        return std::make_unique<KWalletCredentialStore>(QDBusConnection::sessionBus(),
                                                        QStringLiteral("org.kde.kwalletd6"),
                                                        QStringLiteral("/modules/kwalletd6"));
    };
    factories.emailComposer = [] {
        return std::make_unique<PortalEmailComposer>(nullptr, QDBusConnection::sessionBus(),
                                                     QStringLiteral("org.freedesktop.portal.Desktop"), QString());
    };
    return factories;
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
    parser.setApplicationDescription(StartText::tr("Glimmora – Bildschirmaufnahmen, Bildbearbeitung und Videoschnitt"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption testCardOption(QStringLiteral("test-card"),
                                            StartText::tr("Eigenes neutrales Testbild zeigen."));
    const QCommandLineOption captureOption(QStringLiteral("capture"),
                                           StartText::tr("Nach Start den gewählten Aufnahmemodus öffnen."));
    const QCommandLineOption panelOption(QStringLiteral("panel"), StartText::tr("Nur das Aufnahmepanel starten."));
    const QCommandLineOption smokeOption(QStringLiteral("smoke-test"),
                                         StartText::tr("Fenster und Bildanzeige prüfen und beenden (keine Aufnahme)."));
    parser.addOption(testCardOption);
    parser.addOption(captureOption);
    parser.addOption(panelOption);
    parser.addOption(smokeOption);
    parser.addPositionalArgument(QStringLiteral("file"), StartText::tr("Bild, Glimmora-Projekt oder Video öffnen."),
                                 QStringLiteral("[file]"));
    if (const auto code = handleParserOutcome(parser, parser.parse(QCoreApplication::arguments())))
        return *code;

    StartOptions options;
    options.smokeTest = smokeScan && parser.isSet(smokeOption);
    options.testCard = parser.isSet(testCardOption);
    options.capture = parser.isSet(captureOption);
    options.panel = parser.isSet(panelOption);
    options.sessionRestored = app.isSessionRestored();
    const QStringList files = parser.positionalArguments();
    options.file = files.isEmpty() ? QString() : files.constFirst();
    options.dataDirectory = profile ? profile->filePath(QStringLiteral("data"))
                                    : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ensureDataDirectory(options.dataDirectory);
    // Released when it goes, after everything the application made.
    QLockFile lock(options.dataDirectory + QStringLiteral("/instance.lock"));

    Application application(options, linuxPlatform());

    if (!options.smokeTest && !lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            // Not another instance: the lock itself cannot be taken, so say why.
            const QString reason = lock.error() == QLockFile::PermissionError
                ? StartText::tr("Keine Schreibrechte im Datenordner %1.")
                      .arg(QDir::toNativeSeparators(options.dataDirectory))
                : StartText::tr("Die Sperrdatei im Datenordner %1 kann nicht angelegt werden.")
                      .arg(QDir::toNativeSeparators(options.dataDirectory));
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            // The folder's name is the user's: shown as it is.
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Glimmora"), reason);
            box.setTextFormat(Qt::PlainText);
            box.exec();
            return 1;
        }
        return application.forwardToRunningInstance();
    }

    application.start();
    // The session's end (and a terminal's interrupt) takes the program's
    // own quit instead of killing it mid-write.
    std::optional<QuitSignals> quitSignals;
    if (!options.smokeTest) {
        quitSignals.emplace();
        QObject::connect(&*quitSignals, &QuitSignals::received, &application, &Application::endSession);
    }
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // glibc raises its threshold for serving a block from its own heap up to
    // the size of each large block freed; after one picture-sized block the
    // heap then serves and keeps pictures, and what they leave free stays
    // with the program. A fixed threshold gives every picture-sized block
    // back to the system when it is freed.
    mallopt(M_MMAP_THRESHOLD, mmapThreshold);
#endif
    chooseMediaBackend();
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
