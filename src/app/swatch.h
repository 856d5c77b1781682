#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QSize>

namespace glimmora {

// The thumbnail of a gradient background preset with the colours `first`,
// `second` and `third`, rendered for `size` logical pixels at
// `devicePixelRatio`. Shared by the background panel's preset list and
// SwatchButton. Never fails: a size below one pixel is raised to one.
QIcon swatch(const QPalette& palette, const QColor& first, const QColor& second, const QColor& third, QSize size,
             double devicePixelRatio);

} // namespace glimmora
