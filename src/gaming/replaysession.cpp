/*
 * Swaps a running blackbox for a game session and back: start parks the request and stops the
 * controller, and the idle signal then leads to continueAfterStop, which launches the parked
 * request or asks for the blackbox again.
 */
#include "gaming/replaysession.h"

#include "gaming/gamingcontroller.h"

#include <QTimer>

namespace glimmora {

ReplaySession::ReplaySession(GamingController& controller, QObject* parent)
    : QObject(parent)
    , controller(controller)
{
    connect(&controller, &GamingController::activeChanged, this, [this](bool active) {
        // The controller finishes the handler that made it idle first.
        if (!active)
            QTimer::singleShot(0, this, &ReplaySession::continueAfterStop);
    });
}

ReplaySession::~ReplaySession() = default;

void ReplaySession::start(int minutes, QString shortcut, GamingRecordingOptions options)
{
    if (!controller.active()) {
        m_shutDown = false;
        controller.start(minutes, shortcut, options);
        return;
    }
    if (options.blackbox || !controller.blackbox || m_pending)
        return;
    m_pending = Request{minutes, std::move(shortcut), std::move(options)};
    resumeAfterStop = true;
    controller.stop();
}

void ReplaySession::continueAfterStop()
{
    if (controller.active() || m_shutDown)
        return;
    if (m_pending) {
        const Request request = std::move(*m_pending);
        // A moved-from optional still holds a value, so without the reset later swaps would be
        // refused.
        m_pending.reset();
        controller.start(request.minutes, request.shortcut, request.options);
        // A game that got going leaves resumeAfterStop set for its own end; if the start failed,
        // the blackbox is asked for at once.
        if (controller.active())
            return;
    }
    if (resumeAfterStop) {
        resumeAfterStop = false;
        Q_EMIT resumeBlackbox();
    }
}

void ReplaySession::shutdown()
{
    m_shutDown = true;
    m_pending.reset();
    resumeAfterStop = false;
    controller.stop();
}

} // namespace glimmora

#include "moc_replaysession.cpp"
