#pragma once

#include <QMutex>

#include <atomic>

// One process-wide lock between deleting archive entries (GUI thread) and the
// archive preview job (its own thread), which reads archive files. A preview
// job holds the mutex from its start to its end and gives up at its next
// check point while the stop flag is set; a removal sets the flag, then waits
// for the mutex, and clears the flag before it unlocks.
namespace glimmora::archive {

QMutex& previewMutex();
std::atomic_bool& previewStop();

// Holds the preview lock for a removal: stop flag set, mutex locked; on
// release (or destruction) the flag is cleared first, then the mutex unlocked.
class PreviewLockGuard {
public:
    PreviewLockGuard();
    ~PreviewLockGuard();
    void release();

    PreviewLockGuard(const PreviewLockGuard&) = delete;
    PreviewLockGuard& operator=(const PreviewLockGuard&) = delete;

private:
    bool m_held = true;
};

} // namespace glimmora::archive
