#pragma once

#include <QObject>

class QSocketNotifier;

namespace glimmora {

// Turns the signals with which a desktop session or a terminal ends a program
// (SIGTERM, SIGHUP, SIGINT) into an ordinary Qt signal on the GUI thread, so
// that the program can end the way its own quit does instead of dying
// mid-write. The handler only writes the signal number into a pipe; a second
// signal while the first is being handled ends the process at once, so a
// quit that hangs can always be cut short. One instance per process; the
// previous handlers come back when it goes.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe or the handlers could not be set up (the signals
    // then keep their previous effect).
    bool isActive() const { return m_active; }

Q_SIGNALS:
    // `signalNumber` arrived for the first time.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
};

} // namespace glimmora
