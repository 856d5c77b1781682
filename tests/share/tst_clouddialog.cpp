// The cloud share dialog against the fake wallet and a loopback pCloud: the
// quick share and its fallbacks, the file-name rule, cancelling, the guarded
// credential write, the video check before the upload, link reuse, and that
// every failure leaves one message and a usable dialog.
#include "support/fakebrowser.h"
#include "support/fakeshareservices.h"
#include "support/fakewallet.h"
#include "support/testsession.h"
#include "support/urlcatcher.h"
#include "sharefixtures.h"

#include "document/render.h"
#include "share/cloudsharedialog.h"
#include "share/pcloudauth.h"
#include "share/pcloudprovider.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace glimmora;
using glimmora::test::FakePCloud;

namespace {

// Default client of makeDialog(). A test passes another value only where the sign-in itself must
// be unavailable.
const QString clientId = QStringLiteral("AbCdEf12345");
// storeCredential() puts this token into the wallet, and the quick share test looks for the same
// text in the Bearer header, which shows that the upload used the wallet's entry.
const QString storedToken = QStringLiteral("pcloud-token.42");

// The refusal names the extension that fits the content: .png for an image and .mp4 for a video.
// The tests compare the whole sentence, so a changed wording in the dialog has to be changed here
// too.
QString nameMessage(const QString& extension)
{
    return QStringLiteral("Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.").arg(extension);
}

} // namespace

