#include "document/background.h"
#include "document/background_p.h"
#include "document/render.h"
#include "document/blur.h"
#include "document/imagelimits.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

namespace glimmora {

namespace {

constexpr int maxSpacing = 1024;
constexpr int maxShadow = 100;
constexpr int maxOffset = 32768;
constexpr int maxAspect = 100;
constexpr int shadowLayerSide = 1024;
constexpr int backdropSide = 160;
constexpr int backdropBlurRadius = 5;

bool fail(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text);
    return false;
}

QImage failImage(QString* error, const char* text)
{
    fail(error, text);
    return {};
}

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

bool validAlignment(int alignment)
{
    if (alignment & ~0x1FF)
        return false;
    const int horizontal = alignment & 0x1F;
    const int vertical = alignment & 0x1E0;
    return (horizontal == Qt::AlignLeft || horizontal == Qt::AlignRight
            || horizontal == Qt::AlignHCenter)
        && (vertical == Qt::AlignTop || vertical == Qt::AlignBottom
            || vertical == Qt::AlignVCenter);
}

bool validAspect(int width, int height)
{
    return (width == -1 && height == -1)
        || (inRange(width, 1, maxAspect) && inRange(height, 1, maxAspect));
}

bool validBackgroundImage(const QImage& image)
{
    return withinImageLimits(image.size()) && imageBudgetBytes(image) <= imageMemoryBudget;
}

// Opaque average of the picture's outer rows and columns, weighted by alpha;
// white when the border is fully transparent. Long sides are sampled about
// 128 times so the cost stays small.
QColor edgeColor(const QImage& picture)
{
    qint64 red = 0, green = 0, blue = 0, alpha = 0;
    auto sample = [&](int x, int y) {
        const QColor c = picture.pixelColor(x, y);
        red += qint64(c.alpha()) * c.red();
        green += qint64(c.alpha()) * c.green();
        blue += qint64(c.alpha()) * c.blue();
        alpha += c.alpha();
    };
    const int width = picture.width();
    const int height = picture.height();
    if (width < 1 || height < 1)
        return Qt::white;
    const int stepX = width < 256 ? 1 : width / 128;
    const int stepY = height < 256 ? 1 : height / 128;
    for (int x = 0; x < width; x += stepX) {
        sample(x, 0);
        sample(x, height - 1);
    }
    for (int y = 0; y < height; y += stepY) {
        sample(0, y);
        sample(width - 1, y);
    }
    if (alpha == 0)
        return Qt::white;
    return QColor(int(red / alpha), int(green / alpha), int(blue / alpha));
}

// Frame outline with each corner rounded only where the canvas continues
// beyond it; a corner flush with the canvas edge stays square.
QPainterPath frameOutline(QSize frame, const QRect& frameRect, QSize canvas, int radius)
{
    const double w = frame.width();
    const double h = frame.height();
    const double r = std::min(double(radius), 0.5 * std::min(w, h));
    const bool left = frameRect.left() > 0;
    const bool top = frameRect.top() > 0;
    const bool right = frameRect.right() + 1 < canvas.width();
    const bool bottom = frameRect.bottom() + 1 < canvas.height();
    const double rTL = left && top ? r : 0.0;
    const double rTR = top && right ? r : 0.0;
    const double rBR = right && bottom ? r : 0.0;
    const double rBL = left && bottom ? r : 0.0;

    QPainterPath path;
    path.moveTo(rTL, 0);
    path.lineTo(w - rTR, 0);
    if (rTR > 0)
        path.arcTo(QRectF(w - 2 * rTR, 0, 2 * rTR, 2 * rTR), 90, -90);
    path.lineTo(w, h - rBR);
    if (rBR > 0)
        path.arcTo(QRectF(w - 2 * rBR, h - 2 * rBR, 2 * rBR, 2 * rBR), 0, -90);
    path.lineTo(rBL, h);
    if (rBL > 0)
        path.arcTo(QRectF(0, h - 2 * rBL, 2 * rBL, 2 * rBL), 270, -90);
    path.lineTo(0, rTL);
    if (rTL > 0)
        path.arcTo(QRectF(0, 0, 2 * rTL, 2 * rTL), 180, -90);
    path.closeSubpath();
    return path;
}

QSize fitWithin(QSize size, int side)
{
    return size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}


// Paints the backdrop over the whole canvas; false (with the message) when
// the picture of an image or blurred backdrop cannot be had. `opaque` is set
// when a picture backdrop is known to cover the canvas opaquely.
bool paintBackdrop(QPainter& painter, QSize canvas, const BackgroundStyle& style,
                   const QImage& image, const QImage& backdropSource, QString* error,
                   bool* opaque)
{
    *opaque = false;
    const double cw = canvas.width();
    const double ch = canvas.height();
    const QRectF whole(0, 0, cw, ch);
    switch (style.kind) {
    case BackgroundKind::Solid:
        painter.fillRect(whole, style.color);
        return true;
    case BackgroundKind::Gradient: {
        QLinearGradient linear(QPointF(0, 0), QPointF(0.6 * cw, ch));
        linear.setColorAt(0, style.color);
        linear.setColorAt(1, style.color2);
        painter.fillRect(whole, linear);
        QRadialGradient glow(QPointF(cw, ch), 0.85 * std::sqrt(cw * cw + ch * ch));
        QColor clear = style.color3;
        clear.setAlpha(0);
        glow.setColorAt(0, style.color3);
        glow.setColorAt(1, clear);
        painter.fillRect(whole, glow);
        return true;
    }
    case BackgroundKind::Image:
    case BackgroundKind::Blurred: {
        QImage source = !style.image.isNull() ? style.image
            : !backdropSource.isNull()        ? backdropSource
                                              : image;
        if (style.kind == BackgroundKind::Blurred && !source.isNull()) {
            source = source.scaled(fitWithin(source.size(), backdropSide), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
            source = blurLayer(source, backdropBlurRadius);
        }
        if (source.isNull())
            return fail(error, "Das Hintergrundbild konnte nicht gerendert werden.");
        const double sw = source.width();
        const double sh = source.height();
        const double f = std::max(ch / sh, cw / sw);
        const QSizeF part(cw / f, ch / f);
        const QRectF from((sw - part.width()) / 2, (sh - part.height()) / 2, part.width(),
                          part.height());
        painter.drawImage(whole, source, from);
        // Smooth scaling of opaque pixels gives opaque pixels.
        *opaque = everyPixelOpaque(source);
        return true;
    }
    }
    return fail(error, "Das Hintergrundbild konnte nicht gerendert werden.");
}

// Blurred black silhouette of the frame, computed on a layer of at most
// 1024 pixels a side so its cost does not grow with the canvas. Only the
// frame's alpha enters it: the colour is replaced by the shadow's.
QImage shadowLayer(QSize canvas, const QRect& frameRect, const QImage& frame, int shadow,
                   double scale, QString* error)
{
    QImage layer(fitWithin(canvas, shadowLayerSide), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return failImage(error, "Nicht genügend Speicher für den Schatten.");
    layer.fill(Qt::transparent);
    const double sx = double(layer.width()) / canvas.width();
    const double sy = double(layer.height()) / canvas.height();
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(sx, sy);
        const int drop = qRound((shadow / 8 + 8) * scale);
        painter.drawImage(QRectF(frameRect.translated(0, drop)), frame);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, canvas.width(), canvas.height()),
                         QColor(0, 0, 0, qRound(shadow * 1.8)));
    }
    const int radius = std::max(1, qRound((shadow * 0.25 + 6) * std::max(sx, sy) * scale));
    QImage blurred = blurLayer<BlurChannels::AlphaOnly>(layer, radius);
    if (blurred.isNull())
        return failImage(error, "Der Schatten konnte nicht gerendert werden.");
    return blurred;
}

