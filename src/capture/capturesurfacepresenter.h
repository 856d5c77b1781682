#pragma once

#include <QString>

class QScreen;
class QWidget;

namespace glimmora {

// Puts the selection overlay's surfaces on screen. The overlay makes the
// surfaces but cannot know how this desktop shows a window above everything
// else with the keyboard (on KDE, as a layer-shell surface); its owner does.
// The owner hands the overlay a presenter and keeps it: the overlay never
// deletes it.
class CaptureSurfacePresenter
{
public:
    virtual ~CaptureSurfacePresenter() = default;

    // Shows `surface` on `screen`, with the keyboard when `keyboardFocus`.
    // An empty text on success, else a complete translated error.
    virtual QString present(QWidget* surface, QScreen* screen, bool keyboardFocus) = 0;
    // Gives `surface` the exclusive keyboard focus among the surfaces.
    virtual void focus(QWidget* surface) = 0;
};

} // namespace glimmora
