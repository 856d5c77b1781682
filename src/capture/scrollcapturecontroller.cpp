/*
 * Runs a scrolling capture of one window from the probe for a scroll area to the restored scroll
 * position. A successful probe stores the target that start needs; each step then goes from the
 * positioning request through a settling delay and a raised window to the picture request. Replies
 * are matched by request id, and delayed calls also by a capture generation, so late ones fall
 * away. Browser targets are prepared and preloaded before they are stepped, range targets go
 * straight to their minimum. Success, failure and cancelling during a capture end in
 * finishRestore, which emits completed after the position was put back or given up.
 */
#include "capture/scrollcapturecontroller.h"
#include "capture/capturelog.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLatin1Char>
#include <QLatin1String>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace glimmora {
namespace {

QString newRequestId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

// Looks at every third pixel of every third row and counts it as changed when its four channel
// differences add up to more than 24. Six on each channel is still equal. With 300 × 300 pixels
// there are 10000 samples, so 50 changed ones give 0.005. A missing reference or another size
// counts as fully changed.
double changedFraction(const QImage& reference, const QImage& image)
{
    if (reference.isNull() || reference.size() != image.size())
        return 1.0;
    const QImage a = reference.convertToFormat(QImage::Format_ARGB32);
    const QImage b = image.convertToFormat(QImage::Format_ARGB32);
    qint64 samples = 0;
    qint64 changed = 0;
    for (int y = 0; y < a.height(); y += 3) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); x += 3) {
            const QRgb p = ra[x];
            const QRgb q = rb[x];
            const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
            ++samples;
            if (d > 24)
                ++changed;
        }
    }
    return samples == 0 ? 1.0 : double(changed) / double(samples);
}

ScrollCaptureController::ScrollCaptureController(Components components, QObject* parent)
    : ScrollCaptureController(std::move(components), Timing(), parent)
{
}

// Takes over the three services, which must all be set. The timers are single-shot, so each delay
// has to be started anew by the step that needs it.
ScrollCaptureController::ScrollCaptureController(Components components, const Timing& timing, QObject* parent)
    : QObject(parent)
    , m_scrollService(std::move(components.scrollService))
    , m_kwin(std::move(components.kwin))
    , m_captureBackend(std::move(components.captureBackend))
    , m_timing(timing)
{
    Q_ASSERT(m_scrollService && m_kwin && m_captureBackend);
    // Registered so that these types can also travel through queued connections.
    qRegisterMetaType<CaptureOutcome>();
    qRegisterMetaType<ScrollTarget>();
    qRegisterMetaType<ScrollStatus>();
    m_timeLimitTimer.setSingleShot(true);
    m_settleTimer.setSingleShot(true);
    m_probeRetryTimer.setSingleShot(true);
    m_probeRetryTimer.setInterval(timing.retryMs);
    m_preloadTimer.setSingleShot(true);
    m_preloadLimitTimer.setSingleShot(true);

    connect(&m_probeRetryTimer, &QTimer::timeout, this, &ScrollCaptureController::launchProbe);
    connect(&m_timeLimitTimer, &QTimer::timeout, this, &ScrollCaptureController::timeLimitReached);
    connect(&m_settleTimer, &QTimer::timeout, this, &ScrollCaptureController::captureFrame);
    connect(&m_preloadLimitTimer, &QTimer::timeout, this, &ScrollCaptureController::preloadLimitReached);
    connect(&m_preloadTimer, &QTimer::timeout, this, &ScrollCaptureController::preloadNext);
    connect(m_scrollService.get(), &ScrollPositioner::probed, this, &ScrollCaptureController::probed);
    connect(m_scrollService.get(), &ScrollPositioner::browserPositioned, this,
            &ScrollCaptureController::browserPositioned);
    connect(m_scrollService.get(), &ScrollPositioner::positioned, this, &ScrollCaptureController::rangePositioned);
    connect(m_kwin.get(), &WindowCatalog::windowRaised, this, &ScrollCaptureController::windowRaised);
    connect(m_captureBackend.get(), &CaptureBackend::completed, this, &ScrollCaptureController::frameCaptured);
}

