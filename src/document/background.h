#pragma once

#include "document/documentstate.h"

#include <QImage>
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

// Drops the backdrops, shadows and corner masks composeBackground keeps for
// the next frame of the same shape; the next call paints them afresh.
void clearBackgroundCache();

} // namespace glimmora
