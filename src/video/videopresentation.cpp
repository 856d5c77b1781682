/*
 * Checks how a video is presented, encodes its background image and supplies default webcam and
 * cursor settings. validateVideoPresentation tests plain ranges first, then the background and the
 * webcam style through their own validators, then the encoded size of the background image, and
 * last the zooms. The size test goes through backgroundBytes, whose per-thread cache lets a later
 * call in that thread take the PNG without encoding again. Both validators here clear `error` on
 * entry and return false at the first broken rule.
 */
#include "video/videopresentation.h"

#include "document/background.h"
#include "document/limitedbuffer.h"
#include "video/videojsonsupport.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <QList>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

constexpr qsizetype maxZooms = 128;
constexpr int maxZoomIdLength = 128;
constexpr int maxWebcamBorder = 64;

bool fail(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text);
    return false;
}

bool finiteIn(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

bool validSize(QSize size)
{
    return size.width() >= 1 && size.height() >= 1 && size.width() <= 16384
        && size.height() <= 16384 && qint64(size.width()) * qint64(size.height()) <= 64'000'000;
}

const char* const presentationMessage = QT_TRANSLATE_NOOP("QObject",
                                                          "Ungültige Videodarstellung oder "
                                                          "Cursorgröße.");

} // namespace

namespace videojson {

bool backgroundBytes(const QImage& image, QByteArray* png)
{
    if (image.isNull()) {
        png->clear();
        return true;
    }
    // The key alone identifies the pixels: serial numbers of image data are
    // never reused, and a modified image gets a new key. Keeping only the
    // key means the cache never pins a large picture in a worker thread.
    struct Entry {
        // Tells an unused cache from one whose key happens to be 0.
        bool filled = false;
        qint64 key = 0;
        QByteArray png;
        bool verdict = false;
    };
    thread_local Entry cache;
    const qint64 key = image.cacheKey();
    if (!cache.filled || key != cache.key) {
        cache.filled = true;
        cache.key = key;
        cache.png.clear();
        // The buffer refuses the first byte past 2 MiB, so an oversized
        // picture stops the encoder early instead of being encoded whole.
        LimitedBuffer buffer(&cache.png, embeddedPngBytes);
        bool ok = buffer.open(QIODevice::WriteOnly);
        if (ok) {
            QImageWriter writer(&buffer, "PNG");
            ok = writer.write(image);
        }
        // A refusal is remembered too, with the partial PNG thrown away, so a picture that is too
        // large is not encoded again while its key stays in the cache.
        cache.verdict = ok && cache.png.size() <= embeddedPngBytes;
        if (!cache.verdict)
            cache.png.clear();
    }
    *png = cache.png;
    return cache.verdict;
}

} // namespace videojson

bool validateVideoWebcamStyle(const VideoWebcamStyle& style, QString* error)
{
    if (error)
        error->clear();
    // Casting to unsigned folds two tests into one: a border of -1 becomes 4,294,967,295 and fails
    // against 64 just as 65 does.
    if (!videojson::normalizedRectValid(style.bounds) || !videojson::normalizedRectValid(style.crop)
        || unsigned(style.shape) > unsigned(VideoWebcamShape::Circle) || !style.borderColor.isValid()
        || unsigned(style.borderWidth) > unsigned(maxWebcamBorder) || unsigned(style.boundsSpace) > 1u)
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Webcam-Position, Form oder "
                                                        "Bildausschnitt."));
    return true;
}

