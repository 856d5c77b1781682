#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>

class QAction;
class QWidget;

namespace glimmora {

// Where the way out of the editor window stands. A quit asked for (by the
// user, the installer or the end of the desktop session) is checked every
// 100 ms until nothing it waits for still runs; then the window closes for
// good. The window says what holds a quit back and does each step's work;
// this keeps the state of the way out and when the next check is due, and
// the command "Beenden" that asks for a quit (the window places it and
// connects it to its quit).
class QuitCoordinator : public QObject
{
    Q_OBJECT

public:
    // One thing a pending quit waits for: its word in the line the session's
    // end writes when it runs out of time, and whether the check holds the
    // close back for it (the others the close itself waits for).
    struct Hold {
        const char* word;
        bool beforeClose;
        bool holds;
    };
    using Holds = std::function<QList<Hold>()>;

    // The command is a child of `window`, as the window's other commands
    // are: it lives as long as its menus and counts as part of it. Without
    // a window it is the coordinator's.
    explicit QuitCoordinator(QWidget* window = nullptr);

    // "Beenden".
    QAction* quitAction() const { return m_quitAction; }

    // What holds a quit back, asked whenever it is needed.
    void setHolds(Holds holds);

    // A quit is on its way.
    bool requested() const { return m_requested; }
    // The desktop session ends the program: the quit asks nothing.
    bool sessionEnding() const { return m_sessionEnding; }
    // The window accepted its close for good.
    bool closing() const { return m_closing; }
    // The replay recorder still has work that must finish before quitting.
    bool replayBusy() const { return m_replayBusy; }

    // The words of what a pending quit still waits for ("busy", "archive",
    // …, "closing" once the window goes).
    QStringList waitingFor() const;
    // Something the check must wait for before the window may close.
    bool holdsTheClose() const;

    // --- Transitions -------------------------------------------------------------

    // A quit is asked for; false when the window already closes.
    bool request();
    // The session ends. False when the window already closes; otherwise
    // whether a quit was on its way before.
    bool endSession();
    // The next check, once, 100 ms from now; none unless a quit is on its
    // way and the window not yet closing.
    void scheduleCheck();
    // A step of the quit was refused: at a session's end the quit goes on
    // and is checked again; otherwise it is given up and `cancelled` says so.
    void refuse();
    // The replay recorder's work began or ended; a quit on its way is
    // checked again once it ended.
    void setReplayBusy(bool busy);
    // The session's end keeps unsaved work in a recovery copy of its own,
    // written once: true the first time it is asked, false after.
    bool takeSessionRecovery() { return !std::exchange(m_sessionRecoveryTaken, true); }
    // The unsaved-changes question let the next close go ahead.
    void confirmClose() { m_closeConfirmed = true; }
    // Whether the question let this close go ahead; asked once per close.
    bool takeCloseConfirmed() { return std::exchange(m_closeConfirmed, false); }
    // The window closes for good. True the first time only, when the end
    // is to be announced.
    bool close();

Q_SIGNALS:
    // A scheduled check is due: the window looks whether it may close.
    void checkDue();
    // A quit that was on its way is given up.
    void cancelled();

private:
    Holds m_holds;
    QAction* m_quitAction = nullptr;
    QTimer m_check;
    bool m_requested = false;
    bool m_sessionEnding = false;
    bool m_closing = false;
    bool m_closeConfirmed = false;
    bool m_replayBusy = false;
    bool m_sessionRecoveryTaken = false;
};

} // namespace glimmora
