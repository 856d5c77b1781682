#include "video/videocomposition.h"

#include "document/background.h"
#include "document/concealfilters.h"
#include "document/render.h"
#include "video/videogeometry.h"
#include "video/videoinputeffects.h"
#include "video/videojsonsupport.h"
#include "video/videopresentation.h"
#include "video/videorenderdetail.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <utility>

namespace glimmora {

using videorender::frameSizeWithin;
using videorender::WebcamGeometry;
using videorender::webcamGeometry;

namespace {

QImage fail(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text);
    return {};
}

const char* const noMemory = QT_TRANSLATE_NOOP("QObject", "Nicht genügend Speicher für das Bild.");
const char* const badWebcamPicture
    = QT_TRANSLATE_NOOP("QObject", "Das Webcam-Bild fehlt oder ist ungültig.");

bool finiteIn(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

bool webcamPictureValid(const QImage& webcam)
{
    return !webcam.isNull() && frameSizeWithin(webcam.size(), 16384);
}

QImage transparentImage(QSize size, QImage::Format format)
{
    QImage image(size, format);
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

// Shifts an object by whole pixels, so that it can be rendered on a cut-out
// of the frame exactly as on the frame itself.
Annotation shifted(Annotation annotation, QPoint offset)
{
    annotation.bounds.translate(offset);
    for (QPointF& point : annotation.points)
        point += offset;
    return annotation;
}

// The redaction fill of a video object is always opaque: a translucent tone
// would not hide what lies beneath.
Annotation opaqueRedaction(Annotation annotation)
{
    if (annotation.kind == AnnotationKind::Redaction)
        annotation.fill.setAlpha(255);
    return annotation;
}


// The picture as Format_ARGB32. An opaque premultiplied picture has the
// same bytes in both formats, so it is relabelled instead of converted.
QImage asArgb32(QImage picture, bool opaque)
{
    if (opaque && picture.format() == QImage::Format_ARGB32_Premultiplied) {
        picture.reinterpretAsFormat(QImage::Format_ARGB32);
        return picture;
    }
    return picture.convertToFormat(QImage::Format_ARGB32);
}

// The part `zoom` of `picture` stretched over a picture of `size` in one
// smooth draw. The zoom lies inside the picture and the target is covered
// whole, so the source replaces the target. Premultiplied pixels take
// Qt's fast path; an opaque Format_ARGB32 picture already is one.
// `knownOpaque` spares the look at every pixel when the caller knows.
QImage zoomedInto(const QImage& picture, const QRectF& zoom, QSize size, bool knownOpaque)
{
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    if (target.isNull())
        return target;
    QImage source = picture;
    if (picture.format() == QImage::Format_ARGB32) {
        if (knownOpaque || everyPixelOpaque(picture))
            source = QImage(picture.constBits(), picture.width(), picture.height(),
                            picture.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
        else
            source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (source.isNull())
            return source;
    }
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target.rect()), source, zoom);
    return target;
}

// The picture over opaque black; pictures without alpha are opaque already.
// Worked out per pixel rather than painted: over black, a premultiplied
// pixel keeps its colour and becomes opaque, so the common cases cost one
// pass over the picture and an opaque one costs no copy at all.
// `knownOpaque` says every pixel is opaque already, which leaves only the
// relabelling of a premultiplied picture.
QImage flattenVideoAlpha(QImage picture, bool knownOpaque = false)
{
    if (picture.isNull() || !picture.hasAlphaChannel())
        return picture;
    picture.setDevicePixelRatio(1.0);
    if (knownOpaque && picture.format() == QImage::Format_ARGB32)
        return picture;
    if (knownOpaque && picture.format() == QImage::Format_ARGB32_Premultiplied) {
        picture.reinterpretAsFormat(QImage::Format_ARGB32);
        return picture;
    }
    const int width = picture.width();
    const int height = picture.height();
    if (picture.format() == QImage::Format_ARGB32) {
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            // Most rows are opaque whole; one AND over the row tells.
            QRgb all = ~QRgb(0);
            for (int x = 0; x < width; ++x)
                all &= line[x];
            if (qAlpha(all) == 255)
                continue;
            for (int x = 0; x < width; ++x) {
                if (qAlpha(line[x]) == 255)
                    continue;
                // Only now is a private copy needed.
                auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
                if (!row)
                    return {};
                row[x] = qPremultiply(row[x]) | 0xFF000000u;
                line = row;
            }
        }
        return picture;
    }
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) {
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
        if (picture.isNull())
            return picture;
    }
    if (!picture.bits())
        return {};
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] |= 0xFF000000u;
    }
    picture.reinterpretAsFormat(QImage::Format_ARGB32);
    return picture;
}

void fillWebcamShape(QPainter& painter, QRectF rect, bool circle, QColor color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (circle)
        painter.drawEllipse(rect);
    else
        painter.drawRect(rect);
}

void paintCamera(QPainter& painter, const QImage& camera, const VideoWebcamStyle& style,
                 const QRectF& target, bool circle)
{
    if (!(target.width() > 0) || !(target.height() > 0))
        return;
    const double width = camera.width();
    const double height = camera.height();
    QRectF source(style.crop.x() * width, style.crop.y() * height, style.crop.width() * width,
                  style.crop.height() * height);
    // Cover the target: cut the crop symmetrically to the target's aspect.
    const double aspect = target.width() / target.height();
    if (source.width() / source.height() > aspect) {
        const double w = aspect * source.height();
        source = QRectF(source.center().x() - w / 2.0, source.top(), w, source.height());
    } else {
        const double h = source.width() / aspect;
        source = QRectF(source.left(), source.center().y() - h / 2.0, source.width(), h);
    }

    painter.save();
    if (circle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(target);
        QBrush brush(camera);
        QTransform transform;
        transform.translate(target.left(), target.top());
        transform.scale(target.width() / source.width(), target.height() / source.height());
        transform.translate(-source.left(), -source.top());
        brush.setTransform(transform);
        painter.setBrush(brush);
        painter.drawEllipse(target);
    } else {
        painter.fillRect(target, Qt::black);
        painter.drawImage(target, camera, source);
    }
    painter.restore();
}

