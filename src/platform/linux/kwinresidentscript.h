#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// Scripts that stay loaded in KWin while the program needs them (the game
// window monitor, the surface placer), as opposed to the one-shot jobs of
// KWinIntegration's queue. Each reports through a D-Bus object of its own and
// unloads itself once that object stops answering "ok", so a crashed program
// leaves none behind for long.
namespace glimmora::kwinscript {

// Loads the script file `path` as plug-in `pluginName` into the KWin whose
// unique bus name is `kwinOwner` and runs it. `done` gets an empty text once
// KWin ran the script, else the reason; it is called on `context`'s thread
// and not at all once `context` is gone (the script is then unloaded again).
void loadResident(const QDBusConnection& connection, const QString& kwinOwner, const QString& path,
                  const QString& pluginName, QObject* context, std::function<void(const QString& error)> done);

// Asks that KWin to unload the plug-in. `waitMs` above 0 waits at most that
// long for the answer (for the way out of the program); 0 does not wait.
void unloadResident(const QDBusConnection& connection, const QString& kwinOwner, const QString& pluginName,
                    int waitMs = 0);

} // namespace glimmora::kwinscript
