/*
 * Runs a replay session as a chain of signals between recording service and environment. start()
 * checks the request and asks the service to prepare; onPrepared() arms the environment, and
 * recording begins in onArmed() for blackbox or in beginGame() once a matching game window is
 * reported. A screenshot interruption moves a gaming session through Pausing, Paused and Resuming,
 * after which beginGame() runs again. stop() ends a session at once or, with the service busy,
 * leaves the end to onCompleted(). m_sessionRequested, m_stopping and m_phase let handlers tell
 * late signals from current ones.
 */
#include "gaming/gamingcontroller.h"

#include "archive/capturearchive.h"
#include "gaming/gamingenvironment.h"
#include "gaming/gamingrecordingservice.h"
#include "gaming/gaminglog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace glimmora {

namespace {

constexpr int minMinutes = 1;
constexpr int maxMinutes = 30;
// A game window may sit this many pixels off the approved monitor's edges.
constexpr int edgeTolerance = 1;

// Compares all four edges, so a window of the right size in the wrong place fails too. On a
// monitor from 0 to 1919, a window shifted to 1 to 1920 passes and one shifted to 2 to 1921 fails.
bool edgesMatch(const QRect& window, const QRect& monitor)
{
    return qAbs(window.left() - monitor.left()) <= edgeTolerance
        && qAbs(window.top() - monitor.top()) <= edgeTolerance
        && qAbs(window.right() - monitor.right()) <= edgeTolerance
        && qAbs(window.bottom() - monitor.bottom()) <= edgeTolerance;
}

} // namespace

GamingController::GamingController(GamingRecordingService* service, GamingEnvironment* environment,
                                   CaptureArchive* archive, QString clipDirectory, QObject* parent)
    : QObject(parent)
    , environment(environment)
    , m_service(service)
    , m_archive(archive)
    , m_clipDirectory(std::move(clipDirectory))
{
    loadJournal();
    connectServices();
}

GamingController::~GamingController() = default;

void GamingController::connectServices()
{
    // The archive's answers are handled even when the recorder or the environment is null. A
    // session needs both, and start() refuses it through available().
    if (m_archive) {
        connect(m_archive, &CaptureArchive::saved, this, &GamingController::onArchiveSaved);
        connect(m_archive, &CaptureArchive::failed, this, &GamingController::onArchiveFailed);
    }
    if (!m_service || !environment)
        return;
    GamingRecordingService* recorder = m_service;
    GamingEnvironment* surroundings = environment;
    connect(recorder, &GamingRecordingService::capabilitiesChanged, this, [this] { Q_EMIT statusChanged(detail()); });
    connect(recorder, &GamingRecordingService::prepared, this, &GamingController::onPrepared);
    connect(surroundings, &GamingEnvironment::armed, this, &GamingController::onArmed);
    connect(surroundings, &GamingEnvironment::gameStarted, this, &GamingController::onGameStarted);
    connect(surroundings, &GamingEnvironment::gameInterruptedForScreenshot, this, &GamingController::onInterrupted);
    connect(surroundings, &GamingEnvironment::gameRestoredAfterScreenshot, this, &GamingController::onRestored);
    connect(surroundings, &GamingEnvironment::gameEnded, this, [this](const QString& reason) {
        Q_EMIT statusChanged(reason);
        stop();
    });
    connect(surroundings, &GamingEnvironment::failed, this, [this](const QString& reason) {
        reportError(reason);
        stop();
    });
    connect(surroundings, &GamingEnvironment::saveRequested, this, &GamingController::saveClip);
    connect(recorder, &GamingRecordingService::recordingStarted, this, &GamingController::onRecordingStarted);
    connect(recorder, &GamingRecordingService::stateChanged, this, &GamingController::updateActive);
    connect(recorder, &GamingRecordingService::completed, this, &GamingController::onCompleted);
    connect(recorder, &GamingRecordingService::clipSaveStarted, this, &GamingController::onClipSaveStarted);
    connect(recorder, &GamingRecordingService::clipSaved, this, &GamingController::onClipSaved);
    // Neither service is ours; one that goes away must not leave a session
    // waiting for signals that can no longer come.
    connect(recorder, &QObject::destroyed, this, &GamingController::onServiceDestroyed);
    connect(surroundings, &QObject::destroyed, this, &GamingController::onEnvironmentDestroyed);
}

