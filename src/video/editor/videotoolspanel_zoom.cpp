// The Zoom page of the video tools panel: the zoom list, adding and
// removing zooms, their fields, the level for all, the mode and the zoom
// preview's centre drags.

#include "video/editor/videotoolspanel.h"

#include "app/settingsform.h"
#include "app/slider.h"
#include "app/transienterrorlabel.h"
#include "video/editor/videotoolspanel_p.h"
#include "video/editor/zoompreview.h"
#include "video/videogeometry.h"
#include "video/videopresentation.h"
#include "video/videotimeline.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// Builds the Zoom page and edits the presentation's list of zooms. The selected zoom is known by
// its id in `selectedZoomId`, not by its row, because the list is sorted again after changes.
// Field edits and buttons end an open gesture, copy the timeline's presentation, change the copy
// and hand it to setPresentation. Centre drags instead collect their steps in `pending` until the
// last one. refreshZoom shows the current state in the widgets with `synchronizing` set, and the
// pages must be built before they are connected.
void sortZooms(QList<VideoZoom>& zooms)
{
    // Stable, so zooms with the same start keep their order.
    std::stable_sort(zooms.begin(), zooms.end(),
                     [](const VideoZoom& a, const VideoZoom& b) { return a.inMs < b.inMs; });
}

qint64 toMs(double seconds)
{
    // Rounded, not cut off: 1.005 * 1000 comes out just under 1005 in floating point and would
    // lose a millisecond.
    return qint64(std::round(seconds * 1000.0));
}

} // namespace

void VideoToolsPanel::buildZoomPage()
{
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("videoZoomSettings"));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(tr("Zoom"), page);
    title->setProperty("role", QStringLiteral("propertyHeading"));
    layout->addWidget(title);

    auto* buttons = new QHBoxLayout;
    addZoomButton = new QPushButton(tr("Zoom hinzufügen"), page);
    addZoomButton->setObjectName(QStringLiteral("videoAddZoom"));
    addZoomButton->setToolTip(tr("Ab dem Abspielkopf einen Zoomabschnitt hinzufügen."));
    removeZoomButton = new QPushButton(tr("Entfernen"), page);
    removeZoomButton->setObjectName(QStringLiteral("videoRemoveZoom"));
    removeZoomButton->setToolTip(tr("Den ausgewählten Zoomabschnitt entfernen."));
    buttons->addWidget(addZoomButton);
    buttons->addWidget(removeZoomButton);
    layout->addLayout(buttons);

    zoomList = new QListWidget(page);
    zoomList->setObjectName(QStringLiteral("videoZooms"));
    zoomList->setMaximumHeight(86);
    layout->addWidget(zoomList);

    // Holds the controls that need a selected zoom, so refreshZoom can switch them off together
    // and commitZoom can test this one widget.
    zoomDetails = new QWidget(page);
    auto* details = new QVBoxLayout(zoomDetails);
    details->setContentsMargins(0, 0, 0, 0);
    // Percent values: 100 to 500 stand for a scale of 1.0 to 5.0, and refreshZoom multiplies the
    // stored scale by 100 to match.
    addPercentRow(details, zoomDetails, tr("Zoomstufe"), QStringLiteral("videoZoomScale"), &zoomScaleSlider,
                  &zoomScaleBox, 100, 500);
    zoomScaleSlider->setTickPosition(QSlider::TicksBelow);
    zoomScaleSlider->setTickInterval(50);
    zoomScaleSlider->setSingleStep(5);
    zoomScaleSlider->setPageStep(25);
    zoomScaleBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    zoomScaleBox->setAlignment(Qt::AlignRight);
    QFont bold = zoomScaleBox->font();
    bold.setWeight(QFont::Bold);
    zoomScaleBox->setFont(bold);
    zoomScaleBox->setStyleSheet(QStringLiteral("QSpinBox { background: transparent; border: none; padding: 0; }"));

    applyZoomToAllButton = new QPushButton(tr("Zoomstufe auf alle anwenden"), zoomDetails);
    applyZoomToAllButton->setObjectName(QStringLiteral("videoZoomApplyAll"));
    applyZoomToAllButton->setToolTip(tr("Nur die Vergrößerung auf alle Zoomabschnitte übertragen. Positionen, "
                                        "Zeiten und Modi bleiben erhalten."));
    details->addWidget(applyZoomToAllButton);
    details->addSpacing(12);
    details->addWidget(new QLabel(tr("Zoommodus"), zoomDetails));
    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    followCursorButton = new QPushButton(tr("Cursor folgen"), zoomDetails);
    followCursorButton->setObjectName(QStringLiteral("videoZoomFollowCursor"));
    followCursorButton->setCheckable(true);
    manualZoomButton = new QPushButton(tr("Manuell"), zoomDetails);
    manualZoomButton->setObjectName(QStringLiteral("videoZoomManual"));
    manualZoomButton->setCheckable(true);
    manualZoomButton->setToolTip(tr("Den Zoomausschnitt in der Vorschau selbst positionieren."));
    // Makes the two buttons act as one choice: checking one releases the other, and a click on the
    // checked one leaves it checked. commitZoom can therefore read the mode from
    // followCursorButton alone.
    auto* group = new QButtonGroup(zoomDetails);
    group->setExclusive(true);
    group->addButton(followCursorButton);
    group->addButton(manualZoomButton);
    modes->addWidget(followCursorButton, 1);
    modes->addWidget(manualZoomButton, 1);
    details->addLayout(modes);

    zoomPreview = new VideoZoomPreview(zoomDetails);
    details->addWidget(zoomPreview);
    details->addSpacing(8);

    auto* form = new QFormLayout;
    const auto timeBox = [this](const char* name) {
        auto* box = new QDoubleSpinBox(zoomDetails);
        box->setObjectName(QLatin1String(name));
        // Three decimals of a second show single milliseconds, the unit the zooms are stored in.
        box->setDecimals(3);
        box->setSuffix(tr(" s"));
        box->setKeyboardTracking(false);
        box->setMaximumWidth(100);
        return box;
    };
    zoomInBox = timeBox("videoZoomIn");
    zoomOutBox = timeBox("videoZoomOut");
    zoomTransitionBox = timeBox("videoZoomTransition");
    form->addRow(tr("Beginn"), zoomInBox);
    form->addRow(tr("Ende"), zoomOutBox);
    form->addRow(tr("Übergang"), zoomTransitionBox);
    details->addLayout(form);
    alignSettingsForm(form);

    layout->addWidget(zoomDetails);
    layout->addStretch(1);
    // A page's index follows from the order in which pages are added, and selectZoom opens this
    // one by the index Zoom.
    pages->addWidget(page);
}

