// What the canvas acts on without a pointer gesture: the selection, the
// hover outline and cursor, and the keyboard.

#include "canvas/editorview.h"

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
    if (id == selectedId)
        return;
    cancelColorPick();
    selectedId = id;
    Q_EMIT selectionChanged(selectedId);
    viewport()->update();
}

void EditorView::selectAnnotation(const QString& id)
{
    if (backgroundPreviewBusy())
        return;
    if (!id.isEmpty() && !annotation(id))
        return;
    hoverSuppressedId.clear();
    outlinedId = id;
    setSelected(id);
    viewport()->update();
}

void EditorView::selectNewAnnotation(const QString& id)
{
    outlinedId.clear();
    if (lastPointerPos && hitAnnotation(documentPoint(*lastPointerPos)) == id)
        hoverSuppressedId = id;
    else
        hoverSuppressedId.clear();
    setSelected(id);
    viewport()->update();
}

void EditorView::deleteSelection()
{
    if (backgroundPreviewBusy() || selectedId.isEmpty())
        return;
    document.removeAnnotation(selectedId);
}

void EditorView::setSequenceValue(int value)
{
    if (backgroundPreviewBusy())
        return;
    const Annotation* selected = annotation(selectedId);
    if (!selected || selected->kind != AnnotationKind::Step || selected->sequenceValue == value)
        return;
    Annotation copy = *selected;
    copy.sequenceValue = value;
    document.updateAnnotation(copy.id, copy);
}

void EditorView::centerSelection(bool horizontal)
{
    cancelColorPick();
    if (backgroundPreviewBusy() || dragMode != glimmora::DragMode::None || document.state().baseImage.isNull()
        || sceneRect().isEmpty())
        return;

    QTransform transform = documentTransform;
    QRectF canvas = sceneRect();
    if (interactionGeometryHook) {
        const InteractionGeometry geometry = interactionGeometryHook();
        transform = geometry.transform;
        canvas = geometry.canvas;
    }
    if (canvas.isEmpty())
        return;

    const auto shiftTowardsCentre = [&](QPointF c) {
        return horizontal ? QPointF(canvas.center().x() - c.x(), 0.0)
                          : QPointF(0.0, canvas.center().y() - c.y());
    };
    const auto negligible = [horizontal](QPointF shift) {
        return std::abs(horizontal ? shift.x() : shift.y()) <= 1e-12;
    };

    if (const Annotation* selected = annotation(selectedId)) {
        if (annotationVisibleHook && !annotationVisibleHook(selected->id))
            return;
        const QPointF c = transform.map(selected->bounds.center());
        const QPointF shift = shiftTowardsCentre(c);
        if (negligible(shift))
            return;
        bool invertible = false;
        const QTransform inverse = transform.inverted(&invertible);
        if (!invertible)
            return;
        const QPointF d = inverse.map(c + shift) - inverse.map(c);
        Annotation copy = *selected;
        copy.bounds.translate(d);
        for (QPointF& point : copy.points)
            point += d;
        copy.canvasOverlay = true;
        document.updateAnnotation(copy.id, copy);
        return;
    }

    if (presentationElementRectHook && presentationElementPriorityHook
        && presentationElementPriorityHook()) {
        QRectF r = presentationElementRectHook();
        if (r.isEmpty())
            return;
        const QPointF c = presentationMode ? r.center() : transform.map(r.center());
        QPointF shift = shiftTowardsCentre(c);
        if (negligible(shift))
            return;
        if (!presentationMode) {
            bool invertible = false;
            const QTransform inverse = transform.inverted(&invertible);
            if (!invertible)
                return;
            shift = inverse.map(c + shift) - inverse.map(c);
        }
        r.translate(shift);
        Q_EMIT presentationElementSelected();
        Q_EMIT presentationElementRectChanged(r, true);
        viewport()->update();
        return;
    }

    const BackgroundStyle style =
        presentationBackgroundHook ? presentationBackgroundHook() : document.state().background;
    if (style.enabled) {
        BackgroundStyle candidate = style;
        if (horizontal) {
            candidate.alignment = (style.alignment & 0x1E0) | Qt::AlignHCenter;
            candidate.offsetX = 0;
        } else {
            candidate.alignment = (style.alignment & 0x1F) | Qt::AlignVCenter;
            candidate.offsetY = 0;
        }
        if (!(candidate == style)) {
            if (applyPresentationBackgroundHook)
                applyPresentationBackgroundHook(candidate, true);
            else
                document.setBackground(candidate);
            return;
        }
    }
    if (presentationDragCancelledHook)
        presentationDragCancelledHook();
}

