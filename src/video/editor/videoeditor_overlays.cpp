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
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace glimmora {

namespace {

const QString kCanvasDocumentId = QStringLiteral("video-annotations");

// The canvas draws redactions opaque so the user sees what they hide; the
// project keeps the stored look.
Annotation canvasLook(Annotation annotation)
{
    if (annotation.kind == AnnotationKind::Redaction) {
        annotation.opacity = 1.0;
        annotation.fill.setAlpha(255);
    }
    return annotation;
}

} // namespace

void VideoEditor::mirrorAnnotations()
{
    const QSize display = mediaInfo.displaySize;
    if (mirrorSuspended || display.width() < 0 || display.height() < 0)
        return;
    const DocumentState& current = canvasDocument.state();
    DocumentState state;
    state.id = kCanvasDocumentId;
    if (!current.baseImage.isNull() && current.baseImage.size() == display) {
        state.baseImage = current.baseImage;
    } else {
        state.baseImage = QImage(display, QImage::Format_ARGB32);
        state.baseImage.fill(Qt::transparent);
    }
    for (const VideoOverlay& overlay : timeline.overlays)
        state.annotations.append(canvasLook(overlay.annotation));
    if (current.id == kCanvasDocumentId && current.baseImage.size() == display
        && canvasDocument.undoStack()->count() == 0 && sameAnnotations(current.annotations, state.annotations))
        return;
    mirroring = true;
    canvasDocument.reset(std::move(state));
    mirroring = false;
    Q_EMIT propertiesChanged();
}

VideoOverlay VideoEditor::newOverlay(const Annotation& annotation) const
{
    // Three seconds from the playhead, starting no later than the last frame.
    VideoOverlay overlay;
    const qint64 duration = timeline.durationMs();
    const qint64 latest = std::max<qint64>(0, duration - timeline.frameDurationMs());
    qint64 end = 3000;
    if (playheadMs >= 0) {
        overlay.inMs = std::min(playheadMs, latest);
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
    if (mirroring || !videoOpen() || loading || exportDialogOpen || exportRunning())
        return;
    QList<VideoOverlay> list;
    QString newId;
    for (const Annotation& a : canvasDocument.state().annotations) {
        const VideoOverlay* stored = nullptr;
        for (const VideoOverlay& overlay : timeline.overlays) {
            if (overlay.annotation.id == a.id) {
                stored = &overlay;
                break;
            }
        }
        VideoOverlay overlay;
        if (stored) {
            overlay = *stored;
            overlay.annotation = a;
        } else {
            overlay = newOverlay(a);
            newId = a.id;
        }
        if (stored && a.kind == AnnotationKind::Redaction && stored->annotation.kind == AnnotationKind::Redaction) {
            overlay.annotation.opacity = stored->annotation.opacity;
            overlay.annotation.fill.setAlpha(stored->annotation.fill.alpha());
        }
        list.append(std::move(overlay));
    }
    if (list == timeline.overlays)
        return;

    mirrorSuspended = true;
    std::optional<QList<QList<QString>>> lanes;
    if (!newId.isEmpty()) {
        QList<QList<QString>> arranged = arrangedEffectLanes(timeline, false);
        if (overlayInsertLane >= 0 && overlayInsertLane < arranged.size() && arranged.at(overlayInsertLane).isEmpty()) {
            arranged[overlayInsertLane].append(newId);
            lanes = std::move(arranged);
        }
        overlayInsertLane = -1;
    }
    const bool ok = timeline.setOverlays(std::move(list), tr("Videoobjekt bearbeiten"), lanes);
    mirrorSuspended = false;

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
    for (const VideoOverlay& overlay : timeline.overlays) {
        if (overlay.annotation.id == id) {
            found = &overlay;
            break;
        }
    }
    if (!found)
        return;
    if (seekInto) {
        const VideoOverlay overlay = *found;
        qint64 target = overlay.inMs
            + std::max<qint64>(1, std::min<qint64>(overlay.fadeInMs, (overlay.outMs - overlay.inMs) / 2));
        target = std::min(target, overlay.outMs - 1);
        if (playheadMs < overlay.inMs || playheadMs >= overlay.outMs || videoOverlayOpacity(overlay, playheadMs) < 0.2)
            seek(target);
    }
    toolsPanel->selectZoom(QString());
    showVideoToolSection(-1);
    selectedOverlayId = id;
    if (overlayTrack->selectedId() != id)
        overlayTrack->setSelectedId(id);
    overlayTrack->update();
    canvasView->selectAnnotation(id);
    refreshOverlayFields();
    Q_EMIT propertiesChanged();
}

void VideoEditor::updateOverlayTiming(const QString& id, qint64 inMs, qint64 outMs)
{
    pause();
    for (const VideoOverlay& overlay : timeline.overlays) {
        if (overlay.annotation.id != id)
            continue;
        VideoOverlay copy = overlay;
        copy.inMs = inMs;
        copy.outMs = outMs;
        timeline.updateOverlay(id, copy);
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
    if (!sidebar)
        return;
    refreshRecordingSources();
    const bool propertiesShown = currentSection < 0;
    bool anySource = false;
    for (QCheckBox* box : std::as_const(sourceBoxes))
        anySource = anySource || !box->isHidden();
    sourcesGroup->setVisible(anySource && videoOpen() && currentTool == EditorView::Tool::select && propertiesShown);
    sourcesGroup->setEnabled(!loading && !exportDialogOpen && !exportRunning());

    const VideoOverlay* selected = nullptr;
    if (!selectedOverlayId.isEmpty()) {
        for (const VideoOverlay& overlay : timeline.overlays) {
            if (overlay.annotation.id == selectedOverlayId) {
                selected = &overlay;
                break;
            }
        }
    }

    propertiesPage->setVisible(propertiesShown);
    if (QWidget* holder = toolsPanel->parentWidget(); holder && holder->layout()) {
        if (propertiesShown)
            holder->layout()->setContentsMargins(20, 20, 20, 20);
        else
            holder->layout()->setContentsMargins(10, 8, 10, 8);
    }
    toolsPanel->setVisible(!propertiesShown);
    sourceDetailsLabel->setVisible(propertiesShown);
    overlayControls->setVisible(selected && propertiesShown);
    clipGroup->setVisible(!selected && propertiesShown && mainFilmstrip->selectedSegment() >= 0);
    audioClipGroup->setVisible(false);
    refreshMediaSelection();
    trackZoomGroup->setVisible(propertiesShown && videoOpen());
    if (auto* help = sidebar->findChild<QLabel*>(QStringLiteral("videoSidebarHelp")))
        help->setVisible(propertiesShown && !selected);

    const bool refreshing = std::exchange(fieldsRefreshing, true);
    const bool editable = selected && !loading && !exportDialogOpen && !exportRunning();
    const double length = timeline.durationMs() / 1000.0;
    for (QDoubleSpinBox* field : {overlayInField, overlayOutField, overlayFadeInField, overlayFadeOutField}) {
        field->setEnabled(editable);
        field->setRange(0.0, length);
        field->setSingleStep(0.1);
    }
    auto* heading = overlayControls->findChild<QLabel*>(QStringLiteral("videoOverlayHeading"));
    if (selected) {
        if (heading)
            heading->setText(tr("Einblendung · %1").arg(videoAnnotationLabel(selected->annotation.kind)));
        overlayInField->setValue(selected->inMs / 1000.0);
        overlayOutField->setValue(selected->outMs / 1000.0);
        overlayFadeInField->setValue(selected->fadeInMs / 1000.0);
        overlayFadeOutField->setValue(selected->fadeOutMs / 1000.0);
    } else if (heading) {
        heading->setText(tr("Einblendung auswählen"));
    }
    fieldsRefreshing = refreshing;
}

bool VideoEditor::canDeleteSelectedContent() const
{
    if (busy() || canvasPressHeld || !videoOpen())
        return false;
    for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
            || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
            return false;
        if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->isEditable())
            return false;
    }
    if (const QGraphicsScene* scene = canvasView->scene()) {
        if (const auto* text = dynamic_cast<const QGraphicsTextItem*>(scene->focusItem());
            text && (text->textInteractionFlags() & Qt::TextEditable))
            return false;
    }
    if (!canvasView->selectedId().isEmpty())
        return true;
    if (!zoomTrack->selectedId().isEmpty() || !selectedOverlayId.isEmpty())
        return true;
    return canRemoveSelectedClips();
}

bool VideoEditor::deleteSelectedContent()
{
    if (!canDeleteSelectedContent())
        return false;
    pause();
    canvasView->commitPendingText();
    toolsPanel->finishGesture();
    if (!canvasView->selectedId().isEmpty()) {
        canvasView->deleteSelection();
        return true;
    }
    if (const QString zoom = zoomTrack->selectedId(); !zoom.isEmpty()) {
        VideoPresentation presentation = timeline.presentation;
        presentation.zooms.removeIf([&zoom](const VideoZoom& z) { return z.id == zoom; });
        return timeline.setPresentation(std::move(presentation), tr("Zoom entfernen"));
    }
    if (!selectedOverlayId.isEmpty())
        return timeline.removeOverlay(selectedOverlayId);
    return timeline.removeMediaClips(selectedClipIds);
}

} // namespace glimmora
