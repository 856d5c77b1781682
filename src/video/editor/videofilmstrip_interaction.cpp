// The gestures of the video row: scrubbing, frame steps, segment trims,
// clip and cut moves, selection, import requests, wheel zoom and tooltips.
// Every result leaves the row as a signal; whatever interrupts a gesture
// drops it without a request.

#include "video/editor/timelinehelpers.h"
#include "video/editor/timelinetext.h"
#include "video/editor/videofilmstrip.h"
#include "video/videotimeline.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace glimmora {

namespace {

bool altHeld(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::AltModifier); }

} // namespace

bool VideoFilmstrip::gestureActive() const
{
    return m_trimEdge != 0 || !m_drag.clipId.isEmpty() || m_scrubbing;
}

// The order of the tests sets the priority: playhead grip, ruler, selection with Shift or Ctrl,
// cut, trim edge, clip body, and plain selection last.
void VideoFilmstrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || !m_timeline || m_timeline->segments.isEmpty())
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF position = event->position();
    const double x = position.x();

    // Tested before the ruler because the grip lies inside the ruler band; otherwise grabbing it
    // off-centre would make the playhead jump to the pointer.
    if (playheadHandleContains(position)) {
        m_scrubbing = true;
        m_scrubStartMs = m_playheadMs;
        m_scrubPressX = x;
        // Snap targets are collected once per scrub, from the clip edges of enabled video tracks,
        // and scrubTo reuses them for every move.
        m_scrubSnapTimes.clear();
        for (const MediaTrack& track : m_timeline->mediaTracks()) {
            if (!track.enabled || track.kind != MediaTrackKind::Video)
                continue;
            for (const MediaClip& clip : track.clips)
                m_scrubSnapTimes << clip.startMs << clip.endMs();
        }
        Q_EMIT scrubbingChanged(true);
        Q_EMIT seekRequested(m_scrubStartMs);
        setCursor(Qt::SizeHorCursor);
        event->accept();
        return;
    }
    // A press here only jumps. It does not set m_scrubbing, so moving on with the button held does
    // not drag the playhead.
    if (m_showRuler && position.y() >= 0 && position.y() < 36) {
        const qint64 t = timeFor(x);
        setPlayhead(t);
        Q_EMIT seekRequested(t);
        event->accept();
        return;
    }
    // Handled before any drag can start, so a modified press selects at once instead of waiting
    // for the release.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        m_trimEdge = 0;
        selectClipAt(position, event->modifiers());
        return;
    }
    const int cut = cutAt(position);
    if (cut >= 0 && m_drag.begin(*m_timeline, m_track.clips.at(cut), x)) {
        m_dragPressPos = position;
        setCursor(Qt::SizeHorCursor);
        event->accept();
        return;
    }
    m_trimEdge = handleAt(x, position.y());
    if (m_trimEdge != 0) {
        m_trimPressX = x;
        // Both copies start equal; the release compares them to tell whether anything was trimmed.
        m_trimInitial = m_trimPending = m_timeline->segments.at(m_selectedSegment);
        return;
    }
    if (clipMode() && artworkContains(position)) {
        const int index = clipAt(timeFor(x));
        if (index >= 0 && m_drag.begin(*m_timeline, m_track.clips.at(index), x)) {
            m_clipBodyDrag = true;
            // Selection of a draggable clip is put off until the release, which uses this point if
            // the drag never moved.
            m_dragPressPos = position;
            setCursor(Qt::OpenHandCursor);
            event->accept();
            return;
        }
    }
    // Reached in segment mode, over an empty place or when the clip cannot be dragged, so nothing
    // has to wait for the release.
    selectClipAt(position, event->modifiers());
}

void VideoFilmstrip::selectClipAt(QPointF position, Qt::KeyboardModifiers modifiers)
{
    if (!artworkContains(position))
        return;
    const qint64 t = timeFor(position.x());
    const int index = clipAt(t);
    if (clipMode()) {
        // In clip mode the row leaves its own selection alone and only reports the press; an empty
        // place asks for an import at that time.
        if (index >= 0)
            Q_EMIT mediaPressed(m_track.clips.at(index).id, modifiers, t);
        else
            Q_EMIT importRequested(t);
        return;
    }
    if (index == -1 || segmentValid(index)) {
        m_selectedSegment = index;
        m_trimEdge = 0;
        update();
        Q_EMIT selectedSegmentChanged(index);
    }
}

void VideoFilmstrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    const double x = event->position().x();
    const bool noSnap = altHeld(event->modifiers());
    const bool leftHeld = event->buttons().testFlag(Qt::LeftButton);
    if (!m_drag.clipId.isEmpty()) {
        // A move without the left button means the release was missed, so the drag is dropped
        // without a move request.
        if (leftHeld)
            updateClipDrag(x, noSnap);
        else
            cancelClipDrag();
        return;
    }
    if (m_trimEdge != 0 && leftHeld) {
        updateDrag(x, noSnap);
        update();
        return;
    }
    if (m_scrubbing && leftHeld) {
        scrubTo(x, noSnap);
        return;
    }
    if (m_scrubbing)
        endScrub(true);
    updateHoverCursor(event->position());
}

void VideoFilmstrip::updateHoverCursor(QPointF position)
{
    // Uses the same hit tests as the press handler, so the cursor announces what a press would
    // grab.
    if (playheadHandleContains(position) || cutAt(position) >= 0
        || handleAt(position.x(), position.y()) != 0) {
        setCursor(Qt::SizeHorCursor);
    } else if (m_showRuler && position.y() >= 0 && position.y() < 36) {
        setCursor(Qt::PointingHandCursor);
    } else if (artworkContains(position)) {
        setCursor(clipAt(timeFor(position.x())) >= 0 ? Qt::OpenHandCursor : Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void VideoFilmstrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    const double x = event->position().x();
    const bool noSnap = altHeld(event->modifiers());
    if (!m_drag.clipId.isEmpty()) {
        const QPointF pressed = m_dragPressPos;
        // A drag that never moved counts as a click, and the selection is made where the button
        // went down, not where it came up.
        if (!finishClipDrag(x, noSnap))
            selectClipAt(pressed, event->modifiers());
        return;
    }
    if (m_scrubbing) {
        // The final position has to be applied first, because endScrub clears the snap times.
        scrubTo(x, noSnap);
        endScrub(true);
        return;
    }
    if (m_trimEdge != 0) {
        updateDrag(x, noSnap);
        // Cleared after updateDrag, which does nothing without an edge, and before the signal, so
        // a receiver already finds the trim ended.
        m_trimEdge = 0;
        if (!(m_trimPending == m_trimInitial))
            Q_EMIT trimRequested(m_selectedSegment, m_trimPending.startMs, m_trimPending.endMs);
        update();
    }
}

void VideoFilmstrip::scrubTo(double x, bool noSnap)
{
    const qint64 length = duration();
    const double usable = std::max(1, width() - 32);
    // Movement is relative to the press, so an off-centre grab causes no jump. With 80000 ms over
    // 800 px, 50 px to the right adds 5000 ms.
    const double raw = std::clamp(double(m_scrubStartMs) + double(length) * (x - m_scrubPressX) / usable, 0.0,
                                  double(length));
    qint64 t = std::llround(raw);
    // Snapping waits for real movement; otherwise a mere click on the grip near a clip edge would
    // shift the playhead.
    if (!noSnap && std::abs(x - m_scrubPressX) > 1e-12) {
        // Snapping reaches 8 px, converted to time: 800 ms for 80000 ms over 800 px.
        const double threshold = double(length) * 8.0 / usable + 1e-6;
        if (const auto snapped = detail::nearestSnapPoint(m_scrubSnapTimes, raw, threshold, 0, length))
            t = *snapped;
    }
    if (t == m_playheadMs)
        return;
    m_playheadMs = std::clamp<qint64>(t, 0, length);
    update();
    Q_EMIT seekRequested(t);
}

// Works in source time from the values saved at the press, so repeated moves do not add up
// rounding errors. Only m_trimPending changes; the project's segments stay as they are.
void VideoFilmstrip::updateDrag(double x, bool noSnap)
{
    if (m_trimEdge == 0 || !segmentValid(m_selectedSegment))
        return;
    const QList<VideoSegment>& segments = m_timeline->segments;
    const qint64 length = duration();
    const double usable = std::max(1, width() - 32);
    const qint64 d = std::llround((x - m_trimPressX) * double(length) / usable);
    // A segment may not grow into source material that its neighbours already keep; the first is
    // bounded by 0 and the last by the source's duration.
    const qint64 previousEnd = m_selectedSegment > 0 ? segments.at(m_selectedSegment - 1).endMs : 0;
    const qint64 nextStart = m_selectedSegment + 1 < segments.size() ? segments.at(m_selectedSegment + 1).startMs
                                                                    : m_timeline->sourceDurationMs;
    const qint64 frame = m_timeline->frameDurationMs();

    qint64 lo = 0;
    qint64 hi = 0;
    qint64 candidate = 0;
    if (m_trimEdge > 0) {
        // One frame's length is kept between the edges, so a trim within consistent limits cannot
        // empty the segment.
        lo = m_trimInitial.startMs + frame;
        hi = nextStart;
        candidate = m_timeline->snap(m_trimInitial.endMs + d);
    } else {
        lo = previousEnd;
        hi = m_trimInitial.endMs - frame;
        candidate = m_timeline->snap(m_trimInitial.startMs + d);
    }
    // The limits are taken as a range even when inconsistent data crosses them.
    candidate = std::max(lo, std::min(candidate, hi));

    if (!noSnap) {
        const qint64 segmentStart = segmentTimelineStart(m_selectedSegment);
        QList<qint64> points;
        // Snap points come in timeline time while the candidate is source time. For a segment at
        // 2000 whose source starts at 5000, point 3000 becomes 6000. Each then passes through the
        // same snap() as the candidate.
        for (const qint64 point :
             detail::timelineSnapPoints(*m_timeline, m_playheadMs, QString(), QString(), m_selectedSegment))
            points << m_timeline->snap(point + m_trimInitial.startMs - segmentStart);
        const double threshold = double(length) * 8.0 / usable + 1e-6;
        if (const auto snapped = detail::nearestSnapPoint(points, double(candidate), threshold, lo, hi))
            candidate = *snapped;
    }
    if (m_trimEdge > 0)
        m_trimPending.endMs = candidate;
    else
        m_trimPending.startMs = candidate;
}

bool VideoFilmstrip::beginClipDrag(const MediaClip& clip, double x)
{
    // Refuses while another gesture runs, since the handlers expect one at a time.
    if (!m_timeline || !isEnabled() || gestureActive() || !m_drag.begin(*m_timeline, clip, x))
        return false;
    // The press happened in another row, so this row does not switch to the hand cursors, and y
    // has no meaning here.
    m_clipBodyDrag = false;
    m_dragPressPos = QPointF(x, 0);
    return true;
}

void VideoFilmstrip::updateClipDrag(double x, bool noSnap)
{
    if (!m_timeline)
        return;
    if (m_drag.update(*m_timeline, width(), x, noSnap))
        publishClipMovePreview(m_drag.preview);
    // The closed hand appears only once the clip has moved, so a plain click keeps the open hand.
    if (m_clipBodyDrag && m_drag.moved)
        setCursor(Qt::ClosedHandCursor);
}

bool VideoFilmstrip::finishClipDrag(double x, bool noSnap)
{
    if (m_drag.clipId.isEmpty())
        return false;
    updateClipDrag(x, noSnap);
    // Copied out because cancelClipDrag resets m_drag. Ending the drag before the request also
    // means that a timeline change made in response finds no drag left to cancel.
    const QString id = m_drag.clipId;
    const qint64 delta = m_drag.preview.deltaMs;
    const bool moved = m_drag.moved;
    cancelClipDrag();
    // A drag that moved but came back to its start sends no request, yet still returns true, so
    // the caller does not treat it as a click.
    if (delta != 0)
        Q_EMIT clipMoveRequested(id, delta);
    return moved;
}

void VideoFilmstrip::cancelClipDrag()
{
    if (m_drag.clipId.isEmpty())
        return;
    // Reset before the empty preview goes out, so receivers already see isDraggingClip() as false.
    m_drag = detail::MediaClipDrag();
    if (!m_clipMovePreview.clipIds.isEmpty())
        publishClipMovePreview(detail::MediaClipMovePreview());
    if (m_clipBodyDrag)
        setCursor(Qt::OpenHandCursor);
    m_clipBodyDrag = false;
}

void VideoFilmstrip::endScrub(bool announce)
{
    if (!m_scrubbing)
        return;
    m_scrubbing = false;
    m_scrubSnapTimes.clear();
    if (announce)
        Q_EMIT scrubbingChanged(false);
}

void VideoFilmstrip::endTrim()
{
    if (m_trimEdge == 0)
        return;
    m_trimEdge = 0;
    update();
}

void VideoFilmstrip::keyPressEvent(QKeyEvent* event)
{
    if (!isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape ends the running gesture; with none running, the key goes on to the base class. A
        // cancelled scrub leaves the playhead where it was dragged.
        if (!m_drag.clipId.isEmpty())
            cancelClipDrag();
        else if (m_scrubbing)
            endScrub(true);
        else if (m_trimEdge != 0)
            endTrim();
        else
            break;
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const qint64 frame = m_timeline ? m_timeline->frameDurationMs() : 1;
        const qint64 step = event->key() == Qt::Key_Left ? -frame : frame;
        // The clamp stops frame steps at both ends of the timeline, though a seek request is sent
        // even when the playhead could not move.
        m_playheadMs = std::clamp<qint64>(m_playheadMs + step, 0, duration());
        update();
        Q_EMIT seekRequested(m_playheadMs);
        event->accept();
        return;
    }
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void VideoFilmstrip::wheelEvent(QWheelEvent* event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    // Pixel deltas take precedence and count three units per pixel; otherwise the angle delta is
    // used, where 120 units make one zoom step.
    const double units = !event->pixelDelta().isNull() ? 3.0 * event->pixelDelta().y() : event->angleDelta().y();
    // A purely horizontal scroll is left unaccepted, so a parent can use it.
    if (units == 0) {
        event->ignore();
        return;
    }
    event->accept();
    // Zooming would change the time scale under a running drag, so the wheel is consumed without
    // effect.
    if (gestureActive())
        return;
    m_wheelRemainder += units;
    // Truncation towards zero treats both directions alike: 150 gives one step and leaves 30, -150
    // gives -1 and leaves -30.
    const int steps = int(m_wheelRemainder / 120.0);
    if (steps != 0) {
        m_wheelRemainder -= steps * 120.0;
        Q_EMIT timelineZoomRequested(steps, event->position());
    }
}

bool VideoFilmstrip::showItemToolTip(QHelpEvent* event)
{
    const QPointF position = event->pos();
    const qint64 t = timeFor(position.x());
    int index = -1;
    qint64 start = 0;
    qint64 end = 0;
    if (clipMode()) {
        for (qsizetype i = 0; i < m_track.clips.size(); ++i) {
            const MediaClip& clip = m_track.clips.at(i);
            if (clip.startMs <= t && t < clip.endMs()) {
                index = int(i);
                start = clip.startMs;
                end = clip.endMs();
                break;
            }
        }
    } else if (m_timeline) {
        index = m_timeline->segmentAt(t);
        if (index >= 0) {
            start = segmentTimelineStart(index);
            const VideoSegment& segment = m_timeline->segments.at(index);
            end = start + (segment.endMs - segment.startMs);
        }
    }
    if (index < 0)
        return false;
    const QRectF itemRect(xFor(start), top(), xFor(end) - xFor(start), 54.0);
    // timeFor clamps, so a point in the margin, the ruler or the knob band also maps to some item;
    // this test rejects it.
    if (!itemRect.contains(position))
        return false;
    const QString text = tr("Clip %1 · %2").arg(index + 1).arg(videoTimeText(end - start, true))
        + QLatin1Char('\n') + toolTip();
    // The rectangle makes Qt hide the tip once the pointer leaves the item, so the next item can
    // show its own.
    QToolTip::showText(event->globalPos(), text, this, itemRect.toAlignedRect());
    return true;
}

bool VideoFilmstrip::event(QEvent* event)
{
    // When no item is under the pointer, the base class shows the row's general tooltip.
    if (event->type() == QEvent::ToolTip && showItemToolTip(static_cast<QHelpEvent*>(event)))
        return true;
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_wheelRemainder = 0.0;
    // Gestures end before the base class dispatches the event, so the handlers it calls do not see
    // a stale drag or trim.
    if (detail::interruptsRowGesture(event, *this)) {
        endTrim();
        cancelClipDrag();
        // Scrubbing follows the pointer across a resize of the row.
        if (event->type() != QEvent::Resize)
            endScrub(true);
    }
    return QWidget::event(event);
}

void VideoFilmstrip::timelineChanged()
{
    // Running gestures hold times and indices taken from the old data, so they are dropped before
    // anything else is updated.
    m_trimEdge = 0;
    cancelClipDrag();
    endScrub(false);
    const int count = m_timeline ? int(m_timeline->segments.size()) : 0;
    if (m_selectedSegment < 0 || count == 0)
        m_selectedSegment = -1;
    else
        m_selectedSegment = std::min(m_selectedSegment, count - 1);
    m_playheadMs = std::clamp<qint64>(m_playheadMs, 0, duration());
    update();
    // Sent even when the index is unchanged, because the segment behind it may be a different one
    // now.
    Q_EMIT selectedSegmentChanged(m_selectedSegment);
}

} // namespace glimmora
