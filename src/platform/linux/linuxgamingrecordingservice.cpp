/*
 * Runs the replay helper as a child process and turns its JSON lines into states and signals. One
 * process probes what can be recorded and fills the capabilities that a session is checked
 * against; a second one carries the session from prepare through start, clip saves and stop.
 * Commands leave through command(), answers come back through readMessages and handleEvent.
 * Whatever ends a session sets m_finalOutcome, and deliver() reports it after the recorder has
 * gone. Signals are emitted in the middle of these steps, so slots may call back in, and the
 * methods check state and outcome again after a state change.
 */
#include "platform/linux/linuxgamingrecordingservice.h"

#include "platform/linux/helperscripts.h"
#include "platform/linux/linuxgamingrecordingservice_p.h"
#include "app/childprocess.h"
#include "platform/linux/platformlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace glimmora {

namespace {

// Marked for translation but kept in the source language, because handleClipAnswer compares the
// helper's message with this exact text before it translates it.
const char frameRateText[] = QT_TRANSLATE_NOOP("glimmora::LinuxGamingRecordingService",
                                               "Der Gaming-Clip hat keine passende Bildrate.");

// A missing key or a value of another type counts as false, so an incomplete answer cannot switch
// a feature on.
bool boolean(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toBool(false);
}

} // namespace

namespace detail {

// The status values used in this class are 0 for a normal end or a saved clip, 1 for a cancelled
// session and 2 for a failure. deliver() depends on the 2 to report refusals made while Idle.
VideoRecordingOutcome gamingOutcome(qint32 status, CaptureErrorCode code, const QString& message)
{
    VideoRecordingOutcome outcome;
    outcome.status = status;
    outcome.code = code;
    outcome.message = message;
    return outcome;
}

// Accepts an empty object too, which is what an unreadable probe answer becomes: the flags are
// then false and the detail is the general text.
VideoRecordingCapabilities parseGamingCapabilities(const QJsonObject& answer)
{
    VideoRecordingCapabilities found;
    found.available = boolean(answer, "available");
    found.cursor = boolean(answer, "cursor");
    found.webcam = boolean(answer, "webcam");
    found.microphone = boolean(answer, "microphone");
    found.systemAudio = boolean(answer, "systemAudio");
    found.webcams = helperDeviceList(answer.value(QLatin1String("webcams")));
    found.microphones = helperDeviceList(answer.value(QLatin1String("microphones")));
    found.systemAudioDevices = helperDeviceList(answer.value(QLatin1String("systemAudioDevices")));
    // A default device counts only together with its source: defaultMicrophone set to true while
    // microphone is false is stored as false.
    found.defaultSystemAudio = found.systemAudio && boolean(answer, "defaultSystemAudio");
    found.defaultMicrophone = found.microphone && boolean(answer, "defaultMicrophone");
    found.defaultWebcam = found.webcam && boolean(answer, "defaultWebcam");
    const QJsonValue detail = answer.value(QLatin1String("detail"));
    found.detail = detail.isString()
        ? detail.toString()
        : QCoreApplication::translate("glimmora::LinuxGamingRecordingService", "Gaming-Aufnahme ist nicht verfügbar.");
    return found;
}

} // namespace detail

LinuxGamingRecordingService::LinuxGamingRecordingService(QObject* parent)
    : LinuxGamingRecordingService(GamingRecordingSetup{}, parent)
{
}

