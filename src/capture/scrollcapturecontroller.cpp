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

ScrollCaptureController::ScrollCaptureController(Components components, const Timing& timing, QObject* parent)
    : QObject(parent)
    , scrollService(std::move(components.scrollService))
    , kwin(std::move(components.kwin))
    , captureBackend(std::move(components.captureBackend))
    , timing(timing)
{
    Q_ASSERT(scrollService && kwin && captureBackend);
    qRegisterMetaType<CaptureOutcome>();
    qRegisterMetaType<ScrollTarget>();
    qRegisterMetaType<ScrollStatus>();
    timeLimitTimer.setSingleShot(true);
    settleTimer.setSingleShot(true);
    probeRetryTimer.setSingleShot(true);
    probeRetryTimer.setInterval(timing.retryMs);
    preloadTimer.setSingleShot(true);
    preloadLimitTimer.setSingleShot(true);

    connect(&probeRetryTimer, &QTimer::timeout, this, &ScrollCaptureController::launchProbe);
    connect(&timeLimitTimer, &QTimer::timeout, this, &ScrollCaptureController::timeLimitReached);
    connect(&settleTimer, &QTimer::timeout, this, &ScrollCaptureController::captureFrame);
    connect(&preloadLimitTimer, &QTimer::timeout, this, &ScrollCaptureController::preloadLimitReached);
    connect(&preloadTimer, &QTimer::timeout, this, &ScrollCaptureController::preloadNext);
    connect(scrollService.get(), &ScrollPositioner::probed, this, &ScrollCaptureController::probed);
    connect(scrollService.get(), &ScrollPositioner::browserPositioned, this,
            &ScrollCaptureController::browserPositioned);
    connect(scrollService.get(), &ScrollPositioner::positioned, this, &ScrollCaptureController::rangePositioned);
    connect(kwin.get(), &WindowCatalog::windowRaised, this, &ScrollCaptureController::windowRaised);
    connect(captureBackend.get(), &CaptureBackend::completed, this, &ScrollCaptureController::frameCaptured);
}

ScrollCaptureController::~ScrollCaptureController()
{
    closeFrameDump();
    // The members go without a word to this half-destroyed controller.
    scrollService->disconnect(this);
    kwin->disconnect(this);
    captureBackend->disconnect(this);
}

// --- Probing ------------------------------------------------------------------

void ScrollCaptureController::probe(const WindowCandidate& window)
{
    if (running)
        return;
    probeRetryTimer.stop();
    if (const QString old = std::exchange(probeRequestId, QString()); !old.isEmpty())
        scrollService->cancel(old);
    target = ScrollTarget();
    probedWindow = window;
    probeAttempts = 0;
    if (!probedWindow.id.isEmpty())
        launchProbe();
}

void ScrollCaptureController::launchProbe()
{
    if (running || probedWindow.id.isEmpty() || !probeRequestId.isEmpty())
        return;
    ++probeAttempts;
    probeRequestId = newRequestId();
    const QString id = probeRequestId;
    QPointer<ScrollCaptureController> self(this);
    Q_EMIT probeStatus(probedWindow.id, tr("Scrollbereich wird geprüft …"));
    if (!self || probeRequestId != id || running)
        return;
    scrollService->probe(id, probedWindow);
}

