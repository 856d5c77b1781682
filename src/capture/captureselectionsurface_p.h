#pragma once

// Test hooks of a selection surface: its panel, switcher and tooltip
// widgets, which tests look at where a user would, and the two values
// tests set to reach a state that input alone brings about only by chance.
// Not shipped.

#include "capture/captureselectionsurface.h"

#include <QLabel>
#include <QPushButton>

namespace glimmora {

struct CaptureSelectionSurfaceTest
{
    using Surface = CaptureSelectionSurface;

    static QWidget* confirmationPanel(const Surface& surface) { return surface.m_confirmationPanel; }
    static QLabel* panelLabel(const Surface& surface) { return surface.m_panelLabel; }
    static QWidget* targetSwitcher(const Surface& surface) { return surface.m_targetSwitcher; }
    // Index = the selection target.
    static const QList<QPushButton*>& targetButtons(const Surface& surface) { return surface.m_targetButtons; }
    // The window the switcher was last laid out for; empty while it is hidden.
    static QString switcherWindowId(const Surface& surface) { return surface.m_switcherWindowId; }
    static QLabel* tooltipLabel(const Surface& surface) { return surface.m_tooltipLabel; }
    // As if the pointer had come to rest on `target`.
    static void setTooltipTarget(Surface& surface, QWidget* target) { surface.m_tooltipTarget = target; }
    // The scale the surface last painted at; 0 before its first paint.
    static double lastDevicePixelRatio(const Surface& surface) { return surface.m_lastDevicePixelRatio; }
    static void setLastDevicePixelRatio(Surface& surface, double ratio) { surface.m_lastDevicePixelRatio = ratio; }
};

} // namespace glimmora
