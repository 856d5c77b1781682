/*
 * Tests how an e-mail with one attached file is handed to the desktop portal over D-Bus, with a
 * scripted fake portal and a stub xdg-mime in place of the real ones. A test scripts the fake
 * first, then builds a Rig, calls compose and waits for the completed signal, which carries status
 * and message. Two paths lead there: the portal call with its later Response, and the probe for
 * the default mail handler, which can end the request before a call is made. The search path,
 * timing limits and probe delay are process-wide, so cleanup puts them back between tests.
 */
#include "platform/linux/portalemailcomposer.h"
#include "platform/linux/portalemailcomposer_p.h"
#include "support/fakeportal.h"
#include "support/stubexecutable.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace glimmora;
using test::FakePortal;

namespace {

// The bus name handed to each composer, and the one the tests expect a FakePortal to answer for.
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
// The texts here are compared in full, so a change of wording in the composer has to be made here
// too.
const QString browserText = QStringLiteral(
    "Dein E-Mail-Handler ist ein Browser. Gmail und anderes Webmail übernehmen lokale Dateien nicht automatisch. "
    "Ziehe die vorbereitete Datei in den Entwurf oder füge sie über die Büroklammer hinzu.");
const QString fileText = QStringLiteral("Die vorbereitete Datei konnte nicht an das E-Mail-Programm übergeben werden.");
// Shown when the ComposeEmail call itself fails. A Response with a failure code has a similar text
// without "mit Anhang", which the responses test spells out.
const QString unusableText = QStringLiteral(
    "Das E-Mail-Programm konnte nicht mit Anhang geöffnet werden. Speichere die Datei und füge sie selbst hinzu.");
// A handler that needs no probe and is no browser.
const QString mailProgram = QStringLiteral("thunderbird.desktop");

// A script for a portal that takes the call but sends no Response by itself. The request then
// stays open until the test calls respond, cancels, or lets the limit run out. The reply kind
// decides what the method call returns in the meantime.
FakePortal::Script held(FakePortal::Script::Reply reply = FakePortal::Script::Reply::PredictedHandle)
{
    FakePortal::Script script;
    script.reply = reply;
    script.respond = false;
    return script;
}

// One composer with spies on its two signals. The composer must stay the first member: members are
// built in order of declaration, and both spies need composer.get() to point to a finished object.
struct Rig
{
    // The default handler name means no probe is started. Passing an empty QString makes the
    // composer ask xdg-mime instead, as the probe tests do.
    explicit Rig(const QString& mailHandler = mailProgram)
        : composer(std::make_unique<PortalEmailComposer>(nullptr, QDBusConnection::sessionBus(), portalName, mailHandler))
        , completed(composer.get(), &EmailComposer::completed)
        , capabilities(composer.get(), &EmailComposer::capabilitiesChanged)
    {
    }

    // Check completed.size() before calling this, because at() requires an index that exists.
    EmailComposeResult result(int index = 0) const { return completed.at(index).at(0).value<EmailComposeResult>(); }

    // Held by pointer so that a test can destroy the composer early while the spies live on and
    // keep what they recorded.
    std::unique_ptr<PortalEmailComposer> composer;
    QSignalSpy completed;
    QSignalSpy capabilities;
};

} // namespace

// Qt Test runs initTestCase once, then each test slot, once per row where a matching _data slot
// exists, with cleanup after every run, failed ones included.
class PortalEmailTest : public QObject
{
    Q_OBJECT

private:
    // Holds the attachment, the stub directories and the marker file, and removes them when the
    // test object goes away.
    QTemporaryDir m_dir;
    QByteArray m_path;
    QString m_attachment;

    // Puts `directory` alone on the search path.
    void usePath(const QString& directory) { qputenv("PATH", directory.toLocal8Bit()); }

