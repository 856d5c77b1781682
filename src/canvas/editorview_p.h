/*
 * Lets a caller put an EditorView into the middle of a gesture, run a single step of it and look
 * at the outcome. The planting functions assign members directly, the step functions forward to
 * the view's own methods, and the readers return members as they stand. The struct keeps no state;
 * each function is static and works on the view passed as its first argument. A step works from
 * whatever the view holds at that moment, so the members it depends on are planted first, then the
 * step is run, then the result is read. Planting does nothing beyond the assignment, which leaves
 * consistency between members to the caller.
 */
#pragma once

// Test hooks of the canvas: the gesture state that no owner reads, the
// steps of a gesture that tests drive one at a time, and the few values
// tests plant to reach a state in the middle of a gesture. Not shipped.

#include "canvas/editorview.h"
#include "canvas/pictureitem_p.h"

#include <QLineEdit>
#include <QTimer>

#include <optional>
#include <utility>

namespace glimmora {

// Readers mostly carry the member's name without its prefix, and planting functions put `plant`
// before it, so m_draft is read by draft and written by plantDraft.
struct EditorViewTest
{
    using View = EditorView;

    // --- state read back --------------------------------------------------
    static const Annotation& draft(const View& view) { return view.m_draft; }
    // This is a reference into the view, not a snapshot. To compare the value before and after a
    // step, copy it first.
    static const Annotation& dragOriginal(const View& view) { return view.m_dragOriginal; }
    static bool dragChanged(const View& view) { return view.m_dragChanged; }
    static int activeHandle(const View& view) { return view.m_activeHandle; }
    // The bare id, whereas outlined() below yields the annotation itself or null.
    static const QString& outlinedId(const View& view) { return view.m_outlinedId; }
    static const QString& hoverSuppressedId(const View& view) { return view.m_hoverSuppressedId; }
    static const QString& pendingAnnotationId(const View& view) { return view.m_pendingAnnotationId; }
    // Empty while no pointer position is known, in which case the foreground draws no magnifier.
    static std::optional<QPoint> lastPointerPos(const View& view) { return view.m_lastPointerPos; }
    static bool spacePanHeld(const View& view) { return view.m_spacePanHeld; }
    static bool actualSizeActive(const View& view) { return view.m_actualSizeActive; }
    static QRectF colorPickImageRect(const View& view) { return view.m_colorPickImageRect; }
    // The rectangle the foreground frames while the drag mode is ElementMove or ElementResize.
    static QRectF elementDragRect(const View& view) { return view.m_elementDragRect; }
    static QPointF backgroundDragStartPoint(const View& view) { return view.m_backgroundDragStartPoint; }
    // The view's own pointer is handed out even from a const view, so a change made through it
    // changes the view.
    static PictureItem* pixmapItem(const View& view) { return view.m_pixmapItem; }

    static bool backgroundPreviewActive(const View& view) { return view.m_backgroundPreviewActive; }
    static bool backgroundPreviewFinishing(const View& view) { return view.m_backgroundPreviewFinishing; }
    static bool backgroundPreviewRunning(const View& view) { return view.m_backgroundPreviewRunning; }
    // Access to the timer itself lets a caller check whether it is active without waiting for it
    // to fire.
    static QTimer* backgroundPreviewTimer(const View& view) { return view.m_backgroundPreviewTimer; }
    static bool annotationPreviewRunning(const View& view) { return view.m_annotationPreviewRunning; }
    static QTimer* annotationPreviewTimer(const View& view) { return view.m_annotationPreviewTimer; }
    static const DocumentState& annotationPreviewState(const View& view) { return view.m_annotationPreviewState; }
    static const QImage& annotationPreviewBase(const View& view) { return view.m_annotationPreviewBase; }

    // As the foreground uses it: phase 1 shows the line between the first two points, phase 2 and
    // later the dimension itself, phase 3 also the midpoint guide, and phase 4 the dimension only
    // if it is new.
    static int dimensionPhase(const View& view) { return view.m_dimensionPhase; }
    static const Annotation& dimensionAnnotation(const View& view) { return view.m_dimensionAnnotation; }
    static bool dimensionLabelMoved(const View& view) { return view.m_dimensionLabelMoved; }
    // Test for a value before dereferencing; the foreground skips the guide when there is none.
    static const std::optional<QLineF>& dimensionGuide(const View& view) { return view.m_dimensionGuide; }
    // While this is not null the foreground keeps its dimension block active, even with another
    // tool selected.
    static QLineEdit* dimensionValueInput(const View& view) { return view.m_dimensionValueInput; }

    static InlineTextItem* textItem(const View& view) { return view.m_textItem; }
    static const Annotation& textAnnotation(const View& view) { return view.m_textAnnotation; }
    static bool textIsNew(const View& view) { return view.m_textIsNew; }

