#pragma once

// For tests of what the program says in English. Only for tests that link
// the shell services, whose translations it loads.

#include "app/settings.h"
#include "app/settingskeys.h"
#include "app/translations.h"

#include <QApplication>
#include <QSettings>

namespace glimmora::test {

// Chooses English in the program's settings and loads its catalogue;
// whether English is now the active language.
inline bool useEnglishTexts()
{
    applySettingsIdentity();
    QSettings().setValue(keys::language.name, QStringLiteral("en"));
    initializeTranslations(*qApp);
    return activeLanguageCode() == QLatin1String("en");
}

} // namespace glimmora::test
