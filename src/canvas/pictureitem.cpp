#include "canvas/pictureitem_p.h"

#include <QList>
#include <QPaintEngine>
#include <QSemaphore>
#include <QStyleOptionGraphicsItem>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace glimmora {

namespace {

// The format of the picture `painter` draws into; Format_Invalid when it
// is not a picture in memory.
QImage::Format targetFormat(QPainter* painter)
{
    QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return QImage::Format_Invalid;
    return static_cast<const QImage*>(engine->paintDevice())->format();
}

// Rows of the copy drawn by one thread; fewer rows are not worth a thread.
constexpr int kBandRows = 64;

// Rows of a band painted straight onto the view. Qt fills a scaled picture
// of 96 spans or more on a thread pool and waits for it there; a pool kept
// busy by other work (a video's preview jobs convert and scale there) held
// the GUI thread up for tens of milliseconds in every such paint. The view
// can clip a paint to a region of a few rectangles a row, each a span of
// its own: bands of 24 rows stay below that with three.
constexpr int directBandRows = 24;

// A rectangle of device pixels in the painter's coordinates once its
// transform is reset; `placement` maps those to device pixels.
QRectF deviceToLogical(const QRect& rect, const QTransform& placement)
{
    return QRectF((rect.left() - placement.dx()) / placement.m11(), (rect.top() - placement.dy()) / placement.m22(),
                  rect.width() / placement.m11(), rect.height() / placement.m22());
}

} // namespace

PictureItem::PictureItem()
{
    setTransformationMode(Qt::SmoothTransformation);
}

void PictureItem::setKeepsScaled(bool keep)
{
    m_keeps = keep;
    if (!keep)
        m_scaled = QImage();
}

void PictureItem::drawScaled(const QImage& picture, const QTransform& toCopy, QPainter::RenderHints hints,
                             bool inBands)
{
    // In bands of rows, on this thread and free threads of the pool:
    // filtering a 4K picture down takes a single thread several
    // milliseconds. Each band paints the whole copy, with the same
    // transform, clipped to its own rows, so every pixel is filtered as one
    // painter would filter it. The picture is drawn as the item's own paint
    // draws its pixmap, whose pixels it is.
    uchar* const pixels = m_scaled.bits();
    const int rows = m_scaled.height();
    // Bands of about kBandRows rows, however many threads there are: Qt
    // filters a larger piece on the pool itself and waits for it there, so
    // with few cores and a busy pool a band of many rows held up the paint.
    const int bands = inBands ? std::max(1, rows / kBandRows) : 1;
    QList<QRect> parts;
    for (int band = 0; band < bands; ++band) {
        const int top = rows * band / bands;
        parts.append(QRect(0, top, m_scaled.width(), rows * (band + 1) / bands - top));
    }
    const auto draw = [&](const QRect& part) {
        // A painter of its own needs a picture of its own: this one shows
        // the copy's pixels.
        QImage copy(pixels, m_scaled.width(), rows, m_scaled.bytesPerLine(), m_scaled.format());
        QPainter drawing(&copy);
        drawing.setClipRect(part);
        drawing.setCompositionMode(QPainter::CompositionMode_Source);
        drawing.fillRect(part, Qt::transparent);
        drawing.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawing.setRenderHints(hints);
        drawing.setRenderHint(QPainter::SmoothPixmapTransform, transformationMode() == Qt::SmoothTransformation);
        drawing.setTransform(toCopy);
        drawing.drawImage(offset(), picture);
    };
    // Pool threads help only when free right now, so a busy pool never
    // holds the paint up: this thread draws what no other took.
    std::atomic<int> next = 0;
    const auto work = [&] {
        for (int band = next++; band < bands; band = next++)
            draw(parts.at(band));
    };
    QSemaphore helped;
    int helpers = 0;
    while (helpers + 1 < bands && QThreadPool::globalInstance()->tryStart([&] {
        work();
        helped.release();
    }))
        ++helpers;
    work();
    helped.acquire(helpers);
}

void PictureItem::paintInBands(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget,
                               const QRect& deviceArea, const QTransform& placement)
{
    // Each band paints the whole picture with the same transform, clipped
    // to its rows: an opaque picture's every pixel, its rim too, comes out
    // as from one paint.
    for (int top = deviceArea.top(); top <= deviceArea.bottom(); top += directBandRows) {
        const QRect band(deviceArea.left(), top, deviceArea.width(),
                         std::min(directBandRows, deviceArea.bottom() + 1 - top));
        painter->save();
        const QTransform world = painter->worldTransform();
        painter->resetTransform();
        painter->setClipRect(deviceToLogical(band, placement), Qt::IntersectClip);
        painter->setWorldTransform(world);
        QGraphicsPixmapItem::paint(painter, option, widget);
        painter->restore();
    }
}

void PictureItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QPixmap& picture = pixmap();
    const QTransform device = painter->deviceTransform();
    const QRectF bounds = device.mapRect(QRectF(offset(), picture.deviceIndependentSize()));
    // What the copy holds. Filtered into another format, or blended at its
    // rim onto something else, a pixel can come out a step apart from one
    // drawn straight onto the target: an opaque picture's copy holds just
    // the device pixels it covers whole, in the target's format, and the
    // rim is drawn afresh. A translucent picture is filtered in
    // premultiplied pixels either way; its copy holds it whole, its rim
    // blended onto transparency, from the same first pixel of each row as
    // a paint straight onto the target.
    const bool translucent = picture.hasAlphaChannel();
    const QRect area = bounds.toAlignedRect();
    const QRect inner(QPoint(int(std::ceil(bounds.left())), int(std::ceil(bounds.top()))),
                      QPoint(int(std::floor(bounds.right())) - 1, int(std::floor(bounds.bottom())) - 1));
    const QRect held = translucent ? area : inner;
    const QImage::Format format = translucent ? QImage::Format_ARGB32_Premultiplied : targetFormat(painter);
    painter->save();
    painter->resetTransform();
    // From the painter's own coordinates to the device's: the device pixel
    // ratio and where the view sits in the window.
    const QTransform placement = painter->deviceTransform();
    painter->restore();
    // Only a picture drawn whole within the view, and smaller than its
    // pixels, where filtering is dear: the copy is then no larger than the
    // view, and never larger than the picture.
    const bool kept = m_keeps && widget && !picture.isNull() && transformationMode() == Qt::SmoothTransformation
        && !(option->state & QStyle::State_Selected) && painter->opacity() == 1.0
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver && format != QImage::Format_Invalid
        && device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0
        && bounds.width() < picture.width() && bounds.height() < picture.height()
        && bounds.width() <= widget->width() * placement.m11() && bounds.height() <= widget->height() * placement.m22()
        && !held.isEmpty() && placement.type() <= QTransform::TxScale && placement.m11() == placement.m22();
    if (!kept) {
        m_scaled = QImage();
        // Bands are drawn only where the view shows the picture.
        const QRect shown = widget ? area.intersected(placement.mapRect(QRectF(widget->rect())).toAlignedRect())
                                   : QRect();
        if (!translucent && !picture.isNull() && !shown.isEmpty() && shown.height() > directBandRows
            && placement.type() <= QTransform::TxScale && placement.m11() > 0 && placement.m11() == placement.m22()
            && !(option->state & QStyle::State_Selected))
            paintInBands(painter, option, widget, shown, placement);
        else
            QGraphicsPixmapItem::paint(painter, option, widget);
        return;
    }

    const Look look{picture.cacheKey(), QTransform::fromScale(device.m11(), device.m22()),
                    QPointF(device.dx() - held.left(), device.dy() - held.top()), offset(),
                    int(painter->renderHints())};
    if (m_scaled.isNull() || look != m_look || m_scaled.size() != held.size() || m_scaled.format() != format) {
        // Drawn as a paint straight onto the target would draw it, moved by
        // whole device pixels only.
        if (m_scaled.size() != held.size() || m_scaled.format() != format || !m_scaled.isDetached())
            m_scaled = QImage(held.size(), format);
        m_scaled.setDevicePixelRatio(1.0);
        // A pixel covered in part, at the rim, can come out otherwise in
        // the first row of a band: only a copy of whole pixels is drawn in
        // bands.
        drawScaled(picture.toImage(), device * QTransform::fromTranslate(-held.left(), -held.top()),
                   painter->renderHints(), held == inner);
        m_look = look;
    }

    m_scaled.setDevicePixelRatio(placement.m11());
    painter->save();
    painter->resetTransform();
    painter->drawImage(deviceToLogical(held, placement).topLeft(), m_scaled);
    painter->restore();
    if (held == area)
        return;

    // The rim, where the picture covers device pixels in part.
    const QRect rim[] = {
        QRect(QPoint(area.left(), area.top()), QPoint(area.right(), inner.top() - 1)),
        QRect(QPoint(area.left(), inner.bottom() + 1), QPoint(area.right(), area.bottom())),
        QRect(QPoint(area.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
        QRect(QPoint(inner.right() + 1, inner.top()), QPoint(area.right(), inner.bottom())),
    };
    for (const QRect& strip : rim) {
        if (!strip.isEmpty())
            paintInBands(painter, option, widget, strip, placement);
    }
}

} // namespace glimmora
