// The pCloud sign-in listener, driven by a raw-socket browser: the request
// rules, the callback page, the completion form and its state check.
#include "support/testsession.h"

#include "support/fakebrowser.h"
#include "share/pcloudauth.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace glimmora;
using glimmora::test::BrowserAnswer;
using glimmora::test::BrowserConnection;
using glimmora::test::browse;

// Drives PCloudAuth on a loopback port through raw sockets and checks both the HTTP answers and
// the signals that come out. Most tests begin with startListening, which creates the object and
// its spies, starts a sign-in and takes the state from the emitted URL. goodFields and form then
// build a completion POST from that state and port, so they are of use only after it. A broken
// request must leave the sign-in open, while a completion carrying the right state ends it with
// one signal and closes the port.
class PCloudAuthTest : public QObject
{
    Q_OBJECT

private:
    // Set by makeAuth. The Host and Origin headers and the expected redirect URI are all derived
    // from it.
    quint16 port = 0;
    std::unique_ptr<PCloudAuth> auth;
    // Declared after auth, so they are destroyed before the object they watch. makeAuth replaces
    // them together with it.
    std::unique_ptr<QSignalSpy> urls, completions, failures, cancels;
    // Read from the URL in startListening. Tests that call only makeAuth do not refresh it.
    QString state;

    // The default deadline of 180000 ms is three minutes, so it does not interfere with ordinary
    // tests; deadline() passes 200 instead.
    void makeAuth(int timeoutMs = 180000)
    {
        port = test::freePort();
        auth = std::make_unique<PCloudAuth>(nullptr, port, timeoutMs);
        // The spies must be attached before start() is called, because start() can emit its URL or
        // its failure before it returns.
        urls = std::make_unique<QSignalSpy>(auth.get(), &PCloudAuth::authorizationUrl);
        completions = std::make_unique<QSignalSpy>(auth.get(), &PCloudAuth::completed);
        failures = std::make_unique<QSignalSpy>(auth.get(), &PCloudAuth::failed);
        cancels = std::make_unique<QSignalSpy>(auth.get(), &PCloudAuth::cancelled);
    }

    void startListening()
    {
        makeAuth();
        auth->start("AbC123xyz_-");
        // The URL has to be there as soon as start() returns; no event loop has run in between.
        QCOMPARE(urls->size(), 1);
        state = QUrlQuery(urls->first().first().toUrl()).queryItemValue("state");
    }

    QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"; }
    QByteArray origin() const { return "Origin: http://127.0.0.1:" + QByteArray::number(port) + "\r\n"; }

    // Content-Length is counted from the body handed in, so tests may alter the fields first and
    // still send a consistent request. Lines in extra land before the blank line and need their
    // own line ends.
    QByteArray form(const QByteArray& body, const QByteArray& extra = {}) const
    {
        return "POST /complete HTTP/1.1\r\n" + host() + origin()
               + "Content-Type: application/x-www-form-urlencoded;charset=UTF-8\r\n"
               + "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

    // Location 2 belongs with eapi.pcloud.com. Tests that swap only the host create a mismatch;
    // acceptedEdges swaps both, to location 1 and api.pcloud.com.
    QByteArray goodFields(const QByteArray& token = "t0ken-XYZ.123") const
    {
        return "access_token=" + token + "&token_type=bearer&uid=42&state=" + state.toLatin1()
               + "&locationid=2&hostname=eapi.pcloud.com";
    }

    // Leaves out authorizationUrl on purpose: 0 means that the sign-in is still open or was ended
    // silently by its owner.
    int signalCount() const
    {
        return completions->size() + failures->size() + cancels->size();
    }

    // The same status and text are expected for every broken rule, so the answer does not tell the
    // sender which rule it was.
    static void expectRejected(const BrowserAnswer& answer)
    {
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.body, QByteArray("Request rejected."));
        QCOMPARE(answer.headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Lets the spy on completed keep the credentials in a QVariant, from which
        // value<CloudCredentials>() takes them back.
        qRegisterMetaType<CloudCredentials>();
    }

    void cleanup()
    {
        // Runs after each data row too, so no row inherits a listener or a half-finished sign-in
        // from the one before.
        auth.reset();
    }

    void startRefusesBadClientIds_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::newRow("empty") << "";
        QTest::newRow("257 characters") << QString(257, 'a');
        QTest::newRow("dot") << "abc.def";
        // In a regular expression "$" also matches before a final newline, so a pattern check
        // ending that way would let this one through. It has to be refused.
        QTest::newRow("trailing newline") << "abc\n";
    }