void GamingController::reportError(const QString& message)
{
    qCWarning(gamingLog) << "replay recording gave up:" << message;
    Q_EMIT errorOccurred(message);
    Q_EMIT statusChanged(message);
}

void GamingController::setGameActive(bool value)
{
    if (gameActive == value)
        return;
    gameActive = value;
    Q_EMIT gameActiveChanged(value);
}

// ---- State -------------------------------------------------------------------

bool GamingController::sessionBusy() const
{
    // m_sessionRequested keeps the session busy while it waits for a game or is paused with an
    // idle recorder, m_stopping covers the wait for the recorder's completion, and the state test
    // catches a recorder that is not idle for another reason.
    return m_sessionRequested || m_stopping || (m_service && m_service->state() != VideoRecordingState::Idle);
}

bool GamingController::active() const
{
    if (sessionBusy())
        return true;
    // A clip still being saved counts as active after the session itself has ended, and start()
    // refuses a new session until it is done.
    return std::any_of(clips.cbegin(), clips.cend(), [](const Clip& clip) { return clip.saving; });
}

void GamingController::updateActive()
{
    // Signals go out on changes only. The quit state covers more than activity: a clip that is
    // only being archived or verified gives active false but busy true. The last value is stored
    // before the signal, so a listener that calls back in does not get it twice.
    const bool nowActive = active();
    if (nowActive != m_lastActive) {
        m_lastActive = nowActive;
        Q_EMIT activeChanged(nowActive);
    }
    const bool busy = nowActive || std::any_of(clips.cbegin(), clips.cend(), [](const Clip& clip) {
        return clip.archiving || clip.verifying;
    });
    if (busy != m_lastBusyForQuit) {
        m_lastBusyForQuit = busy;
        Q_EMIT busyForQuitChanged(busy);
    }
}

bool GamingController::available() const
{
    return m_service && environment && m_archive && environment->available() && m_service->capabilities().available;
}

VideoRecordingCapabilities GamingController::capabilities() const
{
    return m_service ? m_service->capabilities() : VideoRecordingCapabilities{};
}

QString GamingController::detail() const
{
    if (!m_service || !environment)
        return tr("Gaming-Modus ist auf diesem System noch nicht verfügbar.");
    if (!environment->available())
        return environment->detail();
    const VideoRecordingCapabilities found = m_service->capabilities();
    if (!found.available)
        return found.detail;
    return tr("Zuerst den Spielmonitor und das Tastenkürzel freigeben, danach zum Vollbildspiel wechseln.");
}

void GamingController::refresh()
{
    if (m_service && !active())
        m_service->refreshCapabilities();
    Q_EMIT statusChanged(detail());
}

QString GamingController::mediaOptionsError(const GamingRecordingOptions& chosen) const
{
    const VideoRecordingCapabilities found = capabilities();
    if (chosen.cursor && !found.cursor)
        return tr("Mauszeiger ist nicht verfügbar. Bitte abwählen.");
    // The rows hold references into chosen and found, which both outlive the loop. QT_TR_NOOP only
    // marks the labels for translation; tr(source.label) looks them up when a message is built.
    const struct {
        bool wanted;
        bool offered;
        const QString& device;
        const QList<VideoDevice>& devices;
        bool defaultPresent;
        const char* label;
    } sources[] = {
        {chosen.systemAudio, found.systemAudio, chosen.systemAudioDevice, found.systemAudioDevices,
         found.defaultSystemAudio, QT_TR_NOOP("Systemton")},
        {chosen.microphone, found.microphone, chosen.microphoneDevice, found.microphones, found.defaultMicrophone,
         QT_TR_NOOP("Mikrofon")},
        {chosen.webcam, found.webcam, chosen.webcamDevice, found.webcams, found.defaultWebcam, QT_TR_NOOP("Webcam")},
    };
    for (const auto& source : sources) {
        if (!replaySourceUsable(source.wanted, source.offered, source.device, source.devices, source.defaultPresent))
            return tr("%1: Das gewählte Gerät ist nicht verfügbar. Bitte ein Gerät wählen oder die Quelle abwählen.")
                .arg(tr(source.label));
    }
    return {};
}

// ---- Session -----------------------------------------------------------------

