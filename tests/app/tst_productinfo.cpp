/*
 * Checks the product details shown to users in German and English: the version text, the web site
 * address, the label that links to it, and the update dialog. The interface language is a stored
 * setting that outlives a single test, so each test selects its own through useLanguage before it
 * creates any text or widget. The application version is fixed once in initTestCase, and the
 * expected strings rely on it. Link activation is caught by a local URL handler, so no browser
 * starts.
 */
#include "app/productinfo.h"
#include "app/settings.h"
#include "app/settingskeys.h"
#include "app/translations.h"
#include "app/updatedialog.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace glimmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Stores the code first and then sets up the translations again, so the setup runs with the new
// value in place. Widgets created earlier are not touched here, so call this before building one.
void useLanguage(const QString& code)
{
    QSettings().setValue(keys::language.name, code);
    initializeTranslations(*qApp);
}

// Collects the addresses the desktop would have been asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Keeps every call in order, so a comparison with the whole list also catches an address
    // opened twice.
    QList<QUrl> urls;

public Q_SLOTS:
    // Has to be a slot with exactly this name: QDesktopServices finds it through the meta-object
    // by the string "open".
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class ProductInfoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before any use of useLanguage, because a default-constructed QSettings picks its
        // store by the application's identity.
        applySettingsIdentity();
        // A fixed number keeps the expected texts independent of the version being built;
        // versionText and the updateDialog rows repeat it.
        QCoreApplication::setApplicationVersion(u"2.7.1"_s);
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("de") << u"de"_s;
        QTest::newRow("en") << u"en"_s;
    }

    void versionText()
    {
        QFETCH(QString, language);
        useLanguage(language);
        // The same text is expected in both languages.
        QCOMPARE(productVersionText(), u"Version 2.7.1"_s);
    }

    void website_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("path");

        // The path is the language, then the page if there is one, always with a closing slash:
        // "de" without a page gives /de/, "en" with "support" gives /en/support/.
        QTest::newRow("German start page") << u"de"_s << QString() << u"/de/"_s;
        QTest::newRow("English start page") << u"en"_s << QString() << u"/en/"_s;
        QTest::newRow("English page") << u"en"_s << u"support"_s << u"/en/support/"_s;
        QTest::newRow("German page") << u"de"_s << u"konto"_s << u"/de/konto/"_s;
        // Only the language part falls back; the page name is passed through as given.
        QTest::newRow("unknown language is German") << u"fr"_s << u"support"_s << u"/de/support/"_s;
    }

    void website()
    {
        QFETCH(QString, language);
        QFETCH(QString, page);
        QFETCH(QString, path);
        useLanguage(language);
        const QUrl url = productWebsite(page);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), u"https"_s);
        // Only the presence of a host is checked, so the domain is not repeated in the test.
        QVERIFY(!url.host().isEmpty());
        QCOMPARE(url.path(), path);
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
    }

    void websiteLink()
    {
        useLanguage(u"en"_s);
        QWidget parent;
        QLabel* label = createProductWebsiteLink(&parent);
        QVERIFY(label);
        QCOMPARE(label->parent(), &parent);
        QCOMPARE(label->textFormat(), Qt::RichText);
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->textInteractionFlags(), Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Strong focus lets the Tab key reach the link, which keyboard activation needs.
        QCOMPARE(label->focusPolicy(), Qt::StrongFocus);

        // One well-formed anchor: its target is the start page, its text the
        // web site's domain.
        QTextDocument document;
        // Parsing the text as a document checks what the user would see and follow, not how the
        // markup is spelled.
        document.setHtml(label->text());
        const QTextBlock block = document.firstBlock();
        QCOMPARE(document.blockCount(), 1);
        QCOMPARE(block.text(), productWebsite().host());
        // Looks at the first fragment only; the text comparison above has already fixed what the
        // whole block says.
        const QTextCharFormat format = block.begin().fragment().charFormat();
        QVERIFY(format.isAnchor());
        QCOMPARE(QUrl(format.anchorHref()), productWebsite());

        // Activation opens the computed start page, whatever string the label
        // passes along.
        UrlCatcher catcher;
        // Takes over all https addresses in this process until it is unset.
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
        // Emitted by hand with a foreign address, so a handler that opened its argument would fail
        // the comparison below.
        Q_EMIT label->linkActivated(u"https://elsewhere.example/"_s);
        // Unset before the comparison, since a failing QCOMPARE returns at once and `catcher` is a
        // local object.
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(catcher.urls, QList<QUrl>{productWebsite()});
    }

    void updateDialog_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("close");

        QTest::newRow("de") << u"de"_s << u"Auf Updates prüfen"_s << u"Installierte Version 2.7.1"_s
                            << u"Installiere Glimmora-Updates über die Fedora-Paketverwaltung (DNF)."_s
                            << u"Schließen"_s;
        QTest::newRow("en") << u"en"_s << u"Check for Updates"_s << u"Installed version 2.7.1"_s
                            << u"Install Glimmora updates through the Fedora package manager (DNF)."_s << u"Close"_s;
    }

    void updateDialog()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, version);
        QFETCH(QString, hint);
        QFETCH(QString, close);
        useLanguage(language);

        QWidget window;
        // The dialog deletes itself on close, and the QPointer shows when that has happened. If
        // the test ends early, the parent window frees it.
        QPointer<UpdateDialog> dialog = new UpdateDialog(&window);
        QSignalSpy installs(dialog.data(), &UpdateDialog::installRequested);
        QCOMPARE(dialog->objectName(), u"updateDialog"_s);
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->minimumWidth(), 440);
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));

        // Nothing but the version line, the hint and the close button.
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        // The count and the index depend on the order in which the labels were added: version
        // first, hint second. A further label would break both checks.
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.at(0)->text(), version);
        auto* status = dialog->findChild<QLabel*>(u"updateStatus"_s);
        QVERIFY(status);
        QCOMPARE(status->text(), hint);
        // Plain text keeps Qt from reading the hint as markup.
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QVERIFY(status->wordWrap());
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.at(0)->text(), close);
        // As the default button it also answers the Enter key.
        QVERIFY(buttons.at(0)->isDefault());
        auto* box = dialog->findChild<QDialogButtonBox*>();
        // The reject role makes the button box emit rejected() on a click.
        QCOMPARE(box->buttonRole(buttons.at(0)), QDialogButtonBox::RejectRole);

        // Neither call may change the hint: updates come through the package manager, so there is
        // no progress or result to show.
        dialog->check();
        dialog->cancelInstallation();
        QCOMPARE(status->text(), hint);

        dialog->show();
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        // Covers the whole life of the dialog, including the two calls above and the click on the
        // button.
        QCOMPARE(installs.count(), 0);
        // Deletion waits for the event loop, so this polls. From here on `status`, `box` and the
        // pointers in both lists are dangling.
        QTRY_VERIFY(dialog.isNull());
    }
};

// The classes with Q_OBJECT are defined in a source file, not a header, so their generated moc
// code has to be included after them.
GLIMMORA_TEST_MAIN(ProductInfoTest)
#include "tst_productinfo.moc"
