// The timeline pane's layout: the splitter with its resize handle and the
// stored pane height, the coalesced layout pass, the pinned main row, the
// wheel zoom of the timeline, the audio-row toggle, and the editor's
// handlers of the main row's trims and of the zoom row.

#include "video/editor/timelinehelpers.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_timeline_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"

#include "app/slider.h"
#include "app/settingskeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

#include <climits>
#include <cmath>

namespace glimmora {

namespace {

// Writes one preference at once into the program's current settings file,
// whichever file and format the running profile uses.
void storePreference(const QString& key, const QVariant& value)
{
    // This object only tells the file name and format; the value is written through the second
    // one.
    const QSettings defaults;
    QSettings settings(defaults.fileName(), defaults.format());
    settings.setValue(key, value);
    settings.sync();
}

// Rounds halves away from zero, so 2.5 gives 3, and clamps first because converting a double
// outside the int range is undefined.
int roundedPixel(double value)
{
    return int(std::clamp<double>(std::round(value), INT_MIN, INT_MAX));
}

} // namespace

// --- the splitter and its handle ----------------------------------------------------

QSplitterHandle* VideoEditorSplitter::createHandle()
{
    auto* handle = new VideoTimelineHandle(orientation(), this);
    handle->setObjectName(QStringLiteral("videoTimelineResizeHandle"));
    handle->setCursor(Qt::SplitVCursor);
    // Strong focus lets the handle be reached by Tab as well as by click, which the Up and Down
    // keys depend on.
    handle->setFocusPolicy(Qt::StrongFocus);
    handle->setMouseTracking(true);
    return handle;
}

VideoTimelineHandle::VideoTimelineHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent)
{
}

VideoTimelineHandle::~VideoTimelineHandle() = default;

// The lock is set before the drag ends, so heightChanged already sees the handle as locked.
void VideoTimelineHandle::setLocked(bool on)
{
    m_locked = on;
    if (on && m_dragging)
        endDrag();
}

// Ends a drag from whatever cause: release, lock, hiding, disabling or a lost grab. A press
// without movement reports nothing, since the handle's position is compared with the one at the
// press.
void VideoTimelineHandle::endDrag()
{
    // Cleared first, because releaseMouse sends an UngrabMouse event and event() would otherwise
    // call this method again.
    m_dragging = false;
    if (mouseGrabber() == this)
        releaseMouse();
    update();
    if (y() != m_dragStartY && heightChanged)
        heightChanged();
}

void VideoTimelineHandle::mousePressEvent(QMouseEvent* event)
{
    if (m_locked || !isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    m_dragStartY = y();
    // Remembers where inside the handle the press landed, so that the handle does not jump to the
    // pointer on the first move.
    m_pressOffsetY = roundedPixel(event->position().y());
    setFocus(Qt::MouseFocusReason);
    update();
    event->accept();
}

void VideoTimelineHandle::mouseMoveEvent(QMouseEvent* event)
{
    // A move without the left button means the release went elsewhere; the drag ends here and the
    // event is then ignored below.
    if (m_dragging && !event->buttons().testFlag(Qt::LeftButton))
        endDrag();
    if (m_locked || !isEnabled() || !m_dragging) {
        event->ignore();
        return;
    }
    const QPoint local(roundedPixel(event->position().x()), roundedPixel(event->position().y()));
    // Example: the handle is at 400 and was pressed at 3; a move to local 13 is 413 in the
    // splitter, less 3 gives 410. The splitter limits the move to what its children allow.
    moveSplitter(mapToParent(local).y() - m_pressOffsetY);
    event->accept();
}

void VideoTimelineHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        endDrag();
        event->accept();
        return;
    }
    event->ignore();
}

// Ignored keys go on to the parent, including Up and Down with Ctrl, Alt or Meta.
void VideoTimelineHandle::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers blocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (m_locked || !isEnabled() || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)
        || (event->modifiers() & blocking)) {
        event->ignore();
        return;
    }
    const int step = event->modifiers().testFlag(Qt::ShiftModifier) ? 48 : 16;
    const int before = y();
    moveSplitter(event->key() == Qt::Key_Up ? before - step : before + step);
    // At the end of the range the handle does not move, and then nothing is reported.
    if (y() != before && heightChanged)
        heightChanged();
    event->accept();
}

