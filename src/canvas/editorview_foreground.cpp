// Interactive feedback painted over the rendered canvas: crop overlay,
// dimension guides and magnifier, outline and handles, and the frame of the
// video editor's movable element. Lines use cosmetic pens and markers are
// drawn in device space, so they keep their size at every zoom. Nothing here
// is part of the document.

#include "canvas/editorview.h"
#include "canvas/canvaspresentation.h"
#include "canvas/pictureitem_p.h"

#include "capture/selectiongeometry.h"
#include "document/arrowshape.h"
#include "document/dimension.h"
#include "document/render.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// The width counts in device pixels whatever transform the painter holds, so callers can draw in
// document or scene coordinates without dividing by the zoom.
QPen cosmeticPen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

QPen selectionPen()
{
    return cosmeticPen(QColor(0x83, 0xbd, 0xf4), 2.0);
}

// A handle marker: a 10-pixel circle at `point` (given in the painter's
// current coordinates), drawn in device space.
void drawHandleMarker(QPainter& painter, const QPointF& point)
{
    // The point has to be mapped before the transform is reset below, because the current
    // transform is what places it on screen.
    const QPointF device = painter.worldTransform().map(point);
    painter.save();
    painter.setWorldTransform(QTransform());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(cosmeticPen(Qt::white, 2.0));
    painter.setBrush(QColor(0x16, 0x85, 0xf8));
    painter.drawEllipse(QRectF(device.x() - 5.0, device.y() - 5.0, 10.0, 10.0));
    painter.restore();
}

// A crop mark: a dark under-stroke, then a white over-stroke.
void strokeCropMark(QPainter& painter, const QPainterPath& path)
{
    // The two pens are not cosmetic, so the caller must already have reset the world transform to
    // device space. Widths 6 and 4 leave a dark rim one pixel wide on each side of the white. Pen
    // and brush stay changed on return.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 110), 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(Qt::white, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

} // namespace

