#pragma once

#include "app/desktopintegration.h"

#include <QString>

namespace glimmora {

class KdeConfigGroup;

// The editor can use KDE's Breeze decoration (shadows, rounded corners) while
// drawing its own title bar. That needs an exception in "breezerc" that hides
// Breeze's title bar for the editor's titles; the program appends exactly one
// such group, marked as its own, and never edits or removes any group.
namespace kdedecoration {

inline constexpr QLatin1StringView markerKey{"GlimmoraManagedException"};
inline constexpr QLatin1StringView markerValue{"editor-native-decoration-v1"};
// Matches "Glimmora", "Glimmora*" and "… – Glimmora", each optionally
// followed by " <n>".
inline const QString titlePattern = QStringLiteral(u"^(?:Glimmora\\*?|.* \u2013 Glimmora)(?: <[0-9]+>)?$");
// The rule the program wrote under its earlier name; it is no conflict.
inline const QString earlierTitlePattern = QStringLiteral(u"^(?:Brimlet\\*?|.* \u2013 Brimlet)(?: <[0-9]+>)?$");

// "Windeco Exception <index>".
QString exceptionName(int index);
// Whether `group` holds the program's rule, whatever its marker says.
bool expectedException(const KdeConfigGroup& group);
// A KDE session on a platform the decoration works on: the Qt platform
// "wayland", "wayland-egl" or "xcb", and "KDE" (any case) among the
// colon-separated desktops of XDG_CURRENT_DESKTOP.
bool isKdeSession(const QString& platformName, const QString& currentDesktop);

} // namespace kdedecoration

// Checks the session, KWin and Breeze, appends the program's exception to
// "breezerc" when it is missing, has KWin reload and confirms Breeze is still
// the decoration. With `suppress`, or with "preferences/kdeWindowDecoration"
// off, nothing is touched and the result is inactive.
WindowDecorationResult prepareKdeWindowDecoration(bool suppress);

// Gives the decoration of the program's windows Breeze's dark scheme, or a
// light scheme matched to the editor's light theme, through the application
// property "KDE_COLOR_SCHEME_PATH". True when that scheme is in force.
bool setKdeDecorationDarkMode(bool dark);

} // namespace glimmora