QImage composeWebcam(QImage base, const QImage& camera, const VideoWebcamStyle& style,
                     const WebcamGeometry& geometry)
{
    QImage picture = std::move(base).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return picture;
    picture.setDevicePixelRatio(1.0);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool circle = style.shape == VideoWebcamShape::Circle && !style.fullscreen;
    if (style.borderWidth > 0)
        fillWebcamShape(painter, geometry.outerRect, circle, style.borderColor);
    paintCamera(painter, camera, style, geometry.pictureRect, circle);
    return picture;
}

struct FrameTransform {
    QSize canvas;
    QRectF zoom;
    double sx = 1.0;
    double sy = 1.0;
    QTransform sourceToOutput;
};

// The layout, zoom and source-to-output transform of a frame whose
// presented picture has `outputSize`; false when canvas or zoom are empty.
bool frameTransform(QSize screenSize, QSize outputSize, const VideoPresentation& presentation,
                    qint64 timeMs, const VideoCursorTrack& track, qint64 cursorTimeMs,
                    FrameTransform* frame)
{
    const BackgroundLayout layout = backgroundLayout(screenSize, presentation.background, nullptr);
    const QRectF zoom = videoZoomRect(screenSize, presentation, timeMs, track, cursorTimeMs);
    if (layout.canvasSize.width() <= 0 || layout.canvasSize.height() <= 0 || !(zoom.width() > 0)
        || !(zoom.height() > 0))
        return false;
    frame->canvas = layout.canvasSize;
    frame->zoom = zoom;
    frame->sx = double(outputSize.width()) / layout.canvasSize.width();
    frame->sy = double(outputSize.height()) / layout.canvasSize.height();
    const double zx = screenSize.width() / zoom.width();
    const double zy = screenSize.height() / zoom.height();
    frame->sourceToOutput = QTransform(zx * frame->sx, 0, 0, zy * frame->sy,
                                       (layout.imageRect.left() - zoom.x() * zx) * frame->sx,
                                       (layout.imageRect.top() - zoom.y() * zy) * frame->sy);
    return true;
}

// Draws the video objects visible at `timeMs` onto the content picture, in
// source pixels. False on failure, with the message in `error` where one
// exists.
bool drawContentObjects(QImage& content, const QList<VideoOverlay>& overlays, qint64 timeMs,
                        QString* error)
{
    const QRect frame = content.rect();
    // Objects drawn straight onto the picture are collected and drawn in one
    // pass, in list order, before anything that reads the picture.
    QList<Annotation> pending;
    const auto flush = [&]() {
        if (pending.isEmpty())
            return true;
        QImage drawn = renderAnnotations(std::move(content), pending, QTransform());
        pending.clear();
        if (drawn.isNull()) {
            fail(error, noMemory);
            return false;
        }
        content = std::move(drawn);
        return true;
    };

    for (const VideoOverlay& overlay : overlays) {
        const double o = videoOverlayOpacity(overlay, timeMs);
        if (!(o > 0))
            continue;
        const Annotation& a = overlay.annotation;
        if (!videojson::validAnnotation(a, error))
            return false;

        if (isImageFilterAnnotation(a.kind)) {
            const QRect region = annotationTransform(a).mapRect(a.bounds).toAlignedRect() & frame;
            if (region.isEmpty())
                continue;
            if (!flush())
                return false;
            // The filters read and write only the pixels of their region, so
            // rendering a cut-out of it gives the same pixels as the whole
            // frame at a fraction of the cost.
            DocumentState document;
            document.id = QStringLiteral("video-frame");
            document.baseImage = content.copy(region);
            document.annotations.append(shifted(a, -region.topLeft()));
            const QImage rendered = renderDocument(document, error);
            if (rendered.isNull())
                return false;
            QPainter painter(&content);
            painter.setOpacity(o * a.opacity);
            painter.drawImage(region.topLeft(), rendered);
            continue;
        }

        const bool direct = a.kind == AnnotationKind::Spotlight
            || (a.kind == AnnotationKind::Highlight
                && (!a.points.isEmpty() || a.rotationDegrees != 0.0))
            || (a.kind != AnnotationKind::Redaction && a.rotationDegrees != 0.0);
        if (direct) {
            Annotation faded = a;
            faded.opacity *= o;
            pending.append(faded);
            continue;
        }
        // Fully faded in, an object on its own layer drawn over the picture
        // gives the pixels of the object drawn onto the picture itself, so
        // the layer is only made while the fade needs it (or a translucent
        // redaction needs its one even tone).
        if (o >= 1.0 && (a.kind != AnnotationKind::Redaction || a.opacity >= 1.0)) {
            pending.append(opaqueRedaction(a));
            continue;
        }
        if (!flush())
            return false;
        const QImage layer = renderVideoOverlay(content.size(), overlay, error);
        if (layer.isNull())
            return false;
        QPainter painter(&content);
        painter.setOpacity(o);
        painter.drawImage(0, 0, layer);
    }
    return flush();
}

} // namespace

