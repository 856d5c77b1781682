// The Gmail share dialog against the fake wallet and loopback Google
// endpoints: the client and credential checks, a sign-in played through
// the loopback listener, the draft with the rendered attachment, token
// renewal before the export and before the upload, and the uncertain draft
// that locks the dialog.
#include "support/fakebrowser.h"
#include "support/fakeshareservices.h"
#include "support/fakewallet.h"
#include "support/testsession.h"
#include "support/urlcatcher.h"

#include "sharefixtures.h"

#include "document/render.h"
#include "share/gmailsharedialog.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace glimmora;
using glimmora::test::FakeGoogle;

namespace {

// The default for both the stored credential and the dialog, so the two match unless a test passes
// another id.
const QString clientId = QStringLiteral("1234-glimmora.apps.googleusercontent.com");

} // namespace

// Drives the real dialog through its named widgets and judges it by its labels and buttons, by
// what the fake Google received and by what the fake wallet holds. A test first prepares the
// wallet entry and the answers of the fake, then calls makeDialog(), waits with idle() until the
// stored sign-in has been checked, and only then clicks. Each click that starts work is followed
// by another wait before the results are read.
class GmailShareDialogTest : public QObject
{
    Q_OBJECT

private:
    // The members are listed in the order in which init() builds them. cleanup() goes the opposite
    // way, so that nothing outlives what it uses.
    std::unique_ptr<test::FakeWalletService> wallet;
    std::unique_ptr<KWalletCredentialStore> store;
    std::unique_ptr<FakeGoogle> google;
    std::unique_ptr<test::RedirectingNetworkManager> network;
    std::unique_ptr<test::UrlCatcher> urls;
    std::unique_ptr<QWidget> window;

    // Writes the entry straight into the fake wallet, so it has to run before makeDialog().
    // expiresIn counts seconds from now: 3600 gives a token that needs no renewal, 30 one that is
    // nearly due.
    void storeCredential(qint64 expiresIn, const QString& client = clientId)
    {
        const QJsonObject stored{{"accessToken", "ya29.stored"},
                                 {"apiHost", "gmail.googleapis.com"},
                                 {"clientId", client},
                                 {"emailAddress", "jane.doe@example.org"},
                                 {"expiresAt", double(QDateTime::currentSecsSinceEpoch() + expiresIn)},
                                 {"refreshToken", "1//stored"},
                                 {"version", 2}};
        wallet->setEntry(QStringLiteral("gmail"), QString::fromUtf8(test::compactJson(stored)));
    }

    // The two network helpers must exist before the dialog, which takes them in its constructor.
    // They become its children afterwards, so they are deleted with it, and the dialog itself goes
    // with window.
    GmailShareDialog* makeDialog(const ShareContent& content, const QString& client = clientId)
    {
        auto* draftClient = new GmailDraftClient(network.get(), 10000);
        auto* auth = new GmailAuth(network.get(), nullptr, 0, 20000);
        auto* dialog = new GmailShareDialog(content, store.get(), window.get(), draftClient, auth, client);
        draftClient->setParent(dialog);
        auth->setParent(dialog);
        // open() returns at once, unlike exec(), so the test can go on to operate the dialog.
        dialog->open();
        return dialog;
    }

    template <typename T = QWidget>
    static T* child(QWidget* dialog, const char* name)
    {
        return test::childOf<T>(dialog, name);
    }

    static QString statusOf(QWidget* dialog) { return child<QLabel>(dialog, "gmailStatus")->text(); }
    static QString accountOf(QWidget* dialog) { return child<QLabel>(dialog, "gmailAccountStatus")->text(); }

    // Two signs together mean that the dialog is at rest: the account label no longer shows the
    // check in progress, and the close button has its normal text. Events are processed while
    // waiting. A timeout gives false, which callers turn into a test failure.
    static bool idle(QWidget* dialog, int ms = 10000)
    {
        return QTest::qWaitFor([dialog] {
            return accountOf(dialog) != QStringLiteral("Verbindung wird geprüft …")
                && child<QPushButton>(dialog, "gmailClose")->text() == QStringLiteral("Schließen");
        }, ms);
    }

