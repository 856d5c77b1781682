#pragma once

#include "capture/scrollcomponents.h"
#include "capture/scrolltarget.h"
#include "platform/linux/kwinintegration.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QMutex;

namespace glimmora {

namespace scrolljob {
struct Issued;
}

// Moves the content of another application's window through the AT-SPI
// accessibility bus for the scrolling capture, one step at a time: `probe`
// finds the one scrollable area of a window and issues a target for it,
// `setPosition` moves a scroll bar's value, `browserCommand` steps a web
// page, each step proven by the content's own geometry.
//
// One job runs at a time, on Qt's global thread pool over a private bus
// connection. Every `probe`, `setPosition` and `browserCommand` is answered
// by exactly one signal carrying the caller's id: at once when refused,
// when its job ends, or by `cancel`, after which the job's own answer is
// dropped.
class ScrollAccessibilityService : public ScrollPositioner
{
    Q_OBJECT

public:
    explicit ScrollAccessibilityService(QObject* parent = nullptr);
    ~ScrollAccessibilityService() override;

    void probe(const QString& id, const glimmora::WindowCandidate& window) override;
    void setPosition(const QString& id, const glimmora::ScrollTarget& target, double position) override;
    void browserCommand(const QString& id, const glimmora::ScrollTarget& target,
                        glimmora::BrowserScrollCommand command) override;
    void cancel(const QString& id) override;

private:
    void start(const QString& id, bool positionJob, bool browserJob, const WindowCandidate& window,
               const scrolljob::Issued& issued, double value, int command);

    QString m_requestId;
    bool m_positionJob = false;
    bool m_browserJob = false;
    quint64 m_generation = 0;
    std::unique_ptr<QHash<QString, scrolljob::Issued>> m_issuedTargets;
    std::shared_ptr<std::atomic_bool> m_cancelFlag;
    std::shared_ptr<QMutex> m_jobMutex;
};

} // namespace glimmora
