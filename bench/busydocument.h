/*
 * Builds one fixed test document in memory. busyDocument paints the base picture first, hands the
 * half-filled state to busyAnnotations, which passes it on when preparing dimensions, moves the
 * finished list into the state and then calibrates the scale from a dimension. Both random
 * generators have fixed seeds, so repeated runs of a build measure the same content. Their numbers
 * are drawn in sequence: adding, dropping or moving a draw changes what comes after it and makes
 * earlier figures incomparable.
 */
#pragma once

// A large, busy document that the benchmarks render, export and share: a
// 3840x2160 desktop-like picture under 200 annotations of every kind, on a
// gradient background.

#include "document/dimension.h"
#include "document/documentstate.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <vector>

namespace glimmora::bench {

// Sizes the painted picture and also limits where annotations may land, so the two stay in step.
inline constexpr QSize kSize(3840, 2160);
// Something like a desktop: a title bar, panels, lines of text, a photo-like
// gradient area and a few icons.
inline QImage busyScreenshot()
{
    QImage image(kSize, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so the fill has to come before the partial painting
    // below.
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(0, 0, kSize.width(), 64, QColor(40, 44, 52));
    painter.fillRect(0, 64, 480, kSize.height() - 64, QColor(232, 234, 238));
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(22);
    painter.setFont(font);
    QRandomGenerator random(42);
    painter.setPen(QColor(30, 30, 30));
    // Baselines start at 120 and go up by 34 while below 2120, which gives 59 lines, the last at
    // 2092. A line has 8 to 21 words.
    for (int y = 120; y < kSize.height() - 40; y += 34) {
        QString line;
        const int words = 8 + int(random.bounded(14));
        for (int w = 0; w < words; ++w)
            line += QStringLiteral("Wort%1 ").arg(random.bounded(10000));
        painter.drawText(540, y, line);
    }
    for (int y = 100; y < kSize.height() - 60; y += 56) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, 220));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(40, y, 36, 36), 8, 8);
    }
    // Painted last, so it covers text lines that reach this far. The gradient's end points are the
    // corners of the rectangle filled below: 2600 + 1100 and 300 + 1000.
    QLinearGradient photo(QPointF(2600, 300), QPointF(3700, 1300));
    photo.setColorAt(0, QColor(30, 90, 160));
    photo.setColorAt(0.5, QColor(220, 160, 80));
    photo.setColorAt(1, QColor(40, 120, 60));
    painter.fillRect(QRect(2600, 300, 1100, 1000), photo);
    return image;
}

