#pragma once

#include <QSlider>

namespace glimmora {

// A slider that never changes its value by the mouse wheel, so that wheel
// scrolling over a panel moves the panel and not the slider under the
// pointer. Pure pixel-delta scrolling (touchpads) scrolls the nearest
// enclosing scroll area directly.
class WheelSafeSlider : public QSlider
{
    Q_OBJECT

public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace glimmora
