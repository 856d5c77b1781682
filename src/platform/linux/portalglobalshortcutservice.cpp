/*
 * Binds system-wide shortcuts through the desktop portal and turns its signals into activations.
 * refresh() checks the portal in steps: name owner, optional host registration, interface version.
 * enable() then creates a session, binds the shortcuts and lists them, and applyShortcuts()
 * derives the published status from what the portal reports. Two guards keep late answers out: a
 * generation number for the portal check, and the identity of the shared session object for the
 * session's requests. stop() ends a session, drops open requests and publishes the final state,
 * while the destructor does its clean-up without a signal.
 */
#include "platform/linux/portalglobalshortcutservice.h"
#include "platform/linux/portalglobalshortcutservice_p.h"

#include "platform/linux/portalrequest.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSet>
#include <QTimer>

namespace glimmora {
namespace {

const QString defaultService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The parameter lists must match the slots, and the list type is written with its namespace
// because registerTypes() registers it under that exact name.
const char* const activatedSlot =
    SLOT(shortcutActivated(QDBusObjectPath,QString,qulonglong,QVariantMap,QDBusMessage));
const char* const changedSlot = SLOT(shortcutsChanged(QDBusObjectPath,glimmora::PortalShortcutList,QDBusMessage));
const char* const closedSlot = SLOT(sessionClosed(QVariantMap,QDBusMessage));

// Runs its body once per process, through the initialisation of a local static. Both the
// constructor and detail::shortcutList() call it, so the list can be decoded even before a service
// exists.
void registerTypes()
{
    static const bool registered = [] {
        // QtDBus matches signals to slots by the registered names of the
        // slots' parameter types; a type not yet registered makes the
        // subscription fail.
        qRegisterMetaType<QDBusObjectPath>();
        qRegisterMetaType<QDBusMessage>();
        qRegisterMetaType<PortalShortcut>("glimmora::PortalShortcut");
        qRegisterMetaType<PortalShortcutList>("glimmora::PortalShortcutList");
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Application registration with the portal's host registry, shared by every
// service of the process: one "Register" per connection and portal owner.
struct HostRegistration
{
    // False while the "Register" call is under way; callers that come in then queue up in waiters
    // and share its result.
    bool registered = false;
    QList<std::function<void(const QString&)>> waiters;
};

QHash<QString, std::shared_ptr<HostRegistration>>& hostRegistry()
{
    static QHash<QString, std::shared_ptr<HostRegistration>> registry;
    return registry;
}

void registerHost(const QDBusConnection& bus, const QString& owner, std::function<void(const QString&)> done)
{
    // The owner is part of the key, so a restarted portal with a new unique name is registered
    // afresh, while a second service on the same connection reuses the record.
    const QString key = bus.name() + QLatin1Char('/') + bus.baseService() + QLatin1Char('/') + owner;
    auto& registry = hostRegistry();
    if (const auto found = registry.constFind(key); found != registry.constEnd()) {
        // An existing record means registered or still under way. In the first case done runs
        // synchronously, inside this call, so callers must be ready for that.
        if ((*found)->registered)
            done(QString());
        else
            (*found)->waiters.append(std::move(done));
        return;
    }
    auto record = std::make_shared<HostRegistration>();
    record->waiters.append(std::move(done));
    registry.insert(key, record);

    QDBusMessage call = QDBusMessage::createMethodCall(owner, portal::desktopObject,
                                                       QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                       QStringLiteral("Register"));
    call << QStringLiteral("glimmora") << QVariantMap();
    // Parented to the application: the registration completes even when the
    // service that asked is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, key, record] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        QString error;
        if (reply.type() == QDBusMessage::ErrorMessage) {
            const QString name = reply.errorName();
            // A portal without the registry needs no registration.
            if (name != QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
                && name != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
                && name != QLatin1String("org.freedesktop.DBus.Error.UnknownObject")) {
                error = reply.errorMessage();
                if (error.isEmpty())
                    error = name;
            }
        }
        if (error.isEmpty()) {
            record->registered = true;
        } else if (hostRegistry().value(key) == record) {
            // Removed only if the map still holds this very record, so a newer record under the
            // same key is left alone.
            hostRegistry().remove(key); // the next check tries again
        }
        // The list is emptied before the waiters run, because a waiter can lead back into
        // registerHost() while the loop is going.
        const auto waiters = std::exchange(record->waiters, {});
        for (const auto& waiter : waiters)
            waiter(error);
    });
}

// A "Get" reply's value as an unsigned number.
bool readVersion(const QDBusMessage& reply, uint* version)
{
    *version = 0;
    // Error replies and empty replies leave the version at 0, which probeVersion() treats as no
    // portal.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    bool ok = false;
    // The property arrives as a variant inside the reply, hence the two steps of unwrapping. A
    // value that does not convert to a number clears ok.
    const uint value = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt(&ok);
    if (ok)
        *version = value;
    return ok;
}

// Accepts a D-Bus object path as well as a plain string, so sessionCreated() can compare the
// session handle in either form.
QString pathText(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

// Writes one shortcut as the D-Bus structure (sa{sv}). The order of the fields is the wire format
// and must stay in step with the reading operator.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id;
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    for (auto it = shortcut.options.constBegin(); it != shortcut.options.constEnd(); ++it) {
        argument.beginMapEntry();
        // Each value is wrapped in a QDBusVariant because the map was opened with variant values;
        // writing the bare value would give a different signature.
        argument << it.key() << QDBusVariant(it.value());
        argument.endMapEntry();
    }
    argument.endMap();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id;
    // The target may be reused, so old options are dropped before the received entries are
    // inserted.
    shortcut.options.clear();
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        shortcut.options.insert(key, value.variant());
    }
    argument.endMap();
    argument.endStructure();
    return argument;
}

namespace detail {

// Takes the list either as raw D-Bus data or as an already converted value. Anything else gives an
// empty list, which applyShortcuts() shows as Unassigned.
PortalShortcutList shortcutList(const QVariant& value)
{
    registerTypes();
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        // Reading a QDBusArgument with the wrong layout does not yield usable entries, so the
        // signature is checked before the extraction.
        if (argument.currentSignature() != QLatin1String("a(sa{sv})"))
            return {};
        PortalShortcutList list;
        argument >> list;
        return list;
    }
    if (value.canConvert<PortalShortcutList>())
        return value.value<PortalShortcutList>();
    return {};
}

} // namespace detail

