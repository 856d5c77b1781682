/*
 * Decides whether two presentations are equal, using a helper for each nested struct that has no
 * comparison of its own. A field added to one of these structs must also be added to its helper,
 * or a change to it goes unnoticed.
 */
#include "video/videoproject.h"

namespace glimmora {

namespace {

// Compares by position, so the same zooms in another order count as different.
bool sameZooms(const QList<VideoZoom>& a, const QList<VideoZoom>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const VideoZoom& x = a.at(i);
        const VideoZoom& y = b.at(i);
        if (x.id != y.id || x.inMs != y.inMs || x.outMs != y.outMs
            || x.transitionMs != y.transitionMs || x.scale != y.scale || !(x.center == y.center)
            || x.followCursor != y.followCursor)
            return false;
    }
    return true;
}

bool sameWebcam(const VideoWebcamStyle& a, const VideoWebcamStyle& b)
{
    return a.bounds == b.bounds && a.crop == b.crop && a.shape == b.shape && a.visible == b.visible
        && a.fullscreen == b.fullscreen && a.boundsSpace == b.boundsSpace
        && a.borderWidth == b.borderWidth && a.borderColor == b.borderColor;
}

// Two unset colours are equal, but an unset colour differs from the shape's default colour chosen
// explicitly.
bool sameEffects(const VideoCursorEffects& a, const VideoCursorEffects& b)
{
    return a.shape == b.shape && a.clickStyle == b.clickStyle && a.clickScale == b.clickScale
        && a.cursorColors.fill == b.cursorColors.fill
        && a.cursorColors.outline == b.cursorColors.outline
        && a.clickColors.fill == b.clickColors.fill
        && a.clickColors.outline == b.clickColors.outline;
}

} // namespace

// Lanes are compared including row and order, so moving a zoom to another row makes presentations
// differ.
bool VideoPresentation::operator==(const VideoPresentation& other) const
{
    return background == other.background && sameZooms(zooms, other.zooms)
        && cursorScale == other.cursorScale && cursorVisible == other.cursorVisible
        && sameWebcam(webcam, other.webcam) && sameEffects(cursorEffects, other.cursorEffects)
        && clicksVisible == other.clicksVisible && shortcutsVisible == other.shortcutsVisible
        && overlayLanes == other.overlayLanes && zoomLanes == other.zoomLanes;
}

} // namespace glimmora