// The rounded corners of a frame: the parts of the frame they touch and for
// each an antialiased coverage mask of the outline. The outline covers the
// frame fully except at the rounded corners, so when the corner squares do
// not meet only they are masked; otherwise the one part is the whole frame.
struct FrameCorners {
    QList<QRect> parts;
    QList<QImage> masks;
};

bool frameCorners(const QRect& frameRect, QSize canvas, int radius, FrameCorners* corners,
                  QString* error)
{
    const QSize frame = frameRect.size();
    const QPainterPath outline = frameOutline(frame, frameRect, canvas, radius);
    const double r = std::min(double(radius), 0.5 * std::min(frame.width(), frame.height()));
    const int side = int(std::ceil(r)) + 1;
    if (2 * side < frame.width() && 2 * side < frame.height()) {
        const int right = frame.width() - side;
        const int bottom = frame.height() - side;
        corners->parts = {QRect(0, 0, side, side), QRect(right, 0, side, side),
                          QRect(0, bottom, side, side), QRect(right, bottom, side, side)};
    } else {
        corners->parts = {QRect(QPoint(0, 0), frame)};
    }
    for (const QRect& part : std::as_const(corners->parts)) {
        QImage mask(part.size(), QImage::Format_ARGB32_Premultiplied);
        if (mask.isNull())
            return fail(error, "Nicht genügend Speicher für die Fensterrundung.");
        mask.fill(Qt::transparent);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.translate(-part.topLeft());
        painter.drawPath(outline);
        painter.end();
        corners->masks.append(mask);
    }
    return true;
}

