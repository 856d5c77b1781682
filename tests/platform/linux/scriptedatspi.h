/*
 * Turns D-Bus calls into lookups in a table of nodes keyed by object path. A test fills the table
 * with `setNode` and `edit`; `handleMessage` logs each call, lets the drop and hook functions act,
 * then builds the reply from the node. One mutex guards table, log and functions, because test and
 * service threads share them. `ScriptedPeer` puts one such tree on a connection, and
 * `ScriptedDesktop` links two peers, so that a walk from the registry's root leads into the
 * application.
 */
#pragma once

// A scripted AT-SPI application and registry on the private session bus,
// each on its own connection and thread, so that code under test can make
// blocking calls to them. Nodes are plain records the test edits at will.

#include "support/fakedbus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRect>
#include <QStringList>

#include <functional>

namespace glimmora::test {

// Travels as the D-Bus structure (iiii), the type GetExtents replies with.
struct AtspiBox
{
    qint32 x = 0, y = 0, width = 0, height = 0;
};
inline QDBusArgument& operator<<(QDBusArgument& a, const AtspiBox& b)
{
    a.beginStructure();
    a << b.x << b.y << b.width << b.height;
    a.endStructure();
    return a;
}
// Must read the fields in the order the operator above writes them, as the wire carries no names.
inline const QDBusArgument& operator>>(const QDBusArgument& a, AtspiBox& b)
{
    a.beginStructure();
    a >> b.x >> b.y >> b.width >> b.height;
    a.endStructure();
    return a;
}

// Travels as (dddd). Put into a node's `extents`, it makes GetExtents answer in doubles instead of
// integers.
struct AtspiDoubleBox
{
    double x = 0, y = 0, width = 0, height = 0;
};
inline QDBusArgument& operator<<(QDBusArgument& a, const AtspiDoubleBox& b)
{
    a.beginStructure();
    a << b.x << b.y << b.width << b.height;
    a.endStructure();
    return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, AtspiDoubleBox& b)
{
    a.beginStructure();
    a >> b.x >> b.y >> b.width >> b.height;
    a.endStructure();
    return a;
}

// Travels as (so): the bus name that serves the object, then its path there.
struct AtspiChild
{
    QString service;
    QDBusObjectPath path;
};
inline QDBusArgument& operator<<(QDBusArgument& a, const AtspiChild& c)
{
    a.beginStructure();
    a << c.service << c.path;
    a.endStructure();
    return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, AtspiChild& c)
{
    a.beginStructure();
    a >> c.service >> c.path;
    a.endStructure();
    return a;
}

} // namespace glimmora::test

// The macro has to stand outside any namespace, hence the break in this one.
Q_DECLARE_METATYPE(glimmora::test::AtspiBox)
Q_DECLARE_METATYPE(glimmora::test::AtspiDoubleBox)
Q_DECLARE_METATYPE(glimmora::test::AtspiChild)

namespace glimmora::test {

// Qt can marshal these types only once they are registered, the list and the map apart from their
// elements. Repeating it does no harm, so each peer calls it.
inline void registerAtspiTypes()
{
    qDBusRegisterMetaType<AtspiBox>();
    qDBusRegisterMetaType<AtspiDoubleBox>();
    qDBusRegisterMetaType<AtspiChild>();
    qDBusRegisterMetaType<QList<AtspiChild>>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

inline QVariant boxAnswer(int x, int y, int w, int h)
{
    return QVariant::fromValue(AtspiBox{x, y, w, h});
}

// Bits 25 and 30 of the first state word, together 0x42000000.
constexpr quint32 showingVisible = 0x02000000 | 0x40000000;

// One accessible object. Children are paths on the same application unless
// given as "service|path".
struct ScriptedNode
{
    uint role = 0;
    // Two 32-bit words, the low one first: state 33 would be bit 1 of the second word.
    QList<uint> state{showingVisible, 0};
    QStringList interfaces{QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("org.a11y.atspi.Component")};
    QRect rect;                  // GetExtents unless `extents` is set
    QVariant extents;            // a custom reply value
    // With two entries queued, the first two GetExtents calls take them and the third falls back
    // to `extents` or `rect`.
    QList<QVariant> nextExtents; // answered first, one per call
    QStringList children;
    // Read by Get and written by Set, both with the plain value rather than a wrapped variant.
    QMap<QString, QVariant> properties; // "interface.name"
    QStringList actions;
    // Only the reply: DoAction and the scroll calls change nothing in the tree. A test that wants
    // movement makes it in the hook.
    bool actionResult = true;
    bool scrollResult = true;
    QMap<QString, QString> attributes;
};

// Serves a tree of `ScriptedNode`s at their paths. `hook` runs on the
// service thread for every call before it is answered (it may sleep,
// advance a clock or set a cancel flag).
class ScriptedAccessible : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }

