/*
 * Reads, edits and rewrites KDE configuration files, with a built-in parser that is compiled only
 * when KConfig is not used. The file's bytes are parsed into a State of groups and entries, which
 * answers the reads. An edit is applied to that State at once and queued in the pending list;
 * sync() later takes the lock, reads the file again, replays the queue on it and replaces the
 * file. KdeConfigGroup holds just a pointer to its KdeConfig and a path, so the configuration must
 * outlive its groups.
 */
#include "platform/linux/kdeconfig.h"
#include "platform/linux/kdeconfig_p.h"

#include "app/nosymlinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace glimmora {
namespace kdeconfigfile {

LoadResult readConfigFile(const QString& filePath, QByteArray* bytes, QString* reason)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file, or a path that runs through something that is not a directory, is no
        // failure: the caller goes on with an empty configuration and needs no reason text.
        if (errno == ENOENT || errno == ENOTDIR)
            return LoadResult::Missing;
        if (reason)
            *reason = QStringLiteral("%1 cannot be opened: %2").arg(filePath, QString::fromLocal8Bit(std::strerror(errno)));
        return LoadResult::Failed;
    }
    // The starting value matters, because the size tells the failures below apart: still negative
    // means not a regular file, above the limit means too large, anything else a read error.
    qint64 size = -1;
    const bool read = readOpenRegularFile(fd, KdeConfig::maxFileSize, bytes, &size);
    ::close(fd);
    if (!read) {
        if (reason)
            *reason = size < 0 ? QStringLiteral("%1 is not a regular file").arg(filePath)
                : size > KdeConfig::maxFileSize
                ? QStringLiteral("%1 is larger than %2 bytes").arg(filePath).arg(KdeConfig::maxFileSize)
                : QStringLiteral("%1 cannot be read").arg(filePath);
        return LoadResult::Failed;
    }
    return LoadResult::Loaded;
}

