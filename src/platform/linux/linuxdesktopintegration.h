#pragma once

#include "app/desktopintegration.h"
#include "platform/linux/accessibilitystatus.h"
#include "platform/linux/applicationactivation.h"
#include "platform/linux/capturepanelpresenter.h"
#include "platform/linux/kwinintegration.h"

namespace glimmora {

// The desktop integration of KDE Plasma. Most operations go to one of its
// members; the decoration, its colour scheme and "open with" are free
// functions of their own files.
class LinuxDesktopIntegration : public DesktopIntegration
{
    Q_OBJECT

public:
    LinuxDesktopIntegration();
    ~LinuxDesktopIntegration() override;

    WindowDecorationOption decorationOption() const override;
    WindowDecorationResult prepareWindowDecoration(bool suppress) override;
    bool setDarkMode(bool dark) override;

    void refreshOriginStatus() override;

    bool openWith(const QList<QString>& files, QWidget* parent, QString* error) override;
    void activateWindow(QWidget* window, const QString& activationToken) override;
    bool captureWindowIsUnexposed(const QWindow* window) const override;
    void keepWindowAbove(QWidget* window) override;

    void observeQuickToolClipboard(QObject* context, std::function<void()> changed) override;
    void copyQuickToolText(const QString& text) override;
    void copyQuickToolImage(const QImage& image) override;

    bool supportsPanel() const override;
    QString presentPanel(QWidget* panel, QScreen* screen, PanelEdge edge, double offset) override;

    bool forward(const QString& dataDirectory, const QString& command, const QString& path) override;
    bool forwardPanelWithStartupRetry(const QString& dataDirectory, int waitMilliseconds) override;
    bool startActivation(const QString& dataDirectory) override;
    void setFileAcceptance(std::function<bool()> accepts) override;

    // The status line for the settings dialog.
    static QString originStatusText(const AccessibilityStatus& status);

private:
    // Constructed in this order and destroyed in the reverse one.
    KWinIntegration m_kwin;
    ApplicationActivation m_activation;
    CapturePanelPresenter m_panelPresenter;
    AccessibilityStatusService m_accessibility;
};

} // namespace glimmora
