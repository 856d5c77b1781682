/*
 * Runs a bus connection of its own beside a thread that hosts the exported objects. A context
 * object living on that thread is both the target for work queued to it and the parent of each
 * added object. Teardown therefore has an order: give up the name, delete the context while the
 * thread's event loop still runs, stop the thread, then disconnect.
 */
#include "support/fakedbus.h"

#include <QAtomicInt>
#include <QDBusConnectionInterface>
#include <QMetaObject>
#include <QUuid>

namespace glimmora::test {

FakeDBusService::FakeDBusService(const QString& serviceName)
    : m_connectionName(QStringLiteral("glimmora-fake-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_serviceName(serviceName)
{
    m_thread.setObjectName(QStringLiteral("fake-dbus"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);

    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    m_valid = bus.isConnected();
    if (m_valid && !m_serviceName.isEmpty())
        m_valid = bus.registerService(m_serviceName);
}

FakeDBusService::~FakeDBusService()
{
    {
        // The inner scope drops this reference before disconnectFromBus() below.
        QDBusConnection bus(m_connectionName);
        if (!m_serviceName.isEmpty())
            bus.unregisterService(m_serviceName);
    }
    QObject* context = m_context;
    QMetaObject::invokeMethod(context, [context] {
        // Children are the exported objects; they die on their own thread.
        delete context;
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeDBusService::isValid() const
{
    return m_valid;
}

QDBusConnection FakeDBusService::connection() const
{
    return QDBusConnection(m_connectionName);
}

QString FakeDBusService::uniqueName() const
{
    return connection().baseService();
}

bool FakeDBusService::addObject(const QString& path, QObject* object,
                                QDBusConnection::RegisterOptions options)
{
    object->moveToThread(&m_thread);
    bool ok = false;
    QObject* context = m_context;
    const QString name = m_connectionName;
    QMetaObject::invokeMethod(context, [&] {
        // Parent and child must share a thread, so this comes after the move. An object that
        // already has a parent cannot be moved.
        object->setParent(context);
        ok = QDBusConnection(name).registerObject(path, object, options);
    }, Qt::BlockingQueuedConnection);
    return ok;
}

void FakeDBusService::run(const std::function<void()>& work)
{
    // Called from the service thread itself, this would wait for itself forever.
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

void FakeDBusService::releaseName()
{
    if (m_serviceName.isEmpty())
        return;
    QDBusConnection(m_connectionName).unregisterService(m_serviceName);
    // An empty name makes a second call, and the destructor, skip unregistering; the connection
    // and its objects stay.
    m_serviceName.clear();
}

} // namespace glimmora::test
