#pragma once

// A fake KWin scripting service on the private bus for the game window
// monitor: it loads no script but keeps its text, and a test delivers the
// reports the script would send from the fake's connection, which owns
// "org.kde.KWin" as KWin's would.

#include "support/fakedbus.h"
#include "support/foreignpid.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTimer>

#include <future>
#include <memory>
#include <thread>

namespace glimmora::test {

struct KWinState
{
    QMutex mutex;
    QStringList scripts;
    QStringList plugins;
    QStringList unloads;
    int runs = 0;
    int loadId = 0;             // the id loadScript returns; below 0 refuses
    int loadDelayMs = 0;
    bool failRun = false;
    bool kwin5Paths = false;    // the script object at "/<id>" only
};

class FakeScript : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")
public:
    explicit FakeScript(std::shared_ptr<KWinState> state) : m_state(std::move(state)) {}
public Q_SLOTS:
    void run()
    {
        QMutexLocker lock(&m_state->mutex);
        ++m_state->runs;
        if (m_state->failRun)
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
    }
private:
    std::shared_ptr<KWinState> m_state;
};

class FakeScripting : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
public:
    explicit FakeScripting(std::shared_ptr<KWinState> state) : m_state(std::move(state)) {}
public Q_SLOTS:
    int loadScript(const QString& path, const QString& plugin)
    {
        QFile file(path);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        QMutexLocker lock(&m_state->mutex);
        m_state->scripts.append(text);
        m_state->plugins.append(plugin);
        const int id = m_state->loadId;
        if (id >= 0) {
            auto* script = new FakeScript(m_state);
            script->setParent(this);
            connection().registerObject((m_state->kwin5Paths ? QStringLiteral("/") : QStringLiteral("/Scripting/Script"))
                                            + QString::number(id),
                                        script, QDBusConnection::ExportAllSlots);
        }
        if (m_state->loadDelayMs > 0) {
            setDelayedReply(true);
            const QDBusMessage reply = message().createReply(id);
            QDBusConnection bus = connection();
            QTimer::singleShot(m_state->loadDelayMs, this, [bus, reply]() mutable { bus.send(reply); });
        }
        return id;
    }
    bool unloadScript(const QString& plugin)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->unloads.append(plugin);
        return true;
    }
private:
    std::shared_ptr<KWinState> m_state;
};

// KWin's scripting interface on the test bus. Named apart from the
// capture tests' FakeKWin (tst_kwincapturesupport.h): two classes of one
// name in one test program would share their inline functions.
struct FakeScriptingKWin
{
    std::shared_ptr<KWinState> state = std::make_shared<KWinState>();
    FakeDBusService service{QStringLiteral("org.kde.KWin")};

    FakeScriptingKWin()
    {
        if (!service.isValid()
            || !service.addObject(QStringLiteral("/Scripting"), new FakeScripting(state), QDBusConnection::ExportAllSlots))
            qFatal("cannot start the fake KWin");
    }
    QString lastScript()
    {
        QMutexLocker lock(&state->mutex);
        return state->scripts.isEmpty() ? QString() : state->scripts.constLast();
    }
    QStringList unloads()
    {
        QMutexLocker lock(&state->mutex);
        return state->unloads;
    }
    int runs()
    {
        QMutexLocker lock(&state->mutex);
        return state->runs;
    }
};

inline QString scriptValue(const QString& script, const QString& name)
{
    const QRegularExpression pattern(name + QStringLiteral("=\"([^\"]*)\""));
    return pattern.match(script).captured(1);
}

// Calls deliver on the monitor from `connection`, on a thread of its own so
// that the monitor on this thread can answer.
inline QString deliverFrom(const QDBusConnection& connection, const QString& script, const QString& token,
                    const QString& payload)
{
    QDBusMessage call = QDBusMessage::createMethodCall(scriptValue(script, "destination"),
                                                       scriptValue(script, "callbackPath"),
                                                       QStringLiteral("org.glimmora.GamingWindowMonitor"),
                                                       QStringLiteral("deliver"));
    call << token << payload;
    std::promise<QDBusMessage> promise;
    auto future = promise.get_future();
    std::thread caller([&] { promise.set_value(QDBusConnection(connection).call(call, QDBus::Block, 5000)); });
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    caller.join();
    const QDBusMessage reply = future.get();
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().at(0).toString()
        : QStringLiteral("<error: %1>").arg(reply.errorMessage());
}

inline const QString gameId = QStringLiteral("6f1c2a90-3b4d-4e5f-8a7b-1c2d3e4f5a6b");

// A report's entry for an active full-screen game on a 4K output at
// scale 2.
inline QJsonObject gameWindow()
{
    return QJsonObject{{"id", QString(QLatin1Char('{') + gameId + QLatin1Char('}'))},
                       {"pid", foreignPid},
                       {"title", QStringLiteral("Game")},
                       {"active", true},
                       {"fullScreen", true},
                       {"minimized", false},
                       {"rect", QJsonArray{0, 0, 1920, 1080}},
                       {"outputRect", QJsonArray{0, 0, 1920, 1080}},
                       {"output", QJsonArray{3840, 2160}}};
}

} // namespace glimmora::test
