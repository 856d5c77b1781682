// A layer-shell stand-in for test builds: it reports the protocol in the
// version the presenters need and shows every surface as an ordinary
// window, full screen where the surface spans its whole screen. It lets the
// real program and the end-to-end tests run their selection flows on a
// compositor that cannot make layer-shell surfaces for this Qt. Only built
// with GLIMMORA_TEST_LAYER_SHELL, which installed programs never have.

#include "platform/linux/layershell_p.h"

#include <QScreen>
#include <QWindow>

namespace glimmora::detail {
namespace {

class WindowedLayerShell final : public LayerShellBackend
{
public:
    bool isActive() const override { return true; }
    int version() const override { return LayerShellAvailability::supportedVersion; }
    bool createsSurfaces() const override { return true; }

    void commit(QWindow* window, const LayerShellWindow::Settings& settings) override
    {
        if (!window)
            return;
        if (settings.screen)
            window->setScreen(settings.screen);
        const LayerShellWindow::Anchors all = LayerShellWindow::AnchorTop | LayerShellWindow::AnchorBottom
            | LayerShellWindow::AnchorLeft | LayerShellWindow::AnchorRight;
        if (settings.anchors == all) {
            if (settings.screen)
                window->setGeometry(settings.screen->geometry());
            window->setWindowStates(Qt::WindowFullScreen);
        } else if (settings.anchors == (LayerShellWindow::AnchorTop | LayerShellWindow::AnchorLeft) && settings.screen) {
            // Placed by its margins from the screen's top left corner.
            window->setPosition(settings.screen->geometry().topLeft()
                                + QPoint(settings.margins.left(), settings.margins.top()));
        }
        if (settings.keyboardInteractivity == LayerShellWindow::KeyboardInteractivity::Exclusive && window->isVisible())
            window->requestActivate();
    }
};

} // namespace

LayerShellBackend* windowedLayerShell()
{
    static WindowedLayerShell* backend = new WindowedLayerShell;
    return backend;
}

} // namespace glimmora::detail
