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
    // Edges round inwards, so a device pixel covered only in part is left out. The 0.000001 keeps
    // a product a hair above 13 at 13 instead of 14. Offsets 10.5 to 100.5 at scale 1.25 give
    // 13.125 and 125.625, so pixels 14 to 124 are taken.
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

// Reduces a window grab to the part that shows the frame. The grab may be the frame itself, the
// whole buffer, or opaque content with a shadow around it, tried in that order. If none fits, it
// comes back unchanged, so callers have to check the size themselves, as frameCaptured() does.
QImage windowFrameImage(const QImage& image, const WindowCandidate& window, double scale)
{
    const QRectF& frame = window.frameGeometry;
    const auto fitsSize = [&](const QSize& size, const QSizeF& logical) {
        // One device pixel of rounding is allowed per axis. A logical width of 801 at scale 1.25
        // is 1001.25, so grabs 1001 or 1002 pixels wide fit and 1000 does not.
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
    // Position and size are rounded separately, so their sum can end a pixel outside the grab.
    // QImage::copy() would fill that edge with blank pixels; the uncut grab is returned instead.
    return image.rect().contains(inside) ? image.copy(inside) : image;
}

// Unlike windowFrameImage(), this gives a null image when the grab cannot be reduced to the
// frame's size, which lets the caller tell failure from success.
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
        // A row without an opaque pixel has to be skipped here, because the backward scan below
        // has no bounds test and relies on finding one.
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
    // A box of the wrong size means that the opaque pixels did not outline the frame, for instance
    // with a translucent client. The cut comes from the grab rather than the converted copy, so
    // its pixel format is kept.
    return fits(opaque.size()) ? captured.copy(opaque) : QImage();
}

// Replacing the composer rather than clearing it leaves a worker's own copy alone. The limits
// belong to the new stitcher and have to be set again.
void ScrollCaptureController::resetComposition()
{
    m_composer = std::make_shared<AnchoredScrollComposer>();
    ScrollStitcher& stitcher = m_composer->stitcher();
    // Whichever limit is met first ends the stitching. At 2560 pixels wide the pixel limit allows
    // 25000 rows and bites before the height limit; the memory budget is 512 MiB.
    stitcher.setMaxPixels(64000000);
    stitcher.setMaxHeight(32768);
    stitcher.setMaxFrames(200);
    stitcher.setMemoryBudget(536870912);
    m_stage = TopAnchor;
    m_topAnchor = m_bottomAnchor = QImage();
    m_topPosition = m_bottomPosition = m_lastPosition = 0;
    m_topInset = m_bottomInset = 0;
    m_stitchedHeight = 0;
    m_refinements = 0;
}

// Picks the strip on which two frames are compared: the middle quarter of the width, between the
// insets. A frame of 1000 by 1200 with insets 300 and 100 gives columns 375 to 624 and rows 300 to
// 1099. Until appendFrame() has the bottom anchor, both insets are 0.
QRect ScrollCaptureController::comparisonRect(const QImage& image) const
{
    if (image.isNull())
        return QRect();
    const int w = image.width();
    const int h = image.height();
    return QRect(QPoint((w - w / 4) / 2, m_topInset), QPoint((w - w / 4) / 2 + w / 4 - 1, h - m_bottomInset - 1));
}

