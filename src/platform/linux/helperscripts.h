#pragma once

#include "capture/videorecording.h"

#include <QList>
#include <QString>

class QJsonValue;

namespace glimmora {

// The helper script `fileName` in the product's library directory, found
// relative to the running program ("../lib/glimmora/"). A development build
// configured with GLIMMORA_DEVELOPMENT_HELPERS falls back to the script in
// the source tree; any other build returns an empty path when the script is
// not installed.
QString helperScriptPath(const QString& fileName);

// The frame source framesnare, installed beside the helper scripts (as
// /usr/lib/glimmora/framesnare for /usr/bin/glimmora, whatever the prefix);
// a development build runs the one it built when none is installed.
QString helperFrameSourcePath();

// The devices of one list in a helper's probe answer, in the helper's order:
// an array of {"id", "label"} objects. Entries without an id are left out;
// an entry without a usable label is shown under its id.
QList<VideoDevice> helperDeviceList(const QJsonValue& value);

} // namespace glimmora
