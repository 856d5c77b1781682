// The editor's preferences: the tolerant boolean reader and the saving of
// the window layout.

#include "app/settings.h"
#include "app/settingskeys.h"
#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"

#include <QSettings>

namespace glimmora {

bool booleanPreference(const QString& key, bool defaultValue)
{
    return settingsBool(QSettings().value(key, defaultValue), defaultValue, BoolReading::Lenient);
}

void MainWindow::persistWindowLayout()
{
    // A capture may have hidden or moved the window; that geometry is not
    // the user's.
    if (!d->preferencesRestored || !isVisible() || d->busy || d->awaitingTransition || d->captureWindowHidden
        || isMinimized())
        return;
    QSettings settings;
    settings.setValue(keys::windowGeometry, saveGeometry());
    settings.setValue(keys::windowState, saveState(1));
}

} // namespace glimmora
