/*
 * Declares the portal-backed form of the global shortcut service and the shortcut type it
 * exchanges over D-Bus. The overridden calls come from the program, the public slots take what
 * arrives on the bus, and the private methods carry a session through creation, binding and
 * listing. Answers come later, so sessions are shared pointers and tracked requests may vanish on
 * their own.
 */
#pragma once

#include "app/globalshortcutservice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace glimmora {

class PortalShortcutRequest;

// One action as exchanged with the portal, D-Bus signature (sa{sv}). Sent
// with "description" and "preferred_trigger", received with "description"
// and "trigger_description".
struct PortalShortcut
{
    QString id;
    QVariantMap options;
};
using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Global shortcuts through the desktop portal's GlobalShortcuts interface.
// The main instance offers "capture" and "show-editor" on the session bus;
// the replay recorder makes private ones on a connection of its own.
class PortalGlobalShortcutService : public GlobalShortcutService
{
    Q_OBJECT

public:
    explicit PortalGlobalShortcutService(QObject* parent = nullptr);
    PortalGlobalShortcutService(const QDBusConnection& bus, const QString& service,
                                const QList<PortalShortcut>& shortcuts, QObject* parent = nullptr,
                                bool registerApplication = false);
    ~PortalGlobalShortcutService() override;

    GlobalShortcutStatus status() const override;
    void refresh() override;
    void enable() override;
    void disable() override;
    void configure() override;

    // "capture" and "show-editor" with their descriptions and preferred keys.
    static QList<PortalShortcut> defaultShortcuts();

public Q_SLOTS:
    // Qt fills a trailing QDBusMessage parameter with the received message itself, which tells the
    // sender and the object path; it is not one of the signal's arguments.
    void shortcutActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                           const QVariantMap& options, const QDBusMessage& message);
    // The list type is spelled with its namespace because moc keeps parameter types as text, and
    // string-based connections look the type up by that name.
    void shortcutsChanged(const QDBusObjectPath& session, const glimmora::PortalShortcutList& shortcuts,
                          const QDBusMessage& message);
    void sessionClosed(const QVariantMap& details, const QDBusMessage& message);
    void busDisconnected();

private:
    // Shared ownership lets a handler that captured a session keep it valid after m_session has
    // moved on. A new one starts active, but neither bound nor listing.
    struct Session
    {
        QString owner;
        QString path;
        bool active = true;
        bool bound = false;
        bool listing = false;
        quint64 listSequence = 0;
        QHash<QString, quint64> lastActivation;
    };
    using SessionPtr = std::shared_ptr<Session>;
    using Handler = std::function<void(uint code, const QVariantMap& results)>;

    bool knownAction(const QString& id) const;
    bool isBound(const QString& id) const;
    bool isCurrent(const SessionPtr& session) const;
    // In the bus daemon's terms, an empty old owner means the name has just appeared, an empty new
    // owner that it is gone.
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    // Takes the raw message because GetNameOwner answers with an error when nobody owns the name.
    void nameOwnerReplied(const QDBusMessage& reply, quint64 generation);
    void probeVersion(quint64 generation);
    void stop(ShortcutBindingState state, const QString& message);
    void request(const SessionPtr& session, const QString& method, const QList<QVariant>& arguments,
                 const QVariantMap& options, Handler handler);
    void sessionCreated(const SessionPtr& session, uint code, const QVariantMap& results);
    void bind(const SessionPtr& session);
    void list(const SessionPtr& session);
    void applyShortcuts(const SessionPtr& session, const QList<PortalShortcut>& reported);
    bool subscribeSession(const SessionPtr& session);
    void unsubscribeSession(const SessionPtr& session);
    void abandonRequests();
    void setState(ShortcutBindingState state, const QString& message);

    QDBusConnection m_bus;
    QString m_service;
    QList<PortalShortcut> m_shortcuts;
    bool m_registerApplication = false;
    QString m_owner;
    GlobalShortcutStatus m_status;
    quint64 m_generation = 0;
    bool m_enablePending = false;
    bool m_configuring = false;
    SessionPtr m_session;
    // Requests are children of the application and delete themselves, so these pointers own
    // nothing and turn null on their own.
    QList<QPointer<PortalShortcutRequest>> m_requests;
};

} // namespace glimmora

// Lets both types travel in a QVariant; the macro must stand at global scope, after the complete
// types.
Q_DECLARE_METATYPE(glimmora::PortalShortcut)
Q_DECLARE_METATYPE(glimmora::PortalShortcutList)
