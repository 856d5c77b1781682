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
    // The player was paused while playing: its next picture is on the way.
    void expectFrame();
    // Forgets what is held and awaited (a new source, or none).
    void reset();

    bool awaitingFrame() const { return m_awaiting; }
    qint64 heldSeekMs() const { return m_heldMs; }
    // How long an awaited picture may take before the gate opens anyway.
    static constexpr int kFrameWaitMs = 1000;

private:
    void frameArrived();
    void open();

    QPointer<QMediaPlayer> m_player;
    QMetaObject::Connection m_frames;
    QTimer m_deadline;
    quint64 m_serial = 0; // which seek or pause an arriving picture belongs to
    bool m_awaiting = false;
    qint64 m_heldMs = -1;
};

} // namespace glimmora