double videoOverlayOpacity(const VideoOverlay& overlay, qint64 timeMs)
{
    if (timeMs < overlay.inMs || timeMs >= overlay.outMs)
        return 0.0;
    const double length = double(overlay.outMs - overlay.inMs);
    double fadeIn = double(overlay.fadeInMs);
    double fadeOut = double(overlay.fadeOutMs);
    if (fadeIn + fadeOut > length) {
        const double factor = length / (fadeIn + fadeOut);
        fadeIn *= factor;
        fadeOut *= factor;
    }
    double opacity = 1.0;
    if (fadeIn > 0)
        opacity = std::min(opacity, double(timeMs - overlay.inMs) / fadeIn);
    if (fadeOut > 0)
        opacity = std::min(opacity, double(overlay.outMs - timeMs) / fadeOut);
    return std::max(opacity, 0.0);
}

QImage renderVideoOverlay(QSize frameSize, const VideoOverlay& overlay, QString* error)
{
    if (error)
        error->clear();
    const Annotation& a = overlay.annotation;
    if (!videojson::frameSizeValid(frameSize, error) || !videojson::validAnnotation(a, error))
        return {};
    if (a.kind == AnnotationKind::Spotlight)
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Spotlight benötigt das aktuelle Videobild."));
    if (isImageFilterAnnotation(a.kind))
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Bildfilter benötigen das aktuelle Videobild."));

    const QImage base = transparentImage(frameSize, QImage::Format_ARGB32);
    if (base.isNull())
        return fail(error, noMemory);
    DocumentState document;
    document.id = QStringLiteral("video-overlay");
    document.baseImage = base;
    Annotation object = a;
    if (object.kind == AnnotationKind::Redaction) {
        object.opacity = 1.0;
        object.fill.setAlpha(255);
    }
    document.annotations.append(object);
    QImage rendered = renderDocument(document, error);
    if (rendered.isNull() || a.kind != AnnotationKind::Redaction || a.opacity >= 1.0)
        return rendered;

    // A translucent redaction is one even tone: the whole opaque layer is
    // faded at once.
    QImage faded = transparentImage(frameSize, QImage::Format_ARGB32);
    if (faded.isNull())
        return fail(error, noMemory);
    QPainter painter(&faded);
    painter.setOpacity(a.opacity);
    painter.drawImage(0, 0, rendered);
    painter.end();
    return faded;
}