QList<PortalShortcut> PortalGlobalShortcutService::defaultShortcuts()
{
    // The id is what the portal sends back with each activation. The trigger is only a wish; the
    // keys really assigned come back as "trigger_description" and are read in applyShortcuts().
    auto action = [](const char* id, const char* description, const char* trigger) {
        PortalShortcut shortcut;
        shortcut.id = QString::fromLatin1(id);
        // The texts are marked with QT_TRANSLATE_NOOP below and translated here, so the language
        // is the one active when the list is built.
        shortcut.options.insert(QStringLiteral("description"),
                                QCoreApplication::translate("PortalGlobalShortcutService", description));
        shortcut.options.insert(QStringLiteral("preferred_trigger"), QString::fromLatin1(trigger));
        return shortcut;
    };
    return {action("capture", QT_TRANSLATE_NOOP("PortalGlobalShortcutService", "Neue Bildschirmaufnahme"), "CTRL+ALT+s"),
            action("show-editor", QT_TRANSLATE_NOOP("PortalGlobalShortcutService", "Glimmora-Editor anzeigen"),
                   "CTRL+ALT+e")};
}

PortalGlobalShortcutService::PortalGlobalShortcutService(QObject* parent)
    : PortalGlobalShortcutService(QDBusConnection::sessionBus(), defaultService, defaultShortcuts(), parent, false)
{
}

