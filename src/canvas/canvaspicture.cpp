#include "canvas/canvaspicture.h"

#include "document/render.h"

#include <QColor>
#include <QPixmap>

#include <utility>

namespace glimmora {

namespace {

// The four bytes of an opaque pixel read the same in these formats.
// Format_RGB32 is not a source: its unused byte need not be 0xff.
bool sameOpaqueBytes(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

PixmapFormats pixmapFormats()
{
    // What a pixmap makes of one pixel it makes of every picture of its kind.
    const auto held = [](const QColor& colour) {
        QImage probe(1, 1, QImage::Format_ARGB32);
        probe.fill(colour);
        return QPixmap::fromImage(probe).toImage().format();
    };
    PixmapFormats formats;
    formats.opaque = held(Qt::black);
    formats.translucent = held(Qt::transparent);
    return formats;
}

QImage pixmapReady(QImage picture, const PixmapFormats& formats)
{
    if (picture.isNull())
        return picture;
    const bool alpha = picture.hasAlphaChannel();
    if (alpha && picture.format() != QImage::Format_ARGB32 && picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    const bool opaque = everyPixelOpaque(picture);
    const QImage::Format target = opaque ? formats.opaque : formats.translucent;
    if (picture.format() == target)
        return picture;
    if (!(opaque && alpha && sameOpaqueBytes(target)))
        return std::move(picture).convertToFormat(target);
    if (picture.isDetached()) {
        picture.reinterpretAsFormat(target);
        return picture;
    }
    auto* owner = new QImage(std::move(picture));
    return QImage(
        owner->constBits(), owner->width(), owner->height(), owner->bytesPerLine(), target,
        [](void* held) { delete static_cast<QImage*>(held); }, owner);
}

} // namespace glimmora
