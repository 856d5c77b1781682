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
#include <QMediaPlayer>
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
    const QSettings defaults;
    QSettings settings(defaults.fileName(), defaults.format());
    settings.setValue(key, value);
    settings.sync();
}

int roundedPixel(double value)
{
    return int(std::clamp<double>(std::round(value), INT_MIN, INT_MAX));
}

} // namespace

QSlider* TimelinePaneInternals::trackZoom(const VideoEditor& editor)
{
    return editor.trackZoomSlider;
}

// --- the splitter and its handle ----------------------------------------------------

QSplitterHandle* VideoEditorSplitter::createHandle()
{
    auto* handle = new VideoTimelineHandle(orientation(), this);
    handle->setObjectName(QStringLiteral("videoTimelineResizeHandle"));
    handle->setCursor(Qt::SplitVCursor);
    handle->setFocusPolicy(Qt::StrongFocus);
    handle->setMouseTracking(true);
    return handle;
}

VideoTimelineHandle::VideoTimelineHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent)
{
}

VideoTimelineHandle::~VideoTimelineHandle() = default;

void VideoTimelineHandle::setLocked(bool on)
{
    locked = on;
    if (on && dragging)
        endDrag();
}

void VideoTimelineHandle::endDrag()
{
    dragging = false;
    if (mouseGrabber() == this)
        releaseMouse();
    update();
    if (y() != dragStartY && heightChanged)
        heightChanged();
}

void VideoTimelineHandle::mousePressEvent(QMouseEvent* event)
{
    if (locked || !isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging = true;
    dragStartY = y();
    pressOffsetY = roundedPixel(event->position().y());
    setFocus(Qt::MouseFocusReason);
    update();
    event->accept();
}

void VideoTimelineHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging && !event->buttons().testFlag(Qt::LeftButton))
        endDrag();
    if (locked || !isEnabled() || !dragging) {
        event->ignore();
        return;
    }
    const QPoint local(roundedPixel(event->position().x()), roundedPixel(event->position().y()));
    moveSplitter(mapToParent(local).y() - pressOffsetY);
    event->accept();
}

void VideoTimelineHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragging) {
        endDrag();
        event->accept();
        return;
    }
    event->ignore();
}

void VideoTimelineHandle::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers blocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (locked || !isEnabled() || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)
        || (event->modifiers() & blocking)) {
        event->ignore();
        return;
    }
    const int step = event->modifiers().testFlag(Qt::ShiftModifier) ? 48 : 16;
    const int before = y();
    moveSplitter(event->key() == Qt::Key_Up ? before - step : before + step);
    if (y() != before && heightChanged)
        heightChanged();
    event->accept();
}

bool VideoTimelineHandle::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Hide:
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
        if (dragging)
            endDrag();
        break;
    case QEvent::EnabledChange:
        if (dragging && !isEnabled())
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
    const bool active = underMouse() || dragging || hasFocus();
    painter.setBrush(palette().color(active ? QPalette::Highlight : QPalette::Mid));
    painter.drawRoundedRect(QRectF(width() / 2.0 - 22, height() / 2.0 - 1.5, 44, 3), 1.5, 1.5);
}

// --- wiring -------------------------------------------------------------------------

void VideoEditor::connectTimelinePane()
{
    if (auto* handle = qobject_cast<VideoTimelineHandle*>(editorSplitter->handle(1)))
        handle->heightChanged = [this] { storeTimelineHeight(); };
    connect(editorSplitter, &QSplitter::splitterMoved, this, [this] { queueFilmstripLayout(); });
    connect(timelineScroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateTrackButtons(); });
    connect(timelineScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncPinnedFilmstrip(); });
    connect(trackZoomSlider, &QSlider::valueChanged, this, [this] { updateFilmstripWidth(); });
    connect(audioTrackToggle, &QToolButton::toggled, this, &VideoEditor::toggleAudioTrack);
    bindMediaRow(mainFilmstrip, QStringLiteral("video-0"));

    connect(mainFilmstrip, &VideoFilmstrip::trimRequested, this, [this](int index, qint64 in, qint64 out) {
        pause();
        timeline.trim(index, in, out);
    });
    connect(zoomTrack, &VideoZoomTrack::zoomSelected, this, [this](const QString& id) {
        canvasView->selectAnnotation(QString());
        toolsPanel->selectZoom(id);
        if (!id.isEmpty())
            showVideoToolSection(VideoToolsPanel::Zoom);
    });
    connect(zoomTrack, &VideoZoomTrack::removeRequested, this, [this](const QString& id) {
        VideoPresentation presentation = timeline.presentation;
        presentation.zooms.removeIf([&id](const VideoZoom& zoom) { return zoom.id == id; });
        timeline.setPresentation(std::move(presentation), tr("Zoom entfernen"));
    });
    connect(zoomTrack, &VideoZoomTrack::timingRequested, this, [this](const QString& id, qint64 in, qint64 out) {
        pause();
        VideoPresentation presentation = timeline.presentation;
        for (VideoZoom& zoom : presentation.zooms) {
            if (zoom.id == id) {
                zoom.inMs = in;
                zoom.outMs = out;
            }
        }
        timeline.setPresentation(std::move(presentation), tr("Zoom bearbeiten"));
    });
    connect(zoomTrack, &VideoZoomTrack::emptyLanePressed, this, [this](int lane, qint64) {
        if (busy())
            return;
        showVideoToolSection(VideoToolsPanel::Zoom);
        toolsPanel->selectZoom(QString());
        toolsPanel->setZoomInsertLane(lane);
    });
}

// --- the layout pass ------------------------------------------------------------------

