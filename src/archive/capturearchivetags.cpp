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
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QStringList normalized;
    if (!normalizeTags(tags, &normalized))
        return fail(tr("Bitte höchstens 64 Tags mit jeweils maximal 128 Zeichen ohne "
                       "Steuerzeichen verwenden."));
    if (m_closing || !usable())
        return fail(tr("Das private Archiv ist nicht sicher verfügbar."));

    // Everything is checked before the first file is written. Paths sort the
    // writes; a repeated id is written once.
    QMap<QString, QJsonObject> prepared;
    for (const QString& id : ids) {
        if (!validId(id) || entryIdForPath(projectPath(id)) != id)
            return fail(tr("Die Auswahl enthält eine nicht verfügbare Archivdatei."));
        const QString path = libraryMetadataPath(m_root, id);
        if (!noLinksInside(m_root, path) || !safeFile(path))
            return fail(tr("Verknüpfte oder ungültige Archivmetadaten werden nicht überschrieben."));
        QJsonObject metadata;
        if (QFileInfo::exists(path)) {
            metadata = readObject(m_root, path, MetadataLimit);
            if (metadata.value(QLatin1String("version")).toInt(0) != 1)
                return fail(tr("Vorhandene Archivmetadaten sind beschädigt oder haben eine "
                               "unbekannte Version."));
        }
        metadata.insert(QLatin1String("version"), 1);
        metadata.insert(QLatin1String("tags"), QJsonArray::fromStringList(normalized));
        if (QJsonDocument(metadata).toJson(QJsonDocument::Compact).size() > MetadataLimit)
            return fail(tr("Die Archivmetadaten sind zu groß."));
        prepared.insert(path, metadata);
    }

    bool written = false;
    bool complete = true;
    for (auto it = prepared.cbegin(); it != prepared.cend(); ++it) {
        if (!usable() || !writeObject(m_root, it.key(), it.value())) {
            complete = false;
            break;
        }
        written = true;
    }
    if (written)
        emit entriesChanged();
    if (!complete)
        return fail(tr("Die Tags konnten nicht vollständig gespeichert werden. Bitte die Auswahl "
                       "prüfen."));
    return true;
}

} // namespace glimmora