bool ensureDirectory(const QString& filePath, QString* reason)
{
    // Creates missing parents too, but only the innermost directory is narrowed to its owner, and
    // only if it was created here; an existing one keeps its permissions. The reason pointer must
    // not be null.
    QDir directory = QFileInfo(filePath).absoluteDir();
    if (directory.exists())
        return true;
    if (!directory.mkpath(QStringLiteral("."))) {
        *reason = QStringLiteral("the directory %1 cannot be created").arg(directory.absolutePath());
        return false;
    }
    QFile::setPermissions(directory.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

bool takeLock(QLockFile& lock, const QString& filePath, QString* reason)
{
    // Waits up to lockWaitMs for another holder. On failure the lock's own error separates a lock
    // held elsewhere from a lock file that could not be made.
    if (lock.tryLock(lockWaitMs))
        return true;
    *reason = lock.error() == QLockFile::LockFailedError
        ? QStringLiteral("%1.lock is held by another program").arg(filePath)
        : QStringLiteral("%1.lock cannot be created").arg(filePath);
    return false;
}

} // namespace kdeconfigfile

#if !GLIMMORA_HAVE_KCONFIG

using namespace kdeconfigfile;

bool kdeConfigUsesKConfig()
{
    return false;
}

namespace {

// Everything is kept as the file's bytes (after unescaping), so a file that
// is not valid UTF-8 survives a rewrite unchanged.
using Path = QList<QByteArray>;

// A header with more segments than this counts as malformed, and the entries under it are skipped.
constexpr int maxGroupDepth = 32;

// One key with its value, both already unescaped. The two flags come from the "[$i]" and "[$e]"
// options after the key and are written back by serialize().
struct Entry
{
    QByteArray key;
    QByteArray value;
    bool immutable = false;
    // Only remembered for the rewrite: reads return the value as it stands, without expanding it.
    bool expand = false;
};

struct Group
{
    Path path;              // empty: the entries before the first header
    QList<Entry> entries;   // in file order
    // Filled only while the group has more than indexedEntries entries, and empty otherwise;
    // entryPosition() depends on that.
    QHash<QByteArray, qsizetype> keys; // key -> position in `entries`, for large groups
    bool immutable = false;
};

// Groups in file order with an index by path, so that neither reading a
// file of many groups nor looking one up costs a pass over all of them.
struct State
{
    QList<Group> groups;
    // Holds positions, not pointers, so it survives growth of the list but must be rebuilt once
    // groups are removed.
    QHash<Path, qsizetype> index; // path -> position in `groups`
    // Set by a lone "[$i]" at the top of the file, and also by the constructor when the file could
    // not be read; no edit is accepted then.
    bool immutable = false;
};

// One edit, kept so that it can be replayed on a newer state of the file. Remove has no use for
// the value, and RemoveGroup needs only the path.
struct Change
{
    enum Kind { Set, Remove, RemoveGroup } kind = Set;
    Path path;
    QByteArray key;
    QByteArray value;
};

// A path is a prefix of itself, so a test for {A} matches both {A} and {A, B}; an empty prefix
// matches everything.
bool startsWith(const Path& path, const Path& prefix)
{
    if (prefix.size() > path.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (path.at(i) != prefix.at(i))
            return false;
    }
    return true;
}

Path toPath(const QStringList& names)
{
    Path path;
    path.reserve(names.size());
    for (const QString& name : names)
        path.append(name.toUtf8());
    return path;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so decoded characters are not looked at again. In "a\x3db" the digits
// 3 and d give 3 * 16 + 13 = 61, which is "=", and the result is "a=b".
QByteArray unescape(QByteArrayView text)
{
    if (!text.contains('\\'))
        return text.toByteArray();
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // A backslash at the very end has nothing to combine with and is kept.
        if (c != '\\' || i + 1 >= text.size()) {
            out.append(c);
            continue;
        }
        const char next = text.at(i + 1);
        switch (next) {
        case 's': out.append(' '); ++i; break;
        case 't': out.append('\t'); ++i; break;
        case 'n': out.append('\n'); ++i; break;
        case 'r': out.append('\r'); ++i; break;
        case '\\': out.append('\\'); ++i; break;
        case 'x': {
            // A digit beyond the end of the text counts as invalid, so a cut-off "\x4" is never
            // read past its end.
            const int high = i + 2 < text.size() ? hexDigit(text.at(i + 2)) : -1;
            const int low = i + 3 < text.size() ? hexDigit(text.at(i + 3)) : -1;
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 3;
            } else {
                // Only the backslash is kept here; the next round copies the "x" as an ordinary
                // character.
                out.append(c);
            }
            break;
        }
        default:
            // "\;" and "\," belong to list values and stay as they are.
            out.append(c);
            break;
        }
    }
    return out;
}

enum class Kind { Key, Value, Group };

// The counterpart of unescape(). The kind decides which characters would be mistaken for syntax at
// that place: "=" in a key, brackets in a group name.
QByteArray escape(const QByteArray& text, Kind kind)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // Where char is signed, bytes of 0x80 and above would be negative and pass for control
        // characters; as unsigned values, UTF-8 bytes go out unchanged.
        const auto u = static_cast<unsigned char>(c);
        // The parser trims keys and values, so a space at either end survives only as "\s". Spaces
        // in between need no escape.
        const bool edge = i == 0 || i == text.size() - 1;
        if (c == '\\' && kind == Kind::Value && i + 1 < text.size()
            && (text.at(i + 1) == ',' || text.at(i + 1) == ';')) {
            // Reads back the same either way; this keeps list values as KDE wrote them.
            out.append(c);
        } else if (c == '\\') {
            out.append("\\\\");
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == ' ' && edge) {
            out.append("\\s");
        } else if (u < 0x20 || u == 0x7f || (kind == Kind::Key && c == '=')
                   || (kind == Kind::Group && (c == '[' || c == ']'))) {
            // Two lower-case digits, high half first: "=" is 0x3d and becomes "\x3d".
            out.append("\\x");
            out.append(hex[u >> 4]);
            out.append(hex[u & 0xf]);
        } else {
            out.append(c);
        }
    }
    return out;
}

