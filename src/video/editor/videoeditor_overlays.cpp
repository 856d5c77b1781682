// Overlays on the composed canvas: the project's overlays mirrored into the
// canvas document, canvas edits committed back as one project edit each,
// overlay selection and timing, the sidebar sections, and what Delete
// removes.

#include "video/editor/videoeditor.h"

#include "video/editor/presentationgeometry.h"
#include "video/editor/timelinehelpers.h"
#include "video/editor/timelinetext.h"
#include "video/editor/videoaudiotrack.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videooverlaytrack.h"
#include "video/editor/videotoolspanel.h"
#include "video/editor/videozoomtrack.h"
#include "video/videocomposition.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace glimmora {

namespace {

// Keeps two copies of the overlays in step: the timeline's list, which is the project, and the
// annotations of the canvas document, which the user edits. mirrorAnnotations copies from the
// timeline to the canvas and commitAnnotations copies back, matching by annotation id. Two flags
// keep one from setting off the other: m_mirroring during a reset of the document,
// m_mirrorSuspended during a write to the timeline. Selecting an overlay brings the track, the
// canvas and the sidebar fields into line, and deletion takes the first selection it finds in a
// fixed order.
const QString kCanvasDocumentId = QStringLiteral("video-annotations");

// The canvas draws redactions opaque so the user sees what they hide; the
// project keeps the stored look.
Annotation canvasLook(Annotation annotation)
{
    // Only the copy passed in is changed. A canvas edit hands this opaque look back, so
    // commitAnnotations has to restore the stored opacity and alpha.
    if (annotation.kind == AnnotationKind::Redaction) {
        annotation.opacity = 1.0;
        annotation.fill.setAlpha(255);
    }
    return annotation;
}

} // namespace

void VideoEditor::mirrorAnnotations()
{
    const QSize display = m_mediaInfo.displaySize;
    // commitAnnotations suspends the mirror while it writes. A negative side is an unset size, for
    // which no base image can be made.
    if (m_mirrorSuspended || display.width() < 0 || display.height() < 0)
        return;
    const DocumentState& current = m_canvasDocument.state();
    DocumentState state;
    state.id = kCanvasDocumentId;
    if (!current.baseImage.isNull() && current.baseImage.size() == display) {
        // A base image of the right size is shared, not allocated and filled again.
        state.baseImage = current.baseImage;
    } else {
        state.baseImage = QImage(display, QImage::Format_ARGB32);
        // QImage leaves new pixels uninitialised, so the fill is needed for a transparent canvas.
        state.baseImage.fill(Qt::transparent);
    }
    for (const VideoOverlay& overlay : m_timeline.overlays)
        state.annotations.append(canvasLook(overlay.annotation));
    // A document that already matches is left alone. A single step on its undo stack is enough to
    // force the reset, even when the annotations agree.
    if (current.id == kCanvasDocumentId && current.baseImage.size() == display
        && m_canvasDocument.undoStack()->count() == 0 && sameAnnotations(current.annotations, state.annotations))
        return;
    // A change reported during the reset comes from the timeline, not from the user, and
    // commitAnnotations ignores it while this is set. `current` refers into the document and must
    // not be read after the reset.
    m_mirroring = true;
    m_canvasDocument.reset(std::move(state));
    m_mirroring = false;
    Q_EMIT propertiesChanged();
}

VideoOverlay VideoEditor::newOverlay(const Annotation& annotation) const
{
    // Three seconds from the playhead, starting no later than the last frame.
    VideoOverlay overlay;
    const qint64 duration = m_timeline.durationMs();
    // With a 10000 ms timeline and 40 ms frames, latest is 9960: a playhead at 10000 gives an
    // overlay from 9960 to 10000, cut off by the duration instead of lasting three seconds. The
    // lower bound of 0 covers a timeline shorter than one frame.
    const qint64 latest = std::max<qint64>(0, duration - m_timeline.frameDurationMs());
    qint64 end = 3000;
    // With a negative playhead there is no position to start from: inMs keeps its default and the
    // end stays at 3000.
    if (m_playback->playheadMs() >= 0) {
        overlay.inMs = std::min(m_playback->playheadMs(), latest);
        end = overlay.inMs + 3000;
    }
    overlay.outMs = std::min(end, duration);
    const bool image = annotation.kind == AnnotationKind::Image;
    overlay.fadeInMs = image ? 0 : 250;
    overlay.fadeOutMs = image ? 0 : 250;
    overlay.annotation = annotation;
    return overlay;
}

