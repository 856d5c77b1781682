#pragma once

#include "capture/windowcandidate.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QJsonArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <memory>

namespace glimmora {

// Asks KWin for what only the compositor knows or may do, by running a short
// script in KWin's scripting engine that reports back through `deliver` on
// this object's own D-Bus path. One script run is a job; every accepted
// request ends in exactly one result signal carrying the caller's id.
//
// An object runs one job at a time. All objects of the process share one
// queue per bus and KWin instance, so at most one of our scripts is loaded
// in KWin at any moment and the next one loads only after KWin confirmed the
// previous one is gone.
class KWinIntegration : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.glimmora.KWinIntegration")

public:
    enum JobMode : int {
        Catalog = 0,
        ActivateOwnWindow = 1,
        RaiseWindow = 2,
        LayoutFingerprint = 3,
        PinOwnWindow = 4,
        ExcludeFromCapture = 5,
    };
    Q_ENUM(JobMode)

    // The session bus and "org.kde.KWin".
    explicit KWinIntegration(QObject* parent = nullptr);
    KWinIntegration(const QDBusConnection& bus, const QString& service, QObject* parent);
    ~KWinIntegration() override;

    // Lets catalogue and raise jobs see the program's own visible editor
    // windows; without it every window of this process is left out.
    bool allowOwnEditorWindows = false;

    QString objectPath() const { return m_objectPath; }
    bool isRegistered() const { return m_registered; }

    void requestCatalog(const QString& id);
    void requestActivateOwnWindow();
    void requestRaiseWindow(const QString& id, const QString& windowId);
    void requestLayoutFingerprint(const QString& id);
    // Mode 4 takes the window title as `argument`, mode 5 the on-screen frame
    // as `rect`; other modes ignore both.
    void start(const QString& id, JobMode mode, const QString& argument, const QRect& rect);
    // Ends the running job with "Abgebrochen." when it belongs to `id`.
    void cancel(const QString& id);

public Q_SLOTS:
    // Called by the running script. Anything but the running job's token
    // from the KWin connection that owns the service now is ignored.
    Q_SCRIPTABLE void deliver(const QString& token, const QString& payload);

Q_SIGNALS:
    void catalogReady(const QString& id, const QList<glimmora::WindowCandidate>& windows,
                      const QRect& logicalWorkspace, const QPointF& cursorPosition,
                      const QString& error);
    void activationFinished(bool success, const QString& error);
    void ownWindowPinned(const QString& id, const QString& error);
    void recordingCornersExcluded(const QString& id, bool excluded);
    void windowRaised(const QString& id, const QRectF& freshFrameGeometry, const QString& error);
    void layoutReady(const QString& id, const QString& fingerprint, const QString& error);
    void outputLayoutReady(const QString& id, const QJsonArray& outputs, const QString& error);

private:
    struct Job;
    struct Queue;

    void finish(std::shared_ptr<Job> job, const QString& payload, const QString& error);
    void beginScript(const std::shared_ptr<Job>& job);
    // Runs the loaded script of `job`.
    static void runScript(const std::shared_ptr<Queue>& queue, const std::shared_ptr<Job>& job);
    void resolveOwner(const std::shared_ptr<Job>& job);
    void enterQueue(const std::shared_ptr<Job>& job);
    void report(JobMode mode, const QString& id, const QString& argument,
                const QString& payload, const QString& error);
    void serviceOwnerChanged(const QString& newOwner);

    QDBusConnection m_connection;
    QString m_service;
    QString m_objectPath;
    bool m_registered = false;
    std::shared_ptr<Job> m_currentJob;
    // Unique name that owns `m_service` as far as this object has seen.
    QString m_serviceOwner;
};

} // namespace glimmora