// "[A][B]" → {"A", "B"}; "[A][$i]" → {"A"} and immutable. Empty on a
// malformed header.
bool parseHeader(QByteArrayView line, Path& path, bool& immutable)
{
    path.clear();
    immutable = false;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line.at(i) != '[')
            return false;
        // The first "]" ends the segment, which is why escape() writes a bracket inside a group
        // name as a hex code.
        const qsizetype close = line.indexOf(']', i + 1);
        if (close < 0)
            return false;
        const QByteArrayView segment = line.sliced(i + 1, close - i - 1);
        i = close + 1;
        // The lock marker is valid only as the last segment. On its own, "[$i]" leaves the path
        // empty, and parse() takes that as a lock on the whole file.
        if (segment == "$i") {
            if (i != line.size())
                return false;
            immutable = true;
            break;
        }
        if (segment.isEmpty() || segment.startsWith('$') || path.size() >= maxGroupDepth)
            return false;
        path.append(unescape(segment));
    }
    return true;
}

// The pointer leads into the list of groups, so adding or removing a group can invalidate it.
Group* findGroup(State& state, const Path& path)
{
    const auto found = state.index.constFind(path);
    return found == state.index.constEnd() ? nullptr : &state.groups[*found];
}

const Group* findGroup(const State& state, const Path& path)
{
    return findGroup(const_cast<State&>(state), path);
}

Group& ensureGroup(State& state, const Path& path)
{
    if (Group* group = findGroup(state, path))
        return *group;
    // Must come before the append, while the size is still the position that the new group is
    // about to take.
    state.index.insert(path, state.groups.size());
    state.groups.append(Group{path, {}, {}, false});
    return state.groups.last();
}

void reindexGroups(State& state)
{
    state.index.clear();
    state.index.reserve(state.groups.size());
    for (qsizetype i = 0; i < state.groups.size(); ++i)
        state.index.insert(state.groups.at(i).path, i);
}

// Groups hold a few entries each; only a large one gets an index of its keys.
constexpr qsizetype indexedEntries = 16;

// Rebuilds the key index from nothing, or leaves it empty when the group is small enough to search
// directly. A removal that takes a group from 17 entries to 16 thus drops the index.
void reindexEntries(Group& group)
{
    group.keys.clear();
    if (group.entries.size() <= indexedEntries)
        return;
    group.keys.reserve(group.entries.size());
    for (qsizetype i = 0; i < group.entries.size(); ++i)
        group.keys.insert(group.entries.at(i).key, i);
}

qsizetype entryPosition(const Group& group, const QByteArray& key)
{
    // The same threshold as in reindexEntries() and appendEntry(). If the three disagreed, a
    // lookup would consult an empty index and miss existing keys.
    if (group.entries.size() > indexedEntries)
        return group.keys.value(key, -1);
    for (qsizetype i = 0; i < group.entries.size(); ++i) {
        if (group.entries.at(i).key == key)
            return i;
    }
    return -1;
}

Entry* findEntry(Group& group, const QByteArray& key)
{
    const qsizetype position = entryPosition(group, key);
    return position < 0 ? nullptr : &group.entries[position];
}

const Entry* findEntry(const Group& group, const QByteArray& key)
{
    return findEntry(const_cast<Group&>(group), key);
}

void appendEntry(Group& group, Entry entry)
{
    group.entries.append(std::move(entry));
    // The 17th entry triggers indexing of all entries so far; from the 18th on, only the new one
    // is added.
    if (group.entries.size() == indexedEntries + 1)
        reindexEntries(group);
    else if (group.entries.size() > indexedEntries + 1)
        group.keys.insert(group.entries.last().key, group.entries.size() - 1);
}

void removeEntry(Group& group, const QByteArray& key)
{
    const qsizetype position = entryPosition(group, key);
    if (position < 0)
        return;
    group.entries.removeAt(position);
    // Every entry behind the removed one moves up by one, so the stored positions have to be
    // rebuilt.
    reindexEntries(group);
}

// A lock on a parent covers everything below it: for {A, B, C}, the groups {A}, {A, B} and {A, B,
// C} are checked in turn. Levels without a group of their own are passed over.
bool groupImmutable(const State& state, const Path& path)
{
    if (state.immutable)
        return true;
    // The group itself or any group above it.
    for (qsizetype length = 1; length <= path.size(); ++length) {
        const Group* group = findGroup(state, path.first(length));
        if (group && group->immutable)
            return true;
    }
    return false;
}