void VideoEditor::queueFilmstripLayout()
{
    if (timelineLayoutQueued)
        return;
    timelineLayoutQueued = true;
    QTimer::singleShot(0, this, [this] {
        timelineLayoutQueued = false;
        updateFilmstripWidth();
    });
}

void VideoEditor::updateFilmstripWidth()
{
    if (!timelineScroll || !timelineContents || !trackZoomSlider || timelineGesturePending)
        return;
    arrangeTracks();
    applyTimelinePaneHeight();
    syncPinnedFilmstrip();
}

void VideoEditor::applyTimelinePaneHeight()
{
    if (!editorSplitter || !isVisible() || busy())
        return;
    if (auto* handle = qobject_cast<VideoTimelineHandle*>(editorSplitter->handle(1)); handle && handle->isDragging())
        return;
    const int available = editorSplitter->height() - editorSplitter->handleWidth();
    const int paneMin = timelinePane->minimumSizeHint().height();
    const int previewMin = canvasView->minimumSize().height();
    if (paneMin + previewMin > available)
        return;
    int target = preferredTimelineHeight;
    if (target <= 0) {
        const auto extra = [](const QWidget* row) { return row->isHidden() ? 0 : std::max(0, row->height() - 38); };
        target = timelineContents->height() - extra(overlayTrack) - extra(zoomTrack)
            + transportBar->sizeHint().height() + 10 + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
            + 2 * timelineScroll->frameWidth();
    }
    const int height = std::clamp(target, paneMin, available - previewMin);
    const QList<int> sizes = editorSplitter->sizes();
    if (sizes.size() != 2 || std::abs(sizes.at(1) - height) <= 1)
        return;
    editorSplitter->setSizes({available - height, height});
}

void VideoEditor::syncPinnedFilmstrip()
{
    if (!mainFilmstrip || !timelineScroll)
        return;
    QWidget* pinned = pinnedRow ? pinnedRow.data() : mainFilmstrip;
    pinned->move(12, timelineScroll->verticalScrollBar()->value());
    pinned->raise();
    updateTrackButtons();
    timelineScroll->verticalScrollBar()->setPageStep(
        std::max(1, timelineScroll->viewport()->height() - mainFilmstrip->height()));
}

void VideoEditor::changeTimelineZoom(int steps, QPointF position)
{
    if (steps == 0 || busy() || timelineGesturePending || timeline.durationMs() <= 0)
        return;
    const double fraction = std::clamp((position.x() - 16) / std::max(1, mainFilmstrip->width() - 32), 0.0, 1.0);
    const double offset = position.x() - timelineScroll->horizontalScrollBar()->value();
    const int zoom = std::clamp(trackZoomSlider->value() + steps, trackZoomSlider->minimum(), trackZoomSlider->maximum());
    if (zoom == trackZoomSlider->value())
        return;
    trackZoomSlider->setValue(zoom);
    updateFilmstripWidth();
    timelineScroll->horizontalScrollBar()->setValue(
        int(std::round((mainFilmstrip->width() - 32) * fraction + 16 - offset)));
}

// --- the pane height and the audio row ----------------------------------------------

void VideoEditor::storeTimelineHeight()
{
    if (!editorSplitter || !isVisible())
        return;
    const QList<int> sizes = editorSplitter->sizes();
    if (sizes.size() != 2)
        return;
    preferredTimelineHeight = sizes.at(1);
    storePreference(QString(keys::videoTimelineHeight.name), preferredTimelineHeight);
}

void VideoEditor::lockTimelineHandle()
{
    if (!editorSplitter)
        return;
    if (auto* handle = qobject_cast<VideoTimelineHandle*>(editorSplitter->handle(1)))
        handle->setLocked(busy());
}

void VideoEditor::toggleAudioTrack(bool checked)
{
    if (busy() || !videoOpen()) {
        updateAudioTrackVisibility();
        return;
    }
    if (checked) {
        QList<MediaTrack> tracks = timeline.mediaTracks();
        const bool hasAudio = std::any_of(tracks.cbegin(), tracks.cend(), [](const MediaTrack& track) {
            return track.kind == MediaTrackKind::Audio && track.enabled;
        });
        if (!hasAudio) {
            tracks.append(MediaTrack{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                     QCoreApplication::translate("glimmora::VideoTimeline", "Audio"),
                                     MediaTrackKind::Audio, true, {}});
            timeline.commitMedia(tracks, QCoreApplication::translate("glimmora::VideoTimeline", "Spur hinzufügen"));
        }
    }
    storePreference(QString(keys::videoAudioTrackVisible.name), checked);
    applyPreferences();
}

void VideoEditor::updateAudioTrackVisibility()
{
    if (!mainAudioRow || !audioTrackToggle)
        return;
    {
        const QSignalBlocker blocker(audioTrackToggle);
        audioTrackToggle->setChecked(audioTrackVisible);
    }
    audioTrackToggle->setVisible(videoOpen());
    audioTrackToggle->setEnabled(videoOpen() && !loading && !exportDialogOpen && !exportRunning());
    const QString tip = audioTrackVisible ? tr("Audiospur ausblenden") : tr("Audiospur einblenden");
    audioTrackToggle->setToolTip(tip);
    audioTrackToggle->setAccessibleName(tip);
    const bool shown = videoOpen() && audioTrackVisible;
    if (!shown)
        mainAudioRow->hide();
    if (shown != audioRowShown) {
        audioRowShown = shown;
        if (timelineScroll && timelineContents && trackZoomSlider && !timelineGesturePending) {
            arrangeTracks();
            applyTimelinePaneHeight();
            syncPinnedFilmstrip();
        }
        queueFilmstripLayout();
    }
}

} // namespace glimmora
