#pragma once

#include "capture/videorecording.h"
#include "gaming/gamingtypes.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

namespace glimmora {

// The replay recorder's backend: probes what can be recorded, prepares and
// runs the rolling buffer and writes clips of it. Lives on the GUI thread
// and emits only there.
//
// A session runs from an accepted `prepare` to its one `completed`. Clips
// asked for with `saveClip` each end in one `clipSaved`; when a session ends
// with clips still being written, each of them is reported failed first.
class GamingRecordingService : public QObject
{
    Q_OBJECT

public:
    explicit GamingRecordingService(QObject* parent = nullptr);
    ~GamingRecordingService() override;

public Q_SLOTS:
    virtual glimmora::VideoRecordingCapabilities capabilities() const = 0;
    virtual glimmora::VideoRecordingState state() const = 0;
    // The monitor that the last `prepare` settled on: its logical rectangle
    // and its pixel size.
    virtual QRect preparedRegion() const = 0;
    virtual QSize preparedOutputSize() const = 0;
    virtual void refreshCapabilities() = 0;
    virtual void prepare(const glimmora::GamingRecordingOptions& options) = 0;
    virtual void start() = 0;
    // `outputPath` names a file that must not exist yet.
    virtual void saveClip(const QString& requestId, const QString& outputPath) = 0;
    virtual void stop() = 0;
    virtual void cancel() = 0;

Q_SIGNALS:
    void capabilitiesChanged(glimmora::VideoRecordingCapabilities capabilities);
    void prepared();
    void recordingStarted();
    void stateChanged(glimmora::VideoRecordingState state);
    void clipSaveStarted(const QString& requestId);
    void clipSaved(const QString& requestId, const glimmora::VideoRecordingOutcome& outcome);
    void completed(const glimmora::VideoRecordingOutcome& outcome);
};

// Whether one source of a replay can be recorded: switched off, or offered
// with either the chosen device listed (exact id) or, with none chosen, a
// usable system default.
bool replaySourceUsable(bool wanted, bool offered, const QString& device, const QList<VideoDevice>& devices,
                        bool defaultPresent);

} // namespace glimmora
