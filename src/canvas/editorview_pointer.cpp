// Pointer gestures of the editor canvas: one press enters a gesture, moves
// edit a private draft that the annotation preview shows, and the release
// commits it with exactly one document operation (none when nothing
// changed).

#include "canvas/editorview.h"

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

bool isLineKind(AnnotationKind kind)
{
    return kind == AnnotationKind::Arrow || kind == AnnotationKind::Line;
}

bool isAnnotationGesture(Mode mode)
{
    return mode == Mode::Create || mode == Mode::Move || mode == Mode::DimensionLabel
        || mode == Mode::Resize || mode == Mode::Rotate;
}

double signOf(double value)
{
    return value < 0.0 ? -1.0 : 1.0;
}

// Horizontal or vertical through `anchor`, whichever is nearer (horizontal
// on a tie).
QPointF axisSnapped(const QPointF& anchor, const QPointF& point)
{
    const double dx = point.x() - anchor.x();
    const double dy = point.y() - anchor.y();
    if (std::abs(dx) >= std::abs(dy))
        return QPointF(point.x(), anchor.y());
    return QPointF(anchor.x(), point.y());
}

// A rectangle of at least 1 x 1 from `anchor` towards `point`.
QRectF boxFrom(const QPointF& anchor, const QPointF& point)
{
    const double dx = point.x() - anchor.x();
    const double dy = point.y() - anchor.y();
    const double w = std::max(std::abs(dx), 1.0);
    const double h = std::max(std::abs(dy), 1.0);
    return QRectF(dx < 0.0 ? anchor.x() - w : anchor.x(), dy < 0.0 ? anchor.y() - h : anchor.y(),
                  w, h);
}

QList<QPointF> corners(const QRectF& r)
{
    return {r.topLeft(), QPointF(r.x() + r.width(), r.y()), r.bottomRight(),
            QPointF(r.x(), r.y() + r.height())};
}

void translateAnnotation(Annotation& a, const QPointF& delta)
{
    a.bounds.translate(delta);
    for (QPointF& p : a.points)
        p += delta;
}

} // namespace

