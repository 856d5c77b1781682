#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace glimmora {

// What the editor window handed to the archive besides the open document
// and the open video, and whose report goes elsewhere: captures that went
// to the clipboard (their failure tells the quick-tool panel), frames taken
// from the video (they have a report of their own), the capture note that
// goes with the confirmation of a capture's entry, a video entry being
// added right now (a refusal arrives during the call, under an id the
// window does not hold yet), a close and a removal of the document that
// wait until the archive is idle, and the one refresh of the storage line
// that answers a burst of reports.
// The window does each step's work; this keeps what is on its way.
class ArchiveHandOff : public QObject
{
    Q_OBJECT

public:
    // Who is adding a video entry right now.
    enum class VideoAdd { None, OpenVideo, Recording };
    Q_ENUM(VideoAdd)

    // The document the user asked to remove: its archive entry (empty for
    // none), id and revision then. It goes only if it is still that one.
    struct Removal {
        QString entryId;
        QString documentId;
        int revision = -1;
    };

    explicit ArchiveHandOff(QObject* parent = nullptr);

    VideoAdd videoAdding() const { return m_videoAdding; }
    // The note of the capture filed as `id`, for the archive's confirmation
    // of that entry; empty when the entry is no such capture or it has none.
    QString savedNotice(const QString& id) const;
    // Entry `id` is a capture that went to the clipboard, not yet reported on.
    bool isClipboardCapture(const QString& id) const { return m_clipboardCaptures.contains(id); }
    // Entry `id` is a frame taken from the video, not yet reported on.
    bool isPendingFrame(const QString& id) const { return m_pendingFrames.contains(id); }
    // Some frame taken from the video is not yet reported on.
    bool framesPending() const { return !m_pendingFrames.isEmpty(); }
    // A close waits until the archive is idle.
    bool closeDeferred() const { return m_closeDeferred; }
    // A removal of the document was asked for and has not gone ahead yet:
    // it waits for the archive to write the entry's edits.
    bool removalPending() const { return m_removalPending; }
    const Removal& removal() const { return m_removal; }
    // A refresh of the storage line is due in the next turn of the event
    // loop.
    bool storageRefreshPending() const { return m_storageRefreshPending; }

    // --- Transitions -------------------------------------------------------------

    // A capture became the document, filed as `entryId` (empty for none),
    // with the capture service's note `message` for the confirmation.
    void captureTaken(const QString& entryId, const QString& message);
    // The open image was filed by hand as `entryId`: the note of the
    // capture taken last goes with its confirmation.
    void filedByHand(const QString& entryId);
    // A capture that went to the clipboard was filed as `entryId`.
    void clipboardCaptureFiled(const QString& entryId);
    // A frame taken from the video was filed as `entryId`.
    void frameFiled(const QString& entryId);
    // The archive reported on entry `id`, saved or refused. True when it was
    // a capture that went to the clipboard, reported on now.
    bool clipboardCaptureReported(const QString& id);
    // Likewise, true when it was a frame taken from the video.
    bool frameReported(const QString& id);
    // The archive is asked to add a video entry for `who`; until
    // videoAddReturned, a refusal belongs to that video.
    void addingVideo(VideoAdd who);
    void videoAddReturned();
    // A close waits until the archive is idle.
    void closeWaitsForArchive();
    // The removal of the document is asked for.
    void removalAsked(const Removal& removal);
    // The removal goes ahead now: answers it once and forgets it.
    Removal takeRemoval();
    // The archive went idle with nothing else to finish first. True, once,
    // when a close waited for it.
    bool deferredCloseDue();
    // What the archive holds or does changed: the storage line is refreshed
    // once in the next turn of the event loop, however often this comes
    // before then.
    void storageChanged();

Q_SIGNALS:
    // The storage line should show the archive as it is now.
    void storageRefreshDue();

private:
    VideoAdd m_videoAdding = VideoAdd::None;
    QString m_savedNoticeEntryId;
    QString m_savedNoticeMessage;
    QSet<QString> m_clipboardCaptures;
    QSet<QString> m_pendingFrames;
    bool m_closeDeferred = false;
    bool m_removalPending = false;
    Removal m_removal;
    bool m_storageRefreshPending = false;
};

} // namespace glimmora
