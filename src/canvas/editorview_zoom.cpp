// Zoom, pan and colour pick of the canvas. The zoom is the view's own
// uniform scale; owners see it as a preference (mode and factor) that the
// view publishes after every change.

#include "canvas/editorview.h"
#include "canvas/canvaspresentation.h"
#include "canvas/pictureitem_p.h"

#include "document/document.h"
#include "document/render.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace glimmora {

namespace {

// Changes the view's scale and scroll position, and swaps in a still picture for a colour pick.
// fitDocument, actualSize, setZoomPreference and wheelEvent set the scale first and then call
// publishZoomPreference, which stores mode and factor and signals a change of either. A pan runs
// from beginPan through updatePan to endPan, with m_dragMode at Pan meanwhile. startColorPick
// replaces the canvas picture, scene rectangle and document transform, and cancelColorPick hands
// the canvas back to display().
constexpr double kMinCustomZoom = 0.02;
constexpr double kMaxCustomZoom = 20.0;
// Factor for one wheel step: two steps in from 1.0 give 1.5625.
constexpr double kWheelStep = 1.25;
constexpr double kMaxWheelScale = 16.0;

QPoint roundedPoint(QPointF point)
{
    // Limited before the cast, because converting a double outside the range of int is undefined.
    const auto clampRound = [](double value) {
        return int(std::clamp(std::round(value), double(INT_MIN), double(INT_MAX)));
    };
    return {clampRound(point.x()), clampRound(point.y())};
}

} // namespace

// An unknown mode, or a custom factor that is not finite or lies outside 0.02 to 20, leaves the
// zoom as it is and signals nothing.
void EditorView::setZoomPreference(const QString& mode, double factor)
{
    if (mode == QLatin1String("fit")) {
        fitDocument();
    } else if (mode == QLatin1String("actual")) {
        actualSize();
    } else if (mode == QLatin1String("custom") && std::isfinite(factor) && factor >= kMinCustomZoom
               && factor <= kMaxCustomZoom) {
        m_actualSizeActive = false;
        setTransform(QTransform::fromScale(factor, factor));
        publishZoomPreference(QStringLiteral("custom"));
    }
}

void EditorView::publishZoomPreference(const QString& mode)
{
    positionDimensionInput();
    const double scale = transform().m11();
    // In device pixels: a scale of 0.5 at a pixel ratio of 2 is reported as 1.0. It is sent even
    // if the preference stays the same, since a new fit can change the scale without changing the
    // mode.
    Q_EMIT displayedZoomChanged(scale * viewport()->devicePixelRatioF());
    // The pointer now lies over another spot of the scene, though it has not moved.
    if (m_lastPointerPos && m_dragMode == glimmora::DragMode::None && !m_textItem)
        updateHover(*m_lastPointerPos);
    // Outside custom mode the factor is a fixed 1.0, so fitting again at another scale does not
    // count as a new preference.
    const double factor = mode == QLatin1String("custom") ? scale : 1.0;
    if (mode == m_zoomMode && qFuzzyCompare(factor, m_zoomFactor))
        return;
    m_zoomMode = mode;
    m_zoomFactor = factor;
    Q_EMIT zoomPreferenceChanged(m_zoomMode, m_zoomFactor);
}

void EditorView::fitDocument()
{
    m_actualSizeActive = false;
    if (!m_document.state().baseImage.isNull()) {
        const QRectF r = sceneRect();
        double margin = 0.0;
        if (m_tool == Tool::crop && m_cropRect.isValid())
            margin = 0.06 * std::max(r.width(), r.height());
        fitInView(r.adjusted(-margin, -margin, margin, margin), Qt::KeepAspectRatio);
    }
    publishZoomPreference(QStringLiteral("fit"));
}

void EditorView::actualSize()
{
    m_actualSizeActive = true;
    const double ratio = viewport()->devicePixelRatioF();
    // Undoes the pixel ratio, so that one scene unit covers one device pixel: at a ratio of 2 the
    // scale is 0.5.
    setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    publishZoomPreference(QStringLiteral("actual"));
}

