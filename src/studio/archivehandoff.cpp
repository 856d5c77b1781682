/*
 * Remembers what is on its way to the archive until a report or the window picks it up. Entry ids
 * wait in two sets and leave them with their first report, while a waiting close or removal is
 * handed out once and reset in the same step. Bursts of storage changes are folded into one signal
 * through a zero timer.
 */
#include "studio/archivehandoff.h"

#include <QTimer>

#include <utility>

namespace glimmora {

ArchiveHandOff::ArchiveHandOff(QObject* parent)
    : QObject(parent)
{
}

QString ArchiveHandOff::savedNotice(const QString& id) const
{
    return id == m_savedNoticeEntryId ? m_savedNoticeMessage : QString();
}

void ArchiveHandOff::captureTaken(const QString& entryId, const QString& message)
{
    m_savedNoticeMessage = message;
    m_savedNoticeEntryId = entryId;
}

void ArchiveHandOff::filedByHand(const QString& entryId)
{
    // Only the id moves: the message stays, and the entry that had it before no longer gets it.
    m_savedNoticeEntryId = entryId;
}

void ArchiveHandOff::clipboardCaptureFiled(const QString& entryId)
{
    m_clipboardCaptures.insert(entryId);
}

void ArchiveHandOff::frameFiled(const QString& entryId)
{
    m_pendingFrames.insert(entryId);
}

bool ArchiveHandOff::clipboardCaptureReported(const QString& id)
{
    // QSet::remove is true only if the id was there, so a second report on the same entry gives
    // false.
    return m_clipboardCaptures.remove(id);
}

bool ArchiveHandOff::frameReported(const QString& id)
{
    return m_pendingFrames.remove(id);
}

void ArchiveHandOff::addingVideo(VideoAdd who)
{
    m_videoAdding = who;
}

void ArchiveHandOff::videoAddReturned()
{
    m_videoAdding = VideoAdd::None;
}

void ArchiveHandOff::removalAsked(const Removal& removal)
{
    m_removal = removal;
    m_removalPending = true;
}

ArchiveHandOff::Removal ArchiveHandOff::takeRemoval()
{
    m_removalPending = false;
    // Leaves empty ids and revision -1 behind, so a copy taken from removal() earlier is the only
    // other trace.
    return std::exchange(m_removal, Removal());
}

void ArchiveHandOff::closeWaitsForArchive()
{
    m_closeDeferred = true;
}

bool ArchiveHandOff::deferredCloseDue()
{
    return std::exchange(m_closeDeferred, false);
}

void ArchiveHandOff::storageChanged()
{
    // One save reports itself several times in one turn of the event loop;
    // one listing of the archive answers them all.
    if (m_storageRefreshPending)
        return;
    m_storageRefreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so that a change made by a receiver schedules another refresh
        // instead of being swallowed.
        m_storageRefreshPending = false;
        Q_EMIT storageRefreshDue();
    });
}

} // namespace glimmora

#include "moc_archivehandoff.cpp"
