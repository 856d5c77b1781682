/*
 * Reads the accessible regions of windows on pool threads and reports them by signal. A probe
 * starts a job that finds the accessibility bus, opens a private connection and lets a Reader scan
 * under one time budget covering its calls and pauses. Inside a job, trouble travels as the
 * exceptions Unavailable and ChangedBoundary; the job functions catch them and return what may
 * still be used, possibly an empty list. The service keeps one generation number and one cancel
 * flag for both kinds of probe, so a new request retires the one before it.
 */
#include "platform/linux/elementaccessibilityservice.h"

#include "platform/linux/accessibilitybus.h"
#include "platform/linux/elementaccessibility_p.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFutureWatcher>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace glimmora {
namespace elementreader {

// With the default cap, 1000 ms elapsed gives 1500, 3200 gives 800 and 4500 gives 1. The lower
// bound matters because Qt D-Bus takes a time-out of -1 as its default, which is far longer than
// the budget.
int callTimeoutMs(qint64 elapsedMs, int capMs)
{
    return int(qBound<qint64>(qint64(1), budgetMs - elapsedMs, qint64(capMs)));
}

bool validWindow(const WindowCandidate& window)
{
    const auto positive = [](const QRectF& rect) { return rect.width() > 0 && rect.height() > 0; };
    return !window.id.isEmpty() && window.pid > 0 && !window.transientOverlay && positive(window.frameGeometry)
        && positive(window.clientGeometry) && positive(window.bufferGeometry) && std::isfinite(window.scale)
        && window.scale >= 0.5 && window.scale <= 8;
}

// The lambda holds a copy of the running timer, which keeps its start point, so time spent before
// the Reader existed counts as well.
Reader::Reader(QDBusConnection connection, CancelFlag cancel, QElapsedTimer budget)
    : connection(std::move(connection))
    , cancelFlag(std::move(cancel))
    , budget(budget)
    , m_elapsed([timer = budget] { return timer.elapsed(); })
{
}

// The `budget` member stays unstarted here; time has to be asked through elapsed().
Reader::Reader(QDBusConnection connection, CancelFlag cancel, std::function<qint64()> elapsedMs)
    : connection(std::move(connection))
    , cancelFlag(std::move(cancel))
    , m_elapsed(std::move(elapsedMs))
{
}

// A null flag means that the job cannot be cancelled. Reaching budgetMs exactly already ends it.
void Reader::check() const
{
    if ((cancelFlag && cancelFlag->load()) || m_elapsed() >= budgetMs)
        throw Unavailable{};
}

QDBusPendingCall Reader::send(const Ref& target, const QString& interface, const QString& method,
                              const QVariantList& arguments)
{
    check();
    ++calls;
    QDBusMessage message = QDBusMessage::createMethodCall(target.service, target.path, interface, method);
    message.setArguments(arguments);
    return connection.asyncCall(message, callTimeoutMs(m_elapsed(), callLimitMs));
}

// The copy shares its state with `pending` and is there because waitForFinished() is not const.
// Error replies, time-outs included, throw; a reply without arguments becomes an invalid QVariant
// for the reply rules to judge.
QVariant Reader::take(const QDBusPendingCall& pending) const
{
    QDBusPendingCall call = pending;
    call.waitForFinished();
    // A cancel or the budget running out while the call was on its way wins
    // over whatever came back.
    check();
    const QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw Unavailable{};
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
}

QVariant Reader::call(const Ref& target, const QString& interface, const QString& method,
                      const QVariantList& arguments)
{
    return take(send(target, interface, method, arguments));
}

QDBusPendingCall Reader::sendExtents(const Ref& target)
{
    return send(target, atspi::componentInterface, QStringLiteral("GetExtents"), {atspi::windowCoordinates});
}

bool Reader::showingReply(const QVariant& reply)
{
    return atspi::showingState(reply);
}

QRectF Reader::extentsReply(const QVariant& reply, bool allowMissing)
{
    static constexpr atspi::BoxLimits limits{100000, 0, 100000, 0, 100000};
    const std::optional<atspi::Box> box = atspi::readBox(reply);
    if (!box)
        throw Unavailable{};
    // (-1, -1, -1, -1) passes as "no extents", while (-1, -1, -1, 20) is irregular and abandons
    // the job. Without `allowMissing` both go to the limit check.
    if (allowMissing && box->x == -1 && box->y == -1 && box->width == -1) {
        if (box->height != -1)
            throw Unavailable{};
        return QRectF(-1, -1, -1, -1);
    }
    if (!limits.admit(*box))
        throw Unavailable{};
    return QRectF(box->x, box->y, box->width, box->height);
}

QList<Ref> Reader::childrenReply(const QVariant& reply)
{
    const std::optional<atspi::Children> children = atspi::readChildren(reply, childLimit);
    // A list flagged with `more` abandons the job, so a scan does not work on part of the
    // children.
    if (!children || children->more)
        throw Unavailable{};
    return children->refs;
}

bool Reader::showing(const Ref& target)
{
    return showingReply(take(sendState(target)));
}

QRectF Reader::extents(const Ref& target, bool allowMissing)
{
    return extentsReply(take(sendExtents(target)), allowMissing);
}

QList<Ref> Reader::children(const Ref& target)
{
    return childrenReply(take(sendChildren(target)));
}

QList<CaptureRegionCandidate> readRegions(const QString& presetAddress, const WindowCandidate& window,
                                          const CancelFlag& cancel, int* calls)
{
    const auto cancelled = [&] { return cancel && cancel->load(); };
    if (!validWindow(window) || cancelled())
        return {};
    const QString address = captureAccessibilityBusAddress(presetAddress, cancel);
    if (address.isEmpty() || cancelled())
        return {};

    // Started after the address lookup, so a slow lookup does not use up scan time; connecting
    // does count.
    QElapsedTimer budget;
    budget.start();
    // Connection names are shared by the whole process. A cancelled job may still be winding down
    // beside its successor, so each job needs its own name to disconnect.
    const QString name = QStringLiteral("glimmora-elements-") + QUuid::createUuid().toString(QUuid::Id128);
    QList<CaptureRegionCandidate> result;
    {
        const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        if (connection.isConnected()) {
            Reader reader(connection, cancel, budget);
            try {
                // The browser targets are a fallback in case the full scan throws Unavailable. A
                // full scan that succeeds replaces them, and an empty first one discards them. An
                // empty second scan leaves the first list: 12 regions with a page pending, then
                // none, still returns the 12.
                result = reader.scanBrowserTargets(window);
                for (int attempt = 0; attempt < 2; ++attempt) {
                    const QList<CaptureRegionCandidate> list = reader.scan(window, false);
                    if (!list.isEmpty())
                        result = list;
                    else if (attempt == 0)
                        result.clear();
                    if (attempt == 1 || (!result.isEmpty() && !reader.documentPending))
                        break;
                    // Nothing yet, or a browser that has not shown its page:
                    // one more look shortly after.
                    if (reader.elapsed() > budgetMs - 81)
                        throw Unavailable{};
                    QThread::msleep(80);
                    reader.check();
                }
            } catch (const ChangedBoundary&) {
                // Regions read before the change may no longer fit the window, so the browser
                // targets go too.
                result.clear();
            } catch (const Unavailable&) {
                // What was read before the failing scan stands.
            }
            if (calls)
                *calls = reader.calls;
        }
    }
    // The block above has ended, so the local connection and the Reader's copy are gone. Qt closes
    // a connection once its last reference is dropped.
    QDBusConnection::disconnectFromBus(name);
    return result;
}

BrowserRegionSnapshots browserSnapshots(Reader& reader, const QList<WindowCandidate>& windows, bool busRestored)
{
    const auto cancelled = [&] { return reader.cancelFlag && reader.cancelFlag->load(); };
    BrowserRegionSnapshots result;
    try {
        for (int pass = 0; pass < 2; ++pass) {
            // Fresh for the second pass, which has to visit the same windows again.
            QSet<QString> seen;
            for (const WindowCandidate& window : windows) {
                if (cancelled() || reader.elapsed() >= budgetMs)
                    throw Unavailable{};
                if (!validWindow(window) || seen.contains(window.id))
                    continue;
                // Invalid and repeated windows were skipped before this test and do not count: 64
                // distinct windows are scanned, and the 65th ends the pass.
                if (seen.size() > 63)
                    break;
                // Entered before the scan, so a window that changes while read is not tried again
                // in this pass if the list repeats it.
                seen.insert(window.id);
                try {
                    const QList<CaptureRegionCandidate> regions = reader.scanBrowserTargets(window);
                    if (!regions.isEmpty())
                        result.append(BrowserRegionSnapshot{window, regions});
                } catch (const ChangedBoundary&) {
                    // This window changed while read; the others still count.
                }
            }
            // A second pass runs only with an empty result, so no window can end up with two
            // snapshots.
            if (!result.isEmpty() || !busRestored || pass == 1)
                break;
            // A restarted bus whose browsers have not answered yet.
            QThread::msleep(150);
        }
    } catch (const Unavailable&) {
        // The windows done so far keep their snapshots.
    }
    return result;
}

BrowserRegionSnapshots readBrowserSnapshots(const QString& presetAddress, const QList<WindowCandidate>& windows,
                                            const CancelFlag& cancel)
{
    const auto cancelled = [&] { return cancel && cancel->load(); };
    if (windows.isEmpty() || cancelled())
        return {};
    bool busRestored = false;
    const QString address = captureAccessibilityBusAddress(presetAddress, cancel, &busRestored);
    if (address.isEmpty() || cancelled())
        return {};

    QElapsedTimer budget;
    budget.start();
    const QString name = QStringLiteral("glimmora-browser-bounds-") + QUuid::createUuid().toString(QUuid::Id128);
    BrowserRegionSnapshots result;
    {
        const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        if (connection.isConnected()) {
            Reader reader(connection, cancel, budget);
            result = browserSnapshots(reader, windows, busRestored);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return result;
}

} // namespace elementreader

ElementAccessibilityService::ElementAccessibilityService(QObject* parent)
    : AccessibilityRegionReader(parent)
{
}

// Does not wait for the job. The job works on its own copies and shares the flag, so it may
// outlive the service; the watcher is a child and goes with it, so no answer is delivered.
ElementAccessibilityService::~ElementAccessibilityService()
{
    cancel();
}

// The flag makes a running job stop early; the new generation silences a job that has already
// finished but whose watcher has not reported yet.
void ElementAccessibilityService::cancel()
{
    ++m_generation;
    if (m_cancelFlag)
        m_cancelFlag->exchange(true);
}

void ElementAccessibilityService::probe(const QString& id, const WindowCandidate& window)
{
    const quint64 generation = ++m_generation;
    if (m_cancelFlag)
        m_cancelFlag->exchange(true);
    // A new flag instead of a reset one: the previous job still holds the old flag, and setting
    // that back to false would revive it.
    m_cancelFlag = std::make_shared<std::atomic_bool>(false);

    using Regions = QList<CaptureRegionCandidate>;
    auto* watcher = new QFutureWatcher<Regions>(this);
    connect(watcher, &QFutureWatcher<Regions>::finished, this, [this, watcher, generation, id, windowId = window.id] {
        // A future can finish without a result, and result() must not be called then.
        const Regions regions = watcher->future().resultCount() > 0 ? watcher->result() : Regions();
        watcher->deleteLater();
        if (generation == m_generation)
            Q_EMIT resolved(id, windowId, regions);
    });
    // Set after connect(), so that a job finishing at once is not missed. The lambda captures
    // copies and not `this`, which keeps the pool thread away from the service's members.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [address = m_presetAddress, window,
                                                                          cancel = m_cancelFlag] {
        return elementreader::readRegions(address, window, cancel);
    }));
}

void ElementAccessibilityService::probeBrowserSnapshot(const QString& id, const QList<WindowCandidate>& windows)
{
    // Shares the counter with probe(), so this request also silences a pending region probe, and
    // the other way round. A superseded request gets no signal, not even an empty one.
    const quint64 generation = ++m_generation;
    if (m_cancelFlag)
        m_cancelFlag->exchange(true);
    m_cancelFlag = std::make_shared<std::atomic_bool>(false);

    auto* watcher = new QFutureWatcher<BrowserRegionSnapshots>(this);
    connect(watcher, &QFutureWatcher<BrowserRegionSnapshots>::finished, this, [this, watcher, generation, id] {
        const BrowserRegionSnapshots snapshots =
            watcher->future().resultCount() > 0 ? watcher->result() : BrowserRegionSnapshots();
        watcher->deleteLater();
        if (generation == m_generation)
            Q_EMIT browserSnapshotResolved(id, snapshots);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [address = m_presetAddress, windows,
                                                                          cancel = m_cancelFlag] {
        return elementreader::readBrowserSnapshots(address, windows, cancel);
    }));
}

} // namespace glimmora

#include "moc_elementaccessibilityservice.cpp"
