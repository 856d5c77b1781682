/*
 * Copies a file into a cache directory where a mail program can still read it after the share
 * dialog is gone. Each entry is a directory with a random name that holds the copy and a JSON
 * record. A call checks the name, prepares the root, clears expired entries, checks the limits,
 * then copies, hashes and finally writes the record. Nothing is kept in memory between calls:
 * cleanup goes by what it finds on disk and leaves an entry alone unless every check passes.
 */
#include "share/emailattachmentstore.h"

#include "app/filehash.h"
#include "share/sharedialogsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace glimmora {

namespace {

constexpr int entryLimit = 100;
constexpr qint64 byteLimit = 2147483648LL;
constexpr qsizetype longestName = 180;
constexpr qint64 largestRecord = 4096;
// Seven days in milliseconds: 604800 s times 1000.
constexpr qint64 minimumAgeMs = 604800LL * 1000;
constexpr qint64 copyChunk = 1 << 20;
const QString recordName = QStringLiteral("attachment.json");
const QString recordKind = QStringLiteral("glimmora-email-attachment-v1");

constexpr QFileDevice::Permissions privateDirectory =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString message(const char* source)
{
    return QCoreApplication::translate("EmailShareDialog", source);
}

QString cacheRoot(const QString& root)
{
    return root.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/email-attachments")
               : root;
}

bool safeName(const QString& name)
{
    // The record's own name is refused because copy and record share one directory. Lengths count
    // UTF-16 units, so 180 passes and 181 fails.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name == recordName
        || name.size() > longestName)
        return false;
    for (QChar c : name) {
        if (c == u'\\' || c == u'/' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QString digest(const QString& path)
{
    return QString::fromLatin1(fileSha256(path).toHex());
}

bool isEntryName(const QString& name)
{
    // Matches the form QUuid::Id128 gives a new entry: 32 lowercase hex digits without braces or
    // dashes.
    if (name.size() != 32)
        return false;
    for (QChar c : name) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Streams the copy into an atomic save file that is private from its first
// byte, so no partly written or readable copy ever appears under the name.
bool copyPrivately(const QString& source, const QString& target)
{
    QFile input(source);
    QSaveFile output(target);
    if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly)
        || !output.setPermissions(privateFile))
        return false;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(copyChunk);
        // An empty chunk means end of data or a read error; the error state decides which.
        // Returning without commit() drops the temporary file.
        if (chunk.isEmpty())
            return input.error() == QFileDevice::NoError && output.commit();
        if (output.write(chunk) != chunk.size())
            return false;
    }
    return input.error() == QFileDevice::NoError && output.commit();
}

void removeExpired(const QDir& root, const QDateTime& now)
{
    const QFileInfoList entries = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString id = entry.fileName();
        // Foreign directories are skipped, as are entries whose path runs through a symbolic link,
        // where the canonical path differs.
        if (!isEntryName(id) || entry.absoluteFilePath() != entry.canonicalFilePath())
            continue;
        const QDir directory(entry.absoluteFilePath());
        const QFileInfo recordInfo(directory.filePath(recordName));
        if (recordInfo.isSymLink() || !recordInfo.isFile() || recordInfo.size() > largestRecord)
            continue;
        QFile recordFile(recordInfo.absoluteFilePath());
        if (!recordFile.open(QIODevice::ReadOnly))
            continue;
        // Unparsable JSON yields an empty object, which the check of the kind below turns away.
        const QJsonObject record = QJsonDocument::fromJson(recordFile.read(largestRecord + 1)).object();
        recordFile.close();

        const QString name = record.value(QLatin1String("file")).toString();
        const QDateTime created = QDateTime::fromString(record.value(QLatin1String("created")).toString(),
                                                        Qt::ISODateWithMs);
        const QStringList contents = directory.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                         | QDir::System);
        // Exactly two items may be present, the copy and its record, so an entry with an added
        // file stays. A creation time in the future also keeps it. At exactly 604800000 ms the age
        // is no longer below the minimum and the entry may go.
        if (record.value(QLatin1String("kind")).toString() != recordKind
            || record.value(QLatin1String("id")).toString() != id || !safeName(name) || !created.isValid()
            || created > now || created.msecsTo(now) < minimumAgeMs || contents.size() != 2)
            continue;