void VideoToolsPanel::connectZoomPage()
{
    connect(addZoomButton, &QPushButton::clicked, this, [this] { addZoom(); });
    connect(removeZoomButton, &QPushButton::clicked, this, [this] { removeZoom(); });
    // editingFinished comes on Enter or when the focus leaves, so half-typed times aren't stored
    // and the setValue calls in refreshZoom don't trigger a commit.
    for (QDoubleSpinBox* box : {zoomInBox, zoomOutBox, zoomTransitionBox})
        connect(box, &QDoubleSpinBox::editingFinished, this, [this] { commitZoom(); });
    // clicked instead of toggled: a switch toggles both buttons and would commit twice, and
    // setChecked in refreshZoom would commit as well.
    for (QPushButton* button : {followCursorButton, manualZoomButton})
        connect(button, &QPushButton::clicked, this, [this] { commitZoom(); });
    connect(applyZoomToAllButton, &QPushButton::clicked, this, [this] { applyZoomToAll(); });
    // The start of a gesture decides whether the centre requests that follow are accepted.
    connect(zoomPreview, &VideoZoomPreview::gestureStarted, this, [this] { zoomCenterDragStarted(); });
    connect(zoomPreview, &VideoZoomPreview::centerRequested, this,
            [this](const QPointF& center, bool finished) { zoomCenterRequested(center, finished); });
    connect(zoomList, &QListWidget::currentRowChanged, this, [this](int row) { zoomRowChanged(row); });
    connect(zoomPreview, &VideoZoomPreview::scaleRequested, this,
            [this](int points, bool finished) { zoomScaleStepped(points, finished); });
    connect(zoomPreview, &VideoZoomPreview::gestureCanceled, this, [this] { zoomGestureCancelled(); });
}

