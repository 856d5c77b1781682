#pragma once

// What the scrolling capture asks of the desktop: the window catalogue and
// raising a window, and moving a scrollable area. The platform provides
// the real ones; tests script fakes. The window grab is a CaptureBackend.

#include "capture/scrolltarget.h"
#include "capture/windowcandidate.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

namespace glimmora {

// KWin's window catalogue and raising a window. Every accepted id is
// answered by exactly one result signal.
class WindowCatalog : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~WindowCatalog() override;

    virtual void requestCatalog(const QString& id) = 0;
    virtual void requestRaiseWindow(const QString& id, const QString& windowId) = 0;
    // Ends the job of `id` if it is still running.
    virtual void cancel(const QString& id) = 0;

Q_SIGNALS:
    void catalogReady(const QString& id, const QList<glimmora::WindowCandidate>& windows,
                      const QRect& logicalWorkspace, const QPointF& cursorPosition, const QString& error);
    void windowRaised(const QString& id, const QRectF& freshFrameGeometry, const QString& error);
};

// Finds the scrollable area of another application's window and moves it,
// one job at a time. Every call is answered by exactly one signal with the
// caller's id.
class ScrollPositioner : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ScrollPositioner() override;

    virtual void probe(const QString& id, const glimmora::WindowCandidate& window) = 0;
    virtual void setPosition(const QString& id, const glimmora::ScrollTarget& target, double position) = 0;
    virtual void browserCommand(const QString& id, const glimmora::ScrollTarget& target,
                                glimmora::BrowserScrollCommand command) = 0;
    virtual void cancel(const QString& id) = 0;

Q_SIGNALS:
    void probed(const QString& id, const glimmora::ScrollTarget& target, glimmora::ScrollStatus status,
                const QString& error);
    void positioned(const QString& id, double current, double maximum, glimmora::ScrollStatus status,
                    const QString& error);
    void browserPositioned(const QString& id, double position, bool end, glimmora::ScrollStatus status,
                           const QString& error);
};

// An automatic or manual scrolling capture, as the capture service's
// request lifecycle sees it.
class ScrollCapture
{
public:
    virtual ~ScrollCapture();

    virtual bool isRunning() const = 0;
    // Looks for the scrollable area of `window`; a default window only ends
    // the look that ran before.
    virtual void probe(const WindowCandidate& window) { Q_UNUSED(window) }
    // A running capture ends with a cancelled outcome of its own; otherwise
    // pending work stops without any answer.
    virtual void cancel() = 0;
};

} // namespace glimmora