namespace {

// The presentation steps; `opaque` tells that picture and backdrop are
// opaque everywhere.
QImage presentFull(const QImage& picture, bool opaque, const VideoPresentation& presentation,
                   qint64 timeMs, const VideoCursorTrack& track, qint64 cursorTimeMs,
                   QString* error, const QImage& backdrop)
{
    if (error)
        error->clear();
    if (picture.isNull() || !frameSizeWithin(picture.size(), 16384))
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Ungültiges Videobild für die Darstellung."));

    const QRectF zoom = videoZoomRect(picture.size(), presentation, timeMs, track, cursorTimeMs);
    const bool whole = zoom == QRectF(picture.rect());
    QImage zoomed = whole ? picture : zoomedInto(picture, zoom, picture.size(), opaque);
    if (zoomed.isNull())
        return fail(error, noMemory);
    QImage zoomedBackdrop;
    if (!backdrop.isNull()) {
        zoomedBackdrop = whole && backdrop.size() == picture.size()
            ? backdrop
            : zoomedInto(backdrop, whole ? QRectF(backdrop.rect()) : zoom, picture.size(), opaque);
        if (zoomedBackdrop.isNull())
            return fail(error, noMemory);
    }
    bool framedOpaque = false;
    QImage framed = composeBackground(zoomed, presentation.background, error, 1.0, zoomedBackdrop,
                                      &framedOpaque);
    // Without a background the framed picture is the zoomed one: letting go
    // of it lets the flattening work in place, and an opaque picture stays
    // opaque through the zoom.
    zoomed = QImage();
    if (framed.isNull())
        return {};
    return flattenVideoAlpha(std::move(framed),
                             framedOpaque || (opaque && !presentation.background.enabled));
}

// The background's lengths at scale `g` (a preview smaller than the canvas).
BackgroundStyle backgroundAtScale(BackgroundStyle style, double g)
{
    const auto scaled = [g](int value) { return int(std::lround(value * g)); };
    style.padding = scaled(style.padding);
    style.inset = scaled(style.inset);
    style.radius = scaled(style.radius);
    style.offsetX = scaled(style.offsetX);
    style.offsetY = scaled(style.offsetY);
    return style;
}

QImage presentPreview(const QImage& picture, bool opaque, const VideoPresentation& presentation,
                      qint64 timeMs, const VideoCursorTrack& track, qint64 cursorTimeMs,
                      QSize maxSize, QString* error, const QImage& backdrop)
{
    if (error)
        error->clear();
    if (picture.isNull() || !frameSizeWithin(picture.size(), 16384)
        || !frameSizeWithin(maxSize, 16384))
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Ungültige Bildgröße für die Videovorschau."));

    const BackgroundLayout layout
        = backgroundLayout(picture.size(), presentation.background, error);
    if (layout.canvasSize.width() <= 0 || layout.canvasSize.height() <= 0)
        return {};
    const QSize canvas = layout.canvasSize;
    if (maxSize.width() >= canvas.width() && maxSize.height() >= canvas.height())
        return presentFull(picture, opaque, presentation, timeMs, track, cursorTimeMs, error,
                           backdrop);

    const QSize target = canvas.scaled(maxSize, Qt::KeepAspectRatio);
    const double g = std::min(double(target.height()) / canvas.height(),
                              double(target.width()) / canvas.width());
    if (!(g > 0))
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Die Videovorschau ist zu klein."));

    const QSize small(std::max(1, qRound(picture.width() * g)),
                      std::max(1, qRound(picture.height() * g)));
    const QRectF zoom = videoZoomRect(picture.size(), presentation, timeMs, track, cursorTimeMs);
    const QImage smallPicture = zoomedInto(picture, zoom, small, opaque);
    if (smallPicture.isNull())
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Nicht genügend Speicher für die Videovorschau."));

    BackgroundStyle style = backgroundAtScale(presentation.background, g);

    QImage smallBackdrop;
    if (!backdrop.isNull()) {
        smallBackdrop = zoomedInto(backdrop, zoom, small, opaque);
        if (smallBackdrop.isNull())
            return fail(error,
                        QT_TRANSLATE_NOOP("QObject",
                                          "Nicht genügend Speicher für die Videovorschau."));
    }
    bool framedOpaque = false;
    QImage framed = composeBackground(smallPicture, style, error, g, smallBackdrop, &framedOpaque);
    if (framed.isNull())
        return {};
    if (framed.size() != target) {
        framed = framed.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        framedOpaque = false;
    }
    return flattenVideoAlpha(std::move(framed), framedOpaque);
}

// The full-size or the bounded presentation, as `maxSize` asks.
QImage presentPicture(const QImage& picture, bool opaque, const VideoPresentation& presentation,
                      qint64 timeMs, const VideoCursorTrack& track, qint64 cursorTimeMs,
                      QSize maxSize, QString* error, const QImage& backdrop)
{
    if (maxSize == QSize(-1, -1))
        return presentFull(picture, opaque, presentation, timeMs, track, cursorTimeMs, error,
                           backdrop);
    return presentPreview(picture, opaque, presentation, timeMs, track, cursorTimeMs, maxSize,
                          error, backdrop);
}

// The video objects drawn after the background, at output scale:
// concealers on a copy of their region, faded as a whole; the others
// straight onto the picture.
bool drawCanvasObjects(QImage& presented, const QList<VideoOverlay>& overlays, qint64 timeMs,
                       const QTransform& toOutput, QString* error)
{
    for (const VideoOverlay& overlay : overlays) {
        const double o = videoOverlayOpacity(overlay, timeMs);
        if (!(o > 0))
            continue;
        Annotation a = opaqueRedaction(overlay.annotation);
        if (!isPrivacyAnnotation(a.kind)) {
            a.opacity *= o;
            presented = renderAnnotations(std::move(presented), {a}, toOutput);
            if (presented.isNull()) {
                fail(error, noMemory);
                return false;
            }
            continue;
        }
        const double strength = o * a.opacity;
        a.opacity = 1.0;
        // A concealer changes only the pixels of its aligned bounds, so it
        // is rendered on a copy of just that part.
        const QRect region = (annotationTransform(a) * toOutput)
                                 .mapRect(QRectF(a.bounds.toAlignedRect()))
                                 .toAlignedRect()
                                 .adjusted(-1, -1, 1, 1)
            & presented.rect();
        if (region.isEmpty())
            continue;
        const QImage concealed
            = renderAnnotations(presented.copy(region), {a},
                                toOutput
                                    * QTransform::fromTranslate(-region.left(), -region.top()));
        if (concealed.isNull()) {
            fail(error, noMemory);
            return false;
        }
        QPainter painter(&presented);
        painter.setOpacity(strength);
        painter.drawImage(region.topLeft(), concealed);
    }
    return true;
}

// The canvas-space camera on its own layer of the camera's bounds: the
// camera picture, the visible video objects drawn again above it, then the
// shape's mask, and the layer over the presented picture.
QImage drawCanvasWebcam(QImage presented, const QImage& webcam, const VideoWebcamStyle& style,
                        const QList<VideoOverlay>& overlays, qint64 timeMs,
                        const FrameTransform& frame, QSize screenSize, QString* error)
{
    WebcamGeometry geometry
        = webcamGeometry(frame.canvas, style, QTransform::fromScale(frame.sx, frame.sy));
    const QRect bounds = geometry.outerRect.toAlignedRect() & presented.rect();
    if (bounds.isEmpty())
        return presented;
    geometry.pictureRect.translate(-bounds.topLeft());
    geometry.outerRect.translate(-bounds.topLeft());
    const bool circle = style.shape == VideoWebcamShape::Circle && !style.fullscreen;

    QImage layer(bounds.size(), QImage::Format_ARGB32);
    if (layer.isNull())
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject",
                                      "Nicht genügend Speicher für die Webcam-Komposition."));
    QColor ground = style.borderWidth != 0 ? style.borderColor : QColor(Qt::black);
    ground.setAlpha(255);
    layer.fill(ground);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paintCamera(painter, webcam, style, geometry.pictureRect, circle && style.borderWidth > 0);
    }

    // The video objects stay above the camera: every visible one is drawn
    // again onto the layer, clipped to the part of the screen in view.
    const QTransform toLayer
        = frame.sourceToOutput * QTransform::fromTranslate(-bounds.left(), -bounds.top());
    const QRectF screenRect(QPointF(0, 0), QSizeF(screenSize));
    const QRectF visible = frame.zoom & screenRect;
    const QRectF visibleOnLayer = toLayer.mapRect(visible);
    for (const VideoOverlay& overlay : overlays) {
        const double o = videoOverlayOpacity(overlay, timeMs);
        if (!(o > 0))
            continue;
        const Annotation a = opaqueRedaction(overlay.annotation);
        if (isImageFilterAnnotation(a.kind)) {
            const QRectF source = QRectF(annotationTransform(a).mapRect(a.bounds).toAlignedRect())
                & screenRect & visible;
            const QRect region = toLayer.mapRect(source).toAlignedRect() & layer.rect();
            if (source.isEmpty() || region.isEmpty())
                continue;
            QImage copy = layer;
            if (a.rotationDegrees != 0.0) {
                copy = renderAnnotations(copy, {a}, toLayer);
            } else {
                const QSize block(std::max(1, qRound(a.blockSize * toLayer.m11())),
                                  std::max(1, qRound(a.blockSize * toLayer.m22())));
                if (a.kind == AnnotationKind::Pixelate)
                    pixelateImageRegion(copy, region, block);
                else
                    blurImageRegion(copy, region, block, a.kind == AnnotationKind::Blur);
            }
            if (copy.isNull())
                return {};
            QPainter painter(&layer);
            painter.setClipRect(visibleOnLayer);
            painter.setOpacity(o * a.opacity);
            painter.drawImage(region, copy, region);
        } else if (a.kind == AnnotationKind::Spotlight
                   || (a.kind == AnnotationKind::Highlight && !a.points.isEmpty())) {
            Annotation faded = a;
            faded.opacity *= o;
            const QImage copy = renderAnnotations(layer, {faded}, toLayer);
            if (copy.isNull())
                return {};
            QPainter painter(&layer);
            painter.setClipRect(visibleOnLayer);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, copy);
        } else {
            // Only the part of the screen behind the layer is rendered, with
            // two pixels more so that the smooth scaling sees its edges.
            const QRect area = (toLayer.inverted()
                                    .mapRect(QRectF(layer.rect()))
                                    .toAlignedRect()
                                    .adjusted(-2, -2, 2, 2))
                & QRect(QPoint(0, 0), screenSize);
            if (area.isEmpty())
                continue;
            VideoOverlay part = overlay;
            part.annotation = shifted(overlay.annotation, -area.topLeft());
            QImage drawn = renderVideoOverlay(area.size(), part, error);
            QPoint origin = area.topLeft();
            if (drawn.isNull()) {
                drawn = renderVideoOverlay(screenSize, overlay, error);
                origin = QPoint(0, 0);
            }
            if (drawn.isNull())
                return {};
            QPainter painter(&layer);
            painter.setClipRect(visibleOnLayer);
            painter.setTransform(QTransform::fromTranslate(origin.x(), origin.y()) * toLayer);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setOpacity(o);
            painter.drawImage(0, 0, drawn);
        }
    }

    QImage mask = transparentImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull())
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Nicht genügend Speicher für die Webcam-Maske."));
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        if (style.borderWidth > 0) {
            QColor border(Qt::white);
            border.setAlpha(style.borderColor.alpha());
            fillWebcamShape(painter, geometry.outerRect, circle, border);
        }
        if (style.borderWidth == 0 || style.borderColor.alpha() < 255)
            fillWebcamShape(painter, geometry.pictureRect, circle, Qt::white);
    }
    {
        QPainter painter(&layer);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    QPainter painter(&presented);
    painter.drawImage(bounds.topLeft(), layer);
    painter.end();
    return presented;
}

