// The editor window's "Teilen" commands: when they refuse, the one share
// window they allow, and the three routes end to end from the window's own
// document, and from the video open in it, to the fake KWallet, the
// loopback pCloud and Google endpoints and the fake e-mail portal.
#include "canvas/editorview_p.h"
#include "editorfixture.h"
#include "studio/mainwindow_video_p.h"
#include "video/editor/videoeditor.h"
#include "support/fakebrowser.h"
#include "support/fakeportal.h"
#include "support/fakeshareservices.h"
#include "support/fakewallet.h"
#include "support/testsession.h"
#include "support/urlcatcher.h"

#include "app/settingskeys.h"
#include "archive/capturearchive.h"
#include "document/render.h"
#include "platform/linux/portalemailcomposer.h"
#include "share/cloudsharedialog.h"
#include "share/credentialstore.h"
#include "share/emailsharedialog.h"
#include "share/gmailsharedialog.h"
#include "share/oauthclients.h"
#include "share/sharelinkhistory.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

#include <sys/stat.h>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;
using Method = MainWindow::ShareMethod;

namespace {

// storePCloudAccount() puts this token in the wallet, and the cloud test expects it back in the
// upload's authorization header.
const QString pcloudToken = QStringLiteral("pcloud-token.77");

// The mask drops the file type and special bits: a regular file with mode 0100600 gives 0600 and
// passes, one with 0100644 gives 0644 and fails. The match is exact, so stricter modes such as
// 0400 fail too, as does a path that cannot be examined.
bool privateFile(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & 0777) == 0600;
}

// True when `png` decodes to exactly what the window's document renders.
bool isWindowPng(const QByteArray& png, const MainWindow& window)
{
    QImage image;
    QString error;
    // The document is rendered afresh at the time of the call, so it must not have changed since
    // the share. Both images are converted to ARGB32 before the comparison, because the PNG
    // decoder picks its own pixel format.
    const QImage rendered = renderDocument(window.documentState(), &error);
    return !rendered.isNull() && image.loadFromData(png, "PNG")
        && image.convertToFormat(QImage::Format_ARGB32) == rendered.convertToFormat(QImage::Format_ARGB32);
}

// A one-second recording with a picture and a sound, as FFmpeg makes it.
QString makeClip(const QString& path)
{
    QProcess ffmpeg;
    // Both generated sources are endless; `-t 1`, standing after the inputs, ends the output after
    // one second. The sound matters as much as the picture, since the clip is to go through the
    // editor like a normal recording.
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-nostdin"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=64x48:rate=30"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=8000"), QStringLiteral("-t"),
                  QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
                  QStringLiteral("aac"), path});
    // The path doubles as the success flag: a missing ffmpeg, a timeout or a non-zero exit code
    // all give an empty string.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 ? path : QString();
}

// The length in milliseconds of the MP4 in `bytes`, with a picture; -1
// when it is no such file.
qint64 mp4Length(const QByteArray& bytes, const QString& scratch)
{
    // ffprobe is given a path, so the bytes go to `scratch` first, replacing what was there. The
    // file is closed before the probe starts, so that nothing is left in the write buffer.
    QFile file(scratch);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return -1;
    file.close();
    QProcess probe;
    probe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=format_name,duration:stream=codec_type"), QStringLiteral("-of"),
                 QStringLiteral("json"), scratch});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return -1;
    const QJsonObject root = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    // ffprobe reports the duration as a JSON string in seconds, so "0.500000" becomes 500 at the
    // end. The format name is a list of related container names, which is why it is searched for
    // "mp4" and not compared as a whole.
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    bool picture = false;
    for (const QJsonValue& stream : root.value(QStringLiteral("streams")).toArray())
        picture = picture || stream.toObject().value(QStringLiteral("codec_type")).toString() == u"video";
    if (!picture || !format.value(QStringLiteral("format_name")).toString().contains(QStringLiteral("mp4")))
        return -1;
    return qRound64(format.value(QStringLiteral("duration")).toString().toDouble() * 1000);
}

} // namespace