LinuxGamingRecordingService::LinuxGamingRecordingService(const GamingRecordingSetup& setup, QObject* parent)
    : GamingRecordingService(parent)
    , m_setup(std::make_unique<GamingRecordingSetup>(setup))
{
    m_watchdogTimer.setSingleShot(true);
    m_probeTimer.setSingleShot(true);
    // Standard error is discarded for both processes; the protocol uses standard output alone, and
    // nothing here would read the other channel.
    m_probeProcess.setStandardErrorFile(QProcess::nullDevice());
    m_recordProcess.setStandardErrorFile(QProcess::nullDevice());
    endWithProgram(m_probeProcess);
    endWithProgram(m_recordProcess);

    connect(&m_bridge, &KWinIntegration::outputLayoutReady, this, &LinuxGamingRecordingService::layoutPrepared);
    connect(&m_probeProcess, &QProcess::readyReadStandardOutput, this, &LinuxGamingRecordingService::onProbeOutput);
    // The flag is set before the kill, so that onProbeFinished can tell a time-out from a crash
    // and try again.
    connect(&m_probeTimer, &QTimer::timeout, this, [this] {
        m_probeTimedOut = true;
        m_probeProcess.kill();
    });
    connect(&m_probeProcess, &QProcess::finished, this, &LinuxGamingRecordingService::onProbeFinished);
    // QProcess does not emit finished when a program fails to start, so that case is reported
    // here. Other errors are left to onProbeFinished.
    connect(&m_probeProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_probeTimer.stop();
        reportUnavailable(tr("Gaming-Komponente konnte nicht gestartet werden."));
    });
    connect(&m_recordProcess, &QProcess::started, this, &LinuxGamingRecordingService::sendFirstCommand);
    connect(&m_recordProcess, &QProcess::readyReadStandardOutput, this, &LinuxGamingRecordingService::readMessages);
    // As with the probe, a failed start brings no finished signal and would leave the session
    // waiting for the watchdog.
    connect(&m_recordProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(detail::gamingOutcome(2, CaptureErrorCode::Failed, tr("Gaming-Komponente konnte nicht gestartet werden.")));
    });
    connect(&m_recordProcess, &QProcess::finished, this, &LinuxGamingRecordingService::onRecordFinished);
    connect(&m_watchdogTimer, &QTimer::timeout, this, &LinuxGamingRecordingService::onWatchdog);

    // The first probe waits for the event loop, which gives the creator time to connect to
    // capabilitiesChanged.
    QTimer::singleShot(0, this, &LinuxGamingRecordingService::refreshCapabilities);
}