void VideoEditor::commitAnnotations()
{
    // While m_mirroring is set the document is being filled from the timeline, not edited. In the
    // other cases the canvas change is not written to the project.
    if (m_mirroring || !videoOpen() || m_loading || m_exportDialogOpen || exportRunning())
        return;
    QList<VideoOverlay> list;
    QString newId;
    // The list is rebuilt in canvas order. An overlay whose annotation is gone from the canvas is
    // not carried over, which is how a deletion there reaches the project.
    for (const Annotation& a : m_canvasDocument.state().annotations) {
        const VideoOverlay* stored = nullptr;
        for (const VideoOverlay& overlay : m_timeline.overlays) {
            if (overlay.annotation.id == a.id) {
                stored = &overlay;
                break;
            }
        }
        VideoOverlay overlay;
        if (stored) {
            // Timing and fades stay as stored; just the annotation comes from the canvas.
            overlay = *stored;
            overlay.annotation = a;
        } else {
            overlay = newOverlay(a);
            // If several annotations are new, the last one's id remains, and that one alone gets
            // the requested lane and the selection.
            newId = a.id;
        }
        // Undoes canvasLook, which made the redaction opaque for display; otherwise a commit of
        // any edit would overwrite the stored look. An annotation that was not a redaction before
        // keeps the canvas values.
        if (stored && a.kind == AnnotationKind::Redaction && stored->annotation.kind == AnnotationKind::Redaction) {
            overlay.annotation.opacity = stored->annotation.opacity;
            overlay.annotation.fill.setAlpha(stored->annotation.fill.alpha());
        }
        list.append(std::move(overlay));
    }
    if (list == m_timeline.overlays)
        return;

    // A mirror set off by setOverlays would reset the canvas document while its own change is
    // still being handled, so it is held back until the queued call below.
    m_mirrorSuspended = true;
    std::optional<QList<QList<QString>>> lanes;
    if (!newId.isEmpty()) {
        QList<QList<QString>> arranged = arrangedEffectLanes(m_timeline, false);
        // The requested lane counts only if it exists and is empty. Otherwise `lanes` stays unset
        // and no arrangement is passed on.
        if (m_overlayInsertLane >= 0 && m_overlayInsertLane < arranged.size()
            && arranged.at(m_overlayInsertLane).isEmpty()) {
            arranged[m_overlayInsertLane].append(newId);
            lanes = std::move(arranged);
        }
        // A lane request serves one new object and is used up even when the lane did not fit.
        m_overlayInsertLane = -1;
    }
    const bool ok = m_timeline.setOverlays(std::move(list), tr("Videoobjekt bearbeiten"), lanes);
    m_mirrorSuspended = false;

    // Runs from the event loop, once the canvas is done with the change that led here, and not at
    // all if the editor is gone by then. The mirror comes first because it may replace the
    // annotations that selectOverlay then selects. It also runs after a failed write, to put the
    // project's state back on the canvas.
    QTimer::singleShot(0, this, [this, ok, newId] {
        mirrorAnnotations();
        if (ok && !newId.isEmpty())
            selectOverlay(newId, true);
        Q_EMIT propertiesChanged();
    });
}

