// Pointer gestures of the editor canvas: one press enters a gesture, moves
// edit a private draft that the annotation preview shows, and the release
// commits it with exactly one document operation (none when nothing
// changed).

#include "canvas/editorview.h"
#include "canvas/canvaspresentation.h"

#include "document/dimension.h"
#include "document/document.h"
#include "document/render.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimmora {

namespace {

using Mode = glimmora::DragMode;

// Coordinates that aren't finite become 0, and the rest are clamped to the int range before the
// cast, because converting an out-of-range double to int is undefined behaviour in C++.
QPoint roundedPoint(const QPointF& p)
{
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    const double x = std::isfinite(p.x()) ? std::clamp(std::round(p.x()), low, high) : 0.0;
    const double y = std::isfinite(p.y()) ? std::clamp(std::round(p.y()), low, high) : 0.0;
    return QPoint(int(x), int(y));
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// For these kinds the points carry the geometry and the bounds are recomputed from them with
// lineBounds. Highlight has points too but is left out, because it is resized as a box with its
// points scaled along.
bool isLineKind(AnnotationKind kind)
{
    return kind == AnnotationKind::Arrow || kind == AnnotationKind::Line;
}

// Modes whose release runs through the commit code at the end of mouseReleaseEvent. Pending is
// absent: by then a release has either turned it into Create or treated it as a click.
bool isAnnotationGesture(Mode mode)
{
    return mode == Mode::Create || mode == Mode::Move || mode == Mode::DimensionLabel
        || mode == Mode::Resize || mode == Mode::Rotate;
}

// Zero counts as positive, so a constrained drag that has no travel on one axis still gets a full
// side there, to the right or downwards, where a sign of 0 would flatten the shape.
double signOf(double value)
{
    return value < 0.0 ? -1.0 : 1.0;
}

// Horizontal or vertical through `anchor`, whichever is nearer (horizontal
// on a tie).
QPointF axisSnapped(const QPointF& anchor, const QPointF& point)
{
    // With anchor (10, 10) and point (30, 15), dx is 20 and dy is 5, so the result is (30, 10).
    const double dx = point.x() - anchor.x();
    const double dy = point.y() - anchor.y();
    if (std::abs(dx) >= std::abs(dy))
        return QPointF(point.x(), anchor.y());
    return QPointF(anchor.x(), point.y());
}

// A rectangle of at least 1 x 1 from `anchor` towards `point`.
QRectF boxFrom(const QPointF& anchor, const QPointF& point)
{
    // Example: anchor (10, 10) and point (7, 10) give w = 3 and h = 1, so the box starts at (7,
    // 10). Leftward and upward drags move the origin, which keeps the size positive and the anchor
    // on an edge.
    const double dx = point.x() - anchor.x();
    const double dy = point.y() - anchor.y();
    const double w = std::max(std::abs(dx), 1.0);
    const double h = std::max(std::abs(dy), 1.0);
    return QRectF(dx < 0.0 ? anchor.x() - w : anchor.x(), dy < 0.0 ? anchor.y() - h : anchor.y(),
                  w, h);
}

// The order is part of the contract: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
// Handle numbers index this list, and resizing finds the fixed corner opposite handle i as (i + 2)
// % 4.
QList<QPointF> corners(const QRectF& r)
{
    return {r.topLeft(), QPointF(r.x() + r.width(), r.y()), r.bottomRight(),
            QPointF(r.x(), r.y() + r.height())};
}

// Bounds and points have to move by the same delta, or the box would no longer match the geometry
// drawn from the points.
void translateAnnotation(Annotation& a, const QPointF& delta)
{
    a.bounds.translate(delta);
    for (QPointF& p : a.points)
        p += delta;
}

} // namespace

// Builds a fresh draft from the current tool style at m_dragStartPoint, which the caller must have
// set. The document is only read here; updateDrag shapes the draft afterwards and
// mouseReleaseEvent adds it.
void EditorView::beginAnnotationCreation()
{
    m_dragMode = Mode::Create;
    m_draft = m_toolStyle;
    m_draft.id = newId();
    m_draft.kind = kindForTool(m_tool);

    m_draft.dimensionStyle = 0;
    m_draft.dimensionShortWitnessLines = false;
    m_draft.dimensionLabelBackgroundEnabled = false;
    m_draft.dimensionLabelBackgroundColor = Qt::white;

    // The tool style is shared by the tools, so properties that don't belong to the new kind are
    // put back to neutral values here and in the next two checks. Without that, a setting made for
    // arrows would be stored in, say, a rectangle.
    if (m_draft.kind != AnnotationKind::Arrow) {
        m_draft.doubleHeaded = false;
        m_draft.arrowHeadStyle = ArrowHeadStyle::Classic;
    }
    if (m_draft.kind != AnnotationKind::Rectangle && m_draft.kind != AnnotationKind::Ellipse)
        m_draft.shapeAppearance = ShapeAppearance::Automatic;
    if (m_draft.kind != AnnotationKind::Step)
        m_draft.stepAppearance = StepAppearance::Outlined;

    m_draft.bounds = QRectF(m_dragStartPoint, QSizeF(1.0, 1.0));
    m_draft.canvasOverlay = true;
    m_draft.points.clear();

    switch (m_draft.kind) {
    // The next number is one above the highest in use, so gaps are not filled: steps 1, 2 and 7
    // lead to 8. The sum is done in 64 bits to avoid int overflow, and it is capped at 999999,
    // after which numbers repeat.
    case AnnotationKind::Step: {
        qint64 next = 1;
        for (const Annotation& a : m_document.state().annotations) {
            if (a.kind == AnnotationKind::Step)
                next = std::max(next, std::min<qint64>(qint64(a.sequenceValue) + 1, 999'999));
        }
        m_draft.sequenceValue = int(next);
        const double d = m_stepDiameter;
        // A step is centred on the press and gets its full size at once; updateDrag leaves it
        // alone during Create, so a plain click is enough to place one.
        m_draft.bounds = QRectF(m_dragStartPoint.x() - d / 2.0, m_dragStartPoint.y() - d / 2.0, d, d);
        break;
    }
    case AnnotationKind::Arrow:
    case AnnotationKind::Line:
        m_draft.points = {m_dragStartPoint, m_dragStartPoint};
        break;
    case AnnotationKind::Highlight:
        // Two identical points mark a stroke that has not moved yet. updateDrag checks for this
        // pair and replaces the second point instead of appending to it.
        m_draft.points = {m_dragStartPoint, m_dragStartPoint};
        // A fully transparent fill would leave nothing to see, so the stroke colour stands in for
        // it.
        if (m_draft.fill.alpha() == 0)
            m_draft.fill = m_draft.stroke;
        break;
    case AnnotationKind::Redaction:
        // Black at full opacity overrides whatever colour and opacity the tool style carried.
        m_draft.fill = Qt::black;
        m_draft.opacity = 1.0;
        break;
    default:
        break;
    }
}

// Turns a pending press into a creation once the pointer has travelled far enough, counted as
// horizontal plus vertical distance. With a drag distance of 10, a travel of (4, 5) stays pending
// and (4, 6) starts drawing. m_dragStartPoint still holds the press, so the new annotation begins
// there and not where the threshold was crossed.
bool EditorView::beginPendingAnnotationDrag(const QPoint& viewportPoint)
{
    const QPoint travel = viewportPoint - m_pressPos;
    if (std::abs(travel.x()) + std::abs(travel.y()) < QApplication::startDragDistance())
        return false;
    m_pendingAnnotationId.clear();
    setSelected(QString());
    beginAnnotationCreation();
    return true;
}

QPointF EditorView::constrained(const QPointF& point) const
{
    // std::clamp requires its lower limit not to exceed the upper one; the std::max calls keep
    // that true even for a rectangle with negative width or height.
    const QRectF r = canvasRect();
    return QPointF(std::clamp(point.x(), r.left(), std::max(r.left(), r.left() + r.width())),
                   std::clamp(point.y(), r.top(), std::max(r.top(), r.top() + r.height())));
}

// Works as a chain of priorities: open editors first, then colour picking, the busy preview,
// panning, and at last the gestures. The first stage that claims the press ends the chain, so
// moving a stage changes which one wins.
void EditorView::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = roundedPoint(e->position());
    m_lastPointerPos = pos;

    // An open value field is finished before anything else. If it refuses its content the press is
    // swallowed, so no gesture can start beside an unfinished input; otherwise the press carries
    // on as usual.
    if (m_dimensionValueInput && !finishDimensionInput(true)) {
        e->accept();
        return;
    }

    if (m_textItem) {
        // A press inside the text being edited belongs to the text item, for example to place its
        // cursor. A press outside commits the text first, and goes on to start a gesture only if
        // that succeeded.
        if (m_textItem->sceneBoundingRect().contains(mapToScene(pos))) {
            QGraphicsView::mousePressEvent(e);
            return;
        }
        if (!commitPendingText()) {
            e->accept();
            return;
        }
    }

    if (colorPickActive()) {
        pressColorPick(e->button(), pos);
        e->accept();
        return;
    }

    if (backgroundPreviewBusy()) {
        e->accept();
        return;
    }

    // With other tools outside video mode the press is still accepted, so holding space or using
    // the middle button doesn't draw anything.
    if (e->button() == Qt::MiddleButton || (e->button() == Qt::LeftButton && m_spacePanHeld)) {
        if (m_tool == Tool::select || inVideoMode())
            beginPan(e);
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton || m_document.state().baseImage.isNull()) {
        QGraphicsView::mousePressEvent(e);
        return;
    }
    setFocus(Qt::OtherFocusReason);
    e->accept();
    const QPointF p = documentPoint(pos);

    // The order decides who wins where things overlap: dimension labels, crop, presentation
    // element, then annotations. Each call returns true when it has used up the press, and the ||
    // stops at the first that does.
    if (pressDimension(p, e->modifiers()) || pressCrop(pos, p) || pressPresentationElement(pos, p))
        return;
    // pressAnnotation also returns false after starting a new annotation. The tool check keeps
    // such a press from going on to pressBackground, which would overwrite the drag mode.
    if (pressAnnotation(pos, p) || m_tool != Tool::select)
        return;
    pressBackground(e, pos, p);
}

void EditorView::pressColorPick(Qt::MouseButton button, const QPoint& pos)
{
    // The pick can be over before the button comes up. This flag lets mouseReleaseEvent and
    // mouseDoubleClickEvent swallow the rest of the click instead of treating it as a canvas
    // action.
    m_colorPickPressed = true;
    if (button == Qt::RightButton) {
        cancelColorPick();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    const QPointF s = mapToScene(pos);
    const QRectF r = m_colorPickImageRect;
    // The right and bottom edges are excluded, since a point on them would map to the column or
    // row one past the last.
    if (!(s.x() >= r.left() && s.x() < r.right() && s.y() >= r.top() && s.y() < r.bottom()))
        return;
    const int w = m_colorPickImage.width();
    const int h = m_colorPickImage.height();
    // Scales the position in the shown rectangle to image pixels. For an image 200 pixels wide
    // shown 100 units wide, 50.3 units from the left gives 100.6, so column 100. The clamp catches
    // rounding at the edges.
    const int column = std::clamp(int(std::floor(w * (s.x() - r.left()) / r.width())), 0, w - 1);
    const int row = std::clamp(int(std::floor(h * (s.y() - r.top()) / r.height())), 0, h - 1);
    const QColor color = m_colorPickImage.pixelColor(column, row);
    // The picked image is released before the signal goes out, so a receiver that calls back into
    // the view finds the pick data already cleared.
    m_colorPickImage = QImage();
    m_colorPickImageRect = QRectF(0.0, 0.0, 0.0, 0.0);
    display(m_document.state());
    updateHover(pos);
    Q_EMIT colorPicked(color);
}

// Handles dragging an existing label and placing a new dimension. Placement is a small state
// machine in m_dimensionPhase that advances on presses: the first sets one end, the second the
// other, the third fixes the preview, and a press in phase 3 finishes it. m_dragMode isn't set for
// placement, which is how the move and release handlers recognise it.
bool EditorView::pressDimension(const QPointF& p, Qt::KeyboardModifiers modifiers)
{
    if (inVideoMode() || (m_tool != Tool::select && m_tool != Tool::dimension)
        || !canvasRect().contains(p))
        return false;

    // Labels can be grabbed only while no placement is running; during one, a press on top of an
    // existing label has to count as the next placement step.
    if (m_dimensionPhase == 0) {
        const Annotation* hit = annotation(hitAnnotation(p));
        if (hit && hit->kind == AnnotationKind::Dimension && dimensionLabelRect(*hit).contains(p)) {
            // The draft and the reference copy start out equal. updateDimensionLabelDrag handles
            // the moves, and a release without movement opens the value input instead of updating
            // the document.
            m_dragOriginal = m_draft = *hit;
            setSelected(hit->id);
            m_dragMode = Mode::DimensionLabel;
            m_dimensionLabelMoved = false;
            m_dragChanged = false;
            m_dragStartPoint = p;
            return true;
        }
    }
    if (m_tool != Tool::dimension)
        return false;

    switch (m_dimensionPhase) {
    case 0:
        setSelected(QString());
        m_outlinedId.clear();
        m_dimensionAnnotation = m_toolStyle;
        m_dimensionAnnotation.kind = AnnotationKind::Dimension;
        m_dimensionAnnotation.id = newId();
        m_dimensionAnnotation.canvasOverlay = true;
        m_dimensionAnnotation.curvedArrow = false;
        m_dimensionAnnotation.arrowHeadStyle = ArrowHeadStyle::Classic;
        m_dimensionAnnotation.doubleHeaded = false;
        m_dimensionAnnotation.stepAppearance = StepAppearance::Outlined;
        m_dimensionAnnotation.shapeAppearance = ShapeAppearance::Automatic;
        // All three points start on the press; the second end is filled in by the next phase.
        m_dimensionAnnotation.points = {p, p, p};
        m_dimensionInputIsNew = true;
        m_dimensionLabelMoved = false;
        m_dimensionPhase = 1;
        viewport()->update();
        break;
    case 1:
        // A second end less than one unit away is ignored and the phase stays at 1. This also
        // absorbs a double click at the start, since mouseDoubleClickEvent forwards its press
        // here.
        if (QLineF(m_dimensionAnnotation.points.at(0), p).length() >= 1.0) {
            m_dimensionAnnotation.points[1] = p;
            m_dimensionPhase = 2;
            updateDimensionPreview(p, modifiers);
        }
        break;
    case 2:
        updateDimensionPreview(p, modifiers);
        m_dimensionPressPoint = p;
        m_dimensionLabelMoved = false;
        m_dimensionPhase = 3;
        break;
    case 3:
        updateDimensionPreview(p, modifiers);
        // Without a positive scale the length has no real-world value yet, so the user is asked
        // for one before the dimension is stored. Writing the test as a negation also sends NaN
        // down this path.
        if (!(m_document.state().unitsPerPixel > 0.0)) {
            beginDimensionInput(m_dimensionAnnotation, true);
        } else {
            // A copy, because the refresh during addAnnotation may reset m_dimensionAnnotation
            // while the id is still needed for the selection.
            const Annotation placed = m_dimensionAnnotation;
            // A successful add ends the placement through the refresh that
            // follows the document change; a refused one keeps it open.
            if (m_document.addAnnotation(placed))
                selectNewAnnotation(placed.id);
        }
        break;
    default:
        break;
    }
    return true;
}

bool EditorView::pressCrop(const QPoint& pos, const QPointF& p)
{
    // With no valid crop rectangle the press falls through to pressAnnotation, which starts a new
    // crop for this tool.
    if (m_tool != Tool::crop || !m_cropRect.isValid())
        return false;
    m_activeHandle = hitCropHandle(pos);
    // A handle may be grabbed even where it lies outside the canvas. Any other press out there is
    // swallowed without starting a drag.
    if (m_activeHandle == -1 && !canvasRect().contains(p))
        return true;
    m_dragStartPoint = constrained(p);
    m_dragChanged = false;
    m_cropDragStartRect = m_cropRect;
    const QRectF crop(m_cropRect.x(), m_cropRect.y(), m_cropRect.width(), m_cropRect.height());
    if (m_activeHandle >= 0) {
        m_dragMode = Mode::CropResize;
    } else if (crop.contains(p) && m_cropRect != m_document.state().baseImage.rect()) {
        m_dragMode = Mode::CropMove;
        viewport()->setCursor(Qt::ClosedHandCursor);
    } else {
        m_dragMode = Mode::CropNew;
    }
    return true;
}

// Lets the presentation element take the press by a corner handle or by its body, and remembers
// its starting rectangle so that updateElementDrag can work out each step from there.
bool EditorView::pressPresentationElement(const QPoint& pos, const QPointF& p)
{
    if (!canHoverPresentationElement())
        return false;
    QRectF r = m_presentation->elementRect();
    const bool priority = m_presentation->elementHasPriority();
    const QPointF element = elementPoint(pos);
    if (!(r.width() > 0.0 && r.height() > 0.0))
        return false;
    // Handles count only while the element is already hovered. A grabbed handle wins over
    // annotations below it; the body yields to them unless the element has priority.
    int handle = m_presentationElementHovered ? hitElementHandle(pos, r) : -1;
    if (handle < 0
        && !(elementBodyContains(element, r) && (priority || hitAnnotation(p).isEmpty())))
        return false;

    setSelected(QString());
    Q_EMIT presentationElementSelected();
    // The last point is kept so that finishPresentationDrag can end the gesture without a release
    // event.
    m_presentationDragLastPoint = m_dragStartPoint = element;
    m_activeHandle = handle;
    m_presentationElementHovered = true;
    m_dragChanged = false;
    m_elementDragStartRect = m_elementDragRect = r;
    if (handle < 0) {
        m_dragMode = Mode::ElementMove;
        viewport()->setCursor(Qt::ClosedHandCursor);
    } else {
        m_dragMode = Mode::ElementResize;
        // Even handles are the top left and bottom right corners, odd ones the other diagonal.
        viewport()->setCursor(handle % 2 == 0 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    }
    viewport()->update();
    return true;
}

// Decides whether a press on the canvas grabs an annotation, waits to see if it becomes a drag, or
// starts a new annotation. Returns false when nothing was grabbed, so that mousePressEvent can
// offer the press to the background.
bool EditorView::pressAnnotation(const QPoint& pos, const QPointF& p)
{
    // The outline from before the press is remembered by id, because updateHover below may move
    // the outline to another annotation and the choice of outcome needs to know whether it did.
    const Annotation* previous = outlined();
    const QString previousId = previous ? previous->id : QString();
    if (!canvasRect().contains(p) && hitHandle(pos, previous) == -1) {
        // A handle that sticks out of the canvas can still be grabbed.
        updateHover(pos);
        setSelected(QString());
        return true;
    }
    m_dragChanged = false;
    m_dragStartPoint = m_dragLastPoint = m_dragPointerPoint = p;

    if (m_tool == Tool::crop) {
        m_outlinedId.clear();
        m_dragMode = Mode::CropNew;
        return true;
    }

    m_hoverSuppressedId.clear();
    updateHover(pos);
    const Annotation* outlinedNow = outlined();
    std::optional<Annotation> target;
    // Copied, so the data stays usable after the selection changes below.
    if (outlinedNow)
        target = *outlinedNow;
    const int handle = hitHandle(pos, outlinedNow);
    const bool grips = canUseGrips(outlinedNow);

    enum class Outcome { Clear, Move, Handle, Pending };
    // Without a handle, the body must be hit: a matching tool moves the annotation, another
    // drawing tool waits. A handle is used if grips are allowed, or if the outline was already
    // there and no annotation lies under the pointer. Example: pressing an arrow with the
    // rectangle tool gives Pending, so a click selects the arrow and a drag draws a rectangle.
    Outcome outcome = Outcome::Clear;
    if (target) {
        const QString hit = hitAnnotation(p);
        const bool kindMatch = m_tool == Tool::select || target->kind == kindForTool(m_tool);
        const bool same = target->id == previousId;
        const bool body = hit == target->id;
        const bool any = !hit.isEmpty();
        if (handle < 0)
            outcome = !body ? Outcome::Clear : (kindMatch ? Outcome::Move : Outcome::Pending);
        else if (grips || (same && !any))
            outcome = Outcome::Handle;
        else
            outcome = kindMatch ? Outcome::Move : Outcome::Pending;
    }

    switch (outcome) {
    case Outcome::Move:
    case Outcome::Handle: {
        setSelected(target->id);
        // Looked up again after the selection change; if the annotation no longer exists the press
        // is used up without starting a gesture.
        const Annotation* selected = annotation(m_selectedId);
        if (!selected)
            return true;
        m_dragOriginal = m_draft = *selected;
        if (outcome == Outcome::Move) {
            m_activeHandle = -1;
            m_dragMode = Mode::Move;
        } else {
            m_activeHandle = handle;
            // Handle 100 is the rotation grip; the others resize.
            m_dragMode = handle == 100 ? Mode::Rotate : Mode::Resize;
        }
        return true;
    }
    case Outcome::Pending:
        m_pendingAnnotationId = target->id;
        m_pressPos = pos;
        m_dragMode = Mode::Pending;
        return true;
    case Outcome::Clear:
        break;
    }
    // Empty space drops the selection. Drawing tools start a creation right away, while the select
    // tool leaves m_dragMode as it is for pressBackground.
    setSelected(QString());
    if (m_tool != Tool::select)
        beginAnnotationCreation();
    return false;
}

// Last stop for a press with the select tool: it either pans or starts moving the background. The
// move applies only if the background is enabled and the press lies on the cropped image, or on
// the full image when there is no crop.
void EditorView::pressBackground(QMouseEvent* e, const QPoint& pos, const QPointF& p)
{
    const DocumentState& state = m_document.state();
    const BackgroundStyle style
        = m_presentation ? m_presentation->background() : state.background;
    const QRectF area = state.crop.isValid()
        ? QRectF(state.crop.x(), state.crop.y(), state.crop.width(), state.crop.height())
        : QRectF(0.0, 0.0, state.baseImage.width(), state.baseImage.height());
    const bool onImage = style.enabled && area.contains(p);
    // At 100 % with scroll bars a press pans; Alt moves the background anyway.
    if (canPanAtActualSize() && !(onImage && e->modifiers().testFlag(Qt::AltModifier))) {
        beginPan(e);
        return;
    }
    if (!onImage)
        return;
    m_backgroundDragStartStyle = style;
    // Stored in scene coordinates, unlike the annotation gestures, because updateBackgroundMove
    // takes scene points.
    m_backgroundDragStartPoint = m_presentationDragLastPoint = mapToScene(pos);
    viewport()->setCursor(Qt::ClosedHandCursor);
    m_dragMode = Mode::BackgroundMove;
}

void EditorView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = roundedPoint(e->position());
    m_lastPointerPos = pos;

    if (m_textItem) {
        QGraphicsView::mouseMoveEvent(e);
        return;
    }
    e->accept();
    if (colorPickActive()) {
        viewport()->setCursor(Qt::CrossCursor);
        return;
    }
    // Crop and background drags are handled ahead of the busy check, so they keep following the
    // pointer while a background preview is being made. The other gestures skip moves until it is
    // done.
    switch (m_dragMode) {
    case Mode::CropNew:
    case Mode::CropMove:
    case Mode::CropResize:
        updateCropDrag(documentPoint(pos));
        return;
    case Mode::BackgroundMove:
        updateBackgroundMove(mapToScene(pos), false);
        return;
    default:
        break;
    }
    if (backgroundPreviewBusy())
        return;
    if (m_tool == Tool::dimension && m_dragMode == Mode::None) {
        updateDimensionPreview(constrained(documentPoint(pos)), e->modifiers());
        if (m_dimensionPhase == 0)
            updateHover(pos);
        return;
    }
    switch (m_dragMode) {
    case Mode::ElementMove:
    case Mode::ElementResize:
        updateElementDrag(elementPoint(pos), false);
        return;
    case Mode::Pan:
        updatePan(e);
        return;
    case Mode::Pending:
        // The move that crosses the threshold also updates the new draft, so it reaches the
        // pointer at once instead of waiting for the next event.
        if (beginPendingAnnotationDrag(pos))
            updateDrag(documentPoint(pos), e->modifiers());
        return;
    case Mode::None:
        // A freshly inserted object stays without the hover outline while
        // the pointer moves over it; leaving the viewport, a press or hiding
        // the view lifts that.
        updateHover(pos);
        QGraphicsView::mouseMoveEvent(e);
        return;
    default:
        updateDrag(documentPoint(pos), e->modifiers());
        return;
    }
}

// Recomputes the draft for the current pointer position. Move, Resize and Rotate start from
// m_dragOriginal each time, so errors don't add up over many events and going back restores the
// shape. A freehand highlight is different: its points accumulate in the draft.
void EditorView::updateDrag(const QPointF& point, Qt::KeyboardModifiers modifiers)
{
    if (m_dragMode == Mode::DimensionLabel) {
        updateDimensionLabelDrag(point, modifiers);
        return;
    }
    if (m_dragMode != Mode::Create && m_dragMode != Mode::Move && m_dragMode != Mode::Resize
        && m_dragMode != Mode::Rotate)
        return;

    m_dragPointerPoint = m_dragLastPoint = point;
    QPointF start = m_dragStartPoint;
    // Resizing is worked out in the annotation's unrotated frame, where its sides are parallel to
    // the axes. The start point is mapped too, so that both ends of the drag are in the same
    // frame.
    if (m_dragMode == Mode::Resize) {
        const QTransform unrotate = annotationTransform(m_dragOriginal).inverted();
        m_dragLastPoint = unrotate.map(m_dragLastPoint);
        start = unrotate.map(start);
    }

    const AnnotationKind kind = m_dragMode == Mode::Create ? m_draft.kind : m_dragOriginal.kind;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    QPointF anchor = start;
    // Box shapes resize against the corner opposite the grabbed one: handle 0, top left, keeps
    // corner 2, bottom right, fixed.
    if (m_dragMode == Mode::Resize && !isLineKind(kind))
        anchor = corners(m_dragOriginal.bounds).at((std::max(m_activeHandle, 0) + 2) % 4);

    if (shift) {
        if (m_dragMode == Mode::Create
            && (isLineKind(kind) || kind == AnnotationKind::Highlight)) {
            m_dragLastPoint = axisSnapped(start, m_dragLastPoint);
        } else if (m_dragMode == Mode::Resize && isLineKind(kind) && m_dragOriginal.points.size() >= 2
                   && (m_activeHandle == 0 || m_activeHandle == 1)) {
            const QList<QPointF>& pts = m_dragOriginal.points;
            const bool curved = kind == AnnotationKind::Arrow && m_dragOriginal.curvedArrow
                && pts.size() >= 3;
            // A curved arrow stores its ends at 0 and 1 and the control point after them, while
            // other lines end at the last point. Shift has to align with the opposite end and not
            // with the control point.
            const QPointF other = m_activeHandle == 1 ? pts.first() : (curved ? pts.at(1) : pts.last());
            m_dragLastPoint = axisSnapped(other, m_dragLastPoint);
        } else if ((m_dragMode == Mode::Create || m_dragMode == Mode::Resize)
                   && (kind == AnnotationKind::Rectangle || kind == AnnotationKind::Ellipse)) {
            const double dx = m_dragLastPoint.x() - anchor.x();
            const double dy = m_dragLastPoint.y() - anchor.y();
            // The longer side wins and each axis keeps its direction: an offset of (30, -12)
            // becomes (30, -30).
            const double side = std::max(std::abs(dx), std::abs(dy));
            m_dragLastPoint = anchor + QPointF(signOf(dx) * side, signOf(dy) * side);
        } else if (m_dragMode == Mode::Resize && kind == AnnotationKind::Image
                   && m_dragOriginal.bounds.height() > 0.0 && m_dragOriginal.bounds.width() > 0.0) {
            const double ratio = m_dragOriginal.bounds.width() / m_dragOriginal.bounds.height();
            const double dx = m_dragLastPoint.x() - anchor.x();
            const double dy = m_dragLastPoint.y() - anchor.y();
            // Keeps the aspect ratio by using whichever axis asks for the larger width. For a 200
            // x 100 image the ratio is 2, so an offset of (50, 40) gives max(80, 50, 1) = 80 and a
            // result of (80, 40).
            const double width = std::max({std::abs(dy) * ratio, std::abs(dx), 1.0});
            m_dragLastPoint = anchor + QPointF(signOf(dx) * width, signOf(dy) * width / ratio);
        }
    }

    const bool changedBefore = m_dragChanged;
    // Set anew on every update, so a move or resize that ends within half a unit of where it began
    // counts as no change and isn't committed.
    m_dragChanged = QLineF(start, m_dragLastPoint).length() > 0.5;

    switch (m_dragMode) {
    case Mode::Rotate: {
        const QPointF c = m_dragOriginal.bounds.center();
        // Close to the centre a tiny movement swings the angle wildly, so the last draft is kept,
        // together with the changed flag that belongs to it.
        if (QLineF(c, point).length() < 2.0) {
            m_dragChanged = changedBefore;
            return;
        }
        // Turns by the angle between press and pointer as seen from the centre. Adding 720 keeps
        // the sum positive for fmod: from 170 to -170 degrees with a prior rotation of 10 gives
        // -340 + 10 + 720 = 390, hence 30, a turn of 20 degrees.
        double angle = (std::atan2(point.y() - c.y(), point.x() - c.x())
                        - std::atan2(m_dragStartPoint.y() - c.y(), m_dragStartPoint.x() - c.x()))
                * 180.0 / M_PI
            + m_dragOriginal.rotationDegrees + 720.0;
        angle = std::fmod(angle, 360.0);
        // Angles within 4 degrees of a multiple of 45 snap to it: 42 becomes 45, and 357 rounds to
        // 360, which wraps to 0.
        const double snapped = std::round(angle / 45.0) * 45.0;
        if (std::abs(angle - snapped) <= 4.0)
            angle = std::fmod(snapped, 360.0);
        if (angle < 0.0 || angle >= 360.0)
            angle = 0.0;
        m_draft = m_dragOriginal;
        m_draft.rotationDegrees = angle;
        m_draft.canvasOverlay = true;
        // Replaces the distance test from above, since pointer travel says little about the angle,
        // which may have snapped back to where it was.
        m_dragChanged = std::abs(angle - m_dragOriginal.rotationDegrees) > 0.0001;
        break;
    }
    case Mode::Move:
        m_draft = m_dragOriginal;
        m_draft.canvasOverlay = true;
        translateAnnotation(m_draft, m_dragLastPoint - m_dragStartPoint);
        break;
    case Mode::Resize:
        m_draft = m_dragOriginal;
        if (!isLineKind(kind)) {
            m_draft.canvasOverlay = true;
            const QPointF delta = m_dragLastPoint - anchor;
            if (kind == AnnotationKind::Step) {
                // Steps stay square, and their number scales with them: a step 40 wide with font
                // size 16 that is resized to 60 gets 60 * 16 / 40 = 24.
                const double side
                    = std::clamp(std::max(std::abs(delta.x()), std::abs(delta.y())), 1.0, 32768.0);
                m_draft.bounds = boxFrom(anchor, anchor + QPointF(signOf(delta.x()) * side,
                                                                signOf(delta.y()) * side));
                if (m_dragOriginal.bounds.width() > 0.0)
                    m_draft.fontSize = std::clamp(
                        side * m_dragOriginal.fontSize / m_dragOriginal.bounds.width(), 1.0, 2048.0);
            } else {
                m_draft.bounds = boxFrom(anchor, m_dragLastPoint);
            }
            if (kind == AnnotationKind::Highlight && !m_draft.points.isEmpty()) {
                const QRectF& from = m_dragOriginal.bounds;
                const QRectF& to = m_draft.bounds;
                // The stroke is stretched along with its box. When the box goes from x 10, width
                // 20 to x 10, width 40, a point at 15 moves to 20. An axis without extent keeps
                // factor 1 to avoid dividing by zero.
                const double sx = from.width() > 0.0 ? to.width() / from.width() : 1.0;
                const double sy = from.height() > 0.0 ? to.height() / from.height() : 1.0;
                for (QPointF& p : m_draft.points)
                    p = QPointF((p.x() - from.x()) * sx + to.x(), (p.y() - from.y()) * sy + to.y());
            }
        } else if (m_draft.points.size() >= 2) {
            QList<QPointF>& pts = m_draft.points;
            const bool curved = kind == AnnotationKind::Arrow && m_draft.curvedArrow && pts.size() >= 3;
            if (m_activeHandle == 0) {
                pts[0] = m_dragLastPoint;
            } else if (m_activeHandle == 1) {
                pts[curved ? 1 : pts.size() - 1] = m_dragLastPoint;
            } else if (m_activeHandle == 2 && kind == AnnotationKind::Arrow) {
                const QPointF first = pts.at(0);
                const QPointF second = curved ? pts.at(1) : pts.last();
                // Chooses the control point that makes a quadratic curve pass through the pointer
                // at its middle. Ends (0, 0) and (10, 0) with the pointer at (5, 4) give (5, 8). A
                // straight arrow becomes curved here, with its points rewritten as both ends
                // followed by the control.
                const QPointF control = 2.0 * m_dragLastPoint - (first + second) / 2.0;
                pts = {first, second, control};
                m_draft.curvedArrow = true;
            }
            m_draft.bounds = lineBounds(pts);
        }
        // The resize gave the shape a new centre in the unrotated frame. Moving that centre to
        // where the starting rotation maps it keeps the opposite corner in place on screen;
        // otherwise a rotated shape would drift while being resized.
        if (m_draft.rotationDegrees != 0.0) {
            const QPointF c = m_draft.bounds.center();
            translateAnnotation(m_draft, annotationTransform(m_dragOriginal).map(c) - c);
        }
        break;
    case Mode::Create:
        if (m_draft.kind == AnnotationKind::Step)
            break;
        // Normalized, because a drag to the left or upwards would otherwise give a negative size.
        m_draft.bounds = QRectF(m_dragStartPoint, m_dragLastPoint).normalized();
        if (isLineKind(m_draft.kind)) {
            m_draft.points = {m_dragStartPoint, m_dragLastPoint};
            m_draft.bounds = lineBounds(m_draft.points);
        } else if (m_draft.kind == AnnotationKind::Highlight) {
            // With Shift the freehand trail collected so far is replaced by one straight segment;
            // releasing the key continues from there.
            if (shift) {
                m_draft.points = {m_dragStartPoint, m_dragLastPoint};
            } else if (m_draft.points.isEmpty()) {
                // Points less than half a unit apart are dropped to keep the stroke short. The
                // first real movement overwrites the duplicate start point.
                m_draft.points = {m_dragStartPoint, m_dragLastPoint};
            } else if (QLineF(m_draft.points.last(), m_dragLastPoint).length() >= 0.5) {
                const bool initial = m_draft.points.size() == 2
                    && m_draft.points.at(0) == m_draft.points.at(1);
                if (initial)
                    m_draft.points[1] = m_dragLastPoint;
                else
                    m_draft.points.append(m_dragLastPoint);
            }
            m_draft.bounds = lineBounds(m_draft.points);
        }
        break;
    default:
        break;
    }
    preview();
}

void EditorView::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = roundedPoint(e->position());
    m_lastPointerPos = pos;

    if (m_textItem) {
        QGraphicsView::mouseReleaseEvent(e);
        return;
    }
    // Dimension placement advances on presses, so its releases are swallowed, as are those that
    // belong to a value input or a colour pick.
    if ((m_tool == Tool::dimension && m_dragMode == Mode::None) || m_dimensionValueInput
        || colorPickActive() || m_colorPickPressed) {
        m_colorPickPressed = false;
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        if (m_dragMode == Mode::Pan) {
            // Panning ends only with the button that began it; another button's release is
            // accepted and ignored.
            if (e->button() == m_panButton)
                endPan();
            e->accept();
            return;
        }
        QGraphicsView::mouseReleaseEvent(e);
        return;
    }

    e->accept();
    switch (m_dragMode) {
    case Mode::CropNew:
    case Mode::CropMove:
    case Mode::CropResize:
        // The release position is applied once more before the mode is cleared, since
        // updateCropDrag may depend on the mode. The result stays in the crop rectangle; no
        // document call is made here.
        updateCropDrag(documentPoint(pos));
        m_dragMode = Mode::None;
        updateHover(pos);
        return;
    case Mode::BackgroundMove:
        updateBackgroundMove(mapToScene(pos), true);
        viewport()->setCursor(Qt::ArrowCursor);
        updateHover(pos);
        return;
    case Mode::ElementMove:
    case Mode::ElementResize:
        updateElementDrag(elementPoint(pos), true);
        updateHover(pos);
        return;
    case Mode::Pan:
        if (m_panButton == Qt::LeftButton)
            endPan();
        return;
    case Mode::None:
        QGraphicsView::mouseReleaseEvent(e);
        return;
    case Mode::Pending:
        // The release can itself cross the drag threshold, in which case the mode is now Create
        // and the commit below takes over. Otherwise it was a click, which selects the annotation
        // if it still exists, is visible and the pointer is still over the canvas.
        if (!beginPendingAnnotationDrag(pos)) {
            const QString id = m_pendingAnnotationId;
            m_pendingAnnotationId.clear();
            m_dragMode = Mode::None;
            if (viewport()->rect().contains(pos) && canvasRect().contains(documentPoint(pos))
                && annotation(id) && (!m_presentation || m_presentation->annotationVisible(id)))
                setSelected(id);
            updateHover(pos);
            return;
        }
        break;
    default:
        break;
    }
    if (!isAnnotationGesture(m_dragMode))
        return;

    const Mode mode = m_dragMode;
    const QPointF p = documentPoint(pos);
    // Applies the release position first, because the last move event may lie short of it.
    updateDrag(p, e->modifiers());
    // Cleared before the document is touched, so that the refresh that follows a change no longer
    // finds a gesture in progress.
    m_dragMode = Mode::None;
    invalidateAnnotationPreview();

    // Shared ending for edits of existing annotations. If nothing changed or the document refuses
    // the update, refresh shows the stored state again in place of the draft.
    auto commitUpdate = [this, mode] {
        if (!m_dragChanged) {
            refresh();
            return;
        }
        // A copy, because the refresh set off by the update may touch m_draft while the values are
        // still needed for the signal.
        const Annotation edited = m_draft;
        if (!m_document.updateAnnotation(edited.id, edited)) {
            refresh();
            return;
        }
        if (mode == Mode::Resize && edited.kind == AnnotationKind::Step)
            Q_EMIT stepResized(std::min(edited.bounds.width(), edited.bounds.height()),
                             edited.fontSize);
    };

    switch (mode) {
    case Mode::DimensionLabel:
        if (m_dimensionLabelMoved)
            commitUpdate();
        else if (dimensionLabelRect(m_dragOriginal).contains(p))
            beginDimensionInput(m_dragOriginal, false);
        break;
    case Mode::Create: {
        const Annotation created = m_draft;
        // Text is not added yet: the draft goes to the editor first, whether or not the pointer
        // was dragged.
        if (m_tool == Tool::text) {
            beginTextEdit(created, true);
        } else if (!m_dragChanged && m_tool != Tool::step) {
            refresh();
        } else if (created.bounds.width() >= 1.0 && created.bounds.height() >= 1.0) {
            if (m_document.addAnnotation(created))
                selectNewAnnotation(created.id);
            else
                refresh();
        } else {
            refresh();
        }
        break;
    }
    default:
        commitUpdate();
        break;
    }
    updateHover(pos);
}

void EditorView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt reports the second press of a quick pair as a double click and not as a press. Forwarding
    // it keeps fast clicks from being lost during dimension placement.
    if (m_dimensionValueInput || (m_tool == Tool::dimension && m_dimensionPhase != 0)) {
        mousePressEvent(e);
        return;
    }
    if (m_textItem) {
        QGraphicsView::mouseDoubleClickEvent(e);
        return;
    }
    if (colorPickActive() || m_colorPickPressed || backgroundPreviewBusy()) {
        m_colorPickPressed = false;
        e->accept();
        return;
    }
    const QPoint pos = roundedPoint(e->position());
    const QPointF p = documentPoint(pos);
    if (e->button() == Qt::LeftButton && m_tool != Tool::crop && !m_spacePanHeld
        && !m_document.state().baseImage.isNull() && canvasRect().contains(p)) {
        // Any unfinished gesture is dropped before the hit test, since cancelling redisplays the
        // document.
        cancelDrag();
        const Annotation* hit = annotation(hitAnnotation(p));
        if (hit) {
            // Copied because selecting may change what the pointer refers to before the text
            // editor opens.
            const Annotation copy = *hit;
            setSelected(copy.id);
            if (copy.kind == AnnotationKind::Text)
                beginTextEdit(copy, false);
            e->accept();
            return;
        }
    }
    QGraphicsView::mouseDoubleClickEvent(e);
}

// Abandons the current gesture without changing the document. Drafts live in the view, so showing
// the document state again is enough to undo what the preview displayed.
void EditorView::cancelDrag()
{
    // Dimension placement runs outside m_dragMode, so it is checked separately and before the
    // early return.
    if (m_dimensionPhase != 0)
        cancelDimension();
    if (m_dragMode == Mode::None)
        return;
    if (m_dragMode == Mode::Pan) {
        endPan();
        return;
    }
    const Mode mode = m_dragMode;
    // Cleared ahead of the signals and calls below, so code that reacts to them sees no active
    // drag.
    m_dragMode = Mode::None;
    m_pendingAnnotationId.clear();
    invalidateAnnotationPreview();
    if (mode == Mode::ElementMove || mode == Mode::ElementResize)
        Q_EMIT presentationElementCancelled();
    if (mode == Mode::BackgroundMove) {
        if (inVideoMode()) {
            m_presentation->dragCancelled();
        } else {
            invalidateBackgroundPreview();
        }
    }
    display(m_document.state());
}

// Ends an element or background drag as if the button had been released at the last known point,
// for callers that have no release event. Other gestures are left untouched.
void EditorView::finishPresentationDrag()
{
    // Read before the drag is finished, because the signals and calls in between could change the
    // grab; it is released only if the viewport held it.
    const bool grabbed = QWidget::mouseGrabber() == viewport();
    switch (m_dragMode) {
    case Mode::BackgroundMove:
        updateBackgroundMove(m_presentationDragLastPoint, true);
        if (grabbed)
            viewport()->releaseMouse();
        viewport()->setCursor(Qt::ArrowCursor);
        break;
    case Mode::ElementMove:
    case Mode::ElementResize:
        updateElementDrag(m_presentationDragLastPoint, true);
        if (grabbed)
            viewport()->releaseMouse();
        if (m_lastPointerPos)
            updateHover(*m_lastPointerPos);
        else
            viewport()->setCursor(Qt::ArrowCursor);
        break;
    default:
        return;
    }
    viewport()->update();
}

// Goes from viewport to scene to document coordinates without clamping, so a drag can continue
// outside the image; updateElementDrag does the limiting.
QPointF EditorView::elementPoint(const QPoint& viewportPoint) const
{
    const QPointF scenePoint = mapToScene(viewportPoint);
    return m_documentTransform.inverted().map(scenePoint);
}

bool EditorView::elementBodyContains(QPointF point, const QRectF& rect) const
{
    // The point arrives in document coordinates and is mapped back to the scene, so parts of the
    // element that lie outside the visible scene can't be grabbed.
    const QPointF scenePoint = m_documentTransform.map(point);
    if (!sceneRect().contains(scenePoint) || !rect.contains(point))
        return false;
    return m_presentation ? m_presentation->elementContains(point, rect) : true;
}

int EditorView::hitElementHandle(const QPoint& viewportPoint, const QRectF& rect) const
{
    // Corners are compared in viewport pixels, so the reach of 7 pixels each way stays the same at
    // every zoom level. Where small elements have overlapping handles, the lowest index wins.
    const QTransform toViewport = m_documentTransform * viewportTransform();
    const QList<QPointF> points = corners(rect);
    for (int i = 0; i < points.size(); ++i) {
        const QPointF v = toViewport.map(points.at(i));
        if (std::abs(v.x() - viewportPoint.x()) <= 7.0 && std::abs(v.y() - viewportPoint.y()) <= 7.0)
            return i;
    }
    return -1;
}

// Derives the new rectangle from the one at the press and keeps it inside the base image. A
// finished call ends the gesture with one signal: the final rectangle if anything changed, a
// cancellation if not.
void EditorView::updateElementDrag(const QPointF& point, bool finished)
{
    m_presentationDragLastPoint = point;
    const QImage& base = m_document.state().baseImage;
    const QRectF area(0.0, 0.0, base.width(), base.height());
    const QRectF start = m_elementDragStartRect;
    if (area.isEmpty() || start.isEmpty()) {
        // Nothing can move; a release must still end the gesture.
        if (finished) {
            m_dragMode = Mode::None;
            Q_EMIT presentationElementCancelled();
            viewport()->update();
        }
        return;
    }

    QRectF r = m_elementDragRect;
    if (m_dragMode == Mode::ElementMove) {
        // An element 300 wide in an image 1000 wide can have its left edge from 0 to 700. The
        // std::max calls pin an element larger than the image to the left or top edge, and keep
        // the clamp limits in order.
        const QPointF topLeft = start.topLeft() + (point - m_dragStartPoint);
        r = QRectF(QPointF(std::clamp(topLeft.x(), area.left(),
                                      std::max(area.left(), area.right() - start.width())),
                           std::clamp(topLeft.y(), area.top(),
                                      std::max(area.top(), area.bottom() - start.height()))),
                   start.size());
    } else {
        const int handle = std::clamp(m_activeHandle, 0, 3);
        const QPointF anchor = corners(start).at((handle + 2) % 4);
        const double aspect = start.width() / start.height();
        const bool right = handle == 1 || handle == 2;
        const bool top = handle == 0 || handle == 1;
        // Room is measured from the fixed corner to the image edge on the side of the handle. With
        // anchor (100, 100), handle 2, aspect 2 and an image of 1000 x 500, there is 900 across
        // and 400 down, so the largest width is min(900, 400 * 2) = 800.
        const double roomX = right ? area.right() - anchor.x() : anchor.x() - area.left();
        const double roomY = top ? anchor.y() - area.top() : area.bottom() - anchor.y();
        const double largest = std::min(roomX, roomY * aspect);
        // The lower limit is 16 units, but it gives way when there is less room than that, down to
        // 1.
        const double smallest = std::max(1.0, std::min(16.0, largest));
        // With less than one unit of room there is no valid size: keep the
        // rectangle as it is.
        if (largest >= smallest) {
            const double dx = point.x() - anchor.x();
            const double dy = point.y() - anchor.y();
            // The axis that asks for more decides: in the example above, a pointer at (300, 250)
            // gives max(200, 150 * 2) = 300, so 300 x 150. Distances are absolute, so crossing the
            // anchor doesn't flip the element.
            const double width
                = std::clamp(std::max(std::abs(dx), std::abs(dy) * aspect), smallest, largest);
            const double height = width / aspect;
            r = QRectF(right ? anchor.x() : anchor.x() - width, top ? anchor.y() - height : anchor.y(),
                       width, height);
        }
    }
    m_elementDragRect = r;

    // Once a change has been reported the flag stays set, so dragging back to the start still
    // sends the final rectangle; otherwise receivers would keep the last intermediate one.
    const bool changed = QLineF(r.topLeft(), start.topLeft()).length() > 0.5
        || std::abs(r.width() - start.width()) > 0.5 || std::abs(r.height() - start.height()) > 0.5
        || m_dragChanged;
    if (changed) {
        m_dragChanged = true;
        if (finished)
            m_dragMode = Mode::None;
        Q_EMIT presentationElementRectChanged(r, finished);
    } else if (finished) {
        m_dragMode = Mode::None;
        Q_EMIT presentationElementCancelled();
    }
    viewport()->update();
}

// Shifts the background by the distance from the press point, added to the offset at the press.
// Unfinished calls show a preview; the finished one applies the style for good.
void EditorView::updateBackgroundMove(const QPointF& scenePoint, bool finished)
{
    m_presentationDragLastPoint = scenePoint;
    BackgroundStyle style = m_backgroundDragStartStyle;
    // Example: a start offset of 10 moved by 25.6 gives 35.6, rounded to 36. NaN passes through
    // the clamp, so it is caught before lround and the start offset is kept.
    auto offset = [](double moved, int startOffset) {
        const double value = std::clamp(moved + startOffset, -32768.0, 32768.0);
        return std::isfinite(value) ? int(std::lround(value)) : startOffset;
    };
    style.offsetX = offset(scenePoint.x() - m_backgroundDragStartPoint.x(), style.offsetX);
    style.offsetY = offset(scenePoint.y() - m_backgroundDragStartPoint.y(), style.offsetY);
    m_dragChanged = style.offsetX != m_backgroundDragStartStyle.offsetX
        || style.offsetY != m_backgroundDragStartStyle.offsetY;

    if (!finished) {
        if (m_presentation) {
            m_presentation->applyBackground(style, false);
            refreshPreview();
        } else {
            previewBackground(style);
        }
        return;
    }

    m_dragMode = Mode::None;
    // When a presentation is present it owns the background, and the final flag tells it that the
    // drag is over; the document's own background isn't written.
    if (m_presentation) {
        m_presentation->applyBackground(style, true);
        refreshPreview();
        return;
    }
    // The preview is shut down before the document is written, so a late preview doesn't cover the
    // committed background.
    if (m_backgroundPreviewActive) {
        invalidateBackgroundPreview();
        queueBackgroundPreviewEnd();
    }
    m_document.setBackground(style);
}

} // namespace glimmora