PortalGlobalShortcutService::PortalGlobalShortcutService(const QDBusConnection& bus, const QString& service,
                                                         const QList<PortalShortcut>& shortcuts, QObject* parent,
                                                         bool registerApplication)
    : GlobalShortcutService(parent)
    , m_bus(bus)
    , m_service(service)
    , m_shortcuts(shortcuts)
    , m_registerApplication(registerApplication)
{
    // Must precede every subscription, because the slot signatures name these types.
    registerTypes();
    auto* watcher = new QDBusServiceWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &PortalGlobalShortcutService::ownerChanged);
    // This signal is raised locally by the D-Bus library when the connection is lost. It has no
    // sender on the bus, hence the empty service name.
    m_bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                  QStringLiteral("Disconnected"), this, SLOT(busDisconnected()));
    // Deferred to the event loop, so the creator can connect to changed() before the first check
    // reports.
    QTimer::singleShot(0, this, &PortalGlobalShortcutService::refresh);
}

PortalGlobalShortcutService::~PortalGlobalShortcutService()
{
    // Does the work of stop() without emitting changed(). The session is marked inactive and
    // released before the requests are abandoned, so their handlers no longer see it as current.
    if (m_session) {
        m_session->active = false;
        unsubscribeSession(m_session);
        portal::closeObject(m_bus, m_session->owner, m_session->path, portal::sessionInterface);
        m_session.reset();
    }
    abandonRequests();
}

GlobalShortcutStatus PortalGlobalShortcutService::status() const
{
    return m_status;
}

bool PortalGlobalShortcutService::knownAction(const QString& id) const
{
    return std::any_of(m_shortcuts.cbegin(), m_shortcuts.cend(),
                       [&id](const PortalShortcut& shortcut) { return shortcut.id == id; });
}

// Looks at what the portal has really assigned, whereas knownAction() looks at what was asked for.
// An id can be known and yet not bound.
bool PortalGlobalShortcutService::isBound(const QString& id) const
{
    return std::any_of(m_status.shortcuts.cbegin(), m_status.shortcuts.cend(),
                       [&id](const GlobalShortcutInfo& shortcut) { return shortcut.id == id; });
}

// Compares the shared object itself, not its path. A callback that still holds an earlier session
// thus fails here even if a new one has been started since.
bool PortalGlobalShortcutService::isCurrent(const SessionPtr& session) const
{
    return session && session == m_session && session->active;
}

// Changes the status only; the caller emits changed() once its other fields are set as well.
void PortalGlobalShortcutService::setState(ShortcutBindingState state, const QString& message)
{
    m_status.state = state;
    m_status.message = message;
}

void PortalGlobalShortcutService::refresh()
{
    // Only the portal data is reset. The binding state and a running session stay as they are
    // until the check shows that the portal is gone.
    m_status.availability = GlobalShortcutStatus::AvailabilityUnknown;
    m_status.portalVersion = 0;
    // Voids the replies of a check that is still running, so that of two quick refreshes only the
    // second one can set the result.
    ++m_generation;
    if (!m_bus.isConnected()) {
        busDisconnected();
        return;
    }
    const QDBusMessage call = portal::nameOwnerQuery(m_service);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 3000), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        nameOwnerReplied(watcher->reply(), generation);
    });
    Q_EMIT changed(m_status);
}

