/*
 * Paints the video row and answers the geometry questions its gestures ask. Painting and hit
 * testing share one linear mapping between timeline milliseconds and pixels, so what is drawn and
 * what can be grabbed stay aligned. Setters store state and request a repaint; paintEvent then
 * reads the track, pictures, selection, playhead and pending trim, some of which the gesture
 * handlers write. In segment mode an item's position is the summed length of the segments before
 * it, while in clip mode each clip carries its own start. Preview clips are derived from the track
 * and the move preview, so a change to either has to rebuild them.
 */
#include "video/editor/videofilmstrip.h"

#include "app/actionicon.h"
#include "video/editor/timelinehelpers.h"
#include "video/editor/timelinetext.h"
#include "video/videotimeline.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr double kStripHeight = 54.0;
constexpr int kThumbnailWidth = 96;
// Id of the track whose recording clips show recorded frames and whose selected segment offers
// trim handles in clip mode.
const QString kPictureTrack = QStringLiteral("video-0");

// The heights add up bands: 36 px ruler, 54 px strip, 22 px knobs. All three give 112, ruler and
// strip 90, strip and knobs 76.
int fixedHeightFor(bool ruler, bool cutHandles)
{
    if (ruler)
        return cutHandles ? 112 : 90;
    return cutHandles ? 76 : 54;
}

// One drawn item: a kept segment, a clip or a previewed clip, in timeline
// time, with its source range.
struct StripItem {
    qint64 start = 0;
    qint64 end = 0;
    qint64 in = 0;
    qint64 out = 0;
    const MediaClip* clip = nullptr; // null for a segment
};

// The playhead's grip in the ruler band.
QPolygonF playheadHandle(double xp)
{
    return QPolygonF{{xp - 6, 23}, {xp + 6, 23}, {xp + 6, 29}, {xp, 35}, {xp - 6, 29}};
}

// Square caps reach half the pen width past each line end, and bevelled joins flatten the corners.
QPen roundedPen(const QColor& color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

} // namespace

VideoFilmstrip::VideoFilmstrip(VideoTimeline* timeline, QWidget* parent)
    : QWidget(parent)
    , m_timeline(timeline)
{
    setObjectName(QStringLiteral("videoFilmstrip"));
    m_splitIcon = actionIcon(ActionIcon::SplitClip, QPalette::Text, this);
    new detail::VideoTimelinePaletteWatcher(this);
    setAccessibleName(tr("Video-Filmstreifen mit Schnittmarken"));
    setToolTip(QStringList{tr("In die Zeitskala klicken oder den Abspielkopf am Anfasser ziehen."),
                           tr("Clip oder Schnitt ziehen, um den Abschnitt zu verschieben."),
                           tr("Markierte Clipränder ziehen: kürzen. S: teilen. Entf: Clip entfernen."),
                           tr("Alt: ohne Einrasten ziehen."), tr("Mausrad: Spur-Zoom ändern.")}
                   .join(QLatin1Char('\n')));
    // Without tracking, Qt sends move events only while a button is down, and the hover cursor
    // would not follow the pointer.
    setMouseTracking(true);
    // Arrow keys and Escape reach keyPressEvent only with focus, which can come from a click or
    // the Tab key.
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(fixedHeightFor(true, true));
    if (m_timeline)
        connect(m_timeline, &VideoTimeline::changed, this, &VideoFilmstrip::timelineChanged);
}

VideoFilmstrip::~VideoFilmstrip() = default;

// setFixedHeight also sets the minimum height, so the hint follows the bands chosen in setTrack.
QSize VideoFilmstrip::sizeHint() const { return {900, minimumHeight()}; }

void VideoFilmstrip::setTrack(const MediaTrack& track, bool showRuler, bool showCutHandles)
{
    m_track = track;
    m_showRuler = showRuler;
    m_showCutHandles = showCutHandles;
    // Has to follow the assignment of m_track, or a running preview would still be built from the
    // old track's clips.
    rebuildPreviewClips();
    // The segment row has no track name; it keeps its descriptive name.
    if (!track.name.isEmpty())
        setAccessibleName(track.name);
    setFixedHeight(fixedHeightFor(showRuler, showCutHandles));
    update();
}

void VideoFilmstrip::setPlayhead(qint64 timeMs)
{
    // Taken before the member changes, because the old position must be repainted as well as the
    // new one.
    const double before = xFor(m_playheadMs);
    m_playheadMs = std::clamp<qint64>(timeMs, 0, duration());
    // The line and, on the ruler, its handle (6 px either side).
    detail::updatePlayheadMove(*this, before, xFor(m_playheadMs), 8);
}

