#pragma once

#include "app/desktopintegration.h"
#include "platform/linux/applicationactivation.h"

namespace glimmora {

// The desktop integration of KDE Plasma.
class LinuxDesktopIntegration : public DesktopIntegration
{
    Q_OBJECT

public:
    LinuxDesktopIntegration();
    ~LinuxDesktopIntegration() override;

    void activateWindow(QWidget* window, const QString& activationToken) override;
    bool supportsPanel() const override;

    bool forward(const QString& dataDirectory, const QString& command, const QString& path) override;
    bool forwardPanelWithStartupRetry(const QString& dataDirectory, int waitMilliseconds) override;
    bool startActivation(const QString& dataDirectory) override;
    void setFileAcceptance(std::function<bool()> accepts) override;

private:
    ApplicationActivation m_activation;
};

} // namespace glimmora
