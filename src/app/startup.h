#pragma once

#include <QString>

namespace glimmora {

// The scan that runs before any Qt object exists: true when one argument
// after the program name is exactly "--smoke-test". An argument "--" ends the
// scan, so a file called "--smoke-test" after it is just a file.
bool scanForSmokeTest(int argc, const char* const* argv);

// What a second instance asks the running one to do.
struct ForwardRequest
{
    QString command;
    QString path;
};

// "open" with the absolute form of the first file argument when there is one;
// otherwise "capture", "panel" or "editor" by the options given.
ForwardRequest chooseForwardRequest(const QString& firstFile, bool captureOption, bool panelRequested);

} // namespace glimmora
