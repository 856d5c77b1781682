#pragma once

// The canvas's picture. Drawn smaller than its pixels, a large picture is
// scaled with filtering on every paint, and the canvas repaints whole when
// the window goes busy and idle again, or a panel next to it changes: for
// a 4K picture fitted to the window that is several milliseconds of the GUI
// thread each time. While it fits in the view, the item keeps the picture
// as it drew it, and later paints at the same scale copy that. An opaque
// picture drawn straight onto the view (a video's frame, a picture drawn
// larger than its pixels) is drawn in bands of rows, so that Qt never hands
// the filtering to a thread pool and waits there for it.

#include <QGraphicsPixmapItem>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QTransform>

namespace glimmora {

class PictureItem : public QGraphicsPixmapItem
{
public:
    PictureItem();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Whether the scaled picture is kept; a video's frames are drawn once
    // each, and it is not. Off, the item lets go of it at once.
    void setKeepsScaled(bool keep);

    // The copy the last paint drew from, in device pixels, or null.
    const QImage& scaled() const { return m_scaled; }

private:
    // Draws `picture` into the copy, mapped by `toCopy`; `inBands` on
    // several threads.
    void drawScaled(const QImage& picture, const QTransform& toCopy, QPainter::RenderHints hints, bool inBands);
    // Paints the picture as the plain item does, clipped to `deviceArea`
    // (device pixels, `placement` maps the painter's own coordinates there)
    // in bands of rows.
    void paintInBands(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget,
                      const QRect& deviceArea, const QTransform& placement);

    // What a kept picture was drawn for: the pixmap, the scale of the
    // paint, its position within a device pixel, the item's offset and the
    // render hints.
    struct Look {
        qint64 pixmap = 0;
        QTransform scale;
        QPointF phase;
        QPointF offset;
        int hints = 0;
        bool operator==(const Look&) const = default;
    };

    bool m_keeps = true;
    QImage m_scaled;
    Look m_look;
};

} // namespace glimmora
