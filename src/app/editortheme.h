#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <functional>

namespace glimmora {

// The two looks of the editor windows.
enum class EditorTheme { Light = 0, Dark = 1 };

// The named colours of one look.
struct EditorThemeColors {
    QColor background; // window, dialog and header background
    QColor panel;      // panels, toolbars, input base, buttons, popups
    QColor text;       // text and icons
    QColor muted;      // secondary text
    QColor line;       // separator lines and frames
    QColor soft;       // hover fill, alternate rows, disabled fields
    QColor canvas;     // editor canvas and archive workspace
    QColor accent;     // the same in both looks
    QColor selected;   // fill of selected and checked items
    QColor active;     // text on selected items, links
    QColor iconMuted;  // disabled text, placeholders, muted icons
};

// Registers the compiled-in branding images and theme chevrons. Safe to call
// from any thread and any number of times; only the first call does work.
void registerEditorResources();

EditorThemeColors editorThemeColors(EditorTheme theme);
QPalette editorThemePalette(EditorTheme theme);
QString editorThemeStyleSheet(EditorTheme theme);

// Makes `theme` the look of the whole application: palette, style sheet and
// the popup and menu-separator painters (installed once). `onDarkMode`, when
// set, hears whether the look is dark before the new palette reaches any
// widget. Without an application object only the resources are registered.
void applyEditorTheme(EditorTheme theme, const std::function<void(bool)>& onDarkMode = {});

// The look of the last applyEditorTheme call that found an application;
// Light before that.
EditorTheme currentEditorTheme();

} // namespace glimmora
