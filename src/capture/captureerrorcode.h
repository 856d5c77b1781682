#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace glimmora {

// Why a capture or a recording failed. 0 is no error, the code of captured
// and cancelled results.
enum class CaptureErrorCode : qint32 {
    NoError = 0,
    Unsupported = 1,      // the target or backend is not available in this session
    Failed = 2,           // an operation failed without a more specific reason
    PermissionDenied = 3, // the desktop refused access
    InvalidRequest = 4,   // the request or the selection is not usable
    Busy = 5,             // another capture is running
    TimedOut = 6,         // a helper or the desktop did not answer in time
    InvalidData = 7,      // pixels, metadata or a file did not pass the checks
    SessionChanged = 8,   // screens, layout or a desktop connection changed meanwhile
    IoError = 9,          // a file-system operation failed
    NoImage = 10,         // the portal ended the request without an image
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::CaptureErrorCode)
