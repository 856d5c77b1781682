#pragma once

#include "platform/linux/layershell.h"

#include <memory>

namespace glimmora {

// The capture surfaces as real layer-shell surfaces, made by Plasma's
// LayerShellQt where the program was built with it (Qt 6.5 and later): the
// compositor itself places, layers and focuses them as their settings say.
// Without LayerShellQt, shared() is null and the KWin-placed windows of
// KWinSurfaceBackend stand in.
class LayerShellQtBackend : public LayerShellBackend
{
    Q_OBJECT

public:
    explicit LayerShellQtBackend(QObject* parent = nullptr);
    ~LayerShellQtBackend() override;

    // The one backend of the process, made on first use; null without
    // LayerShellQt, off Wayland, or where the compositor has no layer shell.
    static LayerShellQtBackend* shared();
    // Whether this build makes its surfaces with LayerShellQt.
    static bool built();

    bool isActive() const override;
    int version() const override;
    bool createsSurfaces() const override { return true; }
    void commit(QWindow* window, const LayerShellWindow::Settings& settings) override;

private:
    std::unique_ptr<LayerShellAvailability> m_availability;
};

} // namespace glimmora
