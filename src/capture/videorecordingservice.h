#pragma once

#include "capture/videorecording.h"

#include <QObject>

namespace glimmora {

// Screen video recording. A recording runs from a `prepare` that is accepted
// to its one `completed`; calls that do not fit the current state are
// ignored, everything else is reported through the signals.
class VideoRecordingService : public QObject
{
    Q_OBJECT

public:
    explicit VideoRecordingService(QObject* parent = nullptr);
    ~VideoRecordingService() override;

public Q_SLOTS:
    virtual glimmora::VideoRecordingCapabilities capabilities() const = 0;
    virtual glimmora::VideoRecordingState state() const = 0;
    virtual void refreshCapabilities() = 0;
    virtual void prepare(const glimmora::VideoRecordingOptions& options) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void cancel() = 0;
    // A paused recording keeps its file open; resume continues it.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Drops what was recorded so far; restartPrepared follows when the
    // recording can start again.
    virtual void restart() = 0;

Q_SIGNALS:
    void capabilitiesChanged(glimmora::VideoRecordingCapabilities capabilities);
    void prepared();
    void recordingStarted();
    void stateChanged(glimmora::VideoRecordingState state);
    void completed(glimmora::VideoRecordingOutcome outcome);
    void restartPrepared();
    // The recorder's own count of recorded time, pauses left out.
    void elapsedTimeConfirmed(qint64 milliseconds);
};

} // namespace glimmora
