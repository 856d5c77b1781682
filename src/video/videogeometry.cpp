/*
 * Works out which part of a recorded frame is shown at a moment and where the webcam lies on top
 * of it. A zoom range picked by timeline time gives a scale, videoZoomFocus gives its centre from
 * the cursor track or the fixed point, and videoZoomRect joins both into a source rectangle.
 * videoWebcamCanvasRect reuses that rectangle to carry a source-space webcam onto the canvas.
 * Sizes are checked before they are divided by, and refused input yields an empty rectangle or a
 * null sample.
 */
#include "video/videogeometry.h"

#include "document/background.h"
#include "video/videopresentation.h"
#include "video/videorenderdetail.h"

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace videorender {

bool frameSizeWithin(QSize size, int maxSide)
{
    // The area has its own limit because the sides alone allow too much: 16384x16384 passes a
    // 16384 side limit but holds 268,435,456 pixels.
    return size.width() >= 1 && size.height() >= 1 && size.width() <= maxSide
        && size.height() <= maxSide && qint64(size.width()) * size.height() <= 64'000'000;
}

const VideoCursorSample* cursorAt(const VideoCursorTrack& track, qint64 cursorTimeMs)
{
    if (!frameSizeWithin(track.sourceSize, 16384) || track.samples.isEmpty())
        return nullptr;
    // Finds the first sample after the time, so the one before it is the latest at or before it:
    // samples at 0, 40 and 80 give 40 for time 50. This needs samples in ascending time order.
    const auto later = std::upper_bound(track.samples.cbegin(), track.samples.cend(), cursorTimeMs,
                                        [](qint64 time, const VideoCursorSample& sample) {
                                            return time < sample.timeMs;
                                        });
    if (later == track.samples.cbegin())
        return nullptr;
    const VideoCursorSample& sample = *(later - 1);
    const auto sane = [](double v) { return std::isfinite(v) && std::abs(v) <= 65536.0; };
    if (!sane(sample.x) || !sane(sample.y))
        return nullptr;
    // The pointer leads into the track's own list, so it holds only while that list lives
    // unchanged. Visibility is left to the caller to test.
    return &sample;
}

WebcamGeometry webcamGeometry(QSize size, const VideoWebcamStyle& style,
                              const QTransform& transform)
{
    const QRectF r = videoWebcamRect(size, style);
    const double b = style.borderWidth;
    WebcamGeometry geometry;
    if (style.fullscreen) {
        // A fullscreen camera keeps its border inside the frame, and never
        // so wide that the picture vanishes.
        const double inset
            = std::max(0.0, std::min(b, (std::min(r.width(), r.height()) - 1.0) / 2.0));
        // With a shorter side of 100 and a border of 80, the inset stops at 49.5 and one pixel of
        // picture remains.
        geometry.pictureRect = r.adjusted(inset, inset, -inset, -inset);
        geometry.outerRect = r;
    } else {
        geometry.pictureRect = r;
        geometry.outerRect = r.adjusted(-b, -b, b, b);
    }
    geometry.pictureRect = transform.mapRect(geometry.pictureRect);
    geometry.outerRect = transform.mapRect(geometry.outerRect);
    return geometry;
}

} // namespace videorender

using videorender::cursorAt;
using videorender::frameSizeWithin;

QPointF videoZoomFocus(QSize sourceSize, const VideoZoom& zoom, const VideoCursorTrack& track,
                       qint64 cursorTimeMs)
{
    QPointF focus = zoom.center;
    // Sample positions are pixels of the track's own frame size, so dividing them by a different
    // source size would give wrong fractions.
    if (sourceSize.width() >= 1 && sourceSize.height() >= 1 && zoom.followCursor
        && sourceSize == track.sourceSize) {
        const VideoCursorSample* sample = cursorAt(track, cursorTimeMs);
        if (sample && sample->visible)
            focus = QPointF(sample->x / sourceSize.width(), sample->y / sourceSize.height());
    }
    // qBound keeps a NaN centre out of the result as well: it lands on 0.
    const auto clamp01 = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QPointF(clamp01(focus.x()), clamp01(focus.y()));
}

