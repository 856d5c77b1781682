#pragma once

// The replay recorder as the tests run it: its helper script from the source
// tree and the frame source from the build tree.

#include "platform/linux/linuxgamingrecordingservice_p.h"
#include "support/builddirectory.h"

#include <QString>

namespace glimmora::test {

inline GamingRecordingSetup sourceTreeReplaySetup()
{
    GamingRecordingSetup setup;
    setup.script = qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + QStringLiteral("/src/platform/linux/helpers/replaywell.py");
    setup.windowWorker = glimmora::test::buildDirectory() + QStringLiteral("/src/platform/linux/helpers/framesnare");
    return setup;
}

} // namespace glimmora::test
