#pragma once

// The scrollable area of another application's window as the scrolling
// capture sees it, and the words it steps that area with.

#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// One area found by a scroll probe. Travels by value; the service that
// issued it keeps everything else it needs under `id`.
struct ScrollTarget
{
    QString id;        // 32 lower-case hex digits; empty when none was issued
    QString windowId;  // the window the area was found in
    QRectF area;       // global logical coordinates; a page's visible content
    double minimum = 0; // range targets: the scroll bar's value range at probe time
    double maximum = 0;
    double value = 0;
    double step = 0;
    bool browser = false;      // stepped by page commands, not by a value
    qint32 restoreTolerance = 0; // Gecko pages: pixels a restored position may be off
    bool insetContent = false;   // Gecko pages: the content scrolls in a nested element
};

enum class ScrollStatus : qint32 {
    Success = 0,
    Unavailable = 1,    // no area that can be controlled unambiguously
    Cancelled = 2,
    Failed = 3,         // refused, busy, or a step that did not hold
    ContentChanged = 4, // the page content changed while it was stepped
};

enum class BrowserScrollCommand : qint32 {
    Prepare = 0, // remember the position, go to the top
    Next = 1,    // one step down, content must stay the same
    Restore = 2, // back to where Prepare found the page
    Preload = 3, // step down accepting content that grows
    Rewind = 4,  // to the top again
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::ScrollTarget)
Q_DECLARE_METATYPE(glimmora::ScrollStatus)
Q_DECLARE_METATYPE(glimmora::BrowserScrollCommand)
