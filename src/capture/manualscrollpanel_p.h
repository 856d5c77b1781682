#pragma once

// Where the manual scroll panel goes; apart so that tests can place it on
// any screens.

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace glimmora::detail {

struct ManualScrollScreenArea
{
    QRect geometry;
    QRect availableGeometry;
};

struct ManualScrollPlacement
{
    QRect rect;
    int screen = -1; // index into the areas; -1 when there is no place
};

ManualScrollPlacement manualScrollPanelPlacement(const QRectF& region, const QSize& panelSize,
                                                 const QList<ManualScrollScreenArea>& areas);

// The preview column's place on the chosen screen's available geometry; a
// null rectangle when there is none.
QRect manualScrollPreviewPlacement(const QRectF& region, const QRect& available, const QRect& panel);

} // namespace glimmora::detail
