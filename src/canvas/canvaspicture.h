#pragma once

// The canvas's large pictures, handled away from the GUI thread: made
// ready for its pixmap, and let go. A pixmap made of a picture that is not
// yet in the platform's own format looks at every pixel for transparency
// and converts them, and a picture it shares with the document is copied
// first: for a 4K picture that is more than a frame's time of the GUI
// thread.

#include "app/picturerelease.h"

#include <QImage>

namespace glimmora {

// The formats this platform's pixmaps hold pictures in.
struct PixmapFormats {
    QImage::Format opaque = QImage::Format_RGB32;
    QImage::Format translucent = QImage::Format_ARGB32_Premultiplied;
};

// Asks the platform; GUI thread only.
PixmapFormats pixmapFormats();

// `picture` in the format a pixmap of it holds under `formats`, with the
// same pixels; any thread. A pixmap made of the result with
// Qt::NoOpaqueDetection takes it as it is. An opaque 32-bit picture is
// relabelled rather than converted; when it is shared (with a document,
// say), the result is a read-only view of the same pixels that keeps them
// alive, so no copy is made either. Such a view is at device pixel ratio
// 1, as every picture of a document is.
QImage pixmapReady(QImage picture, const PixmapFormats& formats);

} // namespace glimmora
