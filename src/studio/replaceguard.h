#pragma once

#include <functional>
#include <utility>

namespace glimmora {

// Where the unsaved-changes guard stands that runs before the image document
// is replaced (or the window closes): its question is open, the save it asked
// for runs, or the replacement waits until the archive has written the
// current entry's edits and then asks again. While the question or the wait
// is open, the window starts nothing that would replace the document or ask
// something else. The window asks and saves; this keeps the state between.
class ReplaceGuard
{
public:
    // The question, or the wait for the archive, is open.
    bool open() const { return m_open; }
    // The save runs because the question asked for it.
    bool saving() const { return m_saving; }
    // A replacement waits for the archive to become idle.
    bool waitingForArchive() const { return bool(m_continuation); }

    // --- Transitions -------------------------------------------------------------

    // The question opens; answers whether the guard was open before, for
    // questionClosed.
    bool questionOpened() { return std::exchange(m_open, true); }
    // The question was answered: the guard is open again only if it was
    // before.
    void questionClosed(bool wasOpen) { m_open = wasOpen; }
    // The answer asked for a save; answers whether one ran before, for
    // savingEnded.
    bool savingStarted() { return std::exchange(m_saving, true); }
    void savingEnded(bool wasSaving) { m_saving = wasSaving; }
    // The replacement waits for the archive; `continuation` asks again.
    void waitForArchive(std::function<void()> continuation)
    {
        m_continuation = std::move(continuation);
        m_open = true;
    }
    // The archive became idle: answers the waiting replacement's
    // continuation once, and the guard closes. Empty when none waited.
    std::function<void()> archiveIdle()
    {
        if (!m_continuation)
            return {};
        m_open = false;
        return std::exchange(m_continuation, {});
    }

private:
    bool m_open = false;
    bool m_saving = false;
    std::function<void()> m_continuation;
};

} // namespace glimmora