// --- the bounded preview, composed at its own scale -------------------------

// A concealer's bounds widened to whole output pixels, so that no output
// pixel the smooth scaling mixed from what lies beneath stays partly
// uncovered at its edge. Magnified, a pixel's interpolation reaches half a
// source pixel beyond its centre, which the margin covers as well.
Annotation snappedConcealer(Annotation a, const QTransform& toOutput)
{
    if (a.rotationDegrees != 0.0 || !toOutput.isInvertible())
        return a;
    const double reach = 0.5 * std::max(0.0, std::max(toOutput.m11(), toOutput.m22()) - 1.0);
    const QRect covered = toOutput.mapRect(a.bounds).adjusted(-reach, -reach, reach, reach).toAlignedRect();
    a.bounds = toOutput.inverted().mapRect(QRectF(covered));
    return a;
}

// The video objects visible at `timeMs`, in source coordinates, drawn onto
// a picture that `toOutput` maps the source into. Concealers are rendered on
// a copy of their region and laid over it at their strength; with
// `concealersOnly`, only the fully opaque concealers are drawn.
bool drawScaledObjects(QImage& picture, const QList<VideoOverlay>& overlays, qint64 timeMs,
                       const QTransform& toOutput, bool concealersOnly, QString* error)
{
    QList<Annotation> pending;
    const auto flush = [&]() {
        if (pending.isEmpty())
            return true;
        picture = renderAnnotations(std::move(picture), pending, toOutput);
        pending.clear();
        if (picture.isNull()) {
            fail(error, noMemory);
            return false;
        }
        return true;
    };
    for (const VideoOverlay& overlay : overlays) {
        const double o = videoOverlayOpacity(overlay, timeMs);
        if (!(o > 0))
            continue;
        if (!videojson::validAnnotation(overlay.annotation, error))
            return false;
        Annotation a = opaqueRedaction(overlay.annotation);
        if (!isPrivacyAnnotation(a.kind)) {
            if (concealersOnly)
                continue;
            a.opacity *= o;
            pending.append(std::move(a));
            continue;
        }
        const double strength = o * a.opacity;
        if (concealersOnly && strength < 1.0)
            continue;
        if (!flush())
            return false;
        a.opacity = 1.0;
        a = snappedConcealer(std::move(a), toOutput);
        const QRect region = (annotationTransform(a) * toOutput)
                                 .mapRect(QRectF(a.bounds))
                                 .toAlignedRect()
                                 .adjusted(-1, -1, 1, 1)
            & picture.rect();
        if (region.isEmpty())
            continue;
        const QImage concealed = renderAnnotations(
            picture.copy(region), {a}, toOutput * QTransform::fromTranslate(-region.left(), -region.top()));
        if (concealed.isNull()) {
            fail(error, noMemory);
            return false;
        }
        QPainter painter(&picture);
        if (strength >= 1.0)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        else
            painter.setOpacity(strength);
        painter.drawImage(region.topLeft(), concealed);
    }
    return flush();
}

