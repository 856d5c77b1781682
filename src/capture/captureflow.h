#pragma once

// The components that the capture service drives while it runs a request,
// seen only through what the service itself asks of them. The concrete
// components implement these interfaces; tests replace them with fakes.

#include "capture/capturetypes.h"
#include "capture/videorecording.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

namespace glimmora {

// Availability, status sentence and interface version of a KWin screenshot
// backend.
struct KWinBackendStatus
{
    int availability = 0; // 0 being checked, 1 available, 2 unavailable
    QString detail;
    quint32 version = 0;  // "Version" of KWin's screenshot interface, 0 when unknown
};

// Takes images of the whole workspace or of one window from the compositor.
// Answers every id it accepts with exactly one `completed`.
class CaptureBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~CaptureBackend() override;

    virtual KWinBackendStatus status() const = 0;
    virtual void refresh() = 0;
    // An empty window handle takes the whole workspace.
    virtual void request(const QString& id, const QString& windowHandle, bool hideCallerWindows) = 0;
    // One window by its KWin id, with its alpha channel.
    virtual void requestWindow(const QString& id, const QString& windowHandle) = 0;
    virtual void cancel(const QString& id) = 0;

Q_SIGNALS:
    void statusChanged(const glimmora::KWinBackendStatus& status);
    // `scale` is device pixels per logical pixel of a captured image, else 1.0.
    void completed(const QString& id, const glimmora::CaptureOutcome& outcome, double scale);
};

// The controls beside a manual scrolling region.
class ScrollPanel
{
public:
    virtual ~ScrollPanel();

    // Hides the panel and forgets its state.
    virtual void reset() = 0;
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::KWinBackendStatus)
