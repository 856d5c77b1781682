/*
 * Runs scroll jobs off the service's thread and turns their outcome into signals. A public method
 * checks its arguments, and start hands copies of them to execute on a pool thread, where a
 * ScrollWorker talks to the accessibility bus and a thrown Stop becomes a status and a message.
 * The finished handler then runs back in the service and emits the answer. m_requestId marks the
 * service as busy, m_generation tells a current job from an abandoned one, and the job mutex keeps
 * two jobs from overlapping. A target has to come from a successful probe before setPosition or
 * browserCommand accepts it.
 */
#include "platform/linux/scrollaccessibilityservice.h"

#include "platform/linux/accessibilitystatus.h"
#include "platform/linux/scrollaccessibility_p.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace glimmora {
namespace scrolljob {

// The tolerance is relative, about one part in 10^12 of the smaller magnitude: around 1000 two
// values may differ by 1e-9, so 1000 and 1000.5 are different. It absorbs rounding in the
// arithmetic, not a real movement of the page.
bool fuzzy(double a, double b)
{
    // A relative tolerance around zero would shrink to nothing, so a comparison with zero uses an
    // absolute one.
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

bool fuzzy(const QPointF& a, const QPointF& b)
{
    return fuzzy(a.x(), b.x()) && fuzzy(a.y(), b.y());
}

bool fuzzy(const QSizeF& a, const QSizeF& b)
{
    return fuzzy(a.width(), b.width()) && fuzzy(a.height(), b.height());
}

bool fuzzy(const QRectF& a, const QRectF& b)
{
    return fuzzy(a.topLeft(), b.topLeft()) && fuzzy(a.size(), b.size());
}

// Qt closes a named connection once its name is dropped and no QDBusConnection object refers to it
// any more. The lease is shared, so the name lives as long as its last holder, be it a running job
// or an issued browser target.
BusLease::~BusLease()
{
    QDBusConnection::disconnectFromBus(m_name);
}

// The word becomes the phase of a motion line. A value outside the enumeration gives a null
// string.
QString commandWord(BrowserScrollCommand command)
{
    switch (command) {
    case BrowserScrollCommand::Prepare:
        return QStringLiteral("prepare");
    case BrowserScrollCommand::Next:
        return QStringLiteral("next");
    case BrowserScrollCommand::Restore:
        return QStringLiteral("restore");
    case BrowserScrollCommand::Preload:
        return QStringLiteral("preload");
    case BrowserScrollCommand::Rewind:
        return QStringLiteral("rewind");
    }
    return QString();
}

// Translates the reason of a Stop into what the caller sees. A changed page and a cancel keep
// their own status; other reasons count as Unavailable for a probe, which merely found nothing
// usable, and as Failed for a job on an issued target. Reasons without a text of their own, such
// as "range" or "dbus", end in the last message.
void describeStop(const QString& reason, bool probe, ScrollStatus* status, QString* message)
{
    const ScrollStatus failed = probe ? ScrollStatus::Unavailable : ScrollStatus::Failed;
    if (reason == QLatin1String("content_changed")) {
        *status = ScrollStatus::ContentChanged;
        *message = QObject::tr("Der Webseiteninhalt hat sich während der Aufnahme verändert.");
        return;
    }
    if (reason == QLatin1String("cancelled")) {
        *status = ScrollStatus::Cancelled;
        *message = QObject::tr("Scrollaufnahme abgebrochen.");
        return;
    }
    *status = failed;
    if (reason == QLatin1String("geometry") || reason == QLatin1String("identity"))
        *message = QObject::tr("Der scrollbare Bereich hat sich geändert.");
    else if (reason == QLatin1String("restore"))
        *message = QObject::tr("Die ursprüngliche Browserposition konnte nicht wiederhergestellt werden.");
    else if (reason == QLatin1String("unchanged"))
        *message = QObject::tr("Die Anwendung hat die Scrollposition nicht übernommen.");
    else if (reason == QLatin1String("unproven_motion"))
        *message = QObject::tr("Die Bewegung des Webseiteninhalts konnte nicht sicher gemessen werden.");
    else if (reason == QLatin1String("timeout"))
        *message = QObject::tr("Die Bedienungshilfe-Abfrage hat zu lange gedauert.");
    else
        *message = QObject::tr("Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit.");
}

namespace {

// Id128 gives 32 hexadecimal digits without braces or dashes.
QString newHexId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// The address of the accessibility bus, asked of the session bus; only a
// local socket address is accepted.
QString accessibilityAddress()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // This blocks for up to callTimeoutMs, which is acceptable because it runs on a pool thread.
    // An error reply and a refused address both give an empty string, which execute turns into
    // "unavailable".
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    const QString address = reply.arguments().constFirst().toString();
    return isLocalBusAddress(address) ? address : QString();
}

// Sets the value of a scroll bar and waits until it rests. The result carries the value actually
// reached, which may differ from the one asked for, because an application can round or limit it.
void positionRange(ScrollWorker& worker, const Issued& issued, double value, Result& result)
{
    worker.verify(issued, false);
    double minimum = 0, start = 0, maximum = 0, step = 0;
    worker.range(issued.valueRef, minimum, start, maximum, step);
    // The limits are read afresh, since they can have changed after the probe issued the target.
    if (value < minimum || value > maximum)
        throw GLIMMORA_SCROLL_STOP("range");
    // Properties.Set takes its value as a D-Bus variant, so the number has to be wrapped; a bare
    // double would give the call the wrong signature.
    QDBusVariant wrapped{QVariant(value)};
    worker.call(issued.valueRef, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                {QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"), QVariant::fromValue(wrapped)});
    // Acceptance needs two repeats of a reading and a move in the direction asked for. From 100
    // towards 300, the readings 180, 300, 300, 300 give settled 0, 0, 1, 2 and are accepted at the
    // fourth poll. A bar that stays at 100 settles too but fails rightWay, and after eight polls
    // the job stops with "unchanged".
    double previous = start;
    int settled = 0;
    for (int poll = 0; poll < 8; ++poll) {
        worker.sleep(100);
        worker.check();
        double current = 0;
        worker.range(issued.valueRef, minimum, current, maximum, step);
        settled = current == previous ? settled + 1 : 0;
        previous = current;
        const bool rightWay = value > start ? current > start : value < start ? current < start : current == start;
        if (settled > 1 && rightWay) {
            // The target is verified a second time, so that a value is not reported for an area
            // that was replaced during the wait.
            worker.verify(issued, false);
            result.current = current;
            result.maximum = maximum;
            return;
        }
    }
    throw GLIMMORA_SCROLL_STOP("unchanged");
}

} // namespace

// The body of a job, run on a pool thread with its own copies of the arguments. A command of 0 or
// more is a browser command; with -1, positionJob decides between moving a scroll bar and probing.
// A Stop does not leave this function but becomes a status and message in the result.
Result execute(std::shared_ptr<std::atomic_bool> cancelFlag, WindowCandidate window, Issued issued,
               bool positionJob, double value, std::shared_ptr<QMutex> jobMutex, int command)
{
    // A job started right after a cancel waits here for the abandoned one.
    QMutexLocker lock(jobMutex.get());
    Result result;
    const bool probe = command < 0 && !positionJob;
    // A browser target brings the connection its probe opened; a target without a lease gets a new
    // connection under a fresh name.
    std::shared_ptr<BusLease> lease = issued.lease;
    const bool reused = bool(lease);
    if (!lease)
        lease = std::make_shared<BusLease>(QStringLiteral("glimmora-scroll-") + newHexId());
    try {
        if (cancelFlag && cancelFlag->load())
            throw GLIMMORA_SCROLL_STOP("cancelled");
        // Looks up the connection by name. For a new lease the name is still unknown and the
        // object is unconnected until connectToBus replaces it. It lives inside the try block, so
        // it is gone before the lease is released below.
        QDBusConnection connection(lease->name());
        if (!reused) {
            const QString address = accessibilityAddress();
            if (address.isEmpty())
                throw GLIMMORA_SCROLL_STOP("unavailable");
            connection = QDBusConnection::connectToBus(address, lease->name());
        }
        if (!connection.isConnected())
            throw GLIMMORA_SCROLL_STOP("unavailable");
        ScrollWorker worker(connection, cancelFlag);
        if (probe) {
            // An ambiguous finding may pass while a window is still building up, so it is tried up
            // to three times with 150 ms between. Other reasons end the probe at once.
            for (int attempt = 0;; ++attempt) {
                try {
                    result.issued = worker.probe(window);
                    break;
                } catch (const Stop& stop) {
                    worker.check();
                    if (attempt >= 2 || stop.reason != QLatin1String("ambiguous"))
                        throw;
                }
                worker.sleep(150);
            }
            // Storing the lease in the result keeps the connection open for later browser commands
            // on this target. Other targets go without one, and setPosition connects anew.
            if (result.issued.target.browser)
                result.issued.lease = lease;
        } else if (command < 0) {
            positionRange(worker, issued, value, result);
        } else {
            worker.browser(issued, BrowserScrollCommand(command), result);
        }
        result.status = ScrollStatus::Success;
        result.error.clear();
    } catch (const Stop& stop) {
        describeStop(stop.reason, probe, &result.status, &result.error);
    }
    // The connection closes here unless a browser target keeps it.
    lease.reset();
    issued.lease.reset();
    return result;
}

} // namespace scrolljob

using scrolljob::Issued;
using scrolljob::Result;

ScrollAccessibilityService::ScrollAccessibilityService(QObject* parent)
    : ScrollPositioner(parent)
    , m_cancelFlag(std::make_shared<std::atomic_bool>(false))
    , m_jobMutex(std::make_shared<QMutex>())
{
    // Registration lets these types travel as signal arguments through queued connections.
    qRegisterMetaType<ScrollTarget>();
    qRegisterMetaType<ScrollStatus>();
    qRegisterMetaType<BrowserScrollCommand>();
}

ScrollAccessibilityService::~ScrollAccessibilityService()
{
    // The watchers go with the service, so nothing is delivered afterwards;
    // a job still running keeps its own copies.
    m_cancelFlag->store(true);
}

void ScrollAccessibilityService::probe(const QString& id, const WindowCandidate& window)
{
    // A non-empty m_requestId means that a request is running. The refusal carries the new
    // caller's id and leaves the running request untouched.
    if (!m_requestId.isEmpty()) {
        Q_EMIT probed(id, ScrollTarget(), ScrollStatus::Failed, tr("Eine Scrollabfrage läuft bereits."));
        return;
    }
    if (id.isEmpty() || window.pid < 1 || window.pid > 2147483647 || !(window.clientGeometry.width() > 0)
        || !(window.clientGeometry.height() > 0) || window.id.isEmpty()) {
        Q_EMIT probed(id, ScrollTarget(), ScrollStatus::Unavailable,
                    tr("Das Fenster besitzt keine eindeutige Prozess- und Clientgeometrie."));
        return;
    }
    start(id, false, false, window, Issued(), 0.0, -1);
}

void ScrollAccessibilityService::setPosition(const QString& id, const ScrollTarget& target, double position)
{
    if (!m_requestId.isEmpty()) {
        Q_EMIT positioned(id, 0, 0, ScrollStatus::Failed, tr("Eine Scrollabfrage läuft bereits."));
        return;
    }
    // NaN has to be stopped here: it would pass the range check in positionRange, where both
    // comparisons with it are false.
    if (id.isEmpty() || !m_issuedTargets || !m_issuedTargets->contains(target.id) || !std::isfinite(position)) {
        Q_EMIT positioned(id, 0, 0, ScrollStatus::Failed, tr("Ungültiger Scrollauftrag."));
        return;
    }
    // The job works from the stored record; of the target passed in, the id selects it and the
    // window id must match it. Browser targets are turned away because they move through
    // browserCommand.
    const Issued issued = m_issuedTargets->value(target.id);
    if (issued.target.windowId != target.windowId || issued.target.browser) {
        Q_EMIT positioned(id, 0, 0, ScrollStatus::Failed, tr("Ungültiges Scrollfenster."));
        return;
    }
    start(id, true, false, WindowCandidate(), issued, position, -1);
}

void ScrollAccessibilityService::browserCommand(const QString& id, const ScrollTarget& target,
                                                BrowserScrollCommand command)
{
    if (!m_requestId.isEmpty()) {
        Q_EMIT browserPositioned(id, 0, false, ScrollStatus::Failed, tr("Eine Scrollabfrage läuft bereits."));
        return;
    }
    // An unknown id yields a default record, which the checks below refuse. Negative command
    // numbers must not get through, because execute reads them as "no browser command".
    const Issued issued = m_issuedTargets ? m_issuedTargets->value(target.id) : Issued();
    const qint32 word = qint32(command);
    if (id.isEmpty() || !m_issuedTargets || !m_issuedTargets->contains(target.id) || !issued.target.browser
        || !issued.state || issued.target.windowId != target.windowId || word < 0 || word > 4) {
        Q_EMIT browserPositioned(id, 0, false, ScrollStatus::Failed, tr("Ungültiger Browser-Scrollauftrag."));
        return;
    }
    start(id, true, true, WindowCandidate(), issued, 0.0, word);
}

void ScrollAccessibilityService::cancel(const QString& id)
{
    // A late cancel for a request already answered does nothing, so an id is not answered twice.
    if (id.isEmpty() || id != m_requestId)
        return;
    // The flag asks the job to stop and the raised generation makes its finished handler drop the
    // result. The id is cleared before the signal goes out, so a slot connected to it may start
    // the next request directly.
    m_cancelFlag->store(true);
    m_requestId.clear();
    ++m_generation;
    const QString message = QObject::tr("Scrollaufnahme abgebrochen.");
    // A browser job sets m_positionJob as well, so m_browserJob has to be asked first. The
    // finished handler keeps the same order.
    if (m_browserJob)
        Q_EMIT browserPositioned(id, 0, false, ScrollStatus::Cancelled, message);
    else if (m_positionJob)
        Q_EMIT positioned(id, 0, 0, ScrollStatus::Cancelled, message);
    else
        Q_EMIT probed(id, ScrollTarget(), ScrollStatus::Cancelled, tr("Scrollabfrage abgebrochen."));
}

void ScrollAccessibilityService::start(const QString& id, bool positionJob, bool browserJob,
                                       const WindowCandidate& window, const Issued& issued, double value, int command)
{
    m_requestId = id;
    m_positionJob = positionJob;
    m_browserJob = browserJob;
    // Each job gets a flag of its own. Resetting the old one would revive a cancelled job that has
    // not yet noticed it.
    m_cancelFlag = std::make_shared<std::atomic_bool>(false);
    const quint64 generation = ++m_generation;

    auto* watcher = new QFutureWatcher<Result>(this);
    // Connected before setFuture, so that a job which ends quickly cannot finish unnoticed.
    connect(watcher, &QFutureWatcher<Result>::finished, this,
            [this, watcher, id, generation, positionJob, browserJob, targetId = issued.target.id, command] {
                // result() needs a result to be there; a future that ended without one gives a
                // default Result instead.
                const Result result = watcher->future().resultCount() > 0 ? watcher->result() : Result();
                watcher->deleteLater();
                // The job was cancelled or superseded, and its caller has already been answered.
                if (generation != m_generation)
                    return;
                m_requestId.clear();
                if (browserJob) {
                    // A restored page ends the life of its target: later commands with this id are
                    // refused, and the stored hold on its connection is released.
                    if (command == int(BrowserScrollCommand::Restore) && result.status == ScrollStatus::Success
                        && m_issuedTargets)
                        m_issuedTargets->remove(targetId);
                    Q_EMIT browserPositioned(id, result.current, result.end, result.status, result.error);
                } else if (positionJob) {
                    Q_EMIT positioned(id, result.current, result.maximum, result.status, result.error);
                } else {
                    Issued record = result.issued;
                    if (result.status == ScrollStatus::Success) {
                        // The id is created here and is the key under which later calls find the
                        // record. A failed probe gets none and stores nothing.
                        record.target.id = QUuid::createUuid().toString(QUuid::Id128);
                        if (!m_issuedTargets)
                            m_issuedTargets = std::make_unique<QHash<QString, Issued>>();
                        // At most 32 targets are held. The next successful probe after that drops
                        // them all, and with them the stored leases, so older ids are refused from
                        // then on.
                        if (m_issuedTargets->size() > 31)
                            m_issuedTargets->clear();
                        m_issuedTargets->insert(record.target.id, record);
                    }
                    Q_EMIT probed(id, record.target, result.status, result.error);
                }
            });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), scrolljob::execute, m_cancelFlag, window,
                                         issued, positionJob, value, m_jobMutex, command));
}

} // namespace glimmora

#include "moc_scrollaccessibilityservice.cpp"