// Ends a drag whose release may never arrive, and repaints when focus or hover changes, since
// paintEvent picks its colour by them. The base class still gets each event.
bool VideoTimelineHandle::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
        if (m_dragging)
            endDrag();
        break;
    case QEvent::EnabledChange:
        if (m_dragging && !isEnabled())
            endDrag();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave:
        update();
        break;
    default:
        break;
    }
    return QSplitterHandle::event(event);
}

void VideoTimelineHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), detail::videoTimelineBackground(palette()));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const bool active = underMouse() || m_dragging || hasFocus();
    painter.setBrush(palette().color(active ? QPalette::Highlight : QPalette::Mid));
    // The grip is 44 by 3 px in the centre: in a handle 300 px wide it spans 128 to 172.
    painter.drawRoundedRect(QRectF(width() / 2.0 - 22, height() / 2.0 - 1.5, 44, 3), 1.5, 1.5);
}

// --- wiring -------------------------------------------------------------------------

void VideoEditor::connectTimelinePane()
{
    // Handle 1 is the one between the splitter's two panes; handle 0 lies before the first pane
    // and is not used.
    if (auto* handle = qobject_cast<VideoTimelineHandle*>(m_editorSplitter->handle(1)))
        handle->heightChanged = [this] { storeTimelineHeight(); };
    // A drag reports many moves; queueing folds them into one layout pass.
    connect(m_editorSplitter, &QSplitter::splitterMoved, this, [this] { queueFilmstripLayout(); });
    connect(m_timelineScroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateTrackButtons(); });
    connect(m_timelineScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncPinnedFilmstrip(); });
    connect(m_trackZoomSlider, &QSlider::valueChanged, this, [this] { updateFilmstripWidth(); });
    connect(m_audioTrackToggle, &QToolButton::toggled, this, &VideoEditor::toggleAudioTrack);
    bindMediaRow(m_mainFilmstrip, QStringLiteral("video-0"));

    connect(m_mainFilmstrip, &VideoFilmstrip::trimRequested, this, [this](int index, qint64 in, qint64 out) {
        pause();
        m_timeline.trim(index, in, out);
    });
    connect(m_zoomTrack, &VideoZoomTrack::zoomSelected, this, [this](const QString& id) {
        m_canvasView->selectAnnotation(QString());
        m_toolsPanel->selectZoom(id);
        // An empty id only clears the selection and leaves the open tool section as it is.
        if (!id.isEmpty())
            showVideoToolSection(VideoToolsPanel::Zoom);
    });
    connect(m_zoomTrack, &VideoZoomTrack::removeRequested, this, [this](const QString& id) {
        // Changes a copy and hands it back whole, so the timeline receives the removal as one
        // named change.
        VideoPresentation presentation = m_timeline.presentation;
        presentation.zooms.removeIf([&id](const VideoZoom& zoom) { return zoom.id == id; });
        m_timeline.setPresentation(std::move(presentation), tr("Zoom entfernen"));
    });
    connect(m_zoomTrack, &VideoZoomTrack::timingRequested, this, [this](const QString& id, qint64 in, qint64 out) {
        pause();
        VideoPresentation presentation = m_timeline.presentation;
        for (VideoZoom& zoom : presentation.zooms) {
            if (zoom.id == id) {
                zoom.inMs = in;
                zoom.outMs = out;
            }
        }
        m_timeline.setPresentation(std::move(presentation), tr("Zoom bearbeiten"));
    });
    connect(m_zoomTrack, &VideoZoomTrack::emptyLanePressed, this, [this](int lane, qint64) {
        if (busy())
            return;
        showVideoToolSection(VideoToolsPanel::Zoom);
        m_toolsPanel->selectZoom(QString());
        m_toolsPanel->setZoomInsertLane(lane);
    });
}

// --- the layout pass ------------------------------------------------------------------

