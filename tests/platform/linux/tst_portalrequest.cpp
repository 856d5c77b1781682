/*
 * Exercises the portal request object over the session bus, with a scripted fake standing in for
 * the desktop portal. Typically a test gives the fake a script, builds a Requester, whose
 * constructor starts the request, and then plays the method reply, the Response signal or both by
 * hand. The checks cover when the callback runs, which request and session paths get closed, and
 * when the request object goes away. A script has to be set before the Requester exists, because
 * the call goes out without a further step.
 */
#include "platform/linux/portalrequest.h"
#include "support/fakeportal.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

using namespace glimmora;
using test::FakePortal;

namespace {

// One run of the callback. The code defaults to 0, which is also the success code, so the tests
// check how many answers arrived before they read one.
struct Answer
{
    uint code = 0;
    QVariantMap results;
    QString error;
};

// Starts a "CreateSession" request against the fake and records its answers.
struct Requester
{
    // The callback captures this, so a Requester must stay where it was built and outlive its
    // request. Nothing here deletes the request: it ends its own life, and the tests watch that
    // through the QPointer.
    explicit Requester(FakePortal& portal, QDBusConnection bus = QDBusConnection::sessionBus())
    {
        // The token in this path and the one in the options below must be the same, since the
        // portal builds the session path from the option.
        session = portal::sessionPath(bus, QStringLiteral("glimmora_session"));
        QVariantMap options;
        options.insert(QStringLiteral("session_handle_token"), QStringLiteral("glimmora_session"));
        request = new PortalShortcutRequest(bus, portal.uniqueName(), session, QStringLiteral("CreateSession"), {},
                                            options, [this](uint code, const QVariantMap& results, const QString& error) {
                                                answers.append({code, results, error});
                                            });
    }

    QString session;
    QPointer<PortalShortcutRequest> request;
    QList<Answer> answers;
};

// Scripts a call whose Response signal is withheld until the test sends it. The argument picks
// what happens to the method reply, which is a separate message and may come earlier, later or
// with another handle.
FakePortal::Script held(FakePortal::Script::Reply reply = FakePortal::Script::Reply::PredictedHandle)
{
    FakePortal::Script script;
    script.reply = reply;
    script.respond = false;
    return script;
}

// Lets deferred deletions run, so a pointer that is still set means alive.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// QtTest runs the private slots as tests. Those that need a portal create their own fake first and
// the Requester second, so call counts start at zero and the fake is destroyed after the
// Requester.
class PortalRequestTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokensAndPaths()
    {
        static const QRegularExpression form(QStringLiteral("^glimmora_[0-9a-f]{32}$"));
        const QString first = portal::token();
        const QString second = portal::token();
        QVERIFY(form.match(first).hasMatch());
        QVERIFY(form.match(second).hasMatch());
        QVERIFY(first != second);
        QVERIFY(portal::token(u"glimmora_email_").startsWith(QLatin1String("glimmora_email_")));

        const QDBusConnection bus = QDBusConnection::sessionBus();
        const QString unique = bus.baseService(); // ":1.N"
        QVERIFY(unique.startsWith(QLatin1String(":1.")));
        const QString element = portal::senderPath(bus);
        // Bus names contain characters that an object path element may not, so ":1.42" becomes
        // "1_42": mid(3) drops ":1." and the prefix puts "1_" back.
        QCOMPARE(element, QStringLiteral("1_") + unique.mid(3));
        QCOMPARE(portal::requestPath(bus, first),
                 QStringLiteral("/org/freedesktop/portal/desktop/request/") + element + QLatin1Char('/') + first);
        QCOMPARE(portal::sessionPath(bus, first),
                 QStringLiteral("/org/freedesktop/portal/desktop/session/") + element + QLatin1Char('/') + first);
    }

