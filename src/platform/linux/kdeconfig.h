#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace glimmora {

class KdeConfigGroup;

// Reads and writes one of KDE's own configuration files ("kwinrc",
// "breezerc", "kdeglobals", colour schemes) the way KDE's programs do, with
// no cascading to system-wide files:
//
//   [$i]                      the whole file is immutable (first line only)
//   key=value                 entries before any group header
//   [Group]                   a group; [Group][Sub] is the subgroup "Sub" of "Group"
//   [Group][$i]               an immutable group
//   key[$i]=value             an immutable entry; [$e] is kept but not expanded
//   Name[de]=Wert             a localised entry, kept as the key "Name[de]"
//   # comment
//
// Keys and values are trimmed; "\s", "\t", "\n", "\r", "\\" and "\xHH"
// escape what trimming or the line structure would lose. Comments do not
// survive a write. Changes stay in memory until sync(), which merges them
// into the file as it is on disk at that moment and replaces it atomically.
//
// Where KDE's own KConfig was found at build time, it does the reading and
// writing, with the rules above kept around it (see kdeconfig_p.h for the
// few edge cases where KConfig's own reading holds).
class KdeConfig
{
public:
    // Files above this size are not read, and never overwritten.
    static constexpr qint64 maxFileSize = 8 * 1024 * 1024;

    // Reads `filePath` now; a missing file is an empty configuration. It
    // never waits on a FIFO put in the file's place.
    explicit KdeConfig(const QString& filePath);
    ~KdeConfig();
    KdeConfig(const KdeConfig&) = delete;
    KdeConfig& operator=(const KdeConfig&) = delete;

    // `name` in the user's generic configuration directory; empty when there
    // is none.
    static QString userConfigPath(const QString& name);

    QString filePath() const;
    // False when the file exists but could not be read (too large, not a
    // regular file, no permission); such a configuration is empty, counts as
    // immutable and is never written.
    bool isReadable() const;
    // The file starts with "[$i]": nothing in it may be changed.
    bool isImmutable() const;

    // Names of the top-level groups, in file order, including groups that
    // have a header but no entries.
    QStringList groupList() const;
    // Whether the group holds entries (its own or in a subgroup).
    bool hasGroup(const QString& name) const;
    KdeConfigGroup group(const QString& name);
    KdeConfigGroup group(const QString& name) const;
    // Removes the group with its subgroups; false when it is immutable.
    bool deleteGroup(const QString& name);

    bool hasPendingChanges() const;
    // Writes the pending changes under KDE's lock "<file>.lock", waiting a
    // second at most for it. True when the file on disk holds them
    // afterwards (also when there was nothing to write); on failure the
    // changes stay pending, the file is unchanged and `*error`, when given,
    // says why (for the log).
    bool sync(QString* error = nullptr);

private:
    friend class KdeConfigGroup;
    // Writes the pending changes into the file as it is now, with KDE's lock
    // seen free; sync() has checked that there are some and that the file
    // and its directory may be written.
    bool writePending(QString* reason);

    struct Data;
    std::unique_ptr<Data> m_d;
};

// One group of a KdeConfig, possibly nested. It refers to its configuration,
// which must outlive it.
class KdeConfigGroup
{
public:
    QString name() const;
    // Names from the top-level group down to this one.
    QStringList path() const { return m_path; }

    bool exists() const;
    // The group or the whole file is immutable.
    bool isImmutable() const;

    bool hasKey(const QString& key) const;
    // Keys in file order.
    QStringList keyList() const;
    // Names of the direct subgroups.
    QStringList groupList() const;
    KdeConfigGroup group(const QString& name) const;

    QString readEntry(const QString& key, const QString& defaultValue = {}) const;
    // A missing or empty entry gives the default; "false", "no", "off" and
    // "0" in any letter case are false, any other text true.
    bool readBool(const QString& key, bool defaultValue) const;
    // A missing entry or one that is no whole number gives the default.
    int readInt(const QString& key, int defaultValue) const;

    // Writes are refused (false) for immutable groups and entries, and for a
    // configuration whose file could not be read.
    bool writeEntry(const QString& key, const QString& value);
    bool writeBool(const QString& key, bool value);
    bool writeInt(const QString& key, int value);
    bool deleteEntry(const QString& key);
    bool deleteGroup();

    // Replaces the entries and subgroups of `target` by copies of this
    // group's; false when a write was refused.
    bool copyTo(KdeConfigGroup& target) const;

private:
    friend class KdeConfig;
    KdeConfigGroup(KdeConfig* config, QStringList path) : m_config(config), m_path(std::move(path)) {}

    KdeConfig* m_config = nullptr;
    QStringList m_path;
};

} // namespace glimmora
