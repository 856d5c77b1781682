#include "share/gmailauth.h"

#include "share/connectorrequest.h"
#include "share/secrets.h"
#include "share/sharehosts.h"
#include "share/sharelog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cmath>

namespace glimmora {

namespace {

// isToken() applies this limit to the authorization code as well as to both tokens.
constexpr qsizetype longestToken = 16384;
constexpr qsizetype responseCap = 65536;
constexpr int longestTransferMs = 30000;

// Base64url without padding keeps the value within letters, digits, "-" and "_", so it fits a
// query item, a PKCE verifier and a script nonce unchanged.
QString randomValue()
{
    return QString::fromLatin1(
        secureRandomBytes().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool clientValid(const QString& id)
{
    // The suffix is escaped so that its characters match literally, and "\z" is stricter than "$",
    // which would also accept a trailing line break.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_-]{1,220}") + QRegularExpression::escape(sharehosts::googleClientIdSuffix)
        + QStringLiteral("\\z"));
    return pattern.match(id).hasMatch();
}

bool isToken(const QString& value)
{
    return !value.isEmpty() && value.size() <= longestToken && isTokenText(value);
}

QString draftsScope()
{
    return sharehosts::googleScopePrefix + QLatin1String("gmail.drafts.create");
}

QString emailScope()
{
    return sharehosts::googleScopePrefix + QLatin1String("userinfo.email");
}

// Overwrites the two secret fields first; the assignment then resets the rest, so expiresAt is 0
// again.
void wipeTokens(GmailTokens& tokens)
{
    wipeSecret(tokens.accessToken);
    wipeSecret(tokens.refreshToken);
    tokens = GmailTokens();
}

} // namespace

GmailAuth::GmailAuth(QNetworkAccessManager* network, QObject* parent, quint16 port, int timeoutMs)
    : QObject(parent)
    , m_network(network ? network : new QNetworkAccessManager(this))
    , m_server(this)
    , m_port(port)
    , m_timeoutMs(timeoutMs)
{
    m_timer.setSingleShot(true);
    // Connections are admitted only while a sign-in waits for its redirect: once a token or
    // profile request is running, m_reply is set and the browser has nothing more to deliver.
    m_server.setAdmission([this] { return m_isBusy && !m_reply; });
    m_server.setReader([this](QTcpSocket* socket) { readRequest(socket); });
    connect(&m_timer, &QTimer::timeout, this,
            [this] { fail(tr("Die Gmail-Anmeldung hat zu lange gedauert. Bitte erneut verbinden.")); });
    // The messages are the program's own texts: no code, token or secret.
    connect(this, &GmailAuth::failed, this,
            [](const QString& message) { qCWarning(shareLog) << "Gmail sign-in gave up:" << message; });
}

GmailAuth::GmailAuth(QObject* parent, quint16 port, int timeoutMs)
    : GmailAuth(nullptr, parent, port, timeoutMs)
{
}

// finish() emits nothing, so destroying the object in mid-attempt reports no outcome. The client
// secret needs its own wipe because finish() leaves it in place for later attempts.
GmailAuth::~GmailAuth()
{
    finish();
    wipeSecret(m_clientSecret);
}

void GmailAuth::setClientSecret(const QString& secret)
{
    m_clientSecret = secret;
}

bool GmailAuth::busy() const
{
    return m_isBusy;
}

QString GmailAuth::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/callback").arg(m_boundPort ? m_boundPort : m_port);
}

// Refusals before m_isBusy is set emit failed() directly, because fail() does nothing while the
// object is idle.
void GmailAuth::start(const QString& id)
{
    if (m_isBusy)
        return;
    if (!clientValid(id)) {
        Q_EMIT failed(tr("Die direkte Gmail-Anbindung ist in dieser Programmversion noch nicht eingerichtet."));
        return;
    }
    // Listening comes before the URL is built, since the redirect URI needs the port that was
    // actually bound.
    if (!m_server.listen(m_port)) {
        Q_EMIT failed(tr("Die lokale Gmail-Anmeldung konnte nicht gestartet werden. Bitte erneut versuchen."));
        return;
    }
    m_isBusy = true;
    m_clientId = id;
    m_state = randomValue();
    m_verifier = randomValue();
    m_boundPort = m_server.port();
    // Started once and not restarted later, so this one limit covers the browser consent, the
    // token exchange and the profile request together. The default of 180000 ms leaves three
    // minutes for all of it.
    m_timer.start(m_timeoutMs);

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(sharehosts::googleAccounts);
    url.setPath(QStringLiteral("/o/oauth2/v2/auth"));
    // Only the hash of the verifier goes through the browser; the verifier itself follows with the
    // code, which proves that both requests come from the same program. The 32 hash bytes become
    // 43 characters once the padding is dropped.
    const QByteArray challenge = QCryptographicHash::hash(m_verifier.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), m_clientId);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri());
    query.addQueryItem(QStringLiteral("state"), m_state);
    query.addQueryItem(QStringLiteral("scope"), draftsScope() + u' ' + emailScope());
    // Offline access asks for a refresh token, and the forced consent makes Google issue one even
    // if the account has agreed before. Without it completeResponse() would refuse the sign-in.
    query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent select_account"));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    url.setQuery(query);
    // Emitted last, when the attempt is fully set up, so a slot may call cancel() straight away.
    Q_EMIT authorizationUrl(url);
}

