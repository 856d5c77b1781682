#pragma once

// One seek in flight per media player.
//
// Qt's GStreamer player waits, inside setPosition, until the pipeline has
// finished its previous state change: after a seek or a pause that means
// until the new picture has been handed to the video sink, which happens on
// the calling (GUI) thread. A seek made before that picture arrived so
// blocks the GUI thread until the sink gives up after 300 ms, and every
// other player whose picture waited for the GUI thread meanwhile ends its
// stream with "Internal data stream error". The gate holds such a seek back
// and makes the newest one once the awaited picture is there.
//
// On a loaded machine the pipeline now and then drops a seek made while it
// still settles after loading, or the first picture of a pause: the player
// reports the new position, but no picture comes. A seek whose picture did
// not come in time is made again, a few times, unless a newer one is held.

#include <QObject>
#include <QPointer>
#include <QTimer>

class QMediaPlayer;
class QVideoSink;
class QVideoFrame;

namespace glimmora {

class PlayerSeekGate : public QObject {
    Q_OBJECT
public:
    explicit PlayerSeekGate(QObject* parent = nullptr);

    // The player to seek and the sink its pictures arrive in; null detaches.
    void attach(QMediaPlayer* player, QVideoSink* sink);
    // Seeks now, or once the picture of the last seek or pause has arrived.
    void seek(qint64 positionMs);
    // The player was paused: its next picture is on the way. Should it not
    // come, a seek to `askMs` (when not negative) asks for it, as a seek
    // whose picture did not come is made again.
    void expectFrame(qint64 askMs = -1);
    // Forgets what is held and awaited (a new source, or none).
    void reset();

    bool awaitingFrame() const { return m_awaiting; }
    qint64 heldSeekMs() const { return m_heldMs; }
    // How many times the player was asked to seek.
    int seeksMade() const { return m_seeksMade; }
    // How long an awaited picture may take before the gate opens anyway.
    static constexpr int kFrameWaitMs = 1000;
    // How long after a seek, with no picture and no newer seek, it is made
    // again (kSeekRetries times at most). Well past kFrameWaitMs: a seek
    // made while a slow picture is still on its way costs the GUI thread
    // 300 ms and can end another player's stream.
    static constexpr int kRetryWaitMs = 3000;
    static constexpr int kSeekRetries = 2;

private:
    void frameArrived();
    void retry();
    void open();
    void ask(qint64 positionMs);

    QPointer<QMediaPlayer> m_player;
    QMetaObject::Connection m_frames;
    QTimer m_deadline;
    QTimer m_retry;
    quint64 m_serial = 0; // which seek or pause an arriving picture belongs to
    bool m_awaiting = false;
    qint64 m_heldMs = -1;
    qint64 m_seekMs = -1; // where the awaited picture is; -1: not to be asked for
    int m_retries = 0;
    int m_seeksMade = 0;
};

} // namespace glimmora