void ScrollCaptureController::frameCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    // Replies to an older request or after the end of the capture are dropped. The id is cleared
    // next, so a second reply to the same request finds nothing to match.
    if (!m_running || m_restoring || id.isEmpty() || id != m_frameRequestId)
        return;
    m_frameRequestId.clear();

    // A failed grab is repeated while m_frameRetried is unset, and a usable frame clears that flag
    // again. Denied permission and an invalid request go straight to the failure below.
    if (outcome.status == CaptureStatus::Failed && !m_frameRetried
        && outcome.error != CaptureErrorCode::PermissionDenied && outcome.error != CaptureErrorCode::InvalidRequest) {
        captureFrameAgain();
        return;
    }

    const QRectF& frame = m_probedWindow.frameGeometry;
    const QImage image = windowFrameImage(outcome.image, m_probedWindow, scale);
    // The scale of the first usable frame binds the later ones, as rows at different scales could
    // not be joined; m_frameScale at 0 or below means none yet. The size test catches a grab that
    // windowFrameImage() handed back uncut.
    const bool usable = outcome.status == CaptureStatus::Captured && !image.isNull() && std::isfinite(scale)
        && scale > 0 && (m_frameScale <= 0 || qFuzzyCompare(scale, m_frameScale))
        && (!m_target.browser || std::abs(scale - m_probedWindow.scale) <= 0.001)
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
                                      {QStringLiteral("frame_scale"), m_frameScale}});
        fail(!outcome.message.isEmpty() ? outcome.message
                                        : tr("Das Scrollfenster konnte nicht stabil aufgenommen werden."));
        return;
    }
    m_frameScale = scale;
    m_frameRetried = false;

    // A slot on this signal may stop the capture, start another or delete the controller. The
    // QPointer has to be tested first, as no member may be read after deletion; the saved
    // generation then tells one capture from the next.
    const qint64 generation = m_captureGeneration;
    QPointer<ScrollCaptureController> self(this);
    Q_EMIT framePreview(m_probedWindow.id, image, frame);
    if (!self || !m_running || m_restoring || m_captureGeneration != generation)
        return;

    if (m_preloadFramePending) {
        // This frame only paces the preload.
        if (m_browserPhase != Preloading)
            return;
        m_preloadFramePending = false;
        if (m_preloadClock.elapsed() > m_timing.preloadLimitMs - 1) {
            fail(tr("Die Webseite lädt weiter nach und erreicht kein stabiles Ende."));
            return;
        }
        // More than two end replies are needed before the page counts as loaded. In BottomPreload
        // the page then stands at its end and the bottom anchor follows; in another stage it is
        // rewound first.
        if (m_preloadEndReplies > 2) {
            m_preloadLimitTimer.stop();
            if (m_stage == BottomPreload) {
                m_bottomPosition = m_currentPosition;
                m_stage = BottomAnchor;
                m_browserPhase = Stepping;
                m_stabilityReference = QImage();
                m_stableAttempts = 0;
                m_settleTimer.start(m_timing.settleMs);
            } else {
                m_browserPhase = Rewinding;
                issueBrowser(BrowserScrollCommand::Rewind);
            }
        } else {
            m_preloadTimer.start(m_preloadEndReplies > 0 ? m_timing.retryMs : 0);
        }
        return;
    }

    const QRect rect = cropRect(m_captureArea, frame, scale);
    if (!rect.isValid() || !image.rect().contains(rect)) {
        fail(tr("Scrollbereich und Fensterbild stimmen nicht überein."));
        return;
    }
    QImage crop = image.copy(rect).convertToFormat(QImage::Format_ARGB32);

    if (m_target.browser) {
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
        // The content rows must stay the same from frame to frame, because the stitcher refuses
        // frames of different sizes. They are measured before trimming, so the values share the
        // crop's coordinates.
        if (!m_contentRect.isNull() && m_contentRect != content) {
            fail(tr("Der sichtbare Webseitenrand hat sich während der Aufnahme verändert."));
            return;
        }
        m_contentRect = content;
        if (content != crop.rect())
            crop = crop.copy(content);
    }

    const double changed =
        changedFraction(cut(m_stabilityReference, comparisonRect(m_stabilityReference)), cut(crop, comparisonRect(crop)));
    diagnostic("frame", {{QStringLiteral("width"), crop.width()},
                         {QStringLiteral("height"), crop.height()},
                         {QStringLiteral("scale"), scale},
                         {QStringLiteral("position"), m_currentPosition},
                         {QStringLiteral("end"), m_endReached},
                         {QStringLiteral("attempt"), m_stableAttempts},
                         {QStringLiteral("changed_fraction"), changed}});
    // A frame is accepted once two grabs in a row differ by no more than 0.001 in the comparison
    // strip. Each differing grab becomes the new reference. The first grab counts as attempt 1;
    // ten such grabs lead to another try and the eleventh fails.
    if (m_stabilityReference.isNull() || changed > 0.001) {
        m_stabilityReference = crop;
        ++m_stableAttempts;
        if (m_stableAttempts > 10) {
            fail(tr("Der Fensterinhalt bewegt sich weiter; keine stabile Scrollaufnahme möglich."));
            return;
        }
        m_settleTimer.start(m_timing.stabilityMs);
        return;
    }
    m_stabilityReference = QImage();
    appendFrame(crop);
}

