// The video tools panel as a whole: the page stack, the gesture model with
// finishGesture, the reload of every control, the media and playhead
// inputs, the input lock and the zoom list's selection and wheel steps.

#include "video/editor/videotoolspanel.h"

#include "app/transienterrorlabel.h"
#include "canvas/backgroundpanel.h"
#include "video/editor/videotoolspanel_p.h"
#include "video/editor/zoompreview.h"
#include "video/videotimeline.h"

#include <QColorDialog>
#include <QEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace glimmora {

// Runs the edit cycle of the tools sidebar. A gesture collects its changes in `pending`;
// finishGesture turns them into one VideoTimeline::setPresentation, and the timeline's changed
// signal comes back as synchronize(true), which reloads the controls and clears leftover gesture
// state. Changing the page or zoom row, or locking the input, finishes the running gesture first.
// While `synchronizing` is set, controls are being filled by code and their handlers must ignore
// the signals. The page stack takes its size from the current page.
VideoSettingsPages::VideoSettingsPages(QWidget* parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("videoToolsSections"));
}

QSize VideoSettingsPages::sizeHint() const
{
    // QStackedWidget would report the largest size over all its pages; asking the current one
    // keeps a short page from being stretched to the tallest. The answer changes with the page, so
    // pageChanged has to call updateGeometry.
    const QWidget* page = currentWidget();
    return page ? page->sizeHint() : QSize(0, 0);
}

QSize VideoSettingsPages::minimumSizeHint() const
{
    const QWidget* page = currentWidget();
    return page ? page->minimumSizeHint() : QSize(0, 0);
}

int VideoSettingsPages::heightForWidth(int width) const
{
    const QWidget* page = currentWidget();
    return page ? page->heightForWidth(width) : 0;
}

bool VideoSettingsPages::hasHeightForWidth() const
{
    const QWidget* page = currentWidget();
    return page ? page->hasHeightForWidth() : false;
}

