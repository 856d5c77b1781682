#pragma once

#include "document/annotation.h"

#include <QList>
#include <QSize>
#include <QtGlobal>

namespace glimmora {

// What drawing a document's objects costs, in the units that decide it.
struct RenderWork {
    double filteredPixels = 0; // pixels under blur, smooth blur and pixelation
    double paintedPixels = 0;  // pixels every other object paints over
    qint64 points = 0;         // points of lines, arrows, strokes and dimensions
    qint64 characters = 0;     // text and label characters
};

// The work of drawing `annotations` on a canvas of `canvas` pixels. An
// object counts with the part of its (turned) bounds that lies on the
// canvas; a spotlight darkens the whole canvas.
RenderWork renderWork(const QList<Annotation>& annotations, QSize canvas);

// Limits no real document reaches, which keep the drawing of one document
// to seconds (each filtered pixel costs about as much as a hundred painted
// ones): filtered pixels up to 8 canvases, painted pixels up to 256
// canvases, 100,000 points and 500,000 characters.
inline constexpr double filteredCanvasLimit = 8;
inline constexpr double paintedCanvasLimit = 256;
inline constexpr qint64 pointLimit = 100'000;
inline constexpr qint64 characterLimit = 500'000;

bool withinRenderLimits(const RenderWork& work, QSize canvas);

} // namespace glimmora
