/*
 * Draws an audio row of the timeline and turns mouse input on it into signals. setTrack gives
 * every distinct pair of stream and path one analyser and keeps a list of analysers parallel to
 * the clips; painting then asks them for the peak of each pixel column. During a drag a second
 * pair of lists, the preview clips and their analysers, takes the place of the real ones on
 * screen. The track itself is not edited here: a finished drag goes out as a request. Time maps to
 * the width between two 16 px margins, and painting and hit testing must agree on that.
 */
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoaudiotrack_p.h"

#include "video/editor/timelinehelpers.h"
#include "video/editor/timelinetext.h"
#include "video/videotimeline.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// Stream 0 with an empty path, the one key this row analyses itself. Another stream of the
// recording, such as "1:", gets a child analyser like a separate file does.
const QString kRecordingKey = QStringLiteral("0:");

// The analyser key of a clip: its stream, a colon and its path as stored.
QString analyserKey(const MediaClip& clip) { return QString::number(clip.stream) + QLatin1Char(':') + clip.path; }

// True when the cut cannot be heard as a jump: same source, no gap on the timeline and none in the
// source. A clip ending at 3000 with outMs 5000 continues into one with startMs 3000 and inMs
// 5000.
bool continuesInto(const MediaClip& previous, const MediaClip& next)
{
    return previous.path == next.path && previous.stream == next.stream && previous.endMs() == next.startMs
        && previous.outMs == next.inMs;
}

} // namespace

namespace detail {

// The highest gain within `from`..`to`, in ms from the clip's start. The gain ramps up and down
// over 10 ms, or half of a clip shorter than 20 ms. For a lone 1000 ms clip with gain 0.8, the
// level is 0.4 at 5 ms and again at 995 ms.
double waveformClipEnvelope(const QList<MediaClip>& clips, qsizetype index, double from, double to)
{
    const MediaClip& clip = clips.at(index);
    const double gain = clip.gain;
    const double length = double(clip.outMs - clip.inMs);
    const double ramp = std::min(length / 2.0, 10.0);
    const bool joinedBefore = index > 0 && continuesInto(clips.at(index - 1), clip);
    const bool joinedAfter = index + 1 < clips.size() && continuesInto(clip, clips.at(index + 1));
    // At a joined cut the level glides from the previous clip's gain instead of from silence: from
    // 0.5 to 1.0 it stands at 0.75 after 5 ms. The earlier clip skips its fall, so the join shows
    // no dip.
    const double riseFrom = joinedBefore ? clips.at(index - 1).gain : 0.0;
    const auto level = [&](double u) {
        // A clip without length has no ramp, and the divisions below would be by zero.
        if (ramp <= 0)
            return gain;
        const double rise = riseFrom + std::min(u / ramp, 1.0) * (gain - riseFrom);
        const double fall = joinedAfter ? 1.0 : std::clamp((length - u) / ramp, 0.0, 1.0);
        return rise * fall;
    };
    double envelope = std::max(level(from), level(to));
    // Between the ramps the level is flat, so the maximum lies at an end of the range or at the
    // top of the rise. A range of 8 to 12 ms would miss that top if just its ends were compared.
    if (from <= ramp && ramp <= to)
        envelope = std::max(envelope, gain);
    return envelope;
}

} // namespace detail