// Where a bounded preview of a canvas larger than `maxSize` starts: the
// zoomed part of the screen, the size it is brought down to, the scale and
// the background style at that scale. False where the canvas fits or the
// sizes are for the general path to report on.
struct PreviewPlan {
    QRectF zoom;
    QSize small;
    QSize target;
    double scale = 1.0;
    BackgroundStyle style;
};

bool planPreview(QSize screenSize, const VideoPresentation& presentation, qint64 timeMs,
                 const VideoCursorTrack& track, qint64 cursorTimeMs, QSize maxSize, PreviewPlan* plan)
{
    if (!frameSizeWithin(maxSize, 16384) || !frameSizeWithin(screenSize, 16384)
        || !videojson::frameSizeValid(screenSize, nullptr))
        return false;
    const BackgroundLayout layout = backgroundLayout(screenSize, presentation.background, nullptr);
    const QSize canvas = layout.canvasSize;
    if (canvas.width() <= 0 || canvas.height() <= 0
        || (maxSize.width() >= canvas.width() && maxSize.height() >= canvas.height()))
        return false;
    const QSize target = canvas.scaled(maxSize, Qt::KeepAspectRatio);
    const double g = std::min(double(target.height()) / canvas.height(),
                              double(target.width()) / canvas.width());
    const QRectF zoom = videoZoomRect(screenSize, presentation, timeMs, track, cursorTimeMs);
    if (!(g > 0) || target.isEmpty() || !(zoom.width() > 0) || !(zoom.height() > 0))
        return false;

    BackgroundStyle style = backgroundAtScale(presentation.background, g);
    // Rounded padding makes the framed picture miss the preview's size by a
    // pixel or two; the picture takes up the difference, which spares a
    // rescale of the whole frame at the end.
    QSize small(std::max(1, qRound(screenSize.width() * g)), std::max(1, qRound(screenSize.height() * g)));
    const QSize framedSize = backgroundLayout(small, style, nullptr).canvasSize;
    if (framedSize.isValid() && framedSize != target) {
        const QSize adjusted = small + (target - framedSize);
        if (adjusted.width() > 0 && adjusted.height() > 0
            && backgroundLayout(adjusted, style, nullptr).canvasSize == target)
            small = adjusted;
    }
    *plan = {zoom, small, target, g, style};
    return true;
}

// A canvas-space webcam and then the canvas objects over a presented frame,
// at output scale.
QImage drawCanvasLayers(QImage presented, QSize screenSize, const VideoPresentation& presentation, qint64 timeMs,
                        const VideoCursorTrack& track, qint64 cursorTimeMs, bool canvasWebcam,
                        const QImage& webcam, const QList<VideoOverlay>& overlays, QString* error)
{
    FrameTransform frame;
    if (!frameTransform(screenSize, presented.size(), presentation, timeMs, track, cursorTimeMs, &frame))
        return {};
    if (canvasWebcam) {
        const VideoWebcamStyle& style = presentation.webcam;
        presented = composeWebcam(std::move(presented), webcam, style,
                                  webcamGeometry(frame.canvas, style, QTransform::fromScale(frame.sx, frame.sy)));
        if (presented.isNull())
            return fail(error, noMemory);
    }
    if (!drawCanvasObjects(presented, overlays, timeMs, frame.sourceToOutput, error))
        return {};
    return flattenVideoAlpha(std::move(presented));
}

// The bounded preview from `picture`, the planned part of a recorded screen
// of `screenSize` already at the planned size (premultiplied): cursor,
// webcam, objects and background are all drawn at that scale, so nothing
// after the first step touches a source-sized picture.
QImage composeScaledPreview(QImage picture, QSize screenSize, const PreviewPlan& plan, const QImage& webcam,
                            bool webcamShown, const QList<VideoOverlay>& overlays,
                            const VideoPresentation& presentation, qint64 timeMs,
                            const VideoCursorTrack& track, qint64 cursorTimeMs, QString* error)
{
    const QRectF& zoom = plan.zoom;
    const QSize& small = plan.small;
    const QSize& target = plan.target;
    const double g = plan.scale;
    const BackgroundStyle& style = plan.style;
    picture.setDevicePixelRatio(1.0);
    const QTransform toSmall(small.width() / zoom.width(), 0, 0, small.height() / zoom.height(),
                             -zoom.x() * small.width() / zoom.width(),
                             -zoom.y() * small.height() / zoom.height());

    if (track.sourceSize == screenSize && cursorTimeMs >= 0
        && !paintInputEffectsOnto(picture, screenSize, toSmall, presentation, track, cursorTimeMs, error))
        return {};

    const VideoWebcamStyle& camera = presentation.webcam;
    const bool canvasWebcam = webcamShown && camera.visible && camera.boundsSpace == 1;
    if (webcamShown && camera.visible) {
        if (!webcamPictureValid(webcam))
            return fail(error, badWebcamPicture);
        if (!canvasWebcam) {
            WebcamGeometry geometry = webcamGeometry(screenSize, camera, QTransform());
            geometry.pictureRect = toSmall.mapRect(geometry.pictureRect);
            geometry.outerRect = toSmall.mapRect(geometry.outerRect);
            picture = composeWebcam(std::move(picture), webcam, camera, geometry);
            if (picture.isNull())
                return fail(error, noMemory);
        }
    }

    const bool canvasObjects
        = std::any_of(overlays.cbegin(), overlays.cend(),
                      [](const VideoOverlay& overlay) { return overlay.annotation.canvasOverlay; });
    // With canvas objects, the picture keeps only the opaque concealers (so
    // that nothing they hide enters the backdrop or the frame) and every
    // object goes into the backdrop; the objects follow at output scale.
    QImage backdrop;
    if (canvasObjects) {
        backdrop = picture;
        if (!drawScaledObjects(backdrop, overlays, timeMs, toSmall, false, error)
            || !drawScaledObjects(picture, overlays, timeMs, toSmall, true, error))
            return {};
    } else if (!drawScaledObjects(picture, overlays, timeMs, toSmall, false, error)) {
        return {};
    }

    bool framedOpaque = false;
    QImage presented = composeBackground(picture, style, error, g, backdrop, &framedOpaque);
    picture = QImage();
    backdrop = QImage();
    if (presented.isNull())
        return {};
    if (presented.size() != target) {
        presented = presented.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        framedOpaque = false;
    }
    if (!canvasWebcam && !canvasObjects)
        return flattenVideoAlpha(std::move(presented), framedOpaque);

    if (canvasObjects)
        return drawCanvasLayers(std::move(presented), screenSize, presentation, timeMs, track, cursorTimeMs,
                                canvasWebcam, webcam, overlays, error);
    FrameTransform frame;
    if (!frameTransform(screenSize, presented.size(), presentation, timeMs, track, cursorTimeMs, &frame))
        return {};
    presented = flattenVideoAlpha(std::move(presented), framedOpaque);
    if (presented.isNull())
        return fail(error, noMemory);
    return drawCanvasWebcam(std::move(presented), webcam, camera, overlays, timeMs, frame, screenSize,
                            error);
}