void VideoFilmstrip::addThumbnail(qint64 sourceMs, const QImage& picture)
{
    m_thumbnails.insert(sourceMs, picture);
    update();
}

void VideoFilmstrip::clearThumbnails()
{
    m_thumbnails.clear();
    // A partial wheel step collected over the previous video must not count towards the next one's
    // zoom.
    m_wheelRemainder = 0.0;
    update();
}

void VideoFilmstrip::setClipThumbnail(const QString& path, const QImage& picture)
{
    m_clipThumbnails.insert(path, picture);
    update();
}

void VideoFilmstrip::setSelectedClipIds(const QStringList& ids)
{
    m_selectedClipIds = ids;
    update();
}

// The index is stored unchecked; handleAt, clipRect and the selection frame test it with
// segmentValid, so a bad index shows no frame and offers no handles.
void VideoFilmstrip::setSelectedSegment(int index)
{
    m_selectedSegment = index;
    m_trimEdge = 0;
    update();
    Q_EMIT selectedSegmentChanged(index);
}

void VideoFilmstrip::selectSegment(int index)
{
    setSelectedSegment(index);
    Q_EMIT segmentSelectionRequested(index);
}

void VideoFilmstrip::setClipMovePreview(const detail::MediaClipMovePreview& preview)
{
    if (preview == m_clipMovePreview)
        return;
    m_clipMovePreview = preview;
    rebuildPreviewClips();
    update();
}

void VideoFilmstrip::publishClipMovePreview(const detail::MediaClipMovePreview& preview)
{
    setClipMovePreview(preview);
    Q_EMIT clipMovePreviewChanged(preview);
}

void VideoFilmstrip::rebuildPreviewClips()
{
    m_previewClips = detail::movedClipPreview(m_track.clips, m_clipMovePreview);
}

qint64 VideoFilmstrip::duration() const { return m_timeline ? m_timeline->durationMs() : 0; }

bool VideoFilmstrip::segmentValid(int index) const
{
    return m_timeline && index >= 0 && index < m_timeline->segments.size();
}

// Kept segments play without gaps, so the start is the sum of the earlier lengths. With source
// ranges 0-2000 and 5000-9000, segment 1 starts at 2000 on the timeline. A non-zero index requires
// a timeline, which callers check first.
qint64 VideoFilmstrip::segmentTimelineStart(int index) const
{
    qint64 start = 0;
    for (int i = 0; i < index && i < m_timeline->segments.size(); ++i)
        start += m_timeline->segments.at(i).endMs - m_timeline->segments.at(i).startMs;
    return start;
}

// The strip keeps a 16 px margin on each side. At width 832 and 80000 ms, 800 px are usable and
// 40000 ms lands at 416. The lower bounds of 1 avoid dividing by an empty duration and keep the
// usable width positive.
double VideoFilmstrip::xFor(qint64 timeMs) const
{
    return 16.0 + double(timeMs) * std::max(1, width() - 32) / double(std::max<qint64>(1, duration()));
}

// Inverse of xFor, rounded to a millisecond and clamped, so points in the margins give the first
// or last time. In the example above, x = 0 gives -1600 and becomes 0.
qint64 VideoFilmstrip::timeFor(double x) const
{
    const qint64 length = duration();
    const qint64 t = std::llround((x - 16.0) * double(length) / std::max(1, width() - 32));
    return std::clamp<qint64>(t, 0, length);
}