    // A click on a disabled button would have no effect and the test would fail much later with a
    // misleading message. The check stops here and names the button.
    static void click(QWidget* dialog, const char* name)
    {
        QPushButton* button = child<QPushButton>(dialog, name);
        QVERIFY2(button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }

private Q_SLOTS:
    // The fake wallet service is up before the store is created, and the routes are set before any
    // dialog can send a request.
    void init()
    {
        wallet = std::make_unique<test::FakeWalletService>();
        QVERIFY(wallet->isValid());
        store = std::make_unique<KWalletCredentialStore>();
        google = std::make_unique<FakeGoogle>();
        network = std::make_unique<test::RedirectingNetworkManager>();
        google->routeOn(*network);
        // Receives the addresses the dialog opens, so a test can inspect them or answer them in
        // place of a browser.
        urls = std::make_unique<test::UrlCatcher>();
        window = std::make_unique<QWidget>();
    }

    void cleanup()
    {
        // Deletes the dialogs first, along with their network helpers, which still point to the
        // store and the network manager.
        window.reset();
        urls.reset();
        network.reset();
        google.reset();
        store.reset();
        wallet.reset();
    }

    // Without a client id a stored sign-in would be of no use, so the wallet is not even asked,
    // and no button offers a way on.
    void withoutClientNothingIsRead()
    {
        GmailShareDialog* dialog = makeDialog(test::shareImage(QColor(20, 30, 40)), QString());
        QVERIFY(idle(dialog));
        QCOMPARE(accountOf(dialog), QStringLiteral("Noch nicht verbunden"));
        QCOMPARE(statusOf(dialog), QStringLiteral("Die Gmail-Anbindung ist vorbereitet. Die Google-App für Glimmora "
                                                  "muss noch eingerichtet werden."));
        QVERIFY(!child<QPushButton>(dialog, "gmailConnect")->isEnabled());
        QVERIFY(!child<QPushButton>(dialog, "gmailCreateDraft")->isEnabled());
        QVERIFY(wallet->calls().isEmpty());
    }

    // The stored token is good for another hour, so the foreign client id is the only reason not
    // to use it. Connecting stays possible, creating a draft does not.
    void credentialOfAnotherClientIsNotUsed()
    {
        storeCredential(3600, QStringLiteral("9999-other.apps.googleusercontent.com"));
        GmailShareDialog* dialog = makeDialog(test::shareImage(QColor(20, 30, 40)));
        QVERIFY(idle(dialog));
        QCOMPARE(accountOf(dialog), QStringLiteral("Noch nicht verbunden"));
        QCOMPARE(statusOf(dialog), QStringLiteral("Bitte Gmail für die aktuelle Glimmora-App erneut verbinden."));
        QVERIFY(!child<QPushButton>(dialog, "gmailCreateDraft")->isEnabled());
        QVERIFY(child<QPushButton>(dialog, "gmailConnect")->isEnabled());
    }

    // Sign-in through the loopback listener, then a draft whose attachment
    // is the rendered document; the dialog then only offers the drafts.
    void signInAndCreateTheDraft()
    {
        const ShareContent content = test::shareImage(QColor(20, 30, 40));
        GmailShareDialog* dialog = makeDialog(content);
        QVERIFY(idle(dialog));
        QCOMPARE(child<QPushButton>(dialog, "gmailConnect")->text(), QStringLiteral("Gmail verbinden …"));
        // Called with each address the dialog opens. The inner lambda copies the URL, since it
        // runs after this call has returned and the reference may be gone by then.
        urls->onOpen = [](const QUrl& url) {
            // The browser comes back from Google once the program is idle again.
            QTimer::singleShot(0, [url] {
                const QUrlQuery query(url);
                // The port is chosen anew for every sign-in, so it has to be read from the
                // redirect address, just as a browser would follow it.
                const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
                test::browse(quint16(redirect.port()),
                             "GET /callback?code=auth-code-1&state="
                                 + query.queryItemValue(QStringLiteral("state")).toLatin1()
                                 + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(redirect.port()) + "\r\n\r\n");
            });
        };
        click(dialog, "gmailConnect");
        // The account label is awaited first, because idle() could already be true before the
        // sign-in has shown its effect.
        QTRY_COMPARE_WITH_TIMEOUT(accountOf(dialog), QStringLiteral("Mit Gmail verbunden: jane.doe@example.org"), 10000);
        QVERIFY(idle(dialog));
        QCOMPARE(statusOf(dialog),
                 QStringLiteral("Verbunden. Du kannst jetzt ausdrücklich einen Entwurf mit Anhang erstellen."));
        QCOMPARE(google->tokenRequests.size(), 1);
        QCOMPARE(google->tokenRequests.first().queryItemValue(QStringLiteral("grant_type")),
                 QStringLiteral("authorization_code"));
        // The new token must be in the wallet, not just in memory, because creating a draft reads
        // it from there again.
        QVERIFY(wallet->entry(QStringLiteral("gmail")).contains(QStringLiteral("ya29.fresh-1")));

        // The upper-case extension is accepted, and the name reaches the mail as typed.
        child<QLineEdit>(dialog, "gmailFileName")->setText(QStringLiteral("Bericht.PNG"));
        click(dialog, "gmailCreateDraft");
        QVERIFY(idle(dialog));
        QCOMPARE(statusOf(dialog), QStringLiteral("Gmail-Entwurf mit Anhang erstellt. Öffne in Gmail das verbundene "
                                                  "Konto und den Ordner Entwürfe. Ergänze Empfänger und Nachricht und "
                                                  "sende erst dort."));
        QCOMPARE(google->drafts.size(), 1);
        const test::HttpRequest& draft = google->drafts.first();
        QCOMPARE(draft.headers.value("content-type"), QByteArray("message/rfc822"));
        QCOMPARE(draft.headers.value("authorization"), QByteArray("Bearer ya29.fresh-1"));
        QVERIFY(draft.body.contains("Bericht.PNG"));
        // Takes the attachment out of the uploaded mail and compares it with the document, so an
        // empty or wrong image would be noticed.
        QVERIFY(test::isRenderedPng(test::draftAttachment(draft.body), content));

        // After a draft has been made, repeating it, switching the account and renaming the file
        // are all blocked, so one dialog cannot leave two drafts.
        QVERIFY(!child<QPushButton>(dialog, "gmailCreateDraft")->isEnabled());
        QVERIFY(!child<QPushButton>(dialog, "gmailConnect")->isEnabled());
        QVERIFY(!child<QLineEdit>(dialog, "gmailFileName")->isEnabled());
        // The drafts address has no redirect to answer, so the pretend browser must not react to
        // it.
        urls->onOpen = nullptr;
        click(dialog, "gmailOpenDrafts");
        // Compared in encoded form, with the @ as %40. The address in authuser selects the
        // connected account when several are signed in.
        QCOMPARE(urls->opened.last(),
                 QUrl::fromEncoded("https://mail.google.com/mail/?authuser=jane.doe%40example.org#drafts"));
    }

    // A token due within a minute is renewed before the export; one that is
    // due again when the file is ready is renewed once more and the same
    // file goes up. A renewed token that Google keeps short is used rather
    // than renewed without end.
    void renewalBeforeExportAndBeforeUpload_data()
    {
        // Lifetimes in seconds of the tokens that the fake issues. In the first row the renewed
        // token lasts 60 and is due again before the upload, so a second one with 3600 is fetched.
        // In the second row that one is short as well, yet it has to be used.
        QTest::addColumn<QList<int>>("lifetimes");
        QTest::addColumn<QByteArray>("usedToken");
        QTest::newRow("second renewal lasts") << QList<int>{60, 3600} << QByteArray("Bearer ya29.fresh-2");
        QTest::newRow("renewals stay short") << QList<int>{60} << QByteArray("Bearer ya29.fresh-2");
    }

    void renewalBeforeExportAndBeforeUpload()
    {
        QFETCH(QList<int>, lifetimes);
        QFETCH(QByteArray, usedToken);
        // Thirty seconds are left, so the token is still valid but already within the minute that
        // triggers a renewal.
        storeCredential(30);
        google->lifetimes = lifetimes;
        const ShareContent content = test::shareImage(QColor(20, 30, 40));
        GmailShareDialog* dialog = makeDialog(content);
        QVERIFY(idle(dialog));
        QCOMPARE(accountOf(dialog), QStringLiteral("Mit Gmail verbunden: jane.doe@example.org"));
        click(dialog, "gmailCreateDraft");
        QVERIFY(idle(dialog));
        // One renewal before the export and one before the upload. A third would mean that
        // short-lived tokens are renewed over and over.
        QCOMPARE(google->tokenRequests.size(), 2);
        // Both requests must be renewals; an authorization_code here would mean that the user was
        // sent to the browser.
        for (const QUrlQuery& request : google->tokenRequests)
            QCOMPARE(request.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
        QCOMPARE(google->tokenRequests.first().queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded), QStringLiteral("1//stored"));
        QCOMPARE(google->drafts.size(), 1);
        QCOMPARE(google->drafts.first().headers.value("authorization"), usedToken);
        QVERIFY(test::isRenderedPng(test::draftAttachment(google->drafts.first().body), content));
        // The token used for the upload is also the one saved, so the next draft does not start
        // from an outdated one.
        QVERIFY(wallet->entry(QStringLiteral("gmail")).contains(QStringLiteral("ya29.fresh-2")));
    }

    // The upload reaches the fake, but the dialog gets no usable answer and cannot tell whether a
    // draft exists. It must not send again on its own or let the user do so; opening the drafts
    // folder to look remains possible.
    void uncertainDraftLocksTheDialog()
    {
        storeCredential(3600);
        google->dropDraftUpload = true;
        GmailShareDialog* dialog = makeDialog(test::shareImage(QColor(20, 30, 40)));
        QVERIFY(idle(dialog));
        click(dialog, "gmailCreateDraft");
        QVERIFY(idle(dialog));
        QCOMPARE(google->drafts.size(), 1);
        QCOMPARE(statusOf(dialog), QStringLiteral("Gmail könnte den Entwurf bereits angelegt haben. Prüfe zuerst den "
                                                  "Ordner Entwürfe im verbundenen Konto. Es wird nicht automatisch "
                                                  "erneut hochgeladen."));
        QVERIFY(!child<QPushButton>(dialog, "gmailCreateDraft")->isEnabled());
        QVERIFY(!child<QPushButton>(dialog, "gmailConnect")->isEnabled());
        QVERIFY(child<QPushButton>(dialog, "gmailOpenDrafts")->isEnabled());
        // An automatic second attempt would show up as another draft within this time.
        QTest::qWait(100);
        QCOMPARE(google->drafts.size(), 1);
    }

    // The tokens are read for each draft: a sign-in removed from the wallet
    // after the dialog showed the account is not used.
    void draftReadsTheTokensAgain()
    {
        storeCredential(3600);
        GmailShareDialog* dialog = makeDialog(test::shareImage());
        QVERIFY(idle(dialog));
        QCOMPARE(accountOf(dialog), QStringLiteral("Mit Gmail verbunden: jane.doe@example.org"));
        // Empties the folder only after the dialog has shown the account, so what it displays is
        // outdated at the moment of the click.
        wallet->configure([](test::FakeWallet& w) { w.folders[QStringLiteral("Glimmora")].clear(); });
        click(dialog, "gmailCreateDraft");
        QVERIFY(idle(dialog));
        QCOMPARE(statusOf(dialog), QStringLiteral("Die Gmail-Anmeldung ist auf diesem Gerät nicht mehr gespeichert. "
                                                  "Bitte erneut verbinden."));
        // The dialog also corrects its display, so the account that is gone is no longer shown as
        // connected.
        QCOMPARE(accountOf(dialog), QStringLiteral("Noch nicht verbunden"));
        QVERIFY(!child<QPushButton>(dialog, "gmailCreateDraft")->isEnabled());
        QVERIFY(google->drafts.isEmpty());
    }

    // ".PNG" has a valid extension but no name in front of it. The refusal is there right after
    // the click, without an idle() wait, and the button stays enabled so that the name can be
    // corrected.
    void onlyTheExtensionIsRefused()
    {
        storeCredential(3600);
        GmailShareDialog* dialog = makeDialog(test::shareImage(QColor(20, 30, 40)));
        QVERIFY(idle(dialog));
        child<QLineEdit>(dialog, "gmailFileName")->setText(QStringLiteral(".PNG"));
        click(dialog, "gmailCreateDraft");
        QCOMPARE(statusOf(dialog), QStringLiteral("Bitte einen Dateinamen ohne Pfad mit der Endung .png eingeben."));
        QVERIFY(child<QPushButton>(dialog, "gmailCreateDraft")->isEnabled());
        QTest::qWait(100);
        QVERIFY(google->drafts.isEmpty());
    }
};

GLIMMORA_TEST_MAIN(GmailShareDialogTest)
#include "tst_gmaildialog.moc"
