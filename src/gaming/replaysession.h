#pragma once

#include "gaming/gamingtypes.h"

#include <QObject>
#include <QString>

#include <optional>

namespace glimmora {

class GamingController;

// Sits in front of the replay controller: a gaming start while the blackbox
// runs stops the blackbox, starts the game once the controller is idle and
// asks for the blackbox back when the game session ends. Every other start
// made while the controller is busy is dropped.
class ReplaySession : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        int minutes = 0;
        QString shortcut;
        GamingRecordingOptions options;
    };

    explicit ReplaySession(GamingController& controller, QObject* parent = nullptr);
    ~ReplaySession() override;

    void start(int minutes, QString shortcut, GamingRecordingOptions options);
    // The program quits: nothing queued is started and nothing resumed.
    void shutdown();

    GamingController& controller;
    // Cleared by the blackbox's stop button: a blackbox the user stopped is
    // not resumed after a game.
    bool resumeAfterStop = false;

Q_SIGNALS:
    void resumeBlackbox();

private:
    void continueAfterStop();

    std::optional<Request> m_pending;
    bool m_shutDown = false;
};

} // namespace glimmora
