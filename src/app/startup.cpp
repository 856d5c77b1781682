/*
 * Reads the start-up choices: whether this is a smoke test, and which single request a second
 * instance forwards, where a file outranks capture and capture outranks the panel.
 */
#include "app/startup.h"

#include <QFileInfo>

#include <cstring>

namespace glimmora {

bool scanForSmokeTest(int argc, const char* const* argv)
{
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--smoke-test") == 0)
            smoke = true;
    }
    return smoke;
}

ForwardRequest chooseForwardRequest(const QString& firstFile, bool captureOption, bool panelRequested)
{
    // A relative name is resolved here, against this process's working directory, since the
    // running instance may have another one.
    const QString path = firstFile.isEmpty() ? QString() : QFileInfo(firstFile).absoluteFilePath();
    if (!path.isEmpty())
        return {QStringLiteral("open"), path};
    if (captureOption)
        return {QStringLiteral("capture"), {}};
    if (panelRequested)
        return {QStringLiteral("panel"), {}};
    return {QStringLiteral("editor"), {}};
}

} // namespace glimmora