void ScrollCaptureController::probed(const QString& id, const ScrollTarget& reply, ScrollStatus status,
                                     const QString& error)
{
    if (id.isEmpty() || id != probeRequestId || running)
        return;
    probeRequestId.clear();
    target = status == ScrollStatus::Success ? reply : ScrollTarget();

    const QString windowId = probedWindow.id;
    const bool supported = !target.id.isEmpty();
    QPointer<ScrollCaptureController> self(this);
    const auto unchanged = [&] {
        return self && !running && probedWindow.id == windowId && probeRequestId.isEmpty();
    };
    Q_EMIT available(windowId, supported);
    if (!unchanged())
        return;
    Q_EMIT availableArea(windowId, supported ? target.area : QRectF());
    if (!unchanged())
        return;

    if (status == ScrollStatus::Success) {
        Q_EMIT probeStatus(windowId, QString());
    } else if (status == ScrollStatus::Cancelled || probeAttempts > 2) {
        QJsonObject line{{QStringLiteral("event"), QStringLiteral("scroll-probe")},
                         {QStringLiteral("status"), int(status)},
                         {QStringLiteral("detail"), error}};
        std::fprintf(stderr, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        Q_EMIT probeStatus(windowId, tr("Scrollaufnahme hier nicht verfügbar"));
    } else {
        probeRetryTimer.start(timing.retryMs);
    }
}

// --- Start ----------------------------------------------------------------------

void ScrollCaptureController::start(const QString& windowId, const QRectF& area)
{
    if (running)
        return;
    const auto refuse = [this](const QString& message) {
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Failed;
        outcome.error = CaptureErrorCode::Unsupported;
        outcome.message = message;
        Q_EMIT completed(outcome);
    };
    if (target.id.isEmpty() || windowId != target.windowId) {
        refuse(tr("Der Scrollbereich ist nicht mehr verfügbar. Bitte die Aufnahme erneut starten."));
        return;
    }

    const QRectF targetArea = target.area;
    const double s = probedWindow.scale;
    bool usable = finite(area) && area.width() > 0 && area.height() > 0 && std::isfinite(s) && s > 0;
    if (usable) {
        const double fx = probedWindow.frameGeometry.x();
        const double right = std::floor((area.x() + area.width() - fx) * s + 0.000001);
        const double left = std::ceil((area.x() - fx) * s - 0.000001);
        usable = std::isfinite(right - left) && right - left >= 128;
    }
    if (usable) {
        const QRectF grown = targetArea.adjusted(-0.000001, -0.000001, 0.000001, 0.000001);
        usable = grown.contains(area) && std::abs(area.y() - targetArea.y()) <= 0.000001
            && std::abs(area.height() - targetArea.height()) <= 0.000001;
    }
    if (!usable) {
        refuse(tr("Bitte einen mindestens 128 Pixel breiten Bereich innerhalb der Webseite wählen. "
                  "Die vollständige scrollbare Höhe bleibt erhalten."));
        return;
    }

    captureArea = area.intersected(targetArea);
    captureArea.setY(targetArea.y());
    captureArea.setHeight(targetArea.height());

    probeRetryTimer.stop();
    contentRect = QRect();
    running = true;
    restoring = false;
    endReached = false;
    lastFrame = QImage();
    ++captureGeneration;
    captureClock.start();

    closeFrameDump();
    armFrameDump();

    preloadFramePending = false;
    frames = 0;
    restarts = 0;
    endConfirmations = 0;
    stitchRetries = 0;
    originPosition = currentPosition = target.value;
    pixelsPerUnit = 0;
    frameScale = 0;

    diagnostic("start", {{QStringLiteral("browser"), target.browser},
                         {QStringLiteral("output_scale"), probedWindow.scale},
                         {QStringLiteral("viewport_width"), targetArea.width()},
                         {QStringLiteral("viewport_height"), targetArea.height()},
                         {QStringLiteral("capture_width"), captureArea.width()},
                         {QStringLiteral("capture_height"), captureArea.height()},
                         {QStringLiteral("selected_area"), captureArea != targetArea}});
    resetComposition();
    timeLimitTimer.start(target.browser ? timing.browserLimitMs : timing.rangeLimitMs);

    const qint64 generation = captureGeneration;
    QPointer<ScrollCaptureController> self(this);
    Q_EMIT progress(tr("Scrollaufnahme wird vorbereitet"));
    if (!self || !running || restoring || captureGeneration != generation)
        return;

    if (target.browser) {
        browserPhase = Preparing;
        currentPosition = 0;
        issueBrowser(BrowserScrollCommand::Prepare);
    } else {
        moveTo(target.minimum);
    }
}

// --- Stepping -------------------------------------------------------------------

void ScrollCaptureController::moveTo(double position)
{
    requestedPosition = std::clamp(position, target.minimum, std::max(target.minimum, target.maximum));
    stepRequestId = newRequestId();
    scrollService->setPosition(stepRequestId, target, requestedPosition);
}

void ScrollCaptureController::rangePositioned(const QString& id, double current, double maximum, ScrollStatus status,
                                              const QString& error)
{
    if (!running || id.isEmpty() || id != stepRequestId)
        return;
    stepRequestId.clear();
    if (restoring) {
        const bool restored = status == ScrollStatus::Success && std::isfinite(current) && std::isfinite(maximum)
            && std::abs(current - originPosition) <= 0.01 && std::abs(maximum - target.maximum) <= 0.01;
        if (restored)
            finishRestore(QString());
        else
            finishRestore(!error.isEmpty() ? error
                                           : tr("Die ursprüngliche Scrollposition konnte nicht wiederhergestellt werden."));
        return;
    }
    bool accepted = status == ScrollStatus::Success && std::isfinite(current) && std::isfinite(maximum)
        && std::abs(maximum - target.maximum) <= 0.01 && current >= target.minimum && current <= target.maximum;
    if (accepted)
        accepted = stage == Intermediate ? current > lastPosition : std::abs(current - requestedPosition) <= 0.01;
    if (!accepted) {
        fail(!error.isEmpty() ? error : tr("Der Scrollbereich hat sich verändert oder reagiert nicht zuverlässig."));
        return;
    }
    ++stepSequence;
    currentPosition = current;
    stitchRetries = 0;
    stabilityReference = QImage();
    stableAttempts = 0;
    settleTimer.start(timing.settleMs);
}

void ScrollCaptureController::issueBrowser(BrowserScrollCommand command)
{
    stepRequestId = newRequestId();
    const QString id = stepRequestId;
    const qint64 generation = captureGeneration;
    QTimer::singleShot(0, this, [this, id, generation, command] {
        if (running && !restoring && captureGeneration == generation && stepRequestId == id)
            scrollService->browserCommand(id, target, command);
    });
}

void ScrollCaptureController::startPreload()
{
    browserPhase = Preloading;
    preloadClock.start();
    preloadLimitTimer.start(timing.preloadLimitMs);
    preloadSteps = 0;
    preloadEndReplies = 0;
    preloadTimer.start(0);
}

void ScrollCaptureController::browserPositioned(const QString& id, double position, bool end, ScrollStatus status,
                                                const QString& error)
{
    if (!running || !target.browser || id.isEmpty() || id != stepRequestId)
        return;
    stepRequestId.clear();
    diagnostic(restoring ? "restore-reply" : "position", {{QStringLiteral("position"), position},
                                                          {QStringLiteral("previous"), currentPosition},
                                                          {QStringLiteral("end"), end},
                                                          {QStringLiteral("status"), int(status)}});
    if (restoring) {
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
    if (status == ScrollStatus::ContentChanged && restarts <= 0 && topAnchor.isNull()) {
        restartBrowser();
        return;
    }
    if (status != ScrollStatus::Success || !std::isfinite(position) || position < 0) {
        unreliable();
        return;
    }

    switch (browserPhase) {
    case Preparing: {
        currentPosition = 0;
        startPreload();
        Q_EMIT progress(tr("Webseite wird vorgeladen …"));
        return;
    }
    case Rewinding: {
        currentPosition = 0;
        browserPhase = Stepping;
        endConfirmations = 0;
        const qint64 generation = captureGeneration;
        if (stage == Intermediate)
            nextIntermediate();
        else
            settleTimer.start(timing.settleMs);
        if (running && !restoring && captureGeneration == generation)
            Q_EMIT progress(tr("Webseite ist vorbereitet. Aufnahme wird erstellt …"));
        return;
    }
    case Preloading:
        currentPosition = position;
        preloadEndReplies = end ? preloadEndReplies + 1 : 0;
        if (preloadClock.elapsed() > timing.preloadLimitMs - 1) {
            fail(tr("Die Webseite lädt weiter nach und erreicht kein stabiles Ende."));
            return;
        }
        preloadFramePending = true;
        captureFrame();
        return;
    case Stepping:
        break;
    }

    if (currentPosition > position + 2.0) {
        unreliable();
        return;
    }
    if (end) {
        if (std::abs(position - currentPosition) > 2.0) {
            unreliable();
            return;
        }
        ++endConfirmations;
        if (endConfirmations <= 2) {
            const qint64 generation = captureGeneration;
            QTimer::singleShot(timing.retryMs, this, [this, generation] {
                if (running && !restoring && captureGeneration == generation && stepRequestId.isEmpty())
                    issueBrowser(BrowserScrollCommand::Next);
            });
            return;
        }
    } else {
        endConfirmations = 0;
    }
    ++stepSequence;
    endReached = end;
    stitchRetries = 0;
    currentPosition = position;
    stabilityReference = QImage();
    stableAttempts = 0;
    settleTimer.start(timing.settleMs);
}

void ScrollCaptureController::restartBrowser()
{
    ++restarts;
    diagnostic("restart", {{QStringLiteral("attempt"), restarts}});
    ++captureGeneration;
    ++stepSequence;
    settleTimer.stop();
    preloadTimer.stop();
    preloadLimitTimer.stop();
    preloadFramePending = false;
    if (const QString frame = std::exchange(frameRequestId, QString()); !frame.isEmpty()) {
        kwin->cancel(frame);
        captureBackend->cancel(frame);
    }
    if (const QString step = std::exchange(stepRequestId, QString()); !step.isEmpty())
        scrollService->cancel(step);
    resetComposition();
    lastFrame = stabilityReference = QImage();
    endConfirmations = 0;
    contentRect = QRect();
    stitchRetries = 0;
    frames = 0;
    stableAttempts = 0;
    endReached = false;
    browserPhase = Preparing;

    const qint64 generation = captureGeneration;
    QPointer<ScrollCaptureController> self(this);
    Q_EMIT progress(tr("Webseite wird erneut vorbereitet. Die Aufnahme beginnt noch einmal …"));
    if (!self || !running || restoring || captureGeneration != generation)
        return;
    issueBrowser(BrowserScrollCommand::Rewind);
}

void ScrollCaptureController::preloadNext()
{
    if (!running || restoring || browserPhase != Preloading || preloadFramePending || !frameRequestId.isEmpty()
        || !stepRequestId.isEmpty())
        return;
    if (preloadSteps > 59 || preloadClock.elapsed() > timing.preloadLimitMs - 1) {
        fail(tr("Die Webseite lädt weiter nach und erreicht kein stabiles Ende."));
        return;
    }
    ++preloadSteps;
    issueBrowser(BrowserScrollCommand::Preload);
}

void ScrollCaptureController::preloadLimitReached()
{
    if (running && !restoring && browserPhase == Preloading)
        fail(tr("Die Webseite lädt weiter nach und erreicht kein stabiles Ende."));
}

void ScrollCaptureController::captureFrame()
{
    if (!running || restoring)
        return;
    frameRequestId = newRequestId();
    raiseRetried = false;
    kwin->requestRaiseWindow(frameRequestId, probedWindow.id);
}

void ScrollCaptureController::windowRaised(const QString& id, const QRectF& freshFrame, const QString& error)
{
    if (!running || restoring || id.isEmpty() || id != frameRequestId)
        return;
    const QRectF& frame = probedWindow.frameGeometry;
    const bool same = qFuzzyCompare(freshFrame.x(), frame.x()) && qFuzzyCompare(freshFrame.y(), frame.y())
        && qFuzzyCompare(freshFrame.width(), frame.width()) && qFuzzyCompare(freshFrame.height(), frame.height());
    // qFuzzyCompare does not accept zero; a frame at the origin compares by value.
    const bool sameAtZero = freshFrame == frame;
    if (!error.isEmpty() && !raiseRetried) {
        // A KWin busy on a loaded desktop can leave a raise unanswered; a
        // second one tells whether the window is still there.
        raiseRetried = true;
        QTimer::singleShot(timing.retryMs, this, [this, id] {
            if (!running || restoring || frameRequestId != id)
                return;
            frameRequestId = newRequestId();
            kwin->requestRaiseWindow(frameRequestId, probedWindow.id);
        });
        return;
    }
    if (!error.isEmpty() || !(same || sameAtZero)) {
        fail(tr("Das Fenster wurde verschoben, verändert oder geschlossen."));
        return;
    }
    captureBackend->requestWindow(frameRequestId, probedWindow.id);
}

// --- Ends -----------------------------------------------------------------------

void ScrollCaptureController::cancel()
{
    probeRetryTimer.stop();
    if (const QString probeId = std::exchange(probeRequestId, QString()); !probeId.isEmpty())
        scrollService->cancel(probeId);
    if (!running) {
        target = ScrollTarget();
        return;
    }
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Cancelled;
    outcome.error = CaptureErrorCode::NoError;
    outcome.message = tr("Scrollaufnahme abgebrochen.");
    if (restoring)
        pendingOutcome = outcome;
    else
        stop(outcome);
}

void ScrollCaptureController::fail(const QString& message)
{
    qCWarning(captureLog) << "scroll capture gave up:" << message;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Failed;
    outcome.error = CaptureErrorCode::InvalidData;
    outcome.message = message;
    if (running && !restoring) {
        QImage image;
        if (composer) {
            const ScrollStitcher::Result partial = composer->partial();
            if (partial.status != ScrollStitcher::Result::Failed)
                image = partial.image;
        }
        if (image.isNull())
            image = topAnchor;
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

void ScrollCaptureController::stop(CaptureOutcome outcome)
{
    if (!running || restoring)
        return;
    diagnostic("stop", {{QStringLiteral("status"), int(outcome.status)},
                        {QStringLiteral("error"), int(outcome.error)},
                        {QStringLiteral("position"), currentPosition},
                        {QStringLiteral("end"), endReached}});
    pendingOutcome = std::move(outcome);
    ++captureGeneration;
    restoring = true;
    settleTimer.stop();
    preloadTimer.stop();
    preloadLimitTimer.stop();
    preloadFramePending = false;
    if (const QString frame = std::exchange(frameRequestId, QString()); !frame.isEmpty()) {
        kwin->cancel(frame);
        captureBackend->cancel(frame);
    }
    if (const QString step = std::exchange(stepRequestId, QString()); !step.isEmpty())
        scrollService->cancel(step);
    timeLimitTimer.start(target.browser ? timing.browserRestoreMs : timing.rangeRestoreMs);
    stepRequestId = newRequestId();
    if (target.browser)
        scrollService->browserCommand(stepRequestId, target, BrowserScrollCommand::Restore);
    else
        scrollService->setPosition(stepRequestId, target, originPosition);
}

void ScrollCaptureController::timeLimitReached()
{
    if (!running)
        return;
    if (restoring)
        finishRestore(tr("Die ursprüngliche Scrollposition konnte nicht wiederhergestellt werden."));
    else
        fail(tr("Die Scrollaufnahme hat das Zeitlimit erreicht."));
}

void ScrollCaptureController::finishRestore(const QString& restoreError)
{
    if (!running)
        return;
    diagnostic("restored", {{QStringLiteral("success"), restoreError.isEmpty()}});
    running = restoring = false;
    timeLimitTimer.stop();
    settleTimer.stop();
    if (const QString step = std::exchange(stepRequestId, QString()); !step.isEmpty())
        scrollService->cancel(step);
    composer.reset();
    topAnchor = bottomAnchor = QImage();
    closeFrameDump();
    const int tolerance = target.browser ? target.restoreTolerance : 0;
    target = ScrollTarget();

    CaptureOutcome outcome = std::exchange(pendingOutcome, CaptureOutcome());
    pendingOutcome.error = CaptureErrorCode::NoImage;
    if (!restoreError.isEmpty()) {
        const auto joined = [&](const QString& kept) {
            return kept.isEmpty() || kept == restoreError ? restoreError
                                                          : kept + tr("\nZusätzlich: %1").arg(restoreError);
        };
        if (outcome.status == CaptureStatus::Captured && !outcome.image.isNull()) {
            // The pixels are safe; only the window stays where the capture
            // left it, which the message says.
            outcome.message = joined(outcome.message);
        } else {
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
    Q_EMIT completed(outcome);
}

void ScrollCaptureController::diagnostic(const char* phase, QJsonObject fields) const
{
    fields.insert(QStringLiteral("event"), QStringLiteral("scroll-runtime"));
    fields.insert(QStringLiteral("phase"), QLatin1String(phase));
    fields.insert(QStringLiteral("elapsed_ms"), captureClock.isValid() ? double(captureClock.elapsed()) : 0.0);
    fields.insert(QStringLiteral("frames"), frames);
    std::fprintf(stderr, "%s\n", QJsonDocument(fields).toJson(QJsonDocument::Compact).constData());
}

} // namespace glimmora
