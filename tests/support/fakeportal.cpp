/*
 * Plays the desktop portal on D-Bus for tests: it answers method calls the way a test has scripted
 * them and keeps a record of what was asked. Calls enter through PortalObject::handleMessage,
 * which answers simple ones itself and passes those that yield a request handle to handleRequest.
 * FakePortal's own methods set the scripts, read the records and send signals or late replies.
 * Both sides share State and take its mutex, which is released before a request's messages go out.
 * A second bus connection, the impostor, can send the same signals under a different sender name.
 * Tests call flush to wait until earlier signals and calls have been dealt with.
 */
#include "support/fakeportal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <unistd.h>

namespace glimmora::test {

namespace {

// The portal's own wire form of a shortcut, (sa{sv}); kept apart from the
// program's type so the two marshalling codes check each other.
struct WireShortcut
{
    QString id;
    QVariantMap options;
};

// The structure brackets make the two fields one D-Bus struct instead of two separate values. The
// field order has to match the reading operator below.
QDBusArgument& operator<<(QDBusArgument& argument, const WireShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, WireShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace glimmora::test

// The macro specialises a Qt template, which has to happen in the global namespace, so the
// namespaces are closed above and reopened below. It must also stand before the first use of the
// type in a QVariant.
Q_DECLARE_METATYPE(glimmora::test::WireShortcut)

namespace glimmora::test {
namespace {

using WireShortcutList = QList<WireShortcut>;

// The static initialiser runs once however often this is called, so the constructor and
// shortcutsResult can both call it without caring which comes first.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<WireShortcut>();
        // The list travels as a variant inside a results map, and QtDBus can marshal it there only
        // once it knows the type's signature.
        qDBusRegisterMetaType<WireShortcutList>();
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        return true;
    }();
    Q_UNUSED(done);
}

// Turns a unique bus name into the form used in request and session paths: ":1.42" loses its colon
// and becomes "1_42", since neither ':' nor '.' may appear in an object path.
QString senderElement(QString uniqueName)
{
    if (uniqueName.startsWith(QLatin1Char(':')))
        uniqueName.remove(0, 1);
    return uniqueName.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Id128 prints the UUID as plain hex digits without braces or hyphens, so the token is valid as an
// element of an object path.
QString freshToken()
{
    return QStringLiteral("fake_") + QUuid::createUuid().toString(QUuid::Id128);
}

// A map received over D-Bus arrives still marshalled in a QDBusArgument and has to be
// demarshalled; a plain QVariantMap takes the second way. A value that is neither gives an empty
// map.
QVariantMap mapArgument(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// Reads with pread because a descriptor passed over D-Bus shares its file offset with the
// sender's. This way the content is read from the start wherever the sender left the offset, and
// that offset stays put. An error ends the loop like the end of the file, with what was read so
// far.
QByteArray readDescriptor(int fd)
{
    QByteArray content;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        // The size is tested before the new block is added, so the limit can be passed by one
        // block: with full reads, 256 blocks make exactly 16777216 bytes, which is not yet over,
        // and the 257th is still appended.
        if (got <= 0 || content.size() > (1 << 24))
            break;
        content.append(buffer, got);
        offset += got;
    }
    return content;
}

// Counts the marker signals of FakePortal::flush.
class MarkerSink : public QObject
{
    Q_OBJECT

public:
    // Goes up only while events are dispatched in the sink's thread, which is why flush runs an
    // event loop as it waits.
    int received = 0;

public Q_SLOTS:
    void marker() { ++received; }
};

} // namespace

// What the portal object and the test side share, guarded by the mutex. `calls` and `messages`
// grow together under one lock, so Call::serial is the index of a call in both lists; removing or
// reordering entries in one would send late replies to the wrong message.
struct FakePortal::State
{
    mutable QMutex mutex;
    QString connectionName;
    // Keyed by interface name. An interface without an entry gets an error when its version is
    // read.
    QMap<QString, uint> versions;
    // Keyed by method name; a method without an entry runs with a default Script.
    QMap<QString, Script> scripts;
    // Keyed by method name and consulted for Register and ConfigureShortcuts, which have no
    // request handle and so no Script.
    QMap<QString, QString> methodErrors;
    // Keyed by shortcut id; an id without an entry is reported with an empty trigger.
    QMap<QString, QString> triggers;
    QMap<QString, QList<Shortcut>> sessionShortcuts; // what each session asked to bind
    QList<Call> calls;
    QList<QDBusMessage> messages; // by serial, for late replies
    QStringList closedRequests;
    QStringList closedSessions;
};

namespace {

class PortalObject : public QDBusVirtualObject
{
public:
    explicit PortalObject(std::shared_ptr<FakePortal::State> state)
        : m_state(std::move(state))
    {
    }

    QString introspect(const QString&) const override { return {}; }

    // The order of the tests matters: Close is addressed to request and session paths, so it has
    // to be handled before calls to paths other than the desktop object are turned down. Returning
    // true tells QtDBus that the message has been dealt with here; false leaves it to QtDBus.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QString interface = message.interface();
        const QString member = message.member();
        const QString path = message.path();

        FakePortal::Call call;
        // On a received message, service() is the caller's unique name, from which handleRequest
        // builds the request path.
        call.sender = message.service();
        call.path = path;
        call.interface = interface;
        call.member = member;
        call.arguments = message.arguments();
        // Portal methods take their options as the last argument. The signature is checked first,
        // so that a call ending in some other container leaves the options empty.
        if (!call.arguments.isEmpty()) {
            const QVariant last = call.arguments.constLast();
            if (last.metaType() == QMetaType::fromType<QDBusArgument>()
                && last.value<QDBusArgument>().currentSignature() == QLatin1String("a{sv}"))
                call.options = mapArgument(last);
        }

        if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            // Recording comes before the lock below because record() takes the same mutex, which
            // is not recursive.
            record(call, message);
            const QString asked = call.arguments.value(0).toString();
            QMutexLocker lock(&m_state->mutex);
            // The arguments of Get are the interface and the property name. With too few of them
            // value() gives an invalid variant, which reads as an empty string and leads to the
            // error reply.
            if (call.arguments.value(1).toString() == QLatin1String("version") && m_state->versions.contains(asked)) {
                // Get is declared to return a variant, so the number is wrapped in a QDBusVariant;
                // without that the reply would carry a bare uint.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_state->versions.value(asked)))));
            } else {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                         QStringLiteral("No such property")));
            }
            return true;
        }
        if (member == QLatin1String("Close")
            && (interface == QLatin1String("org.freedesktop.portal.Request")
                || interface == QLatin1String("org.freedesktop.portal.Session"))) {
            record(call, message);
            {
                QMutexLocker lock(&m_state->mutex);
                if (interface.endsWith(QLatin1String("Request")))
                    m_state->closedRequests.append(path);
                else
                    m_state->closedSessions.append(path);
            }
            connection.send(message.createReply());
            return true;
        }
        // Calls turned down here are not recorded. flush counts on both this and the error name,
        // so a change here has to be matched there.
        if (path != FakePortal::desktopPath) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                     QStringLiteral("No such object")));
            return true;
        }
        // These methods finish with their reply: there is no request handle and no Response signal
        // to follow.
        if ((interface == QLatin1String("org.freedesktop.host.portal.Registry") && member == QLatin1String("Register"))
            || (interface == QLatin1String("org.freedesktop.portal.GlobalShortcuts")
                && member == QLatin1String("ConfigureShortcuts"))) {
            record(call, message);
            QString error;
            {
                QMutexLocker lock(&m_state->mutex);
                error = m_state->methodErrors.value(member);
            }
            connection.send(error.isEmpty() ? message.createReply()
                                            : message.createErrorReply(error, QStringLiteral("Refused by the fake portal")));
            return true;
        }

        // The methods that answer with a request handle and deliver their outcome later in a
        // Response signal.
        const bool shortcuts = interface == QLatin1String("org.freedesktop.portal.GlobalShortcuts")
            && (member == QLatin1String("CreateSession") || member == QLatin1String("BindShortcuts")
                || member == QLatin1String("ListShortcuts"));
        const bool screenshot = interface == QLatin1String("org.freedesktop.portal.Screenshot")
            && member == QLatin1String("Screenshot");
        const bool email = interface == QLatin1String("org.freedesktop.portal.Email")
            && member == QLatin1String("ComposeEmail");
        if (!shortcuts && !screenshot && !email) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     QStringLiteral("No such method")));
            return true;
        }
        // No record() here: handleRequest stores the call itself once it has filled in the handle,
        // session and shortcuts, which a copy stored now would lack.
        return handleRequest(call, message, connection);
    }

