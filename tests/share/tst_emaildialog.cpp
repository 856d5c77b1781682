// The e-mail share dialog: the rendered file reaches the fake portal as a
// descriptor through a private stored copy, the copy is reused or renamed,
// browser handlers and a missing composer are served without a hand-off,
// a cancelled save leaves no target, and the "mailto:" builder's encoding.
#include "support/fakeportal.h"
#include "support/testsession.h"
#include "support/urlcatcher.h"

#include "sharefixtures.h"

#include "document/render.h"
#include "platform/linux/portalemailcomposer.h"
#include "share/emailsharedialog.h"
#include "share/emailsharedialog_p.h"

#include <QApplication>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <sys/stat.h>

using namespace glimmora;
using glimmora::test::FakePortal;

namespace {

// PortalEmailComposer is pointed at this name on the session bus, where FakePortal takes the calls
// and records them.
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");

// True only if exactly the owner's read and write bits are set. The mask drops the file type bits
// from st_mode, and a failed stat() counts as not private.
bool privateFile(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & 0777) == 0600;
}

// A file that cannot be opened reads as empty, so callers compare the result with bytes they know
// or check separately that the file exists.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Tests find the dialog's widgets by object name, click them, wait with idle() and then read the
// status text, the stored path and what the fake portal or the URL catcher recorded. The German
// texts are compared verbatim, so captions and messages are part of what is tested.
class EmailShareDialogTest : public QObject
{
    Q_OBJECT

private:
    // Parent of every dialog the tests create with new, so resetting it in cleanup() deletes them
    // too.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<test::UrlCatcher> urls;
    // Unlike window and urls, this directory is shared by all tests of the run.
    // savesAndCancelsTheSaveWithoutATrace() expects exactly one file in it, so other tests must
    // not write here.
    QTemporaryDir targets;

    template <typename T = QWidget>
    static T* child(QWidget* dialog, const char* name)
    {
        return test::childOf<T>(dialog, name);
    }

    static QString statusOf(QWidget* dialog) { return child<QLabel>(dialog, "emailStatus")->text(); }
    static QString storedCopy(QWidget* dialog)
    {
        return QDir::fromNativeSeparators(child<QLineEdit>(dialog, "emailAttachmentPath")->text());
    }

    // The close button reads "Abbrechen" while work is running and "Schließen" otherwise, so its
    // caption serves as the busy flag. The wait keeps the event loop running for up to 15 seconds.
    // It returns at once if the caption already fits, so a click has to switch the caption before
    // it returns.
    static bool idle(QWidget* dialog)
    {
        return QTest::qWaitFor([dialog] {
            return child<QPushButton>(dialog, "emailClose")->text() == QStringLiteral("Schließen");
        }, 15000);
    }

    static void press(QWidget* dialog, const char* name)
    {
        QTest::mouseClick(child<QPushButton>(dialog, name), Qt::LeftButton);
    }

