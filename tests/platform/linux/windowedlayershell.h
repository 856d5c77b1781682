#pragma once

// For tests whose surfaces are plain windows of an X server, where neither
// layer-shell nor KWin places them: each surface is shown as an ordinary
// window at its place, full screen where it spans its whole screen.

#include "platform/linux/layershell_p.h"

#include <QScreen>
#include <QWindow>

namespace glimmora::test {

class WindowedLayerShell final : public LayerShellBackend
{
public:
    bool isActive() const override { return true; }
    int version() const override { return LayerShellAvailability::supportedVersion; }
    bool createsSurfaces() const override { return true; }

    void commit(QWindow* window, const LayerShellWindow::Settings& settings) override
    {
        if (!window || !settings.screen)
            return;
        window->setScreen(settings.screen);
        const QRect screen = settings.screen->geometry();
        const QRect frame = layerSurfaceFrame(settings, screen, usableArea(settings.screen), window->size());
        if (frame == screen)
            window->setWindowStates(Qt::WindowFullScreen);
        else
            window->setPosition(frame.topLeft());
        if (settings.keyboardInteractivity == LayerShellWindow::KeyboardInteractivity::Exclusive && window->isVisible())
            window->requestActivate();
    }
};

} // namespace glimmora::test
