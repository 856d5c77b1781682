#pragma once

#include "support/fakedbus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace glimmora::test {

// A scripted "org.freedesktop.portal.Desktop" on the private session bus:
// the Screenshot, GlobalShortcuts and Email interfaces with their Request
// and Session objects, the host Registry and the interface versions. It runs
// on a connection and thread of its own (FakeDBusService), records every
// call, and answers the Request-style methods as its script says: with the
// Request handle the caller predicted or another one, with an error, or not
// at all until the test says so; the Response follows automatically (before
// or after the method reply) or when the test sends it.
class FakePortal
{
public:
    static inline const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");

    // What the portal does with one Request-style method.
    struct Script
    {
        enum class Reply { PredictedHandle, OtherHandle, Error, None };
        Reply reply = Reply::PredictedHandle;
        QString errorName = QStringLiteral("org.freedesktop.DBus.Error.Failed");
        QString otherHandle;   // path for OtherHandle; a fresh Request path when empty
        bool respond = true;   // send the Response without being told
        bool respondFirst = false; // the Response goes out before the method reply
        uint code = 0;
        std::optional<QVariantMap> results; // default: what the real portal would say
    };

    // One recorded method call.
    struct Call
    {
        int serial = -1;      // index among all calls, for replyTo()/respond()
        QString sender;       // the caller's unique name
        QString path;
        QString interface;
        QString member;
        QVariantList arguments;  // D-Bus arguments as received
        QVariantMap options;     // the trailing a{sv}, when there is one
        QString handle;          // the Request path the portal uses for this call
        QString sessionPath;     // GlobalShortcuts: the session the call names or creates
        QStringList shortcutIds; // BindShortcuts: the ids asked for
        QMap<QString, QString> preferredTriggers; // BindShortcuts: id -> "preferred_trigger"
        QList<QByteArray> attachments; // ComposeEmail: contents read from the passed descriptors
    };

    // One entry of a shortcut list the portal reports.
    struct Shortcut
    {
        QString id;
        QString description;
        QString trigger; // "trigger_description"
    };

    explicit FakePortal(const QString& serviceName = QStringLiteral("org.freedesktop.portal.Desktop"));
    ~FakePortal();

    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool isValid() const;
    QString uniqueName() const;
    QDBusConnection connection() const;
    // Gives up the portal name, as a portal that exits would.
    void releaseName();

    // The "version" property of `interface`; without one, "Get" fails.
    void setVersion(const QString& interface, uint version);
    void removeVersion(const QString& interface);

    void setScript(const QString& member, const Script& script);
    // Error of a plain method ("Register", "ConfigureShortcuts"); empty for success.
    void setMethodError(const QString& member, const QString& errorName);
    // The keys the desktop binds: id -> trigger description. Bind and List
    // answers report every asked-for id, with an empty trigger when unbound.
    void setTriggers(const QMap<QString, QString>& triggers);

    QList<Call> calls(const QString& member = {}) const;
    int callCount(const QString& member) const;
    std::optional<Call> lastCall(const QString& member) const;
    // Paths that received "Close" of the Request or Session interface.
    QStringList closedRequests() const;
    QStringList closedSessions() const;

    // The method reply of a call scripted with Reply::None.
    void replyTo(const Call& call, const QString& handle);
    void replyErrorTo(const Call& call, const QString& errorName);

    // Signals. `impostor` sends them from another connection on the bus.
    void sendResponse(const QString& path, uint code, const QVariantMap& results = {}, bool impostor = false);
    void respond(const Call& call, uint code, const QVariantMap& results = {});
    void emitActivated(const QString& sessionPath, const QString& id, quint64 timestamp,
                       const QVariantMap& options = {}, bool impostor = false);
    void emitShortcutsChanged(const QString& sessionPath, const QList<Shortcut>& shortcuts, bool impostor = false);
    void emitSessionClosed(const QString& sessionPath, bool impostor = false);

    // Waits until everything the portal and the impostor have sent so far
    // has been handed to the objects of `receiver` on the calling thread,
    // after the signal subscriptions `receiver` made so far have reached the
    // bus, and until the portal has handled every call `receiver` sent
    // before (the service's Close is sent without waiting for its answer).
    // False when that took longer than a few seconds.
    bool flush(const QDBusConnection& receiver = QDBusConnection::sessionBus());

    // The "shortcuts" result of a Bind or List answer as the portal sends it.
    static QVariant shortcutsResult(const QList<Shortcut>& shortcuts);

    struct State;

private:
    QDBusConnection sender(bool impostor) const;

    FakeDBusService m_service;
    std::shared_ptr<State> m_state;
    QObject* m_object = nullptr;
    QString m_impostorName;
};

} // namespace glimmora::test