    void setNode(const QString& path, const ScriptedNode& node)
    {
        QMutexLocker lock(&mutex);
        nodes.insert(path, node);
    }
    // Runs `change` with the mutex held, so it must not call back into this object, or it
    // deadlocks. An unknown path gets a default node first.
    void edit(const QString& path, const std::function<void(ScriptedNode&)>& change)
    {
        QMutexLocker lock(&mutex);
        change(nodes[path]);
    }
    void setHook(std::function<void(const QDBusMessage&)> h)
    {
        QMutexLocker lock(&mutex);
        hook = std::move(h);
    }
    // Hands out a copy, which a test can wrap in a new hook or put back later.
    std::function<void(const QDBusMessage&)> currentHook() const
    {
        QMutexLocker lock(&mutex);
        return hook;
    }
    // A call `drop` returns true for is never answered, as from a client
    // too busy to answer within the caller's time-out.
    void setDrop(std::function<bool(const QDBusMessage&)> d)
    {
        QMutexLocker lock(&mutex);
        drop = std::move(d);
    }
    // One "path member" entry per call in order of arrival, dropped calls and failed ones
    // included.
    QStringList received() const
    {
        QMutexLocker lock(&mutex);
        return log;
    }
    // One argument list per call of `member`, whatever its path or interface; empty if it was
    // never called.
    QList<QVariantList> argumentsOf(const QString& member) const
    {
        QMutexLocker lock(&mutex);
        return arguments.value(member);
    }

    // Works in three steps: record the call, run the test's functions, answer from the node. Only
    // the member name selects the answer; the interface is not checked.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        std::function<void(const QDBusMessage&)> h;
        std::function<bool(const QDBusMessage&)> unanswered;
        {
            // The functions are copied under the lock but called without it, so that a hook can
            // use `edit` or sleep without blocking the test's thread.
            QMutexLocker lock(&mutex);
            h = hook;
            unanswered = drop;
            log.append(message.path() + QLatin1Char(' ') + message.member());
            arguments[message.member()].append(message.arguments());
        }
        // True without a reply keeps Qt from answering with an error, so the caller waits until
        // its own time-out. The hook does not run for such a call.
        if (unanswered && unanswered(message))
            return true;
        if (h)
            h(message);
        // Taken again only after the hook, so the answer shows what the hook changed. It is held
        // to the end because `node` refers into the hash, where an insert from another thread
        // could move it.
        QMutexLocker lock(&mutex);
        const auto found = nodes.find(message.path());
        if (found == nodes.end()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                     QStringLiteral("no such object")));
            return true;
        }
        ScriptedNode& node = *found;
        const QString member = message.member();
        const QVariantList args = message.arguments();
        QDBusMessage reply = message.createReply();
        if (member == QLatin1String("GetState")) {
            reply << QVariant::fromValue(node.state);
        } else if (member == QLatin1String("GetRole")) {
            reply << node.role;
        } else if (member == QLatin1String("GetInterfaces")) {
            reply << node.interfaces;
        } else if (member == QLatin1String("GetExtents")) {
            // A queued answer wins over `extents`, and that over `rect`. The requested coordinate
            // type is ignored, so a test must supply the values it expects for it.
            if (!node.nextExtents.isEmpty())
                reply << node.nextExtents.takeFirst();
            else if (node.extents.isValid())
                reply << node.extents;
            else
                reply << boxAnswer(node.rect.x(), node.rect.y(), node.rect.width(), node.rect.height());
        } else if (member == QLatin1String("GetChildren")) {
            QList<AtspiChild> children;
            for (const QString& child : std::as_const(node.children)) {
                // ":1.5|/a/b" has its bar at 4 and gives service ":1.5" and path "/a/b"; a plain
                // "/a/b" gets this connection's own unique name.
                const int bar = child.indexOf(QLatin1Char('|'));
                if (bar >= 0)
                    children.append(AtspiChild{child.left(bar), QDBusObjectPath(child.mid(bar + 1))});
                else
                    children.append(AtspiChild{connection.baseService(), QDBusObjectPath(child)});
            }
            reply << QVariant::fromValue(children);
        } else if (member == QLatin1String("Get") && args.size() == 2) {
            const QString key = args.at(0).toString() + QLatin1Char('.') + args.at(1).toString();
            if (!node.properties.contains(key)) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                         key));
                return true;
            }
            reply << QVariant::fromValue(QDBusVariant(node.properties.value(key)));
        } else if (member == QLatin1String("Set") && args.size() == 3) {
            // The third argument arrives as a variant and is unwrapped, so that a later Get does
            // not wrap it twice. A property not there yet is added.
            node.properties.insert(args.at(0).toString() + QLatin1Char('.') + args.at(1).toString(),
                                   qvariant_cast<QDBusVariant>(args.at(2)).variant());
        } else if (member == QLatin1String("GetAttributes")) {
            reply << QVariant::fromValue(node.attributes);
        } else if (member == QLatin1String("GetName") && !args.isEmpty()) {
            // An index out of range gives an empty name, not an error.
            reply << node.actions.value(args.constFirst().toInt());
        } else if (member == QLatin1String("DoAction")) {
            reply << node.actionResult;
        } else if (member == QLatin1String("ScrollToPoint") || member == QLatin1String("ScrollTo")) {
            reply << node.scrollResult;
        } else if (member != QLatin1String("RegisterEvent")) {
            // RegisterEvent passes by this branch and gets an empty reply. A Get, Set or GetName
            // with too few arguments ends here.
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
            return true;
        }
        connection.send(reply);
        return true;
    }

