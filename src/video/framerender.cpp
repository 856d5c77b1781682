#include "video/framerender_p.h"

#include "document/background.h"
#include "video/frameplanes_p.h"
#include "video/videocomposition.h"

#include <QMutexLocker>
#include <QPainter>

#include <cstring>

namespace glimmora {

namespace {

// The encoder's frame of a composed picture: brought to even sides with
// black and to the output's size, then planar (MP4) or as it is (the GIF's
// intermediate keeps full colour).
void encoderFrame(QImage frame, const FrameScene& scene, BufferRing* encoded, RenderedFrame* result)
{
    if (scene.planarOutput) {
        const QSize even((frame.width() + 1) & ~1, (frame.height() + 1) & ~1);
        if (frame.size() != even) {
            QImage padded(even, QImage::Format_ARGB32);
            if (padded.isNull()) {
                result->outOfMemory = true;
                return;
            }
            padded.fill(Qt::black);
            QPainter painter(&padded);
            painter.drawImage(0, 0, frame);
            painter.end();
            frame = padded;
        }
    }
    if (frame.size() != scene.outputSize)
        frame = frame.scaled(scene.outputSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (frame.format() != QImage::Format_ARGB32 && frame.format() != QImage::Format_RGB32)
        frame = frame.convertToFormat(QImage::Format_ARGB32);
    if (frame.isNull() || frame.bytesPerLine() != qsizetype(frame.width()) * 4) {
        result->outOfMemory = true;
        return;
    }
    if (scene.planarOutput)
        result->bytes = encoded ? planarFrame(frame, encoded->take(planarFrameBytes(frame.size())))
                                : planarFrame(frame);
    else
        result->bytes = QByteArray(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
    if (result->bytes.isEmpty())
        result->outOfMemory = true;
    else if (scene.planarOutput && encoded)
        encoded->keep(result->bytes);
}

// The colours the encoder's planes are in (see planarFrame), which the
// screen's planes must be in already to be copied.
constexpr VideoColorEncoding encoderColors{VideoColorMatrix::Bt601, false};

// `rect` grown to even edges.
QRect evenRect(const QRect& rect)
{
    const int left = rect.left() & ~1;
    const int top = rect.top() & ~1;
    const int right = (rect.right() + 2) & ~1;
    const int bottom = (rect.bottom() + 2) & ~1;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// One plane of the picture copied into the background's plane at
// (`left`, `top`) of a plane `width` x `height`; `rows` rows of `columns`
// samples from a source plane of `stride`.
void placePlane(const uchar* background, const uchar* picture, uchar* out, int width, int height, int left, int top,
                int columns, int rows, int stride)
{
    for (int y = 0; y < height; ++y) {
        const qsizetype at = qsizetype(y) * width;
        if (y < top || y >= top + rows) {
            std::memcpy(out + at, background + at, size_t(width));
            continue;
        }
        std::memcpy(out + at, background + at, size_t(left));
        std::memcpy(out + at + left, picture + qsizetype(y - top) * stride, size_t(columns));
        const int after = left + columns;
        std::memcpy(out + at + after, background + at + after, size_t(width - after));
    }
}

} // namespace

QByteArray BufferRing::take(qsizetype size)
{
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < m_buffers.size(); ++i) {
        if (m_buffers.at(i).isDetached() && m_buffers.at(i).size() == size)
            return m_buffers.takeAt(i);
    }
    lock.unlock();
    return QByteArray(size, Qt::Uninitialized);
}

void BufferRing::keep(const QByteArray& buffer)
{
    QMutexLocker lock(&m_mutex);
    if (m_buffers.size() < m_limit)
        m_buffers.append(buffer);
}

PlacedScreenFrames::PlacedScreenFrames(const FrameScene& scene, QRect picture, QList<QRect> patches,
                                       QByteArray background)
    : m_scene(scene)
    , m_picture(picture)
    , m_canvas(QPoint(0, 0), backgroundLayout(scene.size, scene.presentation.background).canvasSize)
    , m_patches(std::move(patches))
    , m_background(std::move(background))
{
}

std::unique_ptr<PlacedScreenFrames> PlacedScreenFrames::plan(const FrameScene& scene)
{
    const BackgroundStyle& style = scene.presentation.background;
    if (!scene.planarOutput || scene.colors.screen != encoderColors || scene.size.isEmpty())
        return nullptr;
    const BackgroundLayout layout = backgroundLayout(scene.size, style);
    const QSize canvas = layout.canvasSize;
    const QRect output(QPoint(0, 0), scene.outputSize);
    if (canvas.width() < 1 || canvas.height() < 1
        || QSize((canvas.width() + 1) & ~1, (canvas.height() + 1) & ~1) != scene.outputSize)
        return nullptr;
    const QRect picture = layout.imageRect;
    if (picture.x() % 2 != 0 || picture.y() % 2 != 0 || !QRect(QPoint(0, 0), canvas).contains(picture))
        return nullptr;
    QList<QRect> blended;
    if (!steadyBackgroundAround(scene.size, style, &blended))
        return nullptr;

    // Chroma samples cover two by two pixels: a patch takes whole samples,
    // and an odd side leaves a last column or row of samples that are half
    // picture, half what lies beside it.
    QList<QRect> patches;
    for (const QRect& rect : std::as_const(blended))
        patches.append(evenRect(rect) & output);
    if (picture.width() % 2 != 0)
        patches.append(evenRect(QRect(picture.right(), picture.top(), 1, picture.height())) & output);
    if (picture.height() % 2 != 0)
        patches.append(evenRect(QRect(picture.left(), picture.bottom(), picture.width(), 1)) & output);
    qint64 patched = 0;
    for (const QRect& patch : std::as_const(patches))
        patched += qint64(patch.width()) * patch.height();
    // Corners that meet blend the whole picture: nothing to gain.
    if (patched * 4 > qint64(picture.width()) * picture.height())
        return nullptr;

    // The background's planes, from the composition of a black picture with
    // nothing over it: outside the picture and its patches every frame has
    // these very pixels.
    QImage black(scene.size, QImage::Format_RGB32);
    if (black.isNull())
        return nullptr;
    black.fill(Qt::black);
    // A patch is composed over an opaque ground only: a translucent one is
    // flattened by the composition, which the patch would have to repeat,
    // and every frame would be left to the composition after the work.
    const QRect canvasRect(QPoint(0, 0), canvas);
    for (const QRect& patch : std::as_const(patches)) {
        bool opaque = false;
        if (composeBackgroundPart(black, style, patch & canvasRect, &opaque).isNull() || !opaque)
            return nullptr;
    }
    VideoPresentation still = scene.presentation;
    still.zooms.clear();
    QString error;
    const QImage composed =
        renderVideoComposition(black, QImage(), false, {}, still, 0, VideoCursorTrack(), -1, QSize(-1, -1), &error);
    if (composed.isNull())
        return nullptr;
    RenderedFrame background;
    encoderFrame(composed, scene, nullptr, &background);
    if (background.bytes.size() != planarFrameBytes(scene.outputSize))
        return nullptr;
    return std::unique_ptr<PlacedScreenFrames>(
        new PlacedScreenFrames(scene, picture, std::move(patches), std::move(background.bytes)));
}

bool PlacedScreenFrames::covers(const FrameJob& job) const
{
    // The inputs renderFrame hands the composition.
    static const VideoCursorTrack noCursor;
    return videoCompositionShowsScreenOnly(m_scene.size, job.cameraShown, m_scene.overlays, m_scene.presentation,
                                           job.timelineMs, job.screenMs >= 0 ? m_scene.cursor : noCursor,
                                           job.screenMs);
}

bool PlacedScreenFrames::render(const FrameJob& job, QImage* scratch, QByteArray* planes) const
{
    const QSize size = m_scene.size;
    const QSize output = m_scene.outputSize;
    if (job.screen.size() != planarFrameBytes(size) || planes->size() != m_background.size())
        return false;
    const auto* background = reinterpret_cast<const uchar*>(m_background.constData());
    const auto* screen = reinterpret_cast<const uchar*>(job.screen.constData());
    auto* out = reinterpret_cast<uchar*>(planes->data());
    const qsizetype lumaSize = qsizetype(output.width()) * output.height();
    const qsizetype chromaSize = lumaSize / 4;
    const qsizetype screenLuma = qsizetype(size.width()) * size.height();
    const int screenChromaWidth = (size.width() + 1) / 2;
    const qsizetype screenChroma = qsizetype(screenChromaWidth) * ((size.height() + 1) / 2);
    const int left = m_picture.x();
    const int top = m_picture.y();
    placePlane(background, screen, out, output.width(), output.height(), left, top, size.width(), size.height(),
               size.width());
    // Whole chroma samples only; a half-covered last one is a patch's.
    for (int plane = 0; plane < 2; ++plane)
        placePlane(background + lumaSize + plane * chromaSize, screen + screenLuma + plane * screenChroma,
                   out + lumaSize + plane * chromaSize, output.width() / 2, output.height() / 2, left / 2, top / 2,
                   size.width() / 2, size.height() / 2, screenChromaWidth);

    const BackgroundStyle& style = m_scene.presentation.background;
    for (const QRect& patch : m_patches) {
        const QRect shown = (patch & m_picture).translated(-m_picture.topLeft());
        if (!rgbFromPlanarPart(job.screen, size, m_scene.colors.screen, scratch, shown))
            return false;
        const QRect onCanvas = patch & m_canvas;
        bool opaque = false;
        QImage part = composeBackgroundPart(*scratch, style, onCanvas, &opaque);
        // A translucent ground is flattened over black by the composition,
        // which the patch would have to repeat.
        if (part.isNull() || !opaque)
            return false;
        if (onCanvas != patch) {
            // The composition's even sides are black.
            QImage padded(patch.size(), QImage::Format_ARGB32);
            if (padded.isNull())
                return false;
            padded.fill(Qt::black);
            const QPoint at = onCanvas.topLeft() - patch.topLeft();
            for (int y = 0; y < part.height(); ++y)
                std::memcpy(padded.scanLine(y + at.y()) + qsizetype(at.x()) * 4, part.constScanLine(y),
                            size_t(part.width()) * 4);
            part = padded;
        }
        if (!planarPart(part, patch.topLeft(), output, planes))
            return false;
    }
    return true;
}

RenderedFrame renderFrame(const FrameJob& job, const FrameScene& scene, const PlacedScreenFrames* placed,
                          BufferRing& encoded)
{
    // Each render thread keeps its own source pictures; they are filled
    // anew for every frame.
    thread_local QImage screen;
    thread_local QImage camera;
    RenderedFrame result;
    if (placed && placed->covers(job)) {
        QByteArray planes = encoded.take(planarFrameBytes(scene.outputSize));
        if (placed->render(job, &screen, &planes)) {
            result.bytes = planes;
            result.placed = true;
            encoded.keep(planes);
            return result;
        }
        encoded.keep(planes);
    }
    const bool withCamera = scene.webcamSize.isValid();
    if (!rgbFromPlanar(job.screen, scene.size, scene.colors.screen, &screen)
        || (withCamera && !rgbFromPlanar(job.webcam, scene.webcamSize, scene.colors.webcam, &camera))) {
        result.outOfMemory = true;
        return result;
    }
    static const VideoCursorTrack noCursor;
    const QImage frame = renderVideoComposition(screen, withCamera ? camera : QImage(), job.cameraShown,
                                                scene.overlays, scene.presentation, job.timelineMs,
                                                job.screenMs >= 0 ? scene.cursor : noCursor, job.screenMs,
                                                QSize(-1, -1), &result.error);
    if (frame.isNull())
        return result;
    encoderFrame(frame, scene, &encoded, &result);
    return result;
}

} // namespace glimmora
