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
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryWaitMs);
    connect(&m_retry, &QTimer::timeout, this, [this] { retry(); });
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
    m_seekMs = positionMs;
    m_retries = 0;
    ask(positionMs);
}

void PlayerSeekGate::ask(qint64 positionMs)
{
    m_awaiting = true;
    ++m_serial;
    m_deadline.start();
    m_retry.start();
    ++m_seeksMade;
    m_player->setPosition(positionMs);
}

void PlayerSeekGate::expectFrame(qint64 askMs)
{
    if (!m_player || m_awaiting)
        return;
    m_awaiting = true;
    m_seekMs = askMs;
    m_retries = 0;
    ++m_serial;
    m_deadline.start();
    if (askMs >= 0)
        m_retry.start();
}

void PlayerSeekGate::reset()
{
    ++m_serial;
    m_deadline.stop();
    m_retry.stop();
    m_awaiting = false;
    m_heldMs = -1;
    m_seekMs = -1;
}

void PlayerSeekGate::frameArrived()
{
    // Whatever picture came, the player answers: nothing is asked again.
    m_retry.stop();
    m_seekMs = -1;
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

void PlayerSeekGate::retry()
{
    if (!m_player || m_seekMs < 0 || m_awaiting || m_heldMs >= 0 || m_retries >= kSeekRetries)
        return;
    // The player takes a seek to where it believes it is for done, so the
    // first retry goes a millisecond aside, the next back to the very
    // position. Seeks are asked a millisecond into the picture they want (a
    // paused start at 0, into the first), so one aside still finds it.
    ++m_retries;
    const qint64 aside = m_seekMs > 0 ? m_seekMs - 1 : m_seekMs + 1;
    ask(m_retries % 2 == 1 ? aside : m_seekMs);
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

#include "moc_playerseekgate_p.cpp"