// Each test gets its own wallet, store, network, URL catcher and window from init(), and cleanup()
// takes them down. The window works with plain pointers to the store and the archive, and sharing
// with one to the network, so these owners must outlive their use. Only the capture service is
// kept across the tests.
class ShareHandOffTest : public QObject
{
    Q_OBJECT

private:
    test::FakeCaptureService service;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<test::FakeWalletService> wallet;
    std::unique_ptr<KWalletCredentialStore> store;
    std::unique_ptr<test::RedirectingNetworkManager> network;
    std::unique_ptr<test::UrlCatcher> urls;
    // Filled only by the archive row of refusals(), which needs a real folder on disk.
    std::optional<QTemporaryDir> archiveFolder;
    std::unique_ptr<CaptureArchive> archive;

    // A screenshot with an arrow on it, as the window holds it after editing.
    void showEditedImage()
    {
        // The QVERIFY checks in this helper return from the helper alone. A failure is recorded,
        // but the calling test goes on with its next line.
        QImage image(640, 360, QImage::Format_ARGB32);
        image.fill(QColor(30, 120, 200));
        QVERIFY(window->setImage(image, true));
        Annotation arrow;
        arrow.id = QStringLiteral("arrow");
        arrow.kind = AnnotationKind::Arrow;
        arrow.points = {QPointF(50, 60), QPointF(400, 300)};
        // The bounds enclose the two points: from 50 to 400 is a width of 350, from 60 to 300 a
        // height of 240.
        arrow.bounds = QRectF(50, 60, 350, 240);
        arrow.strokeWidth = 10;
        QVERIFY(window->document().addAnnotation(arrow));
        // The arrow was added to the document directly, past the window's own editing commands, so
        // the window is told to catch up.
        window->refreshDocument();
    }

    void storePCloudAccount()
    {
        // Goes straight into the fake wallet, as if an earlier sign-in had left it there. It has
        // to be called before the share is started.
        wallet->setEntry(QStringLiteral("pcloud"),
                         QStringLiteral(R"({"accessToken":"%1","apiHost":"eapi.pcloud.com","version":1})")
                             .arg(pcloudToken));
    }

    // The share window the window opened; it allows one at a time.
    QWidget* shareDialog() const
    {
        const QList<QDialog*> dialogs = shareDialogs();
        return dialogs.isEmpty() ? nullptr : dialogs.first();
    }

    // Searches all descendants of the window whether they are visible or not, so the hidden dialog
    // of the quick link is found too. A closed dialog still counts until it has really been
    // destroyed.
    QList<QDialog*> shareDialogs() const
    {
        QList<QDialog*> found;
        for (QDialog* dialog : window->findChildren<QDialog*>()) {
            if (qobject_cast<CloudShareDialog*>(dialog) || qobject_cast<EmailShareDialog*>(dialog)
                || qobject_cast<GmailShareDialog*>(dialog))
                found << dialog;
        }
        return found;
    }

    void closeShareDialog()
    {
        // Deleting the dialog directly makes it disappear before this function returns, whereas
        // close() leaves the deletion to a later turn of the event loop.
        if (QWidget* dialog = shareDialog())
            delete dialog;
    }

    // Looks up the dialog and the widget anew on each call and gives null when either is missing.
    // Tests can therefore poll with it while a dialog is still being built, provided they check
    // for null first.
    template <typename T = QWidget>
    T* child(const char* name) const
    {
        QWidget* dialog = shareDialog();
        return dialog ? dialog->findChild<T*>(QLatin1String(name)) : nullptr;
    }

    // Makes a clip in `folder` and opens it in the window's video editor, as
    // a user opens a file; true once the editor has read it.
    bool openClip(const QString& folder)
    {
        const QString video = makeClip(QDir(folder).filePath(QStringLiteral("clip.mp4")));
        if (video.isEmpty())
            return false;
        VideoEditor* editor = ensureVideoEditor(*window);
        // The spy is connected before the load starts, so a signal sent during loadImage() itself
        // is not missed.
        QSignalSpy opened(editor, &VideoEditor::videoOpened);
        window->loadImage(video, false);
        // The signal alone is not enough: the editor must also have finished loading and the
        // window must have switched to video mode. Otherwise the clip counts as not opened.
        return QTest::qWaitFor([&] { return !opened.isEmpty() && !editor->loading(); }, 60000) && window->videoMode();
    }

