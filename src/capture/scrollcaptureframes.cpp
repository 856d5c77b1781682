// The frames of an automatic scrolling capture: checks, stability, anchors
// and the stitch jobs that join the frames between the anchors.

#include "capture/scrollcapturecontroller.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace glimmora {
namespace {

// The device pixels a logical rectangle covers inside a window frame.
QRect cropRect(const QRectF& area, const QRectF& frame, double scale)
{
    const int left = int(std::ceil((area.x() - frame.x()) * scale - 0.000001));
    const int top = int(std::ceil((area.y() - frame.y()) * scale - 0.000001));
    const int right = int(std::floor((area.x() + area.width() - frame.x()) * scale + 0.000001)) - 1;
    const int bottom = int(std::floor((area.y() + area.height() - frame.y()) * scale + 0.000001)) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage cut(const QImage& image, const QRect& rect)
{
    return image.isNull() || !rect.isValid() ? QImage() : image.copy(rect);
}

} // namespace

QImage windowFrameImage(const QImage& image, const WindowCandidate& window, double scale)
{
    const QRectF& frame = window.frameGeometry;
    const auto fitsSize = [&](const QSize& size, const QSizeF& logical) {
        return std::abs(size.width() - logical.width() * scale) <= 1.01
            && std::abs(size.height() - logical.height() * scale) <= 1.01;
    };
    const auto fits = [&](const QRectF& r) { return fitsSize(image.size(), r.size()); };
    if (image.isNull() || !std::isfinite(scale) || scale <= 0 || fits(frame))
        return image;
    // A window that draws its own shadow is grabbed with its whole buffer;
    // the frame lies inside it.
    // One that KWin decorates is grabbed with the decoration's shadow.
    const QRectF& buffer = window.bufferGeometry;
    if (buffer.isEmpty() || !buffer.contains(frame) || !fits(buffer)) {
        const QImage decorated = frameOfWindowCapture(image, frame.size(), scale);
        return decorated.isNull() ? image : decorated;
    }
    const QRect inside(QPoint(int(std::lround((frame.x() - buffer.x()) * scale)),
                              int(std::lround((frame.y() - buffer.y()) * scale))),
                       QSize(int(std::lround(frame.width() * scale)), int(std::lround(frame.height() * scale))));
    return image.rect().contains(inside) ? image.copy(inside) : image;
}

QImage frameOfWindowCapture(const QImage& captured, const QSizeF& frame, double scale)
{
    if (captured.isNull() || !std::isfinite(scale) || scale <= 0 || !(frame.width() > 0) || !(frame.height() > 0))
        return {};
    const auto fits = [&](const QSize& size) {
        return std::abs(size.width() - frame.width() * scale) <= 1.01
            && std::abs(size.height() - frame.height() * scale) <= 1.01;
    };
    if (fits(captured.size()))
        return captured;
    if (!captured.hasAlphaChannel() || captured.width() < frame.width() * scale
        || captured.height() < frame.height() * scale)
        return {};
    // The shadow is translucent, the decoration and the client are not: the
    // frame is the bounding box of the opaque pixels.
    const QImage image = captured.convertToFormat(QImage::Format_ARGB32);
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Only each row's first and last opaque pixel matter.
        int first = 0;
        while (first < image.width() && qAlpha(line[first]) != 255)
            ++first;
        if (first == image.width())
            continue;
        int last = image.width() - 1;
        while (qAlpha(line[last]) != 255)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    if (right < left || bottom < top)
        return {};
    const QRect opaque(QPoint(left, top), QPoint(right, bottom));
    return fits(opaque.size()) ? captured.copy(opaque) : QImage();
}

void ScrollCaptureController::resetComposition()
{
    composer = std::make_shared<AnchoredScrollComposer>();
    ScrollStitcher& stitcher = composer->stitcher();
    stitcher.setMaxPixels(64000000);
    stitcher.setMaxHeight(32768);
    stitcher.setMaxFrames(200);
    stitcher.setMemoryBudget(536870912);
    stage = TopAnchor;
    topAnchor = bottomAnchor = QImage();
    topPosition = bottomPosition = lastPosition = 0;
    topInset = bottomInset = 0;
    stitchedHeight = 0;
    refinements = 0;
}

QRect ScrollCaptureController::comparisonRect(const QImage& image) const
{
    if (image.isNull())
        return QRect();
    const int w = image.width();
    const int h = image.height();
    return QRect(QPoint((w - w / 4) / 2, topInset), QPoint((w - w / 4) / 2 + w / 4 - 1, h - bottomInset - 1));
}

void ScrollCaptureController::frameCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    if (!running || restoring || id.isEmpty() || id != frameRequestId)
        return;
    frameRequestId.clear();

