#include "platform/linux/kwinresidentscript.h"

#include "platform/linux/dbusreply_p.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <utility>

namespace glimmora::kwinscript {
namespace {

const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
// Loads of one script that found its number taken before it gives up.
constexpr int maxCollisions = 3;
// How long after its run a resident script is started by name as well.
constexpr int lateStartMs = 1000;
// A KWin compositing on a loaded machine can leave a load or run call
// unanswered for several seconds and then answer it; taken for a failure,
// that left the caller without its script though KWin loaded it. The
// callers bound their own work (a job's time-out, a resident script's
// start); this bounds only a KWin that never answers.
constexpr int scriptCallMs = 60000;
int confirmMs = 6000;

// The numbers KWin gave the scripts of this process that are loaded now,
// by KWin (its unique bus name) and plug-in name.
QHash<QString, QHash<QString, int>>& loadedScripts()
{
    static QHash<QString, QHash<QString, int>> scripts;
    return scripts;
}

struct Filler
{
    QDBusConnection connection;
    QString kwinOwner;
    QString pluginName;
};

QList<Filler>& fillers()
{
    static QList<Filler> list;
    return list;
}

bool numberTaken(const QString& kwinOwner, int id)
{
    const QHash<QString, int> scripts = loadedScripts().value(kwinOwner);
    return std::find(scripts.cbegin(), scripts.cend(), id) != scripts.cend();
}

// The file every filler is loaded from: it never runs. It goes with the
// application object rather than with the static destructors, which a
// program may end without.
QString fillerFile()
{
    static QPointer<QTemporaryFile> file;
    if (!file) {
        file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/glimmora-kwin-filler-XXXXXX.js"),
                                  QCoreApplication::instance());
        if (file->open()) {
            file->write("\n");
            file->flush();
        }
    }
    return file->fileName();
}

struct Load
{
    QDBusConnection connection;
    QString kwinOwner;
    QString path;
    QString pluginName;
    QPointer<QObject> context;
    std::function<void(int)> done;
    int collisions = 0;
};

QDBusPendingCall callScripting(const Load& load, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(load.kwinOwner, scriptingPath, scriptingInterface, method);
    call.setArguments(arguments);
    return QDBusConnection(load.connection).asyncCall(call, scriptCallMs);
}

void attempt(const std::shared_ptr<Load>& load);

// A filler takes the number that a script of ours still holds; then the
// script is loaded again. KWin lets an unloaded script go only on its next
// turn, and counts it until then: the filler comes once KWin says it is gone.
void loadFiller(const std::shared_ptr<Load>& load)
{
    const QString filler = QStringLiteral("glimmora-filler-") + QUuid::createUuid().toString(QUuid::Id128);
    onReply(callScripting(*load, QStringLiteral("loadScript"), {fillerFile(), filler}), QCoreApplication::instance(),
            [load, filler](QDBusPendingCallWatcher& watcher) {
                const QDBusPendingReply<int> reply = watcher;
                if (!reply.isError() && reply.value() >= 0) {
                    loadedScripts()[load->kwinOwner].insert(filler, reply.value());
                    fillers().append({load->connection, load->kwinOwner, filler});
                }
                ++load->collisions;
                attempt(load);
            });
}

// Asks KWin every 20 ms whether the plug-in is still loaded, until
// unloadConfirmMs after `clock` started; `done` gets whether KWin said it
// is gone (false after an error or once that time is up).
void awaitGone(const QDBusConnection& connection, const QString& kwinOwner, const QString& pluginName,
               const std::shared_ptr<QElapsedTimer>& clock, const std::function<void(bool gone)>& done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kwinOwner, scriptingPath, scriptingInterface,
                                                       QStringLiteral("isScriptLoaded"));
    call << pluginName;
    const int leftMs = int(std::max<qint64>(1, unloadConfirmMs() - clock->elapsed()));
    onReply(QDBusConnection(connection).asyncCall(call, leftMs), QCoreApplication::instance(),
            [connection, kwinOwner, pluginName, clock, done](QDBusPendingCallWatcher& watcher) {
                const QDBusPendingReply<bool> reply = watcher;
                if (!reply.isError() && reply.value() && clock->elapsed() < unloadConfirmMs()) {
                    QTimer::singleShot(20, QCoreApplication::instance(), [=] {
                        awaitGone(connection, kwinOwner, pluginName, clock, done);
                    });
                    return;
                }
                done(!reply.isError() && !reply.value());
            });
}

