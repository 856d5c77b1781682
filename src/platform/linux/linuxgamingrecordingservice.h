#pragma once

#include "gaming/gamingrecordingservice.h"
#include "platform/linux/kwinintegration.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>

class QJsonObject;

namespace glimmora {

struct GamingRecordingSetup;

// The replay recorder's backend on Linux: the helper script replaywell.py,
// run by python3 once with "--probe" to learn what can be recorded and once
// per session with "--record", spoken to in JSON lines on its standard input
// and output. The monitor layout comes from KWin. Every wait of a session
// runs under a watchdog, every event is checked against the state, every
// clip file the helper names is checked before it is handed on, and each
// session ends with exactly one `completed`.
class LinuxGamingRecordingService final : public GamingRecordingService
{
    Q_OBJECT

public:
    static constexpr qsizetype maxOutputBytes = 262144;
    static constexpr int maxPendingSaves = 32;
    static constexpr qint64 minClipBytes = 129;

    explicit LinuxGamingRecordingService(QObject* parent = nullptr);
    explicit LinuxGamingRecordingService(const GamingRecordingSetup& setup, QObject* parent = nullptr);
    ~LinuxGamingRecordingService() override;

public Q_SLOTS:
    glimmora::VideoRecordingCapabilities capabilities() const override;
    glimmora::VideoRecordingState state() const override;
    QRect preparedRegion() const override;
    QSize preparedOutputSize() const override;
    void refreshCapabilities() override;
    void prepare(const glimmora::GamingRecordingOptions& options) override;
    void start() override;
    void saveClip(const QString& requestId, const QString& outputPath) override;
    void stop() override;
    void cancel() override;

private:
    static QString helperPath();
    QString scriptPath() const;
    QString windowWorker() const;

    void setState(VideoRecordingState state);
    void command(const QJsonObject& object);
    void sendFirstCommand();
    QJsonObject prepareCommand() const;
    void readMessages();
    void handleEvent(const QJsonObject& event);
    void handlePrepared(const QJsonObject& event);
    void handleClipAnswer(const QString& name, const QJsonObject& event);
    void finish(VideoRecordingOutcome outcome);
    void deliver();
    void layoutPrepared(const QString& id, const QJsonArray& outputs, const QString& error);
    void cancelLayout();
    void onProbeOutput();
    void onProbeFinished(int exitCode, QProcess::ExitStatus status);
    void onRecordFinished();
    void onWatchdog();
    void reportUnavailable(const QString& detail);
    void startProbe(const QString& script);

    std::unique_ptr<GamingRecordingSetup> m_setup;
    QProcess m_probeProcess;
    QProcess m_recordProcess;
    KWinIntegration m_bridge;
    QString m_layoutRequestId;
    QJsonArray m_monitorLayout;
    QTimer m_watchdogTimer;
    QTimer m_probeTimer;
    QByteArray m_recordBuffer;
    QByteArray m_probeBuffer;
    // A probe cut off by its time-out is asked again with twice the time,
    // this many times at most.
    static constexpr int maxProbeRetries = 2;
    int m_probeTimeouts = 0;
    bool m_probeTimedOut = false;
    GamingRecordingOptions m_sessionOptions;
    VideoRecordingCapabilities m_capabilities;
    VideoRecordingState m_state = VideoRecordingState::Idle;
    QHash<QString, QString> m_pendingSaves;
    QSet<QString> m_startedSaves;
    QRect m_preparedRegion;
    QSize m_preparedOutputSize{-1, -1};
    bool m_outcomeDelivered = true;
    bool m_cancelPending = false;
    std::optional<VideoRecordingOutcome> m_finalOutcome;
    // Counts sessions, so that a kill scheduled for one recorder never
    // reaches the next one.
    quint64 m_session = 0;
};

} // namespace glimmora
