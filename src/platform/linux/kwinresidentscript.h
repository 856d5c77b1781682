#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>

#include <functional>

// Loading the program's scripts into KWin, and the scripts that stay loaded
// while the program needs them (the game window monitor, the surface
// placer), as opposed to the one-shot jobs of KWinIntegration's queue. A
// resident script reports through a D-Bus object of its own and unloads
// itself once that object stops answering "ok", so a crashed program leaves
// none behind for long.
namespace glimmora::kwinscript {

// How long KWin has to confirm an unloaded script gone (6000 ms). A KWin
// that composites on a loaded machine answers a call in a second or more,
// and lets the script go only on a later turn of its event loop.
int unloadConfirmMs();

// Loads the script file `path` as plug-in `pluginName` into the KWin whose
// unique bus name is `kwinOwner`; `done` gets KWin's number of the script,
// or -1 when KWin refused it or gave no answer within a minute (a busy KWin
// answers late; the caller's own time-out decides how long it waits).
// Called on `context`'s thread, and not at all once `context` is gone (the
// script is then unloaded again).
//
// KWin 5.27 numbers a new script by the count of scripts loaded, so once a
// script below others went, the next one gets the number of one still
// loaded, and its run call reaches that one instead. Where that number is
// one of this program's scripts, a filler that never runs takes it and the
// script is loaded again under a number of its own.
void loadScript(const QDBusConnection& connection, const QString& kwinOwner, const QString& path,
                const QString& pluginName, QObject* context, std::function<void(int id)> done);

// Runs the loaded script numbered `id`: at the object path KWin 6 uses,
// then, where KWin has no object there, at KWin 5's. `done` gets the run's
// error (none when it ran) and whether it came from KWin 5's path; it is
// called on the application object, even once the caller is gone.
void runLoaded(const QDBusConnection& connection, const QString& kwinOwner, int id,
               std::function<void(const QDBusError& error, bool kwin5Path)> done);

// Asks that KWin to run every script it holds that is not running yet; it
// finds them by name. For a script whose run call may have reached another
// script that shares its number (one of another program's, which the
// filler above cannot know of): what it reports tells whether it ran.
QDBusPendingCall startLoadedScripts(const QDBusConnection& connection, const QString& kwinOwner);

// Asks that KWin to unload the plug-in. `waitMs` above 0 waits at most that
// long for the answer (for the way out of the program); 0 does not wait.
void unloadScript(const QDBusConnection& connection, const QString& kwinOwner, const QString& pluginName,
                  int waitMs = 0);

// The program unloaded the plug-in itself.
void forgetScript(const QString& kwinOwner, const QString& pluginName);

// Unloads the fillers the program left in KWin, waiting at most `waitMs`
// for all of them; on the way out of the program.
void unloadFillers(int waitMs);

enum class ResidentFailure { None, Load, Run };

// Loads the script file `path` as `pluginName` and runs it (see
// loadScript); `done` tells which step failed, if one did. A script KWin 5
// left without an object to run (its number's path still held by one on
// its way out) is unloaded, confirmed gone and loaded once more.
void loadResident(const QDBusConnection& connection, const QString& kwinOwner, const QString& path,
                  const QString& pluginName, QObject* context, std::function<void(ResidentFailure)> done);

} // namespace glimmora::kwinscript