void EditorView::beginAnnotationCreation()
{
    dragMode = Mode::Create;
    draft = toolStyle;
    draft.id = newId();
    draft.kind = kindForTool(tool);

    draft.dimensionStyle = 0;
    draft.dimensionShortWitnessLines = false;
    draft.dimensionLabelBackgroundEnabled = false;
    draft.dimensionLabelBackgroundColor = Qt::white;

    if (draft.kind != AnnotationKind::Arrow) {
        draft.doubleHeaded = false;
        draft.arrowHeadStyle = ArrowHeadStyle::Classic;
    }
    if (draft.kind != AnnotationKind::Rectangle && draft.kind != AnnotationKind::Ellipse)
        draft.shapeAppearance = ShapeAppearance::Automatic;
    if (draft.kind != AnnotationKind::Step)
        draft.stepAppearance = StepAppearance::Outlined;

    draft.bounds = QRectF(dragStartPoint, QSizeF(1.0, 1.0));
    draft.canvasOverlay = true;
    draft.points.clear();

    switch (draft.kind) {
    case AnnotationKind::Step: {
        qint64 next = 1;
        for (const Annotation& a : document.state().annotations) {
            if (a.kind == AnnotationKind::Step)
                next = std::max(next, std::min<qint64>(qint64(a.sequenceValue) + 1, 999'999));
        }
        draft.sequenceValue = int(next);
        const double d = stepDiameter;
        draft.bounds = QRectF(dragStartPoint.x() - d / 2.0, dragStartPoint.y() - d / 2.0, d, d);
        break;
    }
    case AnnotationKind::Arrow:
    case AnnotationKind::Line:
        draft.points = {dragStartPoint, dragStartPoint};
        break;
    case AnnotationKind::Highlight:
        draft.points = {dragStartPoint, dragStartPoint};
        if (draft.fill.alpha() == 0)
            draft.fill = draft.stroke;
        break;
    case AnnotationKind::Redaction:
        draft.fill = Qt::black;
        draft.opacity = 1.0;
        break;
    default:
        break;
    }
}

bool EditorView::beginPendingAnnotationDrag(const QPoint& viewportPoint)
{
    const QPoint travel = viewportPoint - pressPos;
    if (std::abs(travel.x()) + std::abs(travel.y()) < QApplication::startDragDistance())
        return false;
    pendingAnnotationId.clear();
    setSelected(QString());
    beginAnnotationCreation();
    return true;
}

QPointF EditorView::constrained(const QPointF& point) const
{
    const QRectF r = canvasRect();
    return QPointF(std::clamp(point.x(), r.left(), std::max(r.left(), r.left() + r.width())),
                   std::clamp(point.y(), r.top(), std::max(r.top(), r.top() + r.height())));
}

void EditorView::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = roundedPoint(e->position());
    lastPointerPos = pos;

    if (dimensionValueInput && !finishDimensionInput(true)) {
        e->accept();
        return;
    }

    if (textItem) {
        if (textItem->sceneBoundingRect().contains(mapToScene(pos))) {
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

    if (e->button() == Qt::MiddleButton || (e->button() == Qt::LeftButton && spacePanHeld)) {
        if (tool == Tool::select || inVideoMode())
            beginPan(e);
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton || document.state().baseImage.isNull()) {
        QGraphicsView::mousePressEvent(e);
        return;
    }
    setFocus(Qt::OtherFocusReason);
    e->accept();
    const QPointF p = documentPoint(pos);

    if (pressDimension(p, e->modifiers()) || pressCrop(pos, p) || pressPresentationElement(pos, p))
        return;
    if (pressAnnotation(pos, p) || tool != Tool::select)
        return;
    pressBackground(e, pos, p);
}

void EditorView::pressColorPick(Qt::MouseButton button, const QPoint& pos)
{
    colorPickPressed = true;
    if (button == Qt::RightButton) {
        cancelColorPick();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    const QPointF s = mapToScene(pos);
    const QRectF r = colorPickImageRect;
    if (!(s.x() >= r.left() && s.x() < r.right() && s.y() >= r.top() && s.y() < r.bottom()))
        return;
    const int w = colorPickImage.width();
    const int h = colorPickImage.height();
    const int column = std::clamp(int(std::floor(w * (s.x() - r.left()) / r.width())), 0, w - 1);
    const int row = std::clamp(int(std::floor(h * (s.y() - r.top()) / r.height())), 0, h - 1);
    const QColor color = colorPickImage.pixelColor(column, row);
    colorPickImage = QImage();
    colorPickImageRect = QRectF(0.0, 0.0, 0.0, 0.0);
    display(document.state());
    updateHover(pos);
    Q_EMIT colorPicked(color);
}

bool EditorView::pressDimension(const QPointF& p, Qt::KeyboardModifiers modifiers)
{
    if (inVideoMode() || (tool != Tool::select && tool != Tool::dimension)
        || !canvasRect().contains(p))
        return false;

    if (dimensionPhase == 0) {
        const Annotation* hit = annotation(hitAnnotation(p));
        if (hit && hit->kind == AnnotationKind::Dimension && dimensionLabelRect(*hit).contains(p)) {
            dragOriginal = draft = *hit;
            setSelected(hit->id);
            dragMode = Mode::DimensionLabel;
            dimensionLabelMoved = false;
            dragChanged = false;
            dragStartPoint = p;
            return true;
        }
    }
    if (tool != Tool::dimension)
        return false;

    switch (dimensionPhase) {
    case 0:
        setSelected(QString());
        outlinedId.clear();
        dimensionAnnotation = toolStyle;
        dimensionAnnotation.kind = AnnotationKind::Dimension;
        dimensionAnnotation.id = newId();
        dimensionAnnotation.canvasOverlay = true;
        dimensionAnnotation.curvedArrow = false;
        dimensionAnnotation.arrowHeadStyle = ArrowHeadStyle::Classic;
        dimensionAnnotation.doubleHeaded = false;
        dimensionAnnotation.stepAppearance = StepAppearance::Outlined;
        dimensionAnnotation.shapeAppearance = ShapeAppearance::Automatic;
        dimensionAnnotation.points = {p, p, p};
        dimensionInputIsNew = true;
        dimensionLabelMoved = false;
        dimensionPhase = 1;
        viewport()->update();
        break;
    case 1:
        if (QLineF(dimensionAnnotation.points.at(0), p).length() >= 1.0) {
            dimensionAnnotation.points[1] = p;
            dimensionPhase = 2;
            updateDimensionPreview(p, modifiers);
        }
        break;
    case 2:
        updateDimensionPreview(p, modifiers);
        dimensionPressPoint = p;
        dimensionLabelMoved = false;
        dimensionPhase = 3;
        break;
    case 3:
        updateDimensionPreview(p, modifiers);
        if (!(document.state().unitsPerPixel > 0.0)) {
            beginDimensionInput(dimensionAnnotation, true);
        } else {
            const Annotation placed = dimensionAnnotation;
            // A successful add ends the placement through the refresh that
            // follows the document change; a refused one keeps it open.
            if (document.addAnnotation(placed))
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
    if (tool != Tool::crop || !cropRect.isValid())
        return false;
    activeHandle = hitCropHandle(pos);
    if (activeHandle == -1 && !canvasRect().contains(p))
        return true;
    dragStartPoint = constrained(p);
    dragChanged = false;
    cropDragStartRect = cropRect;
    const QRectF crop(cropRect.x(), cropRect.y(), cropRect.width(), cropRect.height());
    if (activeHandle >= 0) {
        dragMode = Mode::CropResize;
    } else if (crop.contains(p) && cropRect != document.state().baseImage.rect()) {
        dragMode = Mode::CropMove;
        viewport()->setCursor(Qt::ClosedHandCursor);
    } else {
        dragMode = Mode::CropNew;
    }
    return true;
}

bool EditorView::pressPresentationElement(const QPoint& pos, const QPointF& p)
{
    if (!canHoverPresentationElement())
        return false;
    QRectF r = presentationElementRectHook();
    const bool priority = presentationElementPriorityHook && presentationElementPriorityHook();
    const QPointF element = elementPoint(pos);
    if (!(r.width() > 0.0 && r.height() > 0.0))
        return false;
    int handle = presentationElementHovered ? hitElementHandle(pos, r) : -1;
    if (handle < 0
        && !(elementBodyContains(element, r) && (priority || hitAnnotation(p).isEmpty())))
        return false;

    setSelected(QString());
    Q_EMIT presentationElementSelected();
    presentationDragLastPoint = dragStartPoint = element;
    const QRectF scene = sceneRect();
    if (presentationMode && (r.width() > scene.width() || r.height() > scene.height())
        && scene.width() > 0.0 && scene.height() > 0.0) {
        // An element larger than the composition first shrinks into it.
        const double s = std::min(scene.height() / r.height(), scene.width() / r.width());
        const QPointF centre = r.center();
        r.setSize(r.size() * s);
        r.moveCenter(centre);
        r.moveTopLeft(QPointF(
            std::clamp(r.left(), scene.left(), std::max(scene.left(), scene.right() - r.width())),
            std::clamp(r.top(), scene.top(), std::max(scene.top(), scene.bottom() - r.height()))));
    }
    activeHandle = handle;
    presentationElementHovered = true;
    dragChanged = false;
    elementDragStartRect = elementDragRect = r;
    if (handle < 0) {
        dragMode = Mode::ElementMove;
        viewport()->setCursor(Qt::ClosedHandCursor);
    } else {
        dragMode = Mode::ElementResize;
        viewport()->setCursor(handle % 2 == 0 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    }
    viewport()->update();
    return true;
}

bool EditorView::pressAnnotation(const QPoint& pos, const QPointF& p)
{
    const Annotation* previous = outlined();
    const QString previousId = previous ? previous->id : QString();
    if (!canvasRect().contains(p) && hitHandle(pos, previous) == -1) {
        // A handle that sticks out of the canvas can still be grabbed.
        updateHover(pos);
        setSelected(QString());
        return true;
    }
    dragChanged = false;
    dragStartPoint = dragLastPoint = dragPointerPoint = p;

    if (tool == Tool::crop) {
        outlinedId.clear();
        dragMode = Mode::CropNew;
        return true;
    }

    hoverSuppressedId.clear();
    updateHover(pos);
    const Annotation* outlinedNow = outlined();
    std::optional<Annotation> target;
    if (outlinedNow)
        target = *outlinedNow;
    const int handle = hitHandle(pos, outlinedNow);
    const bool grips = canUseGrips(outlinedNow);

    enum class Outcome { Clear, Move, Handle, Pending };
    Outcome outcome = Outcome::Clear;
    if (target) {
        const QString hit = hitAnnotation(p);
        const bool kindMatch = tool == Tool::select || target->kind == kindForTool(tool);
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
        const Annotation* selected = annotation(selectedId);
        if (!selected)
            return true;
        dragOriginal = draft = *selected;
        if (outcome == Outcome::Move) {
            activeHandle = -1;
            dragMode = Mode::Move;
        } else {
            activeHandle = handle;
            dragMode = handle == 100 ? Mode::Rotate : Mode::Resize;
        }
        return true;
    }
    case Outcome::Pending:
        pendingAnnotationId = target->id;
        pressPos = pos;
        dragMode = Mode::Pending;
        return true;
    case Outcome::Clear:
        break;
    }
    setSelected(QString());
    if (tool != Tool::select)
        beginAnnotationCreation();
    return false;
}

void EditorView::pressBackground(QMouseEvent* e, const QPoint& pos, const QPointF& p)
{
    const DocumentState& state = document.state();
    const BackgroundStyle style
        = presentationBackgroundHook ? presentationBackgroundHook() : state.background;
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
    backgroundDragStartStyle = style;
    backgroundDragStartPoint = presentationDragLastPoint = mapToScene(pos);
    viewport()->setCursor(Qt::ClosedHandCursor);
    dragMode = Mode::BackgroundMove;
}

void EditorView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = roundedPoint(e->position());
    lastPointerPos = pos;

    if (textItem) {
        QGraphicsView::mouseMoveEvent(e);
        return;
    }
    e->accept();
    if (colorPickActive()) {
        viewport()->setCursor(Qt::CrossCursor);
        return;
    }
    switch (dragMode) {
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
    if (tool == Tool::dimension && dragMode == Mode::None) {
        updateDimensionPreview(constrained(documentPoint(pos)), e->modifiers());
        if (dimensionPhase == 0)
            updateHover(pos);
        return;
    }
    switch (dragMode) {
    case Mode::ElementMove:
    case Mode::ElementResize:
        updateElementDrag(elementPoint(pos), false);
        return;
    case Mode::Pan:
        updatePan(e);
        return;
    case Mode::Pending:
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

void EditorView::updateDrag(const QPointF& point, Qt::KeyboardModifiers modifiers)
{
    if (dragMode == Mode::DimensionLabel) {
        updateDimensionLabelDrag(point, modifiers);
        return;
    }
    if (dragMode != Mode::Create && dragMode != Mode::Move && dragMode != Mode::Resize
        && dragMode != Mode::Rotate)
        return;

    dragPointerPoint = dragLastPoint = point;
    QPointF start = dragStartPoint;
    if (dragMode == Mode::Resize) {
        const QTransform unrotate = annotationTransform(dragOriginal).inverted();
        dragLastPoint = unrotate.map(dragLastPoint);
        start = unrotate.map(start);
    }

    const AnnotationKind kind = dragMode == Mode::Create ? draft.kind : dragOriginal.kind;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    QPointF anchor = start;
    if (dragMode == Mode::Resize && !isLineKind(kind))
        anchor = corners(dragOriginal.bounds).at((std::max(activeHandle, 0) + 2) % 4);

    if (shift) {
        if (dragMode == Mode::Create
            && (isLineKind(kind) || kind == AnnotationKind::Highlight)) {
            dragLastPoint = axisSnapped(start, dragLastPoint);
        } else if (dragMode == Mode::Resize && isLineKind(kind) && dragOriginal.points.size() >= 2
                   && (activeHandle == 0 || activeHandle == 1)) {
            const QList<QPointF>& pts = dragOriginal.points;
            const bool curved = kind == AnnotationKind::Arrow && dragOriginal.curvedArrow
                && pts.size() >= 3;
            const QPointF other = activeHandle == 1 ? pts.first() : (curved ? pts.at(1) : pts.last());
            dragLastPoint = axisSnapped(other, dragLastPoint);
        } else if ((dragMode == Mode::Create || dragMode == Mode::Resize)
                   && (kind == AnnotationKind::Rectangle || kind == AnnotationKind::Ellipse)) {
            const double dx = dragLastPoint.x() - anchor.x();
            const double dy = dragLastPoint.y() - anchor.y();
            const double side = std::max(std::abs(dx), std::abs(dy));
            dragLastPoint = anchor + QPointF(signOf(dx) * side, signOf(dy) * side);
        } else if (dragMode == Mode::Resize && kind == AnnotationKind::Image
                   && dragOriginal.bounds.height() > 0.0 && dragOriginal.bounds.width() > 0.0) {
            const double ratio = dragOriginal.bounds.width() / dragOriginal.bounds.height();
            const double dx = dragLastPoint.x() - anchor.x();
            const double dy = dragLastPoint.y() - anchor.y();
            const double width = std::max({std::abs(dy) * ratio, std::abs(dx), 1.0});
            dragLastPoint = anchor + QPointF(signOf(dx) * width, signOf(dy) * width / ratio);
        }
    }

    const bool changedBefore = dragChanged;
    dragChanged = QLineF(start, dragLastPoint).length() > 0.5;

    switch (dragMode) {
    case Mode::Rotate: {
        const QPointF c = dragOriginal.bounds.center();
        if (QLineF(c, point).length() < 2.0) {
            dragChanged = changedBefore;
            return;
        }
        double angle = (std::atan2(point.y() - c.y(), point.x() - c.x())
                        - std::atan2(dragStartPoint.y() - c.y(), dragStartPoint.x() - c.x()))
                * 180.0 / M_PI
            + dragOriginal.rotationDegrees + 720.0;
        angle = std::fmod(angle, 360.0);
        const double snapped = std::round(angle / 45.0) * 45.0;
        if (std::abs(angle - snapped) <= 4.0)
            angle = std::fmod(snapped, 360.0);
        if (angle < 0.0 || angle >= 360.0)
            angle = 0.0;
        draft = dragOriginal;
        draft.rotationDegrees = angle;
        draft.canvasOverlay = true;
        dragChanged = std::abs(angle - dragOriginal.rotationDegrees) > 0.0001;
        break;
    }
    case Mode::Move:
        draft = dragOriginal;
        draft.canvasOverlay = true;
        translateAnnotation(draft, dragLastPoint - dragStartPoint);
        break;
    case Mode::Resize:
        draft = dragOriginal;
        if (!isLineKind(kind)) {
            draft.canvasOverlay = true;
            const QPointF delta = dragLastPoint - anchor;
            if (kind == AnnotationKind::Step) {
                const double side
                    = std::clamp(std::max(std::abs(delta.x()), std::abs(delta.y())), 1.0, 32768.0);
                draft.bounds = boxFrom(anchor, anchor + QPointF(signOf(delta.x()) * side,
                                                                signOf(delta.y()) * side));
                if (dragOriginal.bounds.width() > 0.0)
                    draft.fontSize = std::clamp(
                        side * dragOriginal.fontSize / dragOriginal.bounds.width(), 1.0, 2048.0);
            } else {
                draft.bounds = boxFrom(anchor, dragLastPoint);
            }
            if (kind == AnnotationKind::Highlight && !draft.points.isEmpty()) {
                const QRectF& from = dragOriginal.bounds;
                const QRectF& to = draft.bounds;
                const double sx = from.width() > 0.0 ? to.width() / from.width() : 1.0;
                const double sy = from.height() > 0.0 ? to.height() / from.height() : 1.0;
                for (QPointF& p : draft.points)
                    p = QPointF((p.x() - from.x()) * sx + to.x(), (p.y() - from.y()) * sy + to.y());
            }
        } else if (draft.points.size() >= 2) {
            QList<QPointF>& pts = draft.points;
            const bool curved = kind == AnnotationKind::Arrow && draft.curvedArrow && pts.size() >= 3;
            if (activeHandle == 0) {
                pts[0] = dragLastPoint;
            } else if (activeHandle == 1) {
                pts[curved ? 1 : pts.size() - 1] = dragLastPoint;
            } else if (activeHandle == 2 && kind == AnnotationKind::Arrow) {
                const QPointF first = pts.at(0);
                const QPointF second = curved ? pts.at(1) : pts.last();
                const QPointF control = 2.0 * dragLastPoint - (first + second) / 2.0;
                pts = {first, second, control};
                draft.curvedArrow = true;
            }
            draft.bounds = lineBounds(pts);
        }
        if (draft.rotationDegrees != 0.0) {
            const QPointF c = draft.bounds.center();
            translateAnnotation(draft, annotationTransform(dragOriginal).map(c) - c);
        }
        break;
    case Mode::Create:
        if (draft.kind == AnnotationKind::Step)
            break;
        draft.bounds = QRectF(dragStartPoint, dragLastPoint).normalized();
        if (isLineKind(draft.kind)) {
            draft.points = {dragStartPoint, dragLastPoint};
            draft.bounds = lineBounds(draft.points);
        } else if (draft.kind == AnnotationKind::Highlight) {
            if (shift) {
                draft.points = {dragStartPoint, dragLastPoint};
            } else if (draft.points.isEmpty()) {
                draft.points = {dragStartPoint, dragLastPoint};
            } else if (QLineF(draft.points.last(), dragLastPoint).length() >= 0.5) {
                const bool initial = draft.points.size() == 2
                    && draft.points.at(0) == draft.points.at(1);
                if (initial)
                    draft.points[1] = dragLastPoint;
                else
                    draft.points.append(dragLastPoint);
            }
            draft.bounds = lineBounds(draft.points);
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
    lastPointerPos = pos;

    if (textItem) {
        QGraphicsView::mouseReleaseEvent(e);
        return;
    }
    if ((tool == Tool::dimension && dragMode == Mode::None) || dimensionValueInput
        || colorPickActive() || colorPickPressed) {
        colorPickPressed = false;
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        if (dragMode == Mode::Pan) {
            if (e->button() == panButton)
                endPan();
            e->accept();
            return;
        }
        QGraphicsView::mouseReleaseEvent(e);
        return;
    }

    e->accept();
    switch (dragMode) {
    case Mode::CropNew:
    case Mode::CropMove:
    case Mode::CropResize:
        updateCropDrag(documentPoint(pos));
        dragMode = Mode::None;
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
        if (panButton == Qt::LeftButton)
            endPan();
        return;
    case Mode::None:
        QGraphicsView::mouseReleaseEvent(e);
        return;
    case Mode::Pending:
        if (!beginPendingAnnotationDrag(pos)) {
            const QString id = pendingAnnotationId;
            pendingAnnotationId.clear();
            dragMode = Mode::None;
            if (viewport()->rect().contains(pos) && canvasRect().contains(documentPoint(pos))
                && annotation(id) && (!annotationVisibleHook || annotationVisibleHook(id)))
                setSelected(id);
            updateHover(pos);
            return;
        }
        break;
    default:
        break;
    }
    if (!isAnnotationGesture(dragMode))
        return;

    const Mode mode = dragMode;
    const QPointF p = documentPoint(pos);
    updateDrag(p, e->modifiers());
    dragMode = Mode::None;
    invalidateAnnotationPreview();

    auto commitUpdate = [this, mode] {
        if (!dragChanged) {
            refresh();
            return;
        }
        const Annotation edited = draft;
        if (!document.updateAnnotation(edited.id, edited)) {
            refresh();
            return;
        }
        if (mode == Mode::Resize && edited.kind == AnnotationKind::Step)
            Q_EMIT stepResized(std::min(edited.bounds.width(), edited.bounds.height()),
                             edited.fontSize);
    };

    switch (mode) {
    case Mode::DimensionLabel:
        if (dimensionLabelMoved)
            commitUpdate();
        else if (dimensionLabelRect(dragOriginal).contains(p))
            beginDimensionInput(dragOriginal, false);
        break;
    case Mode::Create: {
        const Annotation created = draft;
        if (tool == Tool::text) {
            beginTextEdit(created, true);
        } else if (!dragChanged && tool != Tool::step) {
            refresh();
        } else if (created.bounds.width() >= 1.0 && created.bounds.height() >= 1.0) {
            if (document.addAnnotation(created))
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
    if (dimensionValueInput || (tool == Tool::dimension && dimensionPhase != 0)) {
        mousePressEvent(e);
        return;
    }
    if (textItem) {
        QGraphicsView::mouseDoubleClickEvent(e);
        return;
    }
    if (colorPickActive() || colorPickPressed || backgroundPreviewBusy()) {
        colorPickPressed = false;
        e->accept();
        return;
    }
    const QPoint pos = roundedPoint(e->position());
    const QPointF p = documentPoint(pos);
    if (e->button() == Qt::LeftButton && tool != Tool::crop && !spacePanHeld
        && !document.state().baseImage.isNull() && canvasRect().contains(p)) {
        cancelDrag();
        const Annotation* hit = annotation(hitAnnotation(p));
        if (hit) {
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

void EditorView::cancelDrag()
{
    if (dimensionPhase != 0)
        cancelDimension();
    if (dragMode == Mode::None)
        return;
    if (dragMode == Mode::Pan) {
        endPan();
        return;
    }
    const Mode mode = dragMode;
    dragMode = Mode::None;
    pendingAnnotationId.clear();
    invalidateAnnotationPreview();
    if (mode == Mode::ElementMove || mode == Mode::ElementResize)
        Q_EMIT presentationElementCancelled();
    if (mode == Mode::BackgroundMove) {
        if (inVideoMode()) {
            if (presentationDragCancelledHook)
                presentationDragCancelledHook();
        } else {
            invalidateBackgroundPreview();
        }
    }
    display(document.state());
}

void EditorView::finishPresentationDrag()
{
    const bool grabbed = QWidget::mouseGrabber() == viewport();
    switch (dragMode) {
    case Mode::BackgroundMove:
        updateBackgroundMove(presentationDragLastPoint, true);
        if (grabbed)
            viewport()->releaseMouse();
        viewport()->setCursor(Qt::ArrowCursor);
        break;
    case Mode::ElementMove:
    case Mode::ElementResize:
        updateElementDrag(presentationDragLastPoint, true);
        if (grabbed)
            viewport()->releaseMouse();
        if (lastPointerPos)
            updateHover(*lastPointerPos);
        else
            viewport()->setCursor(Qt::ArrowCursor);
        break;
    default:
        return;
    }
    viewport()->update();
}

QPointF EditorView::elementPoint(const QPoint& viewportPoint) const
{
    const QPointF scenePoint = mapToScene(viewportPoint);
    return presentationMode ? scenePoint : documentTransform.inverted().map(scenePoint);
}

bool EditorView::elementBodyContains(QPointF point, const QRectF& rect) const
{
    const QPointF scenePoint = presentationMode ? point : documentTransform.map(point);
    if (!sceneRect().contains(scenePoint) || !rect.contains(point))
        return false;
    return presentationElementContainsHook ? presentationElementContainsHook(point, rect) : true;
}

int EditorView::hitElementHandle(const QPoint& viewportPoint, const QRectF& rect) const
{
    const QTransform toViewport
        = (presentationMode ? QTransform() : documentTransform) * viewportTransform();
    const QList<QPointF> points = corners(rect);
    for (int i = 0; i < points.size(); ++i) {
        const QPointF v = toViewport.map(points.at(i));
        if (std::abs(v.x() - viewportPoint.x()) <= 7.0 && std::abs(v.y() - viewportPoint.y()) <= 7.0)
            return i;
    }
    return -1;
}

void EditorView::updateElementDrag(const QPointF& point, bool finished)
{
    presentationDragLastPoint = point;
    const QImage& base = document.state().baseImage;
    const QRectF area = presentationMode ? sceneRect() : QRectF(0.0, 0.0, base.width(), base.height());
    const QRectF start = elementDragStartRect;
    if (area.isEmpty() || start.isEmpty()) {
        // Nothing can move; a release must still end the gesture.
        if (finished) {
            dragMode = Mode::None;
            Q_EMIT presentationElementCancelled();
            viewport()->update();
        }
        return;
    }

    QRectF r = elementDragRect;
    if (dragMode == Mode::ElementMove) {
        const QPointF topLeft = start.topLeft() + (point - dragStartPoint);
        r = QRectF(QPointF(std::clamp(topLeft.x(), area.left(),
                                      std::max(area.left(), area.right() - start.width())),
                           std::clamp(topLeft.y(), area.top(),
                                      std::max(area.top(), area.bottom() - start.height()))),
                   start.size());
    } else {
        const int handle = std::clamp(activeHandle, 0, 3);
        const QPointF anchor = corners(start).at((handle + 2) % 4);
        const double aspect = start.width() / start.height();
        const bool right = handle == 1 || handle == 2;
        const bool top = handle == 0 || handle == 1;
        const double roomX = right ? area.right() - anchor.x() : anchor.x() - area.left();
        const double roomY = top ? anchor.y() - area.top() : area.bottom() - anchor.y();
        const double largest = std::min(roomX, roomY * aspect);
        const double smallest = std::max(1.0, std::min(16.0, largest));
        // With less than one unit of room there is no valid size: keep the
        // rectangle as it is.
        if (largest >= smallest) {
            const double dx = point.x() - anchor.x();
            const double dy = point.y() - anchor.y();
            const double width
                = std::clamp(std::max(std::abs(dx), std::abs(dy) * aspect), smallest, largest);
            const double height = width / aspect;
            r = QRectF(right ? anchor.x() : anchor.x() - width, top ? anchor.y() - height : anchor.y(),
                       width, height);
        }
    }
    elementDragRect = r;

    const bool changed = QLineF(r.topLeft(), start.topLeft()).length() > 0.5
        || std::abs(r.width() - start.width()) > 0.5 || std::abs(r.height() - start.height()) > 0.5
        || dragChanged;
    if (changed) {
        dragChanged = true;
        if (finished)
            dragMode = Mode::None;
        Q_EMIT presentationElementRectChanged(r, finished);
    } else if (finished) {
        dragMode = Mode::None;
        Q_EMIT presentationElementCancelled();
    }
    viewport()->update();
}

void EditorView::updateBackgroundMove(const QPointF& scenePoint, bool finished)
{
    presentationDragLastPoint = scenePoint;
    BackgroundStyle style = backgroundDragStartStyle;
    auto offset = [](double moved, int startOffset) {
        const double value = std::clamp(moved + startOffset, -32768.0, 32768.0);
        return std::isfinite(value) ? int(std::lround(value)) : startOffset;
    };
    style.offsetX = offset(scenePoint.x() - backgroundDragStartPoint.x(), style.offsetX);
    style.offsetY = offset(scenePoint.y() - backgroundDragStartPoint.y(), style.offsetY);
    dragChanged = style.offsetX != backgroundDragStartStyle.offsetX
        || style.offsetY != backgroundDragStartStyle.offsetY;

    if (!finished) {
        if (applyPresentationBackgroundHook) {
            applyPresentationBackgroundHook(style, false);
            refreshPreview();
        } else {
            previewBackground(style);
        }
        return;
    }

    dragMode = Mode::None;
    if (applyPresentationBackgroundHook) {
        applyPresentationBackgroundHook(style, true);
        refreshPreview();
        return;
    }
    if (backgroundPreviewActive) {
        invalidateBackgroundPreview();
        queueBackgroundPreviewEnd();
    }
    document.setBackground(style);
}

} // namespace glimmora