// The connections would otherwise last until the QObject base is destroyed, which happens after
// the members are gone. A signal sent by a service while it is torn down would then reach slots
// that use dead members.
ScrollCaptureController::~ScrollCaptureController()
{
    closeFrameDump();
    // The members go without a word to this half-destroyed controller.
    m_scrollService->disconnect(this);
    m_kwin->disconnect(this);
    m_captureBackend->disconnect(this);
}

// --- Probing ------------------------------------------------------------------

void ScrollCaptureController::probe(const WindowCandidate& window)
{
    if (m_running)
        return;
    m_probeRetryTimer.stop();
    // The id is emptied before the cancel call, so an answer given during that call no longer
    // matches and is ignored.
    if (const QString old = std::exchange(m_probeRequestId, QString()); !old.isEmpty())
        m_scrollService->cancel(old);
    m_target = ScrollTarget();
    m_probedWindow = window;
    m_probeAttempts = 0;
    if (!m_probedWindow.id.isEmpty())
        launchProbe();
}

// Called by probe and by the retry timer; an open request blocks a second one.
void ScrollCaptureController::launchProbe()
{
    if (m_running || m_probedWindow.id.isEmpty() || !m_probeRequestId.isEmpty())
        return;
    ++m_probeAttempts;
    m_probeRequestId = newRequestId();
    const QString id = m_probeRequestId;
    QPointer<ScrollCaptureController> self(this);
    Q_EMIT probeStatus(m_probedWindow.id, tr("Scrollbereich wird geprüft …"));
    // A slot of probeStatus may delete the controller, probe another window or start a capture.
    // Only the request announced above may go out.
    if (!self || m_probeRequestId != id || m_running)
        return;
    m_scrollService->probe(id, m_probedWindow);
}