void GamingController::start(int minutes, const QString& shortcut, const GamingRecordingOptions& chosen)
{
    // No session state is changed until all checks below have passed, so a refused start leaves
    // the former options and mode in place.
    if (active())
        return;
    if (!available()) {
        Q_EMIT statusChanged(detail());
        return;
    }
    if (otherRecordingBusy) {
        Q_EMIT statusChanged(tr("Bitte zuerst die laufende Aufnahme beenden."));
        return;
    }
    if (minutes < minMinutes || minutes > maxMinutes || shortcut.trimmed().isEmpty()) {
        Q_EMIT statusChanged(tr("Bitte einen Zeitraum und eine Taste wählen."));
        return;
    }
    if (const QString error = mediaOptionsError(chosen); !error.isEmpty()) {
        reportError(error);
        return;
    }
    // mkpath() also succeeds for a directory that exists. A symbolic link in its place is refused
    // before setPermissions(), which would change the link's target.
    if (!QDir().mkpath(m_clipDirectory) || QFileInfo(m_clipDirectory).isSymLink()) {
        Q_EMIT statusChanged(tr("Clipspeicher ist nicht verfügbar."));
        return;
    }
    QFile::setPermissions(m_clipDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!saveJournal()) {
        reportError(tr("Clipspeicher ist nicht verfügbar."));
        return;
    }

    m_options = chosen;
    // A first preparation runs without a set region or size; onRestored() fills both in on a copy
    // when a game comes back.
    m_options.region = QRect();
    m_options.outputSize = QSize(-1, -1);
    // 5 minutes become 300 seconds; the range check above limits this to 60 to 1800.
    m_options.bufferSeconds = minutes * 60;
    blackbox = chosen.blackbox;
    m_trigger = shortcut;
    // Set before prepare(), since onPrepared() stops the service again when no session is
    // requested.
    m_sessionRequested = true;
    m_stopping = false;
    updateActive();
    Q_EMIT statusChanged(blackbox ? tr("Blackbox-Fensteraufnahme wird vorbereitet …") : tr("Spielmonitor freigeben …"));
    m_service->prepare(m_options);
}

void GamingController::onPrepared()
{
    if (!m_sessionRequested || m_stopping) {
        if (m_service)
            m_service->stop();
        return;
    }
    // The first preparation of a session goes on to the shortcut. A pause does not release the
    // shortcut, so arming is skipped when resuming.
    if (m_phase != Resuming) {
        Q_EMIT statusChanged(tr("Tastenkürzel freigeben …"));
        if (!environment)
            return;
        if (blackbox)
            environment->armBlackbox(m_trigger);
        else
            environment->arm(m_trigger);
        return;
    }
    if (!otherRecordingBusy && environment && environment->confirmScreenshotRecovery()) {
        m_phase = NoPhase;
        beginGame(m_window);
        return;
    }
    // Recovery is not possible now. Going back to Pausing makes onCompleted() settle in Paused,
    // from where the next restored signal can try again.
    m_phase = Pausing;
    if (m_service)
        m_service->stop();
}

void GamingController::onArmed(const QString& actualTrigger)
{
    if (!m_sessionRequested || m_stopping) {
        if (environment)
            environment->disarm();
        return;
    }
    if (!blackbox) {
        Q_EMIT statusChanged(tr("Zum Vollbildspiel wechseln. Clip speichern: %1").arg(actualTrigger));
        return;
    }
    if (otherRecordingBusy) {
        stop();
        return;
    }
    setGameActive(true);
    if (m_service)
        m_service->start();
}

void GamingController::onGameStarted(const GamingWindow& found)
{
    // Ignored while a game is active; during a pause m_phase is set and the return goes through
    // onRestored().
    if (m_sessionRequested && !m_stopping && !gameActive && !blackbox && m_phase == NoPhase)
        beginGame(found);
}

void GamingController::beginGame(const GamingWindow& found)
{
    if (otherRecordingBusy) {
        Q_EMIT statusChanged(tr("Eine andere Aufnahme läuft bereits."));
        stop();
        return;
    }
    if (!m_service)
        return;
    // Takes the smallest whole-pixel rectangle around the window: 0.4 to 1919.6 becomes 0 to 1920.
    // The edges get the tolerance of edgesMatch(), but the output size must be equal.
    const QRect aligned = found.geometry.toAlignedRect();
    if (edgesMatch(aligned, m_service->preparedRegion()) && m_service->preparedOutputSize() == found.outputSize) {
        setGameActive(true);
        m_service->start();
        return;
    }
    reportError(tr("Das Spiel liegt nicht auf dem freigegebenen Monitor. Bitte neu starten und den Spielmonitor "
                   "wählen."));
    stop();
}

