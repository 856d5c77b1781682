#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

namespace glimmora::test {

// Serves fake D-Bus objects from a second bus connection whose objects live
// on a thread of their own, so code under test may block on a call to them
// (QDBus::Block) without dead-locking the test's GUI thread.
class FakeDBusService
{
public:
    // Connects to the private session bus and owns `serviceName` (when not
    // empty). Check `isValid()` before use.
    explicit FakeDBusService(const QString& serviceName = {});
    ~FakeDBusService();

    FakeDBusService(const FakeDBusService&) = delete;
    FakeDBusService& operator=(const FakeDBusService&) = delete;

    bool isValid() const;
    QDBusConnection connection() const;
    QString uniqueName() const;

    // Moves `object` to the service thread (the service takes ownership) and
    // exports it at `path`. Returns false when registration failed.
    bool addObject(const QString& path, QObject* object,
                   QDBusConnection::RegisterOptions options = QDBusConnection::ExportAllContents);

    // Runs `work` on the service thread and waits for it.
    void run(const std::function<void()>& work);

    // Gives up the service name, as a service that goes away would.
    void releaseName();

private:
    QString m_connectionName;
    QString m_serviceName;
    QThread m_thread;
    QObject* m_context = nullptr;
    bool m_valid = false;
};

} // namespace glimmora::test