    void acceptsOnlyTheFirstResponseFromThePortalOnItsPath()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("CreateSession"), held());
        Requester requester(fake);
        QTRY_COMPARE(fake.callCount(QStringLiteral("CreateSession")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("CreateSession"));
        QCOMPARE(call.handle, requester.request->requestPath());
        QCOMPARE(call.options.value(QStringLiteral("session_handle_token")).toString(), QStringLiteral("glimmora_session"));
        QVERIFY(call.options.value(QStringLiteral("handle_token")).toString().startsWith(QLatin1String("glimmora_")));
        QCOMPARE(call.path, FakePortal::desktopPath);

        // Two signals that must be ignored: the right path from a foreign sender, then the right
        // sender on a path one character too long.
        fake.sendResponse(call.handle, 1, {}, /*impostor*/ true);
        fake.sendResponse(call.handle + QStringLiteral("x"), 1);
        // An empty list proves something only once the signals have had time to arrive, hence the
        // flush before the check.
        QVERIFY(fake.flush());
        QVERIFY(requester.answers.isEmpty());

        QVariantMap results;
        results.insert(QStringLiteral("session_handle"), requester.session);
        fake.respond(call, 0, results);
        // A second Response for the same request. The recorded answer keeps code 0, so a late code
        // 2 neither replaces it nor adds another.
        fake.respond(call, 2);
        QVERIFY(fake.flush());
        QCOMPARE(requester.answers.size(), 1);
        QCOMPARE(requester.answers.at(0).code, 0u);
        QCOMPARE(requester.answers.at(0).results.value(QStringLiteral("session_handle")).toString(), requester.session);
        QVERIFY(requester.answers.at(0).error.isEmpty());
        QTRY_VERIFY(requester.request.isNull());
    }

    void responseBeforeTheMethodReply()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        // The fake emits Response with code 1 and sends no method reply. The request has to
        // subscribe before it calls, otherwise this signal would be lost.
        FakePortal::Script script = held(FakePortal::Script::Reply::None);
        script.respond = true;
        script.respondFirst = true;
        script.code = 1;
        fake.setScript(QStringLiteral("CreateSession"), script);
        Requester requester(fake);
        QTRY_COMPARE(requester.answers.size(), 1);
        QCOMPARE(requester.answers.at(0).code, 1u);

        // Alive until its method reply has been seen.
        runDeferredDeletes();
        // The callback has already run, yet the object still waits for the outstanding reply.
        // Without the deletion pass above, an object already scheduled for deletion would look
        // alive too.
        QVERIFY(!requester.request.isNull());
        fake.replyTo(*fake.lastCall(QStringLiteral("CreateSession")), requester.request->requestPath());
        QTRY_VERIFY(requester.request.isNull());
        QCOMPARE(requester.answers.size(), 1);
        // A request that was answered is finished, so it must not be closed on the portal as well.
        QVERIFY(fake.closedRequests().isEmpty());
    }

    void followsAMovedHandle()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("CreateSession"), held(FakePortal::Script::Reply::OtherHandle));
        Requester requester(fake);
        QTRY_COMPARE(fake.callCount(QStringLiteral("CreateSession")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("CreateSession"));
        // Recomputes the path the request expected from its own handle token. The next check makes
        // sure the fake really returned a different one.
        const QString predicted = portal::requestPath(QDBusConnection::sessionBus(),
                                                      call.options.value(QStringLiteral("handle_token")).toString());
        QVERIFY(call.handle != predicted);
        QTRY_COMPARE(requester.request->requestPath(), call.handle);
        QVERIFY(fake.flush());

        // The old path gets code 1 and the new one code 0. A first answer with code 0 shows that
        // the request stopped listening on the predicted path.
        fake.sendResponse(predicted, 1);
        fake.respond(call, 0);
        QTRY_COMPARE(requester.answers.size(), 1);
        QCOMPARE(requester.answers.at(0).code, 0u);
    }

    void methodErrorReachesTheCallback()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        FakePortal::Script script;
        script.reply = FakePortal::Script::Reply::Error;
        fake.setScript(QStringLiteral("CreateSession"), script);
        Requester requester(fake);
        QTRY_COMPARE(requester.answers.size(), 1);
        // A failed method call is reported like a failed Response, with code 2 and no results, but
        // it also carries an error text.
        QCOMPARE(requester.answers.at(0).code, 2u);
        QVERIFY(requester.answers.at(0).results.isEmpty());
        QCOMPARE(requester.answers.at(0).error, QStringLiteral("Das Kürzelportal konnte die Anfrage nicht starten."));
        QTRY_VERIFY(requester.request.isNull());
    }

    void givingUpBeforeTheReplyClosesWhatThePortalOpened()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("CreateSession"), held(FakePortal::Script::Reply::None));
        Requester requester(fake);
        QTRY_COMPARE(fake.callCount(QStringLiteral("CreateSession")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("CreateSession"));

        // Giving up closes the session at once. The request itself cannot be finished yet, because
        // the portal may still name another handle in its reply.
        requester.request->abandon();
        QTRY_COMPARE(fake.closedSessions().size(), 1);
        runDeferredDeletes();
        QVERIFY(!requester.request.isNull()); // waits for its method reply

        // A handle that differs from the predicted one shows that the path from the reply is what
        // gets closed. The session is closed a second time then, in case the portal created it
        // after the first Close.
        const QString returned = call.handle + QStringLiteral("_moved");
        fake.replyTo(call, returned);
        QTRY_VERIFY(fake.closedRequests().contains(returned));
        QTRY_COMPARE(fake.closedSessions().size(), 2);
        QCOMPARE(fake.closedSessions().constLast(), requester.session);
        QTRY_VERIFY(requester.request.isNull());
        QVERIFY(requester.answers.isEmpty());
    }

    void givingUpWhileTheDialogIsOpen()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("CreateSession"), held());
        Requester requester(fake);
        QTRY_COMPARE(fake.callCount(QStringLiteral("CreateSession")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("CreateSession"));
        QVERIFY(fake.flush()); // the method reply has been handled

        // Here the method reply is already in, so nothing is outstanding: one Close for the
        // request, one for the session, and the object goes away without waiting.
        requester.request->abandon();
        QTRY_COMPARE(fake.closedRequests(), QStringList{call.handle});
        QTRY_COMPARE(fake.closedSessions(), QStringList{requester.session});
        QTRY_VERIFY(requester.request.isNull());

        // The portal answers anyway: nothing is left behind and nobody hears of it.
        fake.respond(call, 0);
        QVERIFY(fake.flush());
        QVERIFY(requester.answers.isEmpty());
    }

    void lateResponseAfterGivingUpClosesTheSession()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("CreateSession"), held(FakePortal::Script::Reply::None));
        Requester requester(fake);
        QTRY_COMPARE(fake.callCount(QStringLiteral("CreateSession")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("CreateSession"));
        requester.request->abandon();
        QTRY_COMPARE(fake.closedSessions().size(), 1);

        // A session the portal creates after we gave up is closed again.
        fake.respond(call, 0);
        // The first Close came from abandon(), the second from the late success. The callback
        // stays silent, and the object remains until the reply below arrives.
        QTRY_COMPARE(fake.closedSessions().size(), 2);
        fake.replyTo(call, call.handle);
        QTRY_VERIFY(requester.request.isNull());
        QVERIFY(requester.answers.isEmpty());
    }

    void refusedSubscriptionReportsLaterAndSendsNothing()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        // No connection was registered under this name, so the object is disconnected and
        // subscribing to the Response signal fails.
        const QDBusConnection nowhere(QStringLiteral("glimmora-no-such-connection"));
        Requester requester(fake, nowhere);
        // A callback from within the constructor would run before the caller has stored the
        // request pointer, so the failure is delivered through the event loop.
        QVERIFY(requester.answers.isEmpty()); // never from inside the constructor
        QTRY_COMPARE(requester.answers.size(), 1);
        QCOMPARE(requester.answers.at(0).code, 2u);
        QCOMPARE(requester.answers.at(0).error, QStringLiteral("Portalantworten können nicht empfangen werden."));
        QTRY_VERIFY(requester.request.isNull());
        QVERIFY(fake.flush());
        QCOMPARE(fake.callCount(QStringLiteral("CreateSession")), 0);
    }
};

// The class with Q_OBJECT lives in this source file, so its moc output has to be included at the
// end, after the class definition.
GLIMMORA_TEST_MAIN(PortalRequestTest)
#include "tst_portalrequest.moc"
