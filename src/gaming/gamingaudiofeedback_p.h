/*
 * Reaches the private members through the friend declaration, to replace the timeout and the
 * playback start and to observe the player and the queue.
 */
#pragma once

#include "gaming/gamingaudiofeedback.h"

namespace glimmora {

// Test access to the cue player's watchdog and playback start.
class GamingAudioFeedbackProbe
{
public:
    // Applies from the next cue on; a running watchdog keeps its time.
    static void setTimeout(GamingAudioFeedback& feedback, int ms) { feedback.m_timeoutMs = ms; }
    static void setStartPlayback(GamingAudioFeedback& feedback,
                                 std::function<void(QMediaPlayer*, const QUrl&)> start)
    {
        feedback.m_startPlayback = std::move(start);
    }
    static QMediaPlayer* player(const GamingAudioFeedback& feedback) { return feedback.m_player; }
    static qsizetype queued(const GamingAudioFeedback& feedback) { return feedback.m_queue.size(); }
};

} // namespace glimmora
