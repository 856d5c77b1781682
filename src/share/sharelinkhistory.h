#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace glimmora {

// A reusable link read back from a record; an empty URL means none.
struct SharedLink
{
    QUrl url;
    QString name;
    QString fileId;
};

// Names the connected account and its current sign-in without revealing
// the token: 64 lower-case hex digits, empty when any part is empty. A new
// sign-in gives a new token and so a new key.
QString shareAccountKey(const QString& providerId, const QString& apiHost, const QByteArray& accessToken);

// The local records of links created earlier, one small JSON file per
// account and shared content, so an unchanged capture reuses its link.
// Records hold no token. Nothing here reports an error: a record that
// cannot be read or written just means a new upload.
class ShareLinkHistory
{
public:
    static constexpr qsizetype largestRecord = 16384;
    static constexpr int keptRecords = 2048;

    // An empty directory means the default one.
    explicit ShareLinkHistory(QString directory = {});

    // The application's local data location followed by "/shared-links".
    static QString defaultDirectory();
    const QString& directory() const { return m_recordDirectory; }

    // Empty unless the key is 64 lower-case hex digits and the content
    // hash 32 bytes.
    QString path(const QString& accountKey, const QByteArray& contentHash) const;

    // The sound record of this account and content, or an empty link.
    SharedLink read(const QString& accountKey, const QByteArray& contentHash) const;

    // Writes (or replaces) the record atomically, file 0600 in a 0700
    // directory, then prunes. True when the record was saved.
    bool store(const QString& accountKey, const QByteArray& contentHash, const QUrl& link,
               const QString& name, const QString& fileId,
               const QDateTime& created = QDateTime::currentDateTimeUtc()) const;

    // Keeps the newest 2,048 valid records; everything else is left alone.
    void prune() const;

private:
    QString m_recordDirectory;
};

} // namespace glimmora