// Hands a stable crop to the current stage: top anchor, for browsers a preload, bottom anchor,
// then the frames between. Having both ends first lets the end of the scroll be recognised by its
// picture and not by position alone.
void ScrollCaptureController::appendFrame(const QImage& frame)
{
    if (!m_running || m_restoring)
        return;
    switch (m_stage) {
    case TopAnchor: {
        m_topAnchor = frame;
        m_topPosition = m_lastPosition = m_currentPosition;
        m_lastFrame = frame;
        m_frames = 1;
        m_stitchedHeight = frame.height();
        const qint64 generation = m_captureGeneration;
        QPointer<ScrollCaptureController> self(this);
        Q_EMIT progress(tr("Oberer Bildanker aufgenommen. Unterer Bildanker wird vorbereitet …"));
        if (!self || !m_running || m_restoring || m_captureGeneration != generation)
            return;
        if (m_target.browser) {
            m_stage = BottomPreload;
            startPreload();
        } else {
            m_stage = BottomAnchor;
            moveTo(m_target.maximum);
        }
        return;
    }
    case BottomPreload:
        return;
    case BottomAnchor:
        m_bottomAnchor = frame;
        m_bottomPosition = m_currentPosition;
        // The insets apply from here on, to the composer as well as to comparisonRect(). A frame
        // of 1200 rows gets 100 at the bottom and, for the browser targets picked here, 300 at the
        // top.
        m_topInset = m_target.browser && (m_target.restoreTolerance == 0 || m_target.insetContent) ? frame.height() / 4 : 0;
        m_bottomInset = frame.height() / 12;
        if (m_topPosition >= m_bottomPosition || !m_composer->begin(m_topAnchor, m_bottomAnchor, m_topInset, m_bottomInset)) {
            fail(tr("Die Scrollbilder konnten nicht vorbereitet werden."));
            return;
        }
        m_stage = Intermediate;
        m_stabilityReference = QImage();
        m_stableAttempts = 0;
        // A browser is stepped onwards by command and so has to be rewound. nextIntermediate()
        // computes a scroll bar's target from m_lastPosition, which is still the top.
        if (m_target.browser) {
            m_browserPhase = Rewinding;
            issueBrowser(BrowserScrollCommand::Rewind);
        } else {
            nextIntermediate();
        }
        return;
    case Intermediate:
        break;
    }

    // The step is measured from the last frame that was joined, not the last one grabbed. It has
    // to go forwards, and in a browser a step longer than the frame would leave no overlap.
    const double delta = m_currentPosition - m_lastPosition;
    if (!std::isfinite(delta) || delta <= 0 || (m_target.browser && delta > frame.height())) {
        fail(tr("Der gemessene Scrollschritt passt nicht zum Fensterbild."));
        return;
    }
    const int tolerance = m_target.browser ? std::max(2, int(m_target.restoreTolerance)) : 2;
    const bool unchanged =
        changedFraction(cut(m_bottomAnchor, comparisonRect(m_bottomAnchor)), cut(frame, comparisonRect(frame))) <= 0.001;
    bool atBottom = false;
    // A browser is at the bottom when picture and position agree. An end reported without that, or
    // a position beyond it, means the page has changed: with the bottom at 5000 and a tolerance of
    // 2, 5002 passes the position test and 5003 fails. For a scroll bar the position decides and
    // the picture must confirm it.
    if (m_target.browser) {
        atBottom = unchanged && std::abs(m_currentPosition - m_bottomPosition) <= tolerance;
        if ((m_endReached && !atBottom) || m_currentPosition > m_bottomPosition + tolerance) {
            fail(tr("Der Seiteninhalt hat sich während der Scrollaufnahme verändert."));
            return;
        }
    } else {
        atBottom = m_currentPosition >= m_bottomPosition - 0.01;
        if (atBottom && !unchanged) {
            fail(tr("Der Seiteninhalt hat sich während der Scrollaufnahme verändert."));
            return;
        }
    }
    // A page moves in device pixels. A scroll bar moves in units of its own:
    // its step in rows is known only once a stitch has measured the ratio;
    // until then the stitcher searches.
    int expectedShift = 0;
    if (m_target.browser)
        expectedShift = int(delta + 0.5);
    else if (m_pixelsPerUnit > 0)
        expectedShift = int(std::lround(delta * m_pixelsPerUnit));

    // The worker extends a copy, and stitched() adopts it only on success. A failed join leaves
    // m_composer as it was, ready for a new grab or a shorter step.
    auto copy = std::make_shared<AnchoredScrollComposer>(*m_composer);
    auto* watcher = new QFutureWatcher<ScrollStitcher::Result>(this);
    const qint64 generation = m_captureGeneration;
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, copy, generation, frame, expectedShift, atBottom, delta] {
                const ScrollStitcher::Result result = watcher->result();
                watcher->deleteLater();
                if (!m_running || m_restoring || m_captureGeneration != generation)
                    return;
                stitched(result, copy, frame, expectedShift, atBottom, delta);
            });
    // The job captures values and the shared copy but not this, so it can run on after the
    // controller is gone.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [copy, frame, expectedShift, tolerance,
                                                                         atBottom]() -> ScrollStitcher::Result {
        if (!atBottom)
            return copy->append(frame, expectedShift, tolerance, false);
        // At the bottom the anchor stands in for the frame.
        AnchoredScrollComposer last = *copy;
        // With no frames yet there is nothing to append to, so partial() answers. Otherwise the
        // bottom is joined to the second copy alone: the composer that stitched() adopts stays
        // without it, and the finished picture travels in the result.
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
                          {QStringLiteral("position"), m_currentPosition},
                          {QStringLiteral("bottom"), atBottom}});
    if (result.status != ScrollStitcher::Result::Failed) {
        m_composer = copy;
        ++m_stepSequence;
        m_stitchRetries = 0;
        m_lastFrame = frame;
        m_refinements = 0;
        m_lastPosition = m_currentPosition;
        ++m_frames;
        m_stitchedHeight = atBottom ? result.image.height() : m_stitchedHeight + result.offset;
        // The latest join gives the ratio for a scroll bar: 300 rows for 6 units make 50 rows per
        // unit, so a next step of 5 units is expected to shift 250 rows.
        if (!m_target.browser && result.offset > 0)
            m_pixelsPerUnit = result.offset / delta;

        const qint64 generation = m_captureGeneration;
        QPointer<ScrollCaptureController> self(this);
        Q_EMIT progress(tr("Scrollaufnahme: %1 Teilbilder · %2 Pixel hoch").arg(m_frames).arg(m_stitchedHeight));
        if (!self || !m_running || m_restoring || m_captureGeneration != generation)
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
    // An unclear or changed overlap may come from a frame that was still redrawing, so the same
    // position is grabbed again, up to twice in a row.
    if (unsure && m_stitchRetries <= 1) {
        ++m_stitchRetries;
        m_stabilityReference = QImage();
        m_stableAttempts = 0;
        ++m_stepSequence;
        const qint64 generation = m_captureGeneration;
        const qint64 sequence = m_stepSequence;
        const double position = m_currentPosition;
        // The capture may have moved on when the timer fires. Sequence, position and the two empty
        // request ids together show that no other step or grab is under way.
        QTimer::singleShot(m_timing.regrabMs, this, [this, generation, sequence, position] {
            if (m_running && !m_restoring && m_captureGeneration == generation && m_stepSequence == sequence
                && m_currentPosition == position && m_stepRequestId.isEmpty() && m_frameRequestId.isEmpty())
                captureFrame();
        });
        return;
    }
    const bool fatal = result.error == ScrollStitcher::SizeChanged || result.error == ScrollStitcher::LimitReached;
    if (!m_target.browser && !fatal) {
        // A scroll bar can go back and try half the distance from the last joined position: if 20
        // to 26.25 fails, 23.125 is next, then 21.5625. Twelve halvings in a row are allowed, none
        // shorter than 1/65536 of the range.
        const double half = 0.5 * delta;
        if (m_refinements <= 11 && half >= (m_target.maximum - m_target.minimum) / 65536.0) {
            ++m_refinements;
            moveTo(m_lastPosition + half);
            return;
        }
    }
    writeFrameDump(frame);
    fail(tr("Die Teilbilder lassen sich nicht eindeutig zusammensetzen: %1").arg(result.message));
}

void ScrollCaptureController::nextIntermediate()
{
    if (m_target.browser) {
        issueBrowser(BrowserScrollCommand::Next);
        return;
    }
    // A known ratio gives a step of 40 percent of the visible height, leaving 60 percent as
    // overlap: 800 units high at scale 1.5 is 1200 rows, 480 of them per step, or 9.6 units at 50
    // rows per unit. Before that, a sixteenth of the range is tried.
    const double stepSize = m_pixelsPerUnit > 0 ? m_frameScale * m_captureArea.height() * 0.4 / m_pixelsPerUnit
                                                : (m_target.maximum - m_target.minimum) * 0.0625;
    if (!std::isfinite(stepSize) || stepSize <= 0) {
        fail(tr("Die Scrollposition konnte nicht gesetzt werden."));
        return;
    }
    // Capped at the bottom anchor's position, so the last step lands on it and appendFrame() sees
    // the end.
    moveTo(std::min(m_lastPosition + stepSize, m_bottomPosition));
}

} // namespace glimmora