inline std::vector<Annotation> busyAnnotations(const DocumentState& state)
{
    std::vector<Annotation> list;
    QRandomGenerator random(7);
    // Keeps the whole rectangle inside the picture: for a width of 420 the left edge is drawn from
    // 0 up to 3420, so the right edge stays below 3840.
    auto place = [&](double w, double h) {
        return QRectF(random.bounded(kSize.width() - w), random.bounded(kSize.height() - h), w, h);
    };
    // Takes a copy, because the first loop below changes and adds the same object twice. The id
    // comes from the list size before the append, so ids run a0, a1 and so on without repeats.
    auto add = [&](Annotation a) {
        a.id = QStringLiteral("a%1").arg(list.size());
        list.push_back(std::move(a));
    };
    QImage picture(320, 200, QImage::Format_ARGB32);
    picture.fill(QColor(200, 60, 120));

    // Ten rounds add two entries each, 20 in all. Only the first pixelated area is rotated.
    for (int i = 0; i < 10; ++i) {
        Annotation a;
        a.kind = i % 2 ? AnnotationKind::Blur : AnnotationKind::BlurSmooth;
        a.bounds = place(420, 90);
        a.blockSize = 12;
        add(a);
        a.kind = AnnotationKind::Pixelate;
        a.bounds = place(420, 90);
        a.rotationDegrees = i == 0 ? 12.0 : 0.0;
        add(a);
    }
    // Runs until the list holds 200, so i goes from 0 to 179 and each value of i % 10 comes up 18
    // times.
    for (int i = 0; int(list.size()) < 200; ++i) {
        Annotation a;
        a.stroke = QColor::fromHsv((i * 37) % 360, 200, 220);
        a.strokeWidth = 4 + i % 5;
        switch (i % 10) {
        case 0:
        case 1: {
            a.kind = AnnotationKind::Arrow;
            const QRectF r = place(500, 300);
            a.points = {r.topLeft(), r.bottomRight()};
            a.arrowHeadStyle = ArrowHeadStyle(i % 4);
            a.doubleHeaded = i % 3 == 0;
            // Of the numbers that reach this case only multiples of ten pass, so case 0 gives
            // curved arrows with a third point and case 1 straight ones.
            if (i % 5 == 0) {
                a.curvedArrow = true;
                a.points.append(QPointF(r.right(), r.top()));
            }
            a.bounds = r;
            break;
        }
        case 2:
            a.kind = AnnotationKind::Rectangle;
            a.bounds = place(400, 240);
            a.fill = i % 4 ? QColor(Qt::transparent) : QColor(255, 200, 0, 60);
            break;
        case 3:
            a.kind = AnnotationKind::Ellipse;
            a.bounds = place(300, 200);
            a.rotationDegrees = 20;
            break;
        case 4:
            a.kind = AnnotationKind::Text;
            a.bounds = place(600, 160);
            a.text = QStringLiteral("Hier klicken, um die Einstellungen zu öffnen.\nZweite Zeile");
            a.fontSize = 28;
            a.lineHeight = i % 3 ? 100 : 130;
            break;
        case 5: {
            a.kind = AnnotationKind::Highlight;
            a.bounds = place(500, 40);
            a.fill = QColor(255, 225, 0);
            a.opacity = 0.5;
            // Of 5, 15, 25 and 35 this picks 5 and 25, so highlights alternate between a plain
            // area and a zigzag of 41 points, 6 above and below the middle.
            if (i % 4 == 1) {
                const QRectF r = a.bounds;
                for (int k = 0; k <= 40; ++k)
                    a.points.append(QPointF(r.left() + k * r.width() / 40,
                                            r.center().y() + (k % 2 ? 6 : -6)));
                a.strokeWidth = 24;
            }
            break;
        }
        case 6:
            a.kind = AnnotationKind::Step;
            a.bounds = place(48, 48);
            a.sequenceValue = i;
            a.fill = QColor(220, 50, 60);
            a.stroke = Qt::white;
            a.stepAppearance = StepAppearance(i % 3);
            break;
        case 7: {
            a.kind = AnnotationKind::Line;
            const QRectF r = place(600, 200);
            a.points = {r.topLeft(), r.center(), r.bottomRight()};
            a.bounds = r;
            break;
        }
        case 8:
            // 8 % 4 is 0 and 18 % 4 is 2, so pictures and redactions alternate. A picture draws
            // its place a second time; the discarded first draw still advances the generator.
            a.kind = i % 4 ? AnnotationKind::Redaction : AnnotationKind::Image;
            a.bounds = place(320, 60);
            a.fill = Qt::black;
            if (a.kind == AnnotationKind::Image) {
                a.bounds = place(320, 200);
                a.image = picture;
            }
            break;
        case 9: {
            a.kind = AnnotationKind::Dimension;
            const QRectF r = place(700, 80);
            a.points = {r.bottomLeft(), r.bottomRight(), QPointF(r.center().x(), r.top())};
            a.strokeWidth = 2;
            a.fontSize = 20;
            a.dimensionInput = QStringLiteral("120 mm");
            // Called once points, font size and input are set. All dimensions here span 700 pixels
            // and are entered as 120 mm, so they agree on one scale.
            prepareDimension(a, state);
            break;
        }
        }
        add(a);
    }
    return list;
}

inline DocumentState busyDocument()
{
    DocumentState state;
    state.id = QStringLiteral("bench");
    state.baseImage = busyScreenshot();
    for (Annotation& a : busyAnnotations(state))
        state.annotations.append(std::move(a));
    // The first dimension sets the scale, as the editor's first one does;
    // a document holds none without it.
    for (const Annotation& a : std::as_const(state.annotations)) {
        // Stops at the first dimension that calibrates; if one is refused, the next is tried.
        if (a.kind == AnnotationKind::Dimension && calibrateDimension(state, a))
            break;
    }
    state.background.enabled = true;
    state.background.kind = BackgroundKind::Gradient;
    return state;
}

} // namespace glimmora::bench