void VideoToolsPanel::refreshZoom()
{
    const bool wasSynchronizing = synchronizing;
    synchronizing = true;
    const VideoPresentation& presentation = currentPresentation();
    // Points into the presentation and is used only within this method. It stays null if nothing
    // is selected or the id is no longer in the list.
    const VideoZoom* selected = nullptr;
    if (!selectedZoomId.isEmpty()) {
        for (const VideoZoom& zoom : presentation.zooms) {
            if (zoom.id == selectedZoomId)
                selected = &zoom;
        }
    }
    zoomDetails->setEnabled(selected != nullptr);
    removeZoomButton->setEnabled(selected != nullptr);
    // With a single zoom there is no other to pass the level on to.
    applyZoomToAllButton->setEnabled(selected != nullptr && presentation.zooms.size() > 1);

    // The range has to be set before the values, since setValue clamps to it; a start at 120 s
    // would be cut by the default maximum of 99.99.
    const double length = timeline.durationMs() / 1000.0;
    for (QDoubleSpinBox* box : {zoomInBox, zoomOutBox, zoomTransitionBox})
        box->setRange(0, length);

    const bool hasCursor = !timeline.cursorTrack.samples.isEmpty();
    followCursorButton->setEnabled(hasCursor);
    followCursorButton->setToolTip(
        hasCursor ? tr("Den getrennt aufgezeichneten Cursor im Zoomausschnitt halten.")
                  : tr("Dieses Video enthält keine getrennten Cursordaten. Wähle den Ausschnitt manuell."));

    // The middle of the picture, shown when no zoom is selected.
    QPointF center(0.5, 0.5);
    if (selected) {
        const int percent = int(std::round(selected->scale * 100));
        zoomScaleSlider->setValue(percent);
        zoomScaleBox->setValue(percent);
        zoomInBox->setValue(selected->inMs / 1000.0);
        zoomOutBox->setValue(selected->outMs / 1000.0);
        zoomTransitionBox->setValue(selected->transitionMs / 1000.0);
        followCursorButton->setChecked(selected->followCursor);
        // An exclusive group refuses to uncheck its checked button, so a change to manual takes
        // effect here, by checking the other one.
        manualZoomButton->setChecked(!selected->followCursor);
        // Uses the time of the frame shown in the preview so that focus and picture belong
        // together; without a frame the playhead's time serves.
        const qint64 t = zoomPreviewTime >= 0 ? zoomPreviewTime : positionMs;
        // The timeline position is converted to a source position before the focus is looked up
        // with the cursor track.
        center = videoZoomFocus(mediaSizeValue, *selected, timeline.cursorTrack, timeline.sourcePosition(t));
    }
    // The last argument is true only for a selected zoom in manual mode, the same condition under
    // which zoomCenterRequested changes a centre.
    zoomPreview->setZoomState(mediaSizeValue, selected ? selected->id : QString(), selected ? selected->scale : 1.0,
                              center, selected && !selected->followCursor);
    synchronizing = wasSynchronizing;
}

// Stores the three times and the mode together, whichever control caused the call.
void VideoToolsPanel::commitZoom()
{
    if (synchronizing || !isEnabled() || !zoomDetails->isEnabled())
        return;
    finishGesture();
    VideoPresentation copy = timeline.presentation;
    for (VideoZoom& zoom : copy.zooms) {
        if (zoom.id != selectedZoomId)
            continue;
        zoom.inMs = toMs(zoomInBox->value());
        zoom.outMs = toMs(zoomOutBox->value());
        zoom.transitionMs = toMs(zoomTransitionBox->value());
        zoom.followCursor = followCursorButton->isChecked();
    }
    // The new start may have moved the zoom past a neighbour, so the order is restored before the
    // check.
    sortZooms(copy.zooms);
    QString error;
    const bool valid = validateVideoPresentation(copy, timeline.durationMs(), &error);
    // setPresentation runs only for a valid copy. If either step fails, synchronize puts the
    // stored values back into the fields.
    if (!valid || !timeline.setPresentation(std::move(copy), tr("Zoom bearbeiten")))
        synchronize(false);
    // Called after success as well as failure, so the label follows the latest edit.
    errorLabel->setError(error);
}

void VideoToolsPanel::selectZoom(const QString& id)
{
    // An open gesture belongs to the old selection and must end before the id changes.
    finishGesture();
    selectedZoomId = id;
    // Clearing the selection leaves the visible page alone, and the switch waits until the stack
    // has more than two pages.
    if (!id.isEmpty() && pages->count() > 2)
        pages->setCurrentIndex(Zoom);
    synchronize(false);
}

void VideoToolsPanel::setZoomPreviewFrame(const QImage& image, qint64 timeMs)
{
    // -1 marks that there is no frame, and refreshZoom then falls back to the playhead. The time
    // must be set before that refresh, which works out the focus from it.
    zoomPreviewTime = image.isNull() ? -1 : timeMs;
    zoomPreview->setFrame(image, timeMs);
    refreshZoom();
}