void PortalGlobalShortcutService::nameOwnerReplied(const QDBusMessage& reply, quint64 generation)
{
    if (generation != m_generation)
        return;
    const QString owner = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().constFirst().toString()
        : QString();
    // Without an owner a running session cannot go on, and stop() publishes that. Without a
    // session just the message changes, unless enable() was waiting for this check; then the state
    // becomes Failed.
    if (owner.isEmpty()) {
        m_owner.clear();
        m_status.availability = GlobalShortcutStatus::Unavailable;
        if (m_session) {
            stop(ShortcutBindingState::Failed, tr("Das Kürzelportal ist nicht erreichbar."));
            return;
        }
        m_status.message = tr("Kein laufendes Portal für globale Tastenkürzel erreichbar.");
        if (m_enablePending) {
            m_enablePending = false;
            m_status.state = ShortcutBindingState::Failed;
        }
        Q_EMIT changed(m_status);
        return;
    }
    m_owner = owner;
    if (!m_registerApplication) {
        probeVersion(generation);
        return;
    }
    // The registration can outlive this service, since its watcher belongs to the application. The
    // callback therefore checks the guarded pointer before it touches any member.
    QPointer<PortalGlobalShortcutService> self(this);
    registerHost(m_bus, m_owner, [self, generation](const QString& error) {
        if (!self || generation != self->m_generation)
            return;
        if (error.isEmpty()) {
            self->probeVersion(generation);
            return;
        }
        self->m_status.availability = GlobalShortcutStatus::Unavailable;
        // The waiting activation is dropped here because the check ends without reaching
        // probeVersion(), which would have resumed it.
        self->m_enablePending = false;
        self->stop(ShortcutBindingState::Failed, tr("Glimmora konnte sich beim Kürzelportal nicht anmelden: %1").arg(error));
    });
}

void PortalGlobalShortcutService::probeVersion(quint64 generation)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_owner, portal::desktopObject,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << shortcutsInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        uint version = 0;
        // A version of 0 counts as missing, just like an error reply.
        if (!readVersion(watcher->reply(), &version) || version == 0) {
            m_status.portalVersion = 0;
            m_status.availability = GlobalShortcutStatus::Unavailable;
            if (m_session) {
                stop(ShortcutBindingState::Failed, tr("Das Portal bietet keine globalen Tastenkürzel an."));
                return;
            }
            m_status.message = tr("Das Portal bietet keine globalen Tastenkürzel an.");
        } else {
            m_status.portalVersion = version;
            m_status.availability = GlobalShortcutStatus::Available;
            // The hint is shown only in the Disabled state, so a failure text or the text of an
            // active session is not overwritten by a routine check.
            if (m_status.state == ShortcutBindingState::Disabled)
                m_status.message = tr("Globale Tastenkürzel sind verfügbar und können ausdrücklich aktiviert werden.");
        }
        // A receiver of changed() may delete the service, so the pointer is tested before members
        // are used again.
        QPointer<PortalGlobalShortcutService> self(this);
        Q_EMIT changed(m_status);
        // Resumes an enable() that came before the check was done. If the portal turned out to be
        // unavailable, enable() sets the Failed state and clears the flag.
        if (self && m_enablePending)
            enable();
    });
}

void PortalGlobalShortcutService::enable()
{
    // A session exists from the first request until stop(), so a second call while one is being
    // set up or is active does nothing.
    if (m_session)
        return;
    // The request is only noted, and probeVersion() calls enable() again once availability is
    // known.
    if (m_status.availability == GlobalShortcutStatus::AvailabilityUnknown) {
        m_enablePending = true;
        setState(ShortcutBindingState::Requesting, tr("Portal wird geprüft; die angeforderte Aktivierung folgt anschließend."));
        Q_EMIT changed(m_status);
        return;
    }
    m_enablePending = false;
    if (m_status.availability != GlobalShortcutStatus::Available || m_owner.isEmpty()) {
        setState(ShortcutBindingState::Failed,
                 tr("Das Portal für globale Tastenkürzel ist noch nicht verfügbar. Erneut prüfen und aktivieren."));
        Q_EMIT changed(m_status);
        return;
    }

    const QString sessionToken = portal::token();
    auto session = std::make_shared<Session>();
    session->owner = m_owner;
    // The path is derived from our token before the portal answers, so the signals can be
    // subscribed before CreateSession is sent. sessionCreated() later checks that the portal used
    // the same path.
    session->path = portal::sessionPath(m_bus, sessionToken);
    m_session = session;
    m_status.shortcuts.clear();
    setState(ShortcutBindingState::Requesting, tr("Globale Tastenkürzel werden beim System angefragt …"));
    if (!subscribeSession(session)) {
        stop(ShortcutBindingState::Failed, tr("Kürzelsignale können nicht empfangen werden."));
        return;
    }
    QPointer<PortalGlobalShortcutService> self(this);
    Q_EMIT changed(m_status);
    // The receiver of changed() may have deleted the service or called disable(). Going on would
    // open a portal session that nobody tracks.
    if (!self || !isCurrent(session))
        return;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), sessionToken);
    request(session, QStringLiteral("CreateSession"), {}, options,
            [this, session](uint code, const QVariantMap& results) { sessionCreated(session, code, results); });
}

