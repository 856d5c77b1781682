/*
 * Answers the D-Bus calls made to the accessibility bus launcher from a script fixed at
 * construction. The service struct claims the bus name and exports one virtual object, which gets
 * each message, counts it, waits if told to and replies with a value or an error. The script never
 * changes after that, so only the call counter, which a test may read from another thread, needs
 * the mutex.
 */
#pragma once

// A fake "org.a11y.Bus" on the private session bus whose status properties
// and accessibility bus address are scripted per test.

#include "support/fakedbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QVariant>

namespace glimmora::test {

// What the fake "org.a11y.Bus" answers; an invalid variant answers with an
// error.
struct A11yScript
{
    QVariant isEnabled;
    QVariant screenReaderEnabled;
    QString address; // empty: GetAddress fails
    // Holds back every reply, errors included.
    int delayMs = 0;
};

class FakeA11yBus : public QDBusVirtualObject
{
public:
    explicit FakeA11yBus(A11yScript script) : m_script(std::move(script)) {}

    // Counts each message handled, also those answered with an error.
    int calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        {
            // The lock is released before the delay, so a test can see that a call has arrived
            // while its reply is still pending.
            QMutexLocker lock(&m_mutex);
            ++m_calls;
        }
        if (m_script.delayMs > 0)
            QThread::msleep(m_script.delayMs);
        QVariant answer;
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
            && message.member() == QLatin1String("Get") && message.arguments().size() == 2
            && message.arguments().at(0).toString() == QLatin1String("org.a11y.Status")) {
            const QString name = message.arguments().at(1).toString();
            const QVariant value = name == QLatin1String("IsEnabled") ? m_script.isEnabled
                : name == QLatin1String("ScreenReaderEnabled")        ? m_script.screenReaderEnabled
                                                                      : QVariant();
            // Properties.Get returns a D-Bus variant, so the value is wrapped; GetAddress returns
            // a plain string and is not.
            if (value.isValid())
                answer = QVariant::fromValue(QDBusVariant(value));
        } else if (message.interface() == QLatin1String("org.a11y.Bus")
                   && message.member() == QLatin1String("GetAddress") && !m_script.address.isEmpty()) {
            answer = m_script.address;
        }
        if (answer.isValid())
            connection.send(message.createReply(answer));
        else
            connection.send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no")));
        // True marks the message as handled, since a reply or an error has been sent in either
        // case.
        return true;
    }

private:
    const A11yScript m_script;
    mutable QMutex m_mutex;
    int m_calls = 0;
};

// "org.a11y.Bus" on the private session bus for as long as it lives.
struct FakeA11yService
{
    FakeDBusService service{QStringLiteral("org.a11y.Bus")};
    FakeA11yBus* object = nullptr;

    explicit FakeA11yService(const A11yScript& script)
    {
        service.run([&] {
            object = new FakeA11yBus(script);
            if (!service.connection().registerVirtualObject(QStringLiteral("/org/a11y/bus"), object))
                qFatal("cannot export the fake accessibility bus");
        });
    }
    ~FakeA11yService()
    {
        // Unregistering comes first, so no call can reach the deleted object. The service member
        // outlives this body, so its connection is still there.
        service.run([&] {
            service.connection().unregisterObject(QStringLiteral("/org/a11y/bus"));
            delete object;
        });
    }
};

} // namespace glimmora::test
