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
    virtual void cancel(const QString& id) = 0;

signals:
    void statusChanged(const glimmora::KWinBackendStatus& status);
    // `scale` is device pixels per logical pixel of a captured image, else 1.0.
    void completed(const QString& id, const glimmora::CaptureOutcome& outcome, double scale);
};

// Whether the compositor offers the layer-shell protocol that the selection
// surfaces are placed with.
class LayerShellSupport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~LayerShellSupport() override;

    // The bound protocol version; 0 while the protocol is absent or inactive.
    virtual int layerShellVersion() const = 0;

signals:
    void availabilityChanged();
};

// The selection surfaces shown over every screen on the frozen desktop.
class CaptureOverlay : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~CaptureOverlay() override;

    // Offers the screen-video target, or withholds it and shows `reason`.
    // Takes effect with the next `repaintSurfaces`.
    virtual void setVideoTarget(bool available, const QString& reason) = 0;
    // While set, the surfaces say that a screen is being reconnected.
    // Takes effect with the next `repaintSurfaces`.
    virtual void setReconnecting(bool reconnecting) = 0;
    // While blocked the surfaces ignore input and say that the screens are
    // being checked; blocking also drops hover, drag and pending selection.
    // Repaints.
    virtual void setInputBlocked(bool blocked) = 0;
    virtual void repaintSurfaces() = 0;
    // Closes shown surfaces and reports `cancelled`; nothing when not shown.
    virtual void cancel() = 0;
    // Closes the surfaces and drops the frozen images without `cancelled`,
    // so that the overlay can be presented again for the same request.
    virtual void suspendForRefresh() = 0;

signals:
    void cancelled();
    void displayScaleChanged();
};

// The panel that offers the recording options, counts down and controls a
// running screen recording.
class RecordingPanel
{
public:
    virtual ~RecordingPanel();

    // Asked before a recording is prepared, when the count-down ends and
    // before a restart; an empty predicate allows.
    virtual void setRecordingPredicate(std::function<bool()> allowed) = 0;
    virtual void setCapabilities(const VideoRecordingCapabilities& capabilities) = 0;
    // Back to idle: timers stopped, windows closed.
    virtual void finish() = 0;
};

// An automatic or manual scrolling capture.
class ScrollCapture
{
public:
    virtual ~ScrollCapture();

    virtual bool isRunning() const = 0;
    // A running capture ends with a cancelled outcome of its own; otherwise
    // pending work stops without any answer.
    virtual void cancel() = 0;
};

// The controls beside a manual scrolling region.
class ScrollPanel
{
public:
    virtual ~ScrollPanel();

    // Hides the panel and forgets its state.
    virtual void reset() = 0;
};

// Looks up the application and web site of a capture result.
class OriginLookup
{
public:
    virtual ~OriginLookup();

    // Stops the running lookup, its time-out and its catalogue job.
    virtual void cancel() = 0;
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::KWinBackendStatus)
