// KdeConfig through KDE's own KConfig, where it was found at build time.
// KConfig parses, merges and writes the file; this layer keeps what the
// class promises around it: nothing but a regular file within the size
// limit is handed to KConfig (which would wait on a FIFO and read any size),
// immutable parts and unreadable files refuse every change, a sync waits a
// bounded time for KDE's lock, and nothing is localised or expanded.

#include "platform/linux/kdeconfig.h"
#include "platform/linux/kdeconfig_p.h"

#if GLIMMORA_HAVE_KCONFIG

#include <KConfig>
#include <KConfigGroup>

#include <QByteArray>
#include <QLockFile>

namespace glimmora {

using namespace kdeconfigfile;

bool kdeConfigUsesKConfig()
{
    return true;
}

namespace {

KConfigGroup groupIn(KConfig& config, const QStringList& path)
{
    KConfigGroup group = config.group(path.first());
    for (qsizetype i = 1; i < path.size(); ++i)
        group = group.group(path.at(i));
    return group;
}

} // namespace

struct KdeConfig::Data
{
    QString filePath;
    bool readable = true;
    // An unreadable file gets a configuration of its own in memory only, so
    // KConfig never opens it.
    std::unique_ptr<KConfig> config;

    KConfigGroup groupAt(const QStringList& path) const { return groupIn(*config, path); }

    // KConfig marks a group immutable by its own header only; here a group
    // inside an immutable one is immutable as well.
    bool immutable(const QStringList& path) const
    {
        if (!readable || config->isImmutable())
            return true;
        KConfigGroup group = config->group(path.first());
        for (qsizetype i = 0; i < path.size(); ++i) {
            if (i > 0)
                group = group.group(path.at(i));
            if (group.isImmutable())
                return true;
        }
        return false;
    }