    // Writes a fake xdg-mime into a directory of its own and returns that directory, or a null
    // string if writing failed, which callers check first. With usePath the stub's directory is
    // all there is on PATH, so a body may use only shell built-ins such as echo, or absolute paths
    // such as /bin/sleep.
    QString stubDirectory(const QString& name, const QByteArray& body)
    {
        const QString directory = m_dir.filePath(name);
        return test::writeStubExecutable(directory, QStringLiteral("xdg-mime"), body).isEmpty() ? QString() : directory;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(!test::sessionBusAddress().isEmpty());
        // The probes here start at once, unless a test says otherwise.
        detail::setEmailComposerProbeDelayForTesting(0);
        // Saved before any test replaces PATH, so that cleanup can restore it.
        m_path = qgetenv("PATH");
        // The blank in the name is deliberate test input: the path must survive it on the way to
        // the portal.
        m_attachment = m_dir.filePath(QStringLiteral("Aufnahme 1.png"));
        QFile file(m_attachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the data contains a zero byte: 20 bytes up to the line feed,
        // the zero, and "tail" make 25. Without it the write would stop at the zero and lose the
        // end.
        file.write("\x89PNG pretend pixels\n\0tail", 25);
    }

    void cleanup()
    {
        qputenv("PATH", m_path);
        // Passing -1 drops the short limits of timesOut and hangingProbeIsStopped, which would
        // otherwise cut off later tests.
        detail::setEmailComposerTimingForTesting(-1, -1);
        detail::setEmailComposerProbeDelayForTesting(0);
    }

    // The rows pin down the matching rules. Outer white space and letter case do not matter, the
    // .desktop ending is required, and a browser word counts only as a separate part of the name.
    // So google-chrome.desktop matches and firefoxmail.desktop does not.
    void browserHandlers_data()
    {
        QTest::addColumn<QString>("desktopFile");
        QTest::addColumn<bool>("browser");
        QTest::newRow("firefox") << "firefox.desktop" << true;
        QTest::newRow("firefox with line feed") << "firefox.desktop\n" << true;
        QTest::newRow("flatpak firefox") << "org.mozilla.firefox.desktop" << true;
        QTest::newRow("chromium") << "chromium-browser.desktop" << true;
        QTest::newRow("chrome") << "google-chrome.desktop" << true;
        QTest::newRow("edge") << "microsoft-edge.desktop" << true;
        QTest::newRow("brave") << "com.brave.Browser.desktop" << true;
        QTest::newRow("gmail wrapper") << "userapp-Gmail-ABC123.desktop" << true;
        QTest::newRow("upper case and blanks") << "  FireFox.Desktop  " << true;
        QTest::newRow("thunderbird") << "thunderbird.desktop" << false;
        QTest::newRow("kmail") << "org.kde.kmail2.desktop" << false;
        QTest::newRow("word inside a name") << "firefoxmail.desktop" << false;
        QTest::newRow("no ending") << "firefox" << false;
        // A bare desktop file name is expected, so a path is turned down even though its last part
        // would match.
        QTest::newRow("path") << "/usr/share/applications/firefox.desktop" << false;
        // One trailing line feed is accepted above, but a second line makes the whole answer
        // unusable, even with a browser in the first.
        QTest::newRow("two lines") << "firefox.desktop\nthunderbird.desktop" << false;
        // 250 letters plus the 16 of "-firefox.desktop" give 266 characters. The name has a
        // separate browser word and the right ending, so its length is what must rule it out.
        QTest::newRow("too long") << QString(250, u'a') + "-firefox.desktop" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("null") << QString() << false;
    }
    void browserHandlers()
    {
        QFETCH(QString, desktopFile);
        QFETCH(bool, browser);
        QCOMPARE(PortalEmailComposer::isBrowserMailHandler(desktopFile), browser);
    }

    // Covers the plain success path, and with it what the portal receives: subject, body, token
    // and the bytes of the file.
    void handsTheFileOver()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        Rig rig;
        QVERIFY(!rig.composer->manualAttachmentRequired());
        QVERIFY(rig.composer->compose(m_attachment, QStringLiteral("Betreff ä"), QStringLiteral("Hallo\nWelt")));
        // compose only starts the work. The result arrives through the event loop, so nothing may
        // be recorded yet.
        QCOMPARE(rig.completed.size(), 0);
        // A second request is refused while one is running. The checks for a single call and the
        // first subject below would show it if the refused one had got through.
        QVERIFY(!rig.composer->compose(m_attachment, QStringLiteral("zweiter"), QString()));
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::HandedOver);
        QVERIFY(rig.result().message.isEmpty());

        QCOMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 1);
        // The call count is checked first because lastCall is dereferenced here.
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("ComposeEmail"));
        QCOMPARE(call.interface, QStringLiteral("org.freedesktop.portal.Email"));
        QCOMPARE(call.path, FakePortal::desktopPath);
        // The first argument of ComposeEmail is the parent window, which is empty here.
        QCOMPARE(call.arguments.value(0).toString(), QString());
        QCOMPARE(call.options.value(QStringLiteral("subject")).toString(), QStringLiteral("Betreff ä"));
        QCOMPARE(call.options.value(QStringLiteral("body")).toString(), QStringLiteral("Hallo\nWelt"));
        QVERIFY(call.options.value(QStringLiteral("handle_token")).toString().startsWith(QLatin1String("glimmora_email_")));
        // The prefix "glimmora_email_" has 15 characters, and 32 more must follow it.
        QCOMPARE(call.options.value(QStringLiteral("handle_token")).toString().size(), 15 + 32);
        QCOMPARE(call.attachments.size(), 1);
        // Compared with an explicit length again, so that a file cut at the zero byte would be
        // noticed.
        QCOMPARE(call.attachments.at(0), QByteArray("\x89PNG pretend pixels\n\0tail", 25));
        QVERIFY(!call.options.contains(QStringLiteral("attachment")));

        // Ready for the next one at once.
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(rig.completed.size(), 2);
        QCOMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 2);
    }

    // The portal defines 0 as success, 1 as cancelled by the user and 2 as ended in some other
    // way. The row with 9 checks that a code outside that range counts as a failure and not as
    // success. Only failures carry a message.
    void responses_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("handed over") << 0u << int(EmailComposeStatus::HandedOver) << "";
        QTest::newRow("cancelled") << 1u << int(EmailComposeStatus::Cancelled) << "";
        QTest::newRow("failed") << 2u << int(EmailComposeStatus::Failed)
                                << "Das E-Mail-Programm konnte nicht geöffnet werden. Speichere die Datei und füge sie selbst hinzu.";
        QTest::newRow("unknown") << 9u << int(EmailComposeStatus::Failed)
                                 << "Das E-Mail-Programm konnte nicht geöffnet werden. Speichere die Datei und füge sie selbst hinzu.";
    }
    void responses()
    {
        QFETCH(uint, code);
        QFETCH(int, status);
        QFETCH(QString, message);
        FakePortal fake;
        QVERIFY(fake.isValid());
        FakePortal::Script script;
        script.code = code;
        fake.setScript(QStringLiteral("ComposeEmail"), script);
        Rig rig;
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(int(rig.result().status), status);
        QCOMPARE(rig.result().message, message);
    }

    // Errors that mean the portal or its e-mail part is absent give NotAvailable, the others
    // Failed. The rows cover names from both the D-Bus and the portal families, and "notfound" in
    // lower case must not pass for NotFound.
    void callErrors_data()
    {
        QTest::addColumn<QString>("errorName"); // empty: no portal on the bus
        QTest::addColumn<int>("status");
        const int missing = int(EmailComposeStatus::NotAvailable);
        const int failed = int(EmailComposeStatus::Failed);
        QTest::newRow("no portal") << "" << missing;
        QTest::newRow("unknown method") << "org.freedesktop.DBus.Error.UnknownMethod" << missing;
        QTest::newRow("unknown interface") << "org.freedesktop.DBus.Error.UnknownInterface" << missing;
        QTest::newRow("service unknown") << "org.freedesktop.DBus.Error.ServiceUnknown" << missing;
        QTest::newRow("portal not found") << "org.freedesktop.portal.Error.NotFound" << missing;
        QTest::newRow("not implemented") << "org.freedesktop.portal.Error.NotImplemented" << missing;
        QTest::newRow("access denied") << "org.freedesktop.DBus.Error.AccessDenied" << failed;
        QTest::newRow("other") << "org.freedesktop.portal.Error.Failed" << failed;
        QTest::newRow("ending in lower case") << "org.example.Error.notfound" << failed;
    }
    void callErrors()
    {
        QFETCH(QString, errorName);
        QFETCH(int, status);
        // Stays null for the row with an empty error name, so that nobody answers for the portal
        // on the bus. That row therefore needs a session bus without a portal of its own.
        std::unique_ptr<FakePortal> fake;
        if (!errorName.isEmpty()) {
            fake = std::make_unique<FakePortal>();
            QVERIFY(fake->isValid());
            FakePortal::Script script;
            script.reply = FakePortal::Script::Reply::Error;
            script.errorName = errorName;
            fake->setScript(QStringLiteral("ComposeEmail"), script);
        }
        Rig rig;
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(int(rig.result().status), status);
        // The text is the same for both statuses; only the status tells them apart.
        QCOMPARE(rig.result().message, unusableText);
    }

    void unusableFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing.png"));
        QTest::newRow("directory") << m_dir.path();
        QTest::newRow("empty name") << QString();
    }
    void unusableFiles()
    {
        QFETCH(QString, file);
        FakePortal fake;
        QVERIFY(fake.isValid());
        Rig rig;
        // True means the request was accepted, not that the file is usable. The failure comes
        // through completed like any other result.
        QVERIFY(rig.composer->compose(file, QString(), QString()));
        QCOMPARE(rig.completed.size(), 0); // reported on the next turn, never inside compose
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::Failed);
        QCOMPARE(rig.result().message, fileText);
        // Lets pending bus traffic arrive first, since a count of zero would otherwise prove
        // little.
        QVERIFY(fake.flush());
        QCOMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 0);
    }

    // The reply names an object path that is no portal request. No Response is sent, so the error
    // can come only from the check of that path.
    void invalidRequestPath()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        FakePortal::Script script = held(FakePortal::Script::Reply::OtherHandle);
        // The path begins like a real one, but "requestx" is not "request". A comparison that left
        // out the slash after "request" would let it through.
        script.otherHandle = QStringLiteral("/org/freedesktop/portal/desktop/requestx/1");
        fake.setScript(QStringLiteral("ComposeEmail"), script);
        Rig rig;
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::Failed);
        QCOMPARE(rig.result().message, QStringLiteral("Das E-Mail-Portal hat eine ungültige Antwort geliefert."));
    }

    // A portal may return another handle than the one worked out from the token. The composer must
    // then listen on the returned path, and only to the portal itself.
    void followsAMovedHandleAndIgnoresOthers()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("ComposeEmail"), held(FakePortal::Script::Reply::OtherHandle));
        Rig rig;
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("ComposeEmail"));
        QVERIFY(fake.flush()); // the reply moved the subscription
        // Builds the path a portal is expected to use: the caller's unique bus name without its
        // colon and with dots as underscores, then the token. A name of ":1.42" gives
        // ".../request/1_42/" plus the token.
        const QString predicted = FakePortal::desktopPath + QStringLiteral("/request/")
            + QDBusConnection::sessionBus().baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'))
            + QLatin1Char('/') + call.options.value(QStringLiteral("handle_token")).toString();
        QVERIFY(predicted != call.handle);

        // Both messages carry code 2, so accepting either would end the request as Failed. The
        // first has the abandoned path, the second the right path but a different sender.
        fake.sendResponse(predicted, 2);
        fake.sendResponse(call.handle, 2, {}, /*impostor*/ true);
        QVERIFY(fake.flush());
        QCOMPARE(rig.completed.size(), 0);
        // The real Response is sent last, which proves that the ignored ones left the request
        // open.
        fake.respond(call, 0);
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::HandedOver);
    }

    // A Response counts only when it comes from the portal process that took
    // the call, not from whoever owns the portal name later.
    void responseOnlyFromThePortalThatWasCalled()
    {
        auto first = std::make_unique<FakePortal>();
        QVERIFY(first->isValid());
        first->setScript(QStringLiteral("ComposeEmail"), held());
        Rig rig;
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(first->callCount(QStringLiteral("ComposeEmail")), 1);
        const FakePortal::Call call = *first->lastCall(QStringLiteral("ComposeEmail"));
        // Gives up only the well-known name. The first portal can still send, as its answer
        // further down shows.
        first->releaseName();
        FakePortal successor;
        QVERIFY(successor.isValid());
        // Code 1 would show up as Cancelled if the composer trusted the name instead of the sender
        // that took the call.
        successor.sendResponse(call.handle, 1);
        QVERIFY(successor.flush());
        QCOMPARE(rig.completed.size(), 0);

        first->respond(call, 0);
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::HandedOver);
    }

    void timesOut()
    {
        // The second value limits the wait for the portal's Response, the first the run time of
        // the probe. With 80 the test need not sit through the normal wait.
        detail::setEmailComposerTimingForTesting(-1, 80);
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("ComposeEmail"), held());
        Rig rig;
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::Failed);
        QCOMPARE(rig.result().message, QStringLiteral("Das E-Mail-Programm hat nicht rechtzeitig geantwortet. "
                                                      "Du kannst die Datei speichern und selbst anhängen."));
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("ComposeEmail"));
        // Giving up also closes the request at the portal, so that it does not stay open there.
        QTRY_COMPARE(fake.closedRequests(), QStringList{call.handle});
        // A success that comes too late must not produce a second result for the same request.
        fake.respond(call, 0);
        QVERIFY(fake.flush());
        QCOMPARE(rig.completed.size(), 1);
    }

    // Cancels while the method call is still unanswered, so the composer has not yet been told a
    // handle by the portal.
    void cancelDuringTheCall()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("ComposeEmail"), held(FakePortal::Script::Reply::None));
        Rig rig;
        rig.composer->cancel(); // nothing runs: nothing happens
        QCOMPARE(rig.completed.size(), 0);
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 1);
        rig.composer->cancel();
        // Compared without waiting: cancel reports its result before it returns.
        QCOMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::Cancelled);
        QVERIFY(rig.result().message.isEmpty());

        const FakePortal::Call call = *fake.lastCall(QStringLiteral("ComposeEmail"));
        // The handle arrives only after the cancel. The composer must still close that request, or
        // it would stay open at the portal.
        fake.replyTo(call, call.handle);
        // Looks for the handle in the list instead of comparing the whole list, so the number of
        // close calls is left open.
        QTRY_VERIFY(fake.closedRequests().contains(call.handle));
        fake.respond(call, 0);
        QVERIFY(fake.flush());
        QCOMPARE(rig.completed.size(), 1);
    }

    // Destroying the composer in the middle of a request counts as a cancel: the result is still
    // reported and the portal request closed.
    void destructionCancels()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("ComposeEmail"), held());
        Rig rig;
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 1);
        // Lets the reply with the handle come in, so that the composer is destroyed while it waits
        // for the Response.
        QVERIFY(fake.flush());
        rig.composer.reset();
        QCOMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::Cancelled);
        QTRY_COMPARE(fake.closedRequests(), QStringList{fake.lastCall(QStringLiteral("ComposeEmail"))->handle});
    }

    void probeFindsABrowser()
    {
        // The stub exits with 3 unless it gets exactly these arguments, so a wrong query would not
        // yield the browser name. The printed line feed also checks that real command output is
        // trimmed.
        const QString stubs = stubDirectory(QStringLiteral("browser"),
                                            "[ \"$*\" = \"query default x-scheme-handler/mailto\" ] || exit 3\n"
                                            "printf 'firefox.desktop\\n'\n");
        QVERIFY(!stubs.isEmpty());
        usePath(stubs);
        FakePortal fake;
        QVERIFY(fake.isValid());
        // Braces are needed here: with parentheses, Rig rig(QString()) would declare a function
        // instead of an object.
        Rig rig{QString()};
        // Until the probe has answered, the composer assumes that the handler takes attachments.
        QVERIFY(!rig.composer->manualAttachmentRequired());
        QTRY_COMPARE(rig.capabilities.size(), 1);
        QVERIFY(rig.composer->manualAttachmentRequired());

        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QCOMPARE(rig.completed.size(), 0);
        QTRY_COMPARE(rig.completed.size(), 1);
        // With a browser as handler the portal is not called at all. The user gets the hint to
        // attach the file by hand, and the status is NotAvailable instead of Failed.
        QCOMPARE(rig.result().status, EmailComposeStatus::NotAvailable);
        QCOMPARE(rig.result().message, browserText);
        QVERIFY(fake.flush());
        QCOMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 0);
    }

    // The probe waits until after start-up, unless a hand-off needs the
    // answer first.
    void probeWaitsUntilAHandOffNeedsIt()
    {
        // Far longer than the test runs, so a probe that starts anyway can only have been started
        // by compose.
        detail::setEmailComposerProbeDelayForTesting(60000);
        // The stub creates this file when it runs, which shows whether the probe has started and
        // not merely whether it has answered.
        const QString marker = m_dir.filePath(QStringLiteral("probe-ran"));
        const QString stubs = stubDirectory(QStringLiteral("marking"),
                                            "echo ran > '" + marker.toLocal8Bit() + "'\necho thunderbird.desktop\n");
        QVERIFY(!stubs.isEmpty());
        usePath(stubs);
        FakePortal fake;
        QVERIFY(fake.isValid());
        Rig rig{QString()};
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(rig.capabilities.size(), 0);

        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(rig.completed.size(), 1);
        QVERIFY(QFileInfo::exists(marker));
        // The signal comes once when the probe ends, even though the answer, no browser, matches
        // what was assumed before.
        QCOMPARE(rig.capabilities.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::HandedOver);
        QCOMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 1);
    }

    // The stub takes 0.3 seconds and the check comes after 0.1, so the request is looked at while
    // the probe is still running. The portal may be called only once the handler is known.
    void composeWaitsForTheProbe()
    {
        const QString stubs = stubDirectory(QStringLiteral("slow"), "/bin/sleep 0.3\necho thunderbird.desktop\n");
        QVERIFY(!stubs.isEmpty());
        usePath(stubs);
        FakePortal fake;
        QVERIFY(fake.isValid());
        Rig rig{QString()};
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        QTest::qWait(100);
        QCOMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 0);
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.capabilities.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::HandedOver);
        QCOMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 1);
        QVERIFY(!rig.composer->manualAttachmentRequired());
    }

    // A probe over its limit is ended and the handler counts as no browser, so the waiting request
    // still goes to the portal.
    void hangingProbeIsStopped()
    {
        detail::setEmailComposerTimingForTesting(100, -1);
        // exec replaces the shell with sleep, so stopping the probe's process stops the sleep
        // itself and leaves no child running for 30 seconds.
        const QString stubs = stubDirectory(QStringLiteral("hanging"), "exec /bin/sleep 30\n");
        QVERIFY(!stubs.isEmpty());
        usePath(stubs);
        FakePortal fake;
        QVERIFY(fake.isValid());
        Rig rig(QStringLiteral("firefox.desktop")); // a known handler: no probe at all
        QVERIFY(rig.composer->manualAttachmentRequired());
        Rig probing{QString()};
        QVERIFY(probing.composer->compose(m_attachment, QString(), QString()));
        QTRY_COMPARE(probing.completed.size(), 1);
        QCOMPARE(probing.capabilities.size(), 1);
        QCOMPARE(probing.result().status, EmailComposeStatus::HandedOver);
        QVERIFY(!probing.composer->manualAttachmentRequired());
        // A handler given at construction is settled from the start, so no change is ever
        // signalled for it.
        QCOMPARE(rig.capabilities.size(), 0);
    }

    // The stub prints a browser name but exits with 1. The output of a failed command is not used,
    // so the initial answer stays, yet the end of the probe is still signalled.
    void failingProbeKeepsTheAnswer()
    {
        const QString stubs = stubDirectory(QStringLiteral("failing"), "echo firefox.desktop\nexit 1\n");
        QVERIFY(!stubs.isEmpty());
        usePath(stubs);
        Rig rig{QString()};
        QTRY_COMPARE(rig.capabilities.size(), 1);
        QVERIFY(!rig.composer->manualAttachmentRequired());
    }

    // Cancelling drops the request but not the probe, whose answer is still wanted for later ones.
    // When it comes in, it must neither call the portal nor report a second result.
    void cancelWhileWaitingForTheProbe()
    {
        const QString stubs = stubDirectory(QStringLiteral("slow-cancel"), "/bin/sleep 0.2\necho thunderbird.desktop\n");
        QVERIFY(!stubs.isEmpty());
        usePath(stubs);
        FakePortal fake;
        QVERIFY(fake.isValid());
        Rig rig{QString()};
        QVERIFY(rig.composer->compose(m_attachment, QString(), QString()));
        rig.composer->cancel();
        QCOMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.result().status, EmailComposeStatus::Cancelled);
        QTRY_COMPARE(rig.capabilities.size(), 1);
        QVERIFY(fake.flush());
        QCOMPARE(fake.callCount(QStringLiteral("ComposeEmail")), 0);
        QCOMPARE(rig.completed.size(), 1);
    }

    // Without an xdg-mime to run there is no probe and therefore no signal, and the composer keeps
    // assuming that attachments work.
    void noProbeWithoutXdgMime()
    {
        usePath(m_dir.filePath(QStringLiteral("nothing-here")));
        Rig rig{QString()};
        QTest::qWait(50);
        QCOMPARE(rig.capabilities.size(), 0);
        QVERIFY(!rig.composer->manualAttachmentRequired());

        // A relative entry on the search path is never used.
        const QString stubs = stubDirectory(QStringLiteral("relative"), "echo firefox.desktop\n");
        QVERIFY(!stubs.isEmpty());
        // With this as the current directory, "relative" does lead to a working stub that names a
        // browser. The missing signal then shows that the entry was passed over, not that nothing
        // was found.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        usePath(QStringLiteral("relative"));
        Rig relative{QString()};
        QTest::qWait(50);
        QCOMPARE(relative.capabilities.size(), 0);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below, after
// the class definition, or its meta-object code would be missing at link time.
GLIMMORA_TEST_MAIN(PortalEmailTest)
#include "tst_portalemail.moc"