private:
    mutable QMutex mutex;
    QHash<QString, ScriptedNode> nodes;
    std::function<void(const QDBusMessage&)> hook;
    std::function<bool(const QDBusMessage&)> drop;
    QStringList log;
    QHash<QString, QList<QVariantList>> arguments;
};

// One scripted connection on the private session bus: an application (no
// name) or the registry ("org.a11y.atspi.Registry").
struct ScriptedPeer
{
    FakeDBusService service;
    ScriptedAccessible* tree = nullptr;

    explicit ScriptedPeer(const QString& name = {})
        : service(name)
    {
        // Done before the tree is exported, so that its first reply can already be marshalled.
        registerAtspiTypes();
        service.run([&] {
            // Created inside `service.run`, since a QObject belongs to the thread that creates it.
            // SubPath lets this one object answer for every path below "/".
            tree = new ScriptedAccessible;
            if (!service.connection().registerVirtualObject(QStringLiteral("/"), tree,
                                                            QDBusConnection::SubPath))
                qFatal("cannot export the scripted accessible tree");
        });
    }
    ~ScriptedPeer()
    {
        // Unregistered first, so that no call reaches the tree once it is deleted.
        service.run([&] {
            service.connection().unregisterObject(QStringLiteral("/"));
            delete tree;
        });
    }
    // The unique name even for the registry, not its well-known one.
    QString name() const { return service.uniqueName(); }
};

// A registry whose root lists the given applications.
struct ScriptedDesktop
{
    ScriptedPeer registry{QStringLiteral("org.a11y.atspi.Registry")};
    ScriptedPeer application;

    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";

    ScriptedDesktop()
    {
        ScriptedNode root;
        // Needs the "service|path" form: a bare path would point back at the registry itself.
        root.children = {application.name() + QLatin1Char('|') + QLatin1String(rootPath)};
        registry.tree->setNode(QLatin1String(rootPath), root);
        // An empty node is enough for RegisterEvent to be accepted here; without it the call would
        // fail as an unknown object.
        registry.tree->setNode(QStringLiteral("/org/a11y/atspi/registry"), ScriptedNode{});
    }
    // The application's root with its toolkit and top-level children.
    void setApplication(const QString& toolkit, const QStringList& tops)
    {
        // Replaces the root as a whole, dropping earlier edits to it. The paths in `tops` are only
        // listed; their nodes need a `setNode` each.
        ScriptedNode app;
        app.properties.insert(QStringLiteral("org.a11y.atspi.Application.ToolkitName"), toolkit);
        app.children = tops;
        application.tree->setNode(QLatin1String(rootPath), app);
    }
    // Both peers connect from the test's own process, so this is the pid the bus knows them by.
    qint64 pid() const { return QCoreApplication::applicationPid(); }
};

} // namespace glimmora::test
