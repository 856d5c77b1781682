#pragma once

#include "gaming/gamingtypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <memory>

namespace glimmora {

// Finds the full-screen game on a KWin desktop and follows it until it ends.
// A small script of ours runs inside KWin and reports the normal windows to
// an object this monitor exports; every report is checked (the run's token,
// KWin's unique name as sender, bounded sizes) before it is believed.
//
// One run follows at most one game: when the game ends or anything fails the
// monitor stops itself (its script is unloaded) before it emits, so a handler
// may start it again at once. Everything runs on the GUI thread.
class GamingWindowMonitor : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.glimmora.GamingWindowMonitor")

public:
    explicit GamingWindowMonitor(QObject* parent = nullptr);
    GamingWindowMonitor(QDBusConnection connection, QString kwinService, QObject* parent = nullptr);
    ~GamingWindowMonitor() override;

    // Whether a run can start: the object is exported and KWin is on the
    // bus. Answered from the service watcher, without asking the bus.
    bool available() const;
    void start();
    // Ends the current run, if any, without a signal.
    void stop();

    QString objectPath() const { return m_objectPath; }

public Q_SLOTS:
    // Called by the monitor script; "ok" to go on reporting, "stop" to end.
    Q_SCRIPTABLE QString deliver(const QString& token, const QString& payload);

Q_SIGNALS:
    void ready();
    void gameStarted(const glimmora::GamingWindow& window);
    void gameEnded(const QString& reason);
    void failed(const QString& reason);

private:
    struct Session;
    friend QString gamingWindowMonitorScriptName(const GamingWindowMonitor& monitor);

    void fail(const QString& reason);
    void ownerReply(const std::shared_ptr<Session>& session, const QString& owner);
    QString track(const std::shared_ptr<Session>& session, const class QJsonArray& windows);
    QString search(const std::shared_ptr<Session>& session, const class QJsonArray& windows);
    void kwinOwnerChanged(const QString& newOwner);

    QDBusConnection m_connection;
    QString m_kwinService;
    QString m_objectPath;
    bool m_registered = false;
    QString m_kwinOwner;        // from the watcher; empty while KWin is gone
    bool m_ownerFromWatcher = false;
    std::shared_ptr<Session> m_session;
};

} // namespace glimmora