void PortalGlobalShortcutService::sessionCreated(const SessionPtr& session, uint code, const QVariantMap& results)
{
    // Code 1 is a cancellation and 0 a success; other codes count as failures. bind() and list()
    // read their codes the same way.
    if (code == 1) {
        stop(ShortcutBindingState::Cancelled, tr("Die Kürzelaktivierung wurde abgebrochen."));
        return;
    }
    if (code != 0) {
        stop(ShortcutBindingState::Failed, tr("Die Kürzelsitzung konnte nicht erstellt werden."));
        return;
    }
    // A session under another path than ours would not be the one our
    // signal subscriptions and the Close on shutdown name.
    if (pathText(results.value(QStringLiteral("session_handle"))) != session->path) {
        stop(ShortcutBindingState::Failed, tr("Das Portal hat eine ungültige Kürzelsitzung geliefert."));
        return;
    }
    bind(session);
}

// Sends one portal request for the session and passes its result to the handler only if that
// session is still current. This check is what allows handlers to capture the bare this pointer.
void PortalGlobalShortcutService::request(const SessionPtr& session, const QString& method,
                                          const QList<QVariant>& arguments, const QVariantMap& options,
                                          Handler handler)
{
    QPointer<PortalGlobalShortcutService> self(this);
    // The connection is copied so that a late result can still close the session after the service
    // is gone.
    const QDBusConnection bus = m_bus;
    auto* pending = new PortalShortcutRequest(
        m_bus, session->owner, session->path, method, arguments, options,
        [self, bus, session, handler = std::move(handler)](uint code, const QVariantMap& results, const QString&) {
            if (self && self->isCurrent(session))
                handler(code, results);
            else
                portal::closeObject(bus, session->owner, session->path, portal::sessionInterface);
        });
    // The list holds guarded pointers, which turn null when a request object is deleted. Clearing
    // them out here keeps the list from growing with every call.
    m_requests.removeIf([](const QPointer<PortalShortcutRequest>& entry) { return entry.isNull(); });
    m_requests.append(pending);
}

void PortalGlobalShortcutService::bind(const SessionPtr& session)
{
    // The final empty string is the parent window identifier, so the portal's dialog is not
    // attached to a window of ours.
    const QList<QVariant> arguments{QVariant::fromValue(QDBusObjectPath(session->path)),
                                    QVariant::fromValue(PortalShortcutList(m_shortcuts)), QString()};
    request(session, QStringLiteral("BindShortcuts"), arguments, {},
            [this, session](uint code, const QVariantMap& results) {
                if (code == 1) {
                    stop(ShortcutBindingState::Cancelled, tr("Die Kürzelauswahl wurde abgebrochen."));
                    return;
                }
                if (code != 0) {
                    stop(ShortcutBindingState::Failed, tr("Die globalen Tastenkürzel konnten nicht gebunden werden."));
                    return;
                }
                // Set before the result is applied, because applyShortcuts() and
                // shortcutsChanged() ignore a session that is not bound.
                session->bound = true;
                QPointer<PortalGlobalShortcutService> self(this);
                applyShortcuts(session, detail::shortcutList(results.value(QStringLiteral("shortcuts"))));
                // applyShortcuts() emits changed(), after which the service may be deleted or the
                // session stopped. If both still stand, the assignments are read once more through
                // ListShortcuts.
                if (self && isCurrent(session) && !session->listing)
                    list(session);
            });
}

