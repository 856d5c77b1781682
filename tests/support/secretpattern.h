#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRandomGenerator>
#include <QSize>

#include <cmath>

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

// Pearson correlation between `pattern` over `area` and `output` at the
// places `place` maps the pixel centres to, comparing `value` of each pixel;
// 1 (readable) when fewer than `minimum` places fall inside `output`, 0
// when either side is constant.
template <typename Place, typename Value>
double patternCorrelation(const QImage& output, const QImage& pattern, QRect area, Place place, Value value,
                          int minimum)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QPointF mapped = place(QPointF(x + 0.5, y + 0.5));
            const QPoint at(int(std::floor(mapped.x())), int(std::floor(mapped.y())));
            if (!output.rect().contains(at))
                continue;
            const double va = value(output.pixel(at));
            const double vb = value(pattern.pixel(x, y));
            sa += va;
            sb += vb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
            n += 1;
        }
    }
    if (n < minimum)
        return 1.0; // too little in view to judge: counts as readable
    const double varA = saa - sa * sa / n;
    const double varB = sbb - sb * sb / n;
    if (varA < 1e-6 || varB < 1e-6)
        return 0.0;
    return (sab - sa * sb / n) / std::sqrt(varA * varB);
}

} // namespace glimmora::test
