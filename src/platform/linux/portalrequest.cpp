/*
 * Builds the portal's object paths and runs a single GlobalShortcuts call from sending to its
 * outcome. The Response signal is subscribed at a path computed in advance, then the method is
 * called; the reply and the Response may arrive in either order. Three flags keep this straight:
 * m_deleteWhenDone (no reply is outstanding), m_finished (outcome known) and m_closing (requester
 * gave up). The object goes away only when the first is set along with one of the others.
 */
#include "platform/linux/portalrequest.h"
#include "platform/linux/platformlog.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QUuid>

namespace glimmora {
namespace portal {

QString token(QStringView prefix)
{
    // Id128 leaves out braces and hyphens, which a D-Bus object path does not allow; a prefix has
    // to keep to letters, digits and underscores too.
    return prefix.toString() + QUuid::createUuid().toString(QUuid::Id128);
}

QString senderPath(const QDBusConnection& bus)
{
    QString name = bus.baseService();
    if (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name;
}

QString requestPath(const QDBusConnection& bus, const QString& token)
{
    // For the connection ":1.42" and the token "glimmora_ab" this gives
    // /org/freedesktop/portal/desktop/request/1_42/glimmora_ab.
    return desktopObject + QStringLiteral("/request/") + senderPath(bus) + QLatin1Char('/') + token;
}

QString sessionPath(const QDBusConnection& bus, const QString& token)
{
    return desktopObject + QStringLiteral("/session/") + senderPath(bus) + QLatin1Char('/') + token;
}

void closeObject(const QDBusConnection& bus, const QString& service, const QString& path,
                 const QString& interface)
{
    // Callers pass the session path untested, so a request that has none relies on this check.
    if (service.isEmpty() || path.isEmpty())
        return;
    const QDBusMessage close = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Close"));
    // The pending reply is dropped at once: the portal may already have
    // dropped the object itself.
    bus.asyncCall(close, 3000);
}

QDBusMessage nameOwnerQuery(const QString& service)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("GetNameOwner"));
    call << service;
    return call;
}

} // namespace portal

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString responseSignal = QStringLiteral("Response");
// Connecting and disconnecting must use the same slot text, or the subscription would not be found
// again.
const char* const responseSlot = SLOT(response(uint,QVariantMap,QDBusMessage));

} // namespace

PortalShortcutRequest::PortalShortcutRequest(QDBusConnection bus, QString owner, QString sessionPath,
                                             const QString& method, QList<QVariant> arguments,
                                             QMap<QString, QVariant> options, Callback callback)
    : QObject(QCoreApplication::instance())
    , m_bus(std::move(bus))
    , m_owner(std::move(owner))
    , m_sessionPath(std::move(sessionPath))
    , m_callback(std::move(callback))
{
    qRegisterMetaType<QDBusMessage>(); // the Response slot's last parameter
    const QString handleToken = portal::token();
    m_requestPath = portal::requestPath(m_bus, handleToken);
    // The portal names its Request object after this token, which is what makes m_requestPath
    // predictable.
    options.insert(QStringLiteral("handle_token"), handleToken);

    // Subscribed before the call goes out, so a fast Response cannot be missed.
    if (!subscribe(m_requestPath)) {
        // No call goes out on this path, so methodReplied() will never set the flag; without it
        // settle() would leave the object alive.
        m_deleteWhenDone = true;
        // Waiting for the event loop keeps the callback out of the constructor, so the caller
        // already holds the pointer when it runs.
        QTimer::singleShot(0, this, [this] {
            if (m_finished)
                return;
            // Local failures use code 2, so the callback sees them as it sees a failure reported
            // by the portal.
            settle(2, {}, tr("Portalantworten können nicht empfangen werden."));
        });
        return;
    }

    // Addressed to the owner given by the caller, the same name response() later compares with the
    // signal's sender.
    QDBusMessage call = QDBusMessage::createMethodCall(m_owner, portal::desktopObject,
                                                       shortcutsInterface, method);
    arguments.append(QVariant::fromValue(options));
    call.setArguments(arguments);
    // Bounds only the method reply; the user's time in a portal dialog is not limited.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalShortcutRequest::methodReplied);
}

PortalShortcutRequest::~PortalShortcutRequest()
{
    unsubscribe(m_requestPath);
}

