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

const char frameRateText[] = QT_TRANSLATE_NOOP("glimmora::LinuxGamingRecordingService",
                                               "Der Gaming-Clip hat keine passende Bildrate.");

bool boolean(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toBool(false);
}

} // namespace

namespace detail {

VideoRecordingOutcome gamingOutcome(qint32 status, CaptureErrorCode code, const QString& message)
{
    VideoRecordingOutcome outcome;
    outcome.status = status;
    outcome.code = code;
    outcome.message = message;
    return outcome;
}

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
    watchdogTimer.setSingleShot(true);
    probeTimer.setSingleShot(true);
    probeProcess.setStandardErrorFile(QProcess::nullDevice());
    recordProcess.setStandardErrorFile(QProcess::nullDevice());
    endWithProgram(probeProcess);
    endWithProgram(recordProcess);

    connect(&bridge, &KWinIntegration::outputLayoutReady, this, &LinuxGamingRecordingService::layoutPrepared);
    connect(&probeProcess, &QProcess::readyReadStandardOutput, this, &LinuxGamingRecordingService::onProbeOutput);
    connect(&probeTimer, &QTimer::timeout, this, [this] {
        m_probeTimedOut = true;
        probeProcess.kill();
    });
    connect(&probeProcess, &QProcess::finished, this, &LinuxGamingRecordingService::onProbeFinished);
    connect(&probeProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        probeTimer.stop();
        reportUnavailable(tr("Gaming-Komponente konnte nicht gestartet werden."));
    });
    connect(&recordProcess, &QProcess::started, this, &LinuxGamingRecordingService::sendFirstCommand);
    connect(&recordProcess, &QProcess::readyReadStandardOutput, this, &LinuxGamingRecordingService::readMessages);
    connect(&recordProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(detail::gamingOutcome(2, CaptureErrorCode::Failed, tr("Gaming-Komponente konnte nicht gestartet werden.")));
    });
    connect(&recordProcess, &QProcess::finished, this, &LinuxGamingRecordingService::onRecordFinished);
    connect(&watchdogTimer, &QTimer::timeout, this, &LinuxGamingRecordingService::onWatchdog);

    QTimer::singleShot(0, this, &LinuxGamingRecordingService::refreshCapabilities);
}

