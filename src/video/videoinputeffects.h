#pragma once

#include "video/videoproject.h"

#include <QImage>
#include <QString>
#include <QtGlobal>

class QPainter;
class QTransform;

namespace glimmora {

// The recorded cursor, click rings and the latest shortcut label drawn in
// source pixels onto a recorded screen picture at `cursorTimeMs`. Returns the
// picture itself (unconverted) when there is nothing to draw, the drawn
// picture (Format_ARGB32_Premultiplied) otherwise, or a null image with
// "Ungültige gespeicherte Cursorform." when a recorded cursor picture is out
// of bounds. Meant for a track recorded at the picture's size and a time of
// 0 or more, with cursor and click settings already checked.
QImage paintInputEffects(const QImage& screen, const VideoPresentation& presentation,
                         const VideoCursorTrack& track, qint64 cursorTimeMs, QString* error);

// Whether paintInputEffects draws anything at `cursorTimeMs`; true also
// where it refuses a bad cursor picture, which only drawing reports.
bool inputEffectsDrawnAt(const VideoPresentation& presentation, const VideoCursorTrack& track,
                         qint64 cursorTimeMs);

// The same effects drawn onto `picture`, a picture of the recorded screen
// of `sourceSize` (zoomed or scaled, premultiplied) that `sourceToPicture`
// maps source pixels into: they come out as if drawn in source pixels and
// scaled with the screen. False with the same message on a bad cursor
// picture; the picture is then left as it was.
bool paintInputEffectsOnto(QImage& picture, QSize sourceSize, const QTransform& sourceToPicture,
                           const VideoPresentation& presentation, const VideoCursorTrack& track,
                           qint64 cursorTimeMs, QString* error);

// Draws the effects' cursor shape in cursor units with its hotspot at the
// painter's origin; the caller translates to the cursor and scales it.
void paintCursorShape(QPainter& painter, const VideoCursorEffects& effects);

// Draws the click ring, double ring or dot of one mouse event at its age at
// `cursorTimeMs`; `unit` is the frame's effect unit.
void paintClick(QPainter& painter, const VideoInputEvent& event, qint64 cursorTimeMs, double unit,
                const VideoCursorEffects& effects);

} // namespace glimmora