VideoAudioTrack::VideoAudioTrack(VideoTimeline* timeline, QWidget* parent)
    : QWidget(parent)
    , m_timeline(timeline)
{
    setObjectName(QStringLiteral("videoAudioTrack"));
    setAccessibleName(tr("Audiospur"));
    setFixedHeight(60);
    // Hover tooltips and the cursor shape need move events without a pressed button; the focus
    // taken on a click lets Escape reach the row during a drag.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    new detail::VideoTimelinePaletteWatcher(this);
    // Named children, so that a look at the row shows which limit runs.
    m_idleTimer.setParent(this);
    m_idleTimer.setObjectName(QStringLiteral("waveformIdleTimer"));
    m_idleTimer.setSingleShot(true);
    // Both timers are members, so they are destroyed, and leave the child list, before the QObject
    // base deletes its children; the parent does not delete them a second time.
    m_limitTimer.setParent(this);
    m_limitTimer.setObjectName(QStringLiteral("waveformLimitTimer"));
    m_limitTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this,
            [this] { failAnalysis(tr("Die Audioanalyse antwortet nicht mehr.")); });
    connect(&m_limitTimer, &QTimer::timeout, this,
            [this] { failAnalysis(tr("Die Audioanalyse hat zu lange gedauert.")); });
    if (m_timeline) {
        // A running drag was measured against the old timeline, so it ends before the row is
        // redrawn.
        connect(m_timeline, &VideoTimeline::changed, this, [this] {
            cancelClipDrag();
            update();
        });
    }
    hide();
}

VideoAudioTrack::~VideoAudioTrack() { cancelAnalysis(); }

QSize VideoAudioTrack::sizeHint() const { return {900, 60}; }

qint64 VideoAudioTrack::duration() const { return m_timeline ? m_timeline->durationMs() : 0; }

// Works in a fixed order: find the length needed per source, drop unused analysers, start or reuse
// the others, then rebuild the lists that point to them. Analysers whose key is still in use
// survive, so an edit of the track does not throw their results away.
void VideoAudioTrack::setTrack(const MediaTrack& track, const QString& sourcePath, qint64 durationMs)
{
    m_track = track;

    QHash<QString, qint64> needed;
    for (const MediaClip& clip : std::as_const(m_track.clips)) {
        // A file is analysed up to the furthest point that a clip uses: clips ending at 4000 and
        // 9000 in one file need a single run over 9000 ms. Clips of the recording ask for its
        // whole length.
        const qint64 length = clip.path.isEmpty() ? durationMs : clip.outMs;
        qint64& longest = needed[analyserKey(clip)];
        longest = std::max(longest, length);
    }
    for (auto it = m_decoders.begin(); it != m_decoders.end();) {
        if (needed.contains(it.key())) {
            ++it;
            continue;
        }
        // m_clipDecoders and m_previewDecoders may still hold this pointer until they are rebuilt
        // below, so nothing may read them in between.
        delete it.value();
        it = m_decoders.erase(it);
    }

    QSet<QString> started;
    for (const MediaClip& clip : std::as_const(m_track.clips)) {
        const QString key = analyserKey(clip);
        // Clips that share a source also share the analyser, which gets its media once per call.
        if (started.contains(key))
            continue;
        started.insert(key);
        VideoAudioTrack* analyser = this;
        if (key != kRecordingKey) {
            analyser = m_decoders.value(key);
            if (!analyser) {
                // Without a timeline the child takes no clip input and draws no waveform; it
                // serves as a source of peaks.
                analyser = new VideoAudioTrack(nullptr, this);
                analyser->setObjectName(QStringLiteral("audioPeakDecoder"));
                m_decoders.insert(key, analyser);
                connect(analyser, &VideoAudioTrack::peaksReady, this, [this] {
                    update();
                    Q_EMIT peaksReady();
                });
            }
        }
        analyser->setMedia(clip.path.isEmpty() ? sourcePath : clip.path, needed.value(key), true, clip.stream);
        // The child must stay out of sight whatever setMedia did to its visibility.
        if (analyser != this)
            analyser->hide();
    }

    // Entry i belongs to clip i. The recording's own key is not in m_decoders, so the lookup falls
    // back to this row.
    m_clipDecoders.clear();
    m_clipDecoders.reserve(m_track.clips.size());
    for (const MediaClip& clip : std::as_const(m_track.clips))
        m_clipDecoders.append(m_decoders.value(analyserKey(clip), this));

    rebuildClipMovePreview();
    // The waveform row has no track name; it keeps its descriptive name.
    if (!m_track.name.isEmpty())
        setAccessibleName(m_track.name);
    update();
}

