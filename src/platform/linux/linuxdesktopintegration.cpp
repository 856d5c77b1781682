#include "platform/linux/linuxdesktopintegration.h"

#include "platform/linux/windowactivation.h"

#include <QWidget>
#include <QWindow>

namespace glimmora {

LinuxDesktopIntegration::LinuxDesktopIntegration()
{
    connect(&m_activation, &ApplicationActivation::requested, this, &DesktopIntegration::activationRequested);
}

LinuxDesktopIntegration::~LinuxDesktopIntegration() = default;

void LinuxDesktopIntegration::activateWindow(QWidget* window, const QString& activationToken)
{
    if (!window)
        return;
    window->show();
    window->raise();
    requestPortalWindowActivation(window->windowHandle(), activationToken);
}

bool LinuxDesktopIntegration::supportsPanel() const
{
    return true;
}

bool LinuxDesktopIntegration::forward(const QString& dataDirectory, const QString& command, const QString& path)
{
    return ApplicationActivation::forward(dataDirectory, command, path);
}

bool LinuxDesktopIntegration::forwardPanelWithStartupRetry(const QString& dataDirectory, int waitMilliseconds)
{
    return ApplicationActivation::forwardPanelWithStartupRetry(dataDirectory, waitMilliseconds);
}

bool LinuxDesktopIntegration::startActivation(const QString& dataDirectory)
{
    return m_activation.start(dataDirectory);
}

void LinuxDesktopIntegration::setFileAcceptance(std::function<bool()> accepts)
{
    m_activation.setAcceptance(std::move(accepts));
}

} // namespace glimmora
