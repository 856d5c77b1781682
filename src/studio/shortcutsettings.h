#pragma once

namespace glimmora {

class GlobalShortcutService;
class MainWindow;

// Adds the editor's "Tastenkürzel" menu, which switches the global
// shortcuts on and off and shows what the desktop bound, and carries out the
// two shortcut actions in `window`. With `restoreStored` the shortcuts are
// switched on again once the portal is available when the user left them
// on; without it (the smoke test) they start off. Everything it creates
// lives as long as `window`.
void installShortcutSettings(MainWindow& window, GlobalShortcutService& service, bool restoreStored);

} // namespace glimmora
