#include "platform/linux/kwinresidentscript.h"

#include "platform/linux/dbusreply_p.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>

#include <memory>

namespace glimmora::kwinscript {
namespace {

const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

QString translated(const char* source)
{
    return QCoreApplication::translate("glimmora::KWinIntegration", source);
}

struct Start
{
    QDBusConnection connection;
    QString kwinOwner;
    QString pluginName;
    QPointer<QObject> context;
    std::function<void(const QString&)> done;

    void finish(const QString& error) const
    {
        if (context)
            done(error);
    }
};

bool unknownScriptObject(const QDBusError& error)
{
    const QString name = error.name();
    return name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface");
}

void run(const std::shared_ptr<Start>& start, int id, bool kwin6Path)
{
    // KWin 6 keeps the script object below "/Scripting", KWin 5 at its number.
    const QString path = kwin6Path ? QString(scriptingPath + QStringLiteral("/Script") + QString::number(id))
                                   : QString(QLatin1Char('/') + QString::number(id));
    QDBusMessage call = QDBusMessage::createMethodCall(start->kwinOwner, path, QStringLiteral("org.kde.kwin.Script"),
                                                       QStringLiteral("run"));
    onReply(start->connection.asyncCall(call, 3000), QCoreApplication::instance(),
            [start, id, kwin6Path](QDBusPendingCallWatcher& watcher) {
                if (!start->context) {
                    unloadResident(start->connection, start->kwinOwner, start->pluginName);
                    return;
                }
                if (watcher.isError() && kwin6Path && unknownScriptObject(watcher.error())) {
                    run(start, id, false);
                    return;
                }
                start->finish(watcher.isError() ? translated("KWin konnte das Skript nicht starten.") : QString());
            });
}

} // namespace

void loadResident(const QDBusConnection& connection, const QString& kwinOwner, const QString& path,
                  const QString& pluginName, QObject* context, std::function<void(const QString& error)> done)
{
    auto start = std::make_shared<Start>(Start{connection, kwinOwner, pluginName, context, std::move(done)});
    QDBusMessage load = QDBusMessage::createMethodCall(kwinOwner, scriptingPath, scriptingInterface,
                                                       QStringLiteral("loadScript"));
    load << path << pluginName;
    // The application owns the watcher: a script loaded after its caller is
    // gone must still be unloaded.
    onReply(connection.asyncCall(load, 3000), QCoreApplication::instance(), [start](QDBusPendingCallWatcher& watcher) {
        const QDBusPendingReply<int> reply = watcher;
        const bool loaded = !reply.isError() && reply.value() >= 0;
        if (!start->context) {
            if (loaded)
                unloadResident(start->connection, start->kwinOwner, start->pluginName);
            return;
        }
        if (!loaded) {
            start->finish(translated("KWin konnte das Skript nicht laden."));
            return;
        }
        run(start, reply.value(), true);
    });
}

void unloadResident(const QDBusConnection& connection, const QString& kwinOwner, const QString& pluginName, int waitMs)
{
    if (kwinOwner.isEmpty() || pluginName.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kwinOwner, scriptingPath, scriptingInterface,
                                                       QStringLiteral("unloadScript"));
    call << pluginName;
    if (waitMs > 0)
        QDBusConnection(connection).call(call, QDBus::Block, waitMs);
    else
        QDBusConnection(connection).asyncCall(call, 3000);
}

} // namespace glimmora::kwinscript