void EditorView::leaveActualSize()
{
    m_actualSizeActive = false;
}

// Measured on the viewport's maximum size, so scroll bars that come and go do not change the
// result. With room for 804 by 604, a scene of 1600 by 600 gives min(600/600, 800/1600) = 0.5.
// Without a usable size it returns the current scale.
double EditorView::fitFactor() const
{
    const QRectF scene = sceneRect();
    const QSize room = maximumViewportSize();
    const double width = room.width() - 4.0;
    const double height = room.height() - 4.0;
    if (scene.width() <= 0.0 || scene.height() <= 0.0 || width <= 0.0 || height <= 0.0)
        return transform().m11();
    return std::min(height / scene.height(), width / scene.width());
}

void EditorView::wheelEvent(QWheelEvent* event)
{
    if (!m_wheelZoomEnabled || inVideoMode() || m_textItem) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // Accepted without effect, so the wheel does not scroll the canvas under a drag, crop or pick.
    if (!isEnabled() || m_dragMode != glimmora::DragMode::None || m_spacePanHeld || m_tool == Tool::crop
        || colorPickActive() || backgroundPreviewBusy() || event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    double steps = 0.0;
    // Pixel deltas, where the device sends them, give fractions of a step: 20 pixels are half a
    // step, a factor of about 1.118.
    if (!event->pixelDelta().isNull())
        steps = event->pixelDelta().y() / 40.0;
    else
        steps = event->angleDelta().y() / 120.0;
    if (m_document.state().baseImage.isNull() || sceneRect().isEmpty() || steps == 0.0) {
        event->ignore();
        return;
    }
    event->accept();

    const double current = transform().m11();
    const double fit = fitFactor();
    if (!std::isfinite(current) || !std::isfinite(fit) || current <= 0.0 || fit <= 0.0)
        return;
    // Below the fit, as actual size can be for a small picture, zooming out must stop here: the
    // clamp below would raise the scale to the fit and so enlarge the picture.
    if (steps < 0.0 && m_zoomMode != QLatin1String("fit") && 0.9999999999 * fit > current)
        return;
    double target = current * std::pow(kWheelStep, std::clamp(steps, -32.0, 32.0));
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the fit itself exceeds 16.
    target = std::clamp(target, fit, std::max(fit, kMaxWheelScale));
    // Zooming out ends in fit mode, not in a custom factor: with a fit of 0.5, one step out from
    // 0.6 gives 0.48, is clamped to 0.5 and lands here.
    if (target <= fit * 1.0000000001) {
        fitDocument();
        return;
    }
    if (qFuzzyCompare(target, current))
        return;

    const QPointF p = event->position();
    bool invertible = false;
    // The scene point under the pointer, taken before scaling. Afterwards the scroll bars move by
    // the distance it has shifted: from x 100 to 130 means 30 further, which brings it back under
    // the pointer as far as the scroll range allows.
    const QPointF q = viewportTransform().inverted(&invertible).map(p);
    if (!invertible)
        return;
    m_actualSizeActive = false;
    const bool wasZooming = m_wheelZooming;
    m_wheelZooming = true;
    const ViewportAnchor anchor = transformationAnchor();
    // With an anchor set, scale() would scroll by itself and the correction below would add to
    // that.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    scale(target / current, target / current);
    const QPointF moved = viewportTransform().map(q);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value()
                                    + int(std::lround(moved.x() - p.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(moved.y() - p.y())));
    setTransformationAnchor(anchor);
    m_wheelZooming = wasZooming;
    publishZoomPreference(QStringLiteral("custom"));
}

void EditorView::beginPan(QMouseEvent* event)
{
    m_dragMode = glimmora::DragMode::Pan;
    if (m_presentationElementHovered) {
        m_presentationElementHovered = false;
        viewport()->update();
    }
    m_panStartPos = roundedPoint(event->position());
    m_panButton = event->button();
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void EditorView::updatePan(QMouseEvent* event)
{
    // The button may have been released without the view hearing of it; the next move then ends
    // the pan.
    if (!event->buttons().testFlag(m_panButton)) {
        endPan();
        event->accept();
        return;
    }
    const QPoint position = roundedPoint(event->position());
    const QPoint d = position - m_panStartPos;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
    // Each move counts from the last one, so only the new distance is scrolled.
    m_panStartPos = position;
    event->accept();
}

void EditorView::endPan()
{
    if (m_dragMode == glimmora::DragMode::Pan)
        m_dragMode = glimmora::DragMode::None;
    m_panButton = Qt::NoButton;
    if (m_lastPointerPos)
        updateHover(*m_lastPointerPos);
    else
        viewport()->setCursor(m_tool == Tool::select ? Qt::ArrowCursor : Qt::CrossCursor);
}

bool EditorView::canPanAtActualSize() const
{
    if (m_tool != Tool::select || inVideoMode() || m_document.state().baseImage.isNull())
        return false;
    // Judged by the scale itself, whatever the zoom mode, and to the nearest percent: 99.6 counts
    // as 100. The picture must also exceed the view, or there is nothing to scroll.
    const double percent = std::round(transform().m11() * viewport()->devicePixelRatioF() * 100.0);
    if (percent != 100.0)
        return false;
    return horizontalScrollBar()->minimum() < horizontalScrollBar()->maximum()
        || verticalScrollBar()->minimum() < verticalScrollBar()->maximum();
}

void EditorView::startColorPick()
{
    if (!commitPendingText())
        return;
    // A pick already under way is ended first, so its picture and transform are not taken as the
    // starting point of this one.
    cancelColorPick();
    cancelDrag();
    if (!isEnabled() || m_document.state().baseImage.isNull() || backgroundPreviewBusy())
        return;

    QImage picture;
    if (inVideoMode()) {
        picture = m_presentation->currentFrame();
    } else {
        picture = renderDocument(m_document.state());
    }
    if (picture.isNull())
        return;

    // Picture, transform and rectangle are gathered in locals and checked first; an early return
    // up to here leaves the canvas without a half-started pick.
    QTransform transform = m_documentTransform;
    QRectF rect = sceneRect();
    if (inVideoMode()) {
        const CanvasPresentation::InteractionGeometry geometry = m_presentation->interactionGeometry();
        transform = geometry.transform;
        rect = geometry.canvas;
    }
    if (rect.isEmpty())
        return;

    const QRectF previousScene = sceneRect();
    m_colorPickImage = picture;
    m_colorPickImageRect = rect;
    m_documentTransform = transform;
    setSceneRect(rect);
    m_outlinedId.clear();
    m_presentationElementHovered = false;
    m_spacePanHeld = false;

    m_pixmapItem->setPixmap(QPixmap::fromImage(picture));
    m_pixmapItem->setPos(rect.topLeft());
    // Stretches the picture over the rectangle whatever its pixel size: 1920 pixels across a width
    // of 960 are drawn at 0.5.
    m_pixmapItem->setTransform(
        QTransform::fromScale(rect.width() / picture.width(), rect.height() / picture.height()));
    setFocus(Qt::OtherFocusReason);

    // Only fit mode depends on the scene's size; a custom or actual scale stays as it was.
    if (previousScene != rect && m_zoomMode == QLatin1String("fit"))
        fitDocument();
    viewport()->setCursor(Qt::CrossCursor);
    viewport()->update();
    Q_EMIT colorPickStarted();
}

// Does nothing and signals nothing without an active pick, so startColorPick can call it
// unconditionally. Hover is worked out last, after display() has been given the document again.
void EditorView::cancelColorPick()
{
    if (!colorPickActive())
        return;
    m_colorPickImage = QImage();
    m_colorPickImageRect = QRectF(0.0, 0.0, 0.0, 0.0);
    viewport()->setCursor(m_tool == Tool::select ? Qt::ArrowCursor : Qt::CrossCursor);
    display(m_document.state());
    if (m_lastPointerPos)
        updateHover(*m_lastPointerPos);
    Q_EMIT colorPickCancelled();
}

} // namespace glimmora