// The bounded preview of a full-size screen picture; `handled` stays false
// where the plan does not apply, and the caller composes as usual.
QImage composePreviewScale(const QImage& screen, const QImage& webcam, bool webcamShown,
                           const QList<VideoOverlay>& overlays, const VideoPresentation& presentation,
                           qint64 timeMs, const VideoCursorTrack& track, qint64 cursorTimeMs,
                           QSize maxSize, QString* error, bool* handled)
{
    PreviewPlan plan;
    *handled = planPreview(screen.size(), presentation, timeMs, track, cursorTimeMs, maxSize, &plan);
    if (!*handled)
        return {};
    // The one step that reads source pixels.
    QImage picture = zoomedInto(screen, plan.zoom, plan.small, false);
    if (picture.isNull())
        return fail(error,
                    QT_TRANSLATE_NOOP("QObject", "Nicht genügend Speicher für die Videovorschau."));
    return composeScaledPreview(std::move(picture), screen.size(), plan, webcam, webcamShown, overlays,
                                presentation, timeMs, track, cursorTimeMs, error);
}

} // namespace

QImage renderVideoPresentation(const QImage& picture, const VideoPresentation& presentation,
                               qint64 timeMs, const VideoCursorTrack& track, qint64 cursorTimeMs,
                               QString* error, const QImage& backdrop)
{
    return presentFull(picture, false, presentation, timeMs, track, cursorTimeMs, error, backdrop);
}

QImage renderVideoPresentationPreview(const QImage& picture, const VideoPresentation& presentation,
                                      qint64 timeMs, const VideoCursorTrack& track,
                                      qint64 cursorTimeMs, QSize maxSize, QString* error,
                                      const QImage& backdrop)
{
    return presentPreview(picture, false, presentation, timeMs, track, cursorTimeMs, maxSize, error,
                          backdrop);
}

namespace {

// The checks every composition starts with; the message in `error`
// (cleared first).
bool validCompositionInput(bool screenNull, const VideoPresentation& presentation, QString* error)
{
    if (error)
        error->clear();
    if (!validateVideoWebcamStyle(presentation.webcam, error))
        return false;
    const VideoCursorEffects& effects = presentation.cursorEffects;
    if (screenNull || !finiteIn(presentation.cursorScale, 0.5, 5.0)
        || unsigned(effects.shape) > unsigned(VideoCursorShape::TouchDot)
        || unsigned(effects.clickStyle) > 3u || !finiteIn(effects.clickScale, 0.5, 5.0)) {
        fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiges Videobild oder Cursorgröße."));
        return false;
    }
    return true;
}

} // namespace

bool videoPreviewSource(QSize screenSize, const VideoPresentation& presentation, qint64 timeMs,
                        const VideoCursorTrack& track, qint64 cursorTimeMs, QSize maxSize,
                        VideoPreviewSource* source)
{
    PreviewPlan plan;
    if (!planPreview(screenSize, presentation, timeMs, track, cursorTimeMs, maxSize, &plan))
        return false;
    *source = {plan.zoom, plan.small};
    return true;
}

QImage renderVideoCompositionFromScaled(const QImage& scaled, QSize screenSize, const QImage& webcam,
                                        bool webcamShown, const QList<VideoOverlay>& overlays,
                                        const VideoPresentation& presentation, qint64 timeMs,
                                        const VideoCursorTrack& track, qint64 cursorTimeMs,
                                        QSize maxSize, QString* error)
{
    if (!validCompositionInput(scaled.isNull(), presentation, error))
        return {};
    PreviewPlan plan;
    if (!planPreview(screenSize, presentation, timeMs, track, cursorTimeMs, maxSize, &plan)
        || scaled.size() != plan.small)
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Bildgröße für die Videovorschau."));
    QImage picture = scaled.format() == QImage::Format_ARGB32_Premultiplied
        ? scaled
        : asArgb32(scaled, false).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return fail(error, noMemory);
    return composeScaledPreview(std::move(picture), screenSize, plan, webcam, webcamShown, overlays,
                                presentation, timeMs, track, cursorTimeMs, error);
}

