/*
 * Builds a repeatable document in memory, without reading any file. project paints the base
 * picture through screenshot, scatters 199 annotations over it by cycling through a table of
 * kinds, and appends one hand-placed dimension that calibrates the scale. The picture has to exist
 * before the annotations, because inserted pictures are cropped from it. Picture and annotations
 * use separate generators with fixed seeds, so a change to the draws of one leaves the other as it
 * was.
 */
#pragma once

// The benchmark project: a 3840 x 2160 desktop-like screenshot under 200
// annotations of every kind, pictures and a calibrated dimension among them.

#include "document/dimension.h"
#include "document/documentstate.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <iterator>

namespace glimmora::bench {

// A desktop-like picture: panels, text, gradients, and a photo with noise.
inline QImage screenshot()
{
    QImage image(3840, 2160, QImage::Format_ARGB32);
    QLinearGradient sky(0, 0, 3840, 2160);
    sky.setColorAt(0, QColor(0x20, 0x30, 0x60));
    sky.setColorAt(1, QColor(0x90, 0x50, 0x70));
    QPainter painter(&image);
    // Covers the whole image with opaque colours, which is also what initialises its memory, so it
    // must stay the first painting step.
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(42);
    for (int w = 0; w < 6; ++w) {
        // Windows are 560 apart but 1400 wide, so they overlap. The last one starts at 2900 and is
        // cut off at the right edge; the lowest row ends exactly at 1160 + 1000 = 2160.
        const QRect window(100 + w * 560, 120 + (w % 3) * 520, 1400, 1000);
        painter.fillRect(window, QColor(0xf4, 0xf4, 0xf6));
        painter.fillRect(window.adjusted(0, 0, 0, -940), QColor(0x2d, 0x2f, 0x36));
        painter.setPen(QColor(0x22, 0x22, 0x22));
        painter.setFont(QFont(QStringLiteral("Sans Serif"), 14));
        for (int line = 0; line < 38; ++line)
            painter.drawText(window.x() + 30, window.y() + 110 + line * 23,
                             QStringLiteral("Zeile %1: Ein Bildschirmfoto mit Text, Knöpfen und "
                                            "Bildern – %2")
                                 .arg(line)
                                 .arg(random.generate()));
    }
    QImage photo(900, 600, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            // One noise value of 0 to 23 serves all three channels. The mask matters for blue,
            // which wraps near the bottom right corner: (899 + 599) / 6 + 23 is 272 and becomes
            // 16.
            const int n = int(random.bounded(24));
            row[x] = qRgb((x / 4 + n) & 0xff, (y / 3 + n) & 0xff, ((x + y) / 6 + n) & 0xff);
        }
    }
    painter.drawImage(2700, 1400, photo);
    return image;
}

inline DocumentState project()
{
    DocumentState state;
    state.id = QStringLiteral("bench");
    state.baseImage = screenshot();
    state.background.enabled = true;
    state.background.kind = BackgroundKind::Gradient;

    QRandomGenerator random(7);
    const AnnotationKind kinds[] = {AnnotationKind::Arrow,     AnnotationKind::Line,
                                    AnnotationKind::Rectangle, AnnotationKind::Ellipse,
                                    AnnotationKind::Text,      AnnotationKind::Highlight,
                                    AnnotationKind::Redaction, AnnotationKind::Pixelate,
                                    AnnotationKind::Step,      AnnotationKind::Blur,
                                    AnnotationKind::Image,     AnnotationKind::Spotlight};
    // With the dimension added at the end this makes 200. Twelve kinds go into 199 sixteen times
    // with 7 left over, so the first seven kinds occur once more than the others.
    for (int n = 0; n < 199; ++n) {
        Annotation a;
        a.id = QStringLiteral("object-%1").arg(n);
        a.kind = kinds[n % std::size(kinds)];
        // Stays inside the picture: at most 3499 + 339 = 3838 across and 1899 + 229 = 2128 down.
        a.bounds = QRectF(random.bounded(3500), random.bounded(1900), 40 + random.bounded(300),
                          30 + random.bounded(200));
        a.stroke = QColor::fromRgb(random.generate() | 0xff000000u);
        switch (a.kind) {
        case AnnotationKind::Arrow:
        case AnnotationKind::Line:
            a.points = {a.bounds.topLeft(), a.bounds.bottomRight()};
            break;
        case AnnotationKind::Text:
            a.text = QStringLiteral("Hinweis Nummer %1: hier klicken").arg(n);
            break;
        case AnnotationKind::Redaction:
            a.fill = Qt::black;
            break;
        case AnnotationKind::Step:
            a.sequenceValue = n;
            break;
        // The crop has a fixed size whatever the bounds are, and fits even at the largest origin:
        // 3499 + 240 is 3739 and 1899 + 160 is 2059.
        case AnnotationKind::Image: {
            // Inserted pictures: small crops of the screenshot itself.
            a.image = state.baseImage.copy(int(a.bounds.x()), int(a.bounds.y()), 240, 160);
            break;
        }
        default:
            break;
        }
        state.annotations << a;
    }
    Annotation dimension;
    dimension.id = QStringLiteral("dimension");
    dimension.kind = AnnotationKind::Dimension;
    // The first two points lie 1200 pixels apart, so the 30 cm entered below come to 40 pixels per
    // centimetre.
    dimension.points = {{200, 2000}, {1400, 2000}, {200, 1950}};
    dimension.dimensionInput = QStringLiteral("30 cm");
    // Prepare, calibrate, then append: the list stores a copy, so changes made to this object
    // after the append would not reach the document.
    prepareDimension(dimension, state);
    calibrateDimension(state, dimension);
    state.annotations << dimension;
    return state;
}

} // namespace glimmora::bench
