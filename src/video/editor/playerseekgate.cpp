#include "video/editor/playerseekgate_p.h"

#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

namespace glimmora {

PlayerSeekGate::PlayerSeekGate(QObject* parent)
    : QObject(parent)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kFrameWaitMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] { open(); });
}

void PlayerSeekGate::attach(QMediaPlayer* player, QVideoSink* sink)
{
    reset();
    disconnect(m_frames);
    m_player = player;
    if (sink)
        m_frames = connect(sink, &QVideoSink::videoFrameChanged, this, [this] { frameArrived(); });
}

void PlayerSeekGate::seek(qint64 positionMs)
{
    if (!m_player)
        return;
    if (m_awaiting) {
        m_heldMs = positionMs;
        return;
    }
    m_awaiting = true;
    ++m_serial;
    m_deadline.start();
    m_player->setPosition(positionMs);
}

void PlayerSeekGate::expectFrame()
{
    if (!m_player || m_awaiting)
        return;
    m_awaiting = true;
    ++m_serial;
    m_deadline.start();
}

void PlayerSeekGate::reset()
{
    ++m_serial;
    m_deadline.stop();
    m_awaiting = false;
    m_heldMs = -1;
}

void PlayerSeekGate::frameArrived()
{
    if (!m_awaiting)
        return;
    // The sink is still handing this picture over; a seek made from within
    // that would wait for it. The held seek goes out right after.
    m_deadline.stop();
    const quint64 serial = m_serial;
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial == m_serial)
                open();
        },
        Qt::QueuedConnection);
}

void PlayerSeekGate::open()
{
    m_deadline.stop();
    m_awaiting = false;
    if (m_heldMs < 0)
        return;
    const qint64 held = m_heldMs;
    m_heldMs = -1;
    seek(held);
}

} // namespace glimmora