private:
    // The serial is the list size before appending, so the first call gets 0 and the serial
    // doubles as an index. It is also written back into the caller's `call`.
    int record(FakePortal::Call& call, const QDBusMessage& message)
    {
        QMutexLocker lock(&m_state->mutex);
        call.serial = int(m_state->calls.size());
        m_state->calls.append(call);
        m_state->messages.append(message);
        return call.serial;
    }

    // Works out the handle and the results, records the call, then sends the reply and the
    // Response in the order the script asks for.
    bool handleRequest(FakePortal::Call& call, const QDBusMessage& message, const QDBusConnection& connection)
    {
        const QString element = senderElement(call.sender);
        // The client can predict its handle from its own token: caller ":1.42" with handle_token
        // "abc" gets desktopPath + "/request/1_42/abc". Without a token the last element is
        // random.
        QString token = call.options.value(QStringLiteral("handle_token")).toString();
        if (token.isEmpty())
            token = freshToken();
        call.handle = FakePortal::desktopPath + QStringLiteral("/request/") + element + QLatin1Char('/') + token;

        QVariantMap results;
        // Held until the call is recorded, so the script, triggers and session data used belong
        // together. Nothing called in between may take the mutex again.
        QMutexLocker lock(&m_state->mutex);
        const FakePortal::Script script = m_state->scripts.value(call.member);
        // The handle is replaced before the call is recorded, so the reply, the Response and a
        // later respond() use the same path.
        if (script.reply == FakePortal::Script::Reply::OtherHandle) {
            call.handle = !script.otherHandle.isEmpty()
                ? script.otherHandle
                : FakePortal::desktopPath + QStringLiteral("/request/") + element + QLatin1Char('/') + freshToken();
        }

        if (call.member == QLatin1String("CreateSession")) {
            call.sessionPath = FakePortal::desktopPath + QStringLiteral("/session/") + element + QLatin1Char('/')
                + call.options.value(QStringLiteral("session_handle_token")).toString();
            results.insert(QStringLiteral("session_handle"), call.sessionPath);
        } else if (call.member == QLatin1String("BindShortcuts")) {
            call.sessionPath = call.arguments.value(0).value<QDBusObjectPath>().path();
            WireShortcutList asked;
            const QVariant list = call.arguments.value(1);
            // The shortcut list is still marshalled at this point and is read with the operator
            // for WireShortcut.
            if (list.metaType() == QMetaType::fromType<QDBusArgument>())
                list.value<QDBusArgument>() >> asked;
            QList<FakePortal::Shortcut> reported;
            for (const WireShortcut& shortcut : std::as_const(asked)) {
                call.shortcutIds.append(shortcut.id);
                // The preferred trigger is noted for the test to check but does not decide the
                // outcome: the reported trigger comes from setTriggers.
                call.preferredTriggers.insert(shortcut.id,
                                              shortcut.options.value(QStringLiteral("preferred_trigger")).toString());
                reported.append({shortcut.id, shortcut.options.value(QStringLiteral("description")).toString(),
                                 m_state->triggers.value(shortcut.id)});
            }
            // A second bind in the same session replaces the first list instead of adding to it.
            m_state->sessionShortcuts.insert(call.sessionPath, reported);
            results.insert(QStringLiteral("shortcuts"), FakePortal::shortcutsResult(reported));
        } else if (call.member == QLatin1String("ListShortcuts")) {
            call.sessionPath = call.arguments.value(0).value<QDBusObjectPath>().path();
            // Works on a copy and looks the triggers up afresh, so a setTriggers made after
            // binding shows here. A session that has bound nothing gives an empty list.
            QList<FakePortal::Shortcut> reported = m_state->sessionShortcuts.value(call.sessionPath);
            for (FakePortal::Shortcut& shortcut : reported)
                shortcut.trigger = m_state->triggers.value(shortcut.id);
            results.insert(QStringLiteral("shortcuts"), FakePortal::shortcutsResult(reported));
        } else if (call.member == QLatin1String("ComposeEmail")) {
            // The attachments are read while the call is handled, so the record holds their bytes
            // as they were then, whatever the client does to its files afterwards.
            const QVariant fds = call.options.value(QStringLiteral("attachment_fds"));
            if (fds.metaType() == QMetaType::fromType<QDBusArgument>()) {
                const auto descriptors = qdbus_cast<QList<QDBusUnixFileDescriptor>>(fds.value<QDBusArgument>());
                for (const QDBusUnixFileDescriptor& descriptor : descriptors)
                    call.attachments.append(readDescriptor(descriptor.fileDescriptor()));
            }
        }
        // Scripted results replace the computed ones as a whole, with no merging. The recorded
        // call and the session's shortcuts keep what was worked out above.
        if (script.results)
            results = *script.results;

        // The same steps as record(), written out because the mutex is already held and calling it
        // would deadlock.
        call.serial = int(m_state->calls.size());
        m_state->calls.append(call);
        m_state->messages.append(message);
        // From here on the call is on record, so a client that has its answer can rely on the test
        // finding the call.
        lock.unlock();

        QDBusMessage response = QDBusMessage::createSignal(call.handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        response << script.code << results;
        // Sending the Response ahead of the reply puts the client through the race in which the
        // outcome arrives before the handle does. This happens whatever kind of reply follows, an
        // error included.
        if (script.respond && script.respondFirst)
            connection.send(response);
        switch (script.reply) {
        case FakePortal::Script::Reply::PredictedHandle:
        case FakePortal::Script::Reply::OtherHandle:
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(call.handle))));
            break;
        case FakePortal::Script::Reply::Error:
            connection.send(message.createErrorReply(script.errorName, QStringLiteral("Refused by the fake portal")));
            break;
        // The caller is left waiting; the stored message lets replyTo or replyErrorTo answer it
        // later.
        case FakePortal::Script::Reply::None:
            break;
        }
        // After an error reply there is no request to report on, so the Response is left out in
        // this order.
        if (script.respond && !script.respondFirst && script.reply != FakePortal::Script::Reply::Error)
            connection.send(response);
        return true;
    }

    std::shared_ptr<FakePortal::State> m_state;
};

} // namespace

