/*
 * Answers D-Bus calls by hand, from the bare message, for a few property reads and one method.
 * `FakeSystemd` builds the manager inside `service.run` and exports it there; each call then
 * reaches `handleMessage`, which reads the launcher's state or restarts it. The mutex guards just
 * the list of restarts, which a test reads while calls may still be coming in.
 */
#pragma once

// A fake systemd user manager on the private session bus that knows one
// unit, the AT-SPI bus service, run by a real `AtSpiLauncher`: it reports
// the launcher's pid as "MainPID" and restarts it on `RestartUnit`.

#include "support/atspibus.h"
#include "support/fakedbus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace glimmora::test {

class FakeSystemdManager : public QDBusVirtualObject
{
public:
    explicit FakeSystemdManager(AtSpiLauncher& launcher) : m_launcher(launcher) {}

    QString activeState = QStringLiteral("active");
    bool confirmRestart = true;

    QStringList restarts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_restarts;
    }

    QString introspect(const QString&) const override { return {}; }

    // Returning true tells Qt that the message is dealt with; on false Qt would send an error
    // reply of its own. So each branch sends one reply and returns true. The object path is not
    // looked at.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QVariantList args = message.arguments();
        if (message.member() == QLatin1String("Get") && args.size() == 2) {
            // Interface and property are joined, so "org.freedesktop.systemd1.Service" and
            // "MainPID" must both match.
            const QString key = args.at(0).toString() + QLatin1Char('.') + args.at(1).toString();
            QVariant value;
            if (key == QLatin1String("org.freedesktop.systemd1.Service.MainPID"))
                value = quint32(m_launcher.pid());
            else if (key == QLatin1String("org.freedesktop.systemd1.Unit.ActiveState"))
                value = activeState;
            // A value left invalid marks an unknown key. Known ones are wrapped in a QDBusVariant,
            // since a property's Get replies with a variant.
            if (value.isValid())
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            else
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), key));
            return true;
        }
        if (message.member() == QLatin1String("RestartUnit") && args.size() == 2) {
            {
                // The lock ends with this block, so `restarts()` need not wait while the launcher
                // restarts.
                QMutexLocker lock(&m_mutex);
                m_restarts.append(args.at(0).toString() + QLatin1Char(' ') + args.at(1).toString());
            }
            // A refused restart is already in the list, but the launcher keeps running.
            if (!confirmRestart) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                                                         QStringLiteral("refused")));
                return true;
            }
            // The reply goes out before the restart, so the caller gets its job path without
            // waiting for the launcher.
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/7"))));
            m_launcher.restart();
            return true;
        }
        // A Get or RestartUnit with a wrong number of arguments ends here too.
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 message.member()));
        return true;
    }

private:
    // Held by reference: the launcher must outlive the manager.
    AtSpiLauncher& m_launcher;
    mutable QMutex m_mutex;
    QStringList m_restarts;
};

// The manager under its well-known name for as long as it lives.
struct FakeSystemd
{
    FakeDBusService service{QStringLiteral("org.freedesktop.systemd1")};
    FakeSystemdManager* manager = nullptr;

    explicit FakeSystemd(AtSpiLauncher& launcher)
    {
        service.run([&] {
            manager = new FakeSystemdManager(launcher);
            if (!service.connection().registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), manager,
                                                            QDBusConnection::SubPath))
                qFatal("cannot export the fake systemd manager");
        });
    }
    ~FakeSystemd()
    {
        // Unregistered before the delete, so that no call is dispatched to a dead object. The
        // connection does not own a virtual object, hence the delete here.
        service.run([&] {
            service.connection().unregisterObject(QStringLiteral("/org/freedesktop/systemd1"));
            delete manager;
        });
    }
};

} // namespace glimmora::test
