/*
 * Keeps wheel events away from the slider's value. An event with an angle delta, or without
 * pixels, is ignored; a pixel-only one climbs the parent chain until an enabled scroll area really
 * moves, and is ignored if none does.
 */
#include "app/slider.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace glimmora {

namespace {

bool scrollBy(QScrollBar* bar, int delta)
{
    if (delta == 0 || !bar->isEnabled())
        return false;
    const int before = bar->value();
    // A positive delta lowers the value: from 30, a delta of 50 stops at a minimum of 0 and counts
    // as movement; repeated, it does not, so an outer area gets its turn.
    bar->setValue(std::clamp(before - delta, bar->minimum(), bar->maximum()));
    return bar->value() != before;
}

} // namespace

void WheelSafeSlider::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    if (pixels.isNull() || !event->angleDelta().isNull()) {
        // Qt hands an ignored wheel event on to the parents, so the
        // enclosing scroll area scrolls.
        event->ignore();
        return;
    }
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(ancestor);
        if (!area || !area->isEnabled())
            continue;
        const bool horizontal = scrollBy(area->horizontalScrollBar(), pixels.x());
        const bool vertical = scrollBy(area->verticalScrollBar(), pixels.y());
        if (horizontal || vertical) {
            event->accept();
            return;
        }
    }
    event->ignore();
}

} // namespace glimmora

#include "moc_slider.cpp"