    // Answers the next save dialog with `target`.
    static void answerSaveDialog(const QString& target)
    {
        // Has to be armed before the click that opens the save dialog. The timer also fires inside
        // an event loop that the dialog may run itself, so it works even while that click has not
        // returned.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, target] {
            // The share dialog can be the active modal widget as well. The cast then yields null
            // and the timer simply tries again 20 ms later.
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser)
                return;
            // The timer's own signal is being handled here, so it may only be deleted later, not
            // on the spot.
            poll->deleteLater();
            // selectFile() leaves the name field alone once it has focus,
            // which the dialog may already have given it: type the path.
            chooser->selectFile(target);
            if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(target);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(chooser, "accept");
        });
        poll->start(20);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // answerSaveDialog() needs Qt's own file dialog: a native one has no "fileNameEdit" child
        // to fill in.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(targets.isValid());
    }

    void init()
    {
        window = std::make_unique<QWidget>();
        urls = std::make_unique<test::UrlCatcher>();
    }

    void cleanup()
    {
        // Deletes the dialogs first, while the URL catcher is still in place.
        window.reset();
        urls.reset();
        // The hook is global and the one set by a test refers to semaphores local to that test, so
        // it must be gone before the next test saves anything. QtTest calls cleanup() after a
        // failed test as well.
        detail::setEmailSaveChunkHookForTesting({});
    }

    // The portal receives the rendered PNG through the private copy; the
    // same name reuses that copy, a new name makes another.
    void handsTheRenderedFileToTheMailProgram()
    {
        FakePortal portal;
        QVERIFY(portal.isValid());
        // The desktop file name stands for the default mail handler and decides the route: a mail
        // program gets the file through the portal, while the browser name used further down leads
        // to the webmail texts.
        PortalEmailComposer composer(nullptr, QDBusConnection::sessionBus(), portalName,
                                     QStringLiteral("thunderbird.desktop"));
        const ShareContent content = test::shareImage(QColor(200, 220, 240));
        auto* dialog = new EmailShareDialog(content, window.get(), &composer);
        dialog->open();
        // The surrounding spaces are trimmed, and the upper-case extension is accepted and kept:
        // the stored file is called "Anleitung.PNG".
        child<QLineEdit>(dialog, "emailFileName")->setText(QStringLiteral("  Anleitung.PNG "));

        press(dialog, "emailCompose");
        QVERIFY(idle(dialog));
        QCOMPARE(statusOf(dialog), QStringLiteral("E-Mail-Entwurf angefordert. Bitte den Anhang im E-Mail-Programm "
                                                  "prüfen. Die lokale Anhangkopie bleibt nach dem Schließen erhalten "
                                                  "und wird frühestens nach sieben Tagen bei weiterer Nutzung bereinigt."));
        QCOMPARE(portal.callCount(QStringLiteral("ComposeEmail")), 1);
        // The count was checked just before, so there is a call to dereference.
        const FakePortal::Call call = *portal.lastCall(QStringLiteral("ComposeEmail"));
        QCOMPARE(call.options.value(QStringLiteral("subject")).toString(), QStringLiteral("Aufnahme aus Glimmora"));
        QCOMPARE(call.attachments.size(), 1);
        QVERIFY(test::isRenderedPng(call.attachments.first(), content));

        const QString first = storedCopy(dialog);
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("Anleitung.PNG"));
        // The portal's bytes were checked as the rendered image above; now the stored copy must
        // hold the same ones.
        QCOMPARE(contents(first), call.attachments.first());
        QVERIFY(privateFile(first));
        // The drag button carries the same stored copy as a file URL, so dragging and the portal
        // deliver one and the same file.
        QCOMPARE(child<QPushButton>(dialog, "emailDragAttachment")->property("attachmentUrl").toUrl(),
                 QUrl::fromLocalFile(first));
        QVERIFY(child<QLabel>(dialog, "emailFileSize")->text().startsWith(QStringLiteral("Dateigröße: ")));
        QVERIFY(!child<QLabel>(dialog, "emailFileSize")->text().contains(QStringLiteral("Cloud-Link")));

        press(dialog, "emailCompose");
        QVERIFY(idle(dialog));
        // Same name, same path: no second copy is stored, yet the portal is called again.
        QCOMPARE(storedCopy(dialog), first);
        QCOMPARE(portal.callCount(QStringLiteral("ComposeEmail")), 2);

        child<QLineEdit>(dialog, "emailFileName")->setText(QStringLiteral("Anleitung 2.png"));
        press(dialog, "emailCompose");
        QVERIFY(idle(dialog));
        const QString renamed = storedCopy(dialog);
        QVERIFY(renamed != first);
        QCOMPARE(QFileInfo(renamed).fileName(), QStringLiteral("Anleitung 2.png"));
        // The new name gets a file of its own with the same bytes, and the earlier copy stays
        // because a mail program may still be using it.
        QCOMPARE(contents(renamed), contents(first));
        QVERIFY(QFile::exists(first));
    }

    // A recording with sound and one cut reaches the mail program as an
    // H.264 MP4 of the kept length.
    void handsAnEditedVideoToTheMailProgram()
    {
        test::ShareRecording recording;
        QVERIFY(recording.make(3));
        FakePortal portal;
        QVERIFY(portal.isValid());
        PortalEmailComposer composer(nullptr, QDBusConnection::sessionBus(), portalName,
                                     QStringLiteral("thunderbird.desktop"));
        // The kept ranges are in milliseconds: 0 to 1000 and 2000 to 3000. The second in between
        // is cut, which leaves 2.0 seconds for the length check at the end.
        auto* dialog = new EmailShareDialog(recording.content({{0, 1000}, {2000, 3000}}), window.get(), &composer);
        dialog->open();
        QVERIFY(child<QLineEdit>(dialog, "emailFileName")->text().endsWith(QStringLiteral(".mp4")));
        press(dialog, "emailCompose");
        // Encoding can take longer than the 15 seconds idle() allows, so the test first waits up
        // to a minute for the portal call.
        QVERIFY(QTest::qWaitFor([&] { return portal.callCount(QStringLiteral("ComposeEmail")) == 1; }, 60000));
        QVERIFY(idle(dialog));
        // value(0) gives an empty array if nothing was attached, which then fails the comparison
        // instead of asserting.
        const QByteArray attachment = portal.lastCall(QStringLiteral("ComposeEmail"))->attachments.value(0);
        QCOMPARE(attachment, contents(storedCopy(dialog)));

        QByteArray probe;
        // Needs ffprobe on the machine. It examines the stored copy, which was just shown to equal
        // the attachment.
        QVERIFY(test::runTool(QStringLiteral("ffprobe"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                               QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"),
                               storedCopy(dialog)},
                              &probe));
        const QJsonObject info = QJsonDocument::fromJson(probe).object();
        QStringList codecs;
        for (const QJsonValue& stream : info.value(QStringLiteral("streams")).toArray())
            codecs << stream.toObject().value(QStringLiteral("codec_name")).toString();
        QVERIFY2(codecs.contains(QStringLiteral("h264")), qPrintable(codecs.join(u',')));
        QVERIFY(codecs.contains(QStringLiteral("aac")));
        const double seconds = info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration"))
                                   .toString().toDouble();
        // Allows a thirtieth of a second either way, plus a little for rounding.
        QVERIFY2(qAbs(seconds - 2.0) <= 1.0 / 30.0 + 1e-6, qPrintable(QString::number(seconds)));
    }

    void webmailAndNoComposerNeedNoHandOff_data()
    {
        QTest::addColumn<bool>("withComposer");
        QTest::addColumn<QString>("composeLabel");
        QTest::addColumn<QString>("draftLabel");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("browser handler")
            << true << "Datei für Webmail vorbereiten" << "Webmail-Entwurf öffnen"
            << "Datei vorbereitet. Öffne den Webmail-Entwurf und ziehe die Datei hinein oder füge sie über die "
               "Büroklammer hinzu. Der Anhang wird nicht automatisch übernommen.";
        QTest::newRow("no composer")
            << false << "E-Mail mit Anhang öffnen" << "E-Mail ohne Anhang öffnen"
            << "Anhänge können hier nicht direkt übergeben werden. Ziehe die vorbereitete Datei in den Entwurf oder "
               "speichere sie zum manuellen Anhängen.";
    }

    void webmailAndNoComposerNeedNoHandOff()
    {
        QFETCH(bool, withComposer);
        QFETCH(QString, composeLabel);
        QFETCH(QString, draftLabel);
        QFETCH(QString, outcome);
        FakePortal portal;
        QVERIFY(portal.isValid());
        // Built for both rows, but handed to the dialog only in the browser row. The other row
        // passes null and gets different labels and a different outcome.
        PortalEmailComposer browser(nullptr, QDBusConnection::sessionBus(), portalName,
                                    QStringLiteral("firefox.desktop"));
        auto* dialog = new EmailShareDialog(test::shareImage(QColor(200, 220, 240)), window.get(), withComposer ? &browser : nullptr);
        dialog->open();
        QCOMPARE(child<QPushButton>(dialog, "emailCompose")->text(), composeLabel);
        QCOMPARE(child<QPushButton>(dialog, "emailOpenDraft")->text(), draftLabel);

        press(dialog, "emailCompose");
        QVERIFY(idle(dialog));
        QCOMPARE(statusOf(dialog), outcome);
        QVERIFY(QFile::exists(storedCopy(dialog)));
        // The file is still prepared and stored in both rows, but the portal is not called.
        QCOMPARE(portal.callCount(QStringLiteral("ComposeEmail")), 0);

        // The empty draft for dragging the file in.
        press(dialog, "emailOpenDraft");
        QVERIFY(idle(dialog));
        // Exactly one URL after two clicks: preparing the file opened nothing, only the draft
        // button did.
        QCOMPARE(urls->opened.size(), 1);
        QCOMPARE(urls->opened.first(), emailDraftUrl(QStringLiteral("Aufnahme aus Glimmora"), QString()));
        QCOMPARE(statusOf(dialog), QStringLiteral("E-Mail-Entwurf angefordert. Ziehe die vorbereitete Datei in die "
                                                  "Nachricht oder füge sie über die Büroklammer hinzu. Der Anhang "
                                                  "wird nicht automatisch übernommen."));
    }

    // The first save runs through and shows that the dialog writes the rendered image. The second
    // is held in the middle, cancelled and released, and must leave neither the target nor a
    // temporary file.
    void savesAndCancelsTheSaveWithoutATrace()
    {
        const ShareContent content = test::shareImage(QColor(200, 220, 240));
        auto* dialog = new EmailShareDialog(content, window.get(), nullptr);
        dialog->open();

        const QString kept = targets.filePath(QStringLiteral("kept.png"));
        answerSaveDialog(kept);
        press(dialog, "emailSaveFile");
        QVERIFY(idle(dialog));
        QCOMPARE(statusOf(dialog), QStringLiteral("Datei gespeichert: %1\nBitte im E-Mail-Programm oder Webmail als "
                                                  "Anhang hinzufügen.").arg(QDir::toNativeSeparators(kept)));
        QVERIFY(test::isRenderedPng(contents(kept), content));

        QSemaphore reached;
        QSemaphore proceed;
        // Set only after the first save, which must not be held up. The hook reports that writing
        // has begun and then blocks the saving thread until the test lets it go on.
        detail::setEmailSaveChunkHookForTesting([&] {
            reached.release();
            proceed.acquire();
        });
        const QString cancelled = targets.filePath(QStringLiteral("cancelled.png"));
        answerSaveDialog(cancelled);
        press(dialog, "emailSaveFile");
        // This blocks the GUI thread without running events, so the hook can only be reached if
        // the save runs on another thread.
        QVERIFY(reached.tryAcquire(1, 10000));
        QCOMPARE(child<QPushButton>(dialog, "emailClose")->text(), QStringLiteral("Abbrechen"));
        // While a save is running, reject() cancels it instead of closing the dialog, which is why
        // the dialog must still be visible below.
        dialog->reject();
        // More permits than one call needs, so that further calls of the hook do not block the
        // saving thread again.
        proceed.release(64);
        QCOMPARE(statusOf(dialog), QStringLiteral("E-Mail-Übergabe abgebrochen."));
        QVERIFY(dialog->isVisible());
        // The file checks make sense only once the worker has finished. waitForDone() runs no
        // events in this thread, so the short wait after it lets queued results reach the dialog.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QVERIFY(!QFile::exists(cancelled));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would show
        // up here.
        QCOMPARE(QDir(targets.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.png")});
    }

    void refusesOnlyTheExtension()
    {
        auto* dialog = new EmailShareDialog(test::shareImage(QColor(200, 220, 240)), window.get(), nullptr);
        dialog->open();
        // The extension is recognised in upper case too, which leaves no base name, so the input
        // is refused. Nothing is started, hence no idle() before the status is read.
        child<QLineEdit>(dialog, "emailFileName")->setText(QStringLiteral(".PNG"));
        press(dialog, "emailCompose");
        QCOMPARE(statusOf(dialog), QStringLiteral("Bitte einen Dateinamen ohne Pfad mit der Endung .png eingeben."));
        QCOMPARE(child<QPushButton>(dialog, "emailClose")->text(), QStringLiteral("Schließen"));
        // isHidden() asks whether the field itself is hidden, whatever the state of its parents,
        // so it shows that no copy was stored.
        QVERIFY(child<QLineEdit>(dialog, "emailAttachmentPath")->isHidden());
    }

    void sizeTextAdvisesACloudLinkFromTwentyMebibytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("advice");
        // 20 × 1024 × 1024 = 20971520, and the advice starts at exactly that size. The casts are
        // needed because QtTest rejects a plain int in a qint64 column.
        QTest::newRow("one byte less") << qint64(20971519) << false;
        QTest::newRow("exactly 20 MiB") << qint64(20971520) << true;
        QTest::newRow("small") << qint64(2048) << false;
    }

    void sizeTextAdvisesACloudLinkFromTwentyMebibytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, advice);
        const QString text = detail::emailAttachmentSizeText(bytes);
        QVERIFY(text.startsWith(QStringLiteral("Dateigröße: ")));
        QCOMPARE(text.contains(QStringLiteral(" – Für große Dateien empfehlen wir einen Cloud-Link.")), advice);
    }

    void draftUrls_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("encoded");
        // In the subject, CR and LF each become a space, so "\r\n" gives "%20%20" and the header
        // stays on one line. The body keeps its break as "%0D%0A".
        QTest::newRow("line break in the subject and the body")
            << "Zeile\r\neins" << "Hallo\r\nWelt"
            << QByteArray("mailto:?subject=Zeile%20%20eins&body=Hallo%0D%0AWelt");
        // An empty body still leaves "body=" in the URL.
        QTest::newRow("empty body") << "Glimmora: a.png" << ""
                                    << QByteArray("mailto:?subject=Glimmora%3A%20a.png&body=");
        // "ä" becomes its two UTF-8 bytes C3 A4. "&", "=", "?", "#" and "+" are escaped, as a bare
        // "&" would begin a new field and "#" would end the query. "~", "_", "-" and "." stay as
        // they are.
        QTest::newRow("reserved and non-ASCII characters")
            << "ä&=?#+" << "https://u.pcloud.link/publink/show?code=XZ1~_-."
            << QByteArray("mailto:?subject=%C3%A4%26%3D%3F%23%2B&body=https%3A%2F%2Fu.pcloud.link%2Fpublink%2F"
                          "show%3Fcode%3DXZ1~_-.");
    }

    void draftUrls()
    {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QByteArray, encoded);
        const QUrl url = emailDraftUrl(subject, body);
        QVERIFY(url.isValid());
        // Compares the encoded bytes, because QUrl's readable text form may show some escapes
        // decoded and hide a difference.
        QCOMPARE(url.toEncoded(), encoded);
    }
};

GLIMMORA_TEST_MAIN(EmailShareDialogTest)
#include "tst_emaildialog.moc"
