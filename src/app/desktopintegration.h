#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace glimmora {

// The one way the start-up code and the windows reach the desktop. Its only
// implementation lives in src/platform/linux.
class DesktopIntegration : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~DesktopIntegration() override = default;

    // Asks for `window` to be activated with the desktop's activation token.
    virtual void activateWindow(QWidget* window, const QString& activationToken) = 0;

    // Whether a docked capture panel can be shown on this desktop.
    virtual bool supportsPanel() const = 0;

    // Single-instance hand-over: delivers a request to the instance that owns
    // `dataDirectory`; true when that instance accepted it.
    virtual bool forward(const QString& dataDirectory, const QString& command, const QString& path) = 0;
    // The "panel" request, retried while a starting instance has not yet
    // registered its activation service.
    virtual bool forwardPanelWithStartupRetry(const QString& dataDirectory, int waitMilliseconds) = 0;
    // Registers this instance's activation service for `dataDirectory`.
    virtual bool startActivation(const QString& dataDirectory) = 0;
    // Decides whether forwarded "open" requests are accepted right now.
    virtual void setFileAcceptance(std::function<bool()> accepts) = 0;

signals:
    void activationRequested(const QString& command, const QString& path);
};

} // namespace glimmora