    bool holdsImmutableEntry(const KConfigGroup& group) const
    {
        const QStringList keys = group.keyList();
        for (const QString& key : keys) {
            if (group.isEntryImmutable(key))
                return true;
        }
        const QStringList children = group.groupList();
        for (const QString& child : children) {
            if (group.group(child).isImmutable() || holdsImmutableEntry(group.group(child)))
                return true;
        }
        return false;
    }
};

KdeConfig::KdeConfig(const QString& filePath)
    : m_d(std::make_unique<Data>())
{
    m_d->filePath = filePath;
    QByteArray bytes;
    m_d->readable = readConfigFile(filePath, &bytes, nullptr) != LoadResult::Failed;
    m_d->config = std::make_unique<KConfig>(m_d->readable ? filePath : QString(), KConfig::SimpleConfig);
}

KdeConfig::~KdeConfig() = default;

QString KdeConfig::filePath() const
{
    return m_d->filePath;
}

bool KdeConfig::isReadable() const
{
    return m_d->readable;
}

bool KdeConfig::isImmutable() const
{
    return !m_d->readable || m_d->config->isImmutable();
}

QStringList KdeConfig::groupList() const
{
    return m_d->config->groupList();
}

bool KdeConfig::hasPendingChanges() const
{
    return m_d->readable && m_d->config->isDirty();
}

bool KdeConfig::writePending(QString* reason)
{
    // KConfig reads the file once more to merge; what is there now must
    // still be a file it may be given.
    QByteArray bytes;
    if (readConfigFile(m_d->filePath, &bytes, reason) == LoadResult::Failed)
        return false;

    // KConfig waits for "<file>.lock" without a bound; it is only asked to
    // write once the lock was seen free within ours.
    {
        QLockFile lock(m_d->filePath + QStringLiteral(".lock"));
        if (!takeLock(lock, m_d->filePath, reason))
            return false;
    }
    if (!m_d->config->sync()) {
        *reason = QStringLiteral("%1 cannot be written").arg(m_d->filePath);
        return false;
    }
    return true;
}

// --- KdeConfigGroup ----------------------------------------------------------

bool KdeConfigGroup::exists() const
{
    return m_config->m_d->groupAt(m_path).exists();
}

bool KdeConfigGroup::isImmutable() const
{
    return m_config->m_d->immutable(m_path);
}

bool KdeConfigGroup::hasKey(const QString& key) const
{
    return m_config->m_d->groupAt(m_path).hasKey(key);
}

QStringList KdeConfigGroup::keyList() const
{
    return m_config->m_d->groupAt(m_path).keyList();
}

QStringList KdeConfigGroup::groupList() const
{
    return m_config->m_d->groupAt(m_path).groupList();
}

namespace {

// "Name[de_DE]" → "Name" and "de_DE".
bool splitLocalised(const QString& key, QString* base, QString* locale)
{
    const qsizetype open = key.indexOf(QLatin1Char('['));
    if (open <= 0 || !key.endsWith(QLatin1Char(']')) || open + 2 >= key.size())
        return false;
    *base = key.left(open);
    *locale = key.mid(open + 1, key.size() - open - 2);
    for (const QChar c : std::as_const(*locale)) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('@')
            && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

} // namespace

QString KdeConfigGroup::readEntry(const QString& key, const QString& defaultValue) const
{
    // Untranslated: neither a translation nor "[$e]"'s expansion is applied.
    const KConfigGroup group = m_config->m_d->groupAt(m_path);
    if (group.hasKey(key))
        return group.readEntryUntranslated(key, defaultValue);

    // KConfig keeps the translations for the program's own language only;
    // "Name[de]" is read as KConfig reads "Name" for a program in German,
    // and counts as missing where that gives the untranslated text.
    QString base;
    QString locale;
    if (!m_config->m_d->readable || m_config->m_d->filePath.isEmpty() || !splitLocalised(key, &base, &locale))
        return defaultValue;
    KConfig localised(m_config->m_d->filePath, KConfig::SimpleConfig);
    localised.setLocale(locale);
    const KConfigGroup translated = groupIn(localised, m_path);
    const QString text = translated.readEntry(base, QString());
    return !text.isNull() && text != translated.readEntryUntranslated(base, QString()) ? text : defaultValue;
}

bool KdeConfigGroup::writeEntry(const QString& key, const QString& value)
{
    if (key.isEmpty() || isImmutable())
        return false;
    KConfigGroup group = m_config->m_d->groupAt(m_path);
    if (group.isEntryImmutable(key))
        return false;
    group.writeEntry(key, value);
    return true;
}

bool KdeConfigGroup::deleteEntry(const QString& key)
{
    if (isImmutable())
        return false;
    KConfigGroup group = m_config->m_d->groupAt(m_path);
    if (group.isEntryImmutable(key))
        return false;
    if (group.hasKey(key))
        group.deleteEntry(key);
    return true;
}

bool KdeConfigGroup::deleteGroup()
{
    if (isImmutable())
        return false;
    KConfigGroup group = m_config->m_d->groupAt(m_path);
    if (m_config->m_d->holdsImmutableEntry(group))
        return false;
    if (group.exists())
        group.deleteGroup();
    return true;
}

namespace {

struct Copy
{
    QStringList path; // below the copied group
    QList<QPair<QString, QString>> entries;
};

void collect(const KConfigGroup& group, const QStringList& path, QList<Copy>& copies)
{
    Copy copy{path, {}};
    const QStringList keys = group.keyList();
    for (const QString& key : keys)
        copy.entries.append({key, group.readEntryUntranslated(key, QString())});
    copies.append(copy);
    const QStringList children = group.groupList();
    for (const QString& child : children)
        collect(group.group(child), path + QStringList{child}, copies);
}

} // namespace

bool KdeConfigGroup::copyTo(KdeConfigGroup& target) const
{
    // Copy first: the source may be the target's own configuration.
    QList<Copy> copies;
    collect(m_config->m_d->groupAt(m_path), {}, copies);
    if (target.isImmutable() || !m_config->m_d->readable)
        return false;
    bool ok = target.deleteGroup();
    for (const Copy& copy : std::as_const(copies)) {
        KdeConfigGroup destination = target;
        for (const QString& name : copy.path)
            destination = destination.group(name);
        for (const auto& [key, value] : copy.entries)
            ok = destination.writeEntry(key, value) && ok;
    }
    return ok;
}

} // namespace glimmora

#endif // GLIMMORA_HAVE_KCONFIG
