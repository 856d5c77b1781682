#pragma once

#include <QObject>
#include <QString>

namespace glimmora {

// The open video's place in the archive: its entry, which of the project
// revisions handed to the archive it confirmed or refused, where the video
// was recorded, and the file the last export wrote; and the video on its way
// into the video editor, a recording among them. The state changes only
// through the transitions below; every change is announced by `changed`.
class VideoSession : public QObject
{
    Q_OBJECT

public:
    // A recording back from the capture service on its way into the video
    // editor: its file, the archive entry it was filed as (empty for none)
    // and where it was recorded. Empty once the editor took it or gave it up.
    struct Recording {
        QString path;
        QString entryId;
        QString application;
        QString website;

        // Whether `opened` is this recording.
        bool is(const QString& opened) const { return !path.isEmpty() && opened == path; }
        bool operator==(const Recording& other) const = default;
    };

    explicit VideoSession(QObject* parent = nullptr);

    // The archive entry that holds the video; empty when none does.
    QString archiveEntryId() const { return m_archiveEntryId; }
    // The newest project revision handed to the archive; never goes back.
    int archiveRevision() const { return m_archiveRevision; }
    // The newest revision the archive confirmed; -1 for none.
    int archivedRevision() const { return m_archivedRevision; }
    // The archive refused the newest revision (or the new entry).
    bool archiveSaveFailed() const { return m_archiveSaveFailed; }
    // The application and website the video was recorded of.
    QString application() const { return m_application; }
    QString website() const { return m_website; }
    // The file the last export wrote, until its edits reached the archive.
    QString exportedPath() const { return m_exportedPath; }
    // A video is on its way into the video editor: it reads the file.
    bool opening() const { return m_opening; }
    const Recording& pendingRecording() const { return m_pendingRecording; }

    // --- Transitions ----------------------------------------------------------

    // The video editor starts reading a video, or the open ended (it is
    // open, or it failed, or it was given up).
    void openingStarted();
    void openingEnded();
    // A recording came back at `path`, recorded of `application` and
    // `website`, on its way into the video editor.
    void recordingArrived(const QString& path, const QString& application, const QString& website);
    // The archive took the recording on its way as entry `entryId`.
    void recordingFiled(const QString& entryId);
    // Answers the recording on its way once and forgets it.
    Recording takePendingRecording();
    // A video was opened, recorded of `application` and `website` (empty
    // for a file of the user's); it has no entry yet.
    void opened(const QString& application, const QString& website);
    // The archive already holds the opened video: its stored state counts
    // as confirmed.
    void foundInArchive();
    // The video belongs to archive entry `entryId`: its stored project was
    // restored, or the archive took it as a new entry.
    void linked(const QString& entryId);
    // A new project revision goes to the archive; answers its number.
    int archiving();
    // The archive wrote `revision` of entry `id`. True when that is the
    // newest revision of the video's entry.
    bool archived(const QString& id, int revision);
    // The archive refused `revision` of entry `id`.
    void archiveFailed(const QString& id, int revision);
    // The archive refused the video as a new entry.
    void fileRefused();
    // An export wrote `path`; it is named once its edits are archived.
    void exported(const QString& path);
    // Answers the exported file once and forgets it.
    QString takeExportedPath();
    // The video's entry is gone, or the video was closed.
    void unlinked();

Q_SIGNALS:
    void changed();

private:
    auto snapshot() const;
    template<typename Change>
    void transition(Change change);

    QString m_archiveEntryId;
    int m_archiveRevision = 0;
    int m_archivedRevision = -1;
    bool m_archiveSaveFailed = false;
    QString m_application;
    QString m_website;
    QString m_exportedPath;
    bool m_opening = false;
    Recording m_pendingRecording;
};

} // namespace glimmora
