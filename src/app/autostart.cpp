/*
 * Turns login autostart on or off through a desktop entry below the configuration directory,
 * changing it only while it still matches the expected content. Reading yields a state that says
 * whether the entry may be managed, and both the status query and the switch start from it. The
 * switch writes a temporary file, reads the entry again to detect a change made meanwhile,
 * commits, and reads a third time to confirm the result. Disabling keeps an existing file and sets
 * "Hidden=true" in it.
 */
#include "app/autostart.h"
#include "app/autostart_p.h"

#include "app/nosymlinks.h"
#include "app/applog.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmora {

namespace {

constexpr qint64 maximumEntrySize = 16384;

// Lines 2 to 9 of our entry; the header comes first and "Hidden" last.
const std::array<std::pair<const char*, const char*>, 8> entryKeys{{
    {"Type", "Application"},
    {"Version", "1.0"},
    {"Name", "Glimmora"},
    {"Exec", "/usr/bin/glimmora --panel"},
    {"TryExec", "/usr/bin/glimmora"},
    {"Icon", "glimmora"},
    {"Terminal", "false"},
    {"X-Glimmora-Autostart", "true"},
}};

// The hook is empty unless one is set, so normal runs skip it. Being a local static, it is
// constructed on first use.
std::function<void()>& beforeCommitHook()
{
    static std::function<void()> hook;
    return hook;
}

QString changedMessage()
{
    return QCoreApplication::translate(
        "AutostartService", "Der Autostarteintrag ist verändert oder verknüpft. Vorhandene Dateien bleiben unverändert.");
}

QString saveFailedMessage()
{
    return QCoreApplication::translate(
        "AutostartService",
        "Der Autostarteintrag konnte nicht gespeichert werden. Bitte Schreibrechte und Speicherplatz prüfen.");
}

QString changedMeanwhileMessage()
{
    return QCoreApplication::translate(
        "AutostartService", "Der Autostarteintrag wurde inzwischen geändert. Bitte die Einstellungen erneut öffnen.");
}

QString unverifiedMessage()
{
    return QCoreApplication::translate("AutostartService", "Die Autostarteinstellung konnte nicht bestätigt werden.");
}

// The result of one read. The defaults mean disabled and not manageable, so a path that sets
// nothing more refuses changes. `content` and `exists` let setEnabled() compare two reads.
struct EntryState {
    bool enabled = false;
    bool manageable = false;
    QString message;
    QByteArray content;
    bool exists = false;
};

EntryState failure(bool exists = false)
{
    EntryState state;
    state.message = changedMessage();
    state.exists = exists;
    return state;
}

// True when `content` is exactly our entry apart from comments, blank lines,
// line order and the "Hidden" value; `*hidden` receives that value.
bool parseEntry(const QByteArray& content, QByteArray* hidden)
{
    bool headerSeen = false;
    QHash<QByteArray, QByteArray> keys;
    for (const QByteArray& raw : content.split('\n')) {
        // Trimming lets indented lines and CRLF line ends pass, but spaces around '=' stay:
        // "Hidden = true" gives the key "Hidden " and is refused below.
        const QByteArray piece = raw.trimmed();
        if (piece.isEmpty() || piece.startsWith('#'))
            continue;
        if (!headerSeen) {
            if (piece != "[Desktop Entry]")
                return false;
            headerSeen = true;
            continue;
        }
        const qsizetype equals = piece.indexOf('=');
        // An index of -1 means no '=', and 0 means an empty key. A second group header is refused
        // too.
        if (equals < 1 || piece.startsWith('['))
            return false;
        const QByteArray key = piece.left(equals);
        // A repeated key is refused, since it would be unclear which value counts.
        if (keys.contains(key))
            return false;
        keys.insert(key, piece.mid(equals + 1));
    }
    if (!headerSeen)
        return false;
    const auto hiddenValue = keys.constFind(QByteArrayLiteral("Hidden"));
    if (hiddenValue == keys.constEnd() || (*hiddenValue != "true" && *hiddenValue != "false"))
        return false;
    *hidden = *hiddenValue;
    keys.remove(QByteArrayLiteral("Hidden"));
    // With "Hidden" removed, exactly the 8 fixed keys must remain. Equal size plus a match for
    // each one in the loop rules out extra keys.
    if (keys.size() != qsizetype(entryKeys.size()))
        return false;
    for (const auto& [key, value] : entryKeys) {
        const auto found = keys.constFind(QByteArray(key));
        if (found == keys.constEnd() || *found != value)
            return false;
    }
    return true;
}

EntryState readEntry(const QString& path)
{
    if (!noSymlinks(path))
        return failure();

    const QFileInfo info(path);
    // A missing entry counts as disabled but manageable, provided the nearest existing ancestor is
    // a directory in which the missing ones could be created.
    if (!info.exists()) {
        QString directory = info.absolutePath();
        while (!QFileInfo::exists(directory)) {
            const QString parent = QFileInfo(directory).absolutePath();
            if (parent == directory)
                break;
            directory = parent;
        }
        if (!QFileInfo(directory).isDir())
            return failure();
        EntryState state;
        state.manageable = true;
        return state;
    }

    QByteArray content;
    if (!readRegularFileNoFollow(path, maximumEntrySize, &content))
        return failure(true);
    QByteArray hidden;
    if (!parseEntry(content, &hidden)) {
        // The content is kept, although the entry is not manageable.
        EntryState state = failure(true);
        state.content = content;
        return state;
    }
    EntryState state;
    state.manageable = true;
    state.enabled = hidden == "false";
    state.exists = true;
    state.content = content;
    return state;
}

QByteArray hiddenLine(bool enabled)
{
    return enabled ? QByteArrayLiteral("Hidden=false") : QByteArrayLiteral("Hidden=true");
}

QByteArray newEntry(bool enabled)
{
    QByteArray content = QByteArrayLiteral("[Desktop Entry]\n");
    for (const auto& [key, value] : entryKeys)
        content += QByteArray(key) + '=' + value + '\n';
    return content + hiddenLine(enabled) + '\n';
}

// Rewrites only the "Hidden" line; comments, blank lines, order and line
// ends of the other lines stay as they are.
QByteArray switchedEntry(const QByteArray& content, bool enabled)
{
    QByteArrayList pieces = content.split('\n');
    for (QByteArray& piece : pieces) {
        // This finds the line parseEntry() accepted as the "Hidden" key, because both trim the
        // line first and neither allows a space before '='.
        if (piece.trimmed().startsWith("Hidden="))
            piece = hiddenLine(enabled);
    }
    return pieces.join('\n');
}

// The configuration directory with every symbolic link above it resolved,
// so a home directory that is a link elsewhere does not disable autostart;
// the parts that do not exist yet are kept as given.
QString resolvedDirectory(const QString& directory)
{
    // Walks upwards until a path exists, then appends the missing names to its canonical form. If
    // /home/a links to /data/a and has no .config, "/home/a/.config" becomes "/data/a/.config".
    const QString clean = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    QStringList missing;
    QString current = clean;
    while (true) {
        const QString canonical = QFileInfo(current).canonicalFilePath();
        if (!canonical.isEmpty()) {
            QString result = canonical;
            for (const QString& part : std::as_const(missing))
                result = QDir(result).filePath(part);
            return QDir::cleanPath(result);
        }
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return clean;
        // Prepending restores top-down order, as the walk collects the deepest name first.
        missing.prepend(QFileInfo(current).fileName());
        current = parent;
    }
}

} // namespace