// Adds a zoom of up to three seconds at the playhead, or nothing if there is no room.
void VideoToolsPanel::addZoom()
{
    finishGesture();
    VideoPresentation copy = timeline.presentation;
    const qint64 t = positionMs;
    // Shortened by the end of the video and by the next zoom: from 10000 ms in a 12000 ms video
    // with a zoom starting at 11500, the end is 11500.
    qint64 end = std::min(timeline.durationMs(), t + 3000);
    for (const VideoZoom& zoom : copy.zooms) {
        if (t < zoom.inMs)
            end = std::min(end, zoom.inMs);
        else if (t < zoom.outMs)
            return; // the playhead stands inside a zoom
    }
    // Reached with the playhead at the end of the video, where a zoom would have no length.
    if (t >= end)
        return;
    VideoZoom zoom;
    zoom.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    zoom.inMs = t;
    zoom.outMs = end;
    // The seek below uses the same 350, so both must change together. It goes 350 ms in, or to the
    // middle of a shorter zoom: one from 10000 to 10200 is shown at 10100.
    zoom.transitionMs = 350;
    zoom.scale = 1.5;
    zoom.center = QPointF(0.5, 0.5);
    zoom.followCursor = false;
    // Selected before the presentation is set, so a refresh caused by that change already finds
    // the new zoom.
    selectedZoomId = zoom.id;
    // The requested lane takes the id only if it exists and is still empty; otherwise the zoom is
    // added without a lane entry here.
    if (zoomInsertLane >= 0 && zoomInsertLane < copy.zoomLanes.size() && copy.zoomLanes.at(zoomInsertLane).isEmpty())
        copy.zoomLanes[zoomInsertLane].append(zoom.id);
    // The lane request holds for one added zoom only.
    zoomInsertLane = -1;
    copy.zooms.append(zoom);
    sortZooms(copy.zooms);
    timeline.setPresentation(std::move(copy), tr("Zoom hinzufügen"));
    // Where the new zoom has fully zoomed in.
    Q_EMIT seekRequested(std::min(end - 1, t + std::min<qint64>(350, (end - t) / 2)));
}

void VideoToolsPanel::removeZoom()
{
    finishGesture();
    VideoPresentation copy = timeline.presentation;
    const QString id = selectedZoomId;
    copy.zooms.erase(std::remove_if(copy.zooms.begin(), copy.zooms.end(),
                                    [&id](const VideoZoom& zoom) { return zoom.id == id; }),
                     copy.zooms.end());
    // Cleared before the change is stored, so the selection no longer names the removed zoom.
    selectedZoomId.clear();
    timeline.setPresentation(std::move(copy), tr("Zoom entfernen"));
}

void VideoToolsPanel::applyZoomToAll()
{
    if (!isEnabled())
        return;
    finishGesture();
    VideoPresentation copy = timeline.presentation;
    const auto found = std::find_if(copy.zooms.cbegin(), copy.zooms.cend(),
                                    [this](const VideoZoom& zoom) { return zoom.id == selectedZoomId; });
    if (found == copy.zooms.cend())
        return;
    // Read before the loop: looping over the list for writing can detach it from data shared with
    // the timeline's presentation, and the iterator belongs to the state before that.
    const double scale = found->scale;
    for (VideoZoom& zoom : copy.zooms)
        zoom.scale = scale;
    timeline.setPresentation(std::move(copy), tr("Zoomstufe auf alle anwenden"));
}

void VideoToolsPanel::zoomCenterDragStarted()
{
    finishGesture();
    // Set after finishGesture has ended the earlier gesture. In cursor mode the flag stays off,
    // since the centre then follows the track.
    zoomCenterDragActive = isEnabled() && !selectedZoomId.isEmpty() && manualZoomButton->isChecked();
}

void VideoToolsPanel::zoomCenterRequested(const QPointF& center, bool finished)
{
    if (!zoomCenterDragActive || !isEnabled())
        return;
    // Later steps build on the preview so far, the first one on the stored presentation.
    VideoPresentation next = pending ? *pending : timeline.presentation;
    for (VideoZoom& zoom : next.zooms) {
        // A zoom that follows the cursor keeps its stored centre.
        if (zoom.id == selectedZoomId && !zoom.followCursor)
            zoom.center = center;
    }
    pending = std::move(next);
    // Only the last step ends the gesture; those before it stay a preview.
    if (finished)
        finishGesture();
    else
        Q_EMIT previewChanged();
    refreshZoom();
}

} // namespace glimmora