void EditorView::drawForeground(QPainter* painter, const QRectF& rect)
{
    Q_UNUSED(rect);
    if (colorPickActive() || backgroundPreviewBusy())
        return;

    QPainter& p = *painter;

    // Crop overlay.
    if (m_tool == Tool::crop) {
        // The edges of a QRect are inclusive, so an empty one has its right edge left of its left
        // edge and is caught here. The return also skips the annotation outlines below.
        if (m_cropRect.right() < m_cropRect.left() || m_cropRect.bottom() < m_cropRect.top())
            return;
        // Adding 1 turns inclusive pixel edges into a true extent: left 10 and right 19 give a
        // width of 10, not 9.
        const QRectF c(m_cropRect.left(), m_cropRect.top(), m_cropRect.right() - m_cropRect.left() + 1,
                       m_cropRect.bottom() - m_cropRect.top() + 1);
        p.save();
        QPainterPath shade;
        // With the odd-even rule the crop area, covered by both rectangles, counts twice and stays
        // unfilled, which leaves a clear window in the shade.
        shade.setFillRule(Qt::OddEvenFill);
        shade.addRect(mapToScene(viewport()->rect()).boundingRect());
        shade.addRect(c);
        p.fillPath(shade, QColor(0, 0, 0, 145));

        p.setBrush(Qt::NoBrush);
        p.setPen(cosmeticPen(QColor(150, 150, 150, 105), 1.0));
        for (int i = 1; i <= 2; ++i) {
            // Rule-of-thirds lines: a crop from 0 to 300 gets them at 100 and 200.
            const double x = c.left() + c.width() * i / 3.0;
            const double y = c.top() + c.height() * i / 3.0;
            p.drawLine(QPointF(x, c.top()), QPointF(x, c.bottom()));
            p.drawLine(QPointF(c.left(), y), QPointF(c.right(), y));
        }
        p.setPen(cosmeticPen(Qt::white, 1.0));
        p.drawRect(c);

        // Taken while the view transform is still set. After the reset on the next line everything
        // is measured in device pixels, which strokeCropMark relies on.
        const QRectF d = p.worldTransform().mapRect(c);
        p.setWorldTransform(QTransform());
        // Each arm takes at most a quarter of its side, so two arms never meet: a side of 40
        // pixels gets arms of 10, a side of 48 or more gets 12.
        const double ax = std::min(0.25 * d.width(), 12.0);
        const double ay = std::min(0.25 * d.height(), 12.0);
        // The clockwise order from top left matters, since the side tests in the loop derive left
        // and top from the index.
        const QPointF cornerPoints[4] = {d.topLeft(), d.topRight(), d.bottomRight(), d.bottomLeft()};
        for (int i = 0; i < 4; ++i) {
            const QPointF corner = cornerPoints[i];
            const bool leftSide = i == 0 || i == 3;
            const bool topSide = i == 0 || i == 1;
            // The path runs from one arm's end through the corner to the other's, so the corner
            // gets a round join instead of two separate caps.
            QPainterPath arm(corner + QPointF(leftSide ? ax : -ax, 0.0));
            arm.lineTo(corner);
            arm.lineTo(corner + QPointF(0.0, topSide ? ay : -ay));
            strokeCropMark(p, arm);
        }
        QPainterPath edges;
        // At the limit of 56 pixels the two 12-pixel arms and the 12-pixel middle mark leave gaps
        // of 10 between their end points.
        if (d.width() >= 56.0) {
            const double mid = d.center().x();
            edges.moveTo(mid - 6.0, d.top());
            edges.lineTo(mid + 6.0, d.top());
            edges.moveTo(mid - 6.0, d.bottom());
            edges.lineTo(mid + 6.0, d.bottom());
        }
        if (d.height() >= 56.0) {
            const double mid = d.center().y();
            edges.moveTo(d.left(), mid - 6.0);
            edges.lineTo(d.left(), mid + 6.0);
            edges.moveTo(d.right(), mid - 6.0);
            edges.lineTo(d.right(), mid + 6.0);
        }
        if (!edges.isEmpty())
            strokeCropMark(p, edges);
        p.restore();
        // While the crop tool is active, none of the guides, outlines or frames below are drawn.
        return;
    }

    // Dimension label drag: only the centring guide.
    if (m_dragMode == glimmora::DragMode::DimensionLabel) {
        // The comparison is exact, so the guide shows only when the stored fraction is precisely
        // 0.5; a value of 0.499 does not count as centred.
        if (m_dimensionLabelMoved && m_draft.dimensionLabelFraction == 0.5) {
            p.save();
            p.setTransform(m_documentTransform, true);
            drawDimensionMidpoint(p, m_draft);
            p.restore();
        }
        return;
    }

    // Dimension block: guides, the dimension being placed, the magnifier.
    if (m_tool == Tool::dimension || m_dimensionValueInput) {
        p.save();
        p.setTransform(m_documentTransform, true);
        // The clip rectangle is read in the painter's current coordinates, so it must follow the
        // document transform.
        p.setClipRect(canvasRect(), Qt::ReplaceClip);
        const QPen guidePen = cosmeticPen(palette().color(QPalette::Highlight), 1.0, Qt::DashLine);
        const int phase = m_dimensionPhase;
        if (phase == 1 && m_dimensionAnnotation.points.size() >= 2) {
            p.setPen(guidePen);
            p.drawLine(m_dimensionAnnotation.points.at(0), m_dimensionAnnotation.points.at(1));
        }
        // The magnifier belongs to phases 0 and 1. It needs a known pointer position over the
        // canvas, an enabled view and a loaded pixmap.
        if (phase <= 1 && m_lastPointerPos && isEnabled()
            && canvasRect().contains(documentPoint(*m_lastPointerPos))
            && !m_pixmapItem->pixmap().isNull()) {
            const QPixmap pixmap = m_pixmapItem->pixmap();
            const double ratio = pixmap.devicePixelRatio();
            // The position goes from viewport to scene to item coordinates, and the device pixel
            // ratio then turns it into a pixel index: 10.6 at ratio 2 gives 21. Using floor keeps
            // positions just below zero at -1 instead of rounding them to pixel 0.
            const QPointF item = m_pixmapItem->mapFromScene(mapToScene(*m_lastPointerPos));
            const int px = int(std::floor(item.x() * ratio));
            const int py = int(std::floor(item.y() * ratio));
            // Eight pixels on each side of the pointer's pixel: for px 100 the sample covers 92 to
            // 108, and its centre, 100.5, is the middle of pixel 100. The cross lines therefore
            // meet in the centre cell.
            const QRectF source(px - 8, py - 8, 17, 17);
            const QRectF g = magnifierGeometry(QPointF(*m_lastPointerPos), QRectF(viewport()->rect()));
            if (g.width() > 0.0 && g.height() > 0.0) {
                p.save();
                p.setWorldTransform(QTransform());
                // The loupe sits beside the pointer and may reach past the
                // canvas; it is drawn whole.
                p.setClipping(false);
                p.setRenderHint(QPainter::Antialiasing, true);
                // Half of this stroke, 2.5 pixels, lies outside the lens. The white ring drawn
                // last covers 1 of them, leaving a dark rim of 1.5.
                p.setPen(QPen(QColor(0, 0, 0, 170), 5.0));
                p.setBrush(QColor(24, 29, 36));
                p.drawEllipse(g);
                QPainterPath lens;
                lens.addEllipse(g);
                p.setClipPath(lens);
                // Without smoothing each image pixel is enlarged to a flat cell with hard edges,
                // so single pixels can be told apart.
                p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                p.drawPixmap(g, pixmap, source);
                // Crisp one-pixel lines across the middle of the centre cell.
                p.setRenderHint(QPainter::Antialiasing, false);
                p.setPen(QPen(QColor(0xfe, 0xa4, 0x2e), 1.0));
                p.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
                p.drawLine(QPointF(g.center().x(), g.top()), QPointF(g.center().x(), g.bottom()));
                // The lens clip has to go before the ring is drawn, or it would cut off the ring's
                // outer half. The restore below brings the canvas clip back.
                p.setClipping(false);
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(QPen(Qt::white, 2.0));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(g);
                p.restore();
            }
        }
        // The dimension is drawn from phase 2 on, but in phase 4 only when the input belongs to a
        // new one.
        if (phase >= 2 && !(phase == 4 && !m_dimensionInputIsNew)) {
            if (m_dimensionGuide) {
                p.setPen(guidePen);
                p.drawLine(*m_dimensionGuide);
            }
            // The inner save confines the annotation's opacity to the dimension itself; the
            // midpoint guide after it is drawn at the outer opacity.
            p.save();
            p.setOpacity(m_dimensionAnnotation.opacity);
            drawDimension(p, m_dimensionAnnotation);
            p.restore();
            if (phase == 3 && m_dimensionAnnotation.dimensionLabelFraction == 0.5)
                drawDimensionMidpoint(p, m_dimensionAnnotation);
        }
        p.restore();
    }

    // Outline, handles and rotation handle.
    {
        // At most one outline is drawn, and the first matching branch decides which. It is held as
        // a copy, so its bounds can be widened without touching the source.
        std::optional<Annotation> outline;
        bool grown = false;
        // Text being edited comes before any drag. The margin of 4 is in document units, so it
        // scales with the zoom, and the flag set here also suppresses the rotation handle.
        if (m_textItem) {
            outline = m_textAnnotation;
            outline->bounds = outline->bounds.adjusted(-4.0, -4.0, 4.0, 4.0);
            grown = true;
        } else if (m_dragMode == glimmora::DragMode::Create) {
            // The new shape shows itself through the preview.
        } else if (m_dragMode == glimmora::DragMode::Move || m_dragMode == glimmora::DragMode::Resize
                   || m_dragMode == glimmora::DragMode::Rotate) {
            // The draft makes the outline follow the gesture, but it is used only while the
            // selected id still finds an annotation.
            if (annotation(m_selectedId))
                outline = m_draft;
        } else if (const Annotation* a = outlined()) {
            outline = *a;
        }
        // An annotation the presentation currently hides loses its outline and handles too, even
        // in the middle of a drag.
        if (outline && m_presentation && !m_presentation->annotationVisible(outline->id))
            outline.reset();

        if (outline) {
            const Annotation& a = *outline;
            p.save();
            p.setTransform(m_documentTransform, true);
            // With a presentation, outline and markers are cut at the canvas edge; without one no
            // such clip is set here, so a rotation handle may stand outside the canvas.
            if (m_presentation)
                p.setClipRect(canvasRect(), Qt::ReplaceClip);
            p.setPen(selectionPen());
            p.setBrush(Qt::NoBrush);

            // The rotation applies only to the shape inside the inner save. The handle points
            // below come back already rotated, so leaving it set would turn them twice.
            const QTransform rotation = annotationTransform(a);
            p.save();
            p.setTransform(rotation, true);
            if (a.kind == AnnotationKind::Arrow) {
                p.drawPath(arrowShape(a));
            } else if (a.kind == AnnotationKind::Line && a.points.size() >= 2) {
                QPainterPath path(a.points.first());
                for (qsizetype i = 1; i < a.points.size(); ++i)
                    path.lineTo(a.points.at(i));
                // The stroker turns the centre line into the contour of the thick line, so the
                // outline follows its visible edge. The floor of 0.1 keeps a zero width from being
                // passed on.
                QPainterPathStroker stroker;
                stroker.setWidth(std::max(a.strokeWidth, 0.1));
                stroker.setCapStyle(Qt::RoundCap);
                stroker.setJoinStyle(Qt::RoundJoin);
                p.drawPath(stroker.createStroke(path));
            } else {
                p.drawRect(a.bounds);
            }
            p.restore();

            for (const QPointF& point : handles(a, true))
                drawHandleMarker(p, point);

            if (!grown && a.kind != AnnotationKind::Dimension) {
                const QPointF handle = rotationHandle(a);
                // This is the point from which rotationHandle measures its distance, so the stem
                // joins the shape to the handle even when it is rotated.
                const QPointF top
                    = rotation.map(QPointF(a.bounds.x() + a.bounds.width() / 2.0, a.bounds.y()));
                p.drawLine(top, handle);
                drawHandleMarker(p, handle);
            }
            p.restore();
        }
    }

    // The presentation element of the video editor.
    QRectF element;
    // A running drag takes its own rectangle, ahead of the one the presentation reports. If
    // neither branch applies, the default rectangle has no size and nothing is drawn.
    if (m_dragMode == glimmora::DragMode::ElementMove || m_dragMode == glimmora::DragMode::ElementResize)
        element = m_elementDragRect;
    else if (m_presentationElementHovered && m_presentation && canHoverPresentationElement())
        element = m_presentation->elementRect();
    if (element.width() > 0.0 && element.height() > 0.0) {
        p.save();
        p.setTransform(m_documentTransform, true);
        p.setClipRect(canvasRect(), Qt::ReplaceClip);
        p.setPen(selectionPen());
        p.setBrush(Qt::NoBrush);
        p.drawRect(element);
        for (const QPointF& corner : {element.topLeft(), element.topRight(),
                                      element.bottomRight(), element.bottomLeft()})
            drawHandleMarker(p, corner);
        p.restore();
    }
}

void EditorView::drawDimensionMidpoint(QPainter& painter, const Annotation& d) const
{
    // Points 0 and 1 give the measured span and point 2 the position of the dimension line, so all
    // three are needed.
    if (d.points.size() < 3)
        return;
    const QRectF label = dimensionLabelRect(d);
    painter.save();
    painter.setPen(cosmeticPen(palette().color(QPalette::Highlight), 1.0, Qt::DashLine));
    // For a vertical dimension with ends at y 20 and 80 the guide runs horizontally at y 50, from
    // point 2 to the label's left edge. The other branch swaps the axes and ends at the label's
    // top.
    if (d.dimensionVertical) {
        const double m = (d.points.at(0).y() + d.points.at(1).y()) / 2.0;
        painter.drawLine(QPointF(d.points.at(2).x(), m), QPointF(label.x(), m));
    } else {
        const double m = (d.points.at(0).x() + d.points.at(1).x()) / 2.0;
        painter.drawLine(QPointF(m, d.points.at(2).y()), QPointF(m, label.y()));
    }
    painter.restore();
}

} // namespace glimmora