QRectF videoZoomRect(QSize sourceSize, const VideoPresentation& presentation, qint64 timeMs,
                     const VideoCursorTrack& track, qint64 cursorTimeMs)
{
    if (!frameSizeWithin(sourceSize, 16384))
        return QRectF(0, 0, 0, 0);
    const double w = sourceSize.width();
    const double h = sourceSize.height();
    const QRectF full(0, 0, w, h);

    // The first match in list order wins. The end is exclusive, so of two touching ranges the
    // later one takes over exactly at the shared time.
    const auto active = std::find_if(presentation.zooms.cbegin(), presentation.zooms.cend(),
                                     [timeMs](const VideoZoom& zoom) {
                                         return zoom.inMs <= timeMs && timeMs < zoom.outMs;
                                     });
    if (active == presentation.zooms.cend())
        return full;
    const VideoZoom& zoom = *active;

    // Each ramp gets at most half the range, so they cannot overlap: a 1000 ms range with an 800
    // ms transition uses 500 ms each way.
    const double transition
        = std::min(double(zoom.outMs - zoom.inMs) / 2.0, double(zoom.transitionMs));
    double eased = 1.0;
    if (transition > 0) {
        // Progress is measured from the nearer end, then smoothed to start and stop gently: 100 ms
        // into a 400 ms ramp gives p = 0.25 and eased = 0.15625.
        const double p = std::min({double(zoom.outMs - timeMs) / transition,
                                   double(timeMs - zoom.inMs) / transition, 1.0});
        eased = (3.0 - 2.0 * p) * p * p;
    }
    const double s = 1.0 + (zoom.scale - 1.0) * eased;
    // A scale below 1 would make the view larger than the frame and give the clamps below an upper
    // bound under zero, which std::clamp does not allow.
    if (!std::isfinite(s) || s < 1.0 || s > 5.0)
        return full;

    const QPointF f = videoZoomFocus(sourceSize, zoom, track, cursorTimeMs);
    const double vw = w / s;
    const double vh = h / s;
    // Near an edge the view stops moving and no longer centres on the focus: width 1920, scale 2
    // and focus 0.1 give -288, which becomes 0.
    const double left = std::clamp(w * f.x() - vw / 2.0, 0.0, w - vw);
    const double top = std::clamp(h * f.y() - vh / 2.0, 0.0, h - vh);
    return QRectF(left, top, vw, vh);
}

QRectF videoWebcamRect(QSize size, const VideoWebcamStyle& style)
{
    if (!frameSizeWithin(size, 32768) || !validateVideoWebcamStyle(style, nullptr))
        return QRectF(0, 0, 0, 0);
    const double w = size.width();
    const double h = size.height();
    if (style.fullscreen)
        return QRectF(0, 0, w, h);
    const QRectF r(style.bounds.x() * w, style.bounds.y() * h, style.bounds.width() * w,
                   style.bounds.height() * h);
    if (style.shape == VideoWebcamShape::Rectangle)
        return r;
    // Other shapes get a centred square on the shorter side, so a 400x300 box becomes 300x300,
    // moved in by 50 at the left.
    const double m = std::min(r.width(), r.height());
    return QRectF(r.center().x() - m / 2.0, r.center().y() - m / 2.0, m, m);
}

QRectF videoWebcamCanvasRect(QSize sourceSize, const VideoPresentation& presentation, qint64 timeMs,
                             const VideoCursorTrack& track, qint64 cursorTimeMs)
{
    const BackgroundLayout layout = backgroundLayout(sourceSize, presentation.background, nullptr);
    if (layout.canvasSize.width() <= 0 || layout.canvasSize.height() <= 0)
        return QRectF(0, 0, 0, 0);
    if (presentation.webcam.boundsSpace == 1)
        return videoWebcamRect(layout.canvasSize, presentation.webcam);

    const QRectF z = videoZoomRect(sourceSize, presentation, timeMs, track, cursorTimeMs);
    // Written as a negated test so that NaN is caught along with zero, before the divisions below.
    if (!(z.width() > 0) || !(z.height() > 0))
        return QRectF(0, 0, 0, 0);
    const double sx = sourceSize.width() / z.width();
    const double sy = sourceSize.height() / z.height();
    // Scales by the zoom and shifts so that the zoom rectangle's top-left corner lands on the
    // image's top-left corner: with scale 2 and z.x 480, source x 480 maps to imageRect.left().
    const QTransform toCanvas(sx, 0, 0, sy, layout.imageRect.left() - z.x() * sx,
                              layout.imageRect.top() - z.y() * sy);
    return toCanvas.mapRect(videoWebcamRect(sourceSize, presentation.webcam));
}

} // namespace glimmora