    const QRectF& frame = probedWindow.frameGeometry;
    const QImage image = windowFrameImage(outcome.image, probedWindow, scale);
    const bool usable = outcome.status == CaptureStatus::Captured && !image.isNull() && std::isfinite(scale)
        && scale > 0 && (frameScale <= 0 || qFuzzyCompare(scale, frameScale))
        && (!target.browser || std::abs(scale - probedWindow.scale) <= 0.001)
        && std::abs(image.width() - frame.width() * scale) <= 1.01
        && std::abs(image.height() - frame.height() * scale) <= 1.01;
    if (!usable) {
        diagnostic("frame-unusable", {{QStringLiteral("status"), int(outcome.status)},
                                      {QStringLiteral("image_width"), image.width()},
                                      {QStringLiteral("image_height"), image.height()},
                                      {QStringLiteral("grabbed_width"), outcome.image.width()},
                                      {QStringLiteral("grabbed_height"), outcome.image.height()},
                                      {QStringLiteral("frame_width"), frame.width()},
                                      {QStringLiteral("frame_height"), frame.height()},
                                      {QStringLiteral("scale"), scale},
                                      {QStringLiteral("frame_scale"), frameScale}});
        fail(!outcome.message.isEmpty() ? outcome.message
                                        : tr("Das Scrollfenster konnte nicht stabil aufgenommen werden."));
        return;
    }
    frameScale = scale;

    const qint64 generation = captureGeneration;
    QPointer<ScrollCaptureController> self(this);
    Q_EMIT framePreview(probedWindow.id, image, frame);
    if (!self || !running || restoring || captureGeneration != generation)
        return;

    if (preloadFramePending) {
        // This frame only paces the preload.
        if (browserPhase != Preloading)
            return;
        preloadFramePending = false;
        if (preloadClock.elapsed() > timing.preloadLimitMs - 1) {
            fail(tr("Die Webseite lädt weiter nach und erreicht kein stabiles Ende."));
            return;
        }
        if (preloadEndReplies > 2) {
            preloadLimitTimer.stop();
            if (stage == BottomPreload) {
                bottomPosition = currentPosition;
                stage = BottomAnchor;
                browserPhase = Stepping;
                stabilityReference = QImage();
                stableAttempts = 0;
                settleTimer.start(timing.settleMs);
            } else {
                browserPhase = Rewinding;
                issueBrowser(BrowserScrollCommand::Rewind);
            }
        } else {
            preloadTimer.start(preloadEndReplies > 0 ? timing.retryMs : 0);
        }
        return;
    }

    const QRect rect = cropRect(captureArea, frame, scale);
    if (!rect.isValid() || !image.rect().contains(rect)) {
        fail(tr("Scrollbereich und Fensterbild stimmen nicht überein."));
        return;
    }
    QImage crop = image.copy(rect).convertToFormat(QImage::Format_ARGB32);

    if (target.browser) {
        // Rows that are wholly transparent hold no page content.
        const auto opaqueRow = [&crop](int y) {
            const auto* row = reinterpret_cast<const QRgb*>(crop.constScanLine(y));
            return std::any_of(row, row + crop.width(), [](QRgb p) { return qAlpha(p) != 0; });
        };
        int first = 0;
        while (first < crop.height() && !opaqueRow(first))
            ++first;
        if (first == crop.height()) {
            fail(tr("Der sichtbare Webseitenbereich ist leer."));
            return;
        }
        int last = crop.height() - 1;
        while (last > first && !opaqueRow(last))
            --last;
        const QRect content(0, first, crop.width(), last - first + 1);
        if (!contentRect.isNull() && contentRect != content) {
            fail(tr("Der sichtbare Webseitenrand hat sich während der Aufnahme verändert."));
            return;
        }
        contentRect = content;
        if (content != crop.rect())
            crop = crop.copy(content);
    }