// When the service is not valid the constructor stops before registering the object or opening the
// impostor connection, and isValid() then returns false.
FakePortal::FakePortal(const QString& serviceName)
    : m_service(serviceName)
    , m_state(std::make_shared<State>())
{
    registerTypes();
    m_state->versions.insert(QStringLiteral("org.freedesktop.portal.Screenshot"), 2);
    m_state->versions.insert(QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), 2);
    m_state->versions.insert(QStringLiteral("org.freedesktop.portal.Email"), 4);
    if (!m_service.isValid())
        return;
    QDBusConnection bus = m_service.connection();
    std::shared_ptr<State> state = m_state;
    bool registered = false;
    // The object is created inside run(), and the destructor deletes it there too. `registered` is
    // captured by reference and read straight afterwards, so run() must have finished by the time
    // it returns.
    m_service.run([&] {
        m_object = new PortalObject(state);
        // SubPath hands the object calls for paths below desktopPath as well, which is how Close
        // on a request or session reaches it.
        registered = bus.registerVirtualObject(desktopPath, static_cast<QDBusVirtualObject*>(m_object),
                                               QDBusConnection::SubPath);
    });
    if (!registered) {
        m_service.run([this] { delete m_object; });
        m_object = nullptr;
    }
    // QtDBus gives back an existing connection when the name is already in use, so a random name
    // ensures a new one, with a unique bus name of its own.
    m_impostorName = QStringLiteral("glimmora-impostor-") + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_impostorName);
}