    // --- the canvas's own steps -------------------------------------------
    static const Annotation* outlined(const View& view) { return view.outlined(); }
    // In document coordinates: the foreground clips to it after applying the document transform.
    static QRectF canvasRect(const View& view) { return view.canvasRect(); }
    static QPointF documentPoint(const View& view, const QPoint& viewportPos) { return view.documentPoint(viewportPos); }
    // The point is in document coordinates, and an empty string is returned when nothing is hit.
    static QString hitAnnotation(const View& view, const QPointF& point) { return view.hitAnnotation(point); }
    static QList<QPointF> handles(const View& view, const Annotation& annotation, bool transformed)
    {
        return view.handles(annotation, transformed);
    }
    static QPointF rotationHandle(const View& view, const Annotation& annotation) { return view.rotationHandle(annotation); }
    // Unlike hitAnnotation this takes viewport pixels. A null annotation gives -1.
    static int hitHandle(const View& view, const QPoint& viewportPoint, const Annotation* annotation)
    {
        return view.hitHandle(viewportPoint, annotation);
    }
    // The answer depends on the view's current tool and selected id as well as on the annotation,
    // so set both before calling.
    static bool canUseGrips(const View& view, const Annotation* annotation) { return view.canUseGrips(annotation); }
    static double fitFactor(const View& view) { return view.fitFactor(); }
    static bool canPanAtActualSize(const View& view) { return view.canPanAtActualSize(); }

    // No press comes before this call, so the drag mode, original, start point and handle are
    // whatever the view holds or the caller has planted.
    static void updateDrag(View& view, const QPointF& point, Qt::KeyboardModifiers modifiers)
    {
        view.updateDrag(point, modifiers);
    }
    static void cancelDrag(View& view) { view.cancelDrag(); }
    static void updateElementDrag(View& view, const QPointF& point, bool finished) { view.updateElementDrag(point, finished); }
    static void updateBackgroundMove(View& view, const QPointF& scenePoint, bool finished)
    {
        view.updateBackgroundMove(scenePoint, finished);
    }
    static void updateDimensionPreview(View& view, QPointF point, Qt::KeyboardModifiers modifiers)
    {
        view.updateDimensionPreview(point, modifiers);
    }
    static void updateDimensionLabelDrag(View& view, QPointF point, Qt::KeyboardModifiers modifiers)
    {
        view.updateDimensionLabelDrag(point, modifiers);
    }
    // The dimension is taken by value and moved on, so a caller passing an lvalue keeps its own
    // copy unchanged.
    static void beginDimensionInput(View& view, Annotation dimension, bool isNew)
    {
        view.beginDimensionInput(std::move(dimension), isNew);
    }
    static void cancelDimension(View& view) { view.cancelDimension(); }
    static void beginTextEdit(View& view, Annotation annotation, bool isNew)
    {
        view.beginTextEdit(std::move(annotation), isNew);
    }
    // The rectangle has inclusive edges: left 5 with width 10 ends at right 14.
    static void setCropSelection(View& view, QRect rect) { view.setCropSelection(rect); }
    static void updateCropDrag(View& view, const QPointF& documentPoint) { view.updateCropDrag(documentPoint); }

    // --- values planted in the middle of a gesture ------------------------
    static void plantDragMode(View& view, glimmora::DragMode mode) { view.m_dragMode = mode; }
    // For the outline to show this draft in a move, resize or rotation, the selected id must also
    // name an existing annotation.
    static void plantDraft(View& view, const Annotation& draft) { view.m_draft = draft; }
    static void plantDragOriginal(View& view, const Annotation& original) { view.m_dragOriginal = original; }
    static void plantDragStartPoint(View& view, QPointF point) { view.m_dragStartPoint = point; }
    static void plantDragChanged(View& view, bool changed) { view.m_dragChanged = changed; }
    static void plantActiveHandle(View& view, int handle) { view.m_activeHandle = handle; }
    // The id is not checked. With an unknown one the foreground draws no outline during a move,
    // resize or rotation.
    static void plantSelectedId(View& view, const QString& id) { view.m_selectedId = id; }
    // Fills the optional; there is no counterpart here that plants an empty one.
    static void plantLastPointerPos(View& view, QPoint pos) { view.m_lastPointerPos = pos; }
    static void plantSpacePanHeld(View& view, bool held) { view.m_spacePanHeld = held; }
    static void plantCropDragStartRect(View& view, QRect rect) { view.m_cropDragStartRect = rect; }
    // The ratio alone, without the selection setCropAspectRatio fits to it.
    static void plantCropAspectRatio(View& view, double ratio) { view.m_cropAspectRatio = ratio; }
    // The flag alone shows no frame. The foreground also wants a presentation, a true
    // canHoverPresentationElement() and an element rectangle with some size.
    static void plantElementHovered(View& view, bool hovered) { view.m_presentationElementHovered = hovered; }
    static void plantElementDragRects(View& view, const QRectF& rect)
    {
        // Start and current rectangle are made equal, which is the state of a drag that has not
        // moved yet.
        view.m_elementDragStartRect = view.m_elementDragRect = rect;
    }
    static void plantDimensionAnnotation(View& view, const Annotation& dimension) { view.m_dimensionAnnotation = dimension; }
    // Only the number changes. Phase 1 still needs two points in the planted dimension before its
    // guide line appears.
    static void plantDimensionPhase(View& view, int phase) { view.m_dimensionPhase = phase; }
    static void plantDimensionInputIsNew(View& view, bool isNew) { view.m_dimensionInputIsNew = isNew; }
    static void plantDimensionPressPoint(View& view, QPointF point) { view.m_dimensionPressPoint = point; }
    // The midpoint guide of a label drag needs this flag and a draft whose label fraction is
    // exactly 0.5.
    static void plantDimensionLabelMoved(View& view, bool moved) { view.m_dimensionLabelMoved = moved; }
};

} // namespace glimmora
