#pragma once

#include "capture/captureerrorcode.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace glimmora {

// What the user wants to capture. 1 and 2 are not used by any caller and are
// refused; values keep their numbers because they travel as plain integers.
enum class CaptureTarget : qint32 {
    SystemSelection = 0, // the desktop's own screenshot dialog
    WindowOrRegion = 3,  // a window or a dragged region on the frozen desktop
    Region = 4,          // a dragged region only
    ColorPick = 5,       // one pixel's colour
    Measure = 6,         // the size of a dragged region
    DirectOcr = 7,       // a region whose image goes straight to text recognition
};

enum class CaptureStatus : qint32 {
    Captured = 0,
    Cancelled = 1,
    Failed = 2,
};

// Where a confirmed selection goes.
enum class CaptureDestination : qint32 {
    Editor = 0,
    Clipboard = 1,
};

// Whether a capture target can be used right now.
enum class CaptureAvailability : qint32 {
    Unknown = 0, // a check is running or has not run
    Available = 1,
    Unavailable = 2,
};

struct CaptureRequest
{
    QString id;                                       // the caller's id; answered with exactly this id
    CaptureTarget mode = CaptureTarget::SystemSelection;
    bool detectApplication = true;
    bool detectWebsite = true;
    QDateTime requested;                              // UTC time of a panel request, else invalid
    bool fromGamingMode = false;                      // still capture during a game: no video target
};

// The one answer to a capture request. A default outcome is a failure
// without code, text or payload.
struct CaptureOutcome
{
    CaptureStatus status = CaptureStatus::Failed;
    QImage image;          // device pixel ratio 1.0
    QDateTime time;        // when the pixels were taken, UTC
    CaptureErrorCode error = CaptureErrorCode::NoError;
    QString message;       // complete translated sentence; empty for a cancel in the desktop's dialog
    QColor color;          // picked colour (target 5)
    QString videoPath;     // absolute path of a finished screen recording
    QString application;   // captured application, when asked for and found
    QString website;       // lower-case host name of the captured page
    QSize measuredSize{-1, -1};
    CaptureDestination destination = CaptureDestination::Editor;
};

// Which capture targets and tools can be used now, and why.
struct CaptureCapabilities
{
    QString backend;
    QString platform; // XDG_SESSION_TYPE
    CaptureAvailability systemSelection = CaptureAvailability::Unknown;
    CaptureAvailability windowOrRegion = CaptureAvailability::Unknown;
    CaptureAvailability region = CaptureAvailability::Unknown;
    quint32 screenshotPortalVersion = 0;
    quint32 globalShortcutsPortalVersion = 0;
    QString detail;
    CaptureAvailability colorPick = CaptureAvailability::Unknown;
    CaptureAvailability measure = CaptureAvailability::Unknown; // also direct text recognition
};

// A frame detected inside a window and offered for selection next to the
// whole window. The kinds come from the detection and keep their numbers.
struct CaptureRegionCandidate
{
    enum Kind : int {
        Element = 0,        // an accessible element
        WebPage = 1,        // the visible page content without browser bars
        BrowserContent = 2, // the address bar and page without the tab strip
    };

    QString id;       // unique per window; empty for an unusable candidate
    QRectF rect;      // global logical coordinates
    int kind = Element;
    QRect pixelRect;  // inside the window's capture image; invalid when unknown
};

// 32 lowercase hexadecimal digits of a new random UUID: the id of an internal
// step of a capture.
QString requestId();

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::CaptureDestination)
Q_DECLARE_METATYPE(glimmora::CaptureOutcome)
Q_DECLARE_METATYPE(glimmora::CaptureCapabilities)