bool validateVideoPresentation(const VideoPresentation& presentation, qint64 durationMs,
                               QString* error)
{
    if (error)
        error->clear();
    if (durationMs < 1 || durationMs > videojson::maxTimeMs
        || presentation.zooms.size() > maxZooms)
        return fail(error, presentationMessage);

    const VideoCursorEffects& effects = presentation.cursorEffects;
    if (!finiteIn(presentation.cursorScale, 0.5, 5.0)
        || unsigned(effects.shape) > unsigned(VideoCursorShape::TouchDot)
        || unsigned(effects.clickStyle) > 3u || !finiteIn(effects.clickScale, 0.5, 5.0))
        return fail(error, presentationMessage);

    if (!validateBackground(presentation.background, error))
        return false;
    if (!validateVideoWebcamStyle(presentation.webcam, error))
        return false;

    QByteArray png;
    // Only the verdict matters here; the bytes are dropped.
    if (!videojson::backgroundBytes(presentation.background.image, &png))
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Das Hintergrundbild ist zu groß für das "
                                                        "Videoprojekt (maximal 2 MiB als PNG)."));

    // The list may be in any order; the rules are judged on a sorted copy.
    QList<const VideoZoom*> sorted;
    sorted.reserve(presentation.zooms.size());
    for (const VideoZoom& zoom : presentation.zooms)
        sorted.append(&zoom);
    // Sorting by start alone is enough: two zooms with the same start fail below in either order,
    // as the first one ends after the second begins.
    std::sort(sorted.begin(), sorted.end(),
              [](const VideoZoom* a, const VideoZoom* b) { return a->inMs < b->inMs; });
    QSet<QString> seen;
    seen.reserve(sorted.size());
    qint64 runningEnd = 0;
    for (const VideoZoom* zoom : std::as_const(sorted)) {
        // Starting at 0, runningEnd also refuses a negative inMs. Zooms may touch but not overlap:
        // after 0 to 1,000, a start at 1,000 passes and 999 fails.
        if (zoom->id.isEmpty() || zoom->id.size() > maxZoomIdLength || seen.contains(zoom->id)
            || zoom->inMs < runningEnd || zoom->inMs >= zoom->outMs || zoom->outMs > durationMs
            || zoom->transitionMs < 0 || zoom->transitionMs > videojson::maxTimeMs
            || !finiteIn(zoom->scale, 1.0, 5.0) || !finiteIn(zoom->center.x(), 0.0, 1.0)
            || !finiteIn(zoom->center.y(), 0.0, 1.0))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger oder überlappender "
                                                            "Video-Zoombereich."));
        seen.insert(zoom->id);
        runningEnd = zoom->outMs;
    }
    return true;
}

VideoWebcamStyle defaultVideoWebcamStyle(QSize videoSize, QSize webcamSize)
{
    VideoWebcamStyle style;
    style.borderWidth = 3;
    style.borderColor = Qt::white;
    // A webcam width of 0 would divide by zero below, so unusable sizes return early with only the
    // border set and the bounds at their default.
    if (!validSize(videoSize) || !validSize(webcamSize))
        return style;

    const double videoWidth = videoSize.width();
    const double videoHeight = videoSize.height();
    const double w = videoWidth * 0.25;
    const double h = webcamSize.height() * w / webcamSize.width();
    // The webcam starts at a quarter of the video's width and shrinks only when its height would
    // pass 96 percent. For a 2000 x 500 video and a square webcam, w and h are 500, f is 480 / 500
    // = 0.96, and the normalized size is 0.24 x 0.96.
    const double f = std::min(0.96 * videoHeight / h, 1.0);
    const double width = w * f / videoWidth;
    const double height = h * f / videoHeight;
    // Leaves 2 percent free at the right and bottom edges; in the example the origin becomes 0.74,
    // 0.02.
    style.bounds = QRectF(0.98 - width, 0.98 - height, width, height);
    return style;
}

VideoEffectColors defaultVideoCursorColors(VideoCursorShape shape)
{
    switch (shape) {
    case VideoCursorShape::DarkArrow:
        return {QColor(Qt::black), QColor(Qt::white)};
    case VideoCursorShape::TouchDot:
        return {QColor(255, 255, 255, 210), QColor(Qt::black)};
    // Serves each remaining shape, including a value outside the enumeration.
    default:
        return {QColor(Qt::white), QColor(Qt::black)};
    }
}

} // namespace glimmora
