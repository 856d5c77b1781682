#pragma once

#include "capture/capturetypes.h"

#include <QObject>
#include <QString>

#include <functional>

namespace glimmora {

// The one way the rest of the program takes screenshots, picks colours,
// measures, starts direct text recognition and records the screen. Every
// accepted request is answered by exactly one `completed` with its id.
class CaptureService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~CaptureService() override = default;

    virtual CaptureCapabilities capabilities() const = 0;
    virtual void refreshCapabilities() = 0;
    virtual void requestCapture(const CaptureRequest& request) = 0;
    virtual void cancel(const QString& requestId) = 0;
    virtual bool videoCaptureActive() const { return false; }

    // Asked before a screen recording is prepared, after its count-down and
    // before a restart; an empty predicate allows.
    std::function<bool()> recordingAllowed;

Q_SIGNALS:
    void capabilitiesChanged(const glimmora::CaptureCapabilities& capabilities);
    void confirmingClipboardSelection(const QString& requestId);
    void completed(const QString& requestId, const glimmora::CaptureOutcome& outcome);
};

} // namespace glimmora