bool videoCompositionShowsScreenOnly(QSize screenSize, bool webcamShown, const QList<VideoOverlay>& overlays,
                                     const VideoPresentation& presentation, qint64 timeMs,
                                     const VideoCursorTrack& track, qint64 cursorTimeMs)
{
    // The same choices as renderVideoComposition makes for a full-size
    // frame; a camera taking part is counted as drawn even while hidden.
    if (webcamShown)
        return false;
    if (track.sourceSize == screenSize && cursorTimeMs >= 0
        && inputEffectsDrawnAt(presentation, track, cursorTimeMs))
        return false;
    // An object out of view at this time draws nothing, on the picture or
    // on the canvas.
    const bool objectShown = std::any_of(overlays.cbegin(), overlays.cend(), [timeMs](const VideoOverlay& overlay) {
        return videoOverlayOpacity(overlay, timeMs) > 0;
    });
    if (objectShown)
        return false;
    // The test presentFull makes of the zoom.
    return videoZoomRect(screenSize, presentation, timeMs, track, cursorTimeMs)
        == QRectF(QRect(QPoint(0, 0), screenSize));
}

QImage renderVideoComposition(const QImage& screen, const QImage& webcam, bool webcamShown,
                              const QList<VideoOverlay>& overlays,
                              const VideoPresentation& presentation, qint64 timeMs,
                              const VideoCursorTrack& track, qint64 cursorTimeMs, QSize maxSize,
                              QString* error)
{
    const VideoWebcamStyle& style = presentation.webcam;
    if (!validCompositionInput(screen.isNull(), presentation, error))
        return {};

    if (maxSize != QSize(-1, -1)) {
        bool handled = false;
        QImage preview = composePreviewScale(screen, webcam, webcamShown, overlays, presentation, timeMs,
                                             track, cursorTimeMs, maxSize, error, &handled);
        if (handled)
            return preview;
    }

    // Drawing keeps an opaque picture opaque, which saves conversions below.
    const bool opaque = everyPixelOpaque(screen);
    // Cursor, clicks and shortcut label in source pixels, so that zooms
    // magnify them together with the screen.
    QImage picture = screen;
    if (track.sourceSize == screen.size() && cursorTimeMs >= 0) {
        picture = paintInputEffects(screen, presentation, track, cursorTimeMs, error);
        if (picture.isNull())
            return {};
    }

    // A source-space camera becomes part of the recorded screen; a canvas
    // camera waits until the frame is presented.
    bool canvasWebcam = false;
    if (webcamShown) {
        if (style.visible && style.boundsSpace == 1) {
            if (!webcamPictureValid(webcam))
                return fail(error, badWebcamPicture);
            canvasWebcam = true;
        } else {
            if (error)
                error->clear();
            if (!frameSizeWithin(picture.size(), 32768)
                || !validateVideoWebcamStyle(style, error)) {
                if (error && error->isEmpty())
                    fail(error,
                         QT_TRANSLATE_NOOP("QObject", "Ungültiges Bildschirmbild für die Webcam."));
                return {};
            }
            if (style.visible) {
                if (!webcamPictureValid(webcam))
                    return fail(error, badWebcamPicture);
                const WebcamGeometry geometry = webcamGeometry(picture.size(), style, QTransform());
                picture = composeWebcam(std::move(picture), webcam, style, geometry);
                if (picture.isNull())
                    return fail(error, noMemory);
            }
        }
    }

    if (!videojson::frameSizeValid(picture.size(), error))
        return {};
    const QSize screenSize = picture.size();
    const bool canvasObjects
        = std::any_of(overlays.cbegin(), overlays.cend(),
                      [](const VideoOverlay& overlay) { return overlay.annotation.canvasOverlay; });
    // Only the order with canvas objects needs the picture beside the content.
    QImage content = asArgb32(canvasObjects ? picture : std::move(picture), opaque);
    if (content.isNull())
        return fail(error, noMemory);
    content.setDevicePixelRatio(1.0);
    if (!drawContentObjects(content, overlays, timeMs, error))
        return {};

    if (canvasObjects) {
        // Objects are drawn after the background here, at output scale. The
        // fully opaque concealing objects are applied to the source picture
        // first as well, so that nothing they hide enters the zoom or a
        // blurred backdrop sampled from the picture.
        QList<Annotation> concealing;
        for (const VideoOverlay& overlay : overlays) {
            const Annotation& a = overlay.annotation;
            if (isPrivacyAnnotation(a.kind)
                && videoOverlayOpacity(overlay, timeMs) * a.opacity >= 1.0)
                concealing.append(opaqueRedaction(a));
        }
        QImage concealed = picture;
        if (!concealing.isEmpty()) {
            concealed = renderAnnotations(picture, concealing, QTransform());
            if (concealed.isNull())
                return fail(error, noMemory);
        }
        QImage presented = presentPicture(concealed, opaque, presentation, timeMs, track,
                                          cursorTimeMs, maxSize, error, content);
        if (presented.isNull())
            return {};
        return drawCanvasLayers(std::move(presented), screenSize, presentation, timeMs, track, cursorTimeMs,
                                canvasWebcam, webcam, overlays, error);
    }

    QImage presented = presentPicture(content, opaque, presentation, timeMs, track, cursorTimeMs,
                                      maxSize, error, QImage());
    if (presented.isNull() || !canvasWebcam)
        return presented;

    FrameTransform frame;
    if (!frameTransform(screenSize, presented.size(), presentation, timeMs, track, cursorTimeMs,
                        &frame))
        return {};
    return drawCanvasWebcam(std::move(presented), webcam, style, overlays, timeMs, frame,
                            screenSize, error);
}

} // namespace glimmora