    const double changed =
        changedFraction(cut(stabilityReference, comparisonRect(stabilityReference)), cut(crop, comparisonRect(crop)));
    diagnostic("frame", {{QStringLiteral("width"), crop.width()},
                         {QStringLiteral("height"), crop.height()},
                         {QStringLiteral("scale"), scale},
                         {QStringLiteral("position"), currentPosition},
                         {QStringLiteral("end"), endReached},
                         {QStringLiteral("attempt"), stableAttempts},
                         {QStringLiteral("changed_fraction"), changed}});
    if (stabilityReference.isNull() || changed > 0.001) {
        stabilityReference = crop;
        ++stableAttempts;
        if (stableAttempts > 10) {
            fail(tr("Der Fensterinhalt bewegt sich weiter; keine stabile Scrollaufnahme möglich."));
            return;
        }
        settleTimer.start(timing.stabilityMs);
        return;
    }
    stabilityReference = QImage();
    appendFrame(crop);
}

void ScrollCaptureController::appendFrame(const QImage& frame)
{
    if (!running || restoring)
        return;
    switch (stage) {
    case TopAnchor: {
        topAnchor = frame;
        topPosition = lastPosition = currentPosition;
        lastFrame = frame;
        frames = 1;
        stitchedHeight = frame.height();
        const qint64 generation = captureGeneration;
        QPointer<ScrollCaptureController> self(this);
        Q_EMIT progress(tr("Oberer Bildanker aufgenommen. Unterer Bildanker wird vorbereitet …"));
        if (!self || !running || restoring || captureGeneration != generation)
            return;
        if (target.browser) {
            stage = BottomPreload;
            startPreload();
        } else {
            stage = BottomAnchor;
            moveTo(target.maximum);
        }
        return;
    }
    case BottomPreload:
        return;
    case BottomAnchor:
        bottomAnchor = frame;
        bottomPosition = currentPosition;
        topInset = target.browser && (target.restoreTolerance == 0 || target.insetContent) ? frame.height() / 4 : 0;
        bottomInset = frame.height() / 12;
        if (topPosition >= bottomPosition || !composer->begin(topAnchor, bottomAnchor, topInset, bottomInset)) {
            fail(tr("Die Scrollbilder konnten nicht vorbereitet werden."));
            return;
        }
        stage = Intermediate;
        stabilityReference = QImage();
        stableAttempts = 0;
        if (target.browser) {
            browserPhase = Rewinding;
            issueBrowser(BrowserScrollCommand::Rewind);
        } else {
            nextIntermediate();
        }
        return;
    case Intermediate:
        break;
    }

    const double delta = currentPosition - lastPosition;
    if (!std::isfinite(delta) || delta <= 0 || (target.browser && delta > frame.height())) {
        fail(tr("Der gemessene Scrollschritt passt nicht zum Fensterbild."));
        return;
    }
    const int tolerance = target.browser ? std::max(2, int(target.restoreTolerance)) : 2;
    const bool unchanged =
        changedFraction(cut(bottomAnchor, comparisonRect(bottomAnchor)), cut(frame, comparisonRect(frame))) <= 0.001;
    bool atBottom = false;
    if (target.browser) {
        atBottom = unchanged && std::abs(currentPosition - bottomPosition) <= tolerance;
        if ((endReached && !atBottom) || currentPosition > bottomPosition + tolerance) {
            fail(tr("Der Seiteninhalt hat sich während der Scrollaufnahme verändert."));
            return;
        }
    } else {
        atBottom = currentPosition >= bottomPosition - 0.01;
        if (atBottom && !unchanged) {
            fail(tr("Der Seiteninhalt hat sich während der Scrollaufnahme verändert."));
            return;
        }
    }
    // A page moves in device pixels. A scroll bar moves in units of its own:
    // its step in rows is known only once a stitch has measured the ratio;
    // until then the stitcher searches.
    int expectedShift = 0;
    if (target.browser)
        expectedShift = int(delta + 0.5);
    else if (pixelsPerUnit > 0)
        expectedShift = int(std::lround(delta * pixelsPerUnit));

    auto copy = std::make_shared<AnchoredScrollComposer>(*composer);
    auto* watcher = new QFutureWatcher<ScrollStitcher::Result>(this);
    const qint64 generation = captureGeneration;
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, copy, generation, frame, expectedShift, atBottom, delta] {
                const ScrollStitcher::Result result = watcher->result();
                watcher->deleteLater();
                if (!running || restoring || captureGeneration != generation)
                    return;
                stitched(result, copy, frame, expectedShift, atBottom, delta);
            });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [copy, frame, expectedShift, tolerance,
                                                                         atBottom]() -> ScrollStitcher::Result {
        if (!atBottom)
            return copy->append(frame, expectedShift, tolerance, false);
        // At the bottom the anchor stands in for the frame.
        AnchoredScrollComposer last = *copy;
        if (last.frames().isEmpty())
            return last.partial();
        const ScrollStitcher::Result appended = last.append(last.background(), expectedShift, tolerance, false);
        if (appended.status == ScrollStitcher::Result::Failed)
            return appended;
        return last.renderAccepted();
    }));
}