// One part of the frame with its corner mask applied.
QImage maskedPart(const QImage& frame, const QRect& part, const QImage& mask)
{
    QImage piece = frame.copy(part);
    if (piece.isNull())
        return piece;
    QPainter painter(&piece);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mask);
    return piece;
}

// The whole frame with its corners masked, as the shadow needs it.
QImage maskedFrame(const QImage& frame, const FrameCorners& corners)
{
    QImage masked = frame;
    for (qsizetype i = 0; i < corners.parts.size(); ++i) {
        const QRect& part = corners.parts[i];
        QPainter painter(&masked);
        if (!painter.isActive())
            return {};
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(part.topLeft(), corners.masks[i]);
    }
    return masked;
}

// Draws the frame with its corners masked at `origin`, without a private
// copy of the frame: the unmasked rows and columns go straight onto the
// canvas, only the corner parts are copied and masked. An opaque frame
// replaces what lies beneath, which is the same as blending it there.
bool drawFrame(QPainter& painter, const QImage& frame, const FrameCorners& corners,
               QPoint origin, bool opaque)
{
    if (corners.parts.isEmpty()) {
        if (opaque)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(origin, frame);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    }
    if (corners.parts.size() == 4) {
        const int side = corners.parts.first().width();
        const int w = frame.width();
        const int h = frame.height();
        const QRect open[] = {QRect(side, 0, w - 2 * side, side),
                              QRect(0, side, w, h - 2 * side),
                              QRect(side, h - side, w - 2 * side, side)};
        if (opaque)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& rect : open)
            painter.drawImage(origin + rect.topLeft(), frame, rect);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    for (qsizetype i = 0; i < corners.parts.size(); ++i) {
        const QRect& part = corners.parts[i];
        const QImage piece = maskedPart(frame, part, corners.masks[i]);
        if (piece.isNull())
            return false;
        painter.drawImage(origin + part.topLeft(), piece);
    }
    return true;
}

// The part of the frame drawn without a mask, in frame pixels: the rows
// between the corner squares (all of it without corners, none when one mask
// covers the frame).
QRect unmaskedBand(QSize frame, const FrameCorners& corners)
{
    if (corners.parts.isEmpty())
        return QRect(QPoint(0, 0), frame);
    if (corners.parts.size() != 4)
        return {};
    const int side = corners.parts.first().height();
    return QRect(0, side, frame.width(), frame.height() - 2 * side);
}

// A copy of `ground` whose pixels inside `hole` are left unset, for an
// opaque frame to replace.
QImage copyAround(const QImage& ground, const QRect& hole)
{
    QImage copy(ground.size(), ground.format());
    if (copy.isNull())
        return copy;
    const QRect skip = hole & ground.rect();
    const qsizetype depth = sizeof(QRgb);
    const qsizetype row = qsizetype(ground.width()) * depth;
    for (int y = 0; y < ground.height(); ++y) {
        const uchar* from = ground.constScanLine(y);
        uchar* to = copy.scanLine(y);
        if (skip.isEmpty() || y < skip.top() || y > skip.bottom()) {
            std::memcpy(to, from, row);
            continue;
        }
        std::memcpy(to, from, skip.left() * depth);
        const qsizetype after = qsizetype(skip.right() + 1) * depth;
        std::memcpy(to + after, from + after, row - after);
    }
    return copy;
}