// Asks KWin to unload the plug-in and waits as awaitGone does. The question
// goes out after the unload on the same connection, so KWin answers it
// after it took the unload.
void unloadAndAwaitGone(const QDBusConnection& connection, const QString& kwinOwner, const QString& pluginName,
                        const std::function<void(bool gone)>& done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kwinOwner, scriptingPath, scriptingInterface,
                                                       QStringLiteral("unloadScript"));
    call << pluginName;
    QDBusConnection(connection).asyncCall(call, unloadConfirmMs());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    awaitGone(connection, kwinOwner, pluginName, clock, done);
}

void fillAndRetry(const std::shared_ptr<Load>& load)
{
    unloadAndAwaitGone(load->connection, load->kwinOwner, load->pluginName, [load](bool) { loadFiller(load); });
}

void attempt(const std::shared_ptr<Load>& load)
{
    // The application owns the watcher: a script loaded after its caller is
    // gone must still be unloaded.
    onReply(callScripting(*load, QStringLiteral("loadScript"), {load->path, load->pluginName}),
            QCoreApplication::instance(), [load](QDBusPendingCallWatcher& watcher) {
                const QDBusPendingReply<int> reply = watcher;
                const int id = reply.isError() ? -1 : reply.value();
                if (!load->context) {
                    if (id >= 0)
                        callScripting(*load, QStringLiteral("unloadScript"), {load->pluginName});
                    return;
                }
                if (id >= 0 && numberTaken(load->kwinOwner, id) && load->collisions < maxCollisions) {
                    fillAndRetry(load);
                    return;
                }
                if (id >= 0)
                    loadedScripts()[load->kwinOwner].insert(load->pluginName, id);
                load->done(id);
            });
}

bool unknownScriptObject(const QDBusError& error)
{
    const QString name = error.name();
    return name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface");
}

struct Run
{
    QDBusConnection connection;
    QString kwinOwner;
    QString path;
    QString pluginName;
    QPointer<QObject> context;
    std::function<void(ResidentFailure)> done;
    bool reloaded = false;
};

void run(const std::shared_ptr<Run>& start, int id);
void runAt(const QDBusConnection& connection, const QString& kwinOwner, int id, bool kwin6Path,
           std::function<void(const QDBusError&, bool)> done);

void loadAndRun(const std::shared_ptr<Run>& start)
{
    loadScript(start->connection, start->kwinOwner, start->path, start->pluginName, start->context, [start](int id) {
        if (id < 0)
            start->done(ResidentFailure::Load);
        else
            run(start, id);
    });
}

// KWin 5 registers a script's object under its number; a script loaded
// while the object of one unloaded a moment before still holds that number
// is left without an object of its own. It is unloaded, confirmed gone and
// loaded once more, never two at once; one KWin still holds is a failed run.
void reloadWithoutObject(const std::shared_ptr<Run>& start)
{
    start->reloaded = true;
    forgetScript(start->kwinOwner, start->pluginName);
    unloadAndAwaitGone(start->connection, start->kwinOwner, start->pluginName, [start](bool gone) {
        if (!start->context)
            return;
        if (gone) {
            loadAndRun(start);
            return;
        }
        unloadScript(start->connection, start->kwinOwner, start->pluginName);
        start->done(ResidentFailure::Run);
    });
}

void run(const std::shared_ptr<Run>& start, int id)
{
    runLoaded(start->connection, start->kwinOwner, id, [start](const QDBusError& error, bool kwin5Path) {
        if (!start->context) {
            unloadScript(start->connection, start->kwinOwner, start->pluginName);
            return;
        }
        if (kwin5Path && error.type() == QDBusError::UnknownObject) {
            if (!start->reloaded) {
                reloadWithoutObject(start);
                return;
            }
            // Again without an object: KWin holds the script unstarted and
            // starts it by name.
            onReply(startLoadedScripts(start->connection, start->kwinOwner), QCoreApplication::instance(),
                    [start](QDBusPendingCallWatcher& watcher) {
                        if (!start->context) {
                            unloadScript(start->connection, start->kwinOwner, start->pluginName);
                            return;
                        }
                        start->done(watcher.isError() ? ResidentFailure::Run : ResidentFailure::None);
                    });
            return;
        }
        if (!error.isValid() && start->context) {
            // The run may have reached another program's script of the same
            // number (see loadScript); a resident script says nothing when
            // it starts, so KWin is asked once to start by name whatever it
            // holds unstarted. A script that runs already is left as it is.
            QTimer::singleShot(lateStartMs, start->context.data(), [start] {
                startLoadedScripts(start->connection, start->kwinOwner);
            });
        }
        start->done(error.isValid() ? ResidentFailure::Run : ResidentFailure::None);
    });
}