void PortalGlobalShortcutService::list(const SessionPtr& session)
{
    session->listing = true;
    // Remembers how many change signals had arrived when the list was asked for. If the number is
    // 0 now and a ShortcutsChanged raises it to 1, the reply no longer matches and is discarded.
    const quint64 sequence = session->listSequence;
    request(session, QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session->path))}, {},
            [this, session, sequence](uint code, const QVariantMap& results) {
                session->listing = false;
                if (code == 1) {
                    stop(ShortcutBindingState::Cancelled, tr("Die Kürzelprüfung wurde abgebrochen."));
                    return;
                }
                if (code != 0) {
                    stop(ShortcutBindingState::Failed, tr("Die aktiven Tastenkürzel konnten nicht geprüft werden."));
                    return;
                }
                if (sequence != session->listSequence)
                    return; // a ShortcutsChanged came in between and is newer
                applyShortcuts(session, detail::shortcutList(results.value(QStringLiteral("shortcuts"))));
            });
}

// Replaces the published shortcuts with the usable part of a complete list. Unknown ids, repeated
// ids and entries without a trigger are left out, so m_status.shortcuts holds only assigned
// actions, each at most once.
void PortalGlobalShortcutService::applyShortcuts(const SessionPtr& session, const QList<PortalShortcut>& reported)
{
    if (!isCurrent(session) || !session->bound)
        return;
    QSet<QString> seen;
    QList<GlobalShortcutInfo> kept;
    for (const PortalShortcut& entry : reported) {
        if (!knownAction(entry.id) || seen.contains(entry.id))
            continue;
        // An id counts once: a later entry cannot rescue an unbound first one.
        seen.insert(entry.id);
        const QString trigger = entry.options.value(QStringLiteral("trigger_description")).toString();
        // No trigger text means that the system assigned no key. With two actions asked for and
        // one of them without a trigger, one entry is kept and the state is Active with the
        // message for a partial assignment.
        if (trigger.trimmed().isEmpty())
            continue;
        kept.append({entry.id, entry.options.value(QStringLiteral("description")).toString(), trigger});
    }
    if (!kept.isEmpty()) {
        const bool all = kept.size() == m_shortcuts.size();
        m_status.shortcuts = kept;
        setState(ShortcutBindingState::Active, all ? tr("Die globalen Tastenkürzel sind aktiv.")
                                                   : tr("Das System hat nur einen Teil der Tastenkürzel aktiviert."));
    } else {
        m_status.shortcuts.clear();
        setState(ShortcutBindingState::Unassigned,
                 m_status.portalVersion < 2
                     ? tr("Keine aktiven Tastenkürzel zugewiesen. Bitte in den Systemeinstellungen zuweisen.")
                     : tr("Keine aktiven Tastenkürzel zugewiesen. Über „Im System konfigurieren“ lassen sich Tasten zuweisen."));
    }
    Q_EMIT changed(m_status);
}

void PortalGlobalShortcutService::shortcutsChanged(const QDBusObjectPath& sessionPath,
                                                   const PortalShortcutList& changedShortcuts,
                                                   const QDBusMessage& message)
{
    const SessionPtr session = m_session;
    if (!session || !session->active || !session->bound || sessionPath.path() != session->path
        || message.service() != session->owner)
        return;
    // Counted before the change is applied, so that a ListShortcuts reply already on its way is
    // recognised as older.
    ++session->listSequence;
    QList<PortalShortcut> merged;
    // The signal is treated as a set of changes, not as the whole list. The current entries are
    // turned back into the portal's form so that applyShortcuts() can judge old and new ones by
    // the same rules.
    for (const GlobalShortcutInfo& bound : std::as_const(m_status.shortcuts)) {
        PortalShortcut shortcut;
        shortcut.id = bound.id;
        shortcut.options.insert(QStringLiteral("description"), bound.description);
        shortcut.options.insert(QStringLiteral("trigger_description"), bound.triggerDescription);
        merged.append(shortcut);
    }
    for (const PortalShortcut& entry : changedShortcuts) {
        // The new entry replaces the old one. If "capture" and "show-editor" are bound and
        // "capture" arrives without a trigger, the merged list has both, applyShortcuts() drops
        // "capture", and one shortcut stays active.
        merged.removeIf([&entry](const PortalShortcut& shortcut) { return shortcut.id == entry.id; });
        merged.append(entry);
    }
    applyShortcuts(session, merged);
}

