#pragma once

#include <QImage>
#include <QRandomGenerator>
#include <QSize>

namespace glimmora::test {

// A fine pattern that concealing objects exist to hide: 2 x 2 cells of two
// vivid colours (opaque), or cells of full and no alpha over one colour. The
// same seed every time, so a failure can be looked at again.
inline QImage secretPattern(QSize size, bool inAlpha = false)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(2024);
    for (int y = 0; y < size.height(); y += 2) {
        for (int x = 0; x < size.width(); x += 2) {
            const bool on = random.bounded(2) == 1;
            const QRgb colour = inAlpha ? (on ? qRgba(40, 120, 200, 255) : qRgba(40, 120, 200, 0))
                                        : (on ? qRgb(250, 40, 40) : qRgb(40, 250, 250));
            for (int dy = 0; dy < 2 && y + dy < size.height(); ++dy) {
                for (int dx = 0; dx < 2 && x + dx < size.width(); ++dx)
                    image.setPixel(x + dx, y + dy, colour);
            }
        }
    }
    return image;
}

} // namespace glimmora::test