namespace detail {
void setAutostartBeforeCommitHookForTesting(std::function<void()> hook)
{
    beforeCommitHook() = std::move(hook);
}
} // namespace detail

// Links are resolved once, here; later calls keep using that directory.
AutostartService::AutostartService(const QString& configDirectory)
    : m_configDirectory(resolvedDirectory(configDirectory))
{
}

QString AutostartService::entryPath() const
{
    return QDir(m_configDirectory).filePath(QStringLiteral("autostart/glimmora.desktop"));
}

AutostartStatus AutostartService::status() const
{
    const EntryState state = readEntry(entryPath());
    return {state.enabled, state.manageable, state.message};
}

// Returns true once the entry has the wanted state; otherwise logs the message, stores it in
// `error` if that is not null, and returns false.
bool AutostartService::setEnabled(bool enabled, QString* error)
{
    const auto fail = [error](const QString& message) {
        qCWarning(appLog) << "the login autostart entry was not changed:" << message;
        if (error)
            *error = message;
        return false;
    };
    if (error)
        error->clear();

    const QString path = entryPath();
    const EntryState first = readEntry(path);
    if (!first.manageable)
        return fail(first.message);
    // Nothing is written when the state already fits, so disabling without an entry creates no
    // file.
    if (first.enabled == enabled)
        return true;

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(saveFailedMessage());
    // Checked again because the directories may have been created or replaced since the first
    // read.
    if (!noSymlinks(path))
        return fail(saveFailedMessage());

    const QByteArray content = first.exists ? switchedEntry(first.content, enabled) : newEntry(enabled);

    QSaveFile file(path);
    // Without the fallback, open() fails if no temporary file can be created, instead of
    // overwriting the entry in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(content) != content.size())
        return fail(saveFailedMessage()); // the save file discards its temporary file

    // Runs after the new content is written but before the second read, so a change the hook makes
    // to the entry is noticed below.
    if (const auto& hook = beforeCommitHook())
        hook();

    const EntryState second = readEntry(path);
    // Comparing the bytes also catches an edit that leaves the entry manageable, such as an added
    // comment, which the commit would otherwise overwrite.
    if (!second.manageable || second.exists != first.exists || second.content != first.content) {
        file.cancelWriting();
        return fail(changedMeanwhileMessage());
    }
    if (!file.commit())
        return fail(saveFailedMessage());

    // Success is reported from what is now on disk, not from the commit alone.
    const EntryState third = readEntry(path);
    if (!third.manageable || third.enabled != enabled)
        return fail(unverifiedMessage());
    return true;
}

} // namespace glimmora
