// The sharing messages reach the user in English through the program's
// compiled catalogue: every context the code translates in is covered.
#include "support/testsession.h"

#include "share/cloudsharedialog.h"
#include "share/credentialstore.h"
#include "share/emailsharedialog.h"
#include "share/gmailsharedialog.h"
#include "share/emailattachmentstore.h"
#include "share/gmailauth.h"
#include "share/gmaildraftmessage.h"
#include "share/pcloudauth.h"
#include "share/pcloudprovider.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

using namespace glimmora;

// Each test drives a class into a failure or an idle state that needs no network and no signed-in
// account, then compares the text with the English sentence. A sentence missing from the catalogue
// would come out untranslated and fail the comparison.
class TranslationsTest : public QObject
{
    Q_OBJECT

private:
    // installTranslator() does not take ownership, so the translator has to live as long as the
    // tests.
    QTranslator translator;

private Q_SLOTS:
    // Runs once before the tests. Texts are translated when they are made, so the translator has
    // to be installed before any of the objects below exist.
    void initTestCase()
    {
        QVERIFY(translator.load(QStringLiteral(":/glimmora/i18n/glimmora_en.qm")));
        QVERIFY(QCoreApplication::installTranslator(&translator));
    }

    void credentialStore()
    {
        KWalletCredentialStore store;
        std::optional<CredentialResult> result;
        // The answer may come after read() returns; the optional stays empty until the callback
        // has run, and QTRY_VERIFY keeps the event loop going meanwhile.
        store.read("dropbox", [&](CredentialResult r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->message, QString("The secure credential store does not support this cloud provider yet."));
    }

    void pcloud()
    {
        PCloudProvider provider;
        QSignalSpy done(&provider, &CloudProvider::completed);
        // The host in the credential is none of pCloud's. The result is read without waiting, so
        // share() must emit completed() before it returns.
        provider.share({"/nonexistent", {}}, {"token", "elsewhere.example"});
        QCOMPARE(done.first().first().value<CloudShareResult>().message,
                 QString("The pCloud connection is invalid. Please connect the account again."));

        PCloudAuth auth;
        QSignalSpy failed(&auth, &PCloudAuth::failed);
        // An empty configuration must fail at once, within start() itself.
        auth.start({});
        QCOMPARE(failed.first().first().toString(),
                 QString("The pCloud connection is not set up in this version of the program yet."));
    }

    void gmail()
    {
        GmailAuth auth;
        QSignalSpy failed(&auth, &GmailAuth::failed);
        auth.start({});
        QCOMPARE(failed.first().first().toString(),
                 QString("The direct Gmail connection is not set up in this version of the program yet."));

        // "nobody" has no @ and so cannot be a sender address.
        const PreparedMime prepared = prepareGmailDraftMessage({"/x.png", "x.png", {}, {}, "nobody"}, nullptr);
        QCOMPARE(prepared.error, QString("The sender address of the connected Gmail account is invalid. Please connect again."));
    }

    void emailAttachment()
    {
        QString error;
        QVERIFY(retainEmailAttachment("/nonexistent", "a.png", &error).isEmpty());
        QCOMPARE(error, QString("The file for the e-mail program could not be provided."));
    }

    void shareDialogs()
    {
        // All services are null. The status text is polled because it may be set after the
        // constructor.
        CloudShareDialog cloud(ShareContent(), nullptr, nullptr, nullptr, QStringLiteral("AbCdEf12345"));
        QTRY_COMPARE(cloud.findChild<QLabel*>("cloudStatus")->text(),
                     QString("The secure credential store is not available on this system."));
        GmailShareDialog gmail(ShareContent(), nullptr, nullptr, nullptr, nullptr, QString());
        QTRY_COMPARE(gmail.findChild<QLabel*>("gmailStatus")->text(),
                     QString("The Gmail connection is prepared. The Google app for Glimmora still has to be set up."));
        const EmailShareDialog email{ShareContent()};
        QCOMPARE(email.windowTitle(), QString("Share as e-mail attachment"));
    }
};

GLIMMORA_TEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