// For a video the backdrop, the shadow of an opaque frame and the corner
// masks stay the same from frame to frame, while painting them costs many
// times the frame itself. The last few of each are kept, keyed by
// everything they are made of; the frame's pixels are never part of them.
// Calls come from the export thread and from the pool, hence the lock; the
// images handed out are shared copies that nobody paints on. At most two
// entries are kept (export and preview may work on different canvases at the
// same time), and no more bytes than the budget.
template <typename Key, typename Value>
class RecentLayers {
public:
    explicit RecentLayers(qsizetype budget) : m_budget(budget) {}

    // Whether a value of `bytes` would be kept at all.
    bool fits(qsizetype bytes) const { return bytes <= m_budget; }

    bool find(const Key& key, Value* value)
    {
        QMutexLocker locker(&m_mutex);
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].key == key) {
                *value = m_entries[i].value;
                if (i > 0)
                    m_entries.move(i, 0);
                ++m_use.served;
                return true;
            }
        }
        ++m_use.painted;
        return false;
    }

    // A layer of this kind painted without being looked for, as its
    // inputs make it one that cannot be kept.
    void paintedAfresh()
    {
        QMutexLocker locker(&m_mutex);
        ++m_use.painted;
    }

    KeptLayerUse use() const
    {
        QMutexLocker locker(&m_mutex);
        return m_use;
    }

    void insert(const Key& key, const Value& value, qsizetype bytes)
    {
        if (!fits(bytes))
            return;
        QMutexLocker locker(&m_mutex);
        m_entries.removeIf([&](const Entry& entry) { return entry.key == key; });
        m_entries.prepend({key, value, bytes});
        qsizetype total = 0;
        qsizetype kept = 0;
        while (kept < m_entries.size() && kept < entries
               && total + m_entries[kept].bytes <= m_budget)
            total += m_entries[kept++].bytes;
        m_entries.resize(kept);
    }

    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_entries.clear();
    }

private:
    struct Entry {
        Key key;
        Value value;
        qsizetype bytes = 0;
    };
    static constexpr qsizetype entries = 2;
    const qsizetype m_budget;
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    KeptLayerUse m_use;
};

struct CornerKey {
    QRect frameRect;
    QSize canvas;
    int radius = 0;
    bool operator==(const CornerKey&) const = default;
};

// The shadow of an opaque frame depends only on the frame's shape.
struct ShadowKey {
    QRect frameRect;
    QSize canvas;
    int radius = 0;
    int shadow = 0;
    double scale = 1.0;
    bool operator==(const ShadowKey&) const = default;
};

// A backdrop not made of the picture, with the shadow of an opaque frame.
struct GroundKey {
    BackgroundKind kind = BackgroundKind::Solid;
    QColor color;
    QColor color2;
    QColor color3;
    qint64 image = 0; // the backdrop picture's cache key; it changes with its pixels
    QSize canvas;
    ShadowKey shadow; // the default one without a shadow
    bool operator==(const GroundKey&) const = default;
};

struct Ground {
    QImage canvas; // Format_ARGB32_Premultiplied
    bool opaque = false;
};

// Canvas-sized layers are kept up to a 4K video frame with its padding, two
// of a full HD one; larger canvases (big image documents) are painted afresh.
constexpr qsizetype canvasLayerBudget = qsizetype(48) << 20;
constexpr qsizetype smallLayerBudget = qsizetype(16) << 20;

struct BackgroundLayers {
    RecentLayers<CornerKey, FrameCorners> corners{smallLayerBudget};
    RecentLayers<ShadowKey, QImage> shadows{smallLayerBudget};
    // The same spread over the whole canvas, for backdrops made of the
    // picture, beneath which it is drawn anew in every call.
    RecentLayers<ShadowKey, QImage> canvasShadows{canvasLayerBudget};
    RecentLayers<GroundKey, Ground> grounds{canvasLayerBudget};
};

BackgroundLayers& layers()
{
    static BackgroundLayers cache;
    return cache;
}

bool cachedCorners(const CornerKey& key, FrameCorners* corners, QString* error)
{
    if (layers().corners.find(key, corners))
        return true;
    if (!frameCorners(key.frameRect, key.canvas, key.radius, corners, error))
        return false;
    qsizetype bytes = 0;
    for (const QImage& mask : std::as_const(corners->masks))
        bytes += mask.sizeInBytes();
    layers().corners.insert(key, *corners, bytes);
    return true;
}

