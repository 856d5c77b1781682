#pragma once

#include "document/documentstate.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace glimmora {

// Where a styled background puts things, in canvas pixels. The invalid
// layout has a canvas of -1 x -1 and null rectangles.
struct BackgroundLayout {
    QSize canvasSize{-1, -1};
    QRect imageRect;
    QRect frameRect; // the image plus the inset border on every side
};

// Judges a style on its own. `error`, when given, is reset first and holds
// the message after a failure.
bool validateBackground(const BackgroundStyle& style, QString* error = nullptr);

// Lays out an image of `imageSize` on the style's canvas; the invalid layout
// and a message on failure. All sizes are computed in 64 bits.
BackgroundLayout backgroundLayout(QSize imageSize, const BackgroundStyle& style,
                                  QString* error = nullptr);

// Paints the image on its styled background. `scale` is the preview scale in
// (0, 1] (1 for final output); `backdropSource`, when not null, is the
// picture the blurred backdrop and the frame's edge colour are taken from.
// Returns Format_ARGB32 at device pixel ratio 1, or a null image with the
// message in `error`. A disabled style returns the image unchanged.
// `opaque`, when given, tells whether every pixel of the result is known to
// be opaque without a look at them (false when unknown).
QImage composeBackground(const QImage& image, const BackgroundStyle& style,
                         QString* error = nullptr, double scale = 1.0,
                         const QImage& backdropSource = QImage(), bool* opaque = nullptr);

// Whether the canvas composeBackgroundPart paints around an opaque picture
// of `imageSize` stays the same for every such picture wherever it does not
// show the picture's own pixels: no border in the colour of the picture's
// edge, a backdrop that is not made of the picture, a canvas small enough
// for its ground to be kept. `blended` then holds the canvas rectangles
// where the picture's pixels are mixed with that ground (the squares of its
// rounded corners); everywhere else inside the image rectangle the canvas
// is the picture unchanged. A disabled style is the picture alone.
bool steadyBackgroundAround(QSize imageSize, const BackgroundStyle& style, QList<QRect>* blended);

// The pixels of `region` (in canvas pixels, cut to the canvas) of what
// composeBackground makes of the opaque Format_RGB32 picture `image` at full
// scale, for a style steadyBackgroundAround accepts; what it gives depends
// only on the picture's pixels inside the region. Format_ARGB32, or a null image with
// the message in `error`. `opaque` tells whether the ground is opaque
// everywhere, as composeBackground's own `opaque` would.
QImage composeBackgroundPart(const QImage& image, const BackgroundStyle& style, const QRect& region, bool* opaque,
                             QString* error = nullptr);

// Drops the backdrops, shadows and corner masks composeBackground keeps for
// the next frame of the same shape; the next call paints them afresh.
void clearBackgroundCache();

} // namespace glimmora