void VideoEditor::queueFilmstripLayout()
{
    // Any number of requests before the next turn of the event loop lead to a single pass.
    if (m_timelineLayoutQueued)
        return;
    m_timelineLayoutQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the pass runs, so a request made during it queues another one instead of
        // being lost.
        m_timelineLayoutQueued = false;
        updateFilmstripWidth();
    });
}

// The order matters: arranging sets the row heights from which the pane height is worked out, and
// the pinned row is placed against the final scroll position. Does nothing while a timeline
// gesture is pending.
void VideoEditor::updateFilmstripWidth()
{
    if (!m_timelineScroll || !m_timelineContents || !m_trackZoomSlider || m_timelineGesturePending)
        return;
    arrangeTracks();
    applyTimelinePaneHeight();
    syncPinnedFilmstrip();
}

// Gives the pane the user's height or, without one, a height computed from its rows. It stays out
// while the window is hidden or busy, and during a handle drag, which it would otherwise fight.
void VideoEditor::applyTimelinePaneHeight()
{
    if (!m_editorSplitter || !isVisible() || busy())
        return;
    if (auto* handle = qobject_cast<VideoTimelineHandle*>(m_editorSplitter->handle(1)); handle && handle->isDragging())
        return;
    const int available = m_editorSplitter->height() - m_editorSplitter->handleWidth();
    const int paneMin = m_timelinePane->minimumSizeHint().height();
    const int previewMin = m_canvasView->minimumSize().height();
    // If both minimums do not fit, the sizes stay as they are. This also keeps the lower bound of
    // the clamp below from exceeding the upper.
    if (paneMin + previewMin > available)
        return;
    int target = m_preferredTimelineHeight;
    if (target <= 0) {
        // Counts an overlay or zoom row as at most 38 px: a row 60 px high takes 22 px off the
        // default, so extra lanes do not enlarge the pane.
        const auto extra = [](const QWidget* row) { return row->isHidden() ? 0 : std::max(0, row->height() - 38); };
        target = m_timelineContents->height() - extra(m_overlayTrack) - extra(m_zoomTrack)
            + m_transportBar->sizeHint().height() + 10 + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
            + 2 * m_timelineScroll->frameWidth();
    }
    // Example: with 892 px available, a preview minimum of 300 and a target of 700, the pane gets
    // 592.
    const int height = std::clamp(target, paneMin, available - previewMin);
    const QList<int> sizes = m_editorSplitter->sizes();
    // A difference of one pixel is left alone, so rounding does not cause repeated resizing.
    if (sizes.size() != 2 || std::abs(sizes.at(1) - height) <= 1)
        return;
    m_editorSplitter->setSizes({available - height, height});
}

// Keeps one row in view at the top: moving it down by the scroll value cancels the scrolling of
// the contents, and raising it keeps the other rows beneath it.
void VideoEditor::syncPinnedFilmstrip()
{
    if (!m_mainFilmstrip || !m_timelineScroll)
        return;
    QWidget* pinned = m_pinnedRow ? m_pinnedRow.data() : m_mainFilmstrip;
    pinned->move(12, m_timelineScroll->verticalScrollBar()->value());
    pinned->raise();
    updateTrackButtons();
    // A page is the viewport less the pinned row, so paging does not skip rows hidden behind it:
    // 300 px with a 64 px row gives 236.
    m_timelineScroll->verticalScrollBar()->setPageStep(
        std::max(1, m_timelineScroll->viewport()->height() - m_mainFilmstrip->height()));
}

// Zooms by slider steps and keeps the time under the pointer in place. The position is in content
// coordinates, so subtracting the scroll value gives the distance from the viewport's left edge.
void VideoEditor::changeTimelineZoom(int steps, QPointF position)
{
    if (steps == 0 || busy() || m_timelineGesturePending || m_timeline.durationMs() <= 0)
        return;
    // The 16 px at either end of the row are not part of the time range. At width 1032, x = 516
    // gives 500 / 1000 = 0.5.
    const double fraction = std::clamp((position.x() - 16) / std::max(1, m_mainFilmstrip->width() - 32), 0.0, 1.0);
    const double offset = position.x() - m_timelineScroll->horizontalScrollBar()->value();
    const int zoom
        = std::clamp(m_trackZoomSlider->value() + steps, m_trackZoomSlider->minimum(), m_trackZoomSlider->maximum());
    if (zoom == m_trackZoomSlider->value())
        return;
    m_trackZoomSlider->setValue(zoom);
    // The row must have its new width before scrolling, or the scroll bar would clamp the value to
    // its old maximum.
    updateFilmstripWidth();
    // Continuing the example with a scroll value of 200, the offset is 316; at the new width 2032
    // the point lies at 1016, so the bar goes to 700.
    m_timelineScroll->horizontalScrollBar()->setValue(
        int(std::round((m_mainFilmstrip->width() - 32) * fraction + 16 - offset)));
}

