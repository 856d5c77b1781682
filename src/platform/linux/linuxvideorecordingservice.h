#pragma once

#include "app/leftovers.h"
#include "capture/videorecordingservice.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QJsonObject;
class QProcess;
class QTimer;

namespace glimmora {

// Screen recording through the helper script reelwell.py, run by python3:
// once with "--probe" to learn what can be recorded, and once per recording
// with "--record", spoken to in JSON lines on its standard input and output.
// The service checks every event against its state and every file the helper
// names before it hands anything on, and removes discarded partial files.
class LinuxVideoRecordingService final : public VideoRecordingService
{
    Q_OBJECT

public:
    // How the helper is run and how long each step may take. The default
    // runs the installed helper with the system's Python inside a Wayland
    // session; tests run other scripts and shorten the limits.
    struct Setup
    {
        QString interpreter = QStringLiteral("/usr/bin/python3");
        QString script;                  // empty: the installed helper (helperPath())
        QString areaWorker;              // empty: framesnare beside the program (or the installed one)
        bool requireWaylandSession = true;
        int probeTimeoutMs = 10000;
        int prepareTimeoutMs = 300000;   // the desktop's screen-share dialog waits for the user
        int controlTimeoutMs = 20000;    // start, pause, resume, restart
        int stopTimeoutMs = 30000;
        int slowStopTimeoutMs = 120000;  // with a webcam stream or editor defaults to write
        int cancelTimeoutMs = 5000;
        int exitTimeoutMs = 3000;        // from the outcome to the child's exit
    };

    static constexpr qsizetype maxOutputBytes = 262144;
    static constexpr int maxProbeRetries = 2;
    static constexpr qint64 minVideoBytes = 128;
    static constexpr qint64 minCursorDataBytes = 64;
    static constexpr qint64 maxCursorDataBytes = 33554432;

    explicit LinuxVideoRecordingService(QObject* parent = nullptr);
    explicit LinuxVideoRecordingService(Setup setup, QObject* parent = nullptr);
    ~LinuxVideoRecordingService() override;

public Q_SLOTS:
    glimmora::VideoRecordingCapabilities capabilities() const override;
    glimmora::VideoRecordingState state() const override;
    void refreshCapabilities() override;
    void prepare(const glimmora::VideoRecordingOptions& options) override;
    void start() override;
    void stop() override;
    void cancel() override;
    void pause() override;
    void resume() override;
    void restart() override;

private:
    static QString helperPath();
    QString scriptPath() const;
    QString areaWorker() const;

    void command(const QString& name);
    void readMessages();
    void handleEvent(const QJsonObject& event);
    void checkCompleted(const QJsonObject& event);
    bool acceptablePartialFile(const QString& path) const;
    void reportElapsedTime(const QJsonObject& event);
    void setState(VideoRecordingState state);
    void finish(VideoRecordingOutcome outcome);
    void fail(CaptureErrorCode code, const QString& message);
    void finishCancelled();
    void deliverOutcome();

    void onRecordStarted();
    void onRecordError();
    void onRecordFinished();
    void onWatchdog();
    void startProbe(const QString& script);
    void onProbeOutput();
    void onProbeError();
    void onProbeFinished();
    void reportUnavailable(const QString& detail);

    Setup m_setup;
    QProcess* m_probeProcess = nullptr;
    QProcess* m_recordProcess = nullptr;
    QTimer* m_watchdog = nullptr;
    QTimer* m_probeTimer = nullptr;
    QByteArray m_recordBuffer;
    QByteArray m_probeBuffer;
    // Probes of this refresh that ran into their time-out; each further one
    // gets twice the time, a busy machine being the likely cause.
    int m_probeTimeouts = 0;
    bool m_probeTimedOut = false;
    VideoRecordingCapabilities m_capabilities;
    VideoRecordingState m_state = VideoRecordingState::Idle;
    VideoRecordingOptions m_options;
    bool m_finished = true;
    bool m_cancelRequested = false;
    bool m_restartPending = false;
    QString m_createdFilePath;
    std::optional<VideoRecordingOutcome> m_pendingOutcome;
    // Names the recording until its outcome is delivered: should the
    // program end first, its next start finds what the helper kept.
    LeftoverRecord m_leftover;
    // Changes with every accepted prepare, so that a handler whose signal
    // emission let a new recording begin stops working on the old one.
    quint64 m_recording = 0;
};

// Translates a text reported by the recording helper when it is one of the
// helper's known texts, or begins with one of its known prefixes; any other
// text comes back unchanged.
QString translateVideoHelperMessage(const QString& text);

} // namespace glimmora
