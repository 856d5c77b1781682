#pragma once

#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// One window of KWin's window catalogue. Everything in it came from a script
// running inside KWin and has been bounded before it got here.
struct WindowCandidate
{
    QString id;                // KWin's internal id as its script engine prints it ("{uuid}")
    QRectF frameGeometry;      // window frame, logical workspace coordinates
    qint64 pid = 0;            // owning process; set only together with clientGeometry
    QRectF clientGeometry;     // client area without decoration
    QRectF bufferGeometry;     // the window's buffer; set only together with scale
    double scale = 1.0;        // device pixel ratio of the window's output
    QString application;       // desktop file name, else resource class
    bool transientOverlay = false; // menu, drop-down, popup or tooltip
    bool active = false;           // held KWin's activation (had the keyboard) when listed
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::WindowCandidate)
