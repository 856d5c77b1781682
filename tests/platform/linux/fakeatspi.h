#pragma once

// A scripted AT-SPI tree on the private session bus, which doubles as the
// accessibility bus: the registry with its applications, their top-level
// windows and what lies below them. Every application is a connection of
// its own, so its unique name is what the registry lists, and the bus
// reports this test process as its owner.

#include "support/fakedbus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace glimmora::test {

constexpr quint32 atspiShowing = (1u << 25) | (1u << 30);

// An object reference, D-Bus "(so)", and extents, "(iiii)".
struct AtspiRef
{
    QString service;
    QDBusObjectPath path;
};
struct AtspiBox
{
    int x = 0, y = 0, width = 0, height = 0;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const AtspiRef& ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiRef& ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}
inline QDBusArgument& operator<<(QDBusArgument& argument, const AtspiBox& box)
{
    argument.beginStructure();
    argument << box.x << box.y << box.width << box.height;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiBox& box)
{
    argument.beginStructure();
    argument >> box.x >> box.y >> box.width >> box.height;
    argument.endStructure();
    return argument;
}

} // namespace glimmora::test

Q_DECLARE_METATYPE(glimmora::test::AtspiRef)
Q_DECLARE_METATYPE(glimmora::test::AtspiBox)

namespace glimmora::test {

struct AtspiNode
{
    quint32 role = 0;
    quint32 state = atspiShowing;
    QRect extents;          // GetExtents; an invalid size answers as given
    bool extentsError = false;
    QList<QPair<QString, QString>> children; // service (empty: this application), path
    QStringList interfaces{QStringLiteral("org.a11y.atspi.Accessible")};
    QString docUrl;
    QString uri;
};

// The objects of one connection, answered from a table of paths.
class AtspiObjects : public QDBusVirtualObject
{
public:
    QHash<QString, AtspiNode> nodes;
    QString ownName;
    std::function<void(const QString& member)> onCall;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        {
            QMutexLocker lock(&m_mutex);
            ++m_calls[message.member()];
        }
        const QString member = message.member();
        if (member == QLatin1String("RegisterEvent") || member == QLatin1String("GetAttributes")) {
            connection.send(message.createReply());
            return true;
        }
        const auto found = nodes.constFind(message.path());
        if (found == nodes.constEnd()) {
            connection.send(message.createErrorReply(QDBusError::UnknownObject, message.path()));
            return true;
        }
        const AtspiNode& node = *found;
        QDBusMessage reply = message.createReply();
        if (member == QLatin1String("GetChildren")) {
            QList<AtspiRef> children;
            for (const auto& [service, path] : node.children)
                children.append({service.isEmpty() ? ownName : service, QDBusObjectPath(path)});
            reply << QVariant::fromValue(children);
        } else if (member == QLatin1String("GetState")) {
            reply << QVariant::fromValue(QList<uint>{node.state, 0u});
        } else if (member == QLatin1String("GetRole")) {
            reply << node.role;
        } else if (member == QLatin1String("GetExtents")) {
            if (node.extentsError) {
                connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no extents")));
                return true;
            }
            reply << QVariant::fromValue(
                AtspiBox{node.extents.x(), node.extents.y(), node.extents.width(), node.extents.height()});
        } else if (member == QLatin1String("GetInterfaces")) {
            reply << node.interfaces;
        } else if (member == QLatin1String("GetAttributeValue")) {
            const QString name = message.arguments().value(0).toString();
            reply << (name == QLatin1String("DocURL") ? node.docUrl : node.uri);
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        return true;
    }

    int calls(const QString& member) const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls.value(member);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_calls;
};

// One accessible application or the registry.
class AtspiPeer
{
public:
    explicit AtspiPeer(const QString& serviceName = {}) : m_service(serviceName) {}
    ~AtspiPeer()
    {
        m_service.run([&] {
            m_service.connection().unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
            delete objects;
        });
    }

    QString name() const { return m_service.uniqueName(); }
    // The tree as it will be published.
    AtspiNode& node(const QString& path) { return m_nodes[path]; }
    // Serves the tree from the service thread, where its objects live.
    void publish()
    {
        m_service.run([&] {
            objects = new AtspiObjects;
            objects->nodes = m_nodes;
            objects->ownName = m_service.uniqueName();
            if (!m_service.connection().registerVirtualObject(QStringLiteral("/"), objects, QDBusConnection::SubPath))
                qFatal("cannot export the fake accessible objects");
        });
    }
    int calls(const QString& member) const { return objects ? objects->calls(member) : 0; }

private:
    AtspiObjects* objects = nullptr;
    QHash<QString, AtspiNode> m_nodes;
    FakeDBusService m_service;
};

// The registry and any number of applications; `addApplication` gives an
// application whose root lists the windows added with `addWindow`.
struct FakeAtspi
{
    AtspiPeer registry{QStringLiteral("org.a11y.atspi.Registry")};
    std::vector<std::unique_ptr<AtspiPeer>> applications;

    FakeAtspi()
    {
        qDBusRegisterMetaType<AtspiRef>();
        qDBusRegisterMetaType<QList<AtspiRef>>();
        qDBusRegisterMetaType<AtspiBox>();
        registry.node(QStringLiteral("/org/a11y/atspi/accessible/root"));
    }

    AtspiPeer& addApplication()
    {
        applications.push_back(std::make_unique<AtspiPeer>());
        AtspiPeer& application = *applications.back();
        application.node(QStringLiteral("/org/a11y/atspi/accessible/root")).role = 75; // application
        registry.node(QStringLiteral("/org/a11y/atspi/accessible/root"))
            .children.append({application.name(), QStringLiteral("/org/a11y/atspi/accessible/root")});
        return application;
    }

    // A showing frame of `extents` (relative to the window) under the
    // application root, holding `document` when it is not empty.
    static void addWindow(AtspiPeer& application, const QString& path, const QRect& extents)
    {
        AtspiNode& window = application.node(path);
        window.role = 23; // frame
        window.extents = extents;
        application.node(QStringLiteral("/org/a11y/atspi/accessible/root")).children.append({QString(), path});
    }

    static void addDocument(AtspiPeer& application, const QString& parent, const QString& path, const QString& url)
    {
        AtspiNode& document = application.node(path);
        document.role = 95;
        document.interfaces.append(QStringLiteral("org.a11y.atspi.Document"));
        document.docUrl = url;
        application.node(parent).children.append({QString(), path});
    }

    void publish()
    {
        registry.publish();
        for (const auto& application : applications)
            application->publish();
    }

    // How often the accessible applications were listed.
    int registryListings() const { return registry.calls(QStringLiteral("GetChildren")); }
};

} // namespace glimmora::test