// Replaces the state with the content of the bytes. Lines that fit no known form are passed over
// and do not make the parse fail.
void parse(const QByteArray& bytes, State& state)
{
    state = State{};
    // Entries before the first header go into the group with the empty path. Adding a group may
    // move the list, so this pointer is set anew from each ensureGroup() call.
    Group* current = &ensureGroup(state, Path{});
    bool seenGroup = false;
    bool skipping = false;

    // Lines are looked at in place; only what is kept is copied.
    const QByteArrayView text(bytes);
    qsizetype start = 0;
    // A UTF-8 byte order mark would otherwise become part of the first line.
    if (text.startsWith("\xef\xbb\xbf"))
        start = 3;
    // Equality is allowed for text that ends in a newline: the last round sees an empty line, and
    // start then moves past the size.
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        // Trimming also removes the carriage return of Windows line ends.
        const QByteArrayView line = text.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;

        if (line.startsWith('[')) {
            Path path;
            bool immutable = false;
            if (!parseHeader(line, path, immutable)) {
                // Entries under a broken header belong to no group we know.
                skipping = true;
                continue;
            }
            if (path.isEmpty()) {
                // A lone "[$i]" locks the whole file, but only at its top.
                if (!seenGroup)
                    state.immutable = true;
                else
                    skipping = true;
                continue;
            }
            seenGroup = true;
            skipping = false;
            current = &ensureGroup(state, path);
            // A header that occurs twice continues the same group, and a lock from either
            // occurrence stays.
            current->immutable = current->immutable || immutable;
            continue;
        }
        if (skipping)
            continue;

        const qsizetype equals = line.indexOf('=');
        // Covers both a line without "=" and one that begins with it and so has no key.
        if (equals <= 0)
            continue;
        QByteArrayView rawKey = line.first(equals).trimmed();
        bool immutable = false;
        bool expand = false;
        // Trailing "[$…]" options; a locale such as "[de]" stays in the key.
        while (rawKey.endsWith(']')) {
            const qsizetype open = rawKey.lastIndexOf('[');
            if (open <= 0 || rawKey.at(open + 1) != '$')
                break;
            const QByteArrayView options = rawKey.sliced(open + 2, rawKey.size() - open - 3);
            immutable = immutable || options.contains('i');
            expand = expand || options.contains('e');
            rawKey = rawKey.first(open).trimmed();
        }
        // Decoded only after the options are cut off, so an escaped bracket in a key is not taken
        // for the start of an option.
        const QByteArray key = unescape(rawKey);
        if (key.isEmpty())
            continue;
        const QByteArray value = unescape(line.sliced(equals + 1).trimmed());
        // A repeated key takes the later value but keeps its first position, unless the earlier
        // entry is locked. Keys therefore stay unique within a group, as the index requires.
        if (Entry* existing = findEntry(*current, key)) {
            if (!existing->immutable)
                *existing = Entry{key, value, immutable, expand};
        } else {
            appendEntry(*current, Entry{key, value, immutable, expand});
        }
    }
}

// Turns the state back into file text, in the order in which groups and entries are stored.
QByteArray serialize(const State& state)
{
    QByteArray out;
    const auto writeEntries = [&out](const Group& group) {
        for (const Entry& entry : group.entries) {
            out.append(escape(entry.key, Kind::Key));
            // The options share one bracket, so an entry with both flags is written as
            // "Exec[$ie]=".
            if (entry.immutable || entry.expand) {
                out.append("[$");
                if (entry.immutable)
                    out.append('i');
                if (entry.expand)
                    out.append('e');
                out.append(']');
            }
            out.append('=');
            out.append(escape(entry.value, Kind::Value));
            out.append('\n');
        }
    };
    // Entries without a group have to come first; after any header they would be read as part of
    // that group.
    for (const Group& group : state.groups) {
        if (group.path.isEmpty())
            writeEntries(group);
    }
    for (const Group& group : state.groups) {
        if (group.path.isEmpty())
            continue;
        // Puts a blank line between groups, but none at the start of the file.
        if (!out.isEmpty())
            out.append('\n');
        for (const QByteArray& segment : group.path) {
            out.append('[');
            out.append(escape(segment, Kind::Group));
            out.append(']');
        }
        if (group.immutable)
            out.append("[$i]");
        out.append('\n');
        writeEntries(group);
    }
    return out;
}