void runAt(const QDBusConnection& connection, const QString& kwinOwner, int id, bool kwin6Path,
           std::function<void(const QDBusError&, bool)> done)
{
    // KWin 6 keeps the script object below "/Scripting", KWin 5 at its number.
    const QString path = kwin6Path ? QString(scriptingPath + QStringLiteral("/Script") + QString::number(id))
                                   : QString(QLatin1Char('/') + QString::number(id));
    QDBusMessage call = QDBusMessage::createMethodCall(kwinOwner, path, QStringLiteral("org.kde.kwin.Script"),
                                                       QStringLiteral("run"));
    onReply(QDBusConnection(connection).asyncCall(call, scriptCallMs), QCoreApplication::instance(),
            [connection, kwinOwner, id, kwin6Path, done](QDBusPendingCallWatcher& watcher) {
                if (watcher.isError() && kwin6Path && unknownScriptObject(watcher.error())) {
                    runAt(connection, kwinOwner, id, false, done);
                    return;
                }
                done(watcher.isError() ? watcher.error() : QDBusError(), !kwin6Path);
            });
}

} // namespace

int unloadConfirmMs()
{
    return confirmMs;
}

void runLoaded(const QDBusConnection& connection, const QString& kwinOwner, int id,
               std::function<void(const QDBusError& error, bool kwin5Path)> done)
{
    runAt(connection, kwinOwner, id, true, std::move(done));
}

void loadScript(const QDBusConnection& connection, const QString& kwinOwner, const QString& path,
                const QString& pluginName, QObject* context, std::function<void(int id)> done)
{
    attempt(std::make_shared<Load>(Load{connection, kwinOwner, path, pluginName, context, std::move(done)}));
}

QDBusPendingCall startLoadedScripts(const QDBusConnection& connection, const QString& kwinOwner)
{
    return QDBusConnection(connection).asyncCall(
        QDBusMessage::createMethodCall(kwinOwner, scriptingPath, scriptingInterface, QStringLiteral("start")),
        scriptCallMs);
}

void unloadScript(const QDBusConnection& connection, const QString& kwinOwner, const QString& pluginName, int waitMs)
{
    if (kwinOwner.isEmpty() || pluginName.isEmpty())
        return;
    forgetScript(kwinOwner, pluginName);
    QDBusMessage call = QDBusMessage::createMethodCall(kwinOwner, scriptingPath, scriptingInterface,
                                                       QStringLiteral("unloadScript"));
    call << pluginName;
    if (waitMs > 0)
        QDBusConnection(connection).call(call, QDBus::Block, waitMs);
    else
        QDBusConnection(connection).asyncCall(call, 3000);
}

void forgetScript(const QString& kwinOwner, const QString& pluginName)
{
    auto found = loadedScripts().find(kwinOwner);
    if (found == loadedScripts().end())
        return;
    found->remove(pluginName);
    if (found->isEmpty())
        loadedScripts().erase(found);
}

void unloadFillers(int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    const QList<Filler> list = std::exchange(fillers(), {});
    for (const Filler& filler : list) {
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0)
            break;
        unloadScript(filler.connection, filler.kwinOwner, filler.pluginName, int(left));
    }
}

void loadResident(const QDBusConnection& connection, const QString& kwinOwner, const QString& path,
                  const QString& pluginName, QObject* context, std::function<void(ResidentFailure)> done)
{
    loadAndRun(std::make_shared<Run>(Run{connection, kwinOwner, path, pluginName, context, std::move(done)}));
}

} // namespace glimmora::kwinscript

namespace glimmora::detail {
void setKWinUnloadConfirmForTesting(int milliseconds)
{
    kwinscript::confirmMs = milliseconds;
}
} // namespace glimmora::detail
