#pragma once

#include "capture/capturetypes.h"
#include "studio/mainwindow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

class QAction;

namespace glimmora {

// Where the editor window's running capture stands, from its start to the
// capture service's answer: what was asked for, the count-down, the hand-off
// that waits until the editor is out of the way, the request out at the
// service, and how the window stood before the capture moved it; and the
// replay recorder's session, which decides what a capture may be. The window
// does each step's work (hiding, showing, asking the service); this keeps
// the state between the steps and says when the next one is due. It also
// keeps the two commands that follow it, "Neue Aufnahme" and "Abbrechen";
// the window places them and connects them to its own commands.
class CaptureController : public QObject
{
    Q_OBJECT

public:
    // How far a capture has come: counting down, waiting for the editor to
    // get out of the way before the request goes out, or waiting for the
    // service's answer to it.
    enum class Stage { Idle, CountingDown, HandingOff, Requested };
    Q_ENUM(Stage)

    // What a capture start asked for. It stays until the next start.
    struct Request {
        CaptureTarget target = CaptureTarget::WindowOrRegion;
        MainWindow::CaptureOrigin origin = MainWindow::CaptureOrigin::FromEditor;
        QDateTime time;         // UTC time of a panel start, else null
        bool gameStill = false; // a still picture during a game: never a tool, never a recording
    };

    // How the window stood when a capture took it, which decides how it
    // comes back.
    struct Placement {
        bool shown = false;        // on screen, for a capture that is no quick tool
        bool inBackground = false; // minimised or covered: it goes back there
        bool keepsHidden = false;  // stays hidden afterwards unless it was shown
        Qt::WindowStates state;    // without the active flag
        QRect geometry;
    };

    // The commands are children of `window`, as the window's other commands
    // are: they live as long as its menus and count as part of it. Without
    // a window they are the controller's.
    explicit CaptureController(QWidget* window = nullptr);

    // "Neue Aufnahme", see offerStart.
    QAction* newCaptureAction() const { return m_newCaptureAction; }
    // "Abbrechen": of a capture under way, or of a running text
    // recognition; see updateCancel.
    QAction* cancelCaptureAction() const { return m_cancelCaptureAction; }

    Stage stage() const { return m_stage; }
    // Counting down, handing off or waiting for the answer.
    bool inProgress() const { return m_stage != Stage::Idle; }
    const Request& request() const { return m_request; }
    // The request out at the service; empty when none is.
    QString requestId() const { return m_requestId; }
    // The seconds the count-down still has to go.
    int secondsLeft() const { return m_secondsLeft; }
    // The capture's interface is up: the window takes no input but the
    // cancel command and Escape, from the start until the capture is over.
    bool interfaceActive() const { return m_interfaceActive; }
    // The editor stays on screen, usable, during the capture.
    bool onScreen() const { return m_onScreen; }
    // The capture moved the window out of the way (or left it on screen)
    // and has not given it back yet; its layout is not the user's then.
    bool windowHidden() const { return m_windowHidden; }
    const Placement& placement() const { return m_placement; }
    // The video editor left on screen for the capture, which must come to
    // rest on the frame at its playhead first; null when none is.
    QWidget* frozenVideoEditor() const { return m_frozenVideoEditor; }

    // The replay recorder runs (a game's session or a blackbox one).
    bool replayActive() const { return m_replayActive; }
    // A game is being recorded: a capture is only a still picture from the
    // shortcut then.
    bool gameRecording() const { return m_replayActive && !m_replayBlackbox; }
    // The capture service may record a video now: not for a still picture
    // during a game, and not while a game is recorded.
    bool recordingAllowed() const { return !m_request.gameStill && !gameRecording(); }

    // --- Transitions -------------------------------------------------------------

    // The replay recorder started (`blackbox` for a blackbox session) or
    // stopped.
    void replayChanged(bool active, bool blackbox);
    // The window gets out of the way for a capture; `before` is how it stood.
    void hiding(const Placement& before);
    // A capture starts: its interface comes up (announced unless it was up).
    // With `onScreen` the editor stays usable; `frozenVideoEditor` is the
    // video editor it shows, if any.
    void started(const Request& request, bool onScreen = false, QWidget* frozenVideoEditor = nullptr);
    // The count-down starts; `countdownTicked` and finally
    // `countdownElapsed` follow, one second apart.
    void countingDown(int seconds);
    // The editor is leaving the screen; the request goes out once it is gone.
    void handingOff();
    // The video editors other than the frozen one that the capture hid.
    void hidVideoEditors(const QList<QPointer<QWidget>>& editors);
    // The hand-off is due in 200 ms; with `awaitingFrame` the frozen video
    // editor's frame is awaited from now on (see awaitFrame).
    void scheduleHandOff(bool awaitingFrame);
    // The frozen video editor still shows another frame than the one at its
    // playhead: the hand-off is tried again in 200 ms, unless the frame has
    // been awaited for 5 s; then false, and nothing is scheduled.
    bool awaitFrame();
    // The request `id` went out to the service.
    void requested(const QString& id);
    // The service answered `id`. True when that is the request out; it is
    // no longer then.
    bool finished(const QString& id);
    // A count-down or hand-off is given up; a request out stays until the
    // service answers it.
    void cancelled();
    // The capture is over: its interface goes (announced when it was up).
    void ended();
    // The result went to the clipboard: the window stays in the background
    // until someone asks for it.
    void keptInBackground();
    // The user (or a quit) asked for the editor: when the capture gives the
    // window back, it shows.
    void editorAskedFor();
    // The capture gives the window back. True when it had taken it: the
    // placement is then the one to restore.
    bool restored();
    // Answers the video editors the capture hid, once.
    QList<QPointer<QWidget>> takeHiddenVideoEditors();
    // The editor is on screen again: nothing keeps it hidden any more.
    void editorShown();
    // What "Neue Aufnahme" offers: with `available` the capture service can
    // start the chosen target, and the command is enabled while the window
    // is not `windowBusy`, or the editor stays usable on screen during the
    // capture. Without it the command is disabled and tells `reason` (when
    // there is one) in its help.
    void offerStart(bool available, const QString& reason, bool windowBusy);
    // What "Abbrechen" offers: a running recognition (`recognising`) or a
    // capture under way while the window is `windowBusy` can be cancelled.
    // The toolbar hides the command while the editor stays on screen during
    // the capture, whose own surface offers the cancel then.
    void updateCancel(bool windowBusy, bool recognising);

    // The window goes: nothing falls due any more and nothing is announced.
    // Answers the request still out, for the service to cancel.
    QString abandoned();

Q_SIGNALS:
    // The capture's interface came up or went.
    void interfaceActiveChanged(bool active);
    // A second of the count-down passed; `secondsLeft` are still to go.
    void countdownTicked(int secondsLeft);
    // The count-down ran out: the hand-off begins.
    void countdownElapsed();
    // The window should be out of the way now: the request may go out.
    void handOffDue();

private:
    void stopTimers();

    Stage m_stage = Stage::Idle;
    Request m_request;
    QString m_requestId;
    QTimer m_countdown;
    int m_secondsLeft = 0;
    QTimer m_handOff;
    QElapsedTimer m_frameWait;
    bool m_interfaceActive = false;
    bool m_onScreen = false;
    bool m_windowHidden = false;
    Placement m_placement;
    QPointer<QWidget> m_frozenVideoEditor;
    QList<QPointer<QWidget>> m_hiddenVideoEditors;
    bool m_replayActive = false;
    bool m_replayBlackbox = false;
    QAction* m_newCaptureAction = nullptr;
    QAction* m_cancelCaptureAction = nullptr;
};

} // namespace glimmora