FakePortal::~FakePortal()
{
    if (m_object) {
        QDBusConnection bus = m_service.connection();
        // Unregistering comes before deleting, so that no call is dispatched to an object that is
        // gone.
        m_service.run([&] {
            bus.unregisterObject(desktopPath, QDBusConnection::UnregisterTree);
            delete m_object;
        });
    }
    if (!m_impostorName.isEmpty())
        QDBusConnection::disconnectFromBus(m_impostorName);
}

// The impostor connection counts too: without it flush would wait in vain for the second marker.
bool FakePortal::isValid() const
{
    return m_service.isValid() && m_object && sender(true).isConnected();
}

QString FakePortal::uniqueName() const
{
    return m_service.uniqueName();
}

QDBusConnection FakePortal::connection() const
{
    return m_service.connection();
}

void FakePortal::releaseName()
{
    m_service.releaseName();
}

QDBusConnection FakePortal::sender(bool impostor) const
{
    // Constructing a QDBusConnection from a name looks up the connection opened in the
    // constructor; it does not open another.
    return impostor ? QDBusConnection(m_impostorName) : m_service.connection();
}

void FakePortal::setVersion(const QString& interface, uint version)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->versions.insert(interface, version);
}

// Reading the version now fails with InvalidArgs, as if the portal did not have that interface.
void FakePortal::removeVersion(const QString& interface)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->versions.remove(interface);
}

