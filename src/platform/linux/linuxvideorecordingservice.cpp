/*
 * Records the screen by driving a helper script in a child process, with JSON commands going out
 * and JSON events coming back, one object per line. A separate run with --probe fills
 * m_capabilities, which prepare() consults before it launches the --record run. The public calls
 * check m_state, send a command and arm the watchdog; handleEvent() then moves the state on when
 * the matching event arrives. A recording ends through finish(), which keeps the outcome until the
 * child has exited, and deliverOutcome(), which returns to Idle before it emits completed.
 */
#include "platform/linux/linuxvideorecordingservice.h"

#include "platform/linux/helperscripts.h"
#include "app/childprocess.h"
#include "platform/linux/platformlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QTimer>

#include <cmath>

namespace glimmora {
namespace {

// Stands between the requested output path and a suffix chosen by the helper;
// acceptablePartialFile() accepts no other form of name.
const QString partialInfix = QStringLiteral(".partial-");
const QString cursorDataSuffix = QStringLiteral(".cursor.json");
// The limits from here on are inclusive and are applied in optionsAcceptable(), before a child
// process is started.
constexpr int minRegionSide = 2;
constexpr int minOutputSide = 2;
constexpr int maxOutputSide = 8192;
constexpr int minFps = 1;
constexpr int maxFps = 60;
// Output is consumed in pieces so that a burst of complete lines is never
// mistaken for a helper that writes without line feeds.
constexpr qint64 readChunkBytes = 65536;

// The texts the helper reports. Entries ending in ": " are prefixes followed
// by details that stay as they are.
const char* const helperTexts[] = {
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Lokale Videokomponenten fehlen: "),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Videoaufnahme benötigt derzeit eine Wayland-Sitzung mit ScreenCast-Portal."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Ungültige Videoabmessungen."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Der freigegebene Monitor enthält den gewählten Aufnahmebereich nicht vollständig. Bitte den passenden Monitor freigeben oder einen Bereich innerhalb eines Monitors wählen."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die gewählte Ausgabeauflösung ist zu groß."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die gespeicherte Videoauflösung oder Dauer stimmt nicht."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die gespeicherten Quellen stimmen nicht mit den Aufnahmeoptionen überein."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die gespeicherte Tonspur stimmt nicht mit den Aufnahmeoptionen überein."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die gespeicherte Webcamspur ist nicht eindeutig zugeordnet."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die gespeicherte Webcamspur hat keine passende Zeitbasis."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Bildschirmfreigabe wurde nicht rechtzeitig abgeschlossen."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Videoquellen liefern keine aufnehmbaren Bilder oder Audiodaten."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Videodatei konnte nicht rechtzeitig abgeschlossen werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Bildschirmfreigabe wurde beendet."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Ungültiger Aufnahmebereich."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Ungültige Aufnahmekoordinaten."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Ungültige Bildrate."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das Videoziel fehlt oder ist bereits vorhanden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das Portal unterstützt die gewählte Mauszeigereinstellung nicht."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die gewählten Video- oder Audiogeräte konnten nicht gestartet werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Videoquelle liefert seit zehn Sekunden keine weiteren Bilder."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Webcam liefert seit zehn Sekunden keine weiteren Bilder."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Videodatei konnte nicht abgeschlossen werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Videoaufnahme konnte nicht pausiert werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Videoaufnahme konnte nicht fortgesetzt werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Aufnahme enthält keine bestätigten Bildschirmbilder."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Aufnahme enthält keine bestätigten Webcam-Bilder."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Bildschirmfreigabe über das Systemportal. Bitte den Monitor des gewählten Bereichs freigeben."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das Systemportal bietet keine geeignete Monitoraufnahme an."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das ScreenCast-Portal ist nicht erreichbar."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Bildschirmfreigabe wurde abgelehnt oder ist fehlgeschlagen."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das gewählte Aufnahmegerät ist nicht verfügbar. Bitte die Geräteauswahl aktualisieren."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Bitte genau den Monitor des gewählten Aufnahmebereichs freigeben."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das Portal liefert keine eindeutige Monitorgeometrie. Bereichsaufnahme ist nicht möglich."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Videoaufnahme fehlgeschlagen: "),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Aufnahme konnte nicht als abspielbare MP4-Datei gespeichert werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Ungültiger Videobefehl."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die lokale Videokomponente konnte den Auftrag nicht ausführen."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Python-GStreamer ist nicht installiert."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das Portal hat eine unerwartete Antwortkennung geliefert."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Bildschirmfreigabe konnte nicht geöffnet werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Bildschirmfreigabe konnte nicht vorbereitet werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Unbekannter Videobefehl."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Mauszeigerdaten haben keine gültige Bildgeometrie."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Bildgeometrie der Mauszeigerdaten hat sich während der Aufnahme geändert."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Mauszeigerdaten sind ungültig."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Mauszeigerdaten haben eine ungültige Zeitfolge."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die maximale Länge der bearbeitbaren Mauszeigeraufnahme wurde erreicht."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das Bildschirmraster ist zu groß für die bearbeitbare Mauszeigeraufnahme."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Mauszeigerdaten konnten nicht vollständig aufgezeichnet werden."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Das System hat keine bearbeitbaren Mauszeigerdaten geliefert. Die cursorfreie Teilaufnahme bleibt erhalten."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die gewählte Eingabeanzeige ist in dieser Sitzung nicht verfügbar."),
    QT_TRANSLATE_NOOP("VideoCaptureHelper", "Die Eingabeanzeige konnte nicht vollständig aufgezeichnet werden. Die Videoaufnahme bleibt erhalten."),
};
// Adding or removing a text means changing this count as well, otherwise the build stops here.
static_assert(std::size(helperTexts) == 53);

// QFileInfo::isFile() follows symbolic links, so a link to a file counts too, while a directory or
// a missing path does not.
bool isRegularFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Maps the helper's code word to the application's error code. A missing value or one that is not
// a string reads as an empty string and so ends up as Failed, like an unknown word.
CaptureErrorCode errorCode(const QJsonValue& value)
{
    const QString code = value.toString();
    if (code == QLatin1String("unsupported"))
        return CaptureErrorCode::Unsupported;
    if (code == QLatin1String("permission"))
        return CaptureErrorCode::PermissionDenied;
    if (code == QLatin1String("invalid"))
        return CaptureErrorCode::InvalidRequest;
    if (code == QLatin1String("timeout"))
        return CaptureErrorCode::TimedOut;
    if (code == QLatin1String("io"))
        return CaptureErrorCode::IoError;
    if (code == QLatin1String("session"))
        return CaptureErrorCode::SessionChanged;
    return CaptureErrorCode::Failed;
}

// Checks a request before anything is started. An invalid QSize has sides of -1 and fails the
// lower bound; a region of 1 by 500 fails too, because both sides need at least 2. The output path
// must be absolute and still unused, since the finished file is expected under exactly that name.
bool optionsAcceptable(const VideoRecordingOptions& options)
{
    if (options.region.width() < minRegionSide || options.region.height() < minRegionSide)
        return false;
    const QSize size = options.outputSize;
    if (size.width() < minOutputSide || size.width() > maxOutputSide
        || size.height() < minOutputSide || size.height() > maxOutputSide)
        return false;
    if (options.fps < minFps || options.fps > maxFps)
        return false;
    if (options.outputPath.isEmpty() || !QDir::isAbsolutePath(options.outputPath))
        return false;
    // A dangling symbolic link is something, too; isSymLink sees it.
    const QFileInfo target(options.outputPath);
    return !target.exists() && !target.isSymLink();
}

// Builds the first message of a recording. The region goes out as x, y, width, height and the
// output size as width, height, both as plain arrays, so the order of the numbers carries their
// meaning.
QByteArray prepareCommand(const VideoRecordingOptions& options, const QString& areaWorker)
{
    QJsonObject command{
        {QStringLiteral("command"), QStringLiteral("prepare")},
        {QStringLiteral("cursor"), options.cursor},
        {QStringLiteral("editableCursor"), true},
        {QStringLiteral("clickHighlight"), options.clickHighlight},
        {QStringLiteral("shortcutOverlay"), options.shortcutOverlay},
        {QStringLiteral("webcam"), options.webcam},
        {QStringLiteral("editableWebcam"), true},
        {QStringLiteral("systemAudio"), options.systemAudio},
        {QStringLiteral("microphone"), options.microphone},
        {QStringLiteral("webcamDevice"), options.webcamDevice},
        {QStringLiteral("systemAudioDevice"), options.systemAudioDevice},
        {QStringLiteral("microphoneDevice"), options.microphoneDevice},
        {QStringLiteral("region"), QJsonArray{options.region.x(), options.region.y(),
                                              options.region.width(), options.region.height()}},
        {QStringLiteral("outputSize"), QJsonArray{options.outputSize.width(), options.outputSize.height()}},
        {QStringLiteral("outputPath"), options.outputPath},
        {QStringLiteral("fps"), options.fps},
        // Where the screen comes from in a Wayland session.
        {QStringLiteral("areaWorker"), areaWorker},
    };
    // Left out entirely when empty. The same field also decides in stop() whether the longer
    // time-out applies.
    if (!options.editorDefaults.isEmpty())
        command.insert(QStringLiteral("editorDefaults"), options.editorDefaults);
    // Compact JSON contains no raw line feed, so the one appended here marks the end of the
    // message.
    return QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// Looks the text up in helperTexts, first as an exact match, then as a prefix for entries ending
// in ": ". For example "Videoaufnahme fehlgeschlagen: xyz" becomes the translated prefix followed
// by "xyz" unchanged. A text that matches no entry comes back as it is, so a newly worded helper
// message is still shown, just untranslated.
QString translateVideoHelperMessage(const QString& text)
{
    for (const char* entry : helperTexts) {
        const QString source = QString::fromUtf8(entry);
        if (text == source)
            return QCoreApplication::translate("VideoCaptureHelper", entry);
        if (source.endsWith(QLatin1String(": ")) && text.startsWith(source))
            return QCoreApplication::translate("VideoCaptureHelper", entry) + text.mid(source.size());
    }
    return text;
}

LinuxVideoRecordingService::LinuxVideoRecordingService(QObject* parent)
    : LinuxVideoRecordingService(Setup{}, parent)
{
}

LinuxVideoRecordingService::LinuxVideoRecordingService(Setup setup, QObject* parent)
    : VideoRecordingService(parent)
    , m_setup(std::move(setup))
    , m_probeProcess(new QProcess(this))
    , m_recordProcess(new QProcess(this))
    , m_watchdog(new QTimer(this))
    , m_probeTimer(new QTimer(this))
{
    // Both timers fire once per start; calling start() on a running one restarts it with the new
    // interval, which is how each new command replaces the previous deadline.
    m_watchdog->setSingleShot(true);
    m_probeTimer->setSingleShot(true);
    // Only standard output carries the protocol. Discarding standard error keeps library warnings
    // out of the JSON and out of memory.
    m_probeProcess->setStandardErrorFile(QProcess::nullDevice());
    m_recordProcess->setStandardErrorFile(QProcess::nullDevice());
    endWithProgram(*m_probeProcess);
    // The recording helper is told, not killed: it finishes what was
    // recorded so far and then ends.
    endWithProgram(*m_recordProcess, SIGTERM);

    connect(m_probeProcess, &QProcess::readyReadStandardOutput, this, &LinuxVideoRecordingService::onProbeOutput);
    connect(m_probeProcess, &QProcess::errorOccurred, this, &LinuxVideoRecordingService::onProbeError);
    connect(m_probeProcess, &QProcess::finished, this, &LinuxVideoRecordingService::onProbeFinished);
    // Killing the probe leads to onProbeFinished(). The flag has to be set first, because it is
    // what tells a time-out from a crash there.
    connect(m_probeTimer, &QTimer::timeout, this, [this] {
        m_probeTimedOut = true;
        m_probeProcess->kill();
    });

    connect(m_recordProcess, &QProcess::started, this, &LinuxVideoRecordingService::onRecordStarted);
    connect(m_recordProcess, &QProcess::readyReadStandardOutput, this, &LinuxVideoRecordingService::readMessages);
    connect(m_recordProcess, &QProcess::errorOccurred, this, &LinuxVideoRecordingService::onRecordError);
    connect(m_recordProcess, &QProcess::finished, this, &LinuxVideoRecordingService::onRecordFinished);
    connect(m_watchdog, &QTimer::timeout, this, &LinuxVideoRecordingService::onWatchdog);

    // Runs from the event loop rather than inside the constructor, so a listener connected right
    // after construction still hears the first capabilitiesChanged.
    QTimer::singleShot(0, this, &LinuxVideoRecordingService::refreshCapabilities);
}

// Asks a running recorder to cancel, waits up to 1500 ms, then kills it and waits up to 1000 ms
// more. The wait blocks the calling thread, so destroying the service during a recording can take
// about two and a half seconds.
LinuxVideoRecordingService::~LinuxVideoRecordingService()
{
    m_watchdog->stop();
    m_probeTimer->stop();
    // The waits below would otherwise deliver process signals into an object that is being
    // destroyed, and could emit completed from there.
    m_recordProcess->disconnect(this);
    m_probeProcess->disconnect(this);
    if (m_recordProcess->state() != QProcess::NotRunning) {
        command(QStringLiteral("cancel"));
        // Closing the channel lets the pending cancel command be written first and then gives the
        // helper an end of input.
        m_recordProcess->closeWriteChannel();
        if (!m_recordProcess->waitForFinished(1500)) {
            m_recordProcess->kill();
            m_recordProcess->waitForFinished(1000);
        }
    }
    if (m_probeProcess->state() != QProcess::NotRunning) {
        m_probeProcess->kill();
        m_probeProcess->waitForFinished(1000);
    }
}

QString LinuxVideoRecordingService::helperPath()
{
    return helperScriptPath(QStringLiteral("reelwell.py"));
}

QString LinuxVideoRecordingService::scriptPath() const
{
    return m_setup.script.isEmpty() ? helperPath() : m_setup.script;
}

QString LinuxVideoRecordingService::areaWorker() const
{
    if (!m_setup.areaWorker.isEmpty())
        return m_setup.areaWorker;
    return helperFrameSourcePath();
}

VideoRecordingCapabilities LinuxVideoRecordingService::capabilities() const
{
    return m_capabilities;
}

VideoRecordingState LinuxVideoRecordingService::state() const
{
    return m_state;
}

// ---- Probe -----------------------------------------------------------------

void LinuxVideoRecordingService::reportUnavailable(const QString& detail)
{
    // Starts from a default value, so nothing found by an earlier probe survives a failed one.
    m_capabilities = VideoRecordingCapabilities{};
    m_capabilities.detail = detail;
    Q_EMIT capabilitiesChanged(m_capabilities);
}

// Starts a new probe unless one is already running, in which case the answer of that one serves
// this call as well. The result arrives later through capabilitiesChanged, except when the session
// or the script is unsuitable; then it is reported before this returns.
void LinuxVideoRecordingService::refreshCapabilities()
{
    // A prefix test, so that platform names such as "wayland-egl" pass as well as "wayland".
    if (m_setup.requireWaylandSession && !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        reportUnavailable(tr("Videoaufnahme benötigt eine native Wayland-Anwendungssitzung."));
        return;
    }
    if (m_probeProcess->state() != QProcess::NotRunning)
        return;
    m_probeBuffer.clear();
    const QString script = scriptPath();
    if (script.isEmpty() || !QFileInfo::exists(script)) {
        reportUnavailable(tr("Die lokale Videokomponente ist nicht installiert."));
        return;
    }
    // Reset here and not in startProbe(), because retries go through startProbe() too and must
    // keep their count.
    m_probeTimeouts = 0;
    startProbe(script);
}

void LinuxVideoRecordingService::startProbe(const QString& script)
{
    m_probeTimedOut = false;
    // The shift doubles the limit with each time-out: a base of 10000 ms gives 10000 on the first
    // run and 20000 on the first retry.
    m_probeTimer->start(m_setup.probeTimeoutMs << m_probeTimeouts);
    // The program started is the interpreter, so FailedToStart concerns the interpreter. A script
    // that breaks shows up as a non-zero exit code in onProbeFinished() instead.
    m_probeProcess->start(m_setup.interpreter, {script, QStringLiteral("--probe")});
}

// Collects the probe's answer up to maxOutputBytes. Once the buffer has passed the limit it is
// left that size on purpose: onProbeFinished() recognises the overflow by it, while later output
// is read and dropped.
void LinuxVideoRecordingService::onProbeOutput()
{
    if (m_probeBuffer.size() > maxOutputBytes) {
        m_probeProcess->readAllStandardOutput();
        return;
    }
    m_probeBuffer += m_probeProcess->readAllStandardOutput();
    if (m_probeBuffer.size() > maxOutputBytes)
        m_probeProcess->kill();
}

void LinuxVideoRecordingService::onProbeError()
{
    // QProcess emits no finished signal when the start fails, so this case is reported here. Other
    // errors, such as a crash, are followed by finished and handled there.
    if (m_probeProcess->error() != QProcess::FailedToStart)
        return;
    m_probeTimer->stop();
    reportUnavailable(tr("Die lokale Videokomponente konnte nicht gestartet werden."));
}

// Decides what a probe run means: retry after a time-out, report the component as unavailable, or
// publish the parsed capabilities. A last attempt that also timed out was killed, so it falls into
// the unavailable branch through its exit status.
void LinuxVideoRecordingService::onProbeFinished()
{
    m_probeTimer->stop();
    // Python, GStreamer and PipeWire start slowly on a loaded machine: a
    // probe cut off by its time-out says nothing about what is installed.
    if (m_probeTimedOut && m_probeTimeouts < maxProbeRetries) {
        // Raised before startProbe(), which derives the longer limit from it. The partial output
        // of the killed run is dropped so that it cannot end up in front of the next answer.
        ++m_probeTimeouts;
        m_probeBuffer.clear();
        const QString script = scriptPath();
        if (!script.isEmpty()) {
            startProbe(script);
            return;
        }
    }
    // Picks up output that arrived together with the exit and has not been read yet.
    onProbeOutput();
    // An overflow, broken JSON and a JSON value that is not an object all become an empty object,
    // which the check below treats as a failed probe.
    const QJsonObject answer = m_probeBuffer.size() > maxOutputBytes
        ? QJsonObject{}
        : QJsonDocument::fromJson(m_probeBuffer.trimmed()).object();
    m_probeBuffer.clear();
    if (m_probeProcess->exitStatus() != QProcess::NormalExit || m_probeProcess->exitCode() != 0 || answer.isEmpty()) {
        reportUnavailable(tr("Video benötigt Python-GStreamer, PipeWire, H.264 und FFmpeg."));
        return;
    }
    VideoRecordingCapabilities found;
    // A missing key or a value that is not a boolean counts as false, so a feature has to be named
    // explicitly to be offered.
    const auto flag = [&answer](const char* key) { return answer.value(QLatin1String(key)).toBool(false); };
    found.available = flag("available");
    found.cursor = flag("cursor");
    found.editableCursor = flag("editableCursor");
    found.clickHighlight = flag("clickHighlight");
    found.shortcutOverlay = flag("shortcutOverlay");
    found.webcam = flag("webcam");
    found.microphone = flag("microphone");
    found.systemAudio = flag("systemAudio");
    found.webcams = helperDeviceList(answer.value(QLatin1String("webcams")));
    found.microphones = helperDeviceList(answer.value(QLatin1String("microphones")));
    found.systemAudioDevices = helperDeviceList(answer.value(QLatin1String("systemAudioDevices")));
    found.detail = translateVideoHelperMessage(answer.value(QLatin1String("detail")).toString());
    // Stored before the signal, so a listener that calls capabilities() sees the same values it
    // was handed.
    m_capabilities = found;
    Q_EMIT capabilitiesChanged(m_capabilities);
}

// ---- Recording -------------------------------------------------------------

void LinuxVideoRecordingService::setState(VideoRecordingState state)
{
    // Repeated states are swallowed, so stateChanged stands for a real change. A request rejected
    // while still Idle therefore emits completed without any stateChanged.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

// Begins a recording: resets the state of the previous one, checks the request and launches the
// helper. The call is ignored unless the service is Idle and the previous child has exited. A
// rejected request emits completed before this returns.
void LinuxVideoRecordingService::prepare(const VideoRecordingOptions& options)
{
    if (m_state != VideoRecordingState::Idle || m_recordProcess->state() != QProcess::NotRunning)
        return;
    // Numbers the recordings. A listener may call prepare() from inside completed, and
    // readMessages() and onRecordFinished() notice by this number that the data they were working
    // on belongs to an earlier recording.
    ++m_recording;
    m_finished = false;
    m_cancelRequested = false;
    m_restartPending = false;
    m_options = options;
    m_recordBuffer.clear();
    m_createdFilePath.clear();
    m_pendingOutcome.reset();

    // The answer of the last probe decides, so a request made before the first probe has answered
    // is judged by the initial value of m_capabilities.
    if (!m_capabilities.available) {
        fail(CaptureErrorCode::Unsupported, m_capabilities.detail);
        return;
    }
    if (!optionsAcceptable(m_options)) {
        fail(CaptureErrorCode::InvalidRequest, tr("Ungültiger Aufnahmebereich oder bereits vorhandene Videodatei."));
        return;
    }
    setState(VideoRecordingState::Preparing);
    // The watchdog runs first: a child that cannot be started is reported
    // from inside start(), and that report must find the timer to stop.
    m_watchdog->start(m_setup.prepareTimeoutMs);
    m_leftover = LeftoverRecord(LeftoverRecord::Kind::Recording, m_options.outputPath);
    m_recordProcess->start(m_setup.interpreter, {scriptPath(), QStringLiteral("--record")});
}

// The options are sent from here, once the child is running. A cancel() issued while it was still
// starting could not be written by command(), so it is made up for here in place of the prepare
// command.
void LinuxVideoRecordingService::onRecordStarted()
{
    m_leftover.setHelper(m_recordProcess->processId());
    if (m_cancelRequested) {
        command(QStringLiteral("cancel"));
        return;
    }
    m_recordProcess->write(prepareCommand(m_options, areaWorker()));
}

// Writes one command line to the recorder. Nothing is sent or queued while the child is still
// starting or already gone; callers that depend on the effect keep a flag such as
// m_cancelRequested.
void LinuxVideoRecordingService::command(const QString& name)
{
    if (m_recordProcess->state() != QProcess::Running)
        return;
    const QJsonObject object{{QStringLiteral("command"), name}};
    m_recordProcess->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

// The state stays Prepared until the helper answers with "recording"; the watchdog covers that
// wait.
void LinuxVideoRecordingService::start()
{
    if (m_state != VideoRecordingState::Prepared || m_finished)
        return;
    command(QStringLiteral("start"));
    m_watchdog->start(m_setup.controlTimeoutMs);
}

// As with start(), the state changes when the helper confirms. Until "paused" arrives it remains
// Recording.
void LinuxVideoRecordingService::pause()
{
    if (m_state != VideoRecordingState::Recording || m_finished || m_cancelRequested)
        return;
    command(QStringLiteral("pause"));
    m_watchdog->start(m_setup.controlTimeoutMs);
}

void LinuxVideoRecordingService::resume()
{
    if (m_state != VideoRecordingState::Paused || m_finished || m_cancelRequested)
        return;
    command(QStringLiteral("resume"));
    m_watchdog->start(m_setup.controlTimeoutMs);
}

// Discards the current take and prepares a new one with the same options. Unlike pause(), the
// state changes at once; "restart-prepared" then leads to Prepared, and start() has to be called
// again.
void LinuxVideoRecordingService::restart()
{
    if ((m_state != VideoRecordingState::Recording && m_state != VideoRecordingState::Paused)
        || m_finished || m_cancelRequested)
        return;
    // Stays set until "restart-prepared" arrives. If the old take ends in the meantime,
    // checkCompleted(), finish() and deliverOutcome() see the flag and discard its files.
    m_restartPending = true;
    setState(VideoRecordingState::Preparing);
    command(QStringLiteral("restart"));
    m_watchdog->start(m_setup.controlTimeoutMs);
}

void LinuxVideoRecordingService::stop()
{
    if ((m_state != VideoRecordingState::Recording && m_state != VideoRecordingState::Paused) || m_finished)
        return;
    setState(VideoRecordingState::Stopping);
    command(QStringLiteral("stop"));
    // A webcam or editor defaults select the longer limit, because exceeding it kills the helper
    // before it has reported a finished file.
    const bool slow = m_options.webcam || !m_options.editorDefaults.isEmpty();
    m_watchdog->start(slow ? m_setup.slowStopTimeoutMs : m_setup.stopTimeoutMs);
}

// Asks the helper to give up and shortens the wait to the cancel time-out. The state is left alone
// until the outcome is delivered, but from now on the events that would advance it are ignored
// through m_cancelRequested.
void LinuxVideoRecordingService::cancel()
{
    if (m_finished)
        return;
    m_cancelRequested = true;
    command(QStringLiteral("cancel"));
    m_watchdog->start(m_setup.cancelTimeoutMs);
}

// Splits the recorder's output into lines and handles each as one event. A line cut off at the end
// of a chunk stays in m_recordBuffer until its rest arrives.
void LinuxVideoRecordingService::readMessages()
{
    const quint64 recording = m_recording;
    for (;;) {
        const QByteArray chunk = m_recordProcess->read(readChunkBytes);
        if (chunk.isEmpty())
            return;
        m_recordBuffer += chunk;
        // Complete lines were taken out after the previous chunk, so what is measured is one
        // unfinished line plus at most one new chunk.
        if (m_recordBuffer.size() > maxOutputBytes) {
            m_recordBuffer.clear();
            m_recordProcess->kill();
            fail(CaptureErrorCode::InvalidData, tr("Ungültige Antwort der Videokomponente."));
            return;
        }
        qsizetype end;
        while ((end = m_recordBuffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_recordBuffer.left(end);
            m_recordBuffer.remove(0, end + 1);
            // Once the outcome is settled, further lines are still removed but have no effect.
            if (m_finished)
                continue;
            handleEvent(QJsonDocument::fromJson(line).object());
            // The event may have delivered the outcome, and a listener may have started the next
            // recording, which clears the buffer. Going on would mix the two.
            if (recording != m_recording)
                return;
        }
    }
}

// Passes on a time the helper states and ignores anything unusable: 1500 is emitted, while 1500.5,
// -1 and the string "1500" are not. The upper bound also keeps the conversion to qint64 within
// range.
void LinuxVideoRecordingService::reportElapsedTime(const QJsonObject& event)
{
    const QJsonValue value = event.value(QLatin1String("elapsedMs"));
    if (!value.isDouble())
        return;
    const double number = value.toDouble();
    // Whole numbers only; 2^53 bounds what a double holds exactly.
    if (!std::isfinite(number) || number < 0 || number > 9007199254740992.0 || std::floor(number) != number)
        return;
    Q_EMIT elapsedTimeConfirmed(static_cast<qint64>(number));
}

// Tells whether a path could be the partial file of this recording. For an output of /v/a.mp4 it
// accepts an existing /v/a.mp4.partial-7, but not /v/b.mp4.partial-7 or /v/a.mp4.partial-7/x. This
// matters because an announced file may later be deleted; symbolic links are refused as well.
bool LinuxVideoRecordingService::acceptablePartialFile(const QString& path) const
{
    const QString prefix = m_options.outputPath + partialInfix;
    if (!path.startsWith(prefix) || path.mid(prefix.size()).contains(QLatin1Char('/')))
        return false;
    const QFileInfo info(path);
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(QFileInfo(m_options.outputPath).absolutePath()))
        return false;
    return info.isFile() && !info.isSymLink();
}

// Applies one event of the helper. Events that advance the state count only in the state that
// expects them and are dropped after a cancel, so a late answer cannot undo it. "completed",
// "cancelled" and "error" are taken in any state. A line that was not valid JSON arrives as an
// empty object and is dropped for lack of a name.
void LinuxVideoRecordingService::handleEvent(const QJsonObject& event)
{
    const QString name = event.value(QLatin1String("event")).toString();
    if (name.isEmpty())
        return;

    if (name == QLatin1String("prepared")) {
        if (m_state != VideoRecordingState::Preparing || m_cancelRequested)
            return;
        // From here the user decides when to go on, so no deadline runs while Prepared. The same
        // holds for Recording and Paused once they are confirmed.
        m_watchdog->stop();
        setState(VideoRecordingState::Prepared);
        Q_EMIT prepared();
    } else if (name == QLatin1String("recording") || name == QLatin1String("resumed")) {
        // "recording" answers start() and "resumed" answers resume(); each is valid from its own
        // state, but both emit recordingStarted.
        const VideoRecordingState from = name == QLatin1String("recording")
            ? VideoRecordingState::Prepared : VideoRecordingState::Paused;
        if (m_state != from || m_cancelRequested)
            return;
        m_watchdog->stop();
        setState(VideoRecordingState::Recording);
        Q_EMIT recordingStarted();
        reportElapsedTime(event);
    } else if (name == QLatin1String("paused")) {
        if (m_state != VideoRecordingState::Recording || m_cancelRequested)
            return;
        m_watchdog->stop();
        setState(VideoRecordingState::Paused);
        reportElapsedTime(event);
    } else if (name == QLatin1String("restart-prepared")) {
        if (m_state != VideoRecordingState::Preparing || m_cancelRequested)
            return;
        // The path belonged to the discarded take. Kept, it would be attached to a later failure
        // of the new one.
        m_createdFilePath.clear();
        m_restartPending = false;
        m_watchdog->stop();
        setState(VideoRecordingState::Prepared);
        Q_EMIT restartPrepared();
    } else if (name == QLatin1String("file-created")) {
        const QString path = event.value(QLatin1String("filePath")).toString();
        if (acceptablePartialFile(path))
            m_createdFilePath = path;
    } else if (name == QLatin1String("completed")) {
        checkCompleted(event);
    } else if (name == QLatin1String("cancelled")) {
        // A cancelled event that still names a file means the helper left it behind, so it is
        // reported as a failure to delete.
        if (!event.value(QLatin1String("filePath")).toString().isEmpty())
            fail(CaptureErrorCode::IoError, tr("Die verworfene Aufnahme konnte nicht gelöscht werden."));
        else
            finishCancelled();
    } else if (name == QLatin1String("error")) {
        const QJsonValue message = event.value(QLatin1String("message"));
        VideoRecordingOutcome outcome;
        outcome.status = 2;
        outcome.code = errorCode(event.value(QLatin1String("code")));
        // The fallback is already translated. It ends in a full stop, so it does not match the
        // "Videoaufnahme fehlgeschlagen: " prefix and passes through unchanged.
        outcome.message = translateVideoHelperMessage(
            message.isString() ? message.toString() : tr("Videoaufnahme fehlgeschlagen."));
        // The helper may name its partial file only if it is the one it
        // announced or one it could have announced; anything else is not
        // handed on, and so never shown or removed on its word.
        const QString path = event.value(QLatin1String("filePath")).toString();
        if (!path.isEmpty() && (path == m_createdFilePath || acceptablePartialFile(path)))
            outcome.filePath = path;
        finish(outcome);
    }
}

// Verifies a reported success against the disk before passing it on. The video must carry exactly
// the requested path and a minimum size. Cursor data is optional, but if named it must be the
// video path plus ".cursor.json", such as /v/a.mp4.cursor.json, a regular file and within its size
// limits.
void LinuxVideoRecordingService::checkCompleted(const QJsonObject& event)
{
    const QString filePath = event.value(QLatin1String("filePath")).toString();
    const QString cursorDataPath = event.value(QLatin1String("cursorDataPath")).toString();

    const QFileInfo video(filePath);
    if (filePath.isEmpty() || filePath != m_options.outputPath || !video.isFile() || video.size() < minVideoBytes) {
        fail(CaptureErrorCode::IoError, tr("Die fertige Videodatei fehlt oder ist ungültig."));
        return;
    }
    if (!cursorDataPath.isEmpty()) {
        const QFileInfo cursorData(cursorDataPath);
        if (cursorDataPath != filePath + cursorDataSuffix || !cursorData.isFile() || cursorData.isSymLink()
            || cursorData.size() < minCursorDataBytes || cursorData.size() > maxCursorDataBytes) {
            fail(CaptureErrorCode::IoError, tr("Die Mauszeigerdaten der Aufnahme fehlen oder sind ungültig."));
            return;
        }
    }

    if (m_cancelRequested || m_restartPending) {
        // The helper finished before it saw the discard or the restart: the
        // user does not want this recording, so it is not handed on and its
        // files go, like any discarded partial file.
        QStringList leftovers{filePath};
        if (!cursorDataPath.isEmpty())
            leftovers.append(cursorDataPath);
        for (const QString& path : std::as_const(leftovers)) {
            if (!QFile::remove(path)) {
                VideoRecordingOutcome outcome;
                outcome.status = 2;
                outcome.code = CaptureErrorCode::IoError;
                // The path goes into the text as well, because finish() clears filePath for a
                // discarded recording.
                outcome.message = tr("Die verworfene Aufnahme konnte nicht gelöscht werden.") + QLatin1Char(' ') + path;
                outcome.filePath = path;
                finish(outcome);
                return;
            }
        }
        finishCancelled();
        return;
    }

    VideoRecordingOutcome outcome;
    outcome.status = 0;
    outcome.code = CaptureErrorCode::NoError;
    outcome.filePath = filePath;
    outcome.cursorDataPath = cursorDataPath;
    finish(outcome);
}

// Reports a failure found on this side, with status 2. The announced partial file is attached, and
// finish() removes it again if the recording is being discarded.
void LinuxVideoRecordingService::fail(CaptureErrorCode code, const QString& message)
{
    VideoRecordingOutcome outcome;
    outcome.status = 2;
    outcome.code = code;
    outcome.message = message;
    outcome.filePath = m_createdFilePath;
    finish(outcome);
}

void LinuxVideoRecordingService::finishCancelled()
{
    VideoRecordingOutcome outcome;
    // Status 1 stands for cancelled, beside 0 for a finished recording and 2 for a failure.
    outcome.status = 1;
    outcome.code = CaptureErrorCode::NoError;
    outcome.message = tr("Videoaufnahme abgebrochen.");
    finish(outcome);
}

// Settles the outcome of a recording; the first call wins and later ones return at once. If the
// child is gone the outcome is delivered immediately, otherwise it waits in m_pendingOutcome for
// onRecordFinished().
void LinuxVideoRecordingService::finish(VideoRecordingOutcome outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    m_watchdog->stop();
    // The helper's own failures as well as ours.
    if (outcome.status == 2)
        qCWarning(platformLog) << "screen recording failed:" << outcome.message;
    // Evaluated before the message is extended: a discarded recording has its path cleared first,
    // so the user is not told that a partial file was kept.
    const bool discarded = m_restartPending || m_cancelRequested;
    if (discarded)
        outcome.filePath.clear();
    if (outcome.status == 2 && isRegularFile(outcome.filePath))
        outcome.message += tr("\nUnvollständige Aufnahme erhalten: %1").arg(outcome.filePath);
    const bool failedOnItsOwn = outcome.status == 2 && !discarded;
    m_pendingOutcome = std::move(outcome);
    if (m_recordProcess->state() == QProcess::NotRunning) {
        deliverOutcome();
        return;
    }
    // A child that reported its own failure exits by itself; any other is
    // told that it may go.
    if (!failedOnItsOwn)
        command(QStringLiteral("cancel"));
    // Limits the wait for the exit. If it runs out, onWatchdog() finds the pending outcome and
    // kills the child, and the finished signal then delivers it.
    m_watchdog->start(m_setup.exitTimeoutMs);
}

// Hands the outcome out, after the child has ended or when none was running. By then the child no
// longer writes to the partial file, so a discarded one can be removed here.
void LinuxVideoRecordingService::deliverOutcome()
{
    if (!m_pendingOutcome)
        return;
    m_watchdog->stop();
    // Moved out and reset before any signal, so that a nested call finds nothing to deliver and a
    // prepare() from a listener cannot disturb this outcome.
    VideoRecordingOutcome outcome = std::move(*m_pendingOutcome);
    m_pendingOutcome.reset();
    if ((m_restartPending || m_cancelRequested || outcome.status == 1) && !m_createdFilePath.isEmpty()
        && QFileInfo::exists(m_createdFilePath) && !QFile::remove(m_createdFilePath)) {
        // A file that could not be removed replaces the outcome, so even a cancelled recording
        // then ends with status 2 and names what is left on disk.
        VideoRecordingOutcome failed;
        failed.status = 2;
        failed.code = CaptureErrorCode::IoError;
        failed.message = tr("Die verworfene Aufnahme konnte nicht gelöscht werden.") + QLatin1Char(' ') + m_createdFilePath;
        failed.filePath = m_createdFilePath;
        outcome = failed;
    }
    // Idle comes before completed, so a listener can call prepare() directly from its completed
    // handler.
    setState(VideoRecordingState::Idle);
    m_leftover.release();
    Q_EMIT completed(outcome);
}

void LinuxVideoRecordingService::onRecordError()
{
    // A failed start brings no finished signal and has to be settled here. Other process errors
    // are left to onRecordFinished() or the watchdog.
    if (m_recordProcess->error() != QProcess::FailedToStart || m_finished)
        return;
    fail(CaptureErrorCode::Failed, tr("Die Videokomponente konnte nicht gestartet werden."));
}

// The last lines may arrive together with the exit, so they are read before the exit is judged; a
// "completed" among them still counts. Without a final event, the exit means cancelled if that was
// requested and a failure otherwise.
void LinuxVideoRecordingService::onRecordFinished()
{
    const quint64 recording = m_recording;
    readMessages();
    // Reading may already have delivered the outcome and led to a new recording, whose state must
    // not be touched here.
    if (recording != m_recording)
        return;
    if (m_pendingOutcome)
        deliverOutcome();
    else if (m_finished)
        return;
    else if (m_cancelRequested)
        finishCancelled();
    else
        fail(CaptureErrorCode::Failed, tr("Die Videokomponente wurde unerwartet beendet."));
}

// Handles an expired deadline. With an outcome pending, the child was merely slow to exit, so it
// is killed and the outcome stays as it is. Otherwise the helper did not answer a command in time,
// and the outcome is settled here.
void LinuxVideoRecordingService::onWatchdog()
{
    if (m_pendingOutcome) {
        m_recordProcess->kill();
        return;
    }
    if (m_finished)
        return;
    // kill() does not wait for the exit, so finish() usually still finds the child running and
    // leaves delivery to onRecordFinished().
    m_recordProcess->kill();
    if (m_cancelRequested)
        finishCancelled();
    else
        fail(CaptureErrorCode::TimedOut, tr("Die Videokomponente hat nicht rechtzeitig geantwortet."));
}

} // namespace glimmora

#include "moc_linuxvideorecordingservice.cpp"
