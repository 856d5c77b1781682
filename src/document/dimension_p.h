#pragma once

// Internals of dimension that only its own code and its tests use; not part of
// the shipped interface.

#include "document/dimension.h"

namespace glimmora {

namespace detail {

struct Measurement {
    double value = 0.0;
    QString unit;
    int decimals = 0;
    QChar separator;
};

// Parses a typed value; no value for anything that is not one.
std::optional<Measurement> measurement(const QString& text);

// Geometry of one dimension in image pixels. `lines` holds the dimension
// line, then the witness lines of the first and second point.
struct DimensionLayout {
    QPainterPath lines;
    QPainterPath ticks;
    QPainterPath arrows;
    QRectF labelRect{0.0, 0.0, 0.0, 0.0};
};

DimensionLayout dimensionLayout(const Annotation& dimension);

QFont dimensionLabelFont(const Annotation& dimension);

} // namespace detail

} // namespace glimmora