// One clip that is not proven silent empties the whole answer. The file is checked once per
// analyser, so three clips of one file cost one check.
QStringList VideoAudioTrack::confirmedSilentClips() const
{
    if (m_track.clips.isEmpty())
        return {};
    QSet<const VideoAudioTrack*> checked;
    QStringList ids;
    for (qsizetype i = 0; i < m_track.clips.size(); ++i) {
        const VideoAudioTrack* analyser = i < m_clipDecoders.size() ? m_clipDecoders.at(i) : nullptr;
        if (!analyser || !analyser->m_sourceSilent)
            return {};
        if (!checked.contains(analyser)) {
            if (!analyser->sourceUnchanged())
                return {};
            checked.insert(analyser);
        }
        ids.append(m_track.clips.at(i).id);
    }
    return ids;
}

void VideoAudioTrack::setSelectedClipIds(const QStringList& ids)
{
    m_selectedClipIds = ids;
    update();
}

// Emits nothing, so rows can pass their previews to each other without starting a loop.
void VideoAudioTrack::setClipMovePreview(const detail::MediaClipMovePreview& preview)
{
    if (preview == m_clipMovePreview)
        return;
    m_clipMovePreview = preview;
    rebuildClipMovePreview();
    update();
}

// An empty preview list means that the real clips are drawn. Analysers are matched by clip id, not
// by position, so the order of the preview clips does not matter; an unknown id gets null, which
// painting skips.
void VideoAudioTrack::rebuildClipMovePreview()
{
    m_previewClips = detail::movedClipPreview(m_track.clips, m_clipMovePreview);
    m_previewDecoders.clear();
    if (m_previewClips.isEmpty())
        return;
    QHash<QString, VideoAudioTrack*> byId;
    for (qsizetype i = 0; i < m_track.clips.size(); ++i)
        byId.insert(m_track.clips.at(i).id, i < m_clipDecoders.size() ? m_clipDecoders.at(i) : nullptr);
    m_previewDecoders.reserve(m_previewClips.size());
    for (const MediaClip& clip : std::as_const(m_previewClips))
        m_previewDecoders.append(byId.value(clip.id, nullptr));
}

void VideoAudioTrack::setPlayhead(qint64 ms)
{
    // Must be read before the new time is stored, because the old line has to be repainted too.
    const double before = playheadX();
    m_playheadMs = m_timeline ? std::clamp<qint64>(ms, 0, duration()) : 0;
    detail::updatePlayheadMove(*this, before, playheadX(), 2);
}

// In a row 932 px wide, 900 px carry time, so 5000 of 10,000 ms lies at 16 + 450 = 466. An empty
// timeline puts the line at the left margin.
double VideoAudioTrack::playheadX() const
{
    const qint64 length = m_timeline ? duration() : 0;
    return length > 0 ? 16.0 + std::max(width() - 32, 1) * double(m_playheadMs) / double(length) : 16.0;
}

// The reverse of the mapping in playheadX: 466 gives 5000 again. Positions in the margins or
// outside the row clamp to 0 or the full length.
qint64 VideoAudioTrack::timeFor(double x) const
{
    if (!m_timeline)
        return 0;
    const qint64 length = duration();
    const qint64 t = std::llround((x - 16.0) * double(length) / std::max(width() - 32, 1));
    return t < 0 ? 0 : std::min(t, length);
}

// Looks at the real clips, not the preview. The pointer leads into m_track and is valid only until
// the track is replaced.
const MediaClip* VideoAudioTrack::clipAt(double x) const
{
    if (!m_timeline || x < 16.0 || x > width() - 16.0)
        return nullptr;
    // The right margin maps to the full duration, which lies outside every half-open clip range;
    // one millisecond less still hits a clip that ends there.
    const qint64 t = std::min(timeFor(x), std::max<qint64>(duration() - 1, 0));
    for (const MediaClip& clip : m_track.clips) {
        if (clip.startMs <= t && t < clip.endMs())
            return &clip;
    }
    return nullptr;
}

