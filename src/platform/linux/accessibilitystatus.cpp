/*
 * Asks the session bus whether accessibility is switched on, then whether the accessibility bus
 * behind it answers, and folds the outcome into one state from 0 to 3. The probe is a plain
 * blocking function that returns at the first step that fails, with the state reached so far. The
 * service runs it on a pool thread and gets the result back through a future watcher. A generation
 * number picks out the newest check, while a shared atomic flag tells a running probe to stop.
 */
#include "platform/linux/accessibilitystatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {
namespace {

// Bounds each call by itself, not the whole check: the four calls of a full probe can wait up to 4
// × 250 = 1000 ms together.
constexpr int callTimeoutMs = 250;

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");

// Disconnects a private connection on every way out.
struct ConnectionScope
{
    // Stays empty while the shared session bus is used, which must not be disconnected here
    // because other code of the process may hold it.
    QString name;
    ~ConnectionScope()
    {
        if (!name.isEmpty())
            QDBusConnection::disconnectFromBus(name);
    }
};

// A null flag means that the check cannot be cancelled.
bool cancelled(const std::shared_ptr<std::atomic_bool>& cancel)
{
    return cancel && cancel->load();
}

// A blocking call that is not sent once the check was cancelled.
QDBusMessage call(const QDBusConnection& bus, const QDBusMessage& message,
                  const std::shared_ptr<std::atomic_bool>& cancel)
{
    // A default message is not of type ReplyMessage, so callers handle a cancel just like a failed
    // call.
    if (cancelled(cancel))
        return {};
    return bus.call(message, QDBus::Block, callTimeoutMs);
}

// Only a variant that holds a boolean counts, not something convertible.
bool readFlag(const QDBusConnection& bus, const QString& name, bool& value,
              const std::shared_ptr<std::atomic_bool>& cancel)
{
    QDBusMessage get = QDBusMessage::createMethodCall(a11yService, a11yPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << name;
    const QDBusMessage reply = call(bus, get, cancel);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    const QVariant argument = reply.arguments().constFirst();
    // Get wraps the property in a D-Bus variant, so there are two layers to take off before the
    // type of the value itself can be tested.
    if (argument.metaType() != QMetaType::fromType<QDBusVariant>())
        return false;
    const QVariant inner = qvariant_cast<QDBusVariant>(argument).variant();
    // An integer 1 is refused here, although toBool() would turn it into true.
    if (inner.metaType() != QMetaType::fromType<bool>())
        return false;
    value = inner.toBool();
    return true;
}

} // namespace

bool isLocalBusAddress(const QString& address)
{
    // Stays false for an empty address or one made only of semicolons, since skipping empty parts
    // leaves the loop nothing to look at.
    bool any = false;
    for (const QString& transport : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!transport.startsWith(QLatin1String("unix:")))
            return false;
        any = true;
    }
    return any;
}

AccessibilityStatus readStatus(const QString& sessionAddress, std::shared_ptr<std::atomic_bool> cancel)
{
    AccessibilityStatus status;

    // Declared before the connection, so that on return the connection object is destroyed first
    // and the scope then closes the named connection.
    ConnectionScope sessionScope;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!sessionAddress.isEmpty()) {
        // The name must be unique: connecting under a name already in use returns that existing
        // connection, and parallel checks would then close each other's bus.
        sessionScope.name = QStringLiteral("glimmora-status-session-") + QUuid::createUuid().toString();
        session = QDBusConnection::connectToBus(sessionAddress, sessionScope.name);
    }
    if (!session.isConnected())
        return status;

    bool enabled = false;
    bool screenReader = false;
    if (!readFlag(session, QStringLiteral("IsEnabled"), enabled, cancel)
        || !readFlag(session, QStringLiteral("ScreenReaderEnabled"), screenReader, cancel))
        return status;
    // Copied only after both reads succeeded, so a failed second read leaves the whole status at
    // its defaults.
    status.enabled = enabled;
    status.screenReaderEnabled = screenReader;
    if (!enabled) {
        status.state = 1;
        return status;
    }
    // Set ahead of the remaining steps, so each early return below, a cancel included, reports
    // "enabled but not answering".
    status.state = 2;

    const QDBusMessage getAddress =
        QDBusMessage::createMethodCall(a11yService, a11yPath, a11yService, QStringLiteral("GetAddress"));
    const QDBusMessage addressReply = call(session, getAddress, cancel);
    if (addressReply.type() != QDBusMessage::ReplyMessage || addressReply.arguments().isEmpty())
        return status;
    const QString address = addressReply.arguments().constFirst().toString();
    if (!isLocalBusAddress(address) || cancelled(cancel))
        return status;

    ConnectionScope accessibilityScope{QStringLiteral("glimmora-status-accessibility-")
                                       + QUuid::createUuid().toString()};
    const QDBusConnection accessibility = QDBusConnection::connectToBus(address, accessibilityScope.name);
    if (!accessibility.isConnected())
        return status;
    // The bus daemon answers GetId itself, so this works even when no accessible application is
    // running.
    const QDBusMessage getId = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    const QDBusMessage idReply = call(accessibility, getId, cancel);
    if (idReply.type() == QDBusMessage::ReplyMessage && !idReply.arguments().isEmpty()
        && !idReply.arguments().constFirst().toString().isEmpty()) {
        status.state = 3;
        status.busReachable = true;
    }
    return status;
}

AccessibilityStatusService::AccessibilityStatusService(QObject* parent)
    : AccessibilityStatusService(QString(), parent)
{
}

AccessibilityStatusService::AccessibilityStatusService(const QString& sessionAddress, QObject* parent)
    : QObject(parent)
    , m_address(sessionAddress)
{
    qRegisterMetaType<AccessibilityStatus>();
}

AccessibilityStatusService::~AccessibilityStatusService()
{
    // Does not wait for a running probe: it works on its own copies of the address and the flag
    // and never touches this object.
    ++m_generation;
    if (m_cancel)
        m_cancel->store(true);
}

void AccessibilityStatusService::refresh()
{
    const quint64 generation = ++m_generation;
    if (m_cancel)
        m_cancel->store(true);
    // A new flag for each check, because the earlier probe still holds the old one; resetting that
    // to false would let it carry on.
    m_cancel = std::make_shared<std::atomic_bool>(false);

    auto* watcher = new QFutureWatcher<AccessibilityStatus>(this);
    // Connected before the future is set, so that a check that ends at once is not missed.
    connect(watcher, &QFutureWatcher<AccessibilityStatus>::finished, this, [this, watcher, generation] {
        const AccessibilityStatus status = watcher->result();
        watcher->deleteLater();
        // After two quick refreshes the first watcher compares 1 with 2 and stays silent; only the
        // second one reports.
        if (generation == m_generation)
            Q_EMIT checked(status);
    });
    watcher->setFuture(QtConcurrent::run(readStatus, m_address, m_cancel));
}

} // namespace glimmora

#include "moc_accessibilitystatus.cpp"
