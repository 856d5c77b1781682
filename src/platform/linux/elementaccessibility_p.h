#pragma once

// The element reader's job: the AT-SPI primitives under one time budget and
// the scan of one window's tree. Exposed for tests.

#include "capture/capturetypes.h"
#include "platform/linux/atspi_p.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxcapturecomponents.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace glimmora::elementreader {

using atspi::Ref;
using CancelFlag = std::shared_ptr<std::atomic_bool>;

// Abandon a job: anything irregular, the budget or a cancel.
struct Unavailable
{
};
// Abandon a job: the window, a frame, a page or a browser tool bar changed
// while it was read.
struct ChangedBoundary
{
};

// An application working through the scan's calls on a loaded machine
// (GTK's widget factory on two busy cores) kept single replies up to 0.9 s
// and took up to 1.7 s for the whole scan; a call that waits longer than
// the cap is taken for a hung application.
constexpr qint64 budgetMs = 4000;
constexpr int callCapMs = 1500;
constexpr int childLimit = 512;

// The time-out of a call started `elapsedMs` into the budget, at most
// `capMs`.
int callTimeoutMs(qint64 elapsedMs, int capMs = callCapMs);

// A window the readers can work on: an id, a process, no transient overlay,
// non-empty frame, client and buffer, a finite scale of 0.5 to 8.
bool validWindow(const WindowCandidate& window);

class Reader
{
public:
    // The budget runs on `budget`, started by the job.
    Reader(QDBusConnection connection, CancelFlag cancel, QElapsedTimer budget);
    // The budget runs on `elapsedMs` (milliseconds used so far).
    Reader(QDBusConnection connection, CancelFlag cancel, std::function<qint64()> elapsedMs);

    void check() const;
    QVariant call(const Ref& target, const QString& interface, const QString& method,
                  const QVariantList& arguments = {});
    bool showing(const Ref& target);
    // Window-relative extents as reported; with `allowMissing` the answer
    // (-1, -1, -1, -1) is passed on as it came.
    QRectF extents(const Ref& target, bool allowMissing);
    QList<Ref> children(const Ref& target);

    // `call` in two halves, so that several calls can be on their way at
    // once: `send` checks the budget and sends with the time-out left at
    // that moment; `take` waits for the reply and checks it as `call` does.
    QDBusPendingCall send(const Ref& target, const QString& interface, const QString& method,
                          const QVariantList& arguments = {});
    QVariant take(const QDBusPendingCall& pending) const;
    // The calls behind `showing`, `extents` and `children`, and the rules
    // they apply to a reply taken back.
    QDBusPendingCall sendState(const Ref& target) { return send(target, atspi::accessibleInterface, stateMethod); }
    QDBusPendingCall sendExtents(const Ref& target);
    QDBusPendingCall sendChildren(const Ref& target)
    {
        return send(target, atspi::accessibleInterface, childrenMethod);
    }
    static bool showingReply(const QVariant& reply);
    static QRectF extentsReply(const QVariant& reply, bool allowMissing);
    static QList<Ref> childrenReply(const QVariant& reply);

    // The regions of `window`'s tree; see elementscan.cpp.
    QList<CaptureRegionCandidate> scan(const WindowCandidate& window, bool browserOnly);
    // The browser-only scan, once more after 80 ms for a browser that showed
    // no page yet.
    QList<CaptureRegionCandidate> scanBrowserTargets(const WindowCandidate& window);

    qint64 elapsed() const { return m_elapsed(); }

    QDBusConnection connection;
    CancelFlag cancelFlag;
    QElapsedTimer budget;
    // Set by every scan: a browser window whose tree showed no web page.
    bool documentPending = false;
    // Calls sent so far, for measurements.
    int calls = 0;
    // The longest one call may take; tests that hold the budget still
    // lengthen it, so that a busy machine does not cut their tree short.
    int callLimitMs = callCapMs;

private:
    inline static const QString stateMethod = QStringLiteral("GetState");
    inline static const QString childrenMethod = QStringLiteral("GetChildren");
    std::function<qint64()> m_elapsed;
};

// The job body: address, private connection, scans. `calls`, when given,
// receives the number of AT-SPI calls the scans sent.
QList<CaptureRegionCandidate> readRegions(const QString& presetAddress, const WindowCandidate& window,
                                          const CancelFlag& cancel, int* calls = nullptr);

// The browser-only scan over a list of windows on one connection: one
// snapshot per browser window that showed its page, in list order; at most
// 64 distinct windows, all under one budget. A second pass follows after
// 150 ms only when the lookup had to restart the accessibility service and
// the first pass found nothing.
BrowserRegionSnapshots readBrowserSnapshots(const QString& presetAddress, const QList<WindowCandidate>& windows,
                                            const CancelFlag& cancel);
// The passes of `readBrowserSnapshots` on `reader`'s connection and budget.
BrowserRegionSnapshots browserSnapshots(Reader& reader, const QList<WindowCandidate>& windows, bool busRestored);

} // namespace glimmora::elementreader
