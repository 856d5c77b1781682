/*
 * Turns the stored language setting into installed translators, a default locale and an active
 * language code. A JSON manifest maps each code to a catalogue and a locale;
 * initializeTranslations looks the setting up there, loads the catalogues and records what it
 * installed, so that its next run can take it down again. The active code, the manifest override
 * and the installed translators live in function-local statics that the other functions read.
 * availableLanguages reads the same manifest but changes none of this state.
 */
#include "app/translations.h"
#include "app/translations_p.h"

#include "app/settingskeys.h"
#include "app/applog.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <mutex>

// Q_INIT_RESOURCE names a global function, so it has to be used outside any
// namespace. The bundle holds the manifest and the English catalogue.
static void registerTranslationBundle()
{
    Q_INIT_RESOURCE(glimmora_i18n);
}

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto builtInManifest = ":/glimmora/i18n/languages.json"_L1;
constexpr auto sourceLanguage = "de"_L1;
constexpr auto sourceLocale = "de_DE"_L1;

QString& activeCode()
{
    static QString code = sourceLanguage;
    return code;
}

QString& manifestOverride()
{
    static QString path;
    return path;
}

// The translators the last initializeTranslations installed. They are
// children of the application object, which may already have destroyed them.
QList<QPointer<QTranslator>>& installedTranslators()
{
    static QList<QPointer<QTranslator>> translators;
    return translators;
}

// The file is read anew on each call, so a changed override takes effect at the next call. An
// unreadable file or a non-array document yields an empty array, which callers handle as a
// manifest without languages.
QJsonArray manifest()
{
    static std::once_flag registered;
    std::call_once(registered, registerTranslationBundle);

    QFile file(manifestOverride().isEmpty() ? QString(builtInManifest) : manifestOverride());
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(appLog) << "the language list" << file.fileName() << "cannot be read";
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        qCWarning(appLog) << "the language list" << file.fileName() << "is not a list and was ignored";
    return document.isArray() ? document.array() : QJsonArray();
}

// The last entry whose code is exactly `code`; with duplicate codes the last
// one wins.
QJsonObject findLanguage(const QJsonArray& languages, const QString& code, bool* found)
{
    // `found` is only ever set to true here, so the caller must pass it in as false.
    QJsonObject selected;
    for (const QJsonValue& entry : languages) {
        const QJsonObject language = entry.toObject();
        const QJsonValue entryCode = language.value("code"_L1);
        if (entryCode.isString() && entryCode.toString() == code) {
            selected = language;
            *found = true;
        }
    }
    return selected;
}

} // namespace

void initializeTranslations(QApplication& app)
{
    QList<QPointer<QTranslator>>& installed = installedTranslators();
    for (const QPointer<QTranslator>& translator : std::as_const(installed)) {
        if (translator) {
            // The translator leaves the application's list before it is deleted; a null pointer
            // means the application object has already destroyed it.
            QCoreApplication::removeTranslator(translator);
            delete translator.data();
        }
    }
    installed.clear();

    const QString stored = readSetting(keys::language);
    const QJsonArray languages = manifest();
    bool found = false;
    QJsonObject selected = findLanguage(languages, stored, &found);
    // An unknown stored code selects the "de" entry. If that is missing too, `selected` stays
    // empty and the defaults further down supply "de" and "de_DE".
    if (!found)
        selected = findLanguage(languages, QString(sourceLanguage), &found);

    QTranslator* catalogue = nullptr;
    const QString catalogPath = selected.value("catalog"_L1).toString();
    // An entry without a catalogue path needs no translator, because the source texts are shown as
    // they are.
    if (!catalogPath.isEmpty()) {
        catalogue = new QTranslator(&app);
        if (!catalogue->load(catalogPath)) {
            qCWarning(appLog) << "the translation catalogue" << catalogPath << "cannot be loaded; using the built-in texts";
            delete catalogue;
            catalogue = nullptr;
            // Code and locale are replaced together, so a failed catalogue does not leave German
            // texts beside another language's number and date formats.
            selected = QJsonObject{{"code"_L1, QString(sourceLanguage)}, {"locale"_L1, QString(sourceLocale)}};
        }
    }

    // Must be set before Qt's catalogue is loaded, whose file name is built from it: "de" gives
    // "qtbase_de".
    activeCode() = selected.value("code"_L1).toString(sourceLanguage);
    QLocale::setDefault(QLocale(selected.value("locale"_L1).toString(sourceLocale)));

    auto* qtCatalogue = new QTranslator(&app);
    if (qtCatalogue->load("qtbase_"_L1 + activeCode(), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtCatalogue);
        installed.append(qtCatalogue);
    } else {
        delete qtCatalogue;
    }

    if (catalogue) {
        // Qt asks the most recently installed translator first, so this one has to be installed
        // after Qt's own.
        QCoreApplication::installTranslator(catalogue);
        installed.append(catalogue);
    }
}

QList<AppLanguage> availableLanguages()
{
    QList<AppLanguage> result;
    for (const QJsonValue& entry : manifest()) {
        const QJsonObject language = entry.toObject();
        const QString code = language.value("code"_L1).toString();
        // Without a code the entry could be neither stored in the settings nor found again.
        if (code.isEmpty())
            continue;
        result.append({code, language.value("nativeName"_L1).toString(), language.value("locale"_L1).toString()});
    }
    return result;
}

QString activeLanguageCode()
{
    return activeCode();
}

namespace detail {

void setLanguageManifestForTesting(const QString& path)
{
    // Only the path changes here; the language in force stays until initializeTranslations runs
    // again.
    manifestOverride() = path;
}

} // namespace detail

} // namespace glimmora
