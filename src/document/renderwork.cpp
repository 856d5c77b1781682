/*
 * Estimates the cost of drawing a list of objects without drawing anything, then compares the sums
 * with fixed limits. Both steps take the canvas size, and the verdict only makes sense when they
 * are given the same one, because the pixel limits grow with the canvas.
 */
#include "document/renderwork.h"

#include "document/render.h"

#include <QRectF>

namespace glimmora {

RenderWork renderWork(const QList<Annotation>& annotations, QSize canvas)
{
    RenderWork work;
    const QRectF whole(0, 0, canvas.width(), canvas.height());
    const double canvasPixels = whole.width() * whole.height();
    for (const Annotation& a : annotations) {
        const QRectF covered = annotationTransform(a).mapRect(a.bounds) & whole;
        // An object wholly off the canvas leaves an empty intersection and adds no pixels, though
        // its points and characters still count below.
        const double pixels = covered.isValid() ? covered.width() * covered.height() : 0.0;
        if (isImageFilterAnnotation(a.kind))
            work.filteredPixels += pixels;
        else
            work.paintedPixels += a.kind == AnnotationKind::Spotlight ? canvasPixels : pixels;
        work.points += a.points.size();
        work.characters += a.text.size();
    }
    return work;
}

bool withinRenderLimits(const RenderWork& work, QSize canvas)
{
    const double canvasPixels = double(canvas.width()) * double(canvas.height());
    return work.filteredPixels <= filteredCanvasLimit * canvasPixels
        && work.paintedPixels <= paintedCanvasLimit * canvasPixels && work.points <= pointLimit
        && work.characters <= characterLimit;
}

} // namespace glimmora