// The shadow layer; taken from the cache when `frameOpaque` says that the
// frame's alpha is given by its shape alone.
QImage frameShadow(const ShadowKey& key, const QImage& frame, const FrameCorners& corners,
                   bool frameOpaque, QString* error)
{
    QImage shadow;
    if (frameOpaque && layers().shadows.find(key, &shadow))
        return shadow;
    if (!frameOpaque)
        layers().shadows.paintedAfresh();
    const QImage masked = maskedFrame(frame, corners);
    if (masked.isNull())
        return failImage(error, "Nicht genügend Speicher für die Fensterrundung.");
    shadow = shadowLayer(key.canvas, key.frameRect, masked, key.shadow, key.scale, error);
    if (frameOpaque && !shadow.isNull())
        layers().shadows.insert(key, shadow, shadow.sizeInBytes());
    return shadow;
}

// The shadow layer scaled over a transparent canvas: blending it there
// keeps the scaled pixels as they are, so drawing it later without scaling
// blends the very pixels the scaled drawing would.
QImage spreadShadow(const QImage& shadow, QSize canvas)
{
    QImage spread(canvas, QImage::Format_ARGB32_Premultiplied);
    if (spread.isNull())
        return spread;
    spread.fill(Qt::transparent);
    QPainter painter(&spread);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, canvas.width(), canvas.height()), shadow);
    return spread;
}

// Draws `image` (of the canvas's size) at the origin except inside `hole`.
void drawAround(QPainter& painter, const QImage& image, const QRect& hole)
{
    const QRect whole = image.rect();
    const QRect skip = hole & whole;
    if (skip.isEmpty()) {
        painter.drawImage(0, 0, image);
        return;
    }
    const QRect parts[] = {QRect(0, 0, whole.width(), skip.top()),
                           QRect(0, skip.top(), skip.left(), skip.height()),
                           QRect(skip.right() + 1, skip.top(), whole.width() - skip.right() - 1,
                                 skip.height()),
                           QRect(0, skip.bottom() + 1, whole.width(),
                                 whole.height() - skip.bottom() - 1)};
    for (const QRect& part : parts) {
        if (!part.isEmpty())
            painter.drawImage(part.topLeft(), image, part);
    }
}

// Backdrop and shadow on a canvas of their own, before the frame. With
// `spread` (an opaque frame) the shadow is kept spread over the canvas and
// left out where the frame will replace it anyway (`hole`). `opaque` is set
// when the backdrop is known to be opaque everywhere.
bool paintGround(QImage& canvas, const BackgroundStyle& style, const QImage& image,
                 const QImage& backdropSource, const ShadowKey& shadowKey, const QImage& frame,
                 const FrameCorners& corners, bool frameOpaque, bool spread, const QRect& hole,
                 bool* opaque, QString* error)
{
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!paintBackdrop(painter, canvas.size(), style, image, backdropSource, error, opaque))
        return false;
    if (style.shadow <= 0)
        return true;
    QImage spreadLayer;
    if (spread && layers().canvasShadows.find(shadowKey, &spreadLayer)) {
        drawAround(painter, spreadLayer, hole);
        return true;
    }
    const QImage shadow = frameShadow(shadowKey, frame, corners, frameOpaque, error);
    if (shadow.isNull())
        return false;
    if (!spread) {
        painter.drawImage(QRectF(0, 0, canvas.width(), canvas.height()), shadow);
        return true;
    }
    spreadLayer = spreadShadow(shadow, canvas.size());
    if (spreadLayer.isNull())
        return fail(error, "Nicht genügend Speicher für den Schatten.");
    layers().canvasShadows.insert(shadowKey, spreadLayer, spreadLayer.sizeInBytes());
    drawAround(painter, spreadLayer, hole);
    return true;
}

// The kept ground of a backdrop that does not change with the frame, with
// the shadow of an opaque frame (or none); painted and kept when it is not
// there yet.
bool steadyGround(const BackgroundStyle& style, QSize canvasSize, const QImage& image, const QImage& backdropSource,
                  const ShadowKey& shadowKey, const QImage& frame, const FrameCorners& corners, bool frameOpaque,
                  Ground* ground, QString* error)
{
    const GroundKey key{style.kind,
                        style.color,
                        style.color2,
                        style.color3,
                        style.image.isNull() ? 0 : style.image.cacheKey(),
                        canvasSize,
                        style.shadow > 0 ? shadowKey : ShadowKey{}};
    if (layers().grounds.find(key, ground))
        return true;
    ground->canvas = QImage(canvasSize, QImage::Format_ARGB32_Premultiplied);
    if (ground->canvas.isNull())
        return fail(error, "Nicht genügend Speicher für den Hintergrund.");
    ground->canvas.fill(Qt::transparent);
    bool backdropOpaque = false;
    if (!paintGround(ground->canvas, style, image, backdropSource, shadowKey, frame, corners, frameOpaque, false,
                     QRect(), &backdropOpaque, error))
        return false;
    ground->opaque = everyPixelOpaque(ground->canvas);
    layers().grounds.insert(key, *ground, ground->canvas.sizeInBytes());
    return true;
}

