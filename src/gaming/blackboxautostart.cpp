/*
 * Keeps trying to start the saved blackbox until that is done, needless or cancelled. The
 * constructor only decides whether a start is pending; begin() runs the timer and queues an
 * attempt, and arm() can make a start pending later. Each tick attempts first and, if the start is
 * still pending, counts itself, slows the timer when due and refreshes the controller now and
 * then. Every ending passes through settle(), which stops the timer and keeps arm() from reviving
 * it.
 */
#include "gaming/blackboxautostart.h"

#include "app/settings.h"
#include "app/settingskeys.h"
#include "gaming/gamingcontroller.h"
#include "gaming/gamingpanel.h"
#include "gaming/replaysession.h"

#include <QApplication>

namespace glimmora {

namespace {

constexpr int retryMs = 2000;
constexpr int slowRetryMs = 60000;
// Ticks at the quick pace before the retries slow down: two minutes.
constexpr int quickTicks = 59;
constexpr int refreshEvery = 5;

} // namespace

BlackboxAutostart::BlackboxAutostart(ReplaySession& session, std::function<bool()> editorBlocked, bool wanted,
                                     bool loginStart, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_editorBlocked(std::move(editorBlocked))
    , m_wanted(wanted)
    , m_pending(wanted && loginStart)
{
    m_timer.setInterval(retryMs);
    connect(&m_timer, &QTimer::timeout, this, &BlackboxAutostart::tick);
}

BlackboxAutostart::~BlackboxAutostart() = default;

void BlackboxAutostart::begin()
{
    if (!m_pending)
        return;
    m_timer.start();
    // The timer's first tick comes only after 2 s; this attempt runs as soon as control is back in
    // the event loop.
    QTimer::singleShot(0, this, &BlackboxAutostart::attempt);
}

void BlackboxAutostart::arm()
{
    if (!m_wanted || m_settled || m_pending)
        return;
    m_pending = true;
    begin();
}

bool BlackboxAutostart::blocked() const
{
    // An empty function counts as not blocked; calling it would throw.
    return (m_editorBlocked && m_editorBlocked()) || QApplication::activeModalWidget() != nullptr;
}

void BlackboxAutostart::attempt()
{
    if (!m_pending)
        return;
    GamingController& controller = m_session.controller;
    if (controller.active()) {
        settle();
        return;
    }
    if (blocked() || !controller.available())
        return;
    const QString refusal = controller.mediaOptionsError(GamingPanel::savedBlackboxMedia(controller.capabilities()));
    if (!refusal.isEmpty()) {
        // Stays pending: the devices may still appear. The user learns once
        // why nothing starts.
        if (!m_refusalTold) {
            // Set before the signal, so that a receiver leading back into attempt() does not cause
            // a second message.
            m_refusalTold = true;
            Q_EMIT optionsRefused(refusal);
        }
        return;
    }
    // Settled before the start, so that signals raised by it find nothing pending and cannot start
    // a second time.
    settle();
    GamingPanel::startSavedBlackbox(m_session);
}

void BlackboxAutostart::tick()
{
    attempt();
    if (!m_pending)
        return;
    ++m_attempts;
    // Tick 60 is the first above 59: it comes after 60 × 2 s = 120 s and sets the slow pace.
    if (m_attempts > quickTicks && m_timer.interval() < slowRetryMs)
        m_timer.setInterval(slowRetryMs);
    // At the quick pace every fifth tick refreshes, thus every 10 s; at the slow pace each tick
    // does. The refresh follows the attempt, so its findings serve the next one.
    if (m_attempts % refreshEvery == 0 || m_timer.interval() == slowRetryMs) {
        GamingController& controller = m_session.controller;
        if (!controller.active() && !blocked())
            controller.refresh();
    }
}

void BlackboxAutostart::cancel()
{
    settle();
}

void BlackboxAutostart::reloadSettings()
{
    if (!readSetting(keys::blackboxAutostart))
        cancel();
}

void BlackboxAutostart::settle()
{
    m_pending = false;
    m_settled = true;
    m_timer.stop();
}

} // namespace glimmora

#include "moc_blackboxautostart.cpp"
