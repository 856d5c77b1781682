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

public slots:
    virtual glimmora::VideoRecordingCapabilities capabilities() const = 0;
    virtual glimmora::VideoRecordingState state() const = 0;
    virtual void refreshCapabilities() = 0;
    virtual void prepare(const glimmora::VideoRecordingOptions& options) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void cancel() = 0;

signals:
    void capabilitiesChanged(glimmora::VideoRecordingCapabilities capabilities);
    void prepared();
    void recordingStarted();
    void stateChanged(glimmora::VideoRecordingState state);
    void completed(glimmora::VideoRecordingOutcome outcome);
};

} // namespace glimmora