// Reads the file as it is now into `state`.
LoadResult load(const QString& filePath, State& state, QString* reason = nullptr)
{
    state = State{};
    // The group with the empty path exists even when the file is missing or unreadable.
    ensureGroup(state, Path{});
    QByteArray bytes;
    const LoadResult result = readConfigFile(filePath, &bytes, reason);
    if (result == LoadResult::Loaded)
        parse(bytes, state);
    return result;
}

// Applies one change; false when the state does not allow it.
bool apply(State& state, const Change& change)
{
    // Checked before anything is touched, so a refused change does not leave a new, empty group
    // behind.
    if (groupImmutable(state, change.path))
        return false;
    switch (change.kind) {
    case Change::Set: {
        Group& group = ensureGroup(state, change.path);
        if (Entry* entry = findEntry(group, change.key)) {
            if (entry->immutable)
                return false;
            entry->value = change.value;
            // The new value is meant literally, so the old expansion mark must not apply to it.
            entry->expand = false;
        } else {
            appendEntry(group, Entry{change.key, change.value, false, false});
        }
        return true;
    }
    case Change::Remove: {
        Group* group = findGroup(state, change.path);
        // Removing something that is not there succeeds, as the wanted result already holds.
        if (!group)
            return true;
        if (const Entry* entry = findEntry(*group, change.key); entry && entry->immutable)
            return false;
        removeEntry(*group, change.key);
        return true;
    }
    case Change::RemoveGroup:
        // Looks at the entries of the group and of all its subgroups before removing any, so one
        // locked entry refuses the whole removal and leaves the state as it was.
        for (const Group& group : std::as_const(state.groups)) {
            if (startsWith(group.path, change.path)) {
                for (const Entry& entry : group.entries) {
                    if (entry.immutable)
                        return false;
                }
            }
        }
        state.groups.removeIf([&](const Group& group) { return startsWith(group.path, change.path); });
        // The remaining groups have moved to new positions, and lookups through the old index
        // would hit the wrong ones.
        reindexGroups(state);
        return true;
    }
    return false;
}

} // namespace

struct KdeConfig::Data
{
    QString filePath;
    bool readable = true;
    State state;
    // Accepted edits not yet in the file, oldest first. The order counts: removing a group and
    // then setting a key in it differs from the reverse.
    QList<Change> pending;

    bool change(const Change& change)
    {
        // The entries before the first header can be read but not edited, hence the refusal of an
        // empty path. Only an edit that the state accepted is queued.
        if (!readable || change.path.isEmpty() || !apply(state, change))
            return false;
        pending.append(change);
        return true;
    }
};

KdeConfig::KdeConfig(const QString& filePath)
    : m_d(std::make_unique<Data>())
{
    m_d->filePath = filePath;
    // A missing file counts as readable, so a first sync() can create it. After a real failure the
    // state is locked, so that an edit cannot lead to overwriting content that was never seen.
    m_d->readable = load(filePath, m_d->state) != LoadResult::Failed;
    if (!m_d->readable)
        m_d->state.immutable = true;
}

KdeConfig::~KdeConfig() = default;

bool KdeConfig::isImmutable() const
{
    return m_d->state.immutable;
}

// Names of the top level only, each once, in file order. A file with just "[A][B]" still lists A.
QStringList KdeConfig::groupList() const
{
    QStringList names;
    QSet<QByteArray> seen;
    for (const Group& group : m_d->state.groups) {
        if (group.path.isEmpty() || seen.contains(group.path.first()))
            continue;
        seen.insert(group.path.first());
        names.append(QString::fromUtf8(group.path.first()));
    }
    return names;
}

bool KdeConfig::hasPendingChanges() const
{
    return !m_d->pending.isEmpty();
}

