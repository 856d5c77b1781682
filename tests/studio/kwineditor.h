#pragma once

// The editor window over the real capture service on the test KWin, with
// the program's desktop integration where the test needs the clipboard the
// way other programs see it.

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "studio/mainwindow.h"
#include "platform/linux/linuxcaptureservice.h"
#include "platform/linux/linuxdesktopintegration.h"
#include "support/waiting.h"

#include <QApplication>
#include <QSize>
#include <QString>
#include <QTest>

#include <memory>

namespace glimmora::test {

// The selection surface that is up and takes input, or null.
inline CaptureSelectionSurface* liveSurface()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* surface = dynamic_cast<CaptureSelectionSurface*>(widget);
        if (surface && surface->live() && surface->overlay().ready() && !surface->overlay().inputBlocked())
            return surface;
    }
    return nullptr;
}

struct KWinEditor
{
    std::unique_ptr<LinuxCaptureService> service;
    std::unique_ptr<LinuxDesktopIntegration> desktop;
    std::unique_ptr<MainWindow> window;

    // Shows the window at `size` once KWin offers window and region
    // captures; false with the reason in `error` otherwise.
    bool open(const QSize& size, bool desktopIntegration, QString* error)
    {
        service = std::make_unique<LinuxCaptureService>(LinuxCaptureService::defaultSetup());
        if (!waitFor([&] { return service->capabilities().windowOrRegion == CaptureAvailability::Available; })) {
            *error = service->capabilities().detail;
            return false;
        }
        if (desktopIntegration)
            desktop = std::make_unique<LinuxDesktopIntegration>();
        window = std::make_unique<MainWindow>(*service, nullptr, nullptr, nullptr, desktop.get(), nullptr, QString());
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            *error = QStringLiteral("the editor window was not shown");
            return false;
        }
        return true;
    }

    // In the reverse order of making: the window uses the other two.
    void close()
    {
        window.reset();
        desktop.reset();
        service.reset();
    }
};

} // namespace glimmora::test