void PortalGlobalShortcutService::shortcutActivated(const QDBusObjectPath& sessionPath, const QString& id,
                                                    qulonglong timestamp, const QVariantMap& options,
                                                    const QDBusMessage& message)
{
    // Only our own session at the portal we bound with may trigger actions:
    // another client or another session must not start captures or save clips.
    const SessionPtr session = m_session;
    if (!session || !session->active || !session->bound || m_status.state != ShortcutBindingState::Active
        || sessionPath.path() != session->path || message.service() != session->owner || !knownAction(id)
        || !isBound(id))
        return;
    // A timestamp of 0 cannot tell presses apart and is not compared. Two signals for one id with
    // 500 and 500 trigger once; two with 0 and 0 trigger twice.
    if (timestamp != 0) {
        const auto last = session->lastActivation.constFind(id);
        if (last != session->lastActivation.constEnd() && *last == timestamp)
            return; // the same press delivered twice
    }
    session->lastActivation.insert(id, timestamp);
    const QString token = options.value(QStringLiteral("activation_token")).toString();
    QPointer<PortalGlobalShortcutService> self(this);
    // Sent before activated(), so a receiver has the activation token by the time the action
    // itself is reported. The receiver may delete the service, hence the check in between.
    Q_EMIT activationRequested(id, token);
    if (self)
        Q_EMIT activated(id);
}

void PortalGlobalShortcutService::sessionClosed(const QVariantMap& details, const QDBusMessage& message)
{
    Q_UNUSED(details);
    // The signal is matched by path and sender, so a late Closed for an earlier session does not
    // end the current one.
    if (m_session && message.path() == m_session->path && message.service() == m_session->owner)
        stop(ShortcutBindingState::Failed, tr("Das System hat die Kürzelsitzung geschlossen. Erneut aktivieren ist möglich."));
}

void PortalGlobalShortcutService::configure()
{
    // One request at a time. The flag is cleared by the reply or by stop().
    if (m_configuring)
        return;
    const SessionPtr session = m_session;
    // Active and Unassigned are the states set once binding has succeeded. The version is 0 while
    // a refresh is running, so a call at that moment is turned down with the message below.
    const bool usable = session && session->active
        && (m_status.state == ShortcutBindingState::Active || m_status.state == ShortcutBindingState::Unassigned)
        && m_status.portalVersion >= 2;
    if (!usable) {
        m_status.message = tr("Kürzel konfigurieren benötigt eine aktive Sitzung und Portalversion 2.");
        Q_EMIT changed(m_status);
        return;
    }
    m_configuring = true;
    QDBusMessage call = QDBusMessage::createMethodCall(session->owner, portal::desktopObject, shortcutsInterface,
                                                       QStringLiteral("ConfigureShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session->path)) << QString() << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, session] {
        watcher->deleteLater();
        // The flag is left alone here: stop() has already cleared it, and by now it may belong to
        // a call for a newer session.
        if (!isCurrent(session))
            return;
        m_configuring = false;
        m_status.message = watcher->isError()
            ? tr("Der Systemdialog für Tastenkürzel konnte nicht geöffnet werden.")
            : tr("Konfiguration beim System angefordert. Änderungen werden vom Portal übernommen.");
        Q_EMIT changed(m_status);
    });
}