void GmailAuth::refresh(const QString& id, const GmailTokens& stored)
{
    if (m_isBusy)
        return;
    // A refresh token is valid only for the client it was issued to, so tokens stored under
    // another client id are refused without asking Google.
    if (!clientValid(id) || id != stored.clientId || !isToken(stored.refreshToken)) {
        Q_EMIT failed(tr("Die gespeicherte Gmail-Anmeldung kann nicht erneuert werden. Bitte erneut verbinden."));
        return;
    }
    m_isBusy = true;
    m_clientId = id;
    // Kept as a member because Google's answer may leave out the refresh token; completeResponse()
    // then carries this one over.
    m_refreshToken = stored.refreshToken;
    m_refreshToken.detach();
    m_timer.start(m_timeoutMs);
    requestToken({{QStringLiteral("client_id"), m_clientId},
                  {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                  {QStringLiteral("refresh_token"), m_refreshToken}});
}

void GmailAuth::cancel()
{
    if (!m_isBusy)
        return;
    finish();
    Q_EMIT cancelled();
}

// Answers one browser connection. A request that fails a check gets a 400 page but leaves the
// sign-in running, so a stray request cannot end it and the real redirect can still arrive.
void GmailAuth::readRequest(QTcpSocket* socket)
{
    if (!m_isBusy || m_reply || loopbackHandled(socket))
        return;
    LoopbackRequest request;
    switch (readLoopbackRequest(socket, &request)) {
    case LoopbackRead::Incomplete:
        return;
    case LoopbackRead::Rejected:
        respond(socket, false);
        return;
    case LoopbackRead::Complete:
        break;
    }
    // The Host header must equal this text exactly: "localhost:50123" is refused even though it
    // reaches the same listener.
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(m_boundPort);
    const auto& headers = request.headers;
    const bool originOk = !headers.contains("origin") || headers.value("origin") == "https://" + QByteArray(sharehosts::googleAccounts.data())
                          || headers.value("origin") == "http://" + authority;
    // The redirect is a plain GET without a body, so the buffer must end with the four bytes of
    // the blank line that closes the headers.
    if (request.method != "GET" || request.buffer.size() != request.headLength + 4
        || headers.value("host") != authority || headers.contains("transfer-encoding")
        || (headers.contains("content-length") && headers.value("content-length") != "0") || !originOk) {
        respond(socket, false);
        return;
    }
    const QUrl target = QUrl::fromEncoded(request.target, QUrl::StrictMode);
    // Only an origin-form target passes. A scheme or a host, as in "//host/callback", is refused
    // although the path would match.
    if (!target.isValid() || !target.isRelative() || target.hasFragment() || !target.host().isEmpty()
        || target.path(QUrl::FullyDecoded) != QLatin1String("/callback")) {
        respond(socket, false);
        return;
    }
    QMap<QString, QString> items;
    auto pairs = QUrlQuery(target).queryItems(QUrl::FullyDecoded);
    for (auto& [key, value] : pairs) {
        // A repeated key is refused rather than resolved: in "state=a&state=b" the check below
        // could otherwise test a different value from the one meant.
        if (items.contains(key)) {
            respond(socket, false);
            return;
        }
        items.insert(key, std::move(value));
    }
    pairs.clear();
    // Checked before "error" and "code" are looked at, so only an answer to this very attempt can
    // end or advance it.
    if (!items.contains(QStringLiteral("state")) || items.value(QStringLiteral("state")) != m_state) {
        respond(socket, false);
        return;
    }
    if (items.contains(QStringLiteral("error"))) {
        // Declining on Google's page counts as the user's own choice and is reported like
        // cancel(); any other error is a failure.
        const bool denied = items.value(QStringLiteral("error")) == QLatin1String("access_denied");
        respond(socket, false);
        closeListener(socket);
        finish();
        if (denied)
            Q_EMIT cancelled();
        else
            Q_EMIT failed(tr("Google hat die Gmail-Anmeldung nicht bestätigt. Bitte erneut versuchen."));
        return;
    }
    QString code = items.take(QStringLiteral("code"));
    if (!isToken(code)) {
        wipeSecret(code);
        respond(socket, false);
        return;
    }
    respond(socket, true);
    // The code is in hand, so no further connection is wanted; only this socket is kept, for its
    // answer. m_boundPort survives the closing, as redirectUri() below needs it.
    closeListener(socket);
    QList<QPair<QString, QString>> form{{QStringLiteral("client_id"), m_clientId},
                                        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                        {QStringLiteral("redirect_uri"), redirectUri()},
                                        {QStringLiteral("code"), code},
                                        {QStringLiteral("code_verifier"), m_verifier}};
    requestToken(form);
    // requestToken() has already encoded the values into the request body, so the copies here can
    // go.
    for (auto& item : form)
        wipeSecret(item.second);
    wipeSecret(code);
}

// Sends the page the browser shows after the redirect. Its script replaces the address with plain
// "/callback", which takes the code and state out of the address bar and the history entry.
void GmailAuth::respond(QTcpSocket* socket, bool accepted)
{
    const QByteArray nonce = randomValue().toLatin1();
    const QByteArray message = accepted ? "Anmeldung wird abgeschlossen. Bitte zu Glimmora zurueckkehren."
                                        : "Anmeldung nicht uebernommen. Bitte zu Glimmora zurueckkehren.";
    const QByteArray body = "<!doctype html><meta charset=\"utf-8\"><title>Glimmora</title><h1>Glimmora</h1><p>"
                            + message + "</p><script nonce=\"" + nonce
                            + "\">history.replaceState(null,'','/callback');</script>";
    // The policy blocks everything except the script carrying this nonce, which is drawn anew for
    // each response.
    const QByteArray policy = "Content-Security-Policy: default-src 'none'; script-src 'nonce-" + nonce
                              + "'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'\r\n";
    writeLoopbackResponse(socket, accepted ? 200 : 400, body, "text/html; charset=utf-8", policy);
}

void GmailAuth::closeListener(QTcpSocket* keep)
{
    m_server.close(keep);
}

QNetworkRequest GmailAuth::requestFor(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "Glimmora");
    applyConnectorPolicy(request);
    // Each request gets at most 30 s: the default of 180000 ms is cut to 30000, while a limit of
    // 5000 stays as it is.
    request.setTransferTimeout(std::min(m_timeoutMs, longestTransferMs));
    return request;
}

