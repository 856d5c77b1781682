/*
 * Maps the shown part of a recording onto its canvas, strips a presentation down for zoom editing
 * and compares annotation lists. The mapping joins two inputs: the background layout gives the
 * canvas and the image rectangle, the zoom rectangle gives the recording part to put there. The
 * comparison descends from list to annotation to points and rectangles and ends at the first
 * difference.
 */
#include "video/editor/presentationgeometry.h"

#include "document/background.h"
#include "video/videogeometry.h"

namespace glimmora {

VideoPreviewResult presentationGeometry(QSize displaySize, const VideoPresentation& presentation, qint64 t,
                                        const VideoCursorTrack& cursor, qint64 sourceMs)
{
    VideoPreviewResult result;
    const BackgroundLayout layout = backgroundLayout(displaySize, presentation.background);
    const QRectF zoom = videoZoomRect(displaySize, presentation, t, cursor, sourceMs);
    result.videoRect = zoom;
    result.canvasSize = layout.canvasSize;
    // Negated comparisons also catch NaN, which would otherwise reach the divisions below. Canvas
    // size and rectangle are already set by then.
    if (!(zoom.width() > 0.0) || !(zoom.height() > 0.0))
        return result;
    const double sx = displaySize.width() / zoom.width();
    const double sy = displaySize.height() / zoom.height();
    // Scale first, then shift: a 1920 wide display with a zoom at x 480, 960 wide, has sx 2. With
    // the image rectangle at left 100 the shift is 100 - 960 = -860, so recording x 480 lands on
    // 100.
    result.transform = QTransform(sx, 0.0, 0.0, sy, layout.imageRect.left() - zoom.left() * sx,
                                  layout.imageRect.top() - zoom.top() * sy);
    return result;
}

VideoPresentation zoomSourcePresentation(VideoPresentation presentation)
{
    presentation.zooms.clear();
    presentation.background = BackgroundStyle();
    // Set explicitly, so the result does not depend on the style's default.
    presentation.background.enabled = false;
    if (presentation.webcam.boundsSpace == 1)
        presentation.webcam.visible = false;
    return presentation;
}

namespace {

// Ordered and equal: a NaN never matches, not even itself.
bool same(double a, double b)
{
    return a == b;
}

bool same(const QPointF& a, const QPointF& b)
{
    return same(a.x(), b.x()) && same(a.y(), b.y());
}

bool same(const QRectF& a, const QRectF& b)
{
    return same(a.x(), b.x()) && same(a.y(), b.y()) && same(a.width(), b.width()) && same(a.height(), b.height());
}

bool sameAnnotation(const Annotation& a, const Annotation& b)
{
    if (a.id != b.id || a.kind != b.kind || a.image != b.image || a.canvasOverlay != b.canvasOverlay
        || a.curvedArrow != b.curvedArrow || a.arrowHeadStyle != b.arrowHeadStyle || a.doubleHeaded != b.doubleHeaded
        || !same(a.bounds, b.bounds) || a.points.size() != b.points.size())
        return false;
    // Equal sizes were checked above, so one index is valid in both lists.
    for (qsizetype i = 0; i < a.points.size(); ++i) {
        if (!same(a.points.at(i), b.points.at(i)))
            return false;
    }
    return a.stroke == b.stroke && a.fill == b.fill && same(a.strokeWidth, b.strokeWidth) && same(a.opacity, b.opacity)
        && same(a.rotationDegrees, b.rotationDegrees) && a.text == b.text && a.fontFamily == b.fontFamily
        && same(a.fontSize, b.fontSize) && a.textAlignment == b.textAlignment && same(a.lineHeight, b.lineHeight)
        && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strikeOut == b.strikeOut
        && a.blockSize == b.blockSize && a.sequenceValue == b.sequenceValue && a.stepAppearance == b.stepAppearance
        && a.shapeAppearance == b.shapeAppearance;
}

} // namespace

bool sameAnnotations(const QList<Annotation>& a, const QList<Annotation>& b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    // Compared position by position: the same annotations in another order count as different.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameAnnotation(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace glimmora
