#pragma once

#include "document/documentstate.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

template <typename T>
class QFutureWatcher;

namespace glimmora {

// One listed entry of the capture archive, as it was on disk when listed.
struct CaptureArchiveEntry {
    enum Kind : int { Image = 0, Video = 1 };

    QString id;
    QDateTime created;          // from the id, UTC
    QString label;
    QString path;               // the file that opens the entry
    QString thumbnailPath;      // empty: none that may be read
    int kind = Image;
    QString mediaPath;          // video: equal to `path`
    qint64 durationMs = 0;
    qint64 storageBytes = 0;
    QString videoProjectPath;   // video: "project.json" (need not exist)
    QStringList tags;
    QString application;
    QString website;
    bool stepCapture = false;
};

// The private store of archived image projects and screen videos. Lives on
// the GUI thread. Writes are queued per entry and written one at a time on
// the global thread pool; callers number their edits of one entry with
// increasing revisions and never wait: the outcome arrives as `saved` or
// `failed`. Reads re-list the directory on every call and trust nothing
// they find there. One store per root directory: the store holds a lock in
// its root, and a second store of the same root (in this process or
// another) refuses to open, reporting why in lastError, every read empty
// and every write failed.
class CaptureArchive : public QObject {
    Q_OBJECT

public:
    struct Job {
        enum Kind : int { Image = 0, AddVideo = 1, UpdateVideo = 2 };

        QString id;
        DocumentState document;
        int revision = 0;
        int kind = Image;
        QString sourceVideoPath;
        QImage thumbnail;
        qint64 durationMs = 0;  // -1 in an update keeps the stored length
        QJsonObject project;
        QString label;
        QString application;
        QString website;
    };

    struct Result {
        QString error; // empty: written
    };

    // "archive" in the application data directory.
    static QString defaultRoot();

    explicit CaptureArchive(const QString& root = defaultRoot(), QObject* parent = nullptr);
    ~CaptureArchive() override;

    QString root() const { return m_root; }
    QString lastError() const { return m_lastError; }

    // Write side; every request returns at once.
    QString createEntry(const DocumentState& document, int revision,
                        const QString& application = {}, const QString& website = {});
    void updateEntry(const QString& id, const DocumentState& document, int revision,
                     const QString& application = {}, const QString& website = {});
    QString addVideo(const QString& sourceVideoPath, const QImage& thumbnail, qint64 durationMs,
                     const QJsonObject& project, int revision, const QString& label,
                     const QString& application = {}, const QString& website = {},
                     const QString& id = {});
    void updateVideoProject(const QString& id, const QJsonObject& project, int revision,
                            const QImage& thumbnail = {}, const QString& application = {},
                            const QString& website = {}, qint64 durationMs = -1);
    bool isBusy() const;

    // Read side.
    QList<CaptureArchiveEntry> entries() const; // newest first
    QString projectPath(const QString& id) const;
    QString entryIdForPath(const QString& path) const;
    QString videoPath(const QString& id) const;
    QString videoProjectPath(const QString& id) const;
    QJsonObject videoProject(const QString& id, QString* error = nullptr) const;

    // Deletes one idle entry; false with the message in `*error`.
    bool removeEntry(const QString& id, QString* error);

    // Replaces the tags of every entry in `ids` by `tags` (normalised) in
    // its library metadata, at once and outside the write queue; the other
    // members of the metadata stay. Nothing is written unless every entry
    // can take the list; false with the message in `*error`.
    bool setTags(const QStringList& ids, const QStringList& tags, QString* error);
    // Gives every entry of `tagsById` its own list (normalised) the same
    // way. Every entry is checked before the first file is written: an
    // entry that cannot take its list writes nothing and is named in
    // `*refusedId`. Should a write fail after others were made, `*written`
    // holds the ids whose tags did change.
    bool setEntryTags(const QMap<QString, QStringList>& tagsById, QString* error, QString* refusedId = nullptr,
                      QStringList* written = nullptr);

    // Writes one job into `root`; touches nothing but the file system.
    static Result writeEntry(QString root, Job job);

Q_SIGNALS:
    void saved(const QString& id, int revision);
    void failed(const QString& id, int revision, const QString& error);
    void idleChanged(bool idle);
    void entriesChanged();
    void entryRemoved(const QString& id);
    // The entry was saved (see `saved`), but something around it was not,
    // such as the note of the application and web site it came from.
    void saveWarning(const QString& id, int revision, const QString& message);

private:
    friend class CaptureArchiveProbe;
    void waitForLeftovers() const;
    // The root may be read and written: it is safe and this store holds it.
    bool usable() const;
    // True (after failing the request) when another store holds the root.
    bool refuseInUse(const QString& id, int revision);
    void enqueue(Job job);
    void startNext();
    void finishJob(const QString& id, int revision, const QString& application,
                   const QString& website);
    bool recordOrigin(const QString& id, const QString& application, const QString& website) const;
    bool removeVideo(const QString& id, const QJsonObject& manifest, QString* error);
    bool removeImage(const QString& id, QString* error);
    static void clearLeftovers(const QString& root, const QStringList& leftovers);

    QString m_root;
    QString m_lastError;
    QString m_inUse;        // why the root was refused: another store holds it
    int m_lockFd = -1;
    mutable QFuture<void> m_clearing;
    QSet<QString> m_knownIds;
    QSet<QString> m_videoIds;
    QHash<QString, int> m_revisions;
    QHash<QString, Job> m_pendingJobs;
    QStringList m_queue;
    QString m_runningId;
    QFutureWatcher<Result>* m_watcher = nullptr;
    bool m_startScheduled = false;
    bool m_closing = false;
};

} // namespace glimmora
