#pragma once

#include "document/annotation.h"
#include "document/documentstate.h"

#include <QChar>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace glimmora {

// A typed dimension value such as "2,24 m": a positive number with an
// optional unit of letters or measuring signs.
bool validDimensionInput(const QString& input);

// Makes `dimension` the document's reference: its typed value over its
// measured length fixes the units per pixel. False (state untouched) when
// the value or the length does not give a positive, finite scale.
bool calibrateDimension(DocumentState& state, const Annotation& dimension);

// Sets the label (`text`) from the typed value or the document's scale, then
// the `bounds` from the hit path.
void prepareDimension(Annotation& dimension, const DocumentState& state);

// Where the label lies, in image pixels.
QRectF dimensionLabelRect(const Annotation& dimension);

// The area in which a click hits the dimension; its bounding rectangle is
// the object's bounds.
QPainterPath dimensionHitPath(const Annotation& dimension);

// Draws lines, ticks or arrowheads, the label plate and the label onto a
// painter already placed and faded by the renderer.
void drawDimension(QPainter& painter, const Annotation& dimension);

// Whether the document's stored scale agrees with its dimension objects.
bool validDimensionScale(const DocumentState& state);

} // namespace glimmora
