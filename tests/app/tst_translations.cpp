/*
 * Checks how the interface language is chosen and whether the translations are complete. The first
 * group stores a language code, optionally swaps the language manifest for a file of its own,
 * calls initializeTranslations() and then looks at the active code, the default locale and two
 * probe texts. The second group reads the list of languages. The last two tests work on the source
 * tree named by GLIMMORA_SOURCE_DIR: one compares the English catalogues with each other, the
 * other extracts all texts with lupdate and looks each one up in the compiled catalogue.
 */
#include "app/settings.h"
#include "app/settingskeys.h"
#include "app/translations.h"
#include "app/translations_p.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTranslator>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// A text of the program's own catalogue, and one of Qt's.
QString programProbe()
{
    // The source texts are German, and translate() returns the source when no catalogue has an
    // entry. A German result therefore means that no English catalogue is in effect.
    return QCoreApplication::translate("glimmora::UpdateDialog", "Auf Updates prüfen");
}

QString qtProbe()
{
    // Qt's source texts are English, so here it is the other way round: "Cancel" is what comes
    // back when no Qt catalogue is installed.
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

// Not every Qt installation has its own translations, so the German Qt text is only checked where
// the file exists.
bool qtProvidesCatalogue(const QString& code)
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_"_s + code
                         + u".qm"_s);
}

// An invalid variant removes the key, while an empty string is stored as a value. The tests need
// to tell these two states apart.
void storeLanguage(const QVariant& code)
{
    QSettings settings;
    if (code.isValid())
        settings.setValue(keys::language.name, code);
    else
        settings.remove(keys::language.name);
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Returns an empty path if the file cannot be opened or fully written, which callers check
    // before using it. The file is closed on return, so its contents are on disk for the reader.
    QString writeManifest(const QString& name, const QByteArray& contents)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return {};
        return path;
    }