// Paints from back to front: body, middle line, name, clip outlines, waveform and last the
// playhead, which must stay visible over the others.
void VideoAudioTrack::paintEvent(QPaintEvent* event)
{
    const QRect area = event->rect();
    const VideoTimelineColors colors = detail::videoTimelineColors(palette());
    QPainter painter(this);
    detail::paintVideoTrackBody(painter, *this, colors.laneBackground);
    const int w = width();
    const int mid = height() / 2;
    painter.setPen(colors.gridLine);
    painter.drawLine(QPoint(16, mid), QPoint(std::max(16, w - 16), mid));

    if (trackMode()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(detail::videoTimelineBlend(colors.laneBackground, colors.mutedText, 0.55));
        painter.drawText(QRect(21, 0, w - 17 - 21, height()), Qt::AlignLeft | Qt::AlignVCenter, m_track.name);
        if (m_track.clips.isEmpty())
            painter.drawText(rect(), Qt::AlignCenter, tr("Klicken um Datei zuzufügen"));
        const qint64 length = duration();
        const QList<MediaClip>& drawn = m_previewClips.isEmpty() ? m_track.clips : m_previewClips;
        for (const MediaClip& clip : drawn) {
            if (length < 1)
                break;
            const double x0 = 16.0 + double(clip.startMs) * (w - 32) / double(length);
            const double x1 = 16.0 + double(clip.endMs()) * (w - 32) / double(length);
            if (m_selectedClipIds.contains(clip.id))
                painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            else
                painter.setPen(QPen(colors.clipBackground, 1));
            painter.setBrush(Qt::NoBrush);
            // At least 1 px wide, so a very short clip can still be seen.
            painter.drawRoundedRect(QRectF(x0 + 1, 1, std::max(x1 - x0 - 2, 1.0), height() - 2), 4, 4);
        }
        // The waveform consists of one-pixel vertical lines, which smoothing would blur.
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    if (!m_timeline || duration() < 1)
        return;
    if (!m_peaks.isEmpty() || !m_decoders.isEmpty())
        paintWaveform(painter, area, colors.laneBackground);

    const double xp = playheadX();
    painter.setPen(QPen(colors.playhead, 1));
    painter.drawLine(QPointF(xp, 0), QPointF(xp, height()));
}

// Draws one vertical line per pixel column, and only for columns near the damaged area. A track
// takes the peaks from its clips' analysers, the recording row from its own peaks through the kept
// segments.
void VideoAudioTrack::paintWaveform(QPainter& painter, const QRect& area, const QColor& background)
{
    const QColor highlight = palette().color(QPalette::Active, QPalette::Highlight);
    painter.setPen(isEnabled() ? highlight : detail::videoTimelineBlend(background, highlight, 0.65));
    const int w = width();
    const int mid = height() / 2;
    const qint64 length = duration();
    const bool previewing = !m_previewClips.isEmpty();
    const QList<MediaClip>& drawn = previewing ? m_previewClips : m_track.clips;
    const QList<VideoAudioTrack*>& analysers = previewing ? m_previewDecoders : m_clipDecoders;

    // Clip outlines stay clear of waveform columns.
    QList<double> edges;
    if (trackMode()) {
        edges.reserve(drawn.size() * 2);
        for (const MediaClip& clip : drawn) {
            edges << 16.0 + double(clip.startMs) * (w - 32) / double(length)
                  << 16.0 + double(clip.endMs()) * (w - 32) / double(length);
        }
        std::sort(edges.begin(), edges.end());
    }
    QList<qint64> ends;
    ends.reserve(drawn.size());
    for (const MediaClip& clip : drawn)
        ends.append(clip.endMs());

    const int first = std::max(16, area.left() - 1);
    const int last = std::min(w - 17, area.right() + 1);
    for (int x = first; x <= last; ++x) {
        if (trackMode()) {
            // Leaves out columns less than 2 px from an edge: for an edge at 100, columns 99 to
            // 101 stay empty while 98 and 102 are drawn. The tiny offset keeps an edge exactly 2
            // px to the left from counting.
            const auto near = std::lower_bound(edges.cbegin(), edges.cend(), x - 2.0 + 1e-9);
            if (near != edges.cend() && *near < x + 2.0)
                continue;
        }
        const qint64 t0 = timeFor(x);
        // In a row with more pixels than milliseconds, neighbouring columns can fall on the same
        // time; each still covers at least 1 ms.
        const qint64 t1 = std::max(timeFor(x + 1), t0 + 1);
        double amplitude = 0.0;
        if (trackMode()) {
            // Jumps to the first clip that ends after t0 and stops at the first that starts at t1
            // or later. Both need the clips in time order.
            qsizetype i = std::upper_bound(ends.cbegin(), ends.cend(), t0) - ends.cbegin();
            for (; i < drawn.size() && drawn.at(i).startMs < t1; ++i) {
                const VideoAudioTrack* analyser = i < analysers.size() ? analysers.at(i) : nullptr;
                if (!analyser)
                    continue;
                const MediaClip& clip = drawn.at(i);
                // Offsets count from the clip's start and are added to inMs for the source. With
                // startMs 3000 and inMs 5000, the column 3100 to 3120 reads 5100 to 5120.
                const qint64 off0 = std::max(t0, clip.startMs) - clip.startMs;
                const qint64 off1 = std::min(clip.endMs(), t1) - clip.startMs;
                const double peak = analyser->sourcePeak(clip.inMs + off0, clip.inMs + off1);
                const double envelope = detail::waveformClipEnvelope(drawn, i, double(off0), double(off1));
                // A gain above 1 would draw beyond the row, hence the cap. Where clips share a
                // column, the louder one counts.
                amplitude = std::max(amplitude, std::min(1.0, peak * envelope));
            }
        } else {
            // `position` is the edited time at which the segment begins. With segments 0 to 2000
            // and 5000 to 8000, the column 2500 to 2510 lies 500 ms into the second and reads 5500
            // to 5510.
            qint64 position = 0;
            for (const VideoSegment& segment : std::as_const(m_timeline->segments)) {
                const qint64 segmentEnd = position + (segment.endMs - segment.startMs);
                if (segmentEnd > t0 && position < t1) {
                    const qint64 from = segment.startMs + (std::max(t0, position) - position);
                    const qint64 to = segment.startMs + (std::min(t1, segmentEnd) - position);
                    amplitude = std::max(amplitude, double(sourcePeak(from, to)));
                }
                if (position >= t1)
                    break;
                position = segmentEnd;
            }
        }
        // The square root lifts quiet passages: in a 60 px row an amplitude of 0.25 reaches 14 of
        // the 27 px available on each side. Silence draws nothing.
        const double r = std::sqrt(amplitude);
        if (r > 0) {
            const int half = int(std::lround(std::max(mid - 3, 0) * r));
            painter.drawLine(x, mid - half, x, mid + half);
        }
    }
}

void VideoAudioTrack::mousePressEvent(QMouseEvent* event)
{
    if (!m_timeline || !trackMode() || !isEnabled() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double x = event->position().x();
    const qint64 time = timeFor(x);
    if (const MediaClip* clip = clipAt(x)) {
        const bool extend = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        // A plain press may become a drag, so clipPressed waits for the release. With Shift or
        // Ctrl, or when no drag can begin, it goes out at once.
        if (!extend && m_drag.begin(*m_timeline, *clip, x)) {
            m_pressTimeMs = time;
            setCursor(Qt::OpenHandCursor);
        } else {
            Q_EMIT clipPressed(clip->id, event->modifiers(), time);
        }
        event->accept();
        return;
    }
    // Between the margins but beside every clip, the press asks for an import at that time.
    if (x >= 16.0 && x <= width() - 16.0)
        Q_EMIT importRequested(time);
}

void VideoAudioTrack::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    if (!m_drag.clipId.isEmpty()) {
        if (event->buttons().testFlag(Qt::LeftButton)) {
            updateClipDrag(x, event->modifiers().testFlag(Qt::AltModifier));
            event->accept();
            return;
        }
        // The button is up although a drag is still open, so its release did not arrive here; the
        // move then continues as plain hovering.
        cancelClipDrag();
    }
    const bool overClip = clipAt(x) != nullptr;
    setCursor(overClip ? Qt::OpenHandCursor : Qt::ArrowCursor);
    QString tip = tr("Audio · %1").arg(videoTimeText(timeFor(x), true));
    if (overClip)
        tip += QLatin1Char('\n') + tr("Audioabschnitt zum Verschieben ziehen.");
    if (!m_errorText.isEmpty())
        tip += QLatin1Char('\n') + m_errorText;
    setToolTip(tip);
}

void VideoAudioTrack::updateClipDrag(double x, bool noSnap)
{
    if (!m_timeline)
        return;
    if (m_drag.update(*m_timeline, width(), x, noSnap)) {
        if (!(m_drag.preview == m_clipMovePreview)) {
            // Stored before the signal goes out, so a listener that hands the same preview back to
            // this row changes nothing.
            m_clipMovePreview = m_drag.preview;
            rebuildClipMovePreview();
            update();
        }
        Q_EMIT clipMovePreviewChanged(m_drag.preview);
    }
    if (m_drag.moved)
        setCursor(Qt::ClosedHandCursor);
}

void VideoAudioTrack::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_drag.clipId.isEmpty() || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    updateClipDrag(event->position().x(), event->modifiers().testFlag(Qt::AltModifier));
    // Copied first, because cancelClipDrag resets m_drag. The signals follow after that, so a
    // handler that replaces the track meets no open drag.
    const QString id = m_drag.clipId;
    const qint64 delta = m_drag.preview.deltaMs;
    const bool moved = m_drag.moved;
    cancelClipDrag();
    // A drag that returned to its start has `moved` set and no delta and reports nothing. Without
    // movement it was a click, reported with the time of the press.
    if (delta != 0)
        Q_EMIT clipMoveRequested(id, delta);
    else if (!moved)
        Q_EMIT clipPressed(id, event->modifiers(), m_pressTimeMs);
    event->accept();
}

