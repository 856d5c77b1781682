#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace glimmora {

class ReplaySession;

// Starts the stored blackbox by itself after a login start, as soon as the
// editor and the replay recorder allow it: on every relevant change of
// state and on a timer that ticks every 2 s, after two minutes every 60 s.
// It settles for the rest of the run once the start was made, turned out
// to be needless, or was cancelled; settled is final.
class BlackboxAutostart : public QObject
{
    Q_OBJECT

public:
    // `wanted`: the user asked for the blackbox from login on (setting and
    // autostart entry); `loginStart`: the program started in panel mode.
    // `editorBlocked` answers whether the editor is busy or capturing.
    BlackboxAutostart(ReplaySession& session, std::function<bool()> editorBlocked, bool wanted, bool loginStart,
                      QObject* parent = nullptr);
    ~BlackboxAutostart() override;

    // Starts the retries and queues the first attempt when one is pending.
    void begin();
    // A forwarded "panel" request: arms a first attempt when none was made.
    void arm();
    void attempt();
    void tick();
    void cancel();
    // The settings changed: switching "blackbox/autostart" off cancels.
    void reloadSettings();

    bool wanted() const { return m_wanted; }
    bool pending() const { return m_pending; }
    bool settled() const { return m_settled; }
    int attempts() const { return m_attempts; }
    const QTimer& retryTimer() const { return m_timer; }

Q_SIGNALS:
    // The stored options are refused by the recorder; said once per run.
    void optionsRefused(const QString& message);

private:
    void settle();
    bool blocked() const;

    ReplaySession& m_session;
    std::function<bool()> m_editorBlocked;
    QTimer m_timer;
    bool m_wanted = false;
    bool m_pending = false;
    bool m_settled = false;
    bool m_refusalTold = false;
    int m_attempts = 0;
};

} // namespace glimmora
