#pragma once

#include "gaming/gamingtypes.h"

#include <QObject>
#include <QString>

namespace glimmora {

// Everything around a replay recording: it finds the game window, binds the
// save shortcut and reports games starting and ending, save requests and
// failures. Lives on the GUI thread and emits only there.
class GamingEnvironment : public QObject
{
    Q_OBJECT

public:
    explicit GamingEnvironment(QObject* parent = nullptr);
    ~GamingEnvironment() override;

public Q_SLOTS:
    virtual bool available() const = 0;
    // A one-line hint or reason for the user.
    virtual QString detail() const = 0;
    // Gaming mode: binds `trigger` (portable key text) and watches for a
    // full-screen game; `armed` follows with the key the system assigned.
    virtual void arm(const QString& trigger) = 0;
    // Blackbox mode: binds the shortcut only. Unless overridden it fails.
    virtual void armBlackbox(const QString& trigger);
    // Stops watching and releases the shortcut; harmless when not armed.
    virtual void disarm() = 0;
    virtual void setStillImageCaptureActive(bool active);
    // Asked before a game that came back after a screenshot interruption is
    // recorded again.
    virtual bool confirmScreenshotRecovery();

Q_SIGNALS:
    void armed(const QString& actualTrigger);
    void gameStarted(const glimmora::GamingWindow& window);
    void gameInterruptedForScreenshot();
    void gameRestoredAfterScreenshot(const glimmora::GamingWindow& window);
    void gameEnded(const QString& reason);
    void saveRequested();
    void failed(const QString& reason);
};

} // namespace glimmora
