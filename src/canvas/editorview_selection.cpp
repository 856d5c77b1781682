// What the canvas acts on without a pointer gesture: the selection, the
// hover outline and cursor, and the keyboard.

#include "canvas/editorview.h"
#include "canvas/canvaspresentation.h"

#include "document/dimension.h"
#include "document/document.h"
#include "document/render.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QUndoStack>

#include <cmath>

namespace glimmora {

namespace {

// Hover keeps an outline while the pointer is this close (viewport pixels)
// to the outlined object's box or its rotation grip.
constexpr double kKeepZoneMargin = 7.0;

// For these kinds, pressing or releasing Shift during a create or resize drag updates the shape at
// once, without waiting for the pointer to move.
bool shiftConstrainable(AnnotationKind kind)
{
    switch (kind) {
    case AnnotationKind::Arrow:
    case AnnotationKind::Line:
    case AnnotationKind::Rectangle:
    case AnnotationKind::Ellipse:
    case AnnotationKind::Image:
        return true;
    default:
        return false;
    }
}

} // namespace

void EditorView::setSelected(const QString& id)
{
    // Selecting the same id again emits no signal and leaves a running colour pick alone.
    if (id == m_selectedId)
        return;
    cancelColorPick();
    m_selectedId = id;
    Q_EMIT selectionChanged(m_selectedId);
    viewport()->update();
}

void EditorView::selectAnnotation(const QString& id)
{
    if (backgroundPreviewBusy())
        return;
    // An empty id is allowed and clears the selection; an id the document does not know is
    // ignored.
    if (!id.isEmpty() && !annotation(id))
        return;
    m_hoverSuppressedId.clear();
    m_outlinedId = id;
    setSelected(id);
    // Needed besides the update in setSelected, which returns early when the id is unchanged
    // although the outline may have changed.
    viewport()->update();
}

void EditorView::selectNewAnnotation(const QString& id)
{
    m_outlinedId.clear();
    // A new object usually appears right under the pointer. Remembering its id makes updateHover
    // withhold the hover outline from it; if the pointer is elsewhere, nothing needs withholding.
    if (m_lastPointerPos && hitAnnotation(documentPoint(*m_lastPointerPos)) == id)
        m_hoverSuppressedId = id;
    else
        m_hoverSuppressedId.clear();
    setSelected(id);
    viewport()->update();
}

void EditorView::deleteSelection()
{
    if (backgroundPreviewBusy() || m_selectedId.isEmpty())
        return;
    m_document.removeAnnotation(m_selectedId);
}

void EditorView::setSequenceValue(int value)
{
    if (backgroundPreviewBusy())
        return;
    const Annotation* selected = annotation(m_selectedId);
    // An equal value stops here, so the document receives no update that changes nothing.
    if (!selected || selected->kind != AnnotationKind::Step || selected->sequenceValue == value)
        return;
    Annotation copy = *selected;
    copy.sequenceValue = value;
    m_document.updateAnnotation(copy.id, copy);
}

// Centres one thing along one axis, trying in turn the selected annotation, the presentation
// element if it has priority, and the background's placement. An annotation or element that is
// found but cannot or need not move ends the call; the next candidate is not tried.
void EditorView::centerSelection(bool horizontal)
{
    cancelColorPick();
    if (backgroundPreviewBusy() || m_dragMode != glimmora::DragMode::None || m_document.state().baseImage.isNull()
        || sceneRect().isEmpty())
        return;

    // The presentation's geometry, if there is one, replaces both values together, since the
    // transform must lead into the same space as the canvas rectangle.
    QTransform transform = m_documentTransform;
    QRectF canvas = sceneRect();
    if (m_presentation) {
        const CanvasPresentation::InteractionGeometry geometry = m_presentation->interactionGeometry();
        transform = geometry.transform;
        canvas = geometry.canvas;
    }
    if (canvas.isEmpty())
        return;

    const auto shiftTowardsCentre = [&](QPointF c) {
        return horizontal ? QPointF(canvas.center().x() - c.x(), 0.0)
                          : QPointF(0.0, canvas.center().y() - c.y());
    };
    // Looks at the requested axis alone; the tiny tolerance keeps rounding noise from producing an
    // edit.
    const auto negligible = [horizontal](QPointF shift) {
        return std::abs(horizontal ? shift.x() : shift.y()) <= 1e-12;
    };

    if (const Annotation* selected = annotation(m_selectedId)) {
        if (m_presentation && !m_presentation->annotationVisible(selected->id))
            return;
        const QPointF c = transform.map(selected->bounds.center());
        const QPointF shift = shiftTowardsCentre(c);
        if (negligible(shift))
            return;
        bool invertible = false;
        const QTransform inverse = transform.inverted(&invertible);
        if (!invertible)
            return;
        // The shift is known in canvas space but the annotation is stored in document space.
        // Mapping two points back and subtracting cancels the translation: at scale 2, a canvas
        // shift of 100 becomes 50.
        const QPointF d = inverse.map(c + shift) - inverse.map(c);
        Annotation copy = *selected;
        copy.bounds.translate(d);
        // Points are stored apart from the bounds, so both must move by the same amount to stay
        // together.
        for (QPointF& point : copy.points)
            point += d;
        copy.canvasOverlay = true;
        m_document.updateAnnotation(copy.id, copy);
        return;
    }

    if (m_presentation && m_presentation->elementHasPriority()) {
        QRectF r = m_presentation->elementRect();
        if (r.isEmpty())
            return;
        const QPointF c = transform.map(r.center());
        QPointF shift = shiftTowardsCentre(c);
        if (negligible(shift))
            return;
        bool invertible = false;
        const QTransform inverse = transform.inverted(&invertible);
        if (!invertible)
            return;
        // Converted back to the element's own space, as for the annotation above.
        shift = inverse.map(c + shift) - inverse.map(c);
        r.translate(shift);
        Q_EMIT presentationElementSelected();
        // The view works on a copy of the rectangle and leaves storing the new one to whoever
        // handles this signal.
        Q_EMIT presentationElementRectChanged(r, true);
        viewport()->update();
        return;
    }

    const BackgroundStyle style =
        m_presentation ? m_presentation->background() : m_document.state().background;
    if (style.enabled) {
        BackgroundStyle candidate = style;
        if (horizontal) {
            // The mask keeps the vertical alignment bits and replaces the horizontal ones: left
            // and top (0x21) becomes horizontally centred and top (0x24). The offset must go to
            // zero as well, or it would push the content off centre again.
            candidate.alignment = (style.alignment & 0x1E0) | Qt::AlignHCenter;
            candidate.offsetX = 0;
        } else {
            // The mirror case: 0x1F keeps the horizontal alignment bits.
            candidate.alignment = (style.alignment & 0x1F) | Qt::AlignVCenter;
            candidate.offsetY = 0;
        }
        if (!(candidate == style)) {
            if (m_presentation)
                m_presentation->applyBackground(candidate, true);
            else
                m_document.setBackground(candidate);
            return;
        }
    }
    // Reached when the background is disabled or already centred on this axis, so no change was
    // applied.
    if (m_presentation)
        m_presentation->dragCancelled();
}

bool EditorView::canHoverPresentationElement() const
{
    return m_presentation && isEnabled() && m_presentationElementHoverEnabled
        && m_tool == Tool::select && m_dragMode == glimmora::DragMode::None && !m_textItem && !colorPickActive();
}

void EditorView::setPresentationElementHoverEnabled(bool enabled)
{
    if (enabled == m_presentationElementHoverEnabled)
        return;
    m_presentationElementHoverEnabled = enabled;
    // Reset in both directions; when enabling, the updateHover call below works the hover out
    // anew.
    m_presentationElementHovered = false;
    if (!enabled && (m_dragMode == glimmora::DragMode::ElementMove || m_dragMode == glimmora::DragMode::ElementResize))
        cancelDrag();
    // Comes after cancelDrag because it requires that no drag is running.
    if (m_lastPointerPos && m_dragMode == glimmora::DragMode::None && !m_textItem)
        updateHover(*m_lastPointerPos);
    viewport()->update();
}

// Decides outline and cursor for a pointer at viewport position `p`. The checks run from the most
// exclusive mode to the least, and an earlier one that applies returns, so their order sets the
// priority: panning, colour pick, crop, dimension tool, presentation element, then annotations.
void EditorView::updateHover(const QPoint& p)
{
    QWidget* surface = viewport();
    if (m_dragMode == glimmora::DragMode::Pan) {
        surface->setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (colorPickActive()) {
        surface->setCursor(Qt::CrossCursor);
        return;
    }
    // Holding Space gives the canvas to panning, which is why most hit tests below are skipped
    // while this is true.
    const bool spacePanning = m_spacePanHeld && (m_tool == Tool::select || inVideoMode());

    if (m_tool == Tool::crop && m_cropRect.isValid() && !spacePanning) {
        const int handle = hitCropHandle(p);
        if (handle >= 0) {
            static constexpr Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                         Qt::SizeBDiagCursor, Qt::SizeHorCursor};
            // Handles four apart share a cursor: 1 and 5 both give the vertical one.
            surface->setCursor(shapes[handle % 4]);
        } else {
            surface->setCursor(QRectF(m_cropRect).contains(documentPoint(p)) ? Qt::OpenHandCursor
                                                                           : Qt::CrossCursor);
        }
        return;
    }
    if (backgroundPreviewBusy())
        return;
    // Between the clicks of a dimension being drawn nothing may be outlined.
    if (m_tool == Tool::dimension && m_dimensionPhase != 0) {
        surface->setCursor(Qt::CrossCursor);
        m_outlinedId.clear();
        surface->update();
        return;
    }

    const QPointF d = documentPoint(p);
    const bool inside = surface->rect().contains(p);
    // Both tests are needed: the pointer has to be within the widget and over the canvas.
    const QString hitId = inside && canvasRect().contains(d) ? hitAnnotation(d) : QString();
    const Annotation* hit = hitId.isEmpty() ? nullptr : annotation(hitId);

    if (m_tool == Tool::dimension) {
        // With this tool, existing dimensions react only on their label, where the text cursor is
        // shown; elsewhere a new one can be started.
        if (hit && hit->kind == AnnotationKind::Dimension && dimensionLabelRect(*hit).contains(d)) {
            m_outlinedId = hit->id;
            surface->setCursor(Qt::IBeamCursor);
        } else {
            m_outlinedId.clear();
            surface->setCursor(Qt::CrossCursor);
        }
        surface->update();
        return;
    }

    const bool elementHoverable = canHoverPresentationElement();
    if (spacePanning || !elementHoverable) {
        if (m_presentationElementHovered) {
            m_presentationElementHovered = false;
            surface->update();
        }
    } else {
        const QRectF r = m_presentation->elementRect();
        // Hover begins on the body alone. Once it is on, the margin of 7 pixels below keeps it, so
        // that handles at the edge can be reached without flicker.
        bool onBody = r.width() > 0 && r.height() > 0 && elementBodyContains(elementPoint(p), r);
        // An annotation under the pointer wins unless the element has
        // priority; the element still has to be under the pointer.
        if (hit)
            onBody = onBody && m_presentation->elementHasPriority();
        const QRectF sceneElement = m_documentTransform.mapRect(r);
        bool hovered = onBody;
        if (!sceneElement.isEmpty() && m_presentationElementHovered) {
            const QRect bounds = mapFromScene(sceneElement).boundingRect();
            hovered = onBody || bounds.adjusted(-7, -7, 7, 7).contains(p);
        }
        if (hovered != m_presentationElementHovered) {
            m_presentationElementHovered = hovered;
            surface->update();
        }
        if (m_presentationElementHovered) {
            const int handle = hitElementHandle(p, r);
            // In the margin, away from body and handles, the code goes on to the annotations
            // although the element stays hovered.
            if (handle >= 0 || onBody) {
                if (!m_outlinedId.isEmpty()) {
                    m_outlinedId.clear();
                    surface->update();
                }
                if (handle < 0)
                    surface->setCursor(Qt::OpenHandCursor);
                else
                    surface->setCursor(handle % 2 == 0 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
                return;
            }
        }
    }

    // The outline.
    int handle = -1;
    QString nextId;
    if (!spacePanning && m_tool != Tool::crop && (elementHoverable || inside)) {
        const Annotation* a = outlined();
        handle = hitHandle(p, a);
        // Tells whether the pointer is close enough to keep the present outline. The test runs in
        // viewport pixels, so the margin feels the same at every zoom.
        const auto inKeepZone = [&] {
            if (!a || a->kind == AnnotationKind::Dimension)
                return false;
            const QTransform toViewport = m_documentTransform * viewportTransform();
            const QPolygonF box =
                (annotationTransform(*a) * toViewport).map(QPolygonF(a->bounds.normalized()));
            QPainterPath zone;
            zone.addPolygon(box);
            zone.closeSubpath();
            if (box.size() >= 2) {
                // This triangle joins the top edge of the box to the rotation grip, so the outline
                // survives the pointer's way across the gap.
                QPolygonF grip{box.at(0), toViewport.map(rotationHandle(*a)), box.at(1)};
                zone.addPolygon(grip);
                zone.closeSubpath();
            }
            // With odd-even filling, an area covered by both shapes would count as outside.
            zone.setFillRule(Qt::WindingFill);
            if (zone.contains(QPointF(p)))
                return true;
            QPainterPathStroker stroker;
            // The stroke is centred on the path, so a width of 14 reaches 7 pixels to each side.
            stroker.setWidth(2.0 * kKeepZoneMargin);
            return stroker.createStroke(zone).contains(QPointF(p));
        };
        // With usable grips, a handle of the outlined object wins over another object beneath the
        // pointer. Without them the object wins, and the handle is reset so that the cursor does
        // not offer a grip.
        if (canUseGrips(a)) {
            if (handle >= 0)
                nextId = a->id;
            else if (hit)
                nextId = hit->id;
            else if (inKeepZone())
                nextId = a->id;
        } else {
            const bool onHandle = handle >= 0;
            handle = -1;
            if (hit)
                nextId = hit->id;
            else if (a && (onHandle || inKeepZone()))
                nextId = a->id;
        }
        // Keeps the outline off the object that selectNewAnnotation marked.
        if (!nextId.isEmpty() && nextId == m_hoverSuppressedId)
            nextId.clear();
    }
    if (nextId != m_outlinedId) {
        m_outlinedId = nextId;
        surface->update();
    }

    // The cursor.
    const Annotation* current = outlined();
    if (handle < 0 && canUseGrips(current))
        handle = hitHandle(p, current);
    // The select tool matches any outlined object, a drawing tool just those of its own kind.
    const bool kindMatch = current && m_tool != Tool::crop
        && (m_tool == Tool::select || current->kind == kindForTool(m_tool));
    if (spacePanning)
        surface->setCursor(Qt::OpenHandCursor);
    else if (handle == 100)
        surface->setCursor(Qt::CrossCursor);
    else if (handle >= 0)
        surface->setCursor(Qt::SizeAllCursor);
    else if (inside && canvasRect().contains(d) && canPanAtActualSize())
        surface->setCursor(Qt::OpenHandCursor);
    else if (kindMatch)
        surface->setCursor(Qt::OpenHandCursor);
    else
        surface->setCursor(m_tool == Tool::select ? Qt::ArrowCursor : Qt::CrossCursor);
}

// Gives the key to the first mode that claims it. The order matters: a dimension in progress comes
// before an open text item, and both come before the editor's general shortcuts, so Delete pressed
// while typing reaches the text and not the selected object.
void EditorView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (m_dragMode == glimmora::DragMode::DimensionLabel) {
        if (key == Qt::Key_Escape) {
            cancelDrag();
            event->accept();
            return;
        }
        if (key == Qt::Key_Alt && m_lastPointerPos) {
            // Replays the last pointer position with Alt forced on, so the result does not depend
            // on whether the event's modifiers already include the key being pressed.
            updateDimensionLabelDrag(documentPoint(*m_lastPointerPos), modifiers | Qt::AltModifier);
            event->accept();
            return;
        }
    }
    if (m_dimensionPhase != 0 && key == Qt::Key_Escape) {
        cancelDimension();
        event->accept();
        return;
    }
    if ((m_dimensionPhase == 2 || m_dimensionPhase == 3) && key == Qt::Key_Alt && m_lastPointerPos) {
        updateDimensionPreview(constrained(documentPoint(*m_lastPointerPos)), modifiers | Qt::AltModifier);
        event->accept();
        return;
    }
    if (m_textItem) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    // Other keys are swallowed too, so no shortcut can change the document during a colour pick.
    if (colorPickActive()) {
        if (key == Qt::Key_Escape)
            cancelColorPick();
        event->accept();
        return;
    }
    const bool cropping = m_tool == Tool::crop && m_cropRect.isValid();
    if (cropping) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            applyCrop();
            event->accept();
            return;
        }
        if (key == Qt::Key_Escape) {
            setTool(Tool::select);
            event->accept();
            return;
        }
        // Swallowed so that the key does nothing while a crop is being set up.
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            event->accept();
            return;
        }
    }
    if (key == Qt::Key_Shift && (m_dragMode == glimmora::DragMode::Create || m_dragMode == glimmora::DragMode::Resize)
        && shiftConstrainable(m_draft.kind)) {
        // Uses the last drag point, since a key press brings no new pointer position.
        updateDrag(m_dragPointerPoint, modifiers | Qt::ShiftModifier);
        event->accept();
        return;
    }
    // Auto-repeat events are left out, so holding the key sets the flag once.
    if (key == Qt::Key_Space && !event->isAutoRepeat()) {
        m_spacePanHeld = true;
        if ((m_tool == Tool::select || inVideoMode()) && !cropping && m_dragMode != glimmora::DragMode::Pan) {
            // With the flag set, updateHover drops the element's hover highlight and also sets the
            // hand cursor; otherwise setting the cursor is enough.
            if (m_presentationElementHovered && m_dragMode == glimmora::DragMode::None && m_lastPointerPos)
                updateHover(*m_lastPointerPos);
            else
                viewport()->setCursor(Qt::OpenHandCursor);
        }
        event->accept();
        return;
    }
    if (!cropping && key == Qt::Key_Escape) {
        cancelDrag();
        m_outlinedId.clear();
        setSelected(QString());
        setTool(Tool::select);
        event->accept();
        return;
    }
    if (!cropping && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        // The gesture is ended before its object is removed.
        cancelDrag();
        deleteSelection();
        event->accept();
        return;
    }
    // A stack set on the view takes precedence over the document's own.
    QUndoStack* stack = m_undoStack ? m_undoStack : m_document.undoStack();
    if (event->matches(QKeySequence::Undo)) {
        // Cancelled first, so that history is not changed underneath a running gesture.
        cancelDrag();
        stack->undo();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        cancelDrag();
        stack->redo();
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

// Mirrors keyPressEvent: releasing Alt or Shift replays the last pointer position with that
// modifier removed, so the constraint is lifted without a pointer move.
void EditorView::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (m_dragMode == glimmora::DragMode::DimensionLabel && key == Qt::Key_Alt && m_lastPointerPos) {
        updateDimensionLabelDrag(documentPoint(*m_lastPointerPos), modifiers & ~Qt::AltModifier);
        event->accept();
        return;
    }
    if (m_lastPointerPos && (m_dimensionPhase == 2 || m_dimensionPhase == 3) && key == Qt::Key_Alt) {
        updateDimensionPreview(constrained(documentPoint(*m_lastPointerPos)), modifiers & ~Qt::AltModifier);
        event->accept();
        return;
    }
    if (m_textItem) {
        QGraphicsView::keyReleaseEvent(event);
        return;
    }
    if (colorPickActive()) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Shift && (m_dragMode == glimmora::DragMode::Create || m_dragMode == glimmora::DragMode::Resize)
        && shiftConstrainable(m_draft.kind)) {
        updateDrag(m_dragPointerPoint, modifiers & ~Qt::ShiftModifier);
        event->accept();
        return;
    }
    if (key == Qt::Key_Space && !event->isAutoRepeat()) {
        m_spacePanHeld = false;
        // updateHover handles a pan in progress itself, so the check for panning is needed only
        // when no pointer position is known. Releasing Space does not end a pan that has begun.
        if (m_lastPointerPos)
            updateHover(*m_lastPointerPos);
        else if (m_dragMode != glimmora::DragMode::Pan)
            viewport()->setCursor(m_tool == Tool::select ? Qt::ArrowCursor : Qt::CrossCursor);
        event->accept();
        return;
    }
    QGraphicsView::keyReleaseEvent(event);
}

} // namespace glimmora
