/*
 * Keeps one JSON record per account key and content hash, so that a link made earlier can be found
 * again. path() derives the file name from both, store() writes the record and then prunes, and
 * read() finds the file through path() and compares its content with the request before it returns
 * the link. The object holds nothing but the directory name, so each call works on what is on disk
 * at that moment. A failed read gives an empty link, a failed store gives false.
 */
#include "share/sharelinkhistory.h"

#include "share/hashfield.h"
#include "share/pcloudprovider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace glimmora {

namespace {

bool isLowerHex(QStringView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

bool isHex(QStringView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// The content hash a record names: 64 hexadecimal digits of either letter
// case, decoded; empty for anything else. Reading and pruning judge a
// record's content by this one rule, so a record that can be reused also
// counts toward the limit and is pruned in its turn.
QByteArray recordContent(const QJsonObject& record)
{
    const QString text = record.value(QLatin1String("content")).toString();
    return isHex(text, 64) ? QByteArray::fromHex(text.toLatin1()) : QByteArray();
}

// The record at `path` as a JSON object, empty when it is no regular file
// of at most the record size.
QJsonObject readRecord(const QString& path)
{
    // Links and oversized files are turned away before anything is opened.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > ShareLinkHistory::largestRecord)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file may have grown since the size check, so the read has its own bound of 16,385 bytes.
    // Broken or cut JSON gives a null document, whose object is empty.
    return QJsonDocument::fromJson(file.read(ShareLinkHistory::largestRecord + 1)).object();
}

} // namespace

QString shareAccountKey(const QString& providerId, const QString& apiHost, const QByteArray& accessToken)
{
    // Without all three parts there is no key, and path() refuses an empty key, so nothing is
    // stored or found for it.
    if (providerId.isEmpty() || apiHost.isEmpty() || accessToken.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addHashField(hash, providerId.toUtf8());
    addHashField(hash, apiHost.toUtf8());
    addHashField(hash, accessToken);
    return QString::fromLatin1(hash.result().toHex());
}

ShareLinkHistory::ShareLinkHistory(QString directory)
    : m_recordDirectory(directory.isEmpty() ? defaultDirectory() : std::move(directory))
{
}

QString ShareLinkHistory::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/shared-links");
}

QString ShareLinkHistory::path(const QString& accountKey, const QByteArray& contentHash) const
{
    if (!isLowerHex(accountKey, 64) || contentHash.size() != 32)
        return {};
    // 64 ASCII digits plus 32 raw bytes make 96 bytes. Both lengths are fixed, so no separator is
    // needed to keep two pairs apart.
    const QByteArray name = QCryptographicHash::hash(QByteArray(accountKey.toLatin1() + contentHash), QCryptographicHash::Sha256).toHex();
    return QDir(m_recordDirectory).filePath(QString::fromLatin1(name) + QStringLiteral(".json"));
}

SharedLink ShareLinkHistory::read(const QString& accountKey, const QByteArray& contentHash) const
{
    const QString recordPath = path(accountKey, contentHash);
    if (recordPath.isEmpty() || QFileInfo(m_recordDirectory).isSymLink())
        return {};
    const QJsonObject record = readRecord(recordPath);
    // The record must name the same account and content as the request, so a file copied to
    // another record's name is not used. A record without a version reads as 0 and is refused.
    if (record.value(QLatin1String("version")).toInt(0) != 1
        || record.value(QLatin1String("account")).toString() != accountKey
        || recordContent(record) != contentHash)
        return {};
    // The link is checked again on the way out, since the file can have been edited after store()
    // checked it.
    const QUrl url(record.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    if (!PCloudProvider::isAllowedShareUrl(url))
        return {};
    return {url, record.value(QLatin1String("name")).toString(), record.value(QLatin1String("fileId")).toString()};
}

bool ShareLinkHistory::store(const QString& accountKey, const QByteArray& contentHash, const QUrl& link,
                             const QString& name, const QString& fileId, const QDateTime& created) const
{
    const QString recordPath = path(accountKey, contentHash);
    if (recordPath.isEmpty() || !PCloudProvider::isAllowedShareUrl(link)
        || QFileInfo(m_recordDirectory).isSymLink() || QFileInfo(recordPath).isSymLink())
        return false;
    // mkpath() also succeeds for an existing directory, whose permissions are then narrowed to the
    // owner.
    if (!QDir().mkpath(m_recordDirectory)
        || !QFile::setPermissions(m_recordDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;

    const QJsonObject record{
        {QStringLiteral("version"), 1},
        {QStringLiteral("account"), accountKey},
        {QStringLiteral("content"), QString::fromLatin1(contentHash.toHex())},
        {QStringLiteral("url"), QString::fromLatin1(link.toEncoded(QUrl::FullyEncoded))},
        {QStringLiteral("name"), name},
        {QStringLiteral("fileId"), fileId},
        {QStringLiteral("created"), created.toUTC().toString(Qt::ISODate)},
    };
    // Checked before writing, because readRecord() ignores anything above 16,384 bytes and such a
    // record could never be read back.
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
    if (bytes.size() > largestRecord)
        return false;

    QSaveFile file(recordPath);
    // The permissions are set before the first byte is written, so the content is never in a file
    // open to others. If any step fails, commit() does not happen and an older record stays in
    // place.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    prune();
    return true;
}

void ShareLinkHistory::prune() const
{
    const QDir directory(m_recordDirectory);
    // QDir::Time sorts by modification time with the newest first; the counting below depends on
    // it.
    const QFileInfoList entries = directory.entryInfoList({QStringLiteral("*.json")},
                                                          QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Time);
    int valid = 0;
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !isLowerHex(entry.completeBaseName(), 64))
            continue;
        const QJsonObject record = readRecord(entry.absoluteFilePath());
        if (record.value(QLatin1String("version")).toInt(0) != 1)
            continue;
        // Rebuilds the name from the record's own account and content. A file that lies under
        // another name was not written by store() and is neither counted nor removed.
        const QString expected = path(record.value(QLatin1String("account")).toString(), recordContent(record));
        if (expected.isEmpty() || QFileInfo(expected).absoluteFilePath() != entry.absoluteFilePath())
            continue;
        // With 2,049 valid records, only the last and therefore oldest one brings the count above
        // 2,048 and is deleted.
        if (++valid > keptRecords)
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace glimmora
