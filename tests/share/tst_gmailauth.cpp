// The Gmail sign-in: the loopback callback with its state and PKCE, the
// token exchange and address lookup against a loopback fake of Google, and
// the renewal with a refresh token.
#include "support/testsession.h"

#include "support/fakebrowser.h"
#include "support/fakehttp.h"
#include "share/gmailauth.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace glimmora;
using glimmora::test::BrowserAnswer;
using glimmora::test::BrowserConnection;
using glimmora::test::FakeHttpServer;
using glimmora::test::HttpRequest;
using glimmora::test::HttpResponse;

namespace {

// Has the shape that start() accepts: a name without dots in front of the Google suffix.
// unconfiguredClient_data breaks that shape in several ways.
const QString clientId = QStringLiteral("123-abc_DEF.apps.googleusercontent.com");
// Two scopes separated by one space. The authorization URL has to ask for both, and the default
// token answer grants both.
const QString scopes = QStringLiteral("https://www.googleapis.com/auth/gmail.drafts.create "
                                      "https://www.googleapis.com/auth/userinfo.email");

// Compact output matters to oversizedAnswer, which inserts text at index 1, directly behind the
// opening brace, and counts bytes exactly.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Splits before it decodes, so an encoded ampersand or equals sign inside a value stays part of
// that value. A repeated key keeps its last value and the map sorts its keys, so order and
// duplicates have to be checked on the raw body.
QMap<QString, QString> formFields(const QByteArray& body)
{
    QMap<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    return fields;
}

} // namespace

