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
    if (a == b)
        return 0.5;
    if (snap) {
        const double middle = (a + b) / 2;
        const QPointF candidate = vertical ? QPointF(offset.x(), coordinate) : QPointF(coordinate, offset.y());
        const QPointF centre = vertical ? QPointF(offset.x(), middle) : QPointF(middle, offset.y());
        if (viewportDistance(toViewport, candidate, centre) <= kSnapDistance)
            return 0.5;
    }
    return (coordinate - a) / (b - a);
}

} // namespace

void EditorView::updateDimensionPreview(QPointF q, Qt::KeyboardModifiers modifiers)
{
    QList<QPointF>& points = dimensionAnnotation.points;
    if (points.size() != 3)
        return;
    if (dimensionPhase == 1) {
        points[1] = q;
        viewport()->update();
        return;
    }
    if (dimensionPhase != 2 && dimensionPhase != 3)
        return;

    const QPointF p0 = points.at(0);
    const QPointF p1 = points.at(1);
    const QTransform m = documentTransform * viewportTransform();
    const bool snapping = !modifiers.testFlag(Qt::AltModifier);
    dimensionGuide.reset();

    if (dimensionPhase == 2) {
        bool vertical = false;
        if (std::abs(p1.x() - p0.x()) < 1.0)
            vertical = true;
        else if (std::abs(p1.y() - p0.y()) < 1.0)
            vertical = false;
        else if (q == p1)
            vertical = std::abs(p1.y() - p0.y()) > std::abs(p1.x() - p0.x());
        else
            vertical = std::abs(q.x() - p1.x()) > std::abs(q.y() - p1.y());
        dimensionAnnotation.dimensionVertical = vertical;

        double coordinate = vertical ? q.x() : q.y();
        if (snapping) {
            double best = std::numeric_limits<double>::infinity();
            for (const Annotation& other : document.state().annotations) {
                if (other.kind != AnnotationKind::Dimension || other.points.size() != 3
                    || other.dimensionVertical != vertical)
                    continue;
                const double o = vertical ? other.points.at(2).x() : other.points.at(2).y();
                const QPointF level = vertical ? QPointF(o, q.y()) : QPointF(q.x(), o);
                const double distance = viewportDistance(m, q, level);
                if (distance > kSnapDistance || distance > best)
                    continue;
                best = distance;
                coordinate = o;
                const auto along = [vertical](QPointF point) { return vertical ? point.y() : point.x(); };
                const double low = std::min({along(p0), along(p1), along(other.points.at(0)),
                                             along(other.points.at(1))});
                const double high = std::max({along(p0), along(p1), along(other.points.at(0)),
                                              along(other.points.at(1))});
                dimensionGuide = vertical ? QLineF(o, low, o, high) : QLineF(low, o, high, o);
            }
        }
        points[2] = vertical ? QPointF(coordinate, (p0.y() + p1.y()) / 2)
                             : QPointF((p0.x() + p1.x()) / 2, coordinate);
    } else {
        const bool vertical = dimensionAnnotation.dimensionVertical;
        const QPointF offset = points.at(2);
        const double coordinate = vertical ? q.y() : q.x();
        const QPointF pointer = vertical ? QPointF(offset.x(), q.y()) : QPointF(q.x(), offset.y());
        const QPointF press = vertical ? QPointF(offset.x(), dimensionPressPoint.y())
                                       : QPointF(dimensionPressPoint.x(), offset.y());
        if (viewportDistance(m, pointer, press) >= kLabelMoveThreshold)
            dimensionLabelMoved = true;
        dimensionAnnotation.dimensionLabelFraction =
            dimensionLabelMoved ? labelFractionAt(dimensionAnnotation, coordinate, snapping, m) : 0.5;
    }
    prepareDimension(dimensionAnnotation, document.state());
    viewport()->update();
}