// Solid and gradient backdrops and those of a picture of their own do not
// change with the frame; neither does the shadow of an opaque frame.
bool steadyBackdrop(const BackgroundStyle& style)
{
    return style.kind == BackgroundKind::Solid || style.kind == BackgroundKind::Gradient || !style.image.isNull();
}

// Larger canvases than the kept layers may have are painted directly.
bool keepableCanvas(QSize canvasSize)
{
    return layers().grounds.fits(qsizetype(canvasSize.width()) * canvasSize.height() * 4);
}

} // namespace

bool validateBackground(const BackgroundStyle& style, QString* error)
{
    if (error)
        *error = QString();
    const bool settingsValid = !backgroundKindName(style.kind).isEmpty()
        && style.color.isValid() && style.color2.isValid() && style.color3.isValid()
        && inRange(style.padding, 0, maxSpacing) && inRange(style.inset, 0, maxSpacing)
        && inRange(style.shadow, 0, maxShadow) && inRange(style.radius, 0, maxSpacing)
        && inRange(style.offsetX, -maxOffset, maxOffset)
        && inRange(style.offsetY, -maxOffset, maxOffset) && validAlignment(style.alignment)
        && validAspect(style.aspectWidth, style.aspectHeight);
    if (!settingsValid)
        return fail(error, "Der Hintergrund enthält ungültige Einstellungen.");
    if (!style.image.isNull() && !validBackgroundImage(style.image))
        return fail(error, "Das Hintergrundbild fehlt oder überschreitet das Bildbudget.");
    if (!style.enabled)
        return true;
    if (style.kind == BackgroundKind::Image && style.image.isNull())
        return fail(error, "Das Hintergrundbild fehlt oder überschreitet das Bildbudget.");
    return true;
}

BackgroundLayout backgroundLayout(QSize imageSize, const BackgroundStyle& style, QString* error)
{
    QString local;
    QString* message = error ? error : &local;
    const bool styleValid = validateBackground(style, message);
    if (!styleValid || !withinImageLimits(imageSize)) {
        if (message->isEmpty())
            fail(message, "Die Bildgröße für den Hintergrund ist ungültig.");
        return {};
    }

    const qint64 w = imageSize.width();
    const qint64 h = imageSize.height();
    if (!style.enabled)
        return {imageSize, QRect(0, 0, int(w), int(h)), QRect(0, 0, int(w), int(h))};

    const qint64 frameW = w + 2 * qint64(style.inset);
    const qint64 frameH = h + 2 * qint64(style.inset);
    qint64 canvasW = frameW + 2 * qint64(style.padding);
    qint64 canvasH = frameH + 2 * qint64(style.padding);
    if (style.aspectWidth != -1 || style.aspectHeight != -1) {
        const qint64 divisor = std::gcd(style.aspectWidth, style.aspectHeight);
        const qint64 a = style.aspectWidth / divisor;
        const qint64 b = style.aspectHeight / divisor;
        const qint64 k = std::max((canvasH + b - 1) / b, (canvasW + a - 1) / a);
        canvasW = a * k;
        canvasH = b * k;
    }
    if (canvasW > kImageSideLimit || canvasH > kImageSideLimit
        || canvasW * canvasH > kImagePixelLimit) {
        fail(message, "Der Hintergrund überschreitet die Bildgrenzen (64 Millionen Pixel). "
                      "Abstand oder Seitenverhältnis verkleinern.");
        return {};
    }

    const qint64 spareX = canvasW - frameW;
    const qint64 spareY = canvasH - frameH;
    const int horizontal = style.alignment & 0x1F;
    const int vertical = style.alignment & 0x1E0;
    const qint64 fx = horizontal == Qt::AlignRight ? spareX
        : horizontal == Qt::AlignHCenter           ? spareX / 2
                                                   : 0;
    const qint64 fy = vertical == Qt::AlignBottom ? spareY
        : vertical == Qt::AlignVCenter            ? spareY / 2
                                                  : 0;

    BackgroundLayout layout;
    layout.canvasSize = QSize(int(canvasW), int(canvasH));
    layout.frameRect = QRect(int(fx + style.offsetX), int(fy + style.offsetY), int(frameW),
                             int(frameH));
    layout.imageRect = QRect(int(fx + style.inset + style.offsetX),
                             int(fy + style.inset + style.offsetY), int(w), int(h));
    return layout;
}