bool KdeConfig::writePending(QString* reason)
{
    // KDE's own writers hold "<file>.lock" from reading the file to replacing
    // it; holding it as well keeps their changes and ours from overwriting
    // each other.
    QLockFile lock(m_d->filePath + QStringLiteral(".lock"));
    if (!takeLock(lock, m_d->filePath, reason))
        return false;

    // Someone else may have written the file since we read it: start from
    // what is there now and replay our own changes on top.
    State merged;
    // A file that has disappeared in the meantime is no obstacle; the edits then go into an empty
    // state.
    if (load(m_d->filePath, merged, reason) == LoadResult::Failed)
        return false;
    for (const Change& change : std::as_const(m_d->pending))
        apply(merged, change);

    // A new file is created with mode 0600; an existing one keeps its mode.
    const bool existed = QFileInfo::exists(m_d->filePath);
    // QSaveFile writes to a temporary file and renames it on commit, so a reader finds either the
    // old content or the complete new one.
    QSaveFile file(m_d->filePath);
    const auto cannotWrite = [&] {
        *reason = QStringLiteral("%1 cannot be written: %2").arg(m_d->filePath, file.errorString());
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return cannotWrite();
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = serialize(merged);
    // A short write is treated like an error, and without the commit the existing file stays
    // untouched.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return cannotWrite();
    // Reached only after the file has been replaced; from here on, reads also see what other
    // programs wrote. After a failure the queue is still there, and sync() can be tried again.
    m_d->state = std::move(merged);
    m_d->pending.clear();
    return true;
}

// --- KdeConfigGroup ----------------------------------------------------------

bool KdeConfigGroup::exists() const
{
    const Path path = toPath(m_path);
    for (const Group& group : m_config->m_d->state.groups) {
        // A header without entries does not count as existing, but an entry in any subgroup does.
        if (!group.entries.isEmpty() && startsWith(group.path, path))
            return true;
    }
    return false;
}

bool KdeConfigGroup::isImmutable() const
{
    return groupImmutable(m_config->m_d->state, toPath(m_path));
}

bool KdeConfigGroup::hasKey(const QString& key) const
{
    const Group* group = findGroup(m_config->m_d->state, toPath(m_path));
    return group && findEntry(*group, key.toUtf8());
}

QStringList KdeConfigGroup::keyList() const
{
    QStringList keys;
    if (const Group* group = findGroup(m_config->m_d->state, toPath(m_path))) {
        for (const Entry& entry : group->entries)
            keys.append(QString::fromUtf8(entry.key));
    }
    return keys;
}

QStringList KdeConfigGroup::groupList() const
{
    const Path path = toPath(m_path);
    QStringList names;
    QSet<QByteArray> seen;
    for (const Group& group : m_config->m_d->state.groups) {
        // The segment right after the own path is the child's name: for the path {A}, the group
        // {A, B, C} contributes B.
        if (group.path.size() > path.size() && startsWith(group.path, path)
            && !seen.contains(group.path.at(path.size()))) {
            seen.insert(group.path.at(path.size()));
            names.append(QString::fromUtf8(group.path.at(path.size())));
        }
    }
    return names;
}

QString KdeConfigGroup::readEntry(const QString& key, const QString& defaultValue) const
{
    const Group* group = findGroup(m_config->m_d->state, toPath(m_path));
    if (!group)
        return defaultValue;
    const Entry* entry = findEntry(*group, key.toUtf8());
    return entry ? QString::fromUtf8(entry->value) : defaultValue;
}

bool KdeConfigGroup::writeEntry(const QString& key, const QString& value)
{
    // The parser drops entries without a key, so such an entry would be lost at the next read.
    if (key.isEmpty())
        return false;
    return m_config->m_d->change(Change{Change::Set, toPath(m_path), key.toUtf8(), value.toUtf8()});
}

bool KdeConfigGroup::deleteEntry(const QString& key)
{
    return m_config->m_d->change(Change{Change::Remove, toPath(m_path), key.toUtf8(), {}});
}

bool KdeConfigGroup::deleteGroup()
{
    return m_config->m_d->change(Change{Change::RemoveGroup, toPath(m_path), {}, {}});
}

bool KdeConfigGroup::copyTo(KdeConfigGroup& target) const
{
    // Copy first: the source may be the target's own configuration.
    const Path source = toPath(m_path);
    QList<Group> copies;
    for (const Group& group : m_config->m_d->state.groups) {
        if (startsWith(group.path, source))
            copies.append(group);
    }
    // An unreadable source looks empty, and copying it would merely wipe the target.
    if (target.isImmutable() || !m_config->m_d->readable)
        return false;
    // The target is emptied first, so keys that exist only there do not survive the copy.
    bool ok = target.deleteGroup();
    const Path destination = toPath(target.m_path);
    for (const Group& group : std::as_const(copies)) {
        Path path = destination;
        // Swaps the source prefix for the destination: copying {A} to {X} turns {A, B} into {X,
        // B}.
        path.append(group.path.mid(source.size()));
        // Entries arrive as plain values, without the source's lock or expansion marks. The change
        // comes before "&& ok", so one refusal is remembered but does not keep the remaining
        // entries from being copied.
        for (const Entry& entry : group.entries)
            ok = target.m_config->m_d->change(Change{Change::Set, path, entry.key, entry.value}) && ok;
    }
    return ok;
}

QString KdeConfig::filePath() const
{
    return m_d->filePath;
}

bool KdeConfig::isReadable() const
{
    return m_d->readable;
}

#endif // !GLIMMORA_HAVE_KCONFIG

// --- What both readers share --------------------------------------------------

QString KdeConfig::userConfigPath(const QString& name)
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (directory.isEmpty())
        return {};
    // An absolute name is returned as it is, since QDir::filePath() does not prepend the directory
    // to it.
    return QDir(directory).filePath(name);
}