void EditorView::updateDimensionLabelDrag(QPointF q, Qt::KeyboardModifiers modifiers)
{
    if (dragOriginal.points.size() != 3)
        return;
    const QTransform m = documentTransform * viewportTransform();
    const bool vertical = dragOriginal.dimensionVertical;
    if (!dimensionLabelMoved) {
        if (viewportDistance(m, dragStartPoint, q) < QApplication::startDragDistance())
            return;
        dimensionLabelMoved = true;
        viewport()->setCursor(vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    }
    const QPointF first = dragOriginal.points.at(0);
    const QPointF second = dragOriginal.points.at(1);
    const QPointF moved = constrained(q) - dragStartPoint;
    const double a = vertical ? first.y() : first.x();
    const double span = vertical ? second.y() - first.y() : second.x() - first.x();
    const double d = vertical ? moved.y() : moved.x();
    const double candidate = a + span * dragOriginal.dimensionLabelFraction + d;
    const double f = labelFractionAt(dragOriginal, candidate, !modifiers.testFlag(Qt::AltModifier), m);
    if (f == draft.dimensionLabelFraction)
        return;
    draft.dimensionLabelFraction = f;
    prepareDimension(draft, document.state());
    dragChanged = f != dragOriginal.dimensionLabelFraction;
    preview();
}

void EditorView::beginDimensionInput(Annotation dimension, bool isNew)
{
    if (dimensionValueInput)
        return;
    setSelected(isNew ? QString() : dimension.id);
    outlinedId.clear();
    dimensionAnnotation = dimension;
    dimensionInputIsNew = isNew;
    dimensionPhase = 4;

    auto* input = new QLineEdit(viewport());
    input->setObjectName(QStringLiteral("dimensionValueInput"));
    const QString hint = tr("Maß eingeben, z. B. 2,24 m");
    input->setPlaceholderText(hint);
    input->setAccessibleName(hint);
    input->setMaxLength(128);
    if (!isNew)
        input->setText(dimension.text);
    dimensionValueInput = input;

    input->installEventFilter(this);
    connect(input, &QLineEdit::editingFinished, &inlineEditorContext, [this, input] {
        if (dimensionValueInput == input)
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
    QLineEdit* input = dimensionValueInput;
    if (!input)
        return;
    const QRectF r = (documentTransform * viewportTransform()).mapRect(dimensionLabelRect(dimensionAnnotation));
    const int viewportWidth = viewport()->width();
    const int viewportHeight = viewport()->height();
    const int advance = input->fontMetrics().horizontalAdvance(input->placeholderText());
    const int w = std::min(std::max(advance + 20, int(std::round(r.width())) + 12), viewportWidth);
    const int h = input->sizeHint().height();
    int x = int(std::round(r.center().x() - w / 2.0));
    int y = int(std::round(r.center().y() - h / 2.0));
    x = std::clamp(x, 0, std::max(0, viewportWidth - w));
    y = std::clamp(y, 0, std::max(0, viewportHeight - h));
    input->setGeometry(x, y, w, h);
}

bool EditorView::finishDimensionInput(bool commit)
{
    QLineEdit* input = dimensionValueInput;
    if (!input)
        return true;
    const QString typed = input->text().trimmed();
    const bool isNew = dimensionInputIsNew;
    const bool unchanged = !isNew && dimensionAnnotation.text == typed;
    const bool save = commit && !unchanged;
    if (save && !validDimensionInput(typed)) {
        const QString message = tr("Eine positive Länge eingeben, bei Bedarf mit Einheit.");
        input->setToolTip(message);
        QToolTip::showText(input->mapToGlobal(QPoint(0, input->height())), message, input);
        input->setFocus(Qt::OtherFocusReason);
        return false;
    }

    dimensionValueInput = nullptr;
    Annotation copy = dimensionAnnotation;
    if (save) {
        copy.dimensionInput = typed;
        const bool ok = isNew ? document.addAnnotation(copy) : document.updateAnnotation(copy.id, copy);
        if (!ok) {
            dimensionValueInput = input;
            return false;
        }
    }

    input->removeEventFilter(this);
    input->setObjectName(QString());
    input->hide();
    input->deleteLater();
    dimensionAnnotation = Annotation();
    dimensionGuide.reset();
    dimensionPhase = 0;
    if (save && isNew && annotation(copy.id))
        selectNewAnnotation(copy.id);
    viewport()->update();
    return true;
}

void EditorView::cancelDimension()
{
    if (dimensionPhase == 0)
        return;
    finishDimensionInput(false);
    dimensionAnnotation = Annotation();
    dimensionGuide.reset();
    dimensionPhase = 0;
    viewport()->update();
}

} // namespace glimmora