// Ends both children without reporting anything. The signals are disconnected first, because
// waitForFinished would otherwise run slots, and through them emit signals, while the object is
// being torn down. The recorder gets a cancel command and two seconds before it is killed; with
// the waits after both kills the destructor can block for about four seconds.
LinuxGamingRecordingService::~LinuxGamingRecordingService()
{
    cancelLayout();
    QObject::disconnect(&m_recordProcess, nullptr, this, nullptr);
    QObject::disconnect(&m_probeProcess, nullptr, this, nullptr);
    QObject::disconnect(&m_bridge, nullptr, this, nullptr);
    m_watchdogTimer.stop();
    m_probeTimer.stop();
    command(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
    m_recordProcess.closeWriteChannel();
    if (m_recordProcess.state() != QProcess::NotRunning && !m_recordProcess.waitForFinished(2000)) {
        m_recordProcess.kill();
        m_recordProcess.waitForFinished(1000);
    }
    m_probeProcess.kill();
    if (m_probeProcess.state() != QProcess::NotRunning)
        m_probeProcess.waitForFinished(1000);
    m_finalOutcome.reset();
}

QString LinuxGamingRecordingService::helperPath()
{
    return helperScriptPath(QStringLiteral("replaywell.py"));
}

QString LinuxGamingRecordingService::scriptPath() const
{
    return m_setup->script.isEmpty() ? helperPath() : m_setup->script;
}

VideoRecordingCapabilities LinuxGamingRecordingService::capabilities() const
{
    return m_capabilities;
}

VideoRecordingState LinuxGamingRecordingService::state() const
{
    return m_state;
}

QRect LinuxGamingRecordingService::preparedRegion() const
{
    return m_preparedRegion;
}

QSize LinuxGamingRecordingService::preparedOutputSize() const
{
    return m_preparedOutputSize;
}

void LinuxGamingRecordingService::setState(VideoRecordingState state)
{
    if (m_state == state)
        return;
    // The new state is stored before the signal, so slots see it through state(). The emission may
    // re-enter the service, which is why callers with more to do check the state or the outcome
    // afterwards.
    m_state = state;
    Q_EMIT stateChanged(state);
}

// ---- Probe -----------------------------------------------------------------

void LinuxGamingRecordingService::reportUnavailable(const QString& detail)
{
    // Everything is replaced, not just the detail, so that devices found by an earlier probe do
    // not linger.
    m_capabilities = VideoRecordingCapabilities{};
    m_capabilities.detail = detail;
    Q_EMIT capabilitiesChanged(m_capabilities);
}

// Starts a new probe unless one is running, whose answer will then serve this call too. The old
// capabilities are dropped at once, and capabilitiesChanged follows with the result or with the
// reason why no probe was possible.
void LinuxGamingRecordingService::refreshCapabilities()
{
    if (m_probeProcess.state() != QProcess::NotRunning)
        return;
    m_capabilities = VideoRecordingCapabilities{};
    const QString script = scriptPath();
    if ((m_setup->requireWaylandSession && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        || script.isEmpty()) {
        reportUnavailable(tr("Gaming-Aufnahme benötigt KDE-Wayland und die installierte Videokomponente."));
        return;
    }
    // The count belongs to one refresh: each begins again with the shortest time limit and the
    // full number of retries.
    m_probeTimeouts = 0;
    startProbe(script);
}

void LinuxGamingRecordingService::startProbe(const QString& script)
{
    // A retry uses the same process object, so output and time-out flag of the previous try must
    // be cleared before the next one.
    m_probeBuffer.clear();
    m_probeTimedOut = false;
    // The timer runs first: a child that cannot be started is reported from
    // inside start(), and that report must find the timer to stop.
    m_probeTimer.start(m_setup->probeTimeoutMs << m_probeTimeouts);
    m_probeProcess.start(m_setup->interpreter, {script, QStringLiteral("--probe")}, QIODevice::ReadWrite);
}

void LinuxGamingRecordingService::onProbeOutput()
{
    m_probeBuffer += m_probeProcess.readAllStandardOutput();
    // Too much output ends the probe. The buffer stays above the limit, which onProbeFinished
    // recognises and answers with an empty object; as the time-out flag is not set, there is no
    // retry.
    if (m_probeBuffer.size() > maxOutputBytes)
        m_probeProcess.kill();
}

void LinuxGamingRecordingService::onProbeFinished(int exitCode, QProcess::ExitStatus status)
{
    m_probeTimer.stop();
    // Python, GStreamer and PipeWire start slowly on a loaded machine: a
    // probe cut off by its time-out says nothing about what is installed.
    if (m_probeTimedOut && m_probeTimeouts < maxProbeRetries) {
        // With a probeTimeoutMs of 5000 the tries get 5000, 10000 and 20000 ms. After the third
        // time-out the code goes on below, where the killed process counts as unavailable.
        ++m_probeTimeouts;
        const QString script = scriptPath();
        if (!script.isEmpty()) {
            startProbe(script);
            return;
        }
    }
    // Picks up output that arrived together with the exit, unless the limit has already been
    // passed.
    if (m_probeBuffer.size() <= maxOutputBytes)
        m_probeBuffer += m_probeProcess.readAllStandardOutput();
    const QJsonObject answer =
        m_probeBuffer.size() > maxOutputBytes ? QJsonObject{} : QJsonDocument::fromJson(m_probeBuffer).object();
    m_probeBuffer.clear();
    m_capabilities = detail::parseGamingCapabilities(answer);
    // A crash or a non-zero exit code overrules what the answer claimed, while its detail text and
    // device lists are kept.
    if (exitCode != 0 || status != QProcess::NormalExit)
        m_capabilities.available = false;
    Q_EMIT capabilitiesChanged(m_capabilities);
}

// ---- Commands --------------------------------------------------------------

void LinuxGamingRecordingService::command(const QJsonObject& object)
{
    // Commands are dropped unless the process is fully running. A stop or cancel given while it is
    // still starting is therefore not sent from here; sendFirstCommand makes up for it.
    if (m_recordProcess.state() != QProcess::Running)
        return;
    // Compact JSON contains no raw line breaks, since those inside strings are escaped, so the
    // added newline marks the end of exactly one command.
    m_recordProcess.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

// Only asks the helper to begin. The state stays Prepared until its recording event arrives, and
// the watchdog limits that wait.
void LinuxGamingRecordingService::start()
{
    if (m_state != VideoRecordingState::Prepared || m_finalOutcome)
        return;
    command(QJsonObject{{QStringLiteral("command"), QStringLiteral("start")}});
    m_watchdogTimer.start(m_setup->startTimeoutMs);
}

void LinuxGamingRecordingService::saveClip(const QString& requestId, const QString& outputPath)
{
    // An empty or already pending id is ignored without a signal: an answer under it could not be
    // told apart from the one for the first request.
    if (requestId.isEmpty() || m_pendingSaves.contains(requestId))
        return;
    // Refusals are answered with clipSaved before saveClip returns, so a caller has to be ready
    // for the signal during the call.
    const auto refuse = [this, &requestId](CaptureErrorCode code, const QString& message) {
        qCWarning(platformLog) << "replay clip refused:" << message;
        Q_EMIT clipSaved(requestId, detail::gamingOutcome(2, code, message));
    };
    // At 32 unanswered requests the next one is refused as busy; each answer from the helper frees
    // a place.
    if (m_pendingSaves.size() >= maxPendingSaves) {
        refuse(CaptureErrorCode::Busy, tr("Clips werden noch gespeichert. Bitte kurz warten."));
        return;
    }
    if (m_state != VideoRecordingState::Recording || m_finalOutcome) {
        refuse(CaptureErrorCode::InvalidRequest, tr("Die Gaming-Aufnahme läuft nicht."));
        return;
    }
    // The target must be an absolute path to something that does not exist yet, in a directory
    // that does. This keeps a clip from replacing an earlier file.
    const QFileInfo target(outputPath);
    // A dangling link is something, too; isSymLink sees it.
    if (QDir::isRelativePath(outputPath) || target.exists() || target.isSymLink()
        || !QFileInfo(target.absolutePath()).isDir()) {
        refuse(CaptureErrorCode::InvalidRequest, tr("Ungültiges oder bereits vorhandenes Clipziel."));
        return;
    }
    // The path is remembered because handleClipAnswer compares the helper's file path with it and
    // hands on this stored one.
    m_pendingSaves.insert(requestId, outputPath);
    command(QJsonObject{{QStringLiteral("command"), QStringLiteral("save")},
                        {QStringLiteral("requestId"), requestId},
                        {QStringLiteral("outputPath"), outputPath}});
}

// Ends a recording in the regular way, letting the helper finish pending clips. The state changes
// first; as a slot may cancel during that change, the outcome and the cancel flag are checked
// again before anything is sent.
void LinuxGamingRecordingService::stop()
{
    if (m_state == VideoRecordingState::Idle || m_state == VideoRecordingState::Stopping || m_finalOutcome)
        return;
    setState(VideoRecordingState::Stopping);
    cancelLayout();
    if (m_cancelPending || m_finalOutcome)
        return;
    if (m_recordProcess.state() != QProcess::NotRunning) {
        command(QJsonObject{{QStringLiteral("command"), QStringLiteral("stop")}});
        // Pending clips bring their own time limit, which handleClipAnswer renews with each
        // answer.
        m_watchdogTimer.start(m_pendingSaves.isEmpty() ? m_setup->stopTimeoutMs : m_setup->savingStopTimeoutMs);
        return;
    }
    // Without a process the session was still waiting for the monitor layout, so nothing has to be
    // shut down and it ends at once with status 0.
    finish(detail::gamingOutcome(0, CaptureErrorCode::NoError));
}

// Unlike stop(), this also works while the state is Stopping, so a slow stop can still be turned
// into a cancel.
void LinuxGamingRecordingService::cancel()
{
    if (m_state == VideoRecordingState::Idle || m_finalOutcome)
        return;
    // Set before the state changes, so that events such as prepared or recording that are already
    // on their way are ignored from here on.
    m_cancelPending = true;
    setState(VideoRecordingState::Stopping);
    cancelLayout();
    if (m_finalOutcome)
        return;
    if (m_recordProcess.state() != QProcess::NotRunning) {
        command(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
        m_watchdogTimer.start(m_setup->cancelTimeoutMs);
        return;
    }
    finish(detail::gamingOutcome(1, CaptureErrorCode::NoError));
}

// Runs when the process has started and catches up on what happened meanwhile. The cancel flag is
// tested before the state because cancel() sets Stopping as well and would otherwise be taken for
// a stop.
void LinuxGamingRecordingService::sendFirstCommand()
{
    if (m_cancelPending)
        command(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
    else if (m_state == VideoRecordingState::Stopping)
        command(QJsonObject{{QStringLiteral("command"), QStringLiteral("stop")}});
    else
        command(prepareCommand());
}

// ---- Events ----------------------------------------------------------------

void LinuxGamingRecordingService::readMessages()
{
    // Output arrives in arbitrary pieces. An incomplete last line stays in the buffer until the
    // rest of it comes in.
    m_recordBuffer += m_recordProcess.readAllStandardOutput();
    // The limit covers everything collected so far, complete lines included, and stops a helper
    // that never ends its line from filling the memory.
    if (m_recordBuffer.size() > maxOutputBytes) {
        m_recordBuffer.clear();
        finish(detail::gamingOutcome(2, CaptureErrorCode::Failed, tr("Ungültige Antwort der Gaming-Komponente.")));
        return;
    }
    qsizetype end;
    // Slots of the signals below may call back into the service; the buffer
    // is read afresh for every line.
    while ((end = m_recordBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_recordBuffer.left(end);
        m_recordBuffer.remove(0, end + 1);
        // Once the outcome is fixed, the remaining lines are taken out of the buffer but no longer
        // acted on.
        if (m_finalOutcome)
            continue;
        // A line that is no JSON object becomes an empty one, whose empty event name matches none
        // of the branches in handleEvent.
        handleEvent(QJsonDocument::fromJson(line).object());
    }
}

void LinuxGamingRecordingService::handleEvent(const QJsonObject& event)
{
    const QString name = event.value(QLatin1String("event")).toString();
    if (name == QLatin1String("prepared")) {
        if (m_state == VideoRecordingState::Preparing && !m_cancelPending)
            handlePrepared(event);
    } else if (name == QLatin1String("recording")) {
        if (m_state != VideoRecordingState::Prepared || m_cancelPending)
            return;
        // A running recording has no time limit; the watchdog returns with stop(), cancel() or
        // finish().
        m_watchdogTimer.stop();
        setState(VideoRecordingState::Recording);
        Q_EMIT recordingStarted();
    } else if (name == QLatin1String("clip-save-started")) {
        const QString requestId = event.value(QLatin1String("requestId")).toString();
        // The start of a save is announced once per request; unknown ids and repeated events are
        // dropped.
        if (m_cancelPending || !m_pendingSaves.contains(requestId) || m_startedSaves.contains(requestId))
            return;
        m_startedSaves.insert(requestId);
        Q_EMIT clipSaveStarted(requestId);
    } else if (name == QLatin1String("clip-saved") || name == QLatin1String("clip-error")) {
        handleClipAnswer(name, event);
    } else if (name == QLatin1String("completed")) {
        finish(detail::gamingOutcome(0, CaptureErrorCode::NoError));
    } else if (name == QLatin1String("cancelled")) {
        finish(detail::gamingOutcome(1, CaptureErrorCode::NoError));
    } else if (name == QLatin1String("error")) {
        const QJsonValue message = event.value(QLatin1String("message"));
        finish(detail::gamingOutcome(2, CaptureErrorCode::Failed,
                         message.isString() ? message.toString() : tr("Gaming-Aufnahme fehlgeschlagen.")));
    }
}

// Settles one pending save. The entry is removed before any signal goes out, so a second answer
// for the same id finds nothing and is ignored.
void LinuxGamingRecordingService::handleClipAnswer(const QString& name, const QJsonObject& event)
{
    const QString requestId = event.value(QLatin1String("requestId")).toString();
    const auto pending = m_pendingSaves.constFind(requestId);
    if (pending == m_pendingSaves.cend())
        return;
    // Copied out because erasing the entry invalidates the iterator.
    const QString outputPath = *pending;
    m_pendingSaves.erase(pending);
    m_startedSaves.remove(requestId);
    // Progress during a stop extends the wait. With three clips pending, the first two answers
    // restart the longer-running save limit and the third one sets the plain stop limit.
    if (m_state == VideoRecordingState::Stopping && !m_cancelPending && m_watchdogTimer.isActive())
        m_watchdogTimer.start(m_pendingSaves.isEmpty() ? m_setup->stopTimeoutMs : m_setup->savingStopTimeoutMs);

    if (name == QLatin1String("clip-saved")) {
        const QFileInfo file(outputPath);
        // The helper's word is not enough: it must name the requested path, and a regular file of
        // at least minClipBytes must be there. If not, the code goes on to the failure below, even
        // though the event said clip-saved.
        if (event.value(QLatin1String("filePath")).toString() == outputPath && file.isFile() && !file.isSymLink()
            && file.size() >= minClipBytes) {
            VideoRecordingOutcome saved = detail::gamingOutcome(0, CaptureErrorCode::NoError);
            saved.filePath = outputPath;
            Q_EMIT clipSaved(requestId, saved);
            return;
        }
    }
    QString message = event.value(QLatin1String("message")).toString();
    if (message == QLatin1String(frameRateText))
        message = tr(frameRateText);
    else if (message.isEmpty())
        message = tr("Gaming-Clip konnte nicht gespeichert werden.");
    qCWarning(platformLog) << "the replay helper did not save a clip:" << message;
    Q_EMIT clipSaved(requestId, detail::gamingOutcome(2, CaptureErrorCode::IoError, message));
}

// ---- End of a session ------------------------------------------------------

void LinuxGamingRecordingService::finish(VideoRecordingOutcome outcome)
{
    // The first outcome wins. An error that follows a completed event, for example, does not
    // change the result.
    if (m_finalOutcome)
        return;
    m_finalOutcome = std::move(outcome);
    m_watchdogTimer.stop();
    cancelLayout();
    // With no recorder left the outcome is reported right away. Otherwise the helper is told to
    // cancel and delivery waits for onRecordFinished, with the watchdog limiting the exit.
    if (m_recordProcess.state() == QProcess::NotRunning) {
        deliver();
        return;
    }
    command(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
    m_watchdogTimer.start(m_setup->exitTimeoutMs);
}

void LinuxGamingRecordingService::onRecordFinished()
{
    // The last lines may arrive together with the exit, so they are read first. A completed event
    // among them then decides the outcome, and the exit counts as unexpected only if none was
    // found.
    readMessages();
    if (!m_finalOutcome)
        m_finalOutcome = detail::gamingOutcome(2, CaptureErrorCode::Failed, tr("Gaming-Aufnahme wurde unerwartet beendet."));
    deliver();
}

void LinuxGamingRecordingService::onWatchdog()
{
    // An outcome already set is kept: a helper that is merely slow to exit after completed is
    // still reported as a success.
    if (!m_finalOutcome)
        m_finalOutcome = detail::gamingOutcome(2, CaptureErrorCode::TimedOut, tr("Gaming-Aufnahme hat das Zeitlimit überschritten."));
    // Asks the process to end and, after killGraceMs, kills it if it is still there. Delivery
    // normally follows from its finished signal.
    m_recordProcess.terminate();
    const quint64 session = m_session;
    QTimer::singleShot(m_setup->killGraceMs, this, [this, session] {
        if (session == m_session && m_finalOutcome && m_recordProcess.state() != QProcess::NotRunning)
            m_recordProcess.kill();
    });
    // A time-out during the layout query finds no process and so no finished signal to wait for;
    // the outcome is delivered here.
    if (m_recordProcess.state() == QProcess::NotRunning)
        deliver();
}

// The one place where a session's end is reported. The flag is set before any signal, so nested or
// repeated calls return early.
void LinuxGamingRecordingService::deliver()
{
    if (!m_finalOutcome || m_outcomeDelivered)
        return;
    m_outcomeDelivered = true;
    m_watchdogTimer.stop();
    // The pending saves are moved out before signals are emitted, so slots that call back in find
    // an empty list and cannot disturb the loop below.
    const QHash<QString, QString> unanswered = std::exchange(m_pendingSaves, {});
    m_startedSaves.clear();
    // Copied first: a slot may begin the next session, which clears it.
    const VideoRecordingOutcome outcome = *m_finalOutcome;
    // Clips the helper never answered are reported as failed before completed, so each accepted
    // request gets its clipSaved.
    for (auto it = unanswered.cbegin(); it != unanswered.cend(); ++it)
        Q_EMIT clipSaved(it.key(), detail::gamingOutcome(2, CaptureErrorCode::Failed, tr("Gaming-Clip wurde abgebrochen.")));
    // The state returns to Idle before completed, which lets a slot of that signal call prepare()
    // again. A session that never left Idle is reported only for status 2, as with options refused
    // in prepare().
    if (m_state != VideoRecordingState::Idle) {
        setState(VideoRecordingState::Idle);
        Q_EMIT completed(outcome);
    } else if (outcome.status == 2) {
        Q_EMIT completed(outcome);
    }
}

} // namespace glimmora

#include "moc_linuxgamingrecordingservice.cpp"