void VideoEditor::selectOverlay(const QString& id, bool seekInto)
{
    pause();
    const VideoOverlay* found = nullptr;
    for (const VideoOverlay& overlay : m_timeline.overlays) {
        if (overlay.annotation.id == id) {
            found = &overlay;
            break;
        }
    }
    // An unknown id leaves the selection as it was, though playback has already been paused.
    if (!found)
        return;
    if (seekInto) {
        const VideoOverlay overlay = *found;
        // Aims at the end of the fade-in, but no further than the middle and at least 1 ms in.
        // From 2000 to 5000 with a 250 ms fade this is 2250; from 2000 to 2100 it is 2050. The
        // next line keeps it before outMs, which no longer belongs to the overlay.
        qint64 target = overlay.inMs
            + std::max<qint64>(1, std::min<qint64>(overlay.fadeInMs, (overlay.outMs - overlay.inMs) / 2));
        target = std::min(target, overlay.outMs - 1);
        const qint64 playheadMs = m_playback->playheadMs();
        // A playhead already inside the overlay stays put, unless the fade leaves it fainter than
        // 0.2 there.
        if (playheadMs < overlay.inMs || playheadMs >= overlay.outMs || videoOverlayOpacity(overlay, playheadMs) < 0.2)
            seek(target);
    }
    m_toolsPanel->selectZoom(QString());
    // A negative section is the properties page, and refreshOverlayFields shows the overlay fields
    // nowhere else.
    showVideoToolSection(-1);
    m_selectedOverlayId = id;
    // Skipped when the track already holds this id, so a selection that began there is not sent
    // back to it.
    if (m_overlayTrack->selectedId() != id)
        m_overlayTrack->setSelectedId(id);
    m_overlayTrack->update();
    m_canvasView->selectAnnotation(id);
    refreshOverlayFields();
    Q_EMIT propertiesChanged();
}

void VideoEditor::updateOverlayTiming(const QString& id, qint64 inMs, qint64 outMs)
{
    pause();
    for (const VideoOverlay& overlay : m_timeline.overlays) {
        if (overlay.annotation.id != id)
            continue;
        // Works on a copy because updateOverlay changes the list being walked; the return below
        // leaves the loop before its iterator is used again.
        VideoOverlay copy = overlay;
        copy.inMs = inMs;
        copy.outMs = outMs;
        m_timeline.updateOverlay(id, copy);
        selectOverlay(id, false);
        return;
    }
}