bool EditorView::canHoverPresentationElement() const
{
    return bool(presentationElementRectHook) && isEnabled() && presentationElementHoverEnabled
        && tool == Tool::select && dragMode == glimmora::DragMode::None && !textItem && !colorPickActive();
}

void EditorView::setPresentationElementHoverEnabled(bool enabled)
{
    if (enabled == presentationElementHoverEnabled)
        return;
    presentationElementHoverEnabled = enabled;
    presentationElementHovered = false;
    if (!enabled && (dragMode == glimmora::DragMode::ElementMove || dragMode == glimmora::DragMode::ElementResize))
        cancelDrag();
    if (lastPointerPos && dragMode == glimmora::DragMode::None && !textItem)
        updateHover(*lastPointerPos);
    viewport()->update();
}

void EditorView::updateHover(const QPoint& p)
{
    QWidget* surface = viewport();
    if (dragMode == glimmora::DragMode::Pan) {
        surface->setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (colorPickActive()) {
        surface->setCursor(Qt::CrossCursor);
        return;
    }
    const bool spacePanning = spacePanHeld && (tool == Tool::select || inVideoMode());

    if (tool == Tool::crop && cropRect.isValid() && !spacePanning) {
        const int handle = hitCropHandle(p);
        if (handle >= 0) {
            static constexpr Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                         Qt::SizeBDiagCursor, Qt::SizeHorCursor};
            surface->setCursor(shapes[handle % 4]);
        } else {
            surface->setCursor(QRectF(cropRect).contains(documentPoint(p)) ? Qt::OpenHandCursor
                                                                           : Qt::CrossCursor);
        }
        return;
    }
    if (backgroundPreviewBusy())
        return;
    if (tool == Tool::dimension && dimensionPhase != 0) {
        surface->setCursor(Qt::CrossCursor);
        outlinedId.clear();
        surface->update();
        return;
    }

    const QPointF d = documentPoint(p);
    const bool inside = surface->rect().contains(p);
    const QString hitId = inside && canvasRect().contains(d) ? hitAnnotation(d) : QString();
    const Annotation* hit = hitId.isEmpty() ? nullptr : annotation(hitId);

    if (tool == Tool::dimension) {
        if (hit && hit->kind == AnnotationKind::Dimension && dimensionLabelRect(*hit).contains(d)) {
            outlinedId = hit->id;
            surface->setCursor(Qt::IBeamCursor);
        } else {
            outlinedId.clear();
            surface->setCursor(Qt::CrossCursor);
        }
        surface->update();
        return;
    }

    const bool elementHoverable = canHoverPresentationElement();
    if (spacePanning || !elementHoverable) {
        if (presentationElementHovered) {
            presentationElementHovered = false;
            surface->update();
        }
    } else {
        const QRectF r = presentationElementRectHook();
        bool onBody = r.width() > 0 && r.height() > 0 && elementBodyContains(elementPoint(p), r);
        // An annotation under the pointer wins unless the element has
        // priority; the element still has to be under the pointer.
        if (hit)
            onBody = onBody && presentationElementPriorityHook && presentationElementPriorityHook();
        const QRectF sceneElement = presentationMode ? r : documentTransform.mapRect(r);
        bool hovered = onBody;
        if (!sceneElement.isEmpty() && presentationElementHovered) {
            const QRect bounds = mapFromScene(sceneElement).boundingRect();
            hovered = onBody || bounds.adjusted(-7, -7, 7, 7).contains(p);
        }
        if (hovered != presentationElementHovered) {
            presentationElementHovered = hovered;
            surface->update();
        }
        if (presentationElementHovered) {
            const int handle = hitElementHandle(p, r);
            if (handle >= 0 || onBody) {
                if (!outlinedId.isEmpty()) {
                    outlinedId.clear();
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
    if (!spacePanning && tool != Tool::crop && (elementHoverable || inside)) {
        const Annotation* a = outlined();
        handle = hitHandle(p, a);
        const auto inKeepZone = [&] {
            if (!a || a->kind == AnnotationKind::Dimension)
                return false;
            const QTransform toViewport = documentTransform * viewportTransform();
            const QPolygonF box =
                (annotationTransform(*a) * toViewport).map(QPolygonF(a->bounds.normalized()));
            QPainterPath zone;
            zone.addPolygon(box);
            zone.closeSubpath();
            if (box.size() >= 2) {
                QPolygonF grip{box.at(0), toViewport.map(rotationHandle(*a)), box.at(1)};
                zone.addPolygon(grip);
                zone.closeSubpath();
            }
            zone.setFillRule(Qt::WindingFill);
            if (zone.contains(QPointF(p)))
                return true;
            QPainterPathStroker stroker;
            stroker.setWidth(2.0 * kKeepZoneMargin);
            return stroker.createStroke(zone).contains(QPointF(p));
        };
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
        if (!nextId.isEmpty() && nextId == hoverSuppressedId)
            nextId.clear();
    }
    if (nextId != outlinedId) {
        outlinedId = nextId;
        surface->update();
    }

    // The cursor.
    const Annotation* current = outlined();
    if (handle < 0 && canUseGrips(current))
        handle = hitHandle(p, current);
    const bool kindMatch = current && tool != Tool::crop
        && (tool == Tool::select || current->kind == kindForTool(tool));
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
        surface->setCursor(tool == Tool::select ? Qt::ArrowCursor : Qt::CrossCursor);
}

void EditorView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (dragMode == glimmora::DragMode::DimensionLabel) {
        if (key == Qt::Key_Escape) {
            cancelDrag();
            event->accept();
            return;
        }
        if (key == Qt::Key_Alt && lastPointerPos) {
            updateDimensionLabelDrag(documentPoint(*lastPointerPos), modifiers | Qt::AltModifier);
            event->accept();
            return;
        }
    }
    if (dimensionPhase != 0 && key == Qt::Key_Escape) {
        cancelDimension();
        event->accept();
        return;
    }
    if ((dimensionPhase == 2 || dimensionPhase == 3) && key == Qt::Key_Alt && lastPointerPos) {
        updateDimensionPreview(constrained(documentPoint(*lastPointerPos)), modifiers | Qt::AltModifier);
        event->accept();
        return;
    }
    if (textItem) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    if (colorPickActive()) {
        if (key == Qt::Key_Escape)
            cancelColorPick();
        event->accept();
        return;
    }
    const bool cropping = tool == Tool::crop && cropRect.isValid();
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
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            event->accept();
            return;
        }
    }
    if (key == Qt::Key_Shift && (dragMode == glimmora::DragMode::Create || dragMode == glimmora::DragMode::Resize)
        && shiftConstrainable(draft.kind)) {
        updateDrag(dragPointerPoint, modifiers | Qt::ShiftModifier);
        event->accept();
        return;
    }
    if (key == Qt::Key_Space && !event->isAutoRepeat()) {
        spacePanHeld = true;
        if ((tool == Tool::select || inVideoMode()) && !cropping && dragMode != glimmora::DragMode::Pan) {
            if (presentationElementHovered && dragMode == glimmora::DragMode::None && lastPointerPos)
                updateHover(*lastPointerPos);
            else
                viewport()->setCursor(Qt::OpenHandCursor);
        }
        event->accept();
        return;
    }
    if (!cropping && key == Qt::Key_Escape) {
        cancelDrag();
        outlinedId.clear();
        setSelected(QString());
        setTool(Tool::select);
        event->accept();
        return;
    }
    if (!cropping && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        cancelDrag();
        deleteSelection();
        event->accept();
        return;
    }
    QUndoStack* stack = undoStack ? undoStack : document.undoStack();
    if (event->matches(QKeySequence::Undo)) {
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

void EditorView::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (dragMode == glimmora::DragMode::DimensionLabel && key == Qt::Key_Alt && lastPointerPos) {
        updateDimensionLabelDrag(documentPoint(*lastPointerPos), modifiers & ~Qt::AltModifier);
        event->accept();
        return;
    }
    if (lastPointerPos && (dimensionPhase == 2 || dimensionPhase == 3) && key == Qt::Key_Alt) {
        updateDimensionPreview(constrained(documentPoint(*lastPointerPos)), modifiers & ~Qt::AltModifier);
        event->accept();
        return;
    }
    if (textItem) {
        QGraphicsView::keyReleaseEvent(event);
        return;
    }
    if (colorPickActive()) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Shift && (dragMode == glimmora::DragMode::Create || dragMode == glimmora::DragMode::Resize)
        && shiftConstrainable(draft.kind)) {
        updateDrag(dragPointerPoint, modifiers & ~Qt::ShiftModifier);
        event->accept();
        return;
    }
    if (key == Qt::Key_Space && !event->isAutoRepeat()) {
        spacePanHeld = false;
        if (lastPointerPos)
            updateHover(*lastPointerPos);
        else if (dragMode != glimmora::DragMode::Pan)
            viewport()->setCursor(tool == Tool::select ? Qt::ArrowCursor : Qt::CrossCursor);
        event->accept();
        return;
    }
    QGraphicsView::keyReleaseEvent(event);
}

} // namespace glimmora
