// Placing dimensions: orientation, snapping of the dimension line onto
// other dimensions, the label position, and the typed length that the
// document turns into the label (and, the first time, the scale).

#include "canvas/editorview.h"

#include "document/dimension.h"
#include "document/document.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimmora {

namespace {

// Viewport pixels within which the label snaps to the middle and the
// dimension line snaps onto another dimension's line.
constexpr double kSnapDistance = 8.0;
// Viewport pixels the pointer must travel along the line before the label
// leaves its automatic centre position.
constexpr double kLabelMoveThreshold = 2.0;

// Measures on screen, so the pixel thresholds feel the same at every zoom.
double viewportDistance(const QTransform& toViewport, QPointF a, QPointF b)
{
    return QLineF(toViewport.map(a), toViewport.map(b)).length();
}

// Where along the dimension line (0 first point, 1 second point) the label
// lies for a coordinate on the measured axis; with `snap` a label close to
// the middle of the line is put exactly in the middle.
double labelFractionAt(const Annotation& dimension, double coordinate, bool snap,
                       const QTransform& toViewport)
{
    if (dimension.points.size() != 3)
        return 0.5;
    const bool vertical = dimension.dimensionVertical;
    const QPointF first = dimension.points.at(0);
    const QPointF second = dimension.points.at(1);
    const QPointF offset = dimension.points.at(2);
    const double a = vertical ? first.y() : first.x();
    const double b = vertical ? second.y() : second.x();
    // Equal ends would divide by zero below.
    if (a == b)
        return 0.5;
    if (snap) {
        const double middle = (a + b) / 2;
        // Both points lie on the dimension line and differ only along it, so just the distance
        // along the line counts. With ends at 100 and 300, a label at 206 snaps to the middle at
        // 100 % zoom (6 pixels) but not at 200 % (12 pixels).
        const QPointF candidate = vertical ? QPointF(offset.x(), coordinate) : QPointF(coordinate, offset.y());
        const QPointF centre = vertical ? QPointF(offset.x(), middle) : QPointF(middle, offset.y());
        if (viewportDistance(toViewport, candidate, centre) <= kSnapDistance)
            return 0.5;
    }
    // Not limited to 0..1: a label may lie beyond the ends, as 350 between 100 and 300 gives 1.25.
    // Ends in reverse order work too, since both differences change sign.
    return (coordinate - a) / (b - a);
}

} // namespace

// Drives phases 1 to 3 of placing a dimension: the second measured point, then the dimension line,
// then the label. points holds the two measured points and a third one that fixes where the line
// lies.
void EditorView::updateDimensionPreview(QPointF q, Qt::KeyboardModifiers modifiers)
{
    QList<QPointF>& points = m_dimensionAnnotation.points;
    if (points.size() != 3)
        return;
    if (m_dimensionPhase == 1) {
        points[1] = q;
        viewport()->update();
        return;
    }
    if (m_dimensionPhase != 2 && m_dimensionPhase != 3)
        return;

    const QPointF p0 = points.at(0);
    const QPointF p1 = points.at(1);
    const QTransform m = m_documentTransform * viewportTransform();
    const bool snapping = !modifiers.testFlag(Qt::AltModifier);
    // Cleared on every move, so the guide shows only while the current position snaps.
    m_dimensionGuide.reset();

    if (m_dimensionPhase == 2) {
        bool vertical = false;
        // Points less than one unit apart on an axis leave nothing to measure along it, so the
        // other axis is taken. Otherwise the pointer decides by how it leaves the second point: 60
        // sideways and 20 down gives a vertical dimension beside the points. With the pointer
        // still on that point, the longer extent wins.
        if (std::abs(p1.x() - p0.x()) < 1.0)
            vertical = true;
        else if (std::abs(p1.y() - p0.y()) < 1.0)
            vertical = false;
        else if (q == p1)
            vertical = std::abs(p1.y() - p0.y()) > std::abs(p1.x() - p0.x());
        else
            vertical = std::abs(q.x() - p1.x()) > std::abs(q.y() - p1.y());
        m_dimensionAnnotation.dimensionVertical = vertical;

        double coordinate = vertical ? q.x() : q.y();
        if (snapping) {
            double best = std::numeric_limits<double>::infinity();
            // Only dimensions of the same orientation qualify, since only their lines run parallel
            // to this one.
            for (const Annotation& other : m_document.state().annotations) {
                if (other.kind != AnnotationKind::Dimension || other.points.size() != 3
                    || other.dimensionVertical != vertical)
                    continue;
                const double o = vertical ? other.points.at(2).x() : other.points.at(2).y();
                const QPointF level = vertical ? QPointF(o, q.y()) : QPointF(q.x(), o);
                const double distance = viewportDistance(m, q, level);
                // The nearest line within reach wins; at equal distance the later annotation does.
                if (distance > kSnapDistance || distance > best)
                    continue;
                best = distance;
                coordinate = o;
                const auto along = [vertical](QPointF point) { return vertical ? point.y() : point.x(); };
                // The guide spans the measured points of both dimensions, so it visibly joins
                // them: 100 to 300 here and 400 to 500 there give a guide from 100 to 500.
                const double low = std::min({along(p0), along(p1), along(other.points.at(0)),
                                             along(other.points.at(1))});
                const double high = std::max({along(p0), along(p1), along(other.points.at(0)),
                                              along(other.points.at(1))});
                m_dimensionGuide = vertical ? QLineF(o, low, o, high) : QLineF(low, o, high, o);
            }
        }
        // Only the coordinate across the line carries the placement; the other is simply midway
        // between the measured points.
        points[2] = vertical ? QPointF(coordinate, (p0.y() + p1.y()) / 2)
                             : QPointF((p0.x() + p1.x()) / 2, coordinate);
    } else {
        const bool vertical = m_dimensionAnnotation.dimensionVertical;
        const QPointF offset = points.at(2);
        const double coordinate = vertical ? q.y() : q.x();
        const QPointF pointer = vertical ? QPointF(offset.x(), q.y()) : QPointF(q.x(), offset.y());
        const QPointF press = vertical ? QPointF(offset.x(), m_dimensionPressPoint.y())
                                       : QPointF(m_dimensionPressPoint.x(), offset.y());
        // Pointer and press are projected onto the line first, so moving away from it does not
        // count. The flag stays set for the rest of the placement, even if the pointer returns.
        if (viewportDistance(m, pointer, press) >= kLabelMoveThreshold)
            m_dimensionLabelMoved = true;
        m_dimensionAnnotation.dimensionLabelFraction =
            m_dimensionLabelMoved ? labelFractionAt(m_dimensionAnnotation, coordinate, snapping, m) : 0.5;
    }
    prepareDimension(m_dimensionAnnotation, m_document.state());
    viewport()->update();
}