private Q_SLOTS:
    // Runs first: nothing has been installed yet.
    void germanBeforeInitialisation()
    {
        // This has to stay the first test function: Qt Test runs them in the order of declaration,
        // and later ones install translators that stay in place.
        QCOMPARE(activeLanguageCode(), u"de"_s);
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A default-constructed QSettings depends on the identity of the application, so this
        // comes before any test stores a language.
        applySettingsIdentity();
    }

    void cleanup()
    {
        // Runs after every data row, also after a failed one. The empty path brings back the
        // compiled-in manifest, on which the next test relies. The installed translators stay
        // until the next initializeTranslations().
        detail::setLanguageManifestForTesting({});
        storeLanguage({});
    }

    void storedLanguage_data()
    {
        // A QVariant rather than a QString, so that a row can also stand for a missing key.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("probe");

        const QString german = u"Auf Updates prüfen"_s;
        const QString english = u"Check for Updates"_s;
        // The rows alternate so that each one also shows that the previous
        // call's translators were removed.
        QTest::newRow("nothing stored") << QVariant() << u"de"_s << u"de_DE"_s << german;
        QTest::newRow("en") << QVariant(u"en"_s) << u"en"_s << u"en_GB"_s << english;
        QTest::newRow("EN is not en") << QVariant(u"EN"_s) << u"de"_s << u"de_DE"_s << german;
        QTest::newRow("en again") << QVariant(u"en"_s) << u"en"_s << u"en_GB"_s << english;
        QTest::newRow("unknown code") << QVariant(u"fr"_s) << u"de"_s << u"de_DE"_s << german;
        QTest::newRow("de") << QVariant(u"de"_s) << u"de"_s << u"de_DE"_s << german;
        QTest::newRow("empty code") << QVariant(QString()) << u"de"_s << u"de_DE"_s << german;
    }

    void storedLanguage()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, code);
        QFETCH(QString, locale);
        QFETCH(QString, probe);

        storeLanguage(stored);
        initializeTranslations(*qApp);

        QCOMPARE(activeLanguageCode(), code);
        QCOMPARE(QLocale().name(), locale);
        QCOMPARE(programProbe(), probe);
        // The English check needs no such condition: "Cancel" is Qt's own source text and only
        // shows that the German Qt catalogue is gone again.
        if (code == "de"_L1 && qtProvidesCatalogue(code))
            QCOMPARE(qtProbe(), u"Abbrechen"_s);
        if (code == "en"_L1)
            QCOMPARE(qtProbe(), u"Cancel"_s);
        // The stored choice is left as it was, even when it was not usable.
        QCOMPARE(QSettings().value(keys::language.name), stored);
    }

    void catalogueThatDoesNotLoadMeansGerman()
    {
        // Both entries are well formed; only the catalogue path of the English one leads nowhere.
        const QString manifest = writeManifest(u"broken.json"_s, R"json([
            {"code": "de", "nativeName": "Deutsch", "locale": "de_DE", "catalog": ""},
            {"code": "en", "nativeName": "English", "locale": "en_GB", "catalog": ":/glimmora/i18n/missing.qm"}
        ])json");
        QVERIFY(!manifest.isEmpty());
        storeLanguage(u"en"_s);
        initializeTranslations(*qApp); // English from the compiled-in manifest first
        QCOMPARE(programProbe(), u"Check for Updates"_s);

        // The new manifest affects the active language only with the next
        // initializeTranslations(), so the order of these two calls matters.
        detail::setLanguageManifestForTesting(manifest);
        initializeTranslations(*qApp);
        QCOMPARE(activeLanguageCode(), u"de"_s);
        QCOMPARE(QLocale().name(), u"de_DE"_s);
        QCOMPARE(programProbe(), u"Auf Updates prüfen"_s);
        QCOMPARE(QSettings().value(keys::language.name).toString(), u"en"_s);
    }

    void duplicateCodesTakeTheLastEntry()
    {
        // The two entries differ in locale and catalogue. Taking the first would end in German
        // because its catalogue is missing; "en_US" and the English text show that the second was
        // used.
        const QString manifest = writeManifest(u"duplicates.json"_s, R"json([
            {"code": "en", "nativeName": "English", "locale": "en_GB", "catalog": ":/glimmora/i18n/missing.qm"},
            {"code": "en", "nativeName": "English (US)", "locale": "en_US", "catalog": ":/glimmora/i18n/glimmora_en.qm"}
        ])json");
        QVERIFY(!manifest.isEmpty());
        detail::setLanguageManifestForTesting(manifest);
        storeLanguage(u"en"_s);
        initializeTranslations(*qApp);
        QCOMPARE(activeLanguageCode(), u"en"_s);
        QCOMPARE(QLocale().name(), u"en_US"_s);
        QCOMPARE(programProbe(), u"Check for Updates"_s);
    }

    void unusableManifest_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // A null array stands for a file that is never written, as opposed to one with unusable
        // contents.
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("[{\"code\": \"en\",");
        QTest::newRow("not an array") << QByteArray(R"json({"code": "en", "locale": "en_GB"})json");
    }

    void unusableManifest()
    {
        QFETCH(QByteArray, contents);
        // The other files are named after their data row, such as "not an array.json", so the rows
        // do not overwrite each other.
        const QString path = contents.isNull() ? m_dir.filePath(u"absent.json"_s)
                                               : writeManifest(QString::fromLatin1(QTest::currentDataTag()) + u".json"_s, contents);
        QVERIFY(!path.isEmpty());
        storeLanguage(u"en"_s);
        // Starts in English with the compiled-in manifest, so that German afterwards is a real
        // change and not left over from an earlier row.
        initializeTranslations(*qApp);
        QCOMPARE(activeLanguageCode(), u"en"_s);

        detail::setLanguageManifestForTesting(path);
        // The list follows the manifest at once, without another initializeTranslations().
        QVERIFY(availableLanguages().isEmpty());
        initializeTranslations(*qApp);
        QCOMPARE(activeLanguageCode(), u"de"_s);
        QCOMPARE(QLocale().name(), u"de_DE"_s);
        QCOMPARE(programProbe(), u"Auf Updates prüfen"_s);
        if (qtProvidesCatalogue(u"de"_s))
            QCOMPARE(qtProbe(), u"Abbrechen"_s);
    }

    void languageList()
    {
        const QList<AppLanguage> languages = availableLanguages();
        QCOMPARE(languages.size(), 2);
        QCOMPARE(languages.at(0).code, u"de"_s);
        QCOMPARE(languages.at(0).nativeName, u"Deutsch"_s);
        QCOMPARE(languages.at(0).locale, u"de_DE"_s);
        QCOMPARE(languages.at(1).code, u"en"_s);
        QCOMPARE(languages.at(1).nativeName, u"English"_s);
        QCOMPARE(languages.at(1).locale, u"en_GB"_s);
    }

    void languageListKeepsManifestOrder()
    {
        // Of the six entries three remain: those with an empty, a missing or a numeric code are
        // dropped. A missing locale does not drop an entry but gives an empty string. Both "sv"
        // entries stay in the list, although the choice of a language takes the last one.
        const QString manifest = writeManifest(u"order.json"_s, R"json([
            {"code": "sv", "nativeName": "Svenska", "locale": "sv_SE"},
            {"code": "", "nativeName": "Leer", "locale": "de_DE"},
            {"nativeName": "Ohne Code", "locale": "de_DE"},
            {"code": 7, "nativeName": "Zahl"},
            {"code": "de", "nativeName": "Deutsch"},
            {"code": "sv", "nativeName": "Svenska igen", "locale": "sv_FI"}
        ])json");
        QVERIFY(!manifest.isEmpty());
        detail::setLanguageManifestForTesting(manifest);
        const QList<AppLanguage> languages = availableLanguages();
        QCOMPARE(languages.size(), 3);
        QCOMPARE(languages.at(0).code, u"sv"_s);
        QCOMPARE(languages.at(1).code, u"de"_s);
        QCOMPARE(languages.at(1).locale, QString());
        QCOMPARE(languages.at(2).nativeName, u"Svenska igen"_s);
    }

    // Every area keeps its own catalogue and lrelease merges them; a message
    // that two catalogues translate differently would end up with whichever
    // came last, so such a clash must not exist.
    void cataloguesAgreeOnSharedMessages()
    {
        const QDir dir(qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + u"/resources/i18n/en"_s);
        // Without the environment variable the path would start at the root directory, and the
        // check for an empty list below would fail.
        const QStringList files = dir.entryList({u"*.ts"_s}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        QHash<QString, QPair<QString, QString>> seen; // context + source -> (file, translation)
        QStringList clashes;
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            QXmlStreamReader xml(&file);
            // These keep their values from element to element. The context is named once ahead of
            // its messages, and each source comes before its translation, so both are current when
            // a translation is read.
            QString context, source, translation;
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == u"name")
                    context = xml.readElementText();
                else if (xml.name() == u"source")
                    source = xml.readElementText();
                else if (xml.name() == u"translation") {
                    translation = xml.readElementText();
                    // The null character keeps the two parts apart: without it, "ab" with "c" and
                    // "a" with "bc" would give the same key.
                    const QString key = context + QChar(0) + source;
                    const auto it = seen.constFind(key);
                    // The first translation found is the one later files are measured against.
                    // Repeating a message with the same translation is no clash.
                    if (it == seen.cend())
                        seen.insert(key, {name, translation});
                    else if (it->second != translation)
                        clashes << u"%1: \"%2\" in %3 and %4"_s.arg(context, source, it->first, name);
                }
            }
            // A syntax error also ends the loop, so without this check the rest of a broken file
            // would pass unread.
            QVERIFY2(!xml.hasError(), qPrintable(name + u": "_s + xml.errorString()));
        }
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(u'\n')));
    }

    // Every text the sources mark for translation has an English form in the
    // compiled catalogue, under the context the program translates it in.
    // Qt's own extractor finds the texts; its parser does not understand an
    // enumeration with a fixed underlying type and then loses the class a
    // file's texts belong to, so it reads a copy of the sources without
    // those types.
    void everySourceTextHasAnEnglishTranslation()
    {
        const QString lupdate = QLibraryInfo::path(QLibraryInfo::BinariesPath) + u"/lupdate"_s;
        QVERIFY2(QFileInfo(lupdate).isExecutable(), qPrintable(lupdate));
        const QString sources = qEnvironmentVariable("GLIMMORA_SOURCE_DIR") + u"/src"_s;
        QVERIFY(QFileInfo(sources).isDir());

        QTemporaryDir copy;
        QVERIFY(copy.isValid());
        // The first group is the head of the enumeration, the second the character after the type.
        // "enum class Mode : int {" becomes "enum class Mode {", while "enum class Mode : int;"
        // disappears.
        const QRegularExpression enumBase(uR"((\benum(?:\s+class|\s+struct)?\s+\w+)\s*:\s*[\w:]+\s*([{;]))"_s);
        QDirIterator it(sources, {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QFile in(path);
            QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(path));
            QString text = QString::fromUtf8(in.readAll());
            // A declaration alone goes; a definition keeps its list.
            QString plain;
            // The end of the last match. Each round copies the text between that point and the
            // next match, and the rest follows after the loop. Without a match this stays 0 and
            // the whole file is copied unchanged.
            qsizetype last = 0;
            for (QRegularExpressionMatchIterator m = enumBase.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch match = m.next();
                plain += QStringView(text).mid(last, match.capturedStart() - last);
                if (match.captured(2) == u"{"_s)
                    plain += match.captured(1) + u" {"_s;
                last = match.capturedEnd();
            }
            plain += QStringView(text).mid(last);
            // The copy keeps the directory structure, so includes are still found and a location
            // can be traced back to its source file.
            const QString target = copy.filePath(QDir(sources).relativeFilePath(path));
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            QFile out(target);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(plain.toUtf8());
            ++files;
        }
        // Guards against passing with nothing to check, for example if the tree was not found.
        QVERIFY(files > 100);

        const QString extracted = m_dir.filePath(u"extracted.ts"_s);
        QProcess process;
        // Puts error output into the same stream, so that the failure message below contains it.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Absolute locations write the full line number into each entry instead of a difference
        // from the previous one, so it can be reported as it stands.
        process.start(lupdate, {u"-silent"_s, u"-no-obsolete"_s, u"-locations"_s, u"absolute"_s, u"-I"_s, copy.path(),
                                u"-recursive"_s, copy.path(), u"-ts"_s, extracted});
        // Allows five minutes, as the default of 30 seconds could be too short for the whole tree.
        // It also returns false if the program did not start.
        QVERIFY(process.waitForFinished(300000));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAll().constData());

        // Loaded directly and not installed, so the lookup does not depend on the language active
        // at this point.
        QTranslator english;
        QVERIFY(english.load(u":/glimmora/i18n/glimmora_en.qm"_s));

        QFile file(extracted);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString context, source, comment, location;
        bool plural = false;
        int messages = 0;
        QStringList untranslated;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == u"name") {
                    context = xml.readElementText();
                } else if (xml.name() == u"message") {
                    // Cleared for each message because comment and location are optional;
                    // otherwise the values of the previous message would be carried over.
                    source.clear();
                    comment.clear();
                    location.clear();
                    plural = xml.attributes().value(u"numerus"_s) == u"yes";
                } else if (xml.name() == u"location" && location.isEmpty()) {
                    // The file is named relative to the extracted catalogue.
                    const QString file = QFileInfo(extracted).dir().absoluteFilePath(
                        xml.attributes().value(u"filename"_s).toString());
                    location = u"src/"_s + QDir(copy.path()).relativeFilePath(file) + u':'
                        + xml.attributes().value(u"line"_s).toString();
                } else if (xml.name() == u"source") {
                    source = xml.readElementText();
                } else if (xml.name() == u"comment") {
                    comment = xml.readElementText();
                }
            } else if (xml.isEndElement() && xml.name() == u"message") {
                // The lookup waits for the end of the message, when its source, comment and plural
                // flag have all been read.
                ++messages;
                const QByteArray c = context.toUtf8();
                const QByteArray s = source.toUtf8();
                const QByteArray d = comment.toUtf8();
                // An empty result means that the catalogue has no entry. A message without a
                // comment is looked up with a null pointer. The number -1 stands for a text
                // without plural forms, and 1 asks for the form used for one item.
                if (english.translate(c.constData(), s.constData(), d.isEmpty() ? nullptr : d.constData(),
                                      plural ? 1 : -1)
                        .isEmpty())
                    untranslated << u"%1 [%2] \"%3\""_s.arg(location, context, source);
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(messages > 1000);
        // The missing texts are collected and reported together, so one run shows all of them.
        QVERIFY2(untranslated.isEmpty(), qPrintable(u"%1 texts without English:\n"_s.arg(untranslated.size())
                                                    + untranslated.join(u'\n')));
    }
};

GLIMMORA_TEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
