#pragma once

// The decisions the wiring makes from the editor's and the replay
// recorder's state, one function each, so that their tables can be checked
// without building every state for real.

#include <QString>

namespace glimmora::shellrules {

// The replay recorder must not start: a capture other than a still image
// during a game is running, or else the editor is busy.
inline bool replayEditorBusy(bool capturing, bool stillCaptureDuringGame, bool editorBusy)
{
    return capturing ? !stillCaptureDuringGame : editorBusy;
}

// The game environment is told a still image of the game is on screen.
inline bool stillImageCaptureActive(bool capturing, bool stillCaptureDuringGame)
{
    return capturing && stillCaptureDuringGame;
}

// The panel hides: a capture is on screen, or a game is recorded in gaming
// mode (a blackbox runs beside the user's work and keeps the panel).
inline bool panelSuppressed(bool capturing, bool gameActive, bool blackbox)
{
    return capturing || (gameActive && !blackbox);
}

// The panel's capture buttons rest: the editor is busy, or a gaming-mode
// replay session runs.
inline bool panelBusy(bool editorBusy, bool replayActive, bool blackbox)
{
    return editorBusy || (replayActive && !blackbox);
}

// The panel menu's recovery entry: only for an idle editor, and only when a
// recovery copy is there to open.
bool recoveryActionEnabled(bool editorBusy, bool capturing, const QString& recoveryDirectory);

} // namespace glimmora::shellrules