void PortalGlobalShortcutService::disable()
{
    // Without this, a portal check still under way would switch the shortcuts on after the user
    // had turned them off.
    m_enablePending = false;
    stop(ShortcutBindingState::Disabled, tr("Globale Tastenkürzel sind deaktiviert."));
}

void PortalGlobalShortcutService::abandonRequests()
{
    // The member list is emptied first, so that code reached through abandon() cannot change the
    // list being walked.
    const auto requests = std::exchange(m_requests, {});
    for (const QPointer<PortalShortcutRequest>& pending : requests) {
        if (pending && !pending->isClosing())
            pending->abandon();
    }
}

// Works without a session too, and then just sets the state and message. It leaves availability
// and m_enablePending alone; callers change those themselves where needed.
void PortalGlobalShortcutService::stop(ShortcutBindingState state, const QString& message)
{
    if (m_session) {
        // Released and marked inactive before anything else, so handlers of the abandoned requests
        // find the session no longer current and cannot change the status.
        const SessionPtr session = std::exchange(m_session, {});
        session->active = false;
        unsubscribeSession(session);
        portal::closeObject(m_bus, session->owner, session->path, portal::sessionInterface);
    }
    abandonRequests();
    m_configuring = false;
    m_status.shortcuts.clear();
    setState(state, message);
    // Comes last, when all members are consistent, because a receiver may call enable() again or
    // delete the service. Callers must not touch members afterwards without a check.
    Q_EMIT changed(m_status);
}

void PortalGlobalShortcutService::ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    Q_UNUSED(name);
    QPointer<PortalGlobalShortcutService> self(this);
    // A session belongs to the process that created it and cannot be carried over to a new owner.
    // The check is repeated in any case, which also notices a portal that has just appeared.
    if (m_session && m_session->owner == oldOwner && newOwner != oldOwner)
        stop(ShortcutBindingState::Failed,
             tr("Die Kürzelsitzung wurde durch einen Portalwechsel beendet. Erneut aktivieren ist möglich."));
    if (self)
        refresh();
}

void PortalGlobalShortcutService::busDisconnected()
{
    // Replies of a check started before the loss must not bring back an owner or a version.
    ++m_generation;
    m_owner.clear();
    m_status.availability = GlobalShortcutStatus::Unavailable;
    m_status.portalVersion = 0;
    stop(ShortcutBindingState::Failed, tr("Die Verbindung zum Sitzungsbus wurde unterbrochen."));
}

bool PortalGlobalShortcutService::subscribeSession(const SessionPtr& session)
{
    // All three are attempted, so unsubscribing later removes whatever took.
    const bool activated = m_bus.connect(session->owner, portal::desktopObject, shortcutsInterface,
                                         QStringLiteral("Activated"), this, activatedSlot);
    const bool changed = m_bus.connect(session->owner, portal::desktopObject, shortcutsInterface,
                                       QStringLiteral("ShortcutsChanged"), this, changedSlot);
    const bool closed = m_bus.connect(session->owner, session->path, portal::sessionInterface,
                                      QStringLiteral("Closed"), this, closedSlot);
    return activated && changed && closed;
}

void PortalGlobalShortcutService::unsubscribeSession(const SessionPtr& session)
{
    // Arguments must equal those in subscribeSession(), or the match stays in place. The owner is
    // taken from the session and not from m_owner, which may already be empty or name a new portal
    // process.
    m_bus.disconnect(session->owner, portal::desktopObject, shortcutsInterface, QStringLiteral("Activated"), this,
                     activatedSlot);
    m_bus.disconnect(session->owner, portal::desktopObject, shortcutsInterface, QStringLiteral("ShortcutsChanged"),
                     this, changedSlot);
    m_bus.disconnect(session->owner, session->path, portal::sessionInterface, QStringLiteral("Closed"), this,
                     closedSlot);
}

} // namespace glimmora

#include "moc_portalglobalshortcutservice.cpp"