bool KdeConfig::sync(QString* error)
{
    const auto write = [this](QString* reason) {
        if (filePath().isEmpty()) {
            *reason = QStringLiteral("the configuration has no file");
            return false;
        }
        if (!isReadable()) {
            *reason = QStringLiteral("%1 could not be read, so it is never written").arg(filePath());
            return false;
        }
        return kdeconfigfile::ensureDirectory(filePath(), reason) && writePending(reason);
    };
    QString reason;
    // Without pending changes nothing is touched, not even the directory, and the call succeeds
    // even for a configuration without a file. The helpers get a local string, so they may write a
    // reason although the caller passed no error pointer.
    const bool synced = !hasPendingChanges() || write(&reason);
    if (error)
        *error = synced ? QString() : reason;
    return synced;
}

bool KdeConfig::hasGroup(const QString& name) const
{
    return const_cast<KdeConfig*>(this)->group(name).exists();
}

KdeConfigGroup KdeConfig::group(const QString& name)
{
    return KdeConfigGroup(this, {name});
}

KdeConfigGroup KdeConfig::group(const QString& name) const
{
    return KdeConfigGroup(const_cast<KdeConfig*>(this), {name});
}

bool KdeConfig::deleteGroup(const QString& name)
{
    return group(name).deleteGroup();
}

QString KdeConfigGroup::name() const
{
    return m_path.isEmpty() ? QString() : m_path.last();
}

KdeConfigGroup KdeConfigGroup::group(const QString& name) const
{
    // Only builds the longer path; the group appears in the configuration with its first written
    // entry.
    return KdeConfigGroup(m_config, m_path + QStringList{name});
}

bool KdeConfigGroup::readBool(const QString& key, bool defaultValue) const
{
    // Case and surrounding spaces do not matter. Text other than the four negative words counts as
    // true, so "1" and "yes" do as well; a missing or blank value gives the default.
    const QString text = readEntry(key).trimmed().toLower();
    if (text.isEmpty())
        return defaultValue;
    return text != QLatin1String("false") && text != QLatin1String("no") && text != QLatin1String("off")
        && text != QLatin1String("0");
}

int KdeConfigGroup::readInt(const QString& key, int defaultValue) const
{
    if (!hasKey(key))
        return defaultValue;
    bool ok = false;
    // The whole text has to be a number within the range of int: " 42 " gives 42, while "12px" or
    // a value too large gives the default.
    const int value = readEntry(key).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool KdeConfigGroup::writeBool(const QString& key, bool value)
{
    return writeEntry(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool KdeConfigGroup::writeInt(const QString& key, int value)
{
    return writeEntry(key, QString::number(value));
}

} // namespace glimmora