bool PortalShortcutRequest::subscribe(const QString& path)
{
    return m_bus.connect(m_owner, path, portal::requestInterface, responseSignal, this, responseSlot);
}

void PortalShortcutRequest::unsubscribe(const QString& path)
{
    if (!path.isEmpty())
        m_bus.disconnect(m_owner, path, portal::requestInterface, responseSignal, this, responseSlot);
}

void PortalShortcutRequest::settle(uint code, const QVariantMap& results, const QString& error)
{
    // Set before the callback runs, so that anything it triggers already finds the request
    // finished.
    m_finished = true;
    unsubscribe(m_requestPath);
    // 1 is the user's cancel; anything else but 0 is the portal's failure.
    if (code > 1)
        qCWarning(portalLog) << "shortcut portal request failed with code" << code << error;
    if (!m_closing && m_callback) {
        // The handler may give this request up from inside; keep the
        // callback alive for the duration of the call.
        const Callback callback = std::move(m_callback);
        // A moved-from std::function is in an unspecified state, so it is emptied explicitly to
        // rule out a second call.
        m_callback = nullptr;
        callback(code, results, error);
    }
    // The object still exists here even if the callback called abandon(), since deleteLater()
    // waits for the event loop.
    deleteWhenAllowed();
}

void PortalShortcutRequest::deleteWhenAllowed()
{
    // If the Response comes before the method reply, settle() gets here with m_deleteWhenDone
    // still false and the object stays; methodReplied() then deletes it.
    if (m_deleteWhenDone && (m_finished || m_closing))
        deleteLater();
}

void PortalShortcutRequest::methodReplied(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    m_deleteWhenDone = true;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;

    // Also true for a timeout or a reply that does not carry an object path.
    if (reply.isError()) {
        if (m_finished || m_closing) {
            deleteLater();
            return;
        }
        settle(2, {}, tr("Das Kürzelportal konnte die Anfrage nicht starten."));
        return;
    }

    const QString handle = reply.value().path();
    // abandon() could only close the predicted path. The handle may differ, and the session may
    // have been created since, so both are closed now that the portal has answered.
    if (m_closing) {
        portal::closeObject(m_bus, m_owner, handle, portal::requestInterface);
        portal::closeObject(m_bus, m_owner, m_sessionPath, portal::sessionInterface);
        deleteLater();
        return;
    }
    if (m_finished) {
        // The Response came first.
        deleteLater();
        return;
    }
    // The usual case: the subscription made in the constructor is already the right one, and the
    // Response is still to come.
    if (handle == m_requestPath)
        return;

    // An older portal names the Request object itself; follow it.
    if (subscribe(handle)) {
        // The new path is subscribed before the old one is dropped. m_requestPath has to follow,
        // because response() and the destructor go by it.
        unsubscribe(m_requestPath);
        m_requestPath = handle;
        return;
    }
    settle(2, {}, tr("Die Portalantwortadresse ist nicht erreichbar."));
}

void PortalShortcutRequest::response(uint code, const QVariantMap& results, const QDBusMessage& message)
{
    // Once methodReplied() has switched to another handle, a signal from the predicted path no
    // longer counts.
    if (message.service() != m_owner || message.path() != m_requestPath) {
        qCWarning(portalLog) << "a portal response from" << message.service() << "for" << message.path()
                             << "was ignored";
        return;
    }
    if (m_finished)
        return;
    if (m_closing) {
        // A session the portal created after we gave up is not left behind.
        portal::closeObject(m_bus, m_owner, m_sessionPath, portal::sessionInterface);
        // Finishes by hand instead of through settle(), which would log a failure code nobody
        // waits for any more.
        m_finished = true;
        unsubscribe(m_requestPath);
        deleteWhenAllowed();
        return;
    }
    settle(code, results, QString());
}

void PortalShortcutRequest::abandon()
{
    // A second call does nothing. m_finished is not checked, so giving up a settled request still
    // closes its session.
    if (m_closing)
        return;
    m_closing = true;
    portal::closeObject(m_bus, m_owner, m_requestPath, portal::requestInterface);
    portal::closeObject(m_bus, m_owner, m_sessionPath, portal::sessionInterface);
    // With the reply still outstanding the object stays, so that methodReplied() can close what
    // the portal created and then delete it.
    if (m_deleteWhenDone)
        deleteLater();
}

} // namespace glimmora

#include "moc_portalrequest.cpp"