        const QFileInfo copy(directory.filePath(name));
        const QString sha = record.value(QLatin1String("sha256")).toString();
        // The digest comes last because it reads the whole copy. A copy whose contents were
        // changed has another digest and is kept.
        if (copy.isSymLink() || !copy.isFile()
            || record.value(QLatin1String("bytes")).toString() != QString::number(copy.size()) || sha.size() != 64
            || sha != digest(copy.absoluteFilePath()))
            continue;
        // The record goes only after the copy: if the copy cannot be deleted, the entry stays
        // recognisable for a later call.
        if (QFile::remove(copy.absoluteFilePath())) {
            QFile::remove(recordInfo.absoluteFilePath());
            QDir().rmdir(directory.absolutePath());
        }
    }
}

} // namespace

QString retainEmailAttachment(const QString& source, const QString& fileName, QString* error,
                              const QString& root, const QDateTime& now)
{
    const auto fail = [&](const char* text = nullptr) {
        if (error)
            *error = message(text ? text : "Die Datei für das E-Mail-Programm konnte nicht bereitgestellt werden.");
        return QString();
    };
    const QFileInfo sourceInfo(source);
    if (!safeName(fileName) || !sourceInfo.isFile())
        return fail();

    const QString rootPath = cacheRoot(root);
    if (QFileInfo(rootPath).isSymLink() || !QDir().mkpath(rootPath) || !QFile::setPermissions(rootPath, privateDirectory))
        return fail();
    const QFileInfo rootInfo(rootPath);
    // Also refuses a root reached through a symbolic link in one of its parent directories.
    if (rootInfo.absoluteFilePath() != rootInfo.canonicalFilePath())
        return fail();
    const QDir rootDirectory(rootInfo.absoluteFilePath());

    // Runs before the count so that freed entries and bytes are available to this call.
    removeExpired(rootDirectory, now);

    const QFileInfoList entries = rootDirectory.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    qint64 used = 0;
    for (const QFileInfo& entry : entries) {
        for (const QFileInfo& file : QDir(entry.absoluteFilePath()).entryInfoList(QDir::Files | QDir::NoSymLinks))
            used += file.size();
    }
    // Subtracting avoids overflow in a sum. With 2000000000 bytes used, 147483648 remain; if more
    // than the limit is used, the difference is negative and even an empty file is refused. A
    // hundredth entry still fits, the next does not.
    if (entries.size() >= entryLimit || sourceInfo.size() > byteLimit - used)
        return fail("Der lokale Anhangspeicher ist voll. Bitte die Datei speichern und selbst anhängen "
                    "oder einen Cloud-Link verwenden.");

    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString entryPath = rootDirectory.filePath(id);
    // Private from the start: the directory is never open to others.
    if (!QDir().mkdir(entryPath, privateDirectory))
        return fail();
    const QDir entry(entryPath);
    const QString copyPath = entry.filePath(fileName);
    const auto discard = [&] {
        QFile::remove(copyPath);
        QDir().rmdir(entryPath);
        return fail();
    };

    if (!copyPrivately(source, copyPath) || !QFile::setPermissions(copyPath, privateFile))
        return discard();
    // Hashed from the copy, not the source, so the record describes what is really stored.
    const QString sha = digest(copyPath);
    if (sha.isEmpty())
        return discard();

    // The size is stored as text, the form removeExpired() compares it in, and the time in UTC
    // with milliseconds, which it parses back.
    const QJsonObject record{
        {QStringLiteral("kind"), recordKind},
        {QStringLiteral("id"), id},
        {QStringLiteral("file"), fileName},
        {QStringLiteral("bytes"), QString::number(QFileInfo(copyPath).size())},
        {QStringLiteral("sha256"), sha},
        {QStringLiteral("created"), now.toUTC().toString(Qt::ISODateWithMs)},
    };
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
    QSaveFile recordFile(entry.filePath(recordName));
    if (!recordFile.open(QIODevice::WriteOnly) || !recordFile.setPermissions(privateFile)
        || recordFile.write(bytes) != bytes.size() || !recordFile.commit())
        return discard();
    return copyPath;
}

} // namespace glimmora