void ScrollCaptureController::stitched(const ScrollStitcher::Result& result,
                                       const std::shared_ptr<AnchoredScrollComposer>& copy, const QImage& frame,
                                       int expectedShift, bool atBottom, double delta)
{
    diagnostic("stitch", {{QStringLiteral("status"), result.status},
                          {QStringLiteral("error"), int(result.error)},
                          {QStringLiteral("expected_offset"), expectedShift},
                          {QStringLiteral("offset"), result.offset},
                          {QStringLiteral("position"), currentPosition},
                          {QStringLiteral("bottom"), atBottom}});
    if (result.status != ScrollStitcher::Result::Failed) {
        composer = copy;
        ++stepSequence;
        stitchRetries = 0;
        lastFrame = frame;
        refinements = 0;
        lastPosition = currentPosition;
        ++frames;
        stitchedHeight = atBottom ? result.image.height() : stitchedHeight + result.offset;
        if (!target.browser && result.offset > 0)
            pixelsPerUnit = result.offset / delta;

        const qint64 generation = captureGeneration;
        QPointer<ScrollCaptureController> self(this);
        Q_EMIT progress(tr("Scrollaufnahme: %1 Teilbilder · %2 Pixel hoch").arg(frames).arg(stitchedHeight));
        if (!self || !running || restoring || captureGeneration != generation)
            return;
        if (!atBottom) {
            nextIntermediate();
            return;
        }
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = result.image;
        outcome.time = QDateTime::currentDateTimeUtc();
        outcome.error = CaptureErrorCode::NoError;
        stop(outcome);
        return;
    }

    const bool unsure = result.error == ScrollStitcher::Ambiguous || result.error == ScrollStitcher::ContentChanged;
    if (unsure && stitchRetries <= 1) {
        ++stitchRetries;
        stabilityReference = QImage();
        stableAttempts = 0;
        ++stepSequence;
        const qint64 generation = captureGeneration;
        const qint64 sequence = stepSequence;
        const double position = currentPosition;
        QTimer::singleShot(timing.regrabMs, this, [this, generation, sequence, position] {
            if (running && !restoring && captureGeneration == generation && stepSequence == sequence
                && currentPosition == position && stepRequestId.isEmpty() && frameRequestId.isEmpty())
                captureFrame();
        });
        return;
    }
    const bool fatal = result.error == ScrollStitcher::SizeChanged || result.error == ScrollStitcher::LimitReached;
    if (!target.browser && !fatal) {
        const double half = 0.5 * delta;
        if (refinements <= 11 && half >= (target.maximum - target.minimum) / 65536.0) {
            ++refinements;
            moveTo(lastPosition + half);
            return;
        }
    }
    writeFrameDump(frame);
    fail(tr("Die Teilbilder lassen sich nicht eindeutig zusammensetzen: %1").arg(result.message));
}

void ScrollCaptureController::nextIntermediate()
{
    if (target.browser) {
        issueBrowser(BrowserScrollCommand::Next);
        return;
    }
    const double stepSize = pixelsPerUnit > 0 ? frameScale * captureArea.height() * 0.4 / pixelsPerUnit
                                              : (target.maximum - target.minimum) * 0.0625;
    if (!std::isfinite(stepSize) || stepSize <= 0) {
        fail(tr("Die Scrollposition konnte nicht gesetzt werden."));
        return;
    }
    moveTo(std::min(lastPosition + stepSize, bottomPosition));
}

} // namespace glimmora
