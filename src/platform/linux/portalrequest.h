#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <functional>

class QDBusPendingCallWatcher;

namespace glimmora {

// The desktop portal answers most methods twice: the method reply names a
// Request object, and the result comes later as that object's "Response"
// signal. These helpers hold what every portal client of the program shares.
namespace portal {

inline const QString desktopObject = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// `prefix` followed by the 32 lowercase hexadecimal digits of a new random
// UUID. Every request and every session gets a new one.
QString token(QStringView prefix = u"glimmora_");

// The connection's unique name without its ":" and with "." turned into "_"
// (":1.42" gives "1_42"), as the portal spells it in object paths.
QString senderPath(const QDBusConnection& bus);

// The paths the portal gives the Request and Session objects of `token`.
QString requestPath(const QDBusConnection& bus, const QString& token);
QString sessionPath(const QDBusConnection& bus, const QString& token);

// Sends "Close" of `interface` to `path` on `service` and forgets the call,
// so errors (an object already gone) have no effect. Does nothing unless
// both `service` and `path` are set.
void closeObject(const QDBusConnection& bus, const QString& service, const QString& path,
                 const QString& interface);

// The bus daemon's GetNameOwner call for `service`: the portals hold their
// conversations with the unique name that owns the service right now.
QDBusMessage nameOwnerQuery(const QString& service);

} // namespace portal

// One GlobalShortcuts method call with its Request/Response conversation.
// Creating the object sends the call; the callback runs at most once, never
// from inside the constructor. The object is a child of the application, so
// it outlives the service that started it and deletes itself once the method
// reply has been seen and the outcome is settled or given up.
class PortalShortcutRequest : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(uint code, const QVariantMap& results, const QString& error)>;

    PortalShortcutRequest(QDBusConnection bus, QString owner, QString sessionPath, const QString& method,
                          QList<QVariant> arguments, QMap<QString, QVariant> options, Callback callback);
    ~PortalShortcutRequest() override;

    // The requester gives up: no callback follows any more, the portal's
    // Request object and the session are closed, and answers still to come
    // only close what the portal created meanwhile.
    void abandon();

    bool isClosing() const { return m_closing; }
    QString requestPath() const { return m_requestPath; }

public Q_SLOTS:
    void response(uint code, const QVariantMap& results, const QDBusMessage& message);

private:
    bool subscribe(const QString& path);
    void unsubscribe(const QString& path);
    void methodReplied(QDBusPendingCallWatcher* watcher);
    void settle(uint code, const QVariantMap& results, const QString& error);
    void deleteWhenAllowed();

    QDBusConnection m_bus;
    QString m_owner;
    QString m_sessionPath;
    QString m_requestPath;
    Callback m_callback;
    bool m_deleteWhenDone = false;
    bool m_finished = false;
    bool m_closing = false;
};

} // namespace glimmora
