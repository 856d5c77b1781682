/*
 * Finds and reads other programs' widgets through blocking D-Bus calls, nearly all sent by call().
 * The readers turn a reply into a plain value, and an error or timeout into an empty one. walk()
 * ties them together: applicationsOf() picks the process's applications from the registry's
 * children, and children() feeds a queue of nodes to visit.
 */
#include "support/atspitree.h"

#include "support/atspibus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace glimmora::test {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

} // namespace

AtSpiTree::AtSpiTree(const QString& connectionName)
    : m_connectionName(connectionName)
    , m_bus(QDBusConnection::connectToBus(AtSpiLauncher::address(), connectionName))
{
}

AtSpiTree::~AtSpiTree()
{
    // Takes the name out of Qt's table of connections; m_bus, destroyed after this body, still
    // holds its own reference until then.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QDBusMessage AtSpiTree::call(const Node& node, const QString& interface, const QString& method,
                             const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.first, node.second, interface, method);
    message.setArguments(arguments);
    // Block waits without running the event loop, so a node served by the calling thread could not
    // answer. A timeout comes back as an error message, which is why callers check the reply's
    // type.
    return m_bus.call(message, QDBus::Block, 3000);
}

QList<AtSpiTree::Node> AtSpiTree::applicationsOf(qint64 pid)
{
    QList<Node> out;
    const Node root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (const Node& application : children(root)) {
        QDBusMessage owner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        owner << application.first;
        // A failed lookup has no number to read and converts to 0, which matches no ordinary
        // process id.
        if (m_bus.call(owner, QDBus::Block, 3000).arguments().value(0).toLongLong() == pid)
            out.append(application);
    }
    return out;
}

QList<AtSpiTree::Node> AtSpiTree::children(const Node& node)
{
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetChildren"));
    QList<Node> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    // The array of (name, path) structures arrives still marshalled. The const matters: it selects
    // the reading overload of beginStructure() rather than the writing one.
    const QDBusArgument array = reply.arguments().constFirst().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        QString service;
        QDBusObjectPath path;
        array.beginStructure();
        array >> service >> path;
        array.endStructure();
        out.append({service, path.path()});
    }
    array.endArray();
    return out;
}

QString AtSpiTree::name(const Node& node)
{
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {accessibleInterface, QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps the value in a variant, which has to be unwrapped before the
    // conversion.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

quint32 AtSpiTree::role(const Node& node)
{
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetRole"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return 0;
    return reply.arguments().value(0).toUInt();
}

QList<quint32> AtSpiTree::states(const Node& node)
{
    const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetState"));
    QList<quint32> words;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        reply.arguments().constFirst().value<QDBusArgument>() >> words;
    return words;
}

bool AtSpiTree::showing(const Node& node)
{
    // Without state words value(0) is 0, so a silent node counts as not showing. A first word of
    // 0x02000100 has bits 25 and 8 set and passes both here and in enabled().
    return states(node).value(0) & showingState;
}

bool AtSpiTree::enabled(const Node& node)
{
    return states(node).value(0) & enabledState;
}

QRect AtSpiTree::extents(const Node& node, quint32 coordinates)
{
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                    {coordinates});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return QRect(x, y, width, height);
}

std::optional<QString> AtSpiTree::text(const Node& node)
{
    // From the first character to the end.
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().toString();
}

bool AtSpiTree::setText(const Node& node, const QString& text)
{
    const QDBusMessage reply =
        call(node, QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {text});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool AtSpiTree::walk(qint64 pid, int limit, const std::function<Next(const Node&)>& visit)
{
    for (const Node& application : applicationsOf(pid)) {
        QList<Node> queue = children(application);
        // The count restarts for each application: a limit of 100 over two applications allows 200
        // visits. It also bounds a tree whose nodes lead back to one another, as visited nodes are
        // not remembered.
        for (int seen = 0; !queue.isEmpty() && seen < limit; ++seen) {
            const Node node = queue.takeFirst();
            switch (visit(node)) {
            case Next::Stop:
                return true;
            case Next::Skip:
                break;
            case Next::Descend:
                // Appending at the back while taking from the front gives level order. Children
                // are fetched only here, so Skip also saves a bus call.
                queue.append(children(node));
                break;
            }
        }
    }
    return false;
}

} // namespace glimmora::test
