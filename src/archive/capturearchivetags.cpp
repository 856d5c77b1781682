/*
 * Writes tags into the metadata files of archive entries as a batch in two phases. Each entry is
 * checked first and its new metadata object is kept in memory; only then are the files written one
 * after another. A refusal in the first phase therefore changes no file, while a failure in the
 * second keeps the files already written.
 */
#include "archive/archivefiles.h"
#include "archive/capturearchive.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QPointer>

namespace glimmora {

using namespace archive;

bool CaptureArchive::setTags(const QStringList& ids, const QStringList& tags, QString* error)
{
    QMap<QString, QStringList> tagsById;
    for (const QString& id : ids)
        tagsById.insert(id, tags);
    return setEntryTags(tagsById, error);
}

// The three output pointers may be null. `refusedId` names the entry that failed a check and is
// empty for failures that concern the whole batch.
bool CaptureArchive::setEntryTags(const QMap<QString, QStringList>& tagsById, QString* error, QString* refusedId,
                                  QStringList* written)
{
    if (refusedId)
        refusedId->clear();
    if (written)
        written->clear();
    QString failedId;
    const auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        if (refusedId)
            *refusedId = failedId;
        return false;
    };
    if (m_closing || !usable())
        return fail(tr("Das private Archiv ist nicht sicher verfügbar."));

    // Everything is checked before the first file is written. Paths sort the
    // writes.
    struct Prepared
    {
        QString id;
        QJsonObject metadata;
    };
    QMap<QString, Prepared> prepared;
    for (auto it = tagsById.cbegin(); it != tagsById.cend(); ++it) {
        const QString& id = it.key();
        // Set before the checks, so that `fail` can report this id.
        failedId = id;
        QStringList normalized;
        if (!normalizeTags(it.value(), &normalized))
            return fail(tr("Bitte höchstens 64 Tags mit jeweils maximal 128 Zeichen ohne "
                           "Steuerzeichen verwenden."));
        if (!validId(id) || entryIdForPath(projectPath(id)) != id)
            return fail(tr("Die Auswahl enthält eine nicht verfügbare Archivdatei."));
        const QString path = libraryMetadataPath(m_root, id);
        if (!noLinksInside(m_root, path) || !safeFile(path))
            return fail(tr("Verknüpfte oder ungültige Archivmetadaten werden nicht überschrieben."));
        QJsonObject metadata;
        // An existing file keeps its other keys; a missing one starts from an empty object.
        if (QFileInfo::exists(path)) {
            metadata = readObject(m_root, path, MetadataLimit);
            // An absent or non-numeric version reads as 0 and is refused as well.
            if (metadata.value(QLatin1String("version")).toInt(0) != 1)
                return fail(tr("Vorhandene Archivmetadaten sind beschädigt oder haben eine "
                               "unbekannte Version."));
        }
        metadata.insert(QLatin1String("version"), 1);
        metadata.insert(QLatin1String("tags"), QJsonArray::fromStringList(normalized));
        if (QJsonDocument(metadata).toJson(QJsonDocument::Compact).size() > MetadataLimit)
            return fail(tr("Die Archivmetadaten sind zu groß."));
        prepared.insert(path, {id, metadata});
    }
    // From here on a failure belongs to the batch, not to one entry.
    failedId.clear();

    QStringList changed;
    bool complete = true;
    for (auto it = prepared.cbegin(); it != prepared.cend(); ++it) {
        if (!usable() || !writeObject(m_root, it.key(), it.value().metadata)) {
            complete = false;
            break;
        }
        changed.append(it.value().id);
    }
    if (written)
        *written = changed;
    // Also sent after a partial write, because some entries did change.
    if (!changed.isEmpty())
        Q_EMIT entriesChanged();
    if (!complete)
        return fail(tr("Die Tags konnten nicht vollständig gespeichert werden. Bitte die Auswahl "
                       "prüfen."));
    return true;
}

} // namespace glimmora