VideoToolsPanel::VideoToolsPanel(VideoTimeline& project, QWidget* parent)
    : QWidget(parent)
    , timeline(project)
    , backgroundDocument(this)
{
    setObjectName(QStringLiteral("videoToolsPanel"));
    backgroundDocument.setObjectName(QStringLiteral("videoBackgroundDocument"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages = new VideoSettingsPages(this);
    layout->addWidget(pages);
    errorLabel = new TransientErrorLabel(this);
    errorLabel->setObjectName(QStringLiteral("videoToolsError"));
    layout->addWidget(errorLabel);

    // Wheel steps have no release event. Each one restarts this timer, and 250 ms without another
    // commits the series.
    gestureTimer = new QTimer(this);
    gestureTimer->setSingleShot(true);
    gestureTimer->setInterval(250);
    connect(gestureTimer, &QTimer::timeout, this, [this] { finishGesture(); });

    buildCursorPage();
    buildBackgroundPage();
    buildZoomPage();
    buildWebcamPage();

    // Connected only after the pages are built: adding the first page already emits
    // currentChanged, and pageChanged would then use backgroundPanel and zoomPreview while they
    // are still null.
    connect(pages, &QStackedWidget::currentChanged, this, [this] { pageChanged(); });
    connectWebcamPage();
    connectCursorPage();
    connectPercentControls(cursorSizeSlider, cursorSizeBox, CursorSize);
    connectPercentControls(clickSizeSlider, clickSizeBox, ClickSize);
    connectPercentControls(zoomScaleSlider, zoomScaleBox, ZoomLevel);
    connectBackgroundPage();
    connect(&timeline, &VideoTimeline::changed, this, [this] { synchronize(true); });
    connectZoomPage();

    synchronize(false);
}

VideoToolsPanel::~VideoToolsPanel()
{
    // A pending presentation is dropped, never committed on the way out.
    pending.reset();
    // Members and child widgets are destroyed after this body, so a changed signal arriving then
    // would run synchronize on a half-destroyed panel.
    timeline.disconnect(this);
    backgroundDocument.disconnect(this);
}

QStackedWidget* VideoToolsPanel::pageStack() const
{
    return pages;
}

const VideoPresentation& VideoToolsPanel::currentPresentation() const
{
    return pending ? *pending : timeline.presentation;
}

void VideoToolsPanel::dropPending()
{
    // Emits nothing; a caller whose preview is on screen has to announce the change itself.
    pending.reset();
}

void VideoToolsPanel::commit(VideoPresentation presentation, const QString& text)
{
    timeline.setPresentation(std::move(presentation), text);
}

void VideoToolsPanel::finishGesture()
{
    gestureTimer->stop();
    timedGesture = false;
    // The handler of previewFinished discards `pending`. A background preview that ends here is
    // therefore gone before the check below and is not committed as a gesture.
    backgroundPanel->finishPreview();
    zoomCenterDragActive = false;
    webcamDragActive = false;
    backgroundDragActive = false;
    if (!pending)
        return;
    // Emptied before the commit, so that slots of changed already get the project from
    // currentPresentation and pendingPresentation.
    VideoPresentation presentation = std::move(*pending);
    pending.reset();
    activeSlider = nullptr;
    // A false result is taken as no change: no reload will follow, so the preview must be told
    // that the pending picture no longer applies.
    if (!timeline.setPresentation(std::move(presentation), tr("Videodarstellung bearbeiten")))
        Q_EMIT previewChanged();
}

void VideoToolsPanel::synchronize(bool reset)
{
    synchronizing = true;
    bool previewWasActive = false;
    if (reset) {
        // Read before the flags are cleared, because reloadBackgroundDocument needs to know that a
        // live preview was cut off.
        previewWasActive = backgroundPreviewActive;
        pending.reset();
        timedGesture = false;
        activeSlider = nullptr;
        backgroundPreviewActive = false;
        webcamDragActive = false;
        backgroundDragActive = false;
        zoomCenterDragActive = false;
        gestureTimer->stop();
        zoomPreview->endDrag();
    }

    reloadCursorPage();
    if (!backgroundSyncSuppressed)
        reloadBackgroundDocument(reset, previewWasActive);

    const QList<VideoZoom>& zooms = timeline.presentation.zooms;
    const auto sameZoom = [](const VideoZoom& a, const VideoZoom& b) {
        return a.id == b.id && a.inMs == b.inMs && a.outMs == b.outMs && a.transitionMs == b.transitionMs
            && a.scale == b.scale && a.center == b.center && a.followCursor == b.followCursor;
    };
    bool listDiffers = zooms.size() != listedZooms.size();
    for (qsizetype i = 0; !listDiffers && i < zooms.size(); ++i)
        listDiffers = !sameZoom(zooms.at(i), listedZooms.at(i));
    // Rows are updated in place against `listedZooms`, the zooms shown last. Surplus rows go from
    // the end, equal rows stay untouched, and the rest get new text: 1500 to 4000 ms at scale 1.75
    // reads "1.50–4.00 s · 175 %".
    if (listDiffers) {
        while (zoomList->count() > zooms.size())
            delete zoomList->takeItem(zoomList->count() - 1);
        for (qsizetype i = 0; i < zooms.size(); ++i) {
            const VideoZoom& zoom = zooms.at(i);
            if (i < zoomList->count() && i < listedZooms.size() && sameZoom(zoom, listedZooms.at(i)))
                continue;
            const QString text = tr("%1–%2 s · %3 %")
                                     .arg(zoom.inMs / 1000.0, 0, 'f', 2)
                                     .arg(zoom.outMs / 1000.0, 0, 'f', 2)
                                     .arg(qint64(std::round(zoom.scale * 100)));
            if (i < zoomList->count())
                zoomList->item(int(i))->setText(text);
            else
                zoomList->addItem(text);
        }
        listedZooms = zooms;
    }

    // The selection is kept by id, so it follows a zoom whose row has moved. If the id is gone,
    // row -1 clears the current row.
    int row = -1;
    for (qsizetype i = 0; i < zooms.size(); ++i) {
        if (!selectedZoomId.isEmpty() && zooms.at(i).id == selectedZoomId)
            row = int(i);
    }
    if (row < 0)
        selectedZoomId.clear();
    zoomList->setCurrentRow(row);
    synchronizing = false;

    refreshZoom();
    refreshWebcam();
    // Same time, so no drag is cancelled; this re-evaluates the add button against the changed
    // segments and zooms.
    setPosition(positionMs);
    announceZoomSelection();
}

void VideoToolsPanel::announceZoomSelection()
{
    if (selectedZoomId == announcedZoomId)
        return;
    // Stored before emitting, so a slot that leads back here does not announce the same id again.
    announcedZoomId = selectedZoomId;
    Q_EMIT zoomSelectionChanged(selectedZoomId);
}

void VideoToolsPanel::setMedia(QSize size)
{
    // The open dialog belongs to the previous video; its colour must not land in the next one.
    if (auto* dialog = findChild<QColorDialog*>(QStringLiteral("videoWebcamBorderDialog")))
        dialog->reject();
    mediaSizeValue = size;
    canvasSize = size;
    webcamSizeValue = QSize(-1, -1);
    webcamCanvasRect = QRectF(0, 0, 0, 0);
    zoomInsertLane = -1;
    selectedZoomId.clear();
    zoomPreviewTime = -1;
    zoomPreview->setFrame(QImage(), -1);
    synchronize(true);
}

void VideoToolsPanel::setPosition(qint64 t)
{
    // A centre drag refers to the frame it started on, so moving to another time drops it
    // uncommitted. The new time is stored first because slots of previewChanged may ask for it.
    if (t != positionMs && zoomCenterDragActive) {
        positionMs = t;
        zoomCenterDragActive = false;
        zoomPreview->endDrag();
        pending.reset();
        Q_EMIT previewChanged();
    } else {
        positionMs = t;
    }
    // `t` counts in edited time, the sum of the segment lengths: 0–4000 and 6000–9000 give 7000
    // ms, so a zoom can be added up to 6999. Zoom ranges exclude their end: one from 1000 to 3000
    // blocks 2999 but not 3000.
    qint64 edited = 0;
    for (const VideoSegment& segment : timeline.segments)
        edited += segment.endMs - segment.startMs;
    bool outside = true;
    for (const VideoZoom& zoom : timeline.presentation.zooms) {
        if (t >= zoom.inMs && t < zoom.outMs)
            outside = false;
    }
    addZoomButton->setEnabled(t < edited && outside && isEnabled());
    refreshZoom();
}

void VideoToolsPanel::setSection(Section value)
{
    // showPage casts any int to a Section, so values outside the stack are ignored here.
    if (int(value) >= 0 && int(value) < pages->count())
        pages->setCurrentIndex(int(value));
}

VideoToolsPanel::Section VideoToolsPanel::section() const
{
    return Section(pages->currentIndex());
}

void VideoToolsPanel::pageChanged()
{
    finishGesture();
    zoomPreview->endDrag();
    pages->updateGeometry();
    Q_EMIT webcamSelectionChanged();
    Q_EMIT zoomPreviewRequested();
    Q_EMIT sectionChanged(Section(pages->currentIndex()));
}

void VideoToolsPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Being disabled in the middle of wheel steps drops them. Without this the timer would still
    // commit them later.
    if (event->type() != QEvent::EnabledChange || isEnabled() || !timedGesture)
        return;
    gestureTimer->stop();
    timedGesture = false;
    pending.reset();
    zoomPreview->endDrag();
    refreshZoom();
    Q_EMIT previewChanged();
}

void VideoToolsPanel::setInputLocked(bool locked)
{
    if (locked == inputLockedFlag)
        return;
    inputLockedFlag = locked;
    if (!locked) {
        backgroundPanel->setInputLocked(false);
        return;
    }
    // The running gesture is committed, not dropped, and the flag is already set so that control
    // handlers stay quiet meanwhile.
    finishGesture();
    zoomPreview->endDrag();
    for (QSlider* slider : findChildren<QSlider*>()) {
        // setSliderDown(false) emits sliderReleased, which would enter finishGesture again.
        const QSignalBlocker blocker(slider);
        slider->setSliderDown(false);
        if (QWidget::mouseGrabber() == slider)
            slider->releaseMouse();
    }
    activeSlider = nullptr;
    backgroundPanel->setInputLocked(true);
}

void VideoToolsPanel::setWebcamSize(QSize size)
{
    webcamSizeValue = size;
    refreshWebcam();
    Q_EMIT webcamSelectionChanged();
}

void VideoToolsPanel::setCanvasGeometry(QSize canvas, const QRectF& webcamRect)
{
    canvasSize = canvas;
    webcamCanvasRect = webcamRect;
}

void VideoToolsPanel::zoomRowChanged(int row)
{
    if (synchronizing)
        return;
    // Committing may replace the zooms, so the row is checked against the list as it stands
    // afterwards.
    finishGesture();
    const QList<VideoZoom>& zooms = timeline.presentation.zooms;
    const bool valid = row >= 0 && row < zooms.size();
    selectedZoomId = valid ? zooms.at(row).id : QString();
    refreshZoom();
    announceZoomSelection();
    if (!valid)
        return;
    const VideoZoom& zoom = zooms.at(row);
    // Seeks past the zoom's opening transition, but no further than its middle: 1000–5000 ms with
    // 500 ms transition gives 1500, 1000–1600 gives 1300. The end is exclusive, hence the cap at
    // outMs - 1.
    qint64 t = zoom.inMs + std::min(zoom.transitionMs, (zoom.outMs - zoom.inMs) / 2);
    t = std::min(t, zoom.outMs - 1);
    if (t != positionMs)
        Q_EMIT seekRequested(t);
}

void VideoToolsPanel::zoomScaleStepped(int points, bool finished)
{
    if (!isEnabled() || !zoomDetails->isEnabled())
        return;
    if (points != 0) {
        // The first step copies the project and later ones build on `pending`, which must stay set
        // as long as timedGesture is true.
        if (!timedGesture) {
            finishGesture();
            timedGesture = true;
            pending = timeline.presentation;
        }
        for (VideoZoom& zoom : pending->zooms) {
            if (zoom.id != selectedZoomId)
                continue;
            // Whole percents keep repeated steps from drifting: 1.5 plus 10 points gives 1.6, and
            // 4.95 plus 10 stops at 5.0.
            const int percent = std::clamp(int(std::round(zoom.scale * 100)) + points, 100, 500);
            zoom.scale = percent / 100.0;
        }
        refreshZoom();
        Q_EMIT previewChanged();
        gestureTimer->start();
    }
    if (finished && timedGesture)
        finishGesture();
}

void VideoToolsPanel::zoomGestureCancelled()
{
    // Without this check a late cancel would discard a `pending` that belongs to another gesture.
    if (!zoomCenterDragActive)
        return;
    zoomCenterDragActive = false;
    pending.reset();
    refreshZoom();
    Q_EMIT previewChanged();
}

} // namespace glimmora

#include "moc_videotoolspanel.cpp"
#include "moc_videotoolspanel_p.cpp"