void VideoAudioTrack::cancelClipDrag()
{
    if (m_drag.clipId.isEmpty())
        return;
    // Cleared before the signal, so a nested call returns at the check above. The empty preview
    // tells listeners to drop theirs.
    m_drag = detail::MediaClipDrag();
    if (!m_clipMovePreview.clipIds.isEmpty()) {
        setClipMovePreview(detail::MediaClipMovePreview());
        Q_EMIT clipMovePreviewChanged(detail::MediaClipMovePreview());
    }
    unsetCursor();
}

void VideoAudioTrack::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !m_drag.clipId.isEmpty()) {
        cancelClipDrag();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool VideoAudioTrack::event(QEvent* event)
{
    // Runs before the event is dispatched, so its handler already finds the drag ended.
    if (!m_drag.clipId.isEmpty() && detail::interruptsRowGesture(event, *this))
        cancelClipDrag();
    return QWidget::event(event);
}

void VideoAudioTrack::leaveEvent(QEvent* event)
{
    // Replaces the tooltip for the last pointer position with the row's state; an error goes
    // before a running analysis.
    if (!m_errorText.isEmpty())
        setToolTip(m_errorText);
    else if (isAnalysing())
        setToolTip(tr("Audiospur wird geladen …"));
    else
        setToolTip(tr("Audio"));
    QWidget::leaveEvent(event);
}

} // namespace glimmora

#include "moc_videoaudiotrack.cpp"