// Picks the smallest step that puts ticks at least 80 px apart. At 100 ms per pixel, 5000 ms spans
// 50 px and is too tight, so 10000 ms with 100 px is chosen.
qint64 VideoFilmstrip::rulerStep() const
{
    static constexpr qint64 steps[] = {100,    250,     500,     1'000,   2'000,   5'000,     10'000,
                                       30'000, 60'000,  120'000, 300'000, 600'000, 1'800'000, 3'600'000};
    // The floor keeps the division below defined when the timeline is empty.
    const double msPerPixel = std::max(double(duration()) / std::max(1, width() - 32), 0.001);
    for (const qint64 step : steps) {
        if (double(step) / msPerPixel >= 80.0)
            return step;
    }
    return 3'600'000;
}

// Centres the label on its tick but pushes it inside the widget. A 40 px label at time 0 would
// start at 16 - 20 = -4 and is moved to 0; one wider than the row also starts at 0.
QRectF VideoFilmstrip::rulerLabelRect(qint64 timeMs, const QString& text, const QFontMetricsF& metrics) const
{
    const double w = metrics.horizontalAdvance(text) + 2.0;
    double left = xFor(timeMs) - w / 2.0;
    if (left < 0)
        left = 0;
    else
        left = std::min(left, std::max(width() - w, 0.0));
    return {left, 7.0, w, 18.0};
}

QRectF VideoFilmstrip::clipRect(int segment) const
{
    if (!segmentValid(segment))
        return {};
    const qint64 start = segmentTimelineStart(segment);
    const VideoSegment& s = m_timeline->segments.at(segment);
    const double x = xFor(start);
    // The width is the difference of two mapped edges, so neighbouring segments meet at exactly
    // the same x.
    return {x, double(top()), xFor(start + (s.endMs - s.startMs)) - x, kStripHeight};
}

bool VideoFilmstrip::artworkContains(QPointF point) const
{
    return point.y() >= top() && point.y() < top() + kStripHeight && point.x() >= 16.0
        && point.x() <= width() - 16.0;
}

int VideoFilmstrip::clipAt(qint64 timeMs) const
{
    if (!clipMode())
        return m_timeline ? m_timeline->segmentAt(timeMs) : -1;
    // Clip ranges exclude their end, but timeFor can return the full duration. Capping at duration
    // - 1 lets a press at the far right still hit a clip that ends there.
    const qint64 t = std::min(timeMs, std::max<qint64>(duration() - 1, 0));
    for (qsizetype i = 0; i < m_track.clips.size(); ++i) {
        const MediaClip& clip = m_track.clips.at(i);
        if (clip.startMs <= t && t < clip.endMs())
            return int(i);
    }
    return -1;
}

int VideoFilmstrip::handleAt(double x, double y) const
{
    if (!segmentValid(m_selectedSegment) || (clipMode() && m_track.id != kPictureTrack))
        return 0;
    if (y < top() || y > top() + kStripHeight)
        return 0;
    const QRectF r = clipRect(m_selectedSegment);
    const double dl = std::abs(x - r.left());
    const double dr = std::abs(x - r.right());
    // The nearer edge within 8 px wins and a tie goes to the left one, so a segment narrower than
    // 16 px still offers both edges.
    if (dl <= 8.0 && dl <= dr)
        return -1;
    if (dr <= 8.0)
        return 1;
    return 0;
}

bool VideoFilmstrip::playheadHandleContains(QPointF point) const
{
    if (!m_showRuler)
        return false;
    return playheadHandle(xFor(m_playheadMs)).containsPoint(point, Qt::OddEvenFill);
}

// Returns the index of the clip to drag for the boundary nearest to x, together with the
// boundary's time, or -1 for both when none is within the tolerance.
std::pair<int, qint64> VideoFilmstrip::cutBoundaryAt(double x, double tolerance) const
{
    std::pair<int, qint64> best{-1, -1};
    const auto consider = [&](int index, qint64 time) {
        const double distance = std::abs(x - xFor(time));
        if (distance <= tolerance) {
            // Shrinking the tolerance keeps the closest candidate. With 4 px allowed, a hit at 3
            // px is replaced by a later one at 1 px; at equal distance the later one wins.
            tolerance = distance;
            best = {index, time};
        }
    };
    const qsizetype count = m_track.clips.size();
    for (qsizetype i = 0; i < count; ++i) {
        const MediaClip& clip = m_track.clips.at(i);
        if (clip.startMs > 0)
            consider(int(i), clip.startMs);
        if (i > 0) {
            const MediaClip& previous = m_track.clips.at(i - 1);
            // Only a gap gives the previous clip's end a boundary of its own; where clips touch,
            // the start considered above covers it. After a recording, the following clip is the
            // one returned for dragging.
            if (previous.endMs() < clip.startMs)
                consider(previous.isRecording() ? int(i) : int(i - 1), previous.endMs());
        }
        // The last clip's end counts as a cut only when it lies before the end of the timeline.
        if (i == count - 1 && clip.endMs() < duration())
            consider(int(i), clip.endMs());
    }
    return best;
}

int VideoFilmstrip::cutAt(QPointF point) const
{
    const double band = point.y() - top();
    double tolerance = 0;
    if (band >= 0 && band < kStripHeight)
        tolerance = 4.0;
    else if (m_showCutHandles && band >= 57 && band < 73)
        tolerance = 8.0;
    else
        return -1;
    const auto [index, time] = cutBoundaryAt(point.x(), tolerance);
    if (index < 0)
        return -1;
    const int edge = handleAt(point.x(), point.y());
    // Trimming wins on the selected segment's side of the cut and just under 2 px beyond it. With
    // the right edge and the cut at x 300, 301 trims while 303 grabs the cut.
    if (edge != 0 && (point.x() - xFor(time)) * edge < 2.0)
        return -1;
    return index;
}

// Finds the picture closest in source time; a tie goes to the later one. With pictures at 1000 and
// 2000, 1400 gives the first and 1500 the second. The pointer leads into m_thumbnails and must not
// be kept across a change to the map.
const QImage* VideoFilmstrip::thumbnailNear(qint64 sourceMs) const
{
    if (m_thumbnails.isEmpty())
        return nullptr;
    auto it = m_thumbnails.lowerBound(sourceMs);
    if (it == m_thumbnails.cend())
        return &std::prev(it).value();
    if (it != m_thumbnails.cbegin()) {
        const auto before = std::prev(it);
        if (sourceMs - before.key() < it.key() - sourceMs)
            return &before.value();
    }
    return &it.value();
}

void VideoFilmstrip::paintThumbnails(QPainter& painter, const QRectF& item, qint64 start, qint64 in,
                                     qint64 out, const QRect& area) const
{
    if (m_thumbnails.isEmpty())
        return;
    const double xs = xFor(start);
    const double itemRight = xFor(start + (out - in));
    // Tiles are anchored at the item's start, so a partial repaint begins at the tile that covers
    // its left edge. With the item at 16 and the area at 300, k is 2 and the tile starts at 208.
    int k = std::max(0, int(std::floor((area.left() - xs) / kThumbnailWidth)));
    for (double tile = xs + k * kThumbnailWidth; tile < itemRight && tile <= area.right() + 1;
         tile = xs + (++k) * kThumbnailWidth) {
        // Uses the middle of the tile's part inside the item, so a cut-off last tile does not ask
        // for a time beyond the item's end.
        const qint64 t = timeFor((std::min(itemRight, tile + kThumbnailWidth) + tile) / 2.0);
        // Shifts timeline time into the source: start 2000, in 5000 and t 2500 give 5500. The
        // inner max keeps the clamp bounds ordered for an empty range.
        const qint64 source = std::clamp(t + in - start, in, std::max(in, out - 1));
        if (const QImage* picture = thumbnailNear(source))
            painter.drawImage(QRectF(tile, item.top(), kThumbnailWidth, kStripHeight), *picture);
    }
}

void VideoFilmstrip::paintEvent(QPaintEvent* event)
{
    const QRect area = event->rect();
    const VideoTimelineColors colors = detail::videoTimelineColors(palette());
    QPainter painter(this);
    detail::paintVideoTrackBody(painter, *this, colors.laneBackground);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QFont font = this->font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(colors.text);
    const qint64 length = duration();
    const double stripTop = top();

    if (m_showRuler) {
        const qint64 step = rulerStep();
        const QFontMetricsF metrics(font);
        // Begins 80 px early and runs 80 px late, because a label can reach into the exposed area
        // while its tick lies outside.
        qint64 t = timeFor(area.left() - 80.0);
        // Rounding down to a multiple of the step keeps ticks at the same times whatever part is
        // repainted: 23400 with step 10000 becomes 20000.
        t -= t % step;
        for (; t <= length && xFor(t) <= area.right() + 80.0; t += step) {
            const double x = xFor(t);
            painter.drawLine(QPointF(x, 26), QPointF(x, 33));
            const QString label = videoTimeText(t, step < 1000);
            painter.drawText(rulerLabelRect(t, label, metrics), Qt::AlignCenter, label);
        }
    }

    QList<StripItem> items;
    if (!clipMode()) {
        qint64 position = 0;
        if (m_timeline) {
            for (const VideoSegment& segment : std::as_const(m_timeline->segments)) {
                const qint64 len = segment.endMs - segment.startMs;
                items.append({position, position + len, segment.startMs, segment.endMs, nullptr});
                position += len;
            }
        }
    } else {
        // Bound by reference because the items keep pointers to these clips; a local copy made in
        // a narrower scope would leave them dangling.
        const QList<MediaClip>& clips = m_previewClips.isEmpty() ? m_track.clips : m_previewClips;
        for (const MediaClip& clip : clips)
            items.append({clip.startMs, clip.endMs(), clip.inMs, clip.outMs, &clip});
    }

    if (clipMode() && m_track.clips.isEmpty()) {
        painter.setPen(colors.mutedText);
        const QRectF hintRect(21, stripTop, width() - 22 - 21, 53);
        painter.drawText(hintRect, Qt::AlignLeft | Qt::AlignVCenter, m_track.name);
        painter.drawText(hintRect, Qt::AlignCenter, tr("Klicken um Datei zuzufügen"));
    }

    double previousKnobRight = -16;
    for (const StripItem& entry : std::as_const(items)) {
        const double xs = xFor(entry.start);
        const double w = xFor(entry.end) - xs;
        // Leaves a small gap between neighbours. Narrow items give up an eighth of their width per
        // side instead of 1 px, so their width stays positive.
        const double inset = std::min(w / 8.0, 1.0);
        const QRectF itemRect(xs + inset, stripTop, w - 2 * inset, kStripHeight);

        if (m_showCutHandles && entry.start > 0) {
            const int c = int(std::lround(xs));
            const QRect knob(c - 8, int(stripTop) + 57, 16, 16);
            // Skips a knob that would overlap the last accepted one: a knob at 100 covers 92 to
            // 107, so one at 110 is left out. This runs before the exposure test, so a partial
            // repaint picks the same knobs.
            if (knob.left() > previousKnobRight) {
                previousKnobRight = knob.right();
                if (knob.intersects(area)) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(colors.clipBackground);
                    painter.drawRoundedRect(QRectF(knob), 4, 4);
                    m_splitIcon.paint(&painter, knob.adjusted(2, 2, -2, -2));
                }
            }
        }

        if (!itemRect.intersects(QRectF(area)))
            continue;
        // The rounded clip path applies to this item alone; restore removes it before the
        // selection frame and the next item are drawn.
        painter.save();
        QPainterPath shape;
        shape.addRoundedRect(itemRect, 5, 5);
        painter.setClipPath(shape);
        painter.fillRect(itemRect, colors.clipBackground);
        const MediaClip* clip = entry.clip;
        // Segments and recordings on this track show frames by source time; other clips repeat one
        // picture per path and carry a label.
        if (!clip || (clip->isRecording() && m_track.id == kPictureTrack)) {
            paintThumbnails(painter, itemRect, entry.start, entry.in, entry.out, area);
        } else {
            const auto picture = m_clipThumbnails.constFind(clip->path);
            if (picture != m_clipThumbnails.cend() && !picture->isNull()) {
                for (double tile = xs; tile < itemRect.right(); tile += kThumbnailWidth)
                    painter.drawImage(QRectF(tile, stripTop, kThumbnailWidth, kStripHeight), *picture);
            }
            const QString label = clip->isRecording() ? m_track.name
                : !clip->displayName.isEmpty()        ? clip->displayName
                                                      : QFileInfo(clip->path).fileName();
            painter.setPen(colors.text);
            painter.drawText(itemRect.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
        }
        painter.restore();

        // During a trim this frame would show the old extent, so the block after the loop draws
        // the pending one instead.
        if (clip && m_trimEdge == 0 && m_selectedClipIds.contains(clip->id)) {
            painter.setPen(roundedPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(itemRect.adjusted(1, 1, -1, -1), 4, 4);
        }
    }

    if ((!clipMode() || m_trimEdge != 0) && segmentValid(m_selectedSegment)) {
        QRectF r = clipRect(m_selectedSegment);
        if (m_trimEdge != 0) {
            const qint64 s = segmentTimelineStart(m_selectedSegment);
            const qint64 os = m_trimInitial.startMs;
            // Pending source times are moved to the timeline relative to the initial start. For a
            // segment at 2000 with source 5000-9000 trimmed to 5500-9000, the frame runs from 2500
            // to 6000.
            r.setLeft(xFor(s + m_trimPending.startMs - os));
            r.setRight(xFor(s + m_trimPending.endMs - os));
        }
        const double inset = std::min(r.width() / 8.0, 1.0);
        const double innerWidth = r.width() - 2 * inset;
        // The pen takes at most half the inner width, and the rectangle below is pulled in by half
        // the pen, so the stroke stays inside the segment.
        const double pw = std::min(innerWidth / 2.0, 2.0);
        if (pw > 0) {
            painter.setPen(roundedPen(palette().color(QPalette::Active, QPalette::Highlight), pw));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(r.left() + inset + pw / 2, stripTop + pw / 2, innerWidth - pw,
                                           kStripHeight - pw),
                                    5 - pw / 2, 5 - pw / 2);
        }
    }

    // Drawn last so that the playhead lies over items and selection frames.
    const double xp = xFor(m_playheadMs);
    painter.setPen(roundedPen(colors.playhead, 2));
    painter.drawLine(QPointF(xp, m_showRuler ? 30 : 0), QPointF(xp, height()));
    if (m_showRuler) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.playhead);
        painter.drawPolygon(playheadHandle(xp), Qt::OddEvenFill);
    }
}

} // namespace glimmora

#include "moc_videofilmstrip.cpp"