    void startRefusesBadClientIds()
    {
        QFETCH(QString, clientId);
        makeAuth();
        auth->start(clientId);
        QCOMPARE(failures->size(), 1);
        QCOMPARE(failures->first().first().toString(),
                 QString("Die pCloud-Anbindung ist in dieser Programmversion noch nicht eingerichtet."));
        QVERIFY(!auth->isActive());
        QVERIFY(urls->isEmpty());
        // A refused client id must not even open the port, so a connection attempt finds nobody
        // listening.
        QVERIFY(!BrowserConnection(port).connected);
    }

    void authorizationUrl()
    {
        startListening();
        QVERIFY(auth->isActive());
        const QUrl url = urls->first().first().toUrl();
        QCOMPARE(url.scheme(), QString("https"));
        QCOMPARE(url.host(), QString("my.pcloud.com"));
        QCOMPARE(url.path(), QString("/oauth2/authorize"));
        // Fully decoded, so the redirect URI can be compared as plain text. The order of the four
        // items is checked as well, by index.
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0], qMakePair(QString("client_id"), QString("AbC123xyz_-")));
        QCOMPARE(items[1], qMakePair(QString("response_type"), QString("token")));
        QCOMPARE(items[2], qMakePair(QString("redirect_uri"), QString("http://127.0.0.1:%1/callback").arg(port)));
        QCOMPARE(items[3].first, QString("state"));
        // 64 lower-case hex digits, which is 32 bytes or 256 bits.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(items[3].second).hasMatch());

        // A second start while listening changes nothing.
        auth->start("AbC123xyz_-");
        QCOMPARE(urls->size(), 1);
        QCOMPARE(signalCount(), 0);

        // A second sign-in gets another state.
        auth->finish(nullptr);
        auth->start("AbC123xyz_-");
        // The spy counts across both sign-ins of the same object, hence two URLs. The member state
        // still holds the first value, which the next line compares with the new one.
        QCOMPARE(urls->size(), 2);
        QVERIFY(QUrlQuery(urls->last().first().toUrl()).queryItemValue("state") != state);
    }

    void takenPortFailsAtOnce()
    {
        makeAuth();
        QTcpServer other;
        // The port has to be taken between makeAuth, which picks the number, and start(), which
        // tries to listen on it.
        QVERIFY(other.listen(QHostAddress::LocalHost, port));
        auth->start("client");
        QCOMPARE(failures->size(), 1);
        QCOMPARE(failures->first().first().toString(),
                 QString("Die lokale pCloud-Anmeldung konnte nicht gestartet werden. "
                         "Bitte andere Anmeldefenster schließen und erneut versuchen."));
        QVERIFY(!auth->isActive());
        QVERIFY(urls->isEmpty());
    }

    void onlyLoopbackCanConnect()
    {
        startListening();
        const QHostAddress outside = test::outsideAddress();
        if (outside.isNull())
            QSKIP("this machine has no address besides loopback");
        // A listener bound to all interfaces would accept this connection; one bound to loopback
        // does not.
        QVERIFY(!BrowserConnection(port, outside).connected);
    }

    void callbackPage()
    {
        startListening();
        const QByteArray request = "GET /callback HTTP/1.1\r\n" + host() + "Accept: text/html\r\n\r\n";
        BrowserConnection connection(port);
        // The first 20 bytes are "GET /callback HTTP/1", so the cut falls inside the version. The
        // server has to keep them and wait, neither answering nor refusing, until the rest
        // arrives.
        connection.send(request.left(20));
        QVERIFY(connection.silentFor(50));
        connection.send(request.mid(20));
        const BrowserAnswer first = connection.answer();
        QCOMPARE(first.status, 200);
        QCOMPARE(first.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(first.headers.value("cache-control"), QByteArray("no-store"));
        QCOMPARE(first.headers.value("referrer-policy"), QByteArray("no-referrer"));
        QCOMPARE(first.headers.value("x-frame-options"), QByteArray("DENY"));
        QCOMPARE(first.headers.value("x-content-type-options"), QByteArray("nosniff"));
        // The length counts bytes, not characters: the page contains "…", which takes three bytes
        // in UTF-8.
        QCOMPARE(first.headers.value("content-length").toInt(), first.body.size());
        // The nonce is fished out of the page and must reappear in the policy header, since the
        // browser runs the inline script only if the two agree.
        const QRegularExpression noncePattern("<script nonce=\"([0-9a-f]{64})\">");
        const QString nonce = noncePattern.match(QString::fromUtf8(first.body)).captured(1);
        QVERIFY(!nonce.isEmpty());
        // Everything is forbidden by default; the page gets back just its own script and, through
        // connect-src 'self', the fetch to /complete.
        QCOMPARE(first.headers.value("content-security-policy"),
                 "default-src 'none'; script-src 'nonce-" + nonce.toLatin1()
                     + "'; connect-src 'self'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'");
        QVERIFY(first.body.startsWith("<!doctype html><html><meta charset=\"utf-8\"><title>Glimmora</title>"));
        QVERIFY(first.body.contains("textContent=\"Anmeldung wird abgeschlossen …\";"));
        // With response_type=token the answer arrives in the URL fragment, which browsers do not
        // send to the server. The page therefore has to post it itself, and replaceState takes it
        // out of the address and the history entry.
        QVERIFY(first.body.contains("history.replaceState(null,'','/callback')"));
        QVERIFY(first.body.contains("fetch('/complete',{method:'POST'"));
        QVERIFY(first.body.contains("credentials:'omit',cache:'no-store'"));
        QVERIFY(first.body.endsWith("</script></body></html>"));

        const BrowserAnswer second = browse(port, request);
        QCOMPARE(second.status, 200);
        // Each delivery of the page carries a fresh nonce, and delivering it neither ends the
        // sign-in nor emits anything.
        QVERIFY(noncePattern.match(QString::fromUtf8(second.body)).captured(1) != nonce);
        QVERIFY(auth->isActive());
        QCOMPARE(signalCount(), 0);
    }

    void rejectedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        // The port is not known when the rows are built. %1 marks its place, and rejectedRequests
        // fills in every occurrence once the listener runs.
        const QByteArray h = "Host: 127.0.0.1:%1\r\n";
        QTest::newRow("localhost host") << QByteArray("GET /callback HTTP/1.1\r\nHost: localhost:%1\r\n\r\n");
        QTest::newRow("no host") << QByteArray("GET /callback HTTP/1.1\r\nAccept: */*\r\n\r\n");
        QTest::newRow("HTTP/1.0") << QByteArray("GET /callback HTTP/1.0\r\n" + h + "\r\n");
        // Header names are compared without case, so "HOST" counts as a second "Host" although
        // both carry the same value.
        QTest::newRow("repeated header") << QByteArray("GET /callback HTTP/1.1\r\n" + h + "HOST: 127.0.0.1:%1\r\n\r\n");
        QTest::newRow("transfer encoding") << QByteArray("GET /callback HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n");
        QTest::newRow("query string") << QByteArray("GET /callback?x=1 HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("content length 5") << QByteArray("GET /callback HTTP/1.1\r\n" + h + "Content-Length: 5\r\n\r\n");
        // A GET has no body here, so even a single byte after the blank line spoils the request.
        QTest::newRow("byte after blank line") << QByteArray("GET /callback HTTP/1.1\r\n" + h + "\r\nx");
        QTest::newRow("root") << QByteArray("GET / HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("nameless header") << QByteArray("GET /callback HTTP/1.1\r\n" + h + ": x\r\n\r\n");
        QTest::newRow("four parts") << QByteArray("GET /callback HTTP/1.1 x\r\n" + h + "\r\n");
        // This header never ends, so the refusal has to come from its size and not from a finished
        // request. The padding alone is 16400 bytes, 16 more than 16 KiB.
        QTest::newRow("too large") << QByteArray("GET /callback HTTP/1.1\r\n" + h + "X-Pad: " + QByteArray(16400, 'p'));
        QTest::newRow("complete without origin") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=b");
        QTest::newRow("complete origin localhost") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Origin: http://localhost:%1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=b");
        QTest::newRow("complete text/plain") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Origin: http://127.0.0.1:%1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\na=b");
        QTest::newRow("complete length 0") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Origin: http://127.0.0.1:%1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n");
        // A lenient number parser reads "+3" as 3, which would even fit the body. Only plain
        // digits may pass.
        QTest::newRow("complete length sign") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Origin: http://127.0.0.1:%1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: +3\r\n\r\na=b");
        // Four body bytes follow where three were announced; the surplus must lead to a refusal
        // and not be cut off.
        QTest::newRow("complete more than announced") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Origin: http://127.0.0.1:%1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=bc");
        QTest::newRow("complete repeated key") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Origin: http://127.0.0.1:%1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=b&a=c");
        QTest::newRow("complete wrong state") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Origin: http://127.0.0.1:%1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\nstate=x");
        QTest::newRow("complete without state") << QByteArray("POST /complete HTTP/1.1\r\n" + h
            + "Origin: http://127.0.0.1:%1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 18\r\n\r\nerror=access_denied");
        QTest::newRow("GET complete") << QByteArray("GET /complete HTTP/1.1\r\n" + h + "\r\n");
    }

    void rejectedRequests()
    {
        QFETCH(QByteArray, request);
        startListening();
        // Latin-1 maps each byte to one character and back, so the detour through QString for
        // arg() leaves the rest of the request unchanged.
        expectRejected(browse(port, QString::fromLatin1(request).arg(port).toLatin1()));
        // A refused request must not use up the sign-in, or any stray local connection could end
        // it.
        QVERIFY(auth->isActive());
        QCOMPARE(signalCount(), 0);
        // The sign-in still completes afterwards.
        const BrowserAnswer done = browse(port, form(goodFields()));
        QCOMPARE(done.status, 200);
        QCOMPARE(completions->size(), 1);
    }

    void completionInPieces()
    {
        startListening();
        const QByteArray request = form(goodFields());
        BrowserConnection connection(port);
        // Adding 4 steps over the blank line's CR LF CR LF, so head is the offset of the first
        // body byte.
        const qsizetype head = request.indexOf("\r\n\r\n") + 4;
        connection.send(request.left(head));
        QVERIFY(connection.silentFor(50));
        // Ten bytes are "access_tok", in the middle of the first key. The server must wait for the
        // announced length and not try to read what it has.
        connection.send(request.mid(head, 10));
        QVERIFY(connection.silentFor(50));
        connection.send(request.mid(head + 10));
        const BrowserAnswer answer = connection.answer();
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("Anmeldung uebergeben. Bitte zu Glimmora zurueckkehren."));
        QCOMPARE(completions->size(), 1);
        const CloudCredentials credentials = completions->first().first().value<CloudCredentials>();
        QCOMPARE(credentials.accessToken, QByteArray("t0ken-XYZ.123"));
        QCOMPARE(credentials.apiHost, QString("eapi.pcloud.com"));
        QVERIFY(!auth->isActive());
        // The listener closes with the completion, so the port takes no second one.
        QVERIFY(!BrowserConnection(port).connected);
        QCOMPARE(signalCount(), 1);
    }

    void wrongStateThenRightState()
    {
        startListening();
        QByteArray wrong = goodFields();
        // 64 times "a" has the length and alphabet of a real state, so a check of the form alone
        // would accept it. Only the comparison with the issued value can refuse it.
        wrong.replace(state.toLatin1(), QByteArray(64, 'a'));
        expectRejected(browse(port, form(wrong)));
        QCOMPARE(signalCount(), 0);
        QCOMPARE(browse(port, form(goodFields())).status, 200);
        QCOMPARE(completions->size(), 1);
    }

    void errorForms_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("cancel");
        // A user who declines at pCloud ends the sign-in as cancelled; any other error code counts
        // as a failure with a message.
        QTest::newRow("access denied") << QByteArray("access_denied") << true;
        QTest::newRow("other") << QByteArray("server_error") << false;
    }

    void errorForms()
    {
        QFETCH(QByteArray, error);
        QFETCH(bool, cancel);
        startListening();
        // An error form needs the right state as well. The answer is 400 as for a refused request,
        // but with another text, and this time the sign-in is over.
        const BrowserAnswer answer = browse(port, form("error=" + error + "&state=" + state.toLatin1()));
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.body, QByteArray("Anmeldung nicht abgeschlossen. Bitte zu Glimmora zurueckkehren."));
        QCOMPARE(cancels->size(), cancel ? 1 : 0);
        QCOMPARE(failures->size(), cancel ? 0 : 1);
        if (!cancel)
            QCOMPARE(failures->first().first().toString(),
                     QString("pCloud hat die Anmeldung nicht bestätigt. Bitte erneut versuchen."));
        QVERIFY(!auth->isActive());
    }

    void invalidCredentials_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("Bearer") << QByteArray("token_type=bearer") << QByteArray("token_type=Bearer");
        // One byte more than the 8192 that acceptedEdges gets through.
        QTest::newRow("token of 8193") << QByteArray("t0ken-XYZ.123") << QByteArray(8193, 't');
        QTest::newRow("token with space") << QByteArray("t0ken-XYZ.123") << QByteArray("t0ken%20XYZ");
        // The location id stays 2, so each value is valid by itself and only the pair is wrong.
        QTest::newRow("US host with EU location") << QByteArray("hostname=eapi.pcloud.com") << QByteArray("hostname=api.pcloud.com");
        QTest::newRow("other host") << QByteArray("hostname=eapi.pcloud.com") << QByteArray("hostname=api.example.org");
        // The "&" goes with the field, so the form stays well formed and only lacks its token.
        QTest::newRow("no token") << QByteArray("access_token=t0ken-XYZ.123&") << QByteArray();
    }

    void invalidCredentials()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        startListening();
        // The fields are altered before form() counts them, so the request itself is correct and
        // only the credentials are refused. As the state matches, this ends the sign-in as failed,
        // unlike a wrong state.
        const BrowserAnswer answer = browse(port, form(goodFields().replace(from, to)));
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.body, QByteArray("Anmeldung nicht abgeschlossen. Bitte zu Glimmora zurueckkehren."));
        QCOMPARE(failures->size(), 1);
        QCOMPARE(failures->first().first().toString(), QString("pCloud hat keine gültigen Anmeldedaten zurückgegeben."));
        QVERIFY(completions->isEmpty());
    }

    void acceptedEdges()
    {
        startListening();
        // "~" is 0x7e, the last printable ASCII character, and needs no percent-encoding in a
        // form, so 8192 of them arrive as 8192 bytes.
        QByteArray fields = goodFields(QByteArray(8192, '~'));
        fields.replace("locationid=2&hostname=eapi.pcloud.com", "locationid=1&hostname=api.pcloud.com");
        QCOMPARE(browse(port, form(fields)).status, 200);
        QCOMPARE(completions->size(), 1);
        QCOMPARE(completions->first().first().value<CloudCredentials>().apiHost, QString("api.pcloud.com"));
    }

    void ninthConnectionIsAborted()
    {
        startListening();
        std::vector<std::unique_ptr<BrowserConnection>> open;
        for (int i = 0; i < 8; ++i)
            open.push_back(std::make_unique<BrowserConnection>(port));
        // Lets the event loop accept all eight before the ninth arrives; otherwise the order in
        // which they are counted would be open.
        QTest::qWait(50);
        BrowserConnection ninth(port);
        const BrowserAnswer answer = ninth.answer();
        QVERIFY(answer.closed);
        // Status 0 with no bytes at all: the surplus connection is dropped without an HTTP answer,
        // and the eight older ones stay open.
        QCOMPARE(answer.status, 0);
        QVERIFY(answer.raw.isEmpty());
        for (auto& connection : open)
            QCOMPARE(connection->socket.state(), QAbstractSocket::ConnectedState);
        // Once the sign-in ends every waiting connection goes too.
        QCOMPARE(browse(port, form(goodFields())).status, 0); // the ninth slot is still taken
        auth->finish(nullptr);
        QTest::qWait(50);
        for (auto& connection : open)
            QCOMPARE(connection->socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(signalCount(), 0);
    }

    void deadline()
    {
        makeAuth(200);
        auth->start("client");
        QVERIFY(failures->wait(2000));
        // The extra 100 ms would show a deadline that fires a second time after the first failure.
        QTest::qWait(100);
        QCOMPARE(failures->size(), 1);
        QCOMPARE(failures->first().first().toString(),
                 QString("Die pCloud-Anmeldung hat zu lange gedauert. Bitte erneut verbinden."));
        QVERIFY(!auth->isActive());
        QVERIFY(!BrowserConnection(port).connected);
    }

    void ownerAbandonsWithoutSignal()
    {
        startListening();
        BrowserConnection waiting(port);
        QTest::qWait(20);
        auth->finish(nullptr);
        // A connection that never sent a request must be closed too when the owner gives up, and
        // no signal may tell the owner what it already knows.
        QVERIFY(waiting.answer().closed);
        QVERIFY(!BrowserConnection(port).connected);
        QCOMPARE(signalCount(), 0);
    }
};

GLIMMORA_TEST_MAIN(PCloudAuthTest)
#include "tst_pcloudauth.moc"