    // A new window that shares through the loopback services, showing the
    // edited image.
    void openWindow(CaptureArchive* withArchive = nullptr)
    {
        // Also called in the middle of a test to replace the window from init(); the assignment
        // destroys the old one. The store and the network must already exist, and both are set
        // before the window is shown.
        window = test::makeWindow(service, withArchive);
        window->setCredentialStore(store.get());
        // This pointer is not held by the window but applies to the whole process, so cleanup()
        // has to clear it before the network manager is destroyed.
        setShareNetworkForTesting(network.get());
        window->resize(1000, 700);
        window->show();
        showEditedImage();
    }
    const DocumentSession& session() const { return window->documentSession(); }

    // The browser of the Gmail sign-in: it goes straight back to the
    // dialog's loopback listener with a code.
    void answerGmailSignIn()
    {
        // Addresses without a `redirect_uri` are no sign-in and are ignored. The handler stays
        // installed until a test sets it to null or cleanup() destroys the catcher.
        urls->onOpen = [](const QUrl& url) {
            const QUrlQuery query(url);
            if (!query.hasQueryItem(QStringLiteral("redirect_uri")))
                return;
            // Deferred to the next turn of the event loop, so the call that opened the address
            // returns before the answer arrives. The query is captured by value because `url` is
            // gone by then.
            QTimer::singleShot(0, [query] {
                // The parameter is percent-encoded within the outer address and must be fully
                // decoded before its port can be read. The `state` value is sent back unchanged,
                // as OAuth requires for matching an answer to its request.
                const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
                test::browse(quint16(redirect.port()),
                             "GET /callback?code=auth-code-9&state="
                                 + query.queryItemValue(QStringLiteral("state")).toLatin1()
                                 + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(redirect.port()) + "\r\n\r\n");
            });
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // Written once for all tests, and init() does not renew them. A test that removes one of
        // these keys has to put it back.
        QSettings settings;
        settings.setValue(keys::pcloudClientId, QStringLiteral("PcLoUdClient77"));
        settings.setValue(keys::gmailClientId, QStringLiteral("5678-glimmora.apps.googleusercontent.com"));
        settings.setValue(keys::gmailClientSecret, QStringLiteral("not-really-secret"));
    }

    void init()
    {
        // The fake wallet comes first and the window last, so that the window finds each service
        // in place when it is made.
        wallet = std::make_unique<test::FakeWalletService>();
        QVERIFY(wallet->isValid());
        store = std::make_unique<KWalletCredentialStore>();
        network = std::make_unique<test::RedirectingNetworkManager>();
        urls = std::make_unique<test::UrlCatcher>();
        openWindow();
        // Every test shows the same image, so a link remembered from an earlier test could be
        // reused and upset the upload counts expected here.
        QDir(ShareLinkHistory::defaultDirectory()).removeRecursively();
    }

    void cleanup()
    {
        // The window goes first because it points to the objects released below. Leaving this to
        // the destructors would not do: members are destroyed in reverse order of declaration,
        // which would make the window outlive the store, the network and the archive.
        window.reset();
        setShareNetworkForTesting(nullptr);
        archive.reset();
        archiveFolder.reset();
        urls.reset();
        network.reset();
        store.reset();
        wallet.reset();
    }

    // Every refusal of the four commands is silent and makes no window.
    void refusals_data()
    {
        // The row name is also the value that refusals() branches on, so a new row needs a branch
        // of the same name there.
        QTest::addColumn<QString>("situation");
        for (const char* situation : {"dialog open", "null base image", "archive mode", "busy",
                                      "pending text refuses", "video mode without a video"})
            QTest::newRow(situation) << QString::fromLatin1(situation);
    }

    void refusals()
    {
        QFETCH(QString, situation);
        // Stays null in every row but "dialog open". The checks at the end rely on that: they
        // expect this very dialog, or none.
        QPointer<QWidget> existing;
        if (situation == u"dialog open") {
            // This row, too, ends with the check that the wallet received no calls, so the window
            // that is already open must be one that does not ask the wallet.
            window->shareCurrentMediaAs(Method::EmailAttachment);
            existing = shareDialog();
            QVERIFY(existing);
        } else if (situation == u"null base image") {
            window->document().clear();
            window->refreshDocument();
        } else if (situation == u"archive mode") {
            // The archive view over the image, in a window with an archive.
            archiveFolder.emplace();
            QVERIFY(archiveFolder->isValid());
            archive = std::make_unique<CaptureArchive>(archiveFolder->filePath(QStringLiteral("archive")));
            // The window from init() was made without an archive, so it is replaced by one that
            // has it.
            openWindow(archive.get());
            window->showArchive();
            QVERIFY(window->mode().archiveMode());
        } else if (situation == u"busy") {
            window->setBusy(true);
        } else if (situation == u"pending text refuses") {
            // A new dimension whose typed length is no length.
            Annotation dimension;
            dimension.id = QStringLiteral("dimension");
            dimension.kind = AnnotationKind::Dimension;
            dimension.canvasOverlay = true;
            dimension.points = {QPointF(20, 20), QPointF(200, 20), QPointF(110, 40)};
            dimension.bounds = QRectF(20, 20, 180, 20);
            // Leaves a length field open with a text that cannot be read as a length. Sharing
            // would first have to settle this input, cannot, and must give up with the field still
            // open, as checked at the end.
            EditorViewTest::beginDimensionInput(*imageCanvas(*window), dimension, true);
            QVERIFY(EditorViewTest::dimensionValueInput(*imageCanvas(*window)));
            EditorViewTest::dimensionValueInput(*imageCanvas(*window))->setText(QStringLiteral("weit"));
        } else if (situation == u"video mode without a video") {
            // The video the window showed left the video editor, which
            // still holds the page.
            QTemporaryDir scratch;
            QVERIFY(scratch.isValid());
            QVERIFY(openClip(scratch.path()));
            VideoEditor* editor = ensureVideoEditor(*window);
            // Removing the video does not leave video mode, so the window is in a mode whose
            // medium is missing. The two checks below make sure that this state was really
            // reached.
            editor->clearVideo();
            QVERIFY(window->videoMode());
            QVERIFY(!editor->videoOpen());
        }

        // The methods are called directly, not through their actions. A disabled action would
        // ignore the trigger, and the refusal inside the window would never be tested.
        for (Method method : {Method::CloudLink, Method::EmailAttachment, Method::GmailDraft,
                              Method::CloudShareSettings})
            window->shareCurrentMediaAs(method);
        window->shareCurrentMedia();

        // A QPointer turns null when its object is destroyed, so this also fails if the open
        // dialog was closed or replaced by a new one.
        QCOMPARE(shareDialog(), existing.data());
        QCOMPARE(shareDialogs().size(), existing ? 1 : 0);
        QVERIFY(wallet->calls().isEmpty());
        if (situation == u"pending text refuses")
            QVERIFY(EditorViewTest::dimensionValueInput(*imageCanvas(*window)));
        window->setBusy(false);
    }

    // The quick link's dialog is not opened by the window, the settings one
    // is; the commands stay off while either exists and come back when it
    // is gone.
    void oneDialogAtATime_data()
    {
        QTest::addColumn<int>("method");
        // Tells whether the dialog is visible right after the command; the quick link's dialog
        // exists by then but is still hidden.
        QTest::addColumn<bool>("opened");
        QTest::newRow("cloud link") << int(Method::CloudLink) << false;
        QTest::newRow("cloud settings") << int(Method::CloudShareSettings) << true;
        QTest::newRow("e-mail") << int(Method::EmailAttachment) << true;
        QTest::newRow("gmail") << int(Method::GmailDraft) << true;
    }

    void oneDialogAtATime()
    {
        QFETCH(int, method);
        QFETCH(bool, opened);
        QVERIFY(control<QAction>(*window, u"cloudShareAction"_s)->isEnabled());

        QString command;
        // Here the menu's own actions are triggered, so the connection from each command to its
        // share method is tested as well.
        switch (Method(method)) {
        case Method::CloudLink: command = u"cloudShareAction"_s; break;
        case Method::EmailAttachment: command = u"emailShareAction"_s; break;
        case Method::GmailDraft: command = u"gmailShareAction"_s; break;
        case Method::CloudShareSettings: command = u"cloudShareSettingsAction"_s; break;
        }
        control<QAction>(*window, command)->trigger();
        // Kept as a QPointer so that the end of the test can tell whether the dialog was destroyed
        // and not merely hidden.
        QPointer<QWidget> dialog = shareDialog();
        QVERIFY(dialog);
        QCOMPARE(shareDialogs().size(), 1);
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        if (auto* cloud = qobject_cast<CloudShareDialog*>(dialog)) {
            // Both cloud commands use the same dialog class and differ only in the mode they give
            // it.
            QCOMPARE(cloud->shareMode(), Method(method) == Method::CloudLink ? CloudShareDialog::Mode::QuickShare
                                                                             : CloudShareDialog::Mode::Dialog);
        }
        QCOMPARE(dialog->isVisible(), opened);
        if (opened)
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        // Holds for the hidden quick dialog as well: its existence, not its visibility, turns the
        // commands off.
        for (QAction* action : control<QMenu>(*window, u"shareMenu"_s)->actions())
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
        QVERIFY(!control<QAction>(*window, u"shareAction"_s)->isEnabled());

        // Closed the way the user closes it, once it has read the account.
        if (opened) {
            // Each dialog names its close button differently. The wait below is for the button's
            // text, which reads "Schließen" once the dialog has nothing left to cancel.
            const char* closeButton = qobject_cast<CloudShareDialog*>(dialog)   ? "cloudCancel"
                                      : qobject_cast<GmailShareDialog*>(dialog) ? "gmailClose"
                                                                                : "emailClose";
            QTRY_COMPARE(child<QPushButton>(closeButton)->text(), QStringLiteral("Schließen"));
        }
        dialog->close();
        // Closing only schedules the deletion through WA_DeleteOnClose, so it takes a turn of the
        // event loop until the dialog is gone and the commands are back.
        QTRY_VERIFY(!shareDialog());
        QVERIFY(!dialog);
        QVERIFY(control<QAction>(*window, u"shareAction"_s)->isEnabled());
        for (QAction* action : control<QMenu>(*window, u"shareMenu"_s)->actions())
            QVERIFY(action->isEnabled());
    }

    // Without set-up clients the dialogs say so instead of using another
    // client.
    void withoutClientsTheDialogsAreNotSetUp()
    {
        QSettings settings;
        settings.remove(keys::gmailClientId);
        control<QAction>(*window, u"gmailShareAction"_s)->trigger();
        // Null is checked first because the macro evaluates the whole expression repeatedly,
        // possibly before the button exists.
        QTRY_VERIFY(child<QPushButton>("gmailConnect") && !child<QPushButton>("gmailConnect")->isEnabled()
                    && child<QLabel>("gmailStatus")->text().contains(QStringLiteral("muss noch eingerichtet")));
        closeShareDialog();
        // initTestCase() stores this key only once, so later Gmail tests depend on it being put
        // back.
        settings.setValue(keys::gmailClientId, QStringLiteral("5678-glimmora.apps.googleusercontent.com"));
    }

    // (1) A stored pCloud account: the quick link uploads exactly the
    // rendered document and puts the link on the clipboard over a pending
    // automatic copy; a second share of the same image reuses it.
    void quickCloudLinkEndToEnd()
    {
        test::FakePCloud pcloud;
        pcloud.routeOn(*network);
        storePCloudAccount();
        // The window's pending automatic image copy, held back meanwhile.
        auto* automaticCopy = control<QTimer>(*window, u"automaticClipboardTimer"_s);
        // One minute is far longer than the 20 seconds allowed for the link. If the timer is found
        // stopped afterwards, the share stopped it; it did not simply run out.
        automaticCopy->start(60000);
        const quint64 generation = window->quickTools().generation();

        control<QAction>(*window, u"cloudShareAction"_s)->trigger();
        // The link of the first upload. The clipboard is the last thing to wait for, so the upload
        // and its authorization can be checked without further waiting.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), test::FakePCloud::linkFor(1).toString(), 20000);
        QCOMPARE(pcloud.uploads.size(), 1);
        QVERIFY(pcloud.authorizations.contains("Bearer " + pcloudToken.toUtf8()));
        QVERIFY(isWindowPng(pcloud.uploads.first().bytes, *window));
        QVERIFY(!automaticCopy->isActive());
        // The copied link has to count as a newer clipboard action than the pending image copy,
        // and the current revision as already copied. Otherwise the window could still put the
        // image over the link.
        QVERIFY(window->quickTools().generation() > generation);
        QCOMPARE(window->quickTools().copiedRevision(), session().revision());
        QVERIFY(window->statusBar()->currentMessage().isEmpty()); // the quick card tells it

        // The quick card closes by itself; the commands come back.
        QTRY_VERIFY_WITH_TIMEOUT(!shareDialog(), 30000);
        QVERIFY(control<QAction>(*window, u"cloudShareAction"_s)->isEnabled());

        // Without clearing, the first link would still be there and the wait below would succeed
        // before the second share had done anything.
        QGuiApplication::clipboard()->clear();
        control<QAction>(*window, u"cloudShareAction"_s)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), test::FakePCloud::linkFor(1).toString(), 20000);
        // Still one upload after two shares: the second link came from the first upload.
        QCOMPARE(pcloud.uploads.size(), 1);
    }

    // A quick link that fails tells the status bar.
    void quickCloudLinkFailureReachesTheStatusBar()
    {
        test::FakePCloud pcloud;
        pcloud.routeOn(*network);
        storePCloudAccount();
        // Only the upload is answered with an error. An empty optional leaves every other request
        // to the fake's normal answers, so the share gets as far as the upload before it fails.
        pcloud.override = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
            if (test::requestPath(request) == "/uploadfile")
                return test::HttpResponse{500, "{}"};
            return std::nullopt;
        };
        // Emptied first, so that an empty clipboard at the end shows that the failed share put no
        // link there.
        QGuiApplication::clipboard()->clear();
        control<QAction>(*window, u"cloudShareAction"_s)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window->statusBar()->currentMessage().isEmpty(), 20000);
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        // Leaves open whether the fake records an upload that it refuses; more than one would mean
        // that the upload was repeated.
        QVERIFY(pcloud.uploads.size() <= 1);
    }

    // (2) The attachment reaches the fake portal as a descriptor of the
    // window's rendered PNG, through a private stored copy.
    void emailAttachmentEndToEnd()
    {
        test::FakePortal portal;
        QVERIFY(portal.isValid());
        // A local object that the window only points to, so it is taken out of the window again
        // before the test ends.
        PortalEmailComposer composer(nullptr, QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.Desktop"),
                                     QStringLiteral("thunderbird.desktop"));
        window->setEmailComposer(&composer);

        control<QAction>(*window, u"emailShareAction"_s)->trigger();
        QVERIFY(child<QPushButton>("emailCompose"));
        QTest::mouseClick(child<QPushButton>("emailCompose"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(portal.callCount(QStringLiteral("ComposeEmail")), 1, 20000);
        const QList<QByteArray> attachments = portal.lastCall(QStringLiteral("ComposeEmail"))->attachments;
        QCOMPARE(attachments.size(), 1);
        QVERIFY(isWindowPng(attachments.first(), *window));
        // The dialog may show the stored path only after the portal has been called, hence the
        // wait before reading it.
        QTRY_VERIFY(!child<QLineEdit>("emailAttachmentPath")->text().isEmpty());
        const QString stored = QDir::fromNativeSeparators(child<QLineEdit>("emailAttachmentPath")->text());
        QVERIFY(privateFile(stored));
        closeShareDialog();
        window->setEmailComposer(nullptr);
    }

    // (3) Sign-in played through the loopback listener, then the draft: the
    // drafts endpoint receives message/rfc822 whose attachment is the
    // window's rendered PNG.
    void gmailDraftEndToEnd()
    {
        test::FakeGoogle google;
        google.routeOn(*network);
        // Must be installed before the connect button is clicked, since that click opens the
        // sign-in address.
        answerGmailSignIn();

        control<QAction>(*window, u"gmailShareAction"_s)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("gmailConnect") && child<QPushButton>("gmailConnect")->isEnabled(),
                                 10000);
        QTest::mouseClick(child<QPushButton>("gmailConnect"), Qt::LeftButton);
        // The account line changes only after the code has been exchanged and the address fetched,
        // so it marks the end of the whole sign-in.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("gmailAccountStatus")->text(),
                                  QStringLiteral("Mit Gmail verbunden: jane.doe@example.org"), 15000);
        QCOMPARE(google.tokenRequests.size(), 1);
        QCOMPARE(google.tokenRequests.first().queryItemValue(QStringLiteral("client_id")),
                 QStringLiteral("5678-glimmora.apps.googleusercontent.com"));

        // Signing in is not enough for a draft: the button becomes available only when the
        // attachment is ready as well.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("gmailCreateDraft")->isEnabled(), 10000);
        QTest::mouseClick(child<QPushButton>("gmailCreateDraft"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(google.drafts.size(), 1, 20000);
        const test::HttpRequest& draft = google.drafts.first();
        QCOMPARE(draft.headers.value("content-type"), QByteArray("message/rfc822"));
        QVERIFY(isWindowPng(test::draftAttachment(draft.body), *window));
        QTRY_VERIFY(child<QPushButton>("gmailOpenDrafts")->isEnabled());
        urls->onOpen = nullptr;
        closeShareDialog();
    }

    // The video open in the window, cut to its first half, goes out as the
    // MP4 of that edit on each route: the commands are on in video mode,
    // the preview stops playing, and the commands come back afterwards.
    void videoSharesEndToEnd_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("cloud link") << int(Method::CloudLink);
        QTest::newRow("e-mail attachment") << int(Method::EmailAttachment);
        QTest::newRow("gmail draft") << int(Method::GmailDraft);
    }
    void videoSharesEndToEnd()
    {
        QFETCH(int, method);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QVERIFY(openClip(scratch.path()));
        VideoEditor* editor = ensureVideoEditor(*window);
        // Keeps the source from 0 to 500 ms of the one-second clip and passes overlays and
        // presentation on unchanged. The shared file should therefore last about half a second,
        // not a whole one.
        QVERIFY(editor->timeline().commit({VideoSegment{0, 500}}, editor->timeline().overlays,
                                        editor->timeline().presentation, QStringLiteral("Schnitt")));
        // The cut went straight to the timeline, so the window is refreshed before its commands
        // are examined.
        window->refreshDocument();
        QVERIFY(control<QAction>(*window, u"shareAction"_s)->isEnabled());
        for (QAction* action : control<QMenu>(*window, u"shareMenu"_s)->actions())
            QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
        // Playing when the share starts, which must pause it. The edit lasts
        // half a second, and on a loaded machine it can play to its end
        // while the share's services are set up, so it is started again
        // from its beginning where it did; the share is started in the same
        // turn of the event loop as the last look.
        QMediaPlayer* player = editor->playback().player();
        // Makes up to ten attempts, each rewinding and waiting up to 30 seconds for playback. It
        // returns true directly after seeing the playing state, with no event processing in
        // between, so the state still holds for a caller that acts at once.
        const auto playingNow = [&] {
            for (int attempt = 0; attempt < 10; ++attempt) {
                if (player->playbackState() == QMediaPlayer::PlayingState)
                    return true;
                editor->seek(0);
                player->play();
                (void)QTest::qWaitFor([&] { return player->playbackState() == QMediaPlayer::PlayingState; }, 30000);
            }
            return player->playbackState() == QMediaPlayer::PlayingState;
        };
        // Shows early that the preview can play at all. Each branch below asks again, because
        // setting up its services may take longer than the half second of the edit.
        QVERIFY(playingNow());

        // The fakes are declared outside the switch so that they live until the shared bytes have
        // been checked. The portal and the composer are made only in the e-mail row, which alone
        // needs them.
        test::FakePCloud pcloud;
        test::FakeGoogle google;
        std::optional<test::FakePortal> portal;
        std::optional<PortalEmailComposer> composer;
        QByteArray shared;
        switch (Method(method)) {
        case Method::CloudLink:
            pcloud.routeOn(*network);
            storePCloudAccount();
            QVERIFY(playingNow());
            control<QAction>(*window, u"cloudShareAction"_s)->trigger();
            QVERIFY(shareDialog());
            // Read without waiting, so the pause must happen within the command itself. It has to
            // be the paused state: a clip that had merely reached its end would report the stopped
            // one.
            QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), test::FakePCloud::linkFor(1).toString(),
                                      60000);
            QCOMPARE(pcloud.uploads.size(), 1);
            shared = pcloud.uploads.first().bytes;
            // The quick dialog is left to close by itself; the two other routes delete theirs.
            QTRY_VERIFY_WITH_TIMEOUT(!shareDialog(), 30000);
            break;
        case Method::EmailAttachment:
            portal.emplace();
            QVERIFY(portal->isValid());
            composer.emplace(nullptr, QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.Desktop"),
                             QStringLiteral("thunderbird.desktop"));
            window->setEmailComposer(&*composer);
            QVERIFY(playingNow());
            control<QAction>(*window, u"emailShareAction"_s)->trigger();
            QVERIFY(shareDialog());
            QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
            // Unlike in the image test, the button is waited for with a long limit, since the
            // edited video has to be written before it can be attached.
            QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("emailCompose")
                                         && child<QPushButton>("emailCompose")->isEnabled(), 60000);
            QTest::mouseClick(child<QPushButton>("emailCompose"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(portal->callCount(QStringLiteral("ComposeEmail")), 1, 60000);
            QCOMPARE(portal->lastCall(QStringLiteral("ComposeEmail"))->attachments.size(), 1);
            shared = portal->lastCall(QStringLiteral("ComposeEmail"))->attachments.first();
            closeShareDialog();
            window->setEmailComposer(nullptr);
            break;
        case Method::GmailDraft:
            google.routeOn(*network);
            answerGmailSignIn();
            QVERIFY(playingNow());
            control<QAction>(*window, u"gmailShareAction"_s)->trigger();
            QVERIFY(shareDialog());
            QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
            QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("gmailConnect")
                                         && child<QPushButton>("gmailConnect")->isEnabled(), 10000);
            QTest::mouseClick(child<QPushButton>("gmailConnect"), Qt::LeftButton);
            // The sign-in and the video both have to be ready before the button is enabled, hence
            // a longer limit than for the image.
            QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("gmailCreateDraft")->isEnabled(), 60000);
            QTest::mouseClick(child<QPushButton>("gmailCreateDraft"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(google.drafts.size(), 1, 60000);
            shared = test::draftAttachment(google.drafts.first().body);
            urls->onOpen = nullptr;
            closeShareDialog();
            break;
        // No row uses this method; the case is there to keep the switch complete.
        case Method::CloudShareSettings:
            break;
        }
        const qint64 length = mp4Length(shared, scratch.filePath(QStringLiteral("shared.mp4")));
        // The expected 500 ms get some room, because video ends on whole frames and audio on whole
        // blocks. The uncut clip at about 1000 ms fails, and so does -1 for bytes that are no MP4
        // with a picture.
        QVERIFY2(length >= 400 && length <= 650, qPrintable(QString::number(length)));
        QTRY_VERIFY(!shareDialog());
        // Sharing must leave the window ready for another share, on every route and still in video
        // mode.
        QVERIFY(control<QAction>(*window, u"shareAction"_s)->isEnabled());
    }
};

GLIMMORA_TEST_MAIN(ShareHandOffTest)
#include "tst_sharehandoff.moc"
