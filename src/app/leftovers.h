#pragma once

// What a crash of this program could leave behind, and what its next start
// does with it. While a work folder or a recording is in use, a record in
// the program's data folder names it and the process that owns it; the
// record goes when the work ends. A record whose owners have all ended
// (the program, and the recording helper that may outlive it to finish a
// recording) was left by a crash: the next start removes such work folders
// and offers such recordings.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace glimmora {

namespace leftovers {

// Where records are kept; nothing is recorded until it is set.
void setDirectory(const QString& directory);
QString directory();

// Removes the work folders of ended runs that are still what they were
// recorded as (a folder named ".glimmora-video-…" of this user, not a
// link); returns how many went.
int removeStaleWorkFolders();

struct InterruptedRecording
{
    QString target;  // the recording's file, finished when it holds anything
    QString partial; // else a kept partial file that holds anything, or empty
};
// The recordings of ended runs that were never delivered; their records go.
QList<InterruptedRecording> takeInterruptedRecordings();

} // namespace leftovers

// One record while the work it names is in use; the destructor drops it.
class LeftoverRecord
{
public:
    enum class Kind { WorkFolder, Recording };

    LeftoverRecord() = default;
    LeftoverRecord(Kind kind, const QString& path);
    ~LeftoverRecord();
    LeftoverRecord(LeftoverRecord&& other) noexcept;
    LeftoverRecord& operator=(LeftoverRecord&& other) noexcept;
    LeftoverRecord(const LeftoverRecord&) = delete;
    LeftoverRecord& operator=(const LeftoverRecord&) = delete;

    bool isActive() const { return !m_file.isEmpty(); }
    // A helper that may outlive the program to finish the work; the work is
    // not stale while it runs.
    void setHelper(qint64 pid);
    void release();

private:
    QString m_file;
    Kind m_kind = Kind::WorkFolder;
    QString m_path;
};

// A temporary work folder that a crash cannot leave behind for good: it is
// recorded while it exists, and the next start removes it.
class RecordedTemporaryDir : public QTemporaryDir
{
public:
    explicit RecordedTemporaryDir(const QString& templatePath);
    ~RecordedTemporaryDir();

private:
    LeftoverRecord m_record;
};

} // namespace glimmora