void GamingController::onRecordingStarted()
{
    if (blackbox)
        Q_EMIT statusChanged(tr("Blackbox läuft. %1 speichert den letzten Rückblick.").arg(m_trigger));
    else if (m_options.systemAudio)
        Q_EMIT statusChanged(tr("Gaming-Aufnahme läuft. Das Tastenkürzel speichert die letzten verfügbaren Minuten."));
    else
        Q_EMIT statusChanged(
            tr("Gaming-Aufnahme läuft ohne Systemton. Das Tastenkürzel speichert die letzten verfügbaren Minuten."));
}

void GamingController::stop()
{
    // Cleared first, so that a completion brought on by this stop counts as the end and not as a
    // pause.
    m_phase = NoPhase;
    setGameActive(false);
    if (environment)
        environment->disarm();
    m_sessionRequested = false;
    // With a busy recorder the session stays active through m_stopping until onCompleted() clears
    // it; with an idle one the end is settled here without waiting.
    if (m_service && m_service->state() != VideoRecordingState::Idle) {
        m_stopping = true;
        updateActive();
        m_service->stop();
        return;
    }
    m_stopping = false;
    updateActive();
}

void GamingController::onCompleted(const VideoRecordingOutcome& outcome)
{
    // A pause ends the recording but not the session: the shortcut stays armed and
    // m_sessionRequested stays set. Status 0 is required, so a recording that ends with another
    // status while pausing ends the session.
    if (m_phase == Pausing && outcome.status == 0) {
        m_phase = Paused;
        return;
    }
    m_phase = NoPhase;
    m_sessionRequested = false;
    m_stopping = false;
    if (environment)
        environment->disarm();
    setGameActive(false);
    if (outcome.status == 2)
        reportError(outcome.message);
    else
        Q_EMIT statusChanged(blackbox ? tr("Blackbox beendet.") : tr("Gaming-Aufnahme beendet."));
    updateActive();
}

void GamingController::onInterrupted()
{
    if (!m_sessionRequested || m_stopping || blackbox)
        return;
    // Two states can be paused: a game being recorded, and a resume still being prepared when the
    // game is left again. In the first, m_phase is set before the signal, so a listener that calls
    // back in finds the pause under way.
    if (gameActive) {
        gameActive = false;
        m_phase = Pausing;
        Q_EMIT gameActiveChanged(false);
    } else if (m_phase == Resuming) {
        m_phase = Pausing;
    } else {
        return;
    }
    Q_EMIT statusChanged(tr("Gaming pausiert. Wechsle zurück zum Vollbildspiel."));
    if (m_service)
        m_service->stop();
}

void GamingController::onRestored(const GamingWindow& found)
{
    if (m_phase != Paused || otherRecordingBusy || !m_service)
        return;
    m_window = found;
    GamingRecordingOptions resumed = m_options;
    resumed.region = found.geometry.toAlignedRect();
    resumed.outputSize = found.outputSize;
    m_phase = Resuming;
    m_service->prepare(resumed);
}

void GamingController::onServiceDestroyed()
{
    // m_service is already null here, because guarded pointers are cleared before destroyed() is
    // sent. The recorder can no longer complete, so an outcome is made up for it below; its status
    // 2 is not taken for a pause and ends the session in every phase.
    failUnfinishedSaves();
    if (!m_sessionRequested && !m_stopping && m_phase == NoPhase) {
        updateActive();
        return;
    }
    VideoRecordingOutcome ended;
    ended.status = 2;
    ended.code = CaptureErrorCode::Failed;
    ended.message = tr("Die Gaming-Aufnahme wurde beendet, weil ihr Aufnahmedienst nicht mehr verfügbar ist.");
    onCompleted(ended);
}

void GamingController::onEnvironmentDestroyed()
{
    // Without its shortcut and game watch the session cannot go on; the
    // recording service ends it with its own completion.
    if (!m_sessionRequested && !m_stopping && m_phase == NoPhase)
        return;
    // environment is already null, so stop() skips disarm(). If m_stopping is still set
    // afterwards, the closing status comes with the recorder's completion; otherwise it is sent
    // here.
    stop();
    if (!m_stopping)
        Q_EMIT statusChanged(blackbox ? tr("Blackbox beendet.") : tr("Gaming-Aufnahme beendet."));
}

} // namespace glimmora

#include "moc_gamingcontroller.cpp"
