#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QAudioOutput;
class QMediaPlayer;

namespace glimmora {

// True when `path` is a sound the user may choose for a cue: absolute, a
// readable file (or a link to one) of 1 byte to 2 MiB, suffix mp3 or wav.
bool replaySoundFileIsUsable(const QString& path);

// Registers the built-in cue sounds; once per process.
void initializeGamingAudioResources();

// Plays the replay recorder's cues while the user is in a game: when a clip
// save begins and when the clip is safely in the archive. Each cue is the
// user's own sound for the profile or the built-in announcement in the
// interface language. Cues play one after another, each through a fresh
// player, and none plays longer than five seconds.
class GamingAudioFeedback : public QObject
{
    Q_OBJECT

public:
    enum Cue { SaveStarted = 0, SaveCompleted = 1 };
    Q_ENUM(Cue)

    struct PendingCue
    {
        Cue cue = SaveStarted;
        QUrl source;
    };

    explicit GamingAudioFeedback(QObject* parent = nullptr);
    ~GamingAudioFeedback() override;

    void playSaveStarted(bool blackbox);
    void playSaveCompleted(bool blackbox);
    void enqueue(Cue cue, bool blackbox);
    void shutdown();

    // The built-in announcement of `cue` for `language`, or for the
    // manifest's fallback language; empty when there is none.
    static QUrl sourceFor(Cue cue, const QString& language);

Q_SIGNALS:
    void cueStarted(glimmora::GamingAudioFeedback::Cue cue, const QUrl& source);
    void cueFinished(glimmora::GamingAudioFeedback::Cue cue, bool completed);

private:
    friend class GamingAudioFeedbackProbe;
    void scheduleNext();
    void startNext();
    void finishCue(quint64 id, bool completed);
    // Stops the current player and lets it go: at once, or on a later turn.
    void retirePlayer(bool now);

    QAudioOutput* m_output = nullptr;
    QPointer<QMediaPlayer> m_player;
    QList<PendingCue> m_queue;
    std::optional<PendingCue> m_current;
    QTimer m_watchdog;
    quint64 m_cueId = 0;
    bool m_scheduled = false;
    bool m_stopped = false;
    int m_timeoutMs = 5000;
    std::function<void(QMediaPlayer*, const QUrl&)> m_startPlayback;
};

} // namespace glimmora
