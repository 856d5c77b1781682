#pragma once

// The AT-SPI client of one scroll job: the job's private accessibility-bus
// connection, its cancel flag and its 15 s budget, and the primitives the
// scroll probe and page commands are built from. Anything that makes a
// job's result unreliable abandons the job with a `Stop` carrying a reason
// word, which the job function catches.

#include "platform/linux/atspi_p.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace glimmora::scrolljob {

using atspi::Ref;

// Abandons a scroll job. Reasons raised here: "cancelled", "timeout",
// "dbus", "range", "limit", "unchanged", "identity". With
// "GLIMMORA_SCROLL_DIAGNOSTICS" set, creating one writes a
// "scroll-diagnostic" line with the reason and the raising source line
// (0 when not known) to standard error.
struct Stop
{
    Stop(QString reason, quint32 line = 0);

    QString reason;
};

// Raises a `Stop` that names the line it was raised on.
#define GLIMMORA_SCROLL_STOP(reason) ::glimmora::scrolljob::Stop(QStringLiteral(reason), quint32(__LINE__))

// A job on a browser that moves its page several times, and waits for each
// move to show, takes seconds on a loaded machine. One call may be kept as
// long as a loaded browser's busy main thread keeps it (close to two
// seconds at times): a peer that answers at all answers by then.
constexpr qint64 budgetMs = 15000;
constexpr int callTimeoutMs = 3000;
constexpr int childLimit = 257;
constexpr int actionLimit = 64;

// The one parser of AT-SPI rectangles: "(iiii)" within |x|, |y| ≤ 1,000,000,
// width 1 to 32768, height 1 to 1,000,000; the empty rectangle otherwise.
QRectF rectangle(const QVariant& value);
// Each of x, y, width and height within 1.0.
bool near(const QRectF& a, const QRectF& b);

class Worker
{
public:
    // The budget starts now.
    Worker(QDBusConnection connection, std::shared_ptr<std::atomic_bool> cancel);
    // The budget runs on `elapsedMs`.
    Worker(QDBusConnection connection, std::shared_ptr<std::atomic_bool> cancel, std::function<qint64()> elapsedMs);

    void check() const;
    // Milliseconds of the budget used so far.
    qint64 elapsed() const { return m_elapsed(); }
    QVariant call(const Ref& target, const QString& interface, const QString& method,
                  const QVariantList& arguments = {});
    QVariant property(const Ref& target, const QString& interface, const QString& name);
    QRectF extents(const Ref& target);
    quint32 process(const Ref& target);
    void range(const Ref& target, double& minimum, double& current, double& maximum, double& step);
    bool showing(const Ref& target);
    QStringList actions(const Ref& target);
    void action(const Ref& target, const QString& name);
    void scrollPoint(const Ref& target, const QPointF& point);
    void scrollEdge(const Ref& target, quint32 type);
    QList<Ref> children(const Ref& target);
    QString tag(const Ref& target);
    Ref parent(const Ref& target);

    // The commands that may move a page (scrolls and actions) sent so far,
    // and the budget time at which the last one was answered (or sent,
    // while its answer is out); -1 before the first.
    quint64 commands() const { return m_commands; }
    qint64 lastCommandMs() const { return m_lastCommandMs; }

    QDBusConnection connection;
    std::shared_ptr<std::atomic_bool> cancelFlag;
    QElapsedTimer clock;
    // How long one call may go unanswered before the job stops.
    int callBoundMs = callTimeoutMs;

private:
    QVariant command(const Ref& target, const QString& interface, const QString& method,
                     const QVariantList& arguments);

    std::function<qint64()> m_elapsed;
    quint64 m_commands = 0;
    qint64 m_lastCommandMs = -1;
};

} // namespace glimmora::scrolljob