void GmailAuth::requestToken(const QList<QPair<QString, QString>>& form)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(sharehosts::googleToken);
    url.setPath(QStringLiteral("/token"));
    QNetworkRequest request = requestFor(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));

    QList<QPair<QString, QString>> items = form;
    // Index 1 puts the secret right behind client_id, so the form passed in must hold at least one
    // item.
    if (!m_clientSecret.isEmpty())
        items.insert(1, {QStringLiteral("client_secret"), m_clientSecret});
    QByteArray body;
    for (const auto& [key, value] : items) {
        if (!body.isEmpty())
            body += '&';
        // Both parts are percent-encoded because a raw "+" would be read as a space in form data
        // and a raw "&" would end the value; they become "%2B" and "%26".
        body += key.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding();
    }
    m_responseBuffer.clear();
    watchReply(m_network->post(request, body));
    wipeSecret(body);
}

void GmailAuth::watchReply(QNetworkReply* newReply)
{
    m_reply = newReply;
    // One byte above the cap is enough for readResponse() to notice an oversized answer, while Qt
    // buffers no more than that.
    newReply->setReadBufferSize(responseCap + 1);
    connect(newReply, &QNetworkReply::readyRead, this, [this, newReply] {
        // The comparison drops late signals of a reply that has since been replaced or discarded.
        if (newReply == m_reply)
            readResponse();
    });
    connect(newReply, &QNetworkReply::finished, this, [this, newReply] {
        if (newReply == m_reply)
            completeResponse();
    });
}