// Each test gets a new wallet, server, network manager and window from init(); only the recording
// is shared. A test that wants a connected account calls storeCredential() before makeDialog(),
// waits with settled(), and then works the dialog through its buttons. Results are read from three
// places: the dialog's labels and signals, the links in `copied`, and the requests and uploads the
// fake server has recorded.
class CloudShareDialogTest : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase() and used by every video test, so a test that changes the file
    // must work on a copy.
    test::ShareRecording recording;
    std::unique_ptr<test::FakeWalletService> wallet;
    std::unique_ptr<KWalletCredentialStore> store;
    std::unique_ptr<FakePCloud> pcloud;
    std::unique_ptr<test::RedirectingNetworkManager> network;
    std::unique_ptr<test::UrlCatcher> urls;
    std::unique_ptr<QWidget> window;
    // Links from all dialogs of one test in the order they were copied, so last() belongs to the
    // latest share.
    QStringList copied;

    // Writes straight into the fake wallet, past the checks of the store's own write. The text
    // therefore has to be a form the store accepts when reading: version 1 and a known pCloud
    // host.
    void storeCredential(const QString& token = storedToken)
    {
        wallet->setEntry(QStringLiteral("pcloud"),
                         QStringLiteral(R"({"accessToken":"%1","apiHost":"eapi.pcloud.com","version":1})").arg(token));
    }

    // A dialog on the loopback pCloud with a sign-in on a free port; it
    // copies links into `copied`.
    CloudShareDialog* makeDialog(ShareContent content, CloudShareDialog::Mode mode,
                                 CredentialStore* credentials = nullptr, const QString& client = clientId)
    {
        auto* provider = new PCloudProvider(network.get(), 10000);
        // A new free port for each dialog lets one test keep several dialogs alive, as the quick
        // share test does with three.
        auto* auth = new PCloudAuth(nullptr, test::freePort(), 20000);
        // Without explicit credentials the dialog gets store.get(), which is null once a test has
        // reset the store. That is how the case without a credential store is set up.
        auto* dialog = new CloudShareDialog(std::move(content), credentials ? credentials : store.get(), window.get(),
                                            provider, client, mode, auth);
        // The dialog becomes the owner of both helpers and is itself a child of `window`, so
        // deleting the window deletes all of them. The provider keeps using `network`, which must
        // therefore outlive the window.
        provider->setParent(dialog);
        auth->setParent(dialog);
        dialog->setTextCopier([this](const QString& text) { copied << text; });
        // Only the full dialog is opened here. A quick share is left to show itself, and the tests
        // check later that it is visible.
        if (mode == CloudShareDialog::Mode::Dialog)
            dialog->open();
        return dialog;
    }

    // The result is null unless a descendant has both this object name and the type T. Callers use
    // it unchecked, so the object names in the dialog must stay as they are.
    template <typename T = QWidget>
    static T* child(QWidget* dialog, const char* name)
    {
        return test::childOf<T>(dialog, name);
    }

    static QString statusOf(QWidget* dialog) { return child<QLabel>(dialog, "cloudStatus")->text(); }
    static QString accountOf(QWidget* dialog) { return child<QLabel>(dialog, "cloudAccountStatus")->text(); }

    // Waits until the dialog is idle after reading the account.
    static bool settled(QWidget* dialog)
    {
        // Two conditions are needed: the account label has left its checking text, and the cancel
        // button reads "Schließen" again, which during work reads "Abbrechen". After ten seconds
        // the result is false, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([dialog] {
            return accountOf(dialog) != QStringLiteral("Verbindung wird geprüft …")
                && child<QPushButton>(dialog, "cloudCancel")->text() == QStringLiteral("Schließen");
        }, 10000);
    }

    // The default segment of 0 to 3000 ms covers the whole three-second recording. The media info
    // is that of the original recording even when `path` names a copy of it.
    ShareContent videoContent(const QString& path, QList<VideoSegment> segments = {{0, 3000}}) const
    {
        return recording.content(std::move(segments), path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<CloudShareResult>();
        QVERIFY(recording.make(3));
    }

    void init()
    {
        wallet = std::make_unique<test::FakeWalletService>();
        QVERIFY(wallet->isValid());
        store = std::make_unique<KWalletCredentialStore>();
        pcloud = std::make_unique<FakePCloud>();
        network = std::make_unique<test::RedirectingNetworkManager>();
        // Requests made through this manager now end at the fake server, so it has to be set
        // before a dialog receives the manager.
        pcloud->routeOn(*network);
        urls = std::make_unique<test::UrlCatcher>();
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        copied.clear();
        // Several tests share the same default image. A history left by an earlier test could
        // supply a link to a server that no longer exists, and the expected upload would not
        // happen.
        QDir(ShareLinkHistory::defaultDirectory()).removeRecursively();
    }

    void cleanup()
    {
        // The order is the reverse of init(). Dialogs hold plain pointers to the network manager
        // and the store, so they must be gone before either is destroyed.
        window.reset(); // deletes the dialogs
        urls.reset();
        network.reset();
        pcloud.reset();
        store.reset();
        wallet.reset();
    }

    // The quick share of an image: upload, link on the clipboard, and the
    // uploaded PNG is exactly the rendered document. The same content again
    // reuses the link; an edit uploads anew.
    void quickShareUploadsOnceAndReusesTheLink()
    {
        storeCredential();
        const ShareContent content = test::shareImage();
        CloudShareDialog* first = makeDialog(content, CloudShareDialog::Mode::QuickShare);
        // The spies are attached before the event loop runs again, because wait() only notices a
        // signal that arrives after it has begun.
        QSignalSpy ready(first, &CloudShareDialog::linkReady);
        QSignalSpy failed(first, &CloudShareDialog::quickShareFailed);
        QVERIFY(ready.wait(15000));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(pcloud->uploads.size(), 1);
        // linkFor() takes the number of the upload: 1 for the first and 2 for the one after the
        // edit. A repeated linkFor(1) thus means reuse.
        QCOMPARE(copied, QStringList{FakePCloud::linkFor(1).toString()});
        QCOMPARE(ready.first().first().toUrl(), FakePCloud::linkFor(1));
        QVERIFY(first->findChild<QWidget*>("cloudQuickShareCard"));
        QVERIFY(window->findChild<QWidget*>("cloudQuickShareBackdrop"));
        QVERIFY(!child<QPushButton>(first, "cloudCancel")->isEnabled());
        first->reject(); // refused once the link is copied
        QVERIFY(first->isVisible());
        QVERIFY(pcloud->authorizations.contains("Bearer " + storedToken.toUtf8()));

        QVERIFY(test::isRenderedPng(pcloud->uploads.first().bytes, content));
        QVERIFY(pcloud->uploads.first().name.startsWith("Glimmora-"));
        QVERIFY(pcloud->uploads.first().name.endsWith(".png"));

        // This dialog has its own provider and sign-in object. The upload count staying at 1 shows
        // that the link was found again and not created a second time.
        CloudShareDialog* again = makeDialog(content, CloudShareDialog::Mode::QuickShare);
        QSignalSpy readyAgain(again, &CloudShareDialog::linkReady);
        QVERIFY(readyAgain.wait(15000));
        QCOMPARE(pcloud->uploads.size(), 1);
        QCOMPARE(copied.last(), FakePCloud::linkFor(1).toString());

        // A shift of 12 moves the start of the arrow from x = 40 to 52 and narrows its bounds from
        // 260 to 248. Document id and background stay the same, so the annotation alone must make
        // the content count as new.
        CloudShareDialog* edited = makeDialog(test::shareImage(QColor(250, 250, 245), 12), CloudShareDialog::Mode::QuickShare);
        QSignalSpy readyEdited(edited, &CloudShareDialog::linkReady);
        QVERIFY(readyEdited.wait(15000));
        QCOMPARE(pcloud->uploads.size(), 2);
        QCOMPARE(copied.last(), FakePCloud::linkFor(2).toString());

        // The quick card closes with the dialog four seconds after the copy.
        QSignalSpy closed(first, &QDialog::accepted);
        QVERIFY(closed.wait(6000));
    }

    // Cancelling a quick share while it still looks for an earlier link
    // (and renders the file meanwhile) ends it once, with nothing uploaded.
    void quickShareCancelledDuringTheCheck()
    {
        storeCredential();
        ShareContent content = test::shareImage();
        // 4000 x 3000 pixels at four bytes each are 48 MB, which keeps the background work busy
        // long enough for the status below to be seen.
        content.document.baseImage = QImage(4000, 3000, QImage::Format_ARGB32);
        content.document.baseImage.fill(QColor(90, 10, 200));
        CloudShareDialog* dialog = makeDialog(content, CloudShareDialog::Mode::QuickShare);
        QSignalSpy failed(dialog, &CloudShareDialog::quickShareFailed);
        QTRY_COMPARE(statusOf(dialog), QStringLiteral("Vorhandener Freigabelink wird gesucht …"));
        dialog->reject();
        // No event loop runs between reject() and this check, so the failure must be signalled
        // from within reject().
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Teilen abgebrochen."));
        // The worker threads are allowed to finish, and the wait after it delivers whatever they
        // have queued. A late result must neither signal a second failure nor start an upload.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);
        QCOMPARE(failed.size(), 1);
        QVERIFY(pcloud->server.requests.isEmpty());
    }

    void quickShareWithoutAccountBecomesTheDialog_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("message");
        QTest::newRow("no credential") << true << clientId << QString();
        QTest::newRow("no store") << false << clientId
                                  << QStringLiteral("Der sichere Anmeldespeicher ist auf diesem System nicht verfügbar.");
        QTest::newRow("no client") << true << QString("")
                                   << QStringLiteral("Die pCloud-Anmeldung wartet noch auf die Freischaltung für Glimmora.");
    }

    void quickShareWithoutAccountBecomesTheDialog()
    {
        QFETCH(bool, withStore);
        QFETCH(QString, client);
        QFETCH(QString, message);
        // The reset must come before makeDialog(), which reads the store pointer at that moment.
        if (!withStore)
            store.reset();
        CloudShareDialog* dialog = makeDialog(test::shareImage(), CloudShareDialog::Mode::QuickShare, nullptr, client);
        QSignalSpy failed(dialog, &CloudShareDialog::quickShareFailed);
        QVERIFY(settled(dialog));
        // The same object changes from quick share to dialog. That is not a failure, so
        // quickShareFailed must stay silent and the caller keeps a usable window.
        QCOMPARE(dialog->shareMode(), CloudShareDialog::Mode::Dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(accountOf(dialog), QStringLiteral("Noch nicht verbunden"));
        QCOMPARE(statusOf(dialog), message);
        QCOMPARE(failed.size(), 0);
        // Connecting needs a store that can keep the new credential and a client to sign in with;
        // if either is missing the button stays disabled.
        QCOMPARE(child<QPushButton>(dialog, "cloudConnect")->isEnabled(), withStore && !client.isEmpty());
        QVERIFY(!child<QPushButton>(dialog, "cloudUpload")->isEnabled());
        QVERIFY(pcloud->server.requests.isEmpty());
    }

    void fileNames_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("capital extension") << false << "Bildschirm.PNG" << true;
        QTest::newRow("spaces around") << false << "  Bild eins.png  " << true;
        QTest::newRow("only the extension") << false << ".png" << false;
        QTest::newRow("only the extension in capitals") << false << ".PNG" << false;
        QTest::newRow("other extension") << false << "Bild.jpg" << false;
        QTest::newRow("slash") << false << "a/b.png" << false;
        QTest::newRow("backslash") << false << "a\\b.png" << false;
        QTest::newRow("colon") << false << "a:b.png" << false;
        QTest::newRow("tab") << false << "a\tb.png" << false;
        // The literal is split because a hex escape takes in all hex digits that follow: "\x7fb"
        // would be read as one escape and not as the delete character followed by b.
        QTest::newRow("delete character") << false << QString("a\x7f" "b.png") << false;
        QTest::newRow("empty") << false << "" << false;
        QTest::newRow("video in capitals") << true << "Clip.MP4" << true;
        // The required extension follows the kind of content, so a name that is right for an image
        // is wrong for a video.
        QTest::newRow("video named as image") << true << "Clip.png" << false;
    }

    void fileNames()
    {
        QFETCH(bool, video);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        storeCredential();
        CloudShareDialog* dialog = makeDialog(video ? videoContent(recording.path) : test::shareImage(),
                                              CloudShareDialog::Mode::Dialog);
        QVERIFY(settled(dialog));
        child<QLineEdit>(dialog, "cloudFileName")->setText(name);
        QTest::mouseClick(child<QPushButton>(dialog, "cloudUpload"), Qt::LeftButton);
        const QString refusal = nameMessage(video ? QStringLiteral(".mp4") : QStringLiteral(".png"));
        if (!accepted) {
            // The refusal is already there when the click returns, so the name is checked before
            // any asynchronous work begins.
            QCOMPARE(statusOf(dialog), refusal);
            QVERIFY(child<QPushButton>(dialog, "cloudUpload")->isEnabled());
            // An upload started by mistake would need the event loop, so it gets a moment to show
            // up.
            QTest::qWait(50);
            QVERIFY(pcloud->uploads.isEmpty());
            return;
        }
        // The dialog writes the trimmed name back into the field: "  Bild eins.png  " becomes
        // "Bild eins.png". Letter case stays, as with "Bildschirm.PNG".
        QCOMPARE(child<QLineEdit>(dialog, "cloudFileName")->text(), name.trimmed());
        if (video) {
            // Reaching the export proves that the name was accepted, so the video rows stop here
            // without waiting for an upload.
            QCOMPARE(statusOf(dialog), QStringLiteral("Die fertige Aufnahme wird vorbereitet …"));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(pcloud->uploads.size(), 1, 10000);
        QCOMPARE(QString::fromUtf8(pcloud->uploads.first().name), name.trimmed());
    }

    void cancelDuringTheExport()
    {
        storeCredential();
        CloudShareDialog* dialog = makeDialog(videoContent(recording.path), CloudShareDialog::Mode::Dialog);
        QVERIFY(settled(dialog));
        QTest::mouseClick(child<QPushButton>(dialog, "cloudUpload"), Qt::LeftButton);
        QCOMPARE(child<QPushButton>(dialog, "cloudCancel")->text(), QStringLiteral("Abbrechen"));
        QTest::mouseClick(child<QPushButton>(dialog, "cloudCancel"), Qt::LeftButton);
        // Unlike a quick share, the full dialog stays open after a cancel and can upload again at
        // once.
        QCOMPARE(statusOf(dialog), QStringLiteral("Teilen abgebrochen."));
        QVERIFY(dialog->isVisible());
        QVERIFY(child<QPushButton>(dialog, "cloudUpload")->isEnabled());
        // An export result that still arrives in this time must not lead to an upload.
        QTest::qWait(300);
        QVERIFY(pcloud->uploads.isEmpty());
    }

    // A video the export job refuses fails the quick share once, with the
    // export's own reason.
    void refusedVideoFailsOnceWithItsReason()
    {
        storeCredential();
        // The segment starts at 2500 and ends at 500, so it runs backwards although both values
        // lie inside the recording.
        CloudShareDialog* dialog = makeDialog(videoContent(recording.path, {{2500, 500}}), CloudShareDialog::Mode::QuickShare);
        QSignalSpy failed(dialog, &CloudShareDialog::quickShareFailed);
        QSignalSpy rejected(dialog, &QDialog::rejected);
        QVERIFY(failed.wait(15000));
        // A second failure or a second close would have to appear in this time; the quick share
        // may end only once.
        QTest::qWait(50);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Die Schnittbereiche sind ungültig."));
        QCOMPARE(rejected.size(), 1);
    }

    // While the new sign-in is written to the wallet the dialog cannot be
    // closed; afterwards it is connected.
    void closeRefusedWhileSavingTheCredential()
    {
        CloudShareDialog* dialog = makeDialog(test::shareImage(), CloudShareDialog::Mode::Dialog);
        QVERIFY(settled(dialog));
        // The delay is set only after the account was read, so it affects the saving alone. 700 ms
        // keep the saving state visible long enough for the checks.
        wallet->configure([](test::FakeWallet& w) { w.delayMs[QStringLiteral("open")] = 700; });
        QUrl authorize;
        urls->onOpen = [&](const QUrl& url) { authorize = url; };
        QTest::mouseClick(child<QPushButton>(dialog, "cloudConnect"), Qt::LeftButton);
        // The address must have been caught during the click, since no event loop has run since
        // then.
        QVERIFY(authorize.isValid());
        const QUrlQuery query(authorize);
        // The redirect address is percent-encoded inside the query and must be decoded before its
        // port can be read.
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        const QByteArray authority = "127.0.0.1:" + QByteArray::number(redirect.port());
        // The state value is taken from the authorize address and sent back unchanged, which ties
        // the answer to this sign-in. The host name given here is the one stored with the token.
        const QByteArray fields = "access_token=new-token.7&token_type=bearer&uid=42&state="
                                  + query.queryItemValue(QStringLiteral("state")).toLatin1()
                                  + "&locationid=2&hostname=eapi.pcloud.com";
        // Plays the browser's part: a form post to the dialog's own listener. Host and Origin
        // carry the same loopback address and port, and the length is computed from the fields.
        const test::BrowserAnswer answer = test::browse(
            quint16(redirect.port()),
            "POST /complete HTTP/1.1\r\nHost: " + authority + "\r\nOrigin: http://" + authority
                + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + QByteArray::number(fields.size()) + "\r\n\r\n" + fields);
        QCOMPARE(answer.status, 200);
        QTRY_COMPARE(statusOf(dialog), QStringLiteral("Anmeldung wird sicher gespeichert …"));
        QVERIFY(!child<QPushButton>(dialog, "cloudCancel")->isEnabled());
        dialog->reject();
        QVERIFY(dialog->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(accountOf(dialog), QStringLiteral("Mit pCloud verbunden"), 30000);
        QVERIFY(settled(dialog));
        QVERIFY(wallet->entry(QStringLiteral("pcloud")).contains(QStringLiteral("new-token.7")));
        QVERIFY(child<QPushButton>(dialog, "cloudUpload")->isEnabled());
    }

    void touchedVideoIsNotUploaded()
    {
        storeCredential();
        const QString copy = recording.directory.filePath(QStringLiteral("touched.mp4"));
        // QFile::copy() does not overwrite, so a copy left behind would make it fail.
        QFile::remove(copy);
        QVERIFY(QFile::copy(recording.path, copy));
        CloudShareDialog* dialog = makeDialog(videoContent(copy), CloudShareDialog::Mode::Dialog);
        QVERIFY(settled(dialog));
        // The file grows by 16 bytes after the dialog has been set up for it and before the upload
        // is requested. It is closed before the click so that the new size is on disk.
        QFile file(copy);
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(16, '\0'));
        file.close();
        QTest::mouseClick(child<QPushButton>(dialog, "cloudUpload"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog),
                                  QStringLiteral("Die Videodatei wurde während der Vorbereitung geändert. Bitte den "
                                                 "Teilen-Dialog erneut öffnen."),
                                  60000);
        QVERIFY(pcloud->uploads.isEmpty());
        QVERIFY(dialog->isVisible());
    }

    // The dialog keeps no token while it waits: a credential removed from
    // the wallet after the account was read is not used for the upload.
    void uploadReadsTheCredentialAgain()
    {
        storeCredential();
        CloudShareDialog* dialog = makeDialog(test::shareImage(), CloudShareDialog::Mode::Dialog);
        QVERIFY(settled(dialog));
        QCOMPARE(accountOf(dialog), QStringLiteral("Mit pCloud verbunden"));
        // Removes the entry behind the dialog's back, while its label still says that it is
        // connected.
        wallet->configure([](test::FakeWallet& w) { w.folders[QStringLiteral("Glimmora")].clear(); });
        QTest::mouseClick(child<QPushButton>(dialog, "cloudUpload"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog),
                                  QStringLiteral("Die pCloud-Anmeldung ist auf diesem Gerät nicht mehr gespeichert. "
                                                 "Bitte erneut verbinden."),
                                  10000);
        QCOMPARE(accountOf(dialog), QStringLiteral("Noch nicht verbunden"));
        QVERIFY(child<QPushButton>(dialog, "cloudConnect")->isVisible());
        // The whole test causes no request, so the connected state shown earlier came from the
        // wallet alone, and the upload stopped before reaching the server.
        QVERIFY(pcloud->server.requests.isEmpty());
    }
};

GLIMMORA_TEST_MAIN(CloudShareDialogTest)
#include "tst_clouddialog.moc"