LinuxGamingRecordingService::~LinuxGamingRecordingService()
{
    cancelLayout();
    QObject::disconnect(&recordProcess, nullptr, this, nullptr);
    QObject::disconnect(&probeProcess, nullptr, this, nullptr);
    QObject::disconnect(&bridge, nullptr, this, nullptr);
    watchdogTimer.stop();
    probeTimer.stop();
    command(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
    recordProcess.closeWriteChannel();
    if (recordProcess.state() != QProcess::NotRunning && !recordProcess.waitForFinished(2000)) {
        recordProcess.kill();
        recordProcess.waitForFinished(1000);
    }
    probeProcess.kill();
    if (probeProcess.state() != QProcess::NotRunning)
        probeProcess.waitForFinished(1000);
    finalOutcome.reset();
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
    m_state = state;
    Q_EMIT stateChanged(state);
}

// ---- Probe -----------------------------------------------------------------

void LinuxGamingRecordingService::reportUnavailable(const QString& detail)
{
    m_capabilities = VideoRecordingCapabilities{};
    m_capabilities.detail = detail;
    Q_EMIT capabilitiesChanged(m_capabilities);
}

void LinuxGamingRecordingService::refreshCapabilities()
{
    if (probeProcess.state() != QProcess::NotRunning)
        return;
    m_capabilities = VideoRecordingCapabilities{};
    const QString script = scriptPath();
    if ((m_setup->requireWaylandSession && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        || script.isEmpty()) {
        reportUnavailable(tr("Gaming-Aufnahme benötigt KDE-Wayland und die installierte Videokomponente."));
        return;
    }
    m_probeTimeouts = 0;
    startProbe(script);
}

void LinuxGamingRecordingService::startProbe(const QString& script)
{
    probeBuffer.clear();
    m_probeTimedOut = false;
    // The timer runs first: a child that cannot be started is reported from
    // inside start(), and that report must find the timer to stop.
    probeTimer.start(m_setup->probeTimeoutMs << m_probeTimeouts);
    probeProcess.start(m_setup->interpreter, {script, QStringLiteral("--probe")}, QIODevice::ReadWrite);
}

void LinuxGamingRecordingService::onProbeOutput()
{
    probeBuffer += probeProcess.readAllStandardOutput();
    if (probeBuffer.size() > maxOutputBytes)
        probeProcess.kill();
}

void LinuxGamingRecordingService::onProbeFinished(int exitCode, QProcess::ExitStatus status)
{
    probeTimer.stop();
    // Python, GStreamer and PipeWire start slowly on a loaded machine: a
    // probe cut off by its time-out says nothing about what is installed.
    if (m_probeTimedOut && m_probeTimeouts < maxProbeRetries) {
        ++m_probeTimeouts;
        const QString script = scriptPath();
        if (!script.isEmpty()) {
            startProbe(script);
            return;
        }
    }
    if (probeBuffer.size() <= maxOutputBytes)
        probeBuffer += probeProcess.readAllStandardOutput();
    const QJsonObject answer =
        probeBuffer.size() > maxOutputBytes ? QJsonObject{} : QJsonDocument::fromJson(probeBuffer).object();
    probeBuffer.clear();
    m_capabilities = detail::parseGamingCapabilities(answer);
    if (exitCode != 0 || status != QProcess::NormalExit)
        m_capabilities.available = false;
    Q_EMIT capabilitiesChanged(m_capabilities);
}

// ---- Commands --------------------------------------------------------------

void LinuxGamingRecordingService::command(const QJsonObject& object)
{
    if (recordProcess.state() != QProcess::Running)
        return;
    recordProcess.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void LinuxGamingRecordingService::start()
{
    if (m_state != VideoRecordingState::Prepared || finalOutcome)
        return;
    command(QJsonObject{{QStringLiteral("command"), QStringLiteral("start")}});
    watchdogTimer.start(m_setup->startTimeoutMs);
}

void LinuxGamingRecordingService::saveClip(const QString& requestId, const QString& outputPath)
{
    if (requestId.isEmpty() || pendingSaves.contains(requestId))
        return;
    const auto refuse = [this, &requestId](CaptureErrorCode code, const QString& message) {
        qCWarning(platformLog) << "replay clip refused:" << message;
        Q_EMIT clipSaved(requestId, detail::gamingOutcome(2, code, message));
    };
    if (pendingSaves.size() >= maxPendingSaves) {
        refuse(CaptureErrorCode::Busy, tr("Clips werden noch gespeichert. Bitte kurz warten."));
        return;
    }
    if (m_state != VideoRecordingState::Recording || finalOutcome) {
        refuse(CaptureErrorCode::InvalidRequest, tr("Die Gaming-Aufnahme läuft nicht."));
        return;
    }
    const QFileInfo target(outputPath);
    // A dangling link is something, too; isSymLink sees it.
    if (QDir::isRelativePath(outputPath) || target.exists() || target.isSymLink()
        || !QFileInfo(target.absolutePath()).isDir()) {
        refuse(CaptureErrorCode::InvalidRequest, tr("Ungültiges oder bereits vorhandenes Clipziel."));
        return;
    }
    pendingSaves.insert(requestId, outputPath);
    command(QJsonObject{{QStringLiteral("command"), QStringLiteral("save")},
                        {QStringLiteral("requestId"), requestId},
                        {QStringLiteral("outputPath"), outputPath}});
}

void LinuxGamingRecordingService::stop()
{
    if (m_state == VideoRecordingState::Idle || m_state == VideoRecordingState::Stopping || finalOutcome)
        return;
    setState(VideoRecordingState::Stopping);
    cancelLayout();
    if (cancelPending || finalOutcome)
        return;
    if (recordProcess.state() != QProcess::NotRunning) {
        command(QJsonObject{{QStringLiteral("command"), QStringLiteral("stop")}});
        watchdogTimer.start(pendingSaves.isEmpty() ? m_setup->stopTimeoutMs : m_setup->savingStopTimeoutMs);
        return;
    }
    finish(detail::gamingOutcome(0, CaptureErrorCode::NoError));
}

void LinuxGamingRecordingService::cancel()
{
    if (m_state == VideoRecordingState::Idle || finalOutcome)
        return;
    cancelPending = true;
    setState(VideoRecordingState::Stopping);
    cancelLayout();
    if (finalOutcome)
        return;
    if (recordProcess.state() != QProcess::NotRunning) {
        command(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
        watchdogTimer.start(m_setup->cancelTimeoutMs);
        return;
    }
    finish(detail::gamingOutcome(1, CaptureErrorCode::NoError));
}

void LinuxGamingRecordingService::sendFirstCommand()
{
    if (cancelPending)
        command(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
    else if (m_state == VideoRecordingState::Stopping)
        command(QJsonObject{{QStringLiteral("command"), QStringLiteral("stop")}});
    else
        command(prepareCommand());
}

// ---- Events ----------------------------------------------------------------

void LinuxGamingRecordingService::readMessages()
{
    recordBuffer += recordProcess.readAllStandardOutput();
    if (recordBuffer.size() > maxOutputBytes) {
        recordBuffer.clear();
        finish(detail::gamingOutcome(2, CaptureErrorCode::Failed, tr("Ungültige Antwort der Gaming-Komponente.")));
        return;
    }
    qsizetype end;
    // Slots of the signals below may call back into the service; the buffer
    // is read afresh for every line.
    while ((end = recordBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = recordBuffer.left(end);
        recordBuffer.remove(0, end + 1);
        if (finalOutcome)
            continue;
        handleEvent(QJsonDocument::fromJson(line).object());
    }
}

void LinuxGamingRecordingService::handleEvent(const QJsonObject& event)
{
    const QString name = event.value(QLatin1String("event")).toString();
    if (name == QLatin1String("prepared")) {
        if (m_state == VideoRecordingState::Preparing && !cancelPending)
            handlePrepared(event);
    } else if (name == QLatin1String("recording")) {
        if (m_state != VideoRecordingState::Prepared || cancelPending)
            return;
        watchdogTimer.stop();
        setState(VideoRecordingState::Recording);
        Q_EMIT recordingStarted();
    } else if (name == QLatin1String("clip-save-started")) {
        const QString requestId = event.value(QLatin1String("requestId")).toString();
        if (cancelPending || !pendingSaves.contains(requestId) || startedSaves.contains(requestId))
            return;
        startedSaves.insert(requestId);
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

void LinuxGamingRecordingService::handleClipAnswer(const QString& name, const QJsonObject& event)
{
    const QString requestId = event.value(QLatin1String("requestId")).toString();
    const auto pending = pendingSaves.constFind(requestId);
    if (pending == pendingSaves.cend())
        return;
    const QString outputPath = *pending;
    pendingSaves.erase(pending);
    startedSaves.remove(requestId);
    if (m_state == VideoRecordingState::Stopping && !cancelPending && watchdogTimer.isActive())
        watchdogTimer.start(pendingSaves.isEmpty() ? m_setup->stopTimeoutMs : m_setup->savingStopTimeoutMs);

    if (name == QLatin1String("clip-saved")) {
        const QFileInfo file(outputPath);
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
    if (finalOutcome)
        return;
    finalOutcome = std::move(outcome);
    watchdogTimer.stop();
    cancelLayout();
    if (recordProcess.state() == QProcess::NotRunning) {
        deliver();
        return;
    }
    command(QJsonObject{{QStringLiteral("command"), QStringLiteral("cancel")}});
    watchdogTimer.start(m_setup->exitTimeoutMs);
}

void LinuxGamingRecordingService::onRecordFinished()
{
    readMessages();
    if (!finalOutcome)
        finalOutcome = detail::gamingOutcome(2, CaptureErrorCode::Failed, tr("Gaming-Aufnahme wurde unerwartet beendet."));
    deliver();
}

void LinuxGamingRecordingService::onWatchdog()
{
    if (!finalOutcome)
        finalOutcome = detail::gamingOutcome(2, CaptureErrorCode::TimedOut, tr("Gaming-Aufnahme hat das Zeitlimit überschritten."));
    recordProcess.terminate();
    const quint64 session = m_session;
    QTimer::singleShot(m_setup->killGraceMs, this, [this, session] {
        if (session == m_session && finalOutcome && recordProcess.state() != QProcess::NotRunning)
            recordProcess.kill();
    });
    if (recordProcess.state() == QProcess::NotRunning)
        deliver();
}

void LinuxGamingRecordingService::deliver()
{
    if (!finalOutcome || outcomeDelivered)
        return;
    outcomeDelivered = true;
    watchdogTimer.stop();
    const QHash<QString, QString> unanswered = std::exchange(pendingSaves, {});
    startedSaves.clear();
    // Copied first: a slot may begin the next session, which clears it.
    const VideoRecordingOutcome outcome = *finalOutcome;
    for (auto it = unanswered.cbegin(); it != unanswered.cend(); ++it)
        Q_EMIT clipSaved(it.key(), detail::gamingOutcome(2, CaptureErrorCode::Failed, tr("Gaming-Clip wurde abgebrochen.")));
    if (m_state != VideoRecordingState::Idle) {
        setState(VideoRecordingState::Idle);
        Q_EMIT completed(outcome);
    } else if (outcome.status == 2) {
        Q_EMIT completed(outcome);
    }
}

} // namespace glimmora
