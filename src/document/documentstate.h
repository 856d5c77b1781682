#pragma once

#include "document/annotation.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>

namespace glimmora {

enum class BackgroundKind : int { Solid = 0, Gradient = 1, Image = 2, Blurred = 3 };

// "solid", "gradient", "image", "blurred"; empty outside the enumeration.
QString backgroundKindName(BackgroundKind kind);

// The styled backdrop around a screenshot (also used behind videos). Ranges
// are judged by validateBackground.
struct BackgroundStyle {
    bool enabled = false;
    BackgroundKind kind = BackgroundKind::Gradient;
    QColor color{0x66, 0x7e, 0xea};
    QColor color2{0xee, 0x7a, 0xa8};
    QColor color3{0xff, 0xd2, 0x9b};
    QImage image;
    int padding = 64;
    int inset = 0;
    int shadow = 35;
    int radius = 16;
    int alignment = Qt::AlignCenter;
    int offsetX = 0;
    int offsetY = 0;
    int aspectWidth = -1;  // -1 with aspectHeight -1: follow the picture
    int aspectHeight = -1;

    // Every member equal; the image by its pixels, not by its data pointer.
    bool operator==(const BackgroundStyle& other) const;
};

// One whole image document as a value; every background job gets a copy.
struct DocumentState {
    QString id;
    QImage baseImage;
    QList<Annotation> annotations; // paint order, first painted first
    QRect crop;                    // null rectangle: the whole image
    BackgroundStyle background;
    QString dimensionReference;    // id of the calibrating dimension
    double unitsPerPixel = 0.0;    // 0: no scale calibrated
    QString dimensionFormat;       // trimmed input of the reference
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::BackgroundStyle)
