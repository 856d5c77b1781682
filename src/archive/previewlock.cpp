/*
 * Pairs one mutex with a stop flag; the guard raises the flag before waiting for the mutex.
 */
#include "archive/previewlock.h"

namespace glimmora::archive {

QMutex& previewMutex()
{
    static QMutex mutex;
    return mutex;
}

std::atomic_bool& previewStop()
{
    static std::atomic_bool stop{false};
    return stop;
}

PreviewLockGuard::PreviewLockGuard()
{
    previewStop().store(true);
    previewMutex().lock();
}

PreviewLockGuard::~PreviewLockGuard()
{
    release();
}

void PreviewLockGuard::release()
{
    // Lets the destructor follow an explicit release() without unlocking twice.
    if (!m_held)
        return;
    m_held = false;
    previewStop().store(false);
    previewMutex().unlock();
}

} // namespace glimmora::archive
