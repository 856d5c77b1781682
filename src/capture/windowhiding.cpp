/*
 * Hides a group of widgets and runs a callback once none is left to hide. hide() hides directly
 * what it can and puts the other windows into m_waiting with an event filter on each. From there
 * either eventFilter() or the m_bound timer calls hideNow(), and finishIfDone() ends the wait. An
 * empty m_waiting means the work is over: the hider then deletes itself.
 */
#include "capture/windowhiding_p.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace glimmora {

namespace {

// A compositor that shows the window answers within a frame or two.
constexpr int updateWaitMs = 250;

} // namespace

BetweenFramesHider* BetweenFramesHider::hide(const QList<QWidget*>& windows, QObject* parent,
                                             std::function<void()> hidden)
{
    const bool wayland = QGuiApplication::platformName().startsWith("wayland"_L1);
    auto* hider = new BetweenFramesHider(std::move(hidden), parent);
    for (QWidget* window : windows) {
        if (!window || !window->isVisible())
            continue;
        // A widget without a native window has no update request to wait for, so it is hidden
        // directly on Wayland too.
        QWindow* handle = window->windowHandle();
        if (!wayland || !handle) {
            window->hide();
            continue;
        }
        hider->m_waiting.append(window);
        handle->installEventFilter(hider);
        handle->requestUpdate();
    }
    if (hider->m_waiting.isEmpty()) {
        // The callback is a member of the hider, so it is moved out before the delete and runs
        // when the hider is already gone.
        const std::function<void()> done = std::move(hider->m_hidden);
        delete hider;
        if (done)
            done();
        return nullptr;
    }
    hider->m_bound.start();
    return hider;
}

BetweenFramesHider::BetweenFramesHider(std::function<void()> hidden, QObject* parent)
    : QObject(parent)
    , m_hidden(std::move(hidden))
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(updateWaitMs);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        // Loops over a copy because hideNow() removes entries from m_waiting.
        const QList<QPointer<QWidget>> late = m_waiting;
        for (const QPointer<QWidget>& window : late) {
            if (window)
                hideNow(window);
        }
        m_waiting.clear();
        finishIfDone();
    });
}

BetweenFramesHider::~BetweenFramesHider()
{
    for (const QPointer<QWidget>& window : std::as_const(m_waiting)) {
        if (window && window->windowHandle())
            window->windowHandle()->removeEventFilter(this);
    }
}

bool BetweenFramesHider::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest)
        return QObject::eventFilter(watched, event);
    const auto found = std::find_if(m_waiting.cbegin(), m_waiting.cend(), [watched](const QPointer<QWidget>& window) {
        return window && window->windowHandle() == watched;
    });
    if (found == m_waiting.cend())
        return QObject::eventFilter(watched, event);
    // hideNow() takes the plain pointer, read before the list changes; `found` must not be used
    // after this call.
    hideNow(*found);
    finishIfDone();
    // No repaint: it would ask for the next frame callback.
    return true;
}

void BetweenFramesHider::hideNow(QWidget* window)
{
    if (QWindow* handle = window->windowHandle())
        handle->removeEventFilter(this);
    // Taken off the list before hiding, so events raised by hide() no longer find the window
    // waiting.
    m_waiting.removeAll(QPointer<QWidget>(window));
    window->hide();
}

void BetweenFramesHider::finishIfDone()
{
    // Widgets destroyed while waiting have turned into null pointers; left in the list they would
    // keep the callback from running.
    m_waiting.removeAll(QPointer<QWidget>());
    if (!m_waiting.isEmpty())
        return;
    m_bound.stop();
    const std::function<void()> done = std::move(m_hidden);
    m_hidden = nullptr;
    // Deferred, because an event filter or timer handler of this object is still on the call
    // stack.
    deleteLater();
    if (done)
        done();
}

} // namespace glimmora

#include "moc_windowhiding_p.cpp"