// The script is not used up by a call: it applies to later calls of `member` until another one
// replaces it. Calls already handled are not affected.
void FakePortal::setScript(const QString& member, const Script& script)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->scripts.insert(member, script);
}

void FakePortal::setMethodError(const QString& member, const QString& errorName)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->methodErrors.insert(member, errorName);
}

// Replaces the whole map, so ids left out lose their trigger. No signal is sent; a test that wants
// the client told calls emitShortcutsChanged as well.
void FakePortal::setTriggers(const QMap<QString, QString>& triggers)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->triggers = triggers;
}

// Returns a copy in the order the calls were handled; an empty `member` selects them all, property
// reads and Close calls included. A call still on its way is missing, so flush first when the
// count matters.
QList<FakePortal::Call> FakePortal::calls(const QString& member) const
{
    QMutexLocker lock(&m_state->mutex);
    if (member.isEmpty())
        return m_state->calls;
    QList<Call> matching;
    for (const Call& call : std::as_const(m_state->calls)) {
        if (call.member == member)
            matching.append(call);
    }
    return matching;
}

int FakePortal::callCount(const QString& member) const
{
    return int(calls(member).size());
}

std::optional<FakePortal::Call> FakePortal::lastCall(const QString& member) const
{
    const QList<Call> matching = calls(member);
    if (matching.isEmpty())
        return std::nullopt;
    return matching.constLast();
}

QStringList FakePortal::closedRequests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->closedRequests;
}

QStringList FakePortal::closedSessions() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->closedSessions;
}

// Answers a call whose script withheld the reply. `handle` goes out as given and the recorded call
// keeps its own, so a later respond() still uses call.handle.
void FakePortal::replyTo(const Call& call, const QString& handle)
{
    QDBusMessage message;
    {
        QMutexLocker lock(&m_state->mutex);
        message = m_state->messages.value(call.serial);
    }
    // The reply has to leave on the portal's own connection, since the bus expects it from the
    // peer that was called.
    sender(false).send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
}

void FakePortal::replyErrorTo(const Call& call, const QString& errorName)
{
    QDBusMessage message;
    {
        QMutexLocker lock(&m_state->mutex);
        message = m_state->messages.value(call.serial);
    }
    sender(false).send(message.createErrorReply(errorName, QStringLiteral("Refused by the fake portal")));
}

// The path is not compared with the recorded calls, so a test can send a Response for an unknown
// request or send one twice.
void FakePortal::sendResponse(const QString& path, uint code, const QVariantMap& results, bool impostor)
{
    QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                       QStringLiteral("Response"));
    response << code << results;
    sender(impostor).send(response);
}

void FakePortal::respond(const Call& call, uint code, const QVariantMap& results)
{
    sendResponse(call.handle, code, results);
}

