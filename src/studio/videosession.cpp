/*
 * Keeps the open video's archive state and announces changes to it. Each setter passes its
 * assignments to transition, which compares snapshots and emits changed at most once. archiving
 * numbers every revision handed out, and the archive's answers are matched by entry and number, so
 * late ones cannot pass for the newest.
 */
#include "studio/videosession.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace glimmora {

VideoSession::VideoSession(QObject* parent)
    : QObject(parent)
{
}

// A new field must be added here too, or changes to it are not announced. The deduced return type
// requires this definition to stand before its use in transition.
auto VideoSession::snapshot() const
{
    return std::make_tuple(m_archiveEntryId, m_archiveRevision, m_archivedRevision, m_archiveSaveFailed,
                           m_application, m_website, m_exportedPath, m_opening, m_pendingRecording);
}

// Emits after all assignments, so receivers see the finished state.
template<typename Change>
void VideoSession::transition(Change change)
{
    const auto before = snapshot();
    change();
    if (snapshot() != before)
        Q_EMIT changed();
}

void VideoSession::openingStarted()
{
    transition([this] { m_opening = true; });
}

void VideoSession::openingEnded()
{
    transition([this] { m_opening = false; });
}

void VideoSession::recordingArrived(const QString& path, const QString& application, const QString& website)
{
    transition([&] { m_pendingRecording = {path, QString(), application, website}; });
}

void VideoSession::recordingFiled(const QString& entryId)
{
    transition([&] { m_pendingRecording.entryId = entryId; });
}

VideoSession::Recording VideoSession::takePendingRecording()
{
    Recording recording;
    // Already emptied when changed goes out, so a receiver that takes it again gets an empty
    // recording.
    transition([&] { recording = std::exchange(m_pendingRecording, Recording()); });
    return recording;
}

void VideoSession::opened(const QString& application, const QString& website)
{
    // The revision counter keeps running: after revision 5 of the last video, the next one handed
    // out is 6.
    transition([&] {
        m_archiveEntryId.clear();
        m_archivedRevision = -1;
        m_archiveSaveFailed = false;
        m_application = application;
        m_website = website;
    });
}

void VideoSession::foundInArchive()
{
    transition([this] { m_archivedRevision = m_archiveRevision; });
}

void VideoSession::linked(const QString& entryId)
{
    transition([&] { m_archiveEntryId = entryId; });
}

int VideoSession::archiving()
{
    transition([this] {
        ++m_archiveRevision;
        m_archiveSaveFailed = false;
    });
    return m_archiveRevision;
}

bool VideoSession::archived(const QString& id, int revision)
{
    bool newest = false;
    transition([&] {
        // Leaves only the lambda. The empty test matters because an unlinked video has an empty
        // entry id as well.
        if (id.isEmpty() || id != m_archiveEntryId)
            return;
        // Answers may come out of order: with 4 as the newest, an answer for 3 is noted but
        // returns false, and after 4 it changes nothing.
        m_archivedRevision = std::max(m_archivedRevision, revision);
        if (revision == m_archiveRevision) {
            m_archiveSaveFailed = false;
            newest = true;
        }
    });
    return newest;
}

void VideoSession::archiveFailed(const QString& id, int revision)
{
    transition([&] {
        // A refused older revision does not count, since a newer one has been handed out.
        if (!id.isEmpty() && id == m_archiveEntryId && revision == m_archiveRevision)
            m_archiveSaveFailed = true;
    });
}

void VideoSession::fileRefused()
{
    transition([this] { m_archiveSaveFailed = true; });
}

void VideoSession::exported(const QString& path)
{
    transition([&] { m_exportedPath = path; });
}

QString VideoSession::takeExportedPath()
{
    QString path;
    transition([&] { path = std::exchange(m_exportedPath, QString()); });
    return path;
}

void VideoSession::unlinked()
{
    transition([this] { m_archiveEntryId.clear(); });
}

} // namespace glimmora

#include "moc_videosession.cpp"