// Moves what has arrived into m_responseBuffer. False means there is nothing left to process:
// either no attempt is running or the cap was exceeded and fail() has already ended it.
bool GmailAuth::readResponse()
{
    if (!m_reply || !m_isBusy)
        return false;
    const qint64 available = m_reply->bytesAvailable();
    // Tests the total, not the chunk: with 60000 bytes collected, 5536 more are accepted and 5537
    // are not.
    if (available > responseCap - m_responseBuffer.size()) {
        fail(tr("Google hat eine ungültige Antwort zur Gmail-Anmeldung geliefert."));
        return false;
    }
    m_responseBuffer += m_reply->read(available);
    return true;
}

// Handles the end of both requests. The last chunk is read first, as finished() may come with
// bytes still waiting.
void GmailAuth::completeResponse()
{
    if (!readResponse())
        return;
    // Invalid JSON yields an empty object. With status 200 it gets past the error check but then
    // fails for want of a token or an address.
    QJsonObject object = QJsonDocument::fromJson(m_responseBuffer).object();
    wipeSecret(m_responseBuffer);
    const bool succeeded = m_reply->error() == QNetworkReply::NoError
                           && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200
                           && !object.contains(QLatin1String("error"));
    if (!succeeded) {
        if (object.value(QLatin1String("error")).toString() == QLatin1String("invalid_grant"))
            fail(tr("Die Gmail-Anmeldung ist abgelaufen oder wurde widerrufen. Bitte erneut verbinden."));
        else
            fail(tr("Die Gmail-Anmeldung konnte nicht abgeschlossen werden. Bitte Verbindung und Google-Freigabe prüfen."));
        return;
    }

    if (!m_profilePending) {
        QString access = object.value(QLatin1String("access_token")).toString();
        // A renewal without a new refresh token keeps the old one. In a first sign-in
        // m_refreshToken is empty, so a missing token fails isToken() below.
        QString renewal = object.contains(QLatin1String("refresh_token"))
                              ? object.value(QLatin1String("refresh_token")).toString()
                              : m_refreshToken;
        const QJsonValue expiresValue = object.value(QLatin1String("expires_in"));
        // Only a JSON number counts: the string "3600" becomes -1 and is refused below, as are
        // 3599.5 and anything beyond one day (86400 s).
        const double expiresIn = expiresValue.isDouble() ? expiresValue.toDouble() : -1;
        const QString type = object.value(QLatin1String("token_type")).toString();
        const bool hasScope = object.contains(QLatin1String("scope"));
        const QStringList scopes = object.value(QLatin1String("scope")).toString().split(u' ', Qt::SkipEmptyParts);
        object = QJsonObject();
        if (!isToken(access) || !isToken(renewal) || type.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0
            || !std::isfinite(expiresIn) || std::floor(expiresIn) != expiresIn || expiresIn < 1 || expiresIn > 86400) {
            wipeSecret(access);
            wipeSecret(renewal);
            fail(tr("Google hat keine vollständigen Gmail-Anmeldedaten zurückgegeben. Bitte erneut verbinden."));
            return;
        }
        // Google lets the user untick single permissions, so the granted list can be shorter than
        // the requested one. An answer without "scope" is accepted, since OAuth allows leaving it
        // out when everything was granted.
        if (hasScope && (!scopes.contains(draftsScope()) || !scopes.contains(emailScope()))) {
            wipeSecret(access);
            wipeSecret(renewal);
            fail(tr("Die Berechtigung für Gmail-Entwürfe wurde nicht erteilt. "
                    "Bitte erneut verbinden und diese Berechtigung auswählen."));
            return;
        }
        m_tokens = GmailTokens{std::move(access), std::move(renewal), m_clientId,
                               QDateTime::currentSecsSinceEpoch() + qint64(expiresIn), {}};
        // This runs inside the reply's own finished() signal, so the reply is detached and deleted
        // later instead of at once. The flag must be set before the profile request, or its answer
        // would be parsed as tokens.
        QNetworkReply* finished = m_reply;
        m_reply = nullptr;
        disconnect(finished, nullptr, this, nullptr);
        finished->deleteLater();
        m_profilePending = true;
        requestProfile();
        return;
    }

    static const QRegularExpression account(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\z"));
    const QString email = object.value(QLatin1String("email")).toString();
    // A missing value or one that is not a JSON boolean counts as unverified.
    const bool verified = object.value(QLatin1String("verified_email")).toBool(false);
    if (!verified || email.size() > 254 || !account.match(email).hasMatch()) {
        fail(tr("Das verbundene Gmail-Konto konnte nicht eindeutig bestimmt werden. Bitte erneut verbinden."));
        return;
    }
    // Copied first because finish() empties m_tokens; the copy is wiped once the directly
    // connected slots have run.
    GmailTokens result = m_tokens;
    result.emailAddress = email;
    finish();
    Q_EMIT completed(result);
    wipeTokens(result);
}

void GmailAuth::requestProfile()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(sharehosts::googleApis);
    url.setPath(QStringLiteral("/oauth2/v2/userinfo"));
    QNetworkRequest request = requestFor(url);
    request.setRawHeader("Authorization", "Bearer " + m_tokens.accessToken.toLatin1());
    m_responseBuffer.clear();
    watchReply(m_network->get(request));
}

// The busy check lets an attempt report failure only once, even if the timer and the network both
// give up.
void GmailAuth::fail(const QString& message)
{
    if (!m_isBusy)
        return;
    finish();
    Q_EMIT failed(message);
}

// Returns to idle without emitting anything, so each caller chooses its own signal. It is harmless
// when already idle, as in the destructor. The client secret is configuration, not attempt state,
// and stays.
void GmailAuth::finish()
{
    m_isBusy = false;
    m_timer.stop();
    closeListener(nullptr);
    discardReply(m_reply, this);
    wipeSecret(m_state);
    wipeSecret(m_verifier);
    wipeSecret(m_refreshToken);
    m_clientId.clear();
    wipeSecret(m_responseBuffer);
    m_profilePending = false;
    wipeTokens(m_tokens);
    m_boundPort = 0;
}

} // namespace glimmora

#include "moc_gmailauth.cpp"