void ScrollCaptureController::probed(const QString& id, const ScrollTarget& reply, ScrollStatus status,
                                     const QString& error)
{
    if (id.isEmpty() || id != m_probeRequestId || m_running)
        return;
    m_probeRequestId.clear();
    // Any status but success leaves an empty target, and its empty id is what start checks.
    m_target = status == ScrollStatus::Success ? reply : ScrollTarget();

    const QString windowId = m_probedWindow.id;
    const bool supported = !m_target.id.isEmpty();
    QPointer<ScrollCaptureController> self(this);
    // Each signal below can lead back into this object, so this is asked again before the next one
    // is sent. It fails once the window, the request or the running state is no longer the one of
    // this reply.
    const auto unchanged = [&] {
        return self && !m_running && m_probedWindow.id == windowId && m_probeRequestId.isEmpty();
    };
    Q_EMIT available(windowId, supported);
    if (!unchanged())
        return;
    Q_EMIT availableArea(windowId, supported ? m_target.area : QRectF());
    if (!unchanged())
        return;

    // A failed probe is repeated twice, so the third failure is final; a cancelled one is final at
    // once. Success clears the status text even when the reply holds no target.
    if (status == ScrollStatus::Success) {
        Q_EMIT probeStatus(windowId, QString());
    } else if (status == ScrollStatus::Cancelled || m_probeAttempts > 2) {
        QJsonObject line{{QStringLiteral("event"), QStringLiteral("scroll-probe")},
                         {QStringLiteral("status"), int(status)},
                         {QStringLiteral("detail"), error}};
        std::fprintf(stderr, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        Q_EMIT probeStatus(windowId, tr("Scrollaufnahme hier nicht verfügbar"));
    } else {
        m_probeRetryTimer.start(m_timing.retryMs);
    }
}

// --- Start ----------------------------------------------------------------------

void ScrollCaptureController::start(const QString& windowId, const QRectF& area)
{
    if (m_running)
        return;
    const auto refuse = [this](const QString& message) {
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Failed;
        outcome.error = CaptureErrorCode::Unsupported;
        outcome.message = message;
        Q_EMIT completed(outcome);
    };
    if (m_target.id.isEmpty() || windowId != m_target.windowId) {
        refuse(tr("Der Scrollbereich ist nicht mehr verfügbar. Bitte die Aufnahme erneut starten."));
        return;
    }

    const QRectF targetArea = m_target.area;
    const double s = m_probedWindow.scale;
    bool usable = finite(area) && area.width() > 0 && area.height() > 0 && std::isfinite(s) && s > 0;
    if (usable) {
        const double fx = m_probedWindow.frameGeometry.x();
        // Counts whole device pixels inside the area, relative to the window frame. At scale 1.5
        // with the frame at 100, an area from 110.5 to 196.5 gives 15.75 and 144.75, rounded
        // inwards to 16 and 144: exactly the 128 that are required. The small term keeps a value
        // like 143.9999999 from losing a pixel to rounding.
        const double right = std::floor((area.x() + area.width() - fx) * s + 0.000001);
        const double left = std::ceil((area.x() - fx) * s - 0.000001);
        usable = std::isfinite(right - left) && right - left >= 128;
    }
    if (usable) {
        // The user may narrow the area sideways only; top and height must be those of the scroll
        // area, apart from rounding.
        const QRectF grown = targetArea.adjusted(-0.000001, -0.000001, 0.000001, 0.000001);
        usable = grown.contains(area) && std::abs(area.y() - targetArea.y()) <= 0.000001
            && std::abs(area.height() - targetArea.height()) <= 0.000001;
    }
    if (!usable) {
        refuse(tr("Bitte einen mindestens 128 Pixel breiten Bereich innerhalb der Webseite wählen. "
                  "Die vollständige scrollbare Höhe bleibt erhalten."));
        return;
    }

    m_captureArea = area.intersected(targetArea);
    // setY moves the top edge and leaves the bottom one, which changes the height. The height
    // therefore has to be set after it.
    m_captureArea.setY(targetArea.y());
    m_captureArea.setHeight(targetArea.height());

    m_probeRetryTimer.stop();
    m_contentRect = QRect();
    m_running = true;
    m_restoring = false;
    m_endReached = false;
    m_lastFrame = QImage();
    // Makes delayed calls of an earlier capture recognisable as outdated.
    ++m_captureGeneration;
    m_captureClock.start();

    closeFrameDump();
    armFrameDump();

    m_preloadFramePending = false;
    m_frames = 0;
    m_restarts = 0;
    m_endConfirmations = 0;
    m_stitchRetries = 0;
    // The origin is where stop sends a range target back to, so it has to be kept before the first
    // move.
    m_originPosition = m_currentPosition = m_target.value;
    m_pixelsPerUnit = 0;
    m_frameScale = 0;
    m_frameRetried = false;

    diagnostic("start", {{QStringLiteral("browser"), m_target.browser},
                         {QStringLiteral("output_scale"), m_probedWindow.scale},
                         {QStringLiteral("viewport_width"), targetArea.width()},
                         {QStringLiteral("viewport_height"), targetArea.height()},
                         {QStringLiteral("capture_width"), m_captureArea.width()},
                         {QStringLiteral("capture_height"), m_captureArea.height()},
                         {QStringLiteral("selected_area"), m_captureArea != targetArea}});
    resetComposition();
    m_timeLimitTimer.start(m_target.browser ? m_timing.browserLimitMs : m_timing.rangeLimitMs);

    const qint64 generation = m_captureGeneration;
    QPointer<ScrollCaptureController> self(this);
    Q_EMIT progress(tr("Scrollaufnahme wird vorbereitet"));
    // A slot of progress may cancel, delete the controller or even begin another capture; the
    // generation tells the last case apart.
    if (!self || !m_running || m_restoring || m_captureGeneration != generation)
        return;

    if (m_target.browser) {
        m_browserPhase = Preparing;
        m_currentPosition = 0;
        issueBrowser(BrowserScrollCommand::Prepare);
    } else {
        moveTo(m_target.minimum);
    }
}

// --- Stepping -------------------------------------------------------------------

void ScrollCaptureController::moveTo(double position)
{
    // std::clamp is undefined when the upper bound lies below the lower one, so a target with a
    // smaller maximum is pinned to its minimum.
    m_requestedPosition = std::clamp(position, m_target.minimum, std::max(m_target.minimum, m_target.maximum));
    // The id is stored before the call, so that even a reply given during it is recognised.
    m_stepRequestId = newRequestId();
    m_scrollService->setPosition(m_stepRequestId, m_target, m_requestedPosition);
}

// Checks where a range target ended up and, if that fits, starts the settling delay that leads to
// captureFrame. While restoring, the same reply ends the capture instead.
void ScrollCaptureController::rangePositioned(const QString& id, double current, double maximum, ScrollStatus status,
                                              const QString& error)
{
    if (!m_running || id.isEmpty() || id != m_stepRequestId)
        return;
    m_stepRequestId.clear();
    if (m_restoring) {
        const bool restored = status == ScrollStatus::Success && std::isfinite(current) && std::isfinite(maximum)
            && std::abs(current - m_originPosition) <= 0.01 && std::abs(maximum - m_target.maximum) <= 0.01;
        if (restored)
            finishRestore(QString());
        else
            finishRestore(!error.isEmpty() ? error
                                           : tr("Die ursprüngliche Scrollposition konnte nicht wiederhergestellt werden."));
        return;
    }
    bool accepted = status == ScrollStatus::Success && std::isfinite(current) && std::isfinite(maximum)
        && std::abs(maximum - m_target.maximum) <= 0.01 && current >= m_target.minimum && current <= m_target.maximum;
    // An intermediate step may land anywhere beyond the last position. Other stages must hit the
    // request: for 500, a reply of 500.005 passes and 500.02 fails.
    if (accepted)
        accepted = m_stage == Intermediate ? current > m_lastPosition : std::abs(current - m_requestedPosition) <= 0.01;
    if (!accepted) {
        fail(!error.isEmpty() ? error : tr("Der Scrollbereich hat sich verändert oder reagiert nicht zuverlässig."));
        return;
    }
    ++m_stepSequence;
    m_currentPosition = current;
    m_stitchRetries = 0;
    // The old reference shows the previous position, so comparing against it would say nothing
    // about whether the new one has come to rest.
    m_stabilityReference = QImage();
    m_stableAttempts = 0;
    m_settleTimer.start(m_timing.settleMs);
}

// Sends the command from the event loop, after the calling slot has returned. The id is set at
// once, which keeps preloadNext from sending a second command meanwhile. A stop or restart in
// between makes the delayed call do nothing.
void ScrollCaptureController::issueBrowser(BrowserScrollCommand command)
{
    m_stepRequestId = newRequestId();
    const QString id = m_stepRequestId;
    const qint64 generation = m_captureGeneration;
    QTimer::singleShot(0, this, [this, id, generation, command] {
        if (m_running && !m_restoring && m_captureGeneration == generation && m_stepRequestId == id)
            m_scrollService->browserCommand(id, m_target, command);
    });
}

void ScrollCaptureController::startPreload()
{
    m_browserPhase = Preloading;
    m_preloadClock.start();
    m_preloadLimitTimer.start(m_timing.preloadLimitMs);
    m_preloadSteps = 0;
    m_preloadEndReplies = 0;
    m_preloadTimer.start(0);
}

// Handles each browser reply according to the phase: Preparing leads to preloading, Preloading to
// a frame, Rewinding to the first step and Stepping to the settling delay. The restoring check
// comes first, because then the reply belongs to the restore command whatever the phase was.
void ScrollCaptureController::browserPositioned(const QString& id, double position, bool end, ScrollStatus status,
                                                const QString& error)
{
    if (!m_running || !m_target.browser || id.isEmpty() || id != m_stepRequestId)
        return;
    m_stepRequestId.clear();
    diagnostic(m_restoring ? "restore-reply" : "position", {{QStringLiteral("position"), position},
                                                            {QStringLiteral("previous"), m_currentPosition},
                                                            {QStringLiteral("end"), end},
                                                            {QStringLiteral("status"), int(status)}});
    if (m_restoring) {
        if (status == ScrollStatus::Success)
            finishRestore(QString());
        else
            finishRestore(!error.isEmpty()
                              ? error
                              : tr("Die ursprüngliche Browserposition konnte nicht wiederhergestellt werden."));
        return;
    }
    const auto unreliable = [&] {
        fail(!error.isEmpty() ? error : tr("Der Webseiteninhalt reagiert nicht zuverlässig auf das Scrollen."));
    };
    // Changed content is forgiven once per capture, and only while no top anchor is held. After
    // that it counts as a failure like any other status.
    if (status == ScrollStatus::ContentChanged && m_restarts <= 0 && m_topAnchor.isNull()) {
        restartBrowser();
        return;
    }
    if (status != ScrollStatus::Success || !std::isfinite(position) || position < 0) {
        unreliable();
        return;
    }

    switch (m_browserPhase) {
    case Preparing: {
        m_currentPosition = 0;
        // Preloading is set up before progress is emitted, as a slot may cancel and must find
        // timers it can stop.
        startPreload();
        Q_EMIT progress(tr("Webseite wird vorgeladen …"));
        return;
    }
    case Rewinding: {
        m_currentPosition = 0;
        m_browserPhase = Stepping;
        m_endConfirmations = 0;
        const qint64 generation = m_captureGeneration;
        if (m_stage == Intermediate)
            nextIntermediate();
        else
            m_settleTimer.start(m_timing.settleMs);
        // nextIntermediate can end or restart the capture, so the message is sent only if this one
        // still goes on.
        if (m_running && !m_restoring && m_captureGeneration == generation)
            Q_EMIT progress(tr("Webseite ist vorbereitet. Aufnahme wird erstellt …"));
        return;
    }
    case Preloading:
        m_currentPosition = position;
        // Counts end replies in a row; one reply without the end starts the count again.
        m_preloadEndReplies = end ? m_preloadEndReplies + 1 : 0;
        if (m_preloadClock.elapsed() > m_timing.preloadLimitMs - 1) {
            fail(tr("Die Webseite lädt weiter nach und erreicht kein stabiles Ende."));
            return;
        }
        // The pending flag keeps preloadNext from scrolling on while the picture of this position
        // is still being taken.
        m_preloadFramePending = true;
        captureFrame();
        return;
    case Stepping:
        break;
    }

    // Two units of backward drift are tolerated: from 1000 a reply of 998 is accepted, 997.9 is
    // not.
    if (m_currentPosition > position + 2.0) {
        unreliable();
        return;
    }
    if (end) {
        // An end reply must come from the place already reached. One that also moved further is
        // refused, as that position has not been captured yet.
        if (std::abs(position - m_currentPosition) > 2.0) {
            unreliable();
            return;
        }
        ++m_endConfirmations;
        // The end counts only at the third reply in a row. The first two ask for the next step
        // again after a pause, which gives a page that still loads time to grow; any progress
        // resets the count.
        if (m_endConfirmations <= 2) {
            const qint64 generation = m_captureGeneration;
            QTimer::singleShot(m_timing.retryMs, this, [this, generation] {
                if (m_running && !m_restoring && m_captureGeneration == generation && m_stepRequestId.isEmpty())
                    issueBrowser(BrowserScrollCommand::Next);
            });
            return;
        }
    } else {
        m_endConfirmations = 0;
    }
    ++m_stepSequence;
    m_endReached = end;
    m_stitchRetries = 0;
    m_currentPosition = position;
    m_stabilityReference = QImage();
    m_stableAttempts = 0;
    m_settleTimer.start(m_timing.settleMs);
}

// Stops the delays and open requests of a step but not the overall time limit, which
// restartBrowser leaves running. Both ids are emptied before the cancel calls, so replies to them
// no longer match.
void ScrollCaptureController::cancelPendingWork()
{
    m_settleTimer.stop();
    m_preloadTimer.stop();
    m_preloadLimitTimer.stop();
    m_preloadFramePending = false;
    if (const QString frame = std::exchange(m_frameRequestId, QString()); !frame.isEmpty()) {
        // Raising and taking the picture share one id, so both services are told, whichever is at
        // work.
        m_kwin->cancel(frame);
        m_captureBackend->cancel(frame);
    }
    if (const QString step = std::exchange(m_stepRequestId, QString()); !step.isEmpty())
        m_scrollService->cancel(step);
}

// Throws away what was joined so far and begins again at the top. The time limit and the capture
// clock go on, so a restart does not extend the time allowed.
void ScrollCaptureController::restartBrowser()
{
    ++m_restarts;
    diagnostic("restart", {{QStringLiteral("attempt"), m_restarts}});
    ++m_captureGeneration;
    ++m_stepSequence;
    cancelPendingWork();
    resetComposition();
    m_lastFrame = m_stabilityReference = QImage();
    m_endConfirmations = 0;
    m_contentRect = QRect();
    m_stitchRetries = 0;
    m_frames = 0;
    m_stableAttempts = 0;
    m_endReached = false;
    // Rewind is answered in the Preparing phase, so its reply starts a full preload again and not
    // the first step.
    m_browserPhase = Preparing;

    const qint64 generation = m_captureGeneration;
    QPointer<ScrollCaptureController> self(this);
    Q_EMIT progress(tr("Webseite wird erneut vorbereitet. Die Aufnahme beginnt noch einmal …"));
    if (!self || !m_running || m_restoring || m_captureGeneration != generation)
        return;
    issueBrowser(BrowserScrollCommand::Rewind);
}

void ScrollCaptureController::preloadNext()
{
    // A frame or a command still under way blocks the next step, so scrolling and taking pictures
    // never overlap here.
    if (!m_running || m_restoring || m_browserPhase != Preloading || m_preloadFramePending || !m_frameRequestId.isEmpty()
        || !m_stepRequestId.isEmpty())
        return;
    // At most 60 preload commands are sent. The clock is checked as well, with elapsed time equal
    // to the limit already counting as over.
    if (m_preloadSteps > 59 || m_preloadClock.elapsed() > m_timing.preloadLimitMs - 1) {
        fail(tr("Die Webseite lädt weiter nach und erreicht kein stabiles Ende."));
        return;
    }
    ++m_preloadSteps;
    issueBrowser(BrowserScrollCommand::Preload);
}

// Covers a step or frame that is never answered, where the checks in preloadNext would not be
// reached. A timeout after preloading is ignored.
void ScrollCaptureController::preloadLimitReached()
{
    if (m_running && !m_restoring && m_browserPhase == Preloading)
        fail(tr("Die Webseite lädt weiter nach und erreicht kein stabiles Ende."));
}

// Each frame starts by raising the window; windowRaised asks for the picture once the window is
// confirmed in place.
void ScrollCaptureController::captureFrame()
{
    if (!m_running || m_restoring)
        return;
    m_frameRequestId = newRequestId();
    m_raiseRetried = false;
    m_kwin->requestRaiseWindow(m_frameRequestId, m_probedWindow.id);
}

void ScrollCaptureController::captureFrameAgain()
{
    // A KWin busy on a loaded desktop can leave a window's picture
    // unanswered, or give up on it; it is asked for once more, raised and
    // checked in place again, before the capture gives up.
    m_frameRetried = true;
    // The new id reserves the frame slot during the pause: preloadNext sees a frame under way, and
    // cancelPendingWork can withdraw the retry by emptying it.
    const QString waiting = m_frameRequestId = newRequestId();
    QTimer::singleShot(m_timing.retryMs, this, [this, waiting] {
        if (m_running && !m_restoring && m_frameRequestId == waiting)
            captureFrame();
    });
}

// Lets the picture be taken only if the window still has the frame it had when probed, since the
// capture area was worked out from that geometry. An error is retried once, a moved or resized
// window fails at once.
void ScrollCaptureController::windowRaised(const QString& id, const QRectF& freshFrame, const QString& error)
{
    if (!m_running || m_restoring || id.isEmpty() || id != m_frameRequestId)
        return;
    const QRectF& frame = m_probedWindow.frameGeometry;
    const bool same = qFuzzyCompare(freshFrame.x(), frame.x()) && qFuzzyCompare(freshFrame.y(), frame.y())
        && qFuzzyCompare(freshFrame.width(), frame.width()) && qFuzzyCompare(freshFrame.height(), frame.height());
    // qFuzzyCompare does not accept zero; a frame at the origin compares by value.
    const bool sameAtZero = freshFrame == frame;
    if (!error.isEmpty() && !m_raiseRetried) {
        // A KWin busy on a loaded desktop can leave a raise unanswered; a
        // second one tells whether the window is still there.
        m_raiseRetried = true;
        QTimer::singleShot(m_timing.retryMs, this, [this, id] {
            if (!m_running || m_restoring || m_frameRequestId != id)
                return;
            // The repeated raise gets its own id, so a late answer to the first one is not taken
            // for it.
            m_frameRequestId = newRequestId();
            m_kwin->requestRaiseWindow(m_frameRequestId, m_probedWindow.id);
        });
        return;
    }
    if (!error.isEmpty() || !(same || sameAtZero)) {
        fail(tr("Das Fenster wurde verschoben, verändert oder geschlossen."));
        return;
    }
    m_captureBackend->requestWindow(m_frameRequestId, m_probedWindow.id);
}

// --- Ends -----------------------------------------------------------------------

void ScrollCaptureController::cancel()
{
    m_probeRetryTimer.stop();
    if (const QString probeId = std::exchange(m_probeRequestId, QString()); !probeId.isEmpty())
        m_scrollService->cancel(probeId);
    if (!m_running) {
        m_target = ScrollTarget();
        return;
    }
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Cancelled;
    outcome.error = CaptureErrorCode::NoError;
    outcome.message = tr("Scrollaufnahme abgebrochen.");
    if (m_restoring)
        m_pendingOutcome = outcome;
    else
        stop(outcome);
}

// Ends the capture but keeps what there is: the image joined so far, else the top anchor. With
// either one the outcome becomes Captured and the message says that it is incomplete. While
// restoring, the call changes nothing, as stop then returns at once.
void ScrollCaptureController::fail(const QString& message)
{
    qCWarning(captureLog) << "scroll capture gave up:" << message;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Failed;
    outcome.error = CaptureErrorCode::InvalidData;
    outcome.message = message;
    if (m_running && !m_restoring) {
        QImage image;
        if (m_composer) {
            const ScrollStitcher::Result partial = m_composer->partial();
            if (partial.status != ScrollStitcher::Result::Failed)
                image = partial.image;
        }
        if (image.isNull())
            image = m_topAnchor;
        if (!image.isNull()) {
            outcome.status = CaptureStatus::Captured;
            outcome.error = CaptureErrorCode::NoError;
            outcome.image = image;
            outcome.time = QDateTime::currentDateTimeUtc();
            outcome.message =
                tr("Unvollständige Scrollaufnahme: Der bereits aufgenommene Bereich wurde übernommen. %1").arg(message);
        }
    }
    stop(outcome);
}

// The one way from capturing to restoring; the first call wins and later ones return. The outcome
// waits in m_pendingOutcome until finishRestore hands it out.
void ScrollCaptureController::stop(CaptureOutcome outcome)
{
    if (!m_running || m_restoring)
        return;
    diagnostic("stop", {{QStringLiteral("status"), int(outcome.status)},
                        {QStringLiteral("error"), int(outcome.error)},
                        {QStringLiteral("position"), m_currentPosition},
                        {QStringLiteral("end"), m_endReached}});
    m_pendingOutcome = std::move(outcome);
    ++m_captureGeneration;
    m_restoring = true;
    // Must run before the restore request gets its id, or it would cancel that request itself.
    cancelPendingWork();
    // The timer now limits the restore, so a service that does not answer cannot hold back the
    // outcome.
    m_timeLimitTimer.start(m_target.browser ? m_timing.browserRestoreMs : m_timing.rangeRestoreMs);
    m_stepRequestId = newRequestId();
    if (m_target.browser)
        m_scrollService->browserCommand(m_stepRequestId, m_target, BrowserScrollCommand::Restore);
    else
        m_scrollService->setPosition(m_stepRequestId, m_target, m_originPosition);
}

// Serves both limits of a capture. While capturing, fail still begins a restore; once that runs
// out of time too, the capture ends with an error about the position.
void ScrollCaptureController::timeLimitReached()
{
    if (!m_running)
        return;
    if (m_restoring)
        finishRestore(tr("Die ursprüngliche Scrollposition konnte nicht wiederhergestellt werden."));
    else
        fail(tr("Die Scrollaufnahme hat das Zeitlimit erreicht."));
}

// Puts the state back to idle and delivers the outcome. An empty restoreError means that the
// position was restored.
void ScrollCaptureController::finishRestore(const QString& restoreError)
{
    if (!m_running)
        return;
    diagnostic("restored", {{QStringLiteral("success"), restoreError.isEmpty()}});
    m_running = m_restoring = false;
    m_timeLimitTimer.stop();
    m_settleTimer.stop();
    // Still set only when the time limit ended the restore; a reply has emptied it before coming
    // here.
    if (const QString step = std::exchange(m_stepRequestId, QString()); !step.isEmpty())
        m_scrollService->cancel(step);
    m_composer.reset();
    m_topAnchor = m_bottomAnchor = QImage();
    closeFrameDump();
    // Read before the target is cleared in the next line.
    const int tolerance = m_target.browser ? m_target.restoreTolerance : 0;
    m_target = ScrollTarget();

    CaptureOutcome outcome = std::exchange(m_pendingOutcome, CaptureOutcome());
    m_pendingOutcome.error = CaptureErrorCode::NoImage;
    if (!restoreError.isEmpty()) {
        // Adds the restore error to an earlier message, without repeating it when both texts are
        // the same.
        const auto joined = [&](const QString& kept) {
            return kept.isEmpty() || kept == restoreError ? restoreError
                                                          : kept + tr("\nZusätzlich: %1").arg(restoreError);
        };
        if (outcome.status == CaptureStatus::Captured && !outcome.image.isNull()) {
            // The pixels are safe; only the window stays where the capture
            // left it, which the message says.
            outcome.message = joined(outcome.message);
        } else {
            // A cancelled capture becomes a failed one here, since the window was not left as it
            // was found. Its own message is dropped; that of an earlier failure is kept in front.
            const QString kept = outcome.status == CaptureStatus::Failed ? outcome.message : QString();
            outcome.status = CaptureStatus::Failed;
            outcome.error = CaptureErrorCode::Failed;
            outcome.image = QImage();
            outcome.message = joined(kept);
        }
    } else if (tolerance > 0 && outcome.status == CaptureStatus::Captured) {
        if (!outcome.message.isEmpty())
            outcome.message += QLatin1Char('\n');
        outcome.message += tr("Firefox stellt die vorherige Scrollposition gerundet wieder her; eine Abweichung "
                              "von bis zu %1 Bildpunkten ist möglich.")
                               .arg(tolerance);
    }
    // Comes last, with the state already idle: a slot may probe again or delete the controller,
    // and nothing here touches a member afterwards.
    Q_EMIT completed(outcome);
}

// Writes one compact JSON line to stderr. The common fields are inserted last and replace any of
// the same name passed in; before the first capture the elapsed time is 0.
void ScrollCaptureController::diagnostic(const char* phase, QJsonObject fields) const
{
    fields.insert(QStringLiteral("event"), QStringLiteral("scroll-runtime"));
    fields.insert(QStringLiteral("phase"), QLatin1String(phase));
    fields.insert(QStringLiteral("elapsed_ms"), m_captureClock.isValid() ? double(m_captureClock.elapsed()) : 0.0);
    fields.insert(QStringLiteral("frames"), m_frames);
    std::fprintf(stderr, "%s\n", QJsonDocument(fields).toJson(QJsonDocument::Compact).constData());
}

} // namespace glimmora

#include "moc_scrollcapturecontroller.cpp"
