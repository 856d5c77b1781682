#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace glimmora::test {

// A private PulseAudio server for tests: run without system session or
// D-Bus, with a runtime directory and home of its own, one anonymous native
// socket and one null sink ("glimmora_test", 48 kHz stereo) whose monitor
// ("glimmora_test.monitor") records what is played into it. Like a desktop's
// sound server it is never without a sink: once the last one is unloaded, a
// stand-in ("auto_null") takes its place until another is loaded. Started
// and stopped by its process id; it dies with the test process.
//
// Qt 6.8's audio (its devices, QAudioSink, and so the FFmpeg media player)
// connects to PulseAudio once per process, when Qt Multimedia is first
// used, and never tries again if that failed: a test starts the server and
// exports its address before it makes any player, audio output or
// QMediaDevices. (Qt 6.4's GStreamer player connected for each stream.)
class PulseAudioServer
{
public:
    PulseAudioServer();
    ~PulseAudioServer();

    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    static QString installedExecutable();
    static QString sinkName() { return QStringLiteral("glimmora_test"); }
    static QString monitorName() { return QStringLiteral("glimmora_test.monitor"); }

    // Starts the server and waits until its socket takes connections.
    bool start(QString* error, int timeoutMs = 15000);
    void stop();
    bool isRunning() const;
    qint64 processId() const;

    // "unix:<socket>", the value of PULSE_SERVER for clients.
    QString serverAddress() const;
    // Points this process, and so every child it starts later, at the server.
    void exportAddress() const;

    // Plays a sine tone of `frequency` Hz into the sink until stopped (by
    // stop() or the destructor); nullptr when FFmpeg cannot be started.
    QProcess* playTone(int frequency);

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<QProcess> m_server;
    QList<QProcess*> m_players;
};

} // namespace glimmora::test