// The signal comes from the desktop object, and the session is named in the first argument. The
// arguments marshal as osta{sv}, in the order they are appended here.
void FakePortal::emitActivated(const QString& sessionPath, const QString& id, quint64 timestamp,
                               const QVariantMap& options, bool impostor)
{
    QDBusMessage signal = QDBusMessage::createSignal(desktopPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                     QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << id << QVariant::fromValue(qulonglong(timestamp))
           << options;
    sender(impostor).send(signal);
}

// Only sends the signal: the stored shortcuts stay as they were bound, and a later ListShortcuts
// reports those.
void FakePortal::emitShortcutsChanged(const QString& sessionPath, const QList<Shortcut>& shortcuts, bool impostor)
{
    QDBusMessage signal = QDBusMessage::createSignal(desktopPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                     QStringLiteral("ShortcutsChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << shortcutsResult(shortcuts);
    sender(impostor).send(signal);
}

// Unlike the shortcut signals, this one is emitted on the session's own path. It adds nothing to
// closedSessions(), which lists the Close calls made by clients.
void FakePortal::emitSessionClosed(const QString& sessionPath, bool impostor)
{
    QDBusMessage signal = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.portal.Session"),
                                                     QStringLiteral("Closed"));
    signal << QVariantMap();
    sender(impostor).send(signal);
}

// Waits in both directions: a marker signal from each sender shows that their earlier signals have
// reached `receiver`, and a final call shows that the receiver's earlier calls have been handled.
// Slots connected to those signals may run inside this function. It returns false when a marker or
// the expected answer fails to come in time.
bool FakePortal::flush(const QDBusConnection& receiver)
{
    const QString path = QStringLiteral("/org/glimmora/test/marker");
    const QString interface = QStringLiteral("org.glimmora.Test");
    const QString member = QStringLiteral("Marker");
    MarkerSink sink;
    QDBusConnection bus = receiver;
    // Order on the bus holds per sender, so the portal and the impostor each need a marker of
    // their own; hence the two awaited below.
    const QStringList senders{uniqueName(), sender(true).baseService()};
    for (const QString& name : senders)
        bus.connect(name, path, interface, member, &sink, SLOT(marker()));
    // A round trip puts every match rule the receiver asked for in place.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
             QDBus::Block, 5000);
    for (bool impostor : {false, true})
        sender(impostor).send(QDBusMessage::createSignal(path, interface, member));
    QElapsedTimer clock;
    clock.start();
    // Short event loops of about 2 ms let the queued marker signals be delivered between checks; a
    // plain sleep would block their delivery on this thread.
    while (sink.received < 2 && clock.elapsed() < 5000) {
        QEventLoop pause;
        QTimer::singleShot(2, &pause, &QEventLoop::quit);
        pause.exec();
    }
    // Signals queued behind the markers on this thread are handled as well.
    QCoreApplication::processEvents();
    // The sink is a local object, so its connections end here, and the next flush starts with a
    // new counter.
    for (const QString& name : senders)
        bus.disconnect(name, path, interface, member, &sink, SLOT(marker()));
    // The bus keeps the order of one sender's messages and the portal
    // handles its calls one after another, so once this call is answered
    // every call sent before it has been handled. It goes to an object the
    // portal does not have, so it is answered with an error and not
    // recorded as a call.
    const QDBusMessage answer = bus.call(
        QDBusMessage::createMethodCall(uniqueName(), desktopPath + QStringLiteral("/flush"), interface, member),
        QDBus::Block, 5000);
    // A call that times out also returns an error message, but under another name, so comparing
    // the name tells a handled call from an unanswered one.
    return sink.received >= 2 && answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
}

// Builds the a(sa{sv}) value used in both results and signals. It can be called without a
// FakePortal, so it registers the types itself.
QVariant FakePortal::shortcutsResult(const QList<Shortcut>& shortcuts)
{
    registerTypes();
    WireShortcutList list;
    for (const Shortcut& shortcut : shortcuts) {
        WireShortcut wire;
        wire.id = shortcut.id;
        wire.options.insert(QStringLiteral("description"), shortcut.description);
        wire.options.insert(QStringLiteral("trigger_description"), shortcut.trigger);
        list.append(wire);
    }
    return QVariant::fromValue(list);
}

} // namespace glimmora::test

#include "fakeportal.moc"