QImage composeBackground(const QImage& image, const BackgroundStyle& style, QString* error,
                         double scale, const QImage& backdropSource, bool* opaque)
{
    if (opaque)
        *opaque = false;
    if (!std::isfinite(scale) || scale <= 0 || scale > 1)
        return failImage(error, "Ungültiger Maßstab für die Hintergrundvorschau.");
    const BackgroundLayout layout = backgroundLayout(image.size(), style, error);
    if (layout.canvasSize.width() < 1 || layout.canvasSize.height() < 1)
        return {};
    if (!style.enabled)
        return image;

    const QSize canvasSize = layout.canvasSize;
    const QRect frameRect = layout.frameRect;
    QImage frame;
    bool frameOpaque = true;
    if (style.inset > 0) {
        // The border colour is opaque, so the frame is opaque whatever the
        // picture is.
        frame = QImage(frameRect.size(), QImage::Format_ARGB32_Premultiplied);
        if (!frame.isNull()) {
            frame.fill(edgeColor(backdropSource.isNull() ? image : backdropSource));
            QPainter painter(&frame);
            painter.drawImage(QRect(QPoint(style.inset, style.inset), image.size()), image);
        }
    } else {
        // Without a border the frame is the picture itself, premultiplied;
        // an opaque picture has those bytes already.
        frameOpaque = everyPixelOpaque(image);
        if (frameOpaque && image.format() == QImage::Format_ARGB32)
            frame = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                           QImage::Format_ARGB32_Premultiplied);
        else
            frame = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (!frame.isNull())
            frame.setDevicePixelRatio(1.0);
    }
    if (frame.isNull())
        return failImage(error, "Nicht genügend Speicher für den Hintergrund.");

    FrameCorners corners;
    if (style.radius > 0 && !cachedCorners({frameRect, canvasSize, style.radius}, &corners, error))
        return {};

    const ShadowKey shadowKey{frameRect, canvasSize, style.radius, style.shadow, scale};
    // What an opaque frame replaces whole, in canvas pixels.
    const QRect replaced = frameOpaque
        ? unmaskedBand(frameRect.size(), corners).translated(frameRect.topLeft())
        : QRect();
    const bool steady = steadyBackdrop(style);
    const bool keepable = keepableCanvas(canvasSize);
    QImage canvas;
    bool canvasOpaque = false;
    if (keepable && steady && (frameOpaque || style.shadow == 0)) {
        Ground ground;
        if (!steadyGround(style, canvasSize, image, backdropSource, shadowKey, frame, corners, frameOpaque,
                          &ground, error))
            return {};
        // What the opaque frame replaces need not be copied first.
        canvas = copyAround(ground.canvas, replaced);
        // Blending onto opaque pixels keeps them opaque.
        canvasOpaque = ground.opaque;
    } else {
        // A backdrop made of the picture changes with every frame; a steady
        // one here is a layer that could not be kept.
        if (steady)
            layers().grounds.paintedAfresh();
        canvas = QImage(canvasSize, QImage::Format_ARGB32_Premultiplied);
        if (canvas.isNull())
            return failImage(error, "Nicht genügend Speicher für den Hintergrund.");
        canvas.fill(Qt::transparent);
        // Blending onto an opaque backdrop keeps it opaque.
        if (!paintGround(canvas, style, image, backdropSource, shadowKey, frame, corners,
                         frameOpaque, keepable && frameOpaque, replaced, &canvasOpaque, error))
            return {};
    }
    if (canvas.isNull())
        return failImage(error, "Nicht genügend Speicher für den Hintergrund.");

    QPainter painter(&canvas);
    const bool drawn = drawFrame(painter, frame, corners, frameRect.topLeft(), frameOpaque);
    painter.end();
    if (!drawn)
        return failImage(error, "Nicht genügend Speicher für die Fensterrundung.");

    canvas.setDevicePixelRatio(1.0);
    // Opaque premultiplied pixels are their own straight form.
    if (canvasOpaque)
        canvas.reinterpretAsFormat(QImage::Format_ARGB32);
    else
        canvas.convertTo(QImage::Format_ARGB32);
    if (canvas.isNull())
        return failImage(error, "Nicht genügend Speicher für den Hintergrund.");
    if (opaque)
        *opaque = canvasOpaque;
    return canvas;
}

