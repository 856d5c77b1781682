/*
 * Requests activation for a window from that window's own thread; on Wayland a non-empty token is
 * lent to Qt through the process environment, elsewhere the request goes out without it.
 */
#include "platform/linux/windowactivation.h"

#include <QGuiApplication>
#include <QThread>
#include <QWindow>

namespace glimmora {

bool requestPortalWindowActivation(QWindow* window, const QString& token)
{
    if (!window || QThread::currentThread() != window->thread())
        return false;

    const char* const variable = "XDG_ACTIVATION_TOKEN";
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && !token.isEmpty()) {
        // An unset variable and an empty one both read back as an empty array, so this flag
        // decides between restoring and removing it.
        const bool wasSet = qEnvironmentVariableIsSet(variable);
        const QByteArray previous = qgetenv(variable);
        if (!qputenv(variable, token.toUtf8()))
            return false;
        window->requestActivate();
        if (wasSet)
            qputenv(variable, previous);
        else
            qunsetenv(variable);
        return true;
    }
    window->requestActivate();
    return true;
}

} // namespace glimmora
