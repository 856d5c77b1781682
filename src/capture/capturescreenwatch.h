#pragma once

#include <QList>
#include <QMetaObject>
#include <QRect>

#include <functional>

class QObject;
class QScreen;

namespace glimmora::detail {

// The last known state of one watched screen.
struct CaptureScreenSnapshot
{
    QRect geometry;
    QRect virtualGeometry;
    double logicalDotsPerInch = 0;
    double physicalDotsPerInch = 0;
    double devicePixelRatio = 0;
};

// Watches one screen's geometry, virtual geometry and dots per inch (the
// device pixel ratio is read again on each of them). A real change of a
// rectangle calls `layoutChanged`; a change of only the scale calls
// `scaleChanged` when it is set. Signals that repeat the known values call
// nothing. When `context` is a selection overlay, layout changes also write a
// "qt_layout_notification" diagnostic line. Returns the connections in the
// order geometry, virtual geometry, logical and physical dots per inch; they
// end with `context`, or earlier when the caller disconnects them.
QList<QMetaObject::Connection> watchCaptureScreen(QScreen* screen, QObject* context,
                                                  std::function<void()> layoutChanged,
                                                  std::function<void()> scaleChanged);

} // namespace glimmora::detail