// --- the pane height and the audio row ----------------------------------------------

void VideoEditor::storeTimelineHeight()
{
    if (!m_editorSplitter || !isVisible())
        return;
    const QList<int> sizes = m_editorSplitter->sizes();
    if (sizes.size() != 2)
        return;
    m_preferredTimelineHeight = sizes.at(1);
    storePreference(QString(keys::videoTimelineHeight.name), m_preferredTimelineHeight);
}

void VideoEditor::lockTimelineHandle()
{
    // Copies the busy state at the time of the call, so it has to be called again whenever that
    // state changes.
    if (!m_editorSplitter)
        return;
    if (auto* handle = qobject_cast<VideoTimelineHandle*>(m_editorSplitter->handle(1)))
        handle->setLocked(busy());
}

void VideoEditor::toggleAudioTrack(bool checked)
{
    if (busy() || !videoOpen()) {
        // The button has already flipped when this runs, so a refused click is undone by setting
        // it back to the stored state.
        updateAudioTrackVisibility();
        return;
    }
    if (checked) {
        QList<MediaTrack> tracks = m_timeline.mediaTracks();
        const bool hasAudio = std::any_of(tracks.cbegin(), tracks.cend(), [](const MediaTrack& track) {
            return track.kind == MediaTrackKind::Audio && track.enabled;
        });
        // Showing the row needs an enabled audio track, so an empty one is added if there is none.
        // Hiding removes no track.
        if (!hasAudio) {
            tracks.append(MediaTrack{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                     QCoreApplication::translate("glimmora::VideoTimeline", "Audio"),
                                     MediaTrackKind::Audio, true, {}});
            m_timeline.commitMedia(tracks, QCoreApplication::translate("glimmora::VideoTimeline", "Spur hinzufügen"));
        }
    }
    // Stored before applyPreferences runs, as m_audioTrackVisible is not set here.
    storePreference(QString(keys::videoAudioTrackVisible.name), checked);
    applyPreferences();
}

void VideoEditor::updateAudioTrackVisibility()
{
    if (!m_mainAudioRow || !m_audioTrackToggle)
        return;
    {
        // Without the blocker, setChecked would emit toggled and call toggleAudioTrack, which
        // would store the preference again and come back here.
        const QSignalBlocker blocker(m_audioTrackToggle);
        m_audioTrackToggle->setChecked(m_audioTrackVisible);
    }
    m_audioTrackToggle->setVisible(videoOpen());
    m_audioTrackToggle->setEnabled(videoOpen() && !m_loading && !m_exportDialogOpen && !exportRunning());
    const QString tip = m_audioTrackVisible ? tr("Audiospur ausblenden") : tr("Audiospur einblenden");
    m_audioTrackToggle->setToolTip(tip);
    m_audioTrackToggle->setAccessibleName(tip);
    const bool shown = videoOpen() && m_audioTrackVisible;
    // Only hiding is done directly; showing the row is left to the arrangement below.
    if (!shown)
        m_mainAudioRow->hide();
    // Arranges only when the visibility really changes. The new state is noted first, so a nested
    // call does not start the same work again.
    if (shown != m_audioRowShown) {
        m_audioRowShown = shown;
        if (m_timelineScroll && m_timelineContents && m_trackZoomSlider && !m_timelineGesturePending) {
            arrangeTracks();
            applyTimelinePaneHeight();
            syncPinnedFilmstrip();
        }
        // Queues one more pass for when control is back in the event loop, whether or not the
        // immediate one ran.
        queueFilmstripLayout();
    }
}

} // namespace glimmora
