#pragma once

#include <QList>
#include <QString>

class QApplication;

namespace glimmora {

// One selectable interface language, as the language manifest lists it.
struct AppLanguage {
    QString code;       // the value stored in "preferences/language"
    QString nativeName; // the language's name in its own language
    QString locale;     // the program's default locale in this language
};

// Installs the interface language chosen in the settings: Qt's own catalogue
// for it, then the program's catalogue, so the program's texts win where both
// translate the same text. Sets the default locale and activeLanguageCode().
// Anything that does not work out falls back to German, the language of the
// source texts, without a message. A later call replaces what the previous
// one installed. Call it on the GUI thread after the settings identity is in
// place and before any window exists.
void initializeTranslations(QApplication& app);

// The selectable languages in the order of the manifest.
QList<AppLanguage> availableLanguages();

// The code of the interface language in force: "de" until
// initializeTranslations has run.
QString activeLanguageCode();

} // namespace glimmora