bool steadyBackgroundAround(QSize imageSize, const BackgroundStyle& style, QList<QRect>* blended)
{
    blended->clear();
    const BackgroundLayout layout = backgroundLayout(imageSize, style);
    if (layout.canvasSize.width() < 1 || layout.canvasSize.height() < 1)
        return false;
    if (!style.enabled)
        return true;
    // A border takes the colour of the picture's edge.
    if (style.inset > 0 || !steadyBackdrop(style) || !keepableCanvas(layout.canvasSize))
        return false;
    if (style.radius <= 0)
        return true;
    FrameCorners corners;
    if (!cachedCorners({layout.frameRect, layout.canvasSize, style.radius}, &corners, nullptr))
        return false;
    for (const QRect& part : std::as_const(corners.parts))
        blended->append(part.translated(layout.frameRect.topLeft()));
    return true;
}

QImage composeBackgroundPart(const QImage& image, const BackgroundStyle& style, const QRect& region, bool* opaque,
                             QString* error)
{
    *opaque = false;
    QList<QRect> blended;
    if (image.format() != QImage::Format_RGB32 || !steadyBackgroundAround(image.size(), style, &blended))
        return failImage(error, "Der Hintergrund hängt vom Bild ab.");
    const BackgroundLayout layout = backgroundLayout(image.size(), style, error);
    const QRect part = region & QRect(QPoint(0, 0), layout.canvasSize);
    if (part.isEmpty())
        return failImage(error, "Die Bildgröße für den Hintergrund ist ungültig.");
    if (!style.enabled) {
        QImage copy = image.copy(part);
        copy.reinterpretAsFormat(QImage::Format_ARGB32);
        if (copy.isNull())
            return failImage(error, "Nicht genügend Speicher für den Hintergrund.");
        *opaque = true;
        return copy;
    }
    // The frame is the picture itself; without an alpha channel its bytes
    // are those of the opaque premultiplied picture.
    const QImage frame(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                       QImage::Format_ARGB32_Premultiplied);
    FrameCorners corners;
    if (style.radius > 0
        && !cachedCorners({layout.frameRect, layout.canvasSize, style.radius}, &corners, error))
        return {};
    const ShadowKey shadowKey{layout.frameRect, layout.canvasSize, style.radius, style.shadow, 1.0};
    Ground ground;
    if (!steadyGround(style, layout.canvasSize, image, QImage(), shadowKey, frame, corners, true, &ground, error))
        return {};
    QImage canvas = ground.canvas.copy(part);
    if (canvas.isNull())
        return failImage(error, "Nicht genügend Speicher für den Hintergrund.");
    QPainter painter(&canvas);
    painter.translate(-part.topLeft());
    painter.setClipRect(part);
    const bool drawn = drawFrame(painter, frame, corners, layout.frameRect.topLeft(), true);
    painter.end();
    if (!drawn)
        return failImage(error, "Nicht genügend Speicher für die Fensterrundung.");
    if (ground.opaque)
        canvas.reinterpretAsFormat(QImage::Format_ARGB32);
    else
        canvas.convertTo(QImage::Format_ARGB32);
    if (canvas.isNull())
        return failImage(error, "Nicht genügend Speicher für den Hintergrund.");
    *opaque = ground.opaque;
    return canvas;
}

BackgroundLayerUse backgroundLayerUse()
{
    return {layers().grounds.use(), layers().shadows.use(), layers().canvasShadows.use(),
            layers().corners.use()};
}

void clearBackgroundCache()
{
    layers().corners.clear();
    layers().shadows.clear();
    layers().canvasShadows.clear();
    layers().grounds.clear();
}

} // namespace glimmora