// Plays both partners of a sign-in against a real GmailAuth: the browser that returns to the
// loopback port, and Google's token and address endpoints. init() gives every data row a fresh
// fake server with good answers, and a test then changes those answers before it starts the
// sign-in. makeAuth() attaches the spies, startListening() reads port and state out of the
// authorization URL, and callback() builds requests from them. The outcome is read from the
// signals and from the requests that reached the fake.
class GmailAuthTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> google;
    // GmailAuth gets this as a raw pointer, so it has to outlive auth.
    std::unique_ptr<test::RedirectingNetworkManager> network;
    std::unique_ptr<GmailAuth> auth;
    // Replaced together with auth in makeAuth(), so their counts belong to the current object.
    std::unique_ptr<QSignalSpy> urls, completions, failures, cancels;
    // Read when a token request arrives, not when the server is built, so a test may change it
    // after init() and even between two requests.
    QJsonObject tokenAnswer;
    int tokenStatus = 200;
    QJsonObject profileAnswer;
    // Copied into the token response. deadlineDuringExchange sets it so that the time limit, not
    // an answer, ends the sign-in.
    bool tokenSilent = false;
    // Sent in place of tokenAnswer when it is not empty.
    QByteArray rawTokenBody;
    // Port and state are known only after start() has reported its URL. host(), callback() and
    // goodQuery() build on them and so must not be used earlier.
    quint16 port = 0;
    QString state;
    QUrl authorization;

    // The spies are attached before any start() or refresh(), because a refused input is reported
    // before those calls return and would otherwise be missed.
    void makeAuth(int timeoutMs = 180000)
    {
        auth = std::make_unique<GmailAuth>(network.get(), nullptr, 0, timeoutMs);
        urls = std::make_unique<QSignalSpy>(auth.get(), &GmailAuth::authorizationUrl);
        completions = std::make_unique<QSignalSpy>(auth.get(), &GmailAuth::completed);
        failures = std::make_unique<QSignalSpy>(auth.get(), &GmailAuth::failed);
        cancels = std::make_unique<QSignalSpy>(auth.get(), &GmailAuth::cancelled);
    }

    // Relies on start() emitting the authorization URL before it returns, so no waiting is needed.
    // Afterwards the listener is open and the test can act as the browser.
    void startListening(int timeoutMs = 180000)
    {
        makeAuth(timeoutMs);
        auth->start(clientId);
        QCOMPARE(urls->size(), 1);
        authorization = urls->first().first().toUrl();
        // The redirect address is percent-encoded inside the outer URL. Without full decoding QUrl
        // could not split it and would find no port.
        const QUrl redirect(QUrlQuery(authorization).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        port = quint16(redirect.port());
        state = QUrlQuery(authorization).queryItemValue("state");
    }

    QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"; }

    // Whatever is passed as extra must be whole header lines, each with its own CRLF, because the
    // blank line that ends the header follows directly.
    QByteArray callback(const QByteArray& query, const QByteArray& extra = {}) const
    {
        return "GET /callback?" + query + " HTTP/1.1\r\n" + host() + extra + "\r\n";
    }

    // The code is sent encoded, 4%2F0Aabc-def, and has to arrive at the exchange as 4/0Aabc-def.
    // The scope parameter shows that a further key does not spoil the callback.
    QByteArray goodQuery() const
    {
        return "state=" + state.toLatin1() + "&code=4%2F0Aabc-def&scope=x";
    }

    // Counts all three ways a sign-in can end: 0 while it is still running, and 1 once it is over.
    // A 2 would mean that one attempt was reported twice.
    int signalCount() const { return completions->size() + failures->size() + cancels->size(); }

    // Gives a null string when nothing has failed, so a comparison with the expected message fails
    // cleanly instead of reading an empty spy.
    QString failure() const { return failures->isEmpty() ? QString() : failures->first().first().toString(); }

    // wait() only notices signals that arrive while it runs. If the signal came earlier, it
    // returns false after three seconds and the second condition still lets the result through.
    // The first recorded completion is returned, so a test that expects a second one must clear
    // the spy before. A timeout gives empty tokens.
    GmailTokens waitForTokens()
    {
        if (!completions->wait(3000) && completions->isEmpty())
            return {};
        return completions->first().first().value<GmailTokens>();
    }

    // Leaves out the address lookup, which reaches the same fake server. Callers use value(0),
    // which gives an empty request rather than a crash when none was sent.
    QList<HttpRequest> tokenRequests() const
    {
        QList<HttpRequest> result;
        for (const HttpRequest& r : google->requests) {
            if (r.target == "/token")
                result.append(r);
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The spies and the data tables carry GmailTokens inside a QVariant, which needs the type
        // to be registered.
        qRegisterMetaType<GmailTokens>();
    }

    // Runs before every data row, so a changed answer in one row cannot leak into the next.
    void init()
    {
        tokenAnswer = {{"access_token", "ya29.access-token"}, {"refresh_token", "1//refresh"},
                       {"expires_in", 3600}, {"token_type", "Bearer"}, {"scope", scopes}};
        profileAnswer = {{"email", "user.name+tag@example.org"}, {"verified_email", true}};
        tokenStatus = 200;
        tokenSilent = false;
        rawTokenBody.clear();
        // The handler captures this and looks at the members for each request, which is what lets
        // tests alter the answers later.
        google = std::make_unique<FakeHttpServer>([this](const HttpRequest& request) {
            if (request.target == "/token") {
                HttpResponse response(tokenStatus, rawTokenBody.isEmpty() ? json(tokenAnswer) : rawTokenBody);
                response.silent = tokenSilent;
                return response;
            }
            if (request.target == "/oauth2/v2/userinfo")
                return HttpResponse(200, json(profileAnswer));
            return HttpResponse(404, "{}");
        });
        network = std::make_unique<test::RedirectingNetworkManager>();
        // Both Google host names lead to the one fake server, and its handler tells the requests
        // apart by path. GmailAuth can thus keep its real addresses.
        network->route("oauth2.googleapis.com", google->port());
        network->route("www.googleapis.com", google->port());
    }

    // auth goes first because it uses the network manager it was handed, and the server goes last
    // because the manager's requests lead to it.
    void cleanup()
    {
        auth.reset();
        network.reset();
        google.reset();
    }

    // The third row shows that the suffix must end the id, and the fourth that the part before it
    // may not contain a dot.
    void unconfiguredClient_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("no suffix") << "123-abc";
        QTest::newRow("suffix then more") << clientId + ".evil";
        QTest::newRow("dot in name") << "1.2.apps.googleusercontent.com";
    }

    // The refusal comes before start() returns: no URL is offered and the object is free again at
    // once.
    void unconfiguredClient()
    {
        QFETCH(QString, id);
        makeAuth();
        auth->start(id);
        QCOMPARE(failure(), QString("Die direkte Gmail-Anbindung ist in dieser Programmversion noch nicht eingerichtet."));
        QVERIFY(!auth->busy());
        QVERIFY(urls->isEmpty());
    }

    // The null secret stands for a client without one, for which the form must leave the key out
    // altogether.
    void fullSignIn_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("public client") << QString();
        QTest::newRow("with client secret") << QString("GOCSPX-secret");
    }

    // Follows one sign-in from the authorization URL through the callback and the exchange to the
    // address lookup. Values from the first step are kept, because the redirect address must be
    // repeated in the exchange and the verifier sent there must match the challenge sent here.
    void fullSignIn()
    {
        QFETCH(QString, secret);
        makeAuth();
        auth->setClientSecret(secret);
        auth->start(clientId);
        QVERIFY(auth->busy());
        authorization = urls->first().first().toUrl();
        QCOMPARE(authorization.scheme(), QString("https"));
        QCOMPARE(authorization.host(), QString("accounts.google.com"));
        QCOMPARE(authorization.path(), QString("/o/oauth2/v2/auth"));
        // queryItems() keeps the order and any repeats, so the comparison below fixes the exact
        // list of parameters, not just their presence.
        const auto items = QUrlQuery(authorization).queryItems(QUrl::FullyDecoded);
        QStringList keys;
        for (const auto& item : items)
            keys.append(item.first);
        QCOMPARE(keys, (QStringList{"client_id", "response_type", "redirect_uri", "state", "scope", "access_type",
                                    "prompt", "code_challenge_method", "code_challenge"}));
        const QUrlQuery query(authorization);
        QCOMPARE(query.queryItemValue("client_id", QUrl::FullyDecoded), clientId);
        QCOMPARE(query.queryItemValue("response_type"), QString("code"));
        QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded), scopes);
        QCOMPARE(query.queryItemValue("access_type"), QString("offline"));
        QCOMPARE(query.queryItemValue("prompt", QUrl::FullyDecoded), QString("consent select_account"));
        QCOMPARE(query.queryItemValue("code_challenge_method"), QString("S256"));
        const QString redirect = query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        QVERIFY(redirect.startsWith("http://127.0.0.1:") && redirect.endsWith("/callback"));
        port = quint16(QUrl(redirect).port());
        QVERIFY(port > 0);
        state = query.queryItemValue("state");
        QCOMPARE(state.size(), 43);

        // The page is answered as soon as the callback is accepted. A status of 200 therefore says
        // nothing yet about the exchange, and the text only promises that the sign-in is being
        // completed.
        const BrowserAnswer page = test::browse(port, callback(goodQuery()));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("<p>Anmeldung wird abgeschlossen. Bitte zu Glimmora zurueckkehren.</p>"));
        QVERIFY(page.headers.value("content-security-policy").startsWith("default-src 'none'; script-src 'nonce-"));
        QCOMPARE(page.headers.value("cache-control"), QByteArray("no-store"));
        QVERIFY(!BrowserConnection(port).connected); // one callback, then the port is closed

        const GmailTokens tokens = waitForTokens();
        QCOMPARE(tokens.accessToken, QString("ya29.access-token"));
        QCOMPARE(tokens.refreshToken, QString("1//refresh"));
        QCOMPARE(tokens.clientId, clientId);
        QCOMPARE(tokens.emailAddress, QString("user.name+tag@example.org"));
        // expires_in is a span, while expiresAt is a point in time in epoch seconds. Two seconds
        // of tolerance cover the time between the answer and this check.
        QVERIFY(qAbs(tokens.expiresAt - (QDateTime::currentSecsSinceEpoch() + 3600)) <= 2);
        QVERIFY(!auth->busy());
        QCOMPARE(signalCount(), 1);

        const HttpRequest exchange = tokenRequests().value(0);
        QCOMPARE(exchange.method, QByteArray("POST"));
        QCOMPARE(exchange.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(exchange.headers.value("user-agent"), QByteArray("Glimmora"));
        QStringList formKeys;
        // Keys are taken from the raw body because formFields() would sort them.
        for (const QByteArray& pair : exchange.body.split('&'))
            formKeys.append(QString::fromLatin1(pair.left(pair.indexOf('='))));
        QStringList expected{"client_id", "grant_type", "redirect_uri", "code", "code_verifier"};
        // With a secret the key comes second, right after client_id.
        if (!secret.isEmpty())
            expected.insert(1, "client_secret");
        QCOMPARE(formKeys, expected);
        const auto fields = formFields(exchange.body);
        QCOMPARE(fields.value("grant_type"), QString("authorization_code"));
        QCOMPARE(fields.value("code"), QString("4/0Aabc-def"));
        QCOMPARE(fields.value("redirect_uri"), redirect);
        QCOMPARE(fields.value("client_secret"), secret);
        // Recomputes the S256 challenge from the verifier in the form: SHA-256, then base64url
        // without padding. Only a verifier that belongs to the earlier URL gives the same text.
        const QByteArray challenge = QCryptographicHash::hash(fields.value("code_verifier").toLatin1(),
                                                              QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(query.queryItemValue("code_challenge"), QString::fromLatin1(challenge));
        // Checked on the raw bytes, since the decoded fields would look the same if the slash had
        // been sent unencoded.
        QVERIFY(exchange.body.contains("code=4%2F0Aabc-def"));

        // The lookup comes last because it needs the access token that the exchange has just
        // returned.
        const HttpRequest profile = google->requests.last();
        QCOMPARE(profile.method, QByteArray("GET"));
        QCOMPARE(profile.target, QByteArray("/oauth2/v2/userinfo"));
        QCOMPARE(profile.headers.value("authorization"), QByteArray("Bearer ya29.access-token"));
        // Redirects must not be followed automatically, or a code or token could be carried on to
        // another address. Both requests of the sign-in are checked.
        for (const QNetworkRequest& sent : network->seen)
            QCOMPARE(sent.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                     int(QNetworkRequest::ManualRedirectPolicy));
    }

    // The rows are templates: %1 is the place for the port and %2 for the state. Neither exists
    // before the listener runs, so rejectedCallbacks fills them in.
    void rejectedCallbacks_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray h = "Host: 127.0.0.1:%1\r\n";
        const QByteArray q = "state=%2&code=abc";
        QTest::newRow("localhost host") << QByteArray("GET /callback?" + q + " HTTP/1.1\r\nHost: localhost:%1\r\n\r\n");
        QTest::newRow("no host") << QByteArray("GET /callback?" + q + " HTTP/1.1\r\n\r\n");
        QTest::newRow("POST") << QByteArray("POST /callback?" + q + " HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("HTTP/1.0") << QByteArray("GET /callback?" + q + " HTTP/1.0\r\n" + h + "\r\n");
        // The second header is written in lower case, so it counts as a repeat only if names are
        // compared without regard to case.
        QTest::newRow("repeated header") << QByteArray("GET /callback?" + q + " HTTP/1.1\r\n" + h + "host: 127.0.0.1:%1\r\n\r\n");
        QTest::newRow("transfer encoding") << QByteArray("GET /callback?" + q + " HTTP/1.1\r\n" + h + "Transfer-Encoding: x\r\n\r\n");
        // Announces a body that is not sent. The answer has to come from the header alone, without
        // waiting for five more bytes.
        QTest::newRow("content length 5") << QByteArray("GET /callback?" + q + " HTTP/1.1\r\n" + h + "Content-Length: 5\r\n\r\n");
        QTest::newRow("origin null") << QByteArray("GET /callback?" + q + " HTTP/1.1\r\n" + h + "Origin: null\r\n\r\n");
        QTest::newRow("trailing slash") << QByteArray("GET /callback/?" + q + " HTTP/1.1\r\n" + h + "\r\n");
        // A browser does not send the fragment of a URL, so a target that contains one is not a
        // normal callback.
        QTest::newRow("fragment") << QByteArray("GET /callback?" + q + "#x HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("absolute form") << QByteArray("GET http://127.0.0.1:%1/callback?" + q + " HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("authority form") << QByteArray("GET //127.0.0.1:%1/callback?" + q + " HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("repeated key") << QByteArray("GET /callback?" + q + "&code=def HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("byte after blank line") << QByteArray("GET /callback?" + q + " HTTP/1.1\r\n" + h + "\r\nx");
        QTest::newRow("wrong state") << QByteArray("GET /callback?state=nope&code=abc HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("no state") << QByteArray("GET /callback?code=abc HTTP/1.1\r\n" + h + "\r\n");
        // The %20 survives the two arg() calls. QString reads it as place marker 20, and each call
        // replaces only the lowest marker left, which is first %1 and then %2.
        QTest::newRow("code with space") << QByteArray("GET /callback?state=%2&code=a%20b HTTP/1.1\r\n" + h + "\r\n");
        QTest::newRow("no code") << QByteArray("GET /callback?state=%2 HTTP/1.1\r\n" + h + "\r\n");
        // The header is left without an end, so the refusal can only come from its size: the value
        // alone exceeds 16384 bytes.
        QTest::newRow("too large") << QByteArray("GET /callback?" + q + " HTTP/1.1\r\n" + h + "X: " + QByteArray(16390, 'x'));
    }

    // A bad request is answered but does not end the sign-in. Otherwise any local program could
    // break it off by sending nonsense to the port.
    void rejectedCallbacks()
    {
        QFETCH(QByteArray, request);
        startListening();
        // The lower marker is replaced first, so the port has to be passed before the state.
        const BrowserAnswer answer = test::browse(port, QString::fromLatin1(request).arg(port).arg(state).toLatin1());
        QCOMPARE(answer.status, 400);
        QVERIFY(answer.body.contains("<p>Anmeldung nicht uebernommen. Bitte zu Glimmora zurueckkehren.</p>"));
        QVERIFY(auth->busy());
        QCOMPARE(signalCount(), 0);
        QVERIFY(google->requests.isEmpty());
        // A later correct callback still signs in.
        QCOMPARE(test::browse(port, callback(goodQuery())).status, 200);
        QCOMPARE(waitForTokens().accessToken, QString("ya29.access-token"));
    }

    // The counterpart to the "origin null" row: an Origin header is allowed when it names Google's
    // account page. fullSignIn covers the callback without one.
    void acceptedOrigins()
    {
        startListening();
        QCOMPARE(test::browse(port, callback(goodQuery(), "Origin: https://accounts.google.com\r\n")).status, 200);
        QVERIFY(completions->wait(3000));
    }

    // Sends a bad request and a correct callback in one go. The correct one must not count, since
    // the connection is finished after its first request.
    void secondRequestOnOneConnectionIsIgnored()
    {
        startListening();
        BrowserConnection connection(port);
        connection.send("GET / HTTP/1.1\r\n" + host() + "\r\n" + callback(goodQuery()));
        const BrowserAnswer answer = connection.answer();
        QCOMPARE(answer.status, 400);
        // Counts status lines in the raw bytes, so a second answer behind the first would show up.
        QCOMPARE(answer.raw.count("HTTP/1.1 "), 1);
        // Gives a wrongly accepted second request time to reach the fake before the checks.
        QTest::qWait(50);
        QVERIFY(auth->busy());
        QVERIFY(google->requests.isEmpty());
    }

    void errorCallbacks_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("cancel");
        // The text is placed behind "error=", so this row also adds a code parameter. The error
        // has to win and the code must not be exchanged.
        QTest::newRow("denied with code") << QByteArray("access_denied&code=abc") << true;
        QTest::newRow("other") << QByteArray("server_error") << false;
    }

    // The status is 400 as for a rejected callback, but here the state is right, so Google's
    // answer counts: the sign-in ends and the port closes. A denial by the user is reported as a
    // cancel, other errors as a failure.
    void errorCallbacks()
    {
        QFETCH(QByteArray, error);
        QFETCH(bool, cancel);
        startListening();
        const BrowserAnswer answer = test::browse(port, callback("state=" + state.toLatin1() + "&error=" + error));
        QCOMPARE(answer.status, 400);
        QCOMPARE(cancels->size(), cancel ? 1 : 0);
        if (!cancel)
            QCOMPARE(failure(), QString("Google hat die Gmail-Anmeldung nicht bestätigt. Bitte erneut versuchen."));
        QVERIFY(!auth->busy());
        QVERIFY(!BrowserConnection(port).connected);
        QVERIFY(google->requests.isEmpty());
    }

    void tokenAnswers_data()
    {
        QTest::addColumn<QJsonObject>("change"); // keys to set; null removes
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // empty: success
        const QString incomplete = "Google hat keine vollständigen Gmail-Anmeldedaten zurückgegeben. Bitte erneut verbinden.";
        QTest::newRow("lower-case bearer") << QJsonObject{{"token_type", "bearer"}} << 200 << QString();
        // An answer without a scope counts as having granted what was asked for.
        QTest::newRow("no scope") << QJsonObject{{"scope", QJsonValue::Null}} << 200 << QString();
        // The lifetime must be a whole JSON number. The next rows set its limits: 0 is too small,
        // and 86401, one second more than a day, is too large.
        QTest::newRow("expires 3600.5") << QJsonObject{{"expires_in", 3600.5}} << 200 << incomplete;
        QTest::newRow("expires 0") << QJsonObject{{"expires_in", 0}} << 200 << incomplete;
        QTest::newRow("expires 86401") << QJsonObject{{"expires_in", 86401}} << 200 << incomplete;
        QTest::newRow("expires as text") << QJsonObject{{"expires_in", "3600"}} << 200 << incomplete;
        QTest::newRow("no refresh token") << QJsonObject{{"refresh_token", QJsonValue::Null}} << 200 << incomplete;
        QTest::newRow("mac token") << QJsonObject{{"token_type", "mac"}} << 200 << incomplete;
        QTest::newRow("token with space") << QJsonObject{{"access_token", "a b"}} << 200 << incomplete;
        // The address scope alone is not enough, and the message names the missing permission so
        // that the user can select it next time.
        QTest::newRow("only email scope") << QJsonObject{{"scope", "https://www.googleapis.com/auth/userinfo.email"}} << 200
            << "Die Berechtigung für Gmail-Entwürfe wurde nicht erteilt. Bitte erneut verbinden und diese Berechtigung auswählen.";
        QTest::newRow("invalid grant") << QJsonObject{{"error", "invalid_grant"}} << 400
            << "Die Gmail-Anmeldung ist abgelaufen oder wurde widerrufen. Bitte erneut verbinden.";
        // An error field counts even when the status claims success.
        QTest::newRow("error with 200") << QJsonObject{{"error", "invalid_client"}} << 200
            << "Die Gmail-Anmeldung konnte nicht abgeschlossen werden. Bitte Verbindung und Google-Freigabe prüfen.";
        QTest::newRow("http 500") << QJsonObject() << 500
            << "Die Gmail-Anmeldung konnte nicht abgeschlossen werden. Bitte Verbindung und Google-Freigabe prüfen.";
        // The body is the good default answer, so the status alone causes the failure: only 200 is
        // taken as success here, not any 2xx.
        QTest::newRow("http 201") << QJsonObject() << 201
            << "Die Gmail-Anmeldung konnte nicht abgeschlossen werden. Bitte Verbindung und Google-Freigabe prüfen.";
    }

    // Applies the row's change to the good answer from init(), so a row names just the keys that
    // differ. A key with null is removed, since sending null would be a different case from
    // leaving it out.
    void tokenAnswers()
    {
        QFETCH(QJsonObject, change);
        QFETCH(int, status);
        QFETCH(QString, message);
        for (auto it = change.begin(); it != change.end(); ++it) {
            if (it.value().isNull())
                tokenAnswer.remove(it.key());
            else
                tokenAnswer.insert(it.key(), it.value());
        }
        tokenStatus = status;
        startListening();
        // Even the failing rows get the 200 page, because the browser is answered before the
        // exchange is judged.
        QCOMPARE(test::browse(port, callback(goodQuery())).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(signalCount(), 1, 30000);
        if (message.isEmpty()) {
            QCOMPARE(completions->size(), 1);
        } else {
            QCOMPARE(failure(), message);
            QCOMPARE(google->requests.size(), 1); // no address lookup after a failed exchange
        }
        QVERIFY(!auth->busy());
    }

    // Pads a good answer to one byte over 65536. It stays valid JSON with status 200, so only its
    // size can be the reason for the refusal.
    void oversizedAnswer()
    {
        rawTokenBody = json(tokenAnswer);
        // The text around the padding takes 9 bytes, 7 before and 2 after. With n bytes to begin
        // with, the result is n + 9 + (65537 - n - 9) = 65537.
        rawTokenBody.insert(1, "\"pad\":\"" + QByteArray(65537 - rawTokenBody.size() - 9, 'x') + "\",");
        QCOMPARE(rawTokenBody.size(), 65537);
        startListening();
        test::browse(port, callback(goodQuery()));
        QTRY_COMPARE_WITH_TIMEOUT(failures->size(), 1, 30000);
        QCOMPARE(failure(), QString("Google hat eine ungültige Antwort zur Gmail-Anmeldung geliefert."));
    }

    void addressChecks_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("unverified") << QJsonObject{{"email", "a@example.org"}, {"verified_email", false}} << false;
        QTest::newRow("verified missing") << QJsonObject{{"email", "a@example.org"}} << false;
        QTest::newRow("no address") << QJsonObject{{"verified_email", true}} << false;
        QTest::newRow("no top level") << QJsonObject{{"email", "a@example"}, {"verified_email", true}} << false;
        // "@example.org" has 12 characters, so 243 + 12 = 255 is one too many, while 242 + 12 =
        // 254 in the next row is still accepted.
        QTest::newRow("255 characters") << QJsonObject{{"email", QString(QString(243, 'a') + "@example.org")}, {"verified_email", true}} << false;
        QTest::newRow("254 characters") << QJsonObject{{"email", QString(QString(242, 'a') + "@example.org")}, {"verified_email", true}} << true;
        // A trailing newline is easily let through by a pattern that ends in $, which may match
        // just before it.
        QTest::newRow("newline") << QJsonObject{{"email", "a@example.org\n"}, {"verified_email", true}} << false;
    }

    // The exchange succeeds in all rows, so the outcome depends on the address answer alone.
    // Without a usable, verified address the tokens are not handed out.
    void addressChecks()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(bool, accepted);
        profileAnswer = profile;
        startListening();
        test::browse(port, callback(goodQuery()));
        QTRY_COMPARE_WITH_TIMEOUT(signalCount(), 1, 30000);
        QCOMPARE(completions->size(), accepted ? 1 : 0);
        if (!accepted)
            QCOMPARE(failure(), QString("Das verbundene Gmail-Konto konnte nicht eindeutig bestimmt werden. Bitte erneut verbinden."));
    }

    // The token answer has no refresh token here, so the stored one must be carried over; losing
    // it would force a new sign-in next time. The address is looked up again and replaces the
    // stored one.
    void refreshRenewsWithoutBrowser()
    {
        tokenAnswer.remove("refresh_token");
        makeAuth();
        // The fields are access token, refresh token, client id, expiry and address. An expiry of
        // 1 lies long in the past.
        GmailTokens stored{"old-access", "1//kept", clientId, 1, "x@example.org"};
        auth->refresh(clientId, stored);
        QVERIFY(auth->busy());
        QVERIFY(urls->isEmpty());
        const GmailTokens renewed = waitForTokens();
        QCOMPARE(renewed.accessToken, QString("ya29.access-token"));
        QCOMPARE(renewed.refreshToken, QString("1//kept"));
        QCOMPARE(renewed.emailAddress, QString("user.name+tag@example.org"));
        const auto fields = formFields(tokenRequests().value(0).body);
        QCOMPARE(fields.value("grant_type"), QString("refresh_token"));
        QCOMPARE(fields.value("refresh_token"), QString("1//kept"));
        QCOMPARE(fields.value("client_id"), clientId);
        // Exactly these three fields: nothing from the browser flow, such as a redirect address or
        // verifier, may slip in.
        QCOMPARE(fields.size(), 3);

        // A renewal that brings a new refresh token takes it.
        tokenAnswer.insert("refresh_token", "1//new");
        // waitForTokens() returns the first completion on record, which would still be the one
        // from the first renewal.
        completions->clear();
        auth->refresh(clientId, stored);
        QCOMPARE(waitForTokens().refreshToken, QString("1//new"));
    }

    void refreshRefusesUnusableSignIn_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<GmailTokens>("tokens");
        // The stored client differs from the current one, and a refresh token belongs to the
        // client it was issued to.
        QTest::newRow("other client") << clientId << GmailTokens{"a", "r", "9-x.apps.googleusercontent.com", 1, "x@y.org"};
        // Both ids are the same here, so it is the form of the id that leads to the refusal, not a
        // mismatch.
        QTest::newRow("bad client") << QString("abc") << GmailTokens{"a", "r", "abc", 1, "x@y.org"};
        QTest::newRow("no refresh token") << clientId << GmailTokens{"a", "", clientId, 1, "x@y.org"};
        QTest::newRow("refresh token with space") << clientId << GmailTokens{"a", "r r", clientId, 1, "x@y.org"};
    }

    // The failure is there as soon as refresh() returns. The short wait afterwards would reveal a
    // request that was sent all the same.
    void refreshRefusesUnusableSignIn()
    {
        QFETCH(QString, id);
        QFETCH(GmailTokens, tokens);
        makeAuth();
        auth->refresh(id, tokens);
        QCOMPARE(failure(), QString("Die gespeicherte Gmail-Anmeldung kann nicht erneuert werden. Bitte erneut verbinden."));
        QVERIFY(!auth->busy());
        QTest::qWait(20);
        QVERIFY(google->requests.isEmpty());
    }

    // While a sign-in is running, further calls are dropped without any signal. The first URL
    // stays the only one, so its port and state remain valid for the browser.
    void busyIgnoresStartAndRefresh()
    {
        startListening();
        auth->start(clientId);
        auth->refresh(clientId, GmailTokens{"a", "r", clientId, 1, "x@y.org"});
        QCOMPARE(urls->size(), 1);
        QCOMPARE(signalCount(), 0);
        QTest::qWait(20);
        QVERIFY(google->requests.isEmpty());
    }

    // Cancelling with nothing running is silent, and so is a second cancel, so a caller need not
    // check busy() first.
    void cancel()
    {
        makeAuth();
        auth->cancel();
        QCOMPARE(signalCount(), 0);
        auth->start(clientId);
        port = quint16(QUrl(QUrlQuery(urls->first().first().toUrl()).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port());
        // Proves that the port was open before, so that the failed connection at the end really
        // shows it was closed by the cancel.
        QVERIFY(BrowserConnection(port).connected);
        auth->cancel();
        auth->cancel();
        QCOMPARE(cancels->size(), 1);
        QCOMPARE(signalCount(), 1);
        QVERIFY(!auth->busy());
        QVERIFY(!BrowserConnection(port).connected);
    }

    // The time limit covers the exchange as well, not just the wait for the browser: the callback
    // is accepted, then the token answer stays away until the 400 ms are over.
    void deadlineDuringExchange()
    {
        tokenSilent = true;
        startListening(400);
        QCOMPARE(test::browse(port, callback(goodQuery())).status, 200);
        QVERIFY(failures->wait(3000));
        // Leaves time for a late second signal, for instance from the request that was dropped at
        // the deadline.
        QTest::qWait(100);
        QCOMPARE(signalCount(), 1);
        QCOMPARE(failure(), QString("Die Gmail-Anmeldung hat zu lange gedauert. Bitte erneut verbinden."));
        QVERIFY(!auth->busy());
    }

    // Eight silent connections are held open at once; the ninth is closed without a single byte of
    // answer.
    void connectionLimits()
    {
        startListening();
        std::vector<std::unique_ptr<BrowserConnection>> open;
        for (int i = 0; i < 8; ++i)
            open.push_back(std::make_unique<BrowserConnection>(port));
        // Lets the listener take in the eight before the ninth arrives.
        QTest::qWait(50);
        BrowserConnection ninth(port);
        const BrowserAnswer answer = ninth.answer();
        QVERIFY(answer.closed);
        QVERIFY(answer.raw.isEmpty());
        // A machine without an address outside loopback gives null, and the check is skipped.
        // Otherwise the port must not be reachable through that address.
        const QHostAddress outside = test::outsideAddress();
        if (!outside.isNull())
            QVERIFY(!BrowserConnection(port, outside).connected);
    }
};

Q_DECLARE_METATYPE(glimmora::GmailTokens*)

GLIMMORA_TEST_MAIN(GmailAuthTest)
#include "tst_gmailauth.moc"