// Which sections of the properties page show: the sources while a
// recording is open on the selection tool and the properties page, the
// clip fields with a selected segment and no overlay, the overlay fields
// with a selected overlay; the tools panel takes the page's place for a
// tools section.
void VideoEditor::refreshOverlayFields()
{
    if (!m_sidebar)
        return;
    refreshRecordingSources();
    const bool propertiesShown = m_currentSection < 0;
    bool anySource = false;
    // isHidden() reflects the box's own setting whatever its parents do. isVisible() would be
    // false for each box while the group is hidden, and the group could then never reappear.
    for (QCheckBox* box : std::as_const(m_sourceBoxes))
        anySource = anySource || !box->isHidden();
    m_sourcesGroup->setVisible(anySource && videoOpen() && m_currentTool == EditorView::Tool::select
                               && propertiesShown);
    m_sourcesGroup->setEnabled(!m_loading && !m_exportDialogOpen && !exportRunning());

    const VideoOverlay* selected = nullptr;
    if (!m_selectedOverlayId.isEmpty()) {
        for (const VideoOverlay& overlay : m_timeline.overlays) {
            if (overlay.annotation.id == m_selectedOverlayId) {
                selected = &overlay;
                break;
            }
        }
    }

    m_propertiesPage->setVisible(propertiesShown);
    if (QWidget* holder = m_toolsPanel->parentWidget(); holder && holder->layout()) {
        if (propertiesShown)
            holder->layout()->setContentsMargins(20, 20, 20, 20);
        else
            holder->layout()->setContentsMargins(10, 8, 10, 8);
    }
    m_toolsPanel->setVisible(!propertiesShown);
    m_sourceDetailsLabel->setVisible(propertiesShown);
    m_overlayControls->setVisible(selected && propertiesShown);
    m_clipGroup->setVisible(!selected && propertiesShown && m_mainFilmstrip->selectedSegment() >= 0);
    m_audioClipGroup->setVisible(false);
    refreshMediaSelection();
    m_trackZoomGroup->setVisible(propertiesShown && videoOpen());
    if (auto* help = m_sidebar->findChild<QLabel*>(QStringLiteral("videoSidebarHelp")))
        help->setVisible(propertiesShown && !selected);

    // Setting ranges and values makes the spin boxes report changes; the flag marks them as coming
    // from here. Restoring the earlier value, not false, keeps the flag up for an outer call.
    const bool refreshing = std::exchange(m_fieldsRefreshing, true);
    const bool editable = selected && !m_loading && !m_exportDialogOpen && !exportRunning();
    const double length = m_timeline.durationMs() / 1000.0;
    for (QDoubleSpinBox* field : {m_overlayInField, m_overlayOutField, m_overlayFadeInField, m_overlayFadeOutField}) {
        field->setEnabled(editable);
        // The range comes before the values further down because a spin box clamps: with an old
        // range of 0 to 5, setting 8 would leave 5.
        field->setRange(0.0, length);
        field->setSingleStep(0.1);
    }
    auto* heading = m_overlayControls->findChild<QLabel*>(QStringLiteral("videoOverlayHeading"));
    if (selected) {
        if (heading)
            heading->setText(tr("Einblendung · %1").arg(videoAnnotationLabel(selected->annotation.kind)));
        m_overlayInField->setValue(selected->inMs / 1000.0);
        m_overlayOutField->setValue(selected->outMs / 1000.0);
        m_overlayFadeInField->setValue(selected->fadeInMs / 1000.0);
        m_overlayFadeOutField->setValue(selected->fadeOutMs / 1000.0);
    } else if (heading) {
        heading->setText(tr("Einblendung auswählen"));
    }
    m_fieldsRefreshing = refreshing;
}

bool VideoEditor::canDeleteSelectedContent() const
{
    if (busy() || m_canvasPressHeld || !videoOpen())
        return false;
    // Focus may sit on an inner child, such as the line edit inside a spin box, so the parents are
    // checked too. In a text field, Delete belongs to the text.
    for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
            || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
            return false;
        if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->isEditable())
            return false;
    }
    // Text edited on the canvas has its focus inside the graphics scene, where the walk over
    // widgets cannot see it.
    if (const QGraphicsScene* scene = m_canvasView->scene()) {
        if (const auto* text = dynamic_cast<const QGraphicsTextItem*>(scene->focusItem());
            text && (text->textInteractionFlags() & Qt::TextEditable))
            return false;
    }
    if (!m_canvasView->selectedId().isEmpty())
        return true;
    if (!m_zoomTrack->selectedId().isEmpty() || !m_selectedOverlayId.isEmpty())
        return true;
    return canRemoveSelectedClips();
}

bool VideoEditor::deleteSelectedContent()
{
    if (!canDeleteSelectedContent())
        return false;
    pause();
    // Open text and gestures are finished before any selection is read, so the choice below rests
    // on what they leave behind.
    m_canvasView->commitPendingText();
    m_toolsPanel->finishGesture();
    // The first match wins, in the order canvas, zoom, overlay, clips, so one press does not
    // remove several kinds at once.
    if (!m_canvasView->selectedId().isEmpty()) {
        m_canvasView->deleteSelection();
        return true;
    }
    if (const QString zoom = m_zoomTrack->selectedId(); !zoom.isEmpty()) {
        VideoPresentation presentation = m_timeline.presentation;
        presentation.zooms.removeIf([&zoom](const VideoZoom& z) { return z.id == zoom; });
        return m_timeline.setPresentation(std::move(presentation), tr("Zoom entfernen"));
    }
    if (!m_selectedOverlayId.isEmpty())
        return m_timeline.removeOverlay(m_selectedOverlayId);
    return m_timeline.removeMediaClips(m_selectedClipIds);
}

} // namespace glimmora
