/*
 * Tracks a quit from its request to the final close with a few flags and one single-shot timer.
 * scheduleCheck() arms the timer and its timeout emits checkDue(); since it fires once, repeating
 * the check takes another scheduleCheck(). Nothing here resets m_closing once close() has set it,
 * and later requests and checks are turned away.
 */
#include "studio/quitcoordinator.h"

#include "studio/mainwindow.h"

#include <QAction>

#include <algorithm>

namespace glimmora {

QuitCoordinator::QuitCoordinator(QWidget* window)
{
    m_quitAction = new QAction(MainWindow::tr("Beenden"), window ? static_cast<QObject*>(window) : this);
    m_quitAction->setObjectName(QStringLiteral("quitApplicationAction"));
    m_quitAction->setShortcut(QKeySequence::Quit);

    m_check.setSingleShot(true);
    m_check.setInterval(100);
    // close() does not stop the timer, so a check armed earlier can still fire and is filtered out
    // here.
    connect(&m_check, &QTimer::timeout, this, [this] {
        if (m_requested && !m_closing)
            Q_EMIT checkDue();
    });
}

void QuitCoordinator::setHolds(Holds holds)
{
    m_holds = std::move(holds);
}

QStringList QuitCoordinator::waitingFor() const
{
    QStringList words;
    if (m_holds) {
        for (const Hold& hold : m_holds()) {
            if (hold.holds)
                words << QLatin1String(hold.word);
        }
    }
    if (m_closing)
        words << QStringLiteral("closing");
    return words;
}

bool QuitCoordinator::holdsTheClose() const
{
    if (!m_holds)
        return false;
    const QList<Hold> holds = m_holds();
    return std::any_of(holds.cbegin(), holds.cend(), [](const Hold& hold) { return hold.beforeClose && hold.holds; });
}

bool QuitCoordinator::request()
{
    if (m_closing)
        return false;
    m_requested = true;
    return true;
}

bool QuitCoordinator::endSession()
{
    if (m_closing)
        return false;
    // This only marks the session: the quit still needs request(), called afterwards if the result
    // is to tell of an earlier one.
    m_sessionEnding = true;
    return m_requested;
}

void QuitCoordinator::scheduleCheck()
{
    // An armed timer is left running, because restarting it on frequent calls would keep pushing
    // the check back.
    if (!m_requested || m_closing || m_check.isActive())
        return;
    m_check.start();
}

void QuitCoordinator::setReplayBusy(bool busy)
{
    m_replayBusy = busy;
    if (!busy)
        scheduleCheck();
}

void QuitCoordinator::refuse()
{
    if (!m_requested)
        return;
    if (m_sessionEnding) {
        // The session goes anyway: try again once whatever refused is done.
        scheduleCheck();
        return;
    }
    m_requested = false;
    m_check.stop();
    Q_EMIT cancelled();
}

bool QuitCoordinator::close()
{
    return !std::exchange(m_closing, true);
}

} // namespace glimmora

#include "moc_quitcoordinator.cpp"