// Moves the label of an existing dimension. m_dragOriginal stays as the reference and only m_draft
// changes.
void EditorView::updateDimensionLabelDrag(QPointF q, Qt::KeyboardModifiers modifiers)
{
    if (m_dragOriginal.points.size() != 3)
        return;
    const QTransform m = m_documentTransform * viewportTransform();
    const bool vertical = m_dragOriginal.dimensionVertical;
    if (!m_dimensionLabelMoved) {
        // Below the system's drag distance the press still counts as a click. Once passed, the
        // threshold is not tested again.
        if (viewportDistance(m, m_dragStartPoint, q) < QApplication::startDragDistance())
            return;
        m_dimensionLabelMoved = true;
        viewport()->setCursor(vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    }
    const QPointF first = m_dragOriginal.points.at(0);
    const QPointF second = m_dragOriginal.points.at(1);
    const QPointF moved = constrained(q) - m_dragStartPoint;
    const double a = vertical ? first.y() : first.x();
    const double span = vertical ? second.y() - first.y() : second.x() - first.x();
    const double d = vertical ? moved.y() : moved.x();
    // Adds the pointer's travel to the label's old position, so the label does not jump to the
    // pointer. From 100 with span 200, fraction 0.5 and travel 30, the candidate is 230, which is
    // fraction 0.65.
    const double candidate = a + span * m_dragOriginal.dimensionLabelFraction + d;
    const double f = labelFractionAt(m_dragOriginal, candidate, !modifiers.testFlag(Qt::AltModifier), m);
    // While the label rests in the middle snap, moves end here without a new preview.
    if (f == m_draft.dimensionLabelFraction)
        return;
    m_draft.dimensionLabelFraction = f;
    prepareDimension(m_draft, m_document.state());
    m_dragChanged = f != m_dragOriginal.dimensionLabelFraction;
    preview();
}

void EditorView::beginDimensionInput(Annotation dimension, bool isNew)
{
    // One editor at a time; a further request is ignored until finishDimensionInput has cleared
    // the pointer.
    if (m_dimensionValueInput)
        return;
    // A new dimension is not in the document until finishDimensionInput adds it, so there is
    // nothing to select yet.
    setSelected(isNew ? QString() : dimension.id);
    m_outlinedId.clear();
    m_dimensionAnnotation = dimension;
    m_dimensionInputIsNew = isNew;
    m_dimensionPhase = 4;

    auto* input = new QLineEdit(viewport());
    input->setObjectName(QStringLiteral("dimensionValueInput"));
    const QString hint = tr("Maß eingeben, z. B. 2,24 m");
    input->setPlaceholderText(hint);
    input->setAccessibleName(hint);
    input->setMaxLength(128);
    if (!isNew)
        input->setText(dimension.text);
    // Must be set before the calls below: positionDimensionInput and the editingFinished handler
    // both work through this member.
    m_dimensionValueInput = input;

    input->installEventFilter(this);
    // Qt emits this on Return and also on loss of focus, so clicking elsewhere commits. The
    // comparison ignores an input that is already being closed.
    connect(input, &QLineEdit::editingFinished, &m_inlineEditorContext, [this, input] {
        if (m_dimensionValueInput == input)
            finishDimensionInput(true);
    });

    positionDimensionInput();
    input->show();
    input->setFocus(Qt::OtherFocusReason);
    input->selectAll();
    viewport()->update();
}

void EditorView::positionDimensionInput()
{
    QLineEdit* input = m_dimensionValueInput;
    if (!input)
        return;
    // The input is a child of the viewport, so the label's rectangle is taken from document to
    // viewport coordinates.
    const QRectF r = (m_documentTransform * viewportTransform()).mapRect(dimensionLabelRect(m_dimensionAnnotation));
    const int viewportWidth = viewport()->width();
    const int viewportHeight = viewport()->height();
    const int advance = input->fontMetrics().horizontalAdvance(input->placeholderText());
    // Wide enough for the hint or the label, but no wider than the viewport: a hint of 150 and a
    // label of 200 give 212, or 180 in a viewport of 180.
    const int w = std::min(std::max(advance + 20, int(std::round(r.width())) + 12), viewportWidth);
    const int h = input->sizeHint().height();
    int x = int(std::round(r.center().x() - w / 2.0));
    int y = int(std::round(r.center().y() - h / 2.0));
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not permit;
    // a viewport lower than the input yields y = 0.
    x = std::clamp(x, 0, std::max(0, viewportWidth - w));
    y = std::clamp(y, 0, std::max(0, viewportHeight - h));
    input->setGeometry(x, y, w, h);
}

bool EditorView::finishDimensionInput(bool commit)
{
    QLineEdit* input = m_dimensionValueInput;
    if (!input)
        return true;
    const QString typed = input->text().trimmed();
    const bool isNew = m_dimensionInputIsNew;
    // An existing label left as it was skips both validation and the document update. A new
    // dimension has no such shortcut, so committing it needs a valid length.
    const bool unchanged = !isNew && m_dimensionAnnotation.text == typed;
    const bool save = commit && !unchanged;
    if (save && !validDimensionInput(typed)) {
        const QString message = tr("Eine positive Länge eingeben, bei Bedarf mit Einheit.");
        input->setToolTip(message);
        QToolTip::showText(input->mapToGlobal(QPoint(0, input->height())), message, input);
        // The commit may have come from losing the focus, so it is fetched back for the
        // correction.
        input->setFocus(Qt::OtherFocusReason);
        return false;
    }

    // Cleared before the document call and the hiding below, either of which may lead to another
    // editingFinished; the handler then finds no match and does not commit twice.
    m_dimensionValueInput = nullptr;
    Annotation copy = m_dimensionAnnotation;
    if (save) {
        copy.dimensionInput = typed;
        const bool ok = isNew ? m_document.addAnnotation(copy) : m_document.updateAnnotation(copy.id, copy);
        if (!ok) {
            // The document refused the value: the editor takes its place again with the typed text
            // intact.
            m_dimensionValueInput = input;
            return false;
        }
    }

    input->removeEventFilter(this);
    input->setObjectName(QString());
    input->hide();
    // This may be running inside the input's own signal, so deletion has to wait for the event
    // loop.
    input->deleteLater();
    m_dimensionAnnotation = Annotation();
    m_dimensionGuide.reset();
    m_dimensionPhase = 0;
    // Uses the copy, because m_dimensionAnnotation has just been reset, and selects only if the
    // annotation can be found.
    if (save && isNew && annotation(copy.id))
        selectNewAnnotation(copy.id);
    viewport()->update();
    return true;
}

void EditorView::cancelDimension()
{
    if (m_dimensionPhase == 0)
        return;
    // Without an open editor this returns at once and resets nothing, so the lines below are what
    // ends phases 1 to 3.
    finishDimensionInput(false);
    m_dimensionAnnotation = Annotation();
    m_dimensionGuide.reset();
    m_dimensionPhase = 0;
    viewport()->update();
}

} // namespace glimmora
