/*
 * Runs one pCloud sign-in at a time: start() opens the listener, draws a random state value and
 * emits the address for the browser. The browser then fetches "/callback", whose script posts the
 * URL fragment to "/complete", where the form is checked and turned into credentials. A malformed
 * or foreign request is merely answered with 400 and the sign-in goes on. A provider error,
 * unusable credentials, success or the timeout ends it through finish(), before the outcome
 * signal, so a receiver already finds the object idle.
 */
#include "share/pcloudauth.h"

#include "share/secrets.h"
#include "share/sharehosts.h"
#include "share/sharelog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>

namespace glimmora {

namespace {

constexpr qsizetype longestToken = 8192;

QString randomValue()
{
    // 32 bytes become 64 hex digits, which need no escaping in a URL, a header or an HTML
    // attribute.
    return QString::fromLatin1(secureRandomBytes().toHex());
}

// A string literal for the page script that cannot end the script element.
QByteArray scriptText(const QString& text)
{
    // The text is wrapped in an array to get JSON's quoting, then the two brackets are cut off:
    // ["x"] becomes "x".
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    array = array.mid(1, array.size() - 2);
    array.replace("<", "\\u003c");
    return array;
}

const QByteArray plainText = "text/plain; charset=utf-8";

} // namespace

PCloudAuth::PCloudAuth(QObject* parent, quint16 port, int timeoutMs)
    : QObject(parent)
    , m_listener(this)
    , m_port(port)
    , m_timeoutMs(timeoutMs)
{
    m_timer.setSingleShot(true);
    // Connections are admitted only while a sign-in runs.
    m_listener.setAdmission([this] { return m_active; });
    m_listener.setReader([this](QTcpSocket* socket) { readRequest(socket); });
    connect(&m_timer, &QTimer::timeout, this, [this] {
        finish(nullptr);
        Q_EMIT failed(tr("Die pCloud-Anmeldung hat zu lange gedauert. Bitte erneut verbinden."));
    });
    // The messages are the program's own texts: no code, token or secret.
    connect(this, &PCloudAuth::failed, this,
            [](const QString& message) { qCWarning(shareLog) << "pCloud sign-in gave up:" << message; });
}

PCloudAuth::~PCloudAuth()
{
    finish(nullptr);
}

bool PCloudAuth::isActive() const
{
    return m_active;
}

void PCloudAuth::start(const QString& clientId)
{
    // A second start is ignored without a signal, so the state value already given to the browser
    // stays valid.
    if (m_active)
        return;
    // Ends in \z because $ would also match before a trailing line feed. An empty id fails here
    // too.
    static const QRegularExpression clientPattern(QStringLiteral("^[A-Za-z0-9_-]{1,256}\\z"));
    if (!clientPattern.match(clientId).hasMatch()) {
        Q_EMIT failed(tr("Die pCloud-Anbindung ist in dieser Programmversion noch nicht eingerichtet."));
        return;
    }
    if (!m_listener.listen(m_port)) {
        Q_EMIT failed(tr("Die lokale pCloud-Anmeldung konnte nicht gestartet werden. "
                         "Bitte andere Anmeldefenster schließen und erneut versuchen."));
        return;
    }
    // Differs from m_port when that is 0 and the system picks the port; the redirect address and
    // the Host check need the real one.
    m_boundPort = m_listener.port();
    m_state = randomValue();
    m_active = true;
    m_timer.start(m_timeoutMs);

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(sharehosts::pcloudWeb);
    url.setPath(QStringLiteral("/oauth2/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), clientId);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("token"));
    query.addQueryItem(QStringLiteral("redirect_uri"),
                       QUrl(QStringLiteral("http://127.0.0.1:%1/callback").arg(m_boundPort ? m_boundPort : m_port))
                           .toString());
    query.addQueryItem(QStringLiteral("state"), m_state);
    url.setQuery(query);
    // Emitted last, when listener, state and timer are ready for the browser's answer.
    Q_EMIT authorizationUrl(url);
}

QByteArray PCloudAuth::localAuthority() const
{
    return "127.0.0.1:" + QByteArray::number(m_boundPort);
}

void PCloudAuth::reject(QTcpSocket* socket)
{
    // Answers this socket only; m_active and m_state stay, so the real browser request can still
    // follow.
    writeLoopbackResponse(socket, 400, "Request rejected.", plainText);
}

void PCloudAuth::readRequest(QTcpSocket* socket)
{
    // Bytes that arrive after the answer are left unread.
    if (!m_active || loopbackHandled(socket))
        return;
    LoopbackRequest request;
    switch (readLoopbackRequest(socket, &request)) {
    case LoopbackRead::Incomplete:
        return;
    case LoopbackRead::Rejected:
        reject(socket);
        return;
    case LoopbackRead::Complete:
        break;
    }
    // A missing Host header yields an empty value and fails as well. Transfer-Encoding is refused
    // because the body's length is taken from Content-Length alone.
    if (request.headers.value("host") != localAuthority() || request.headers.contains("transfer-encoding")) {
        reject(socket);
        return;
    }
    // Targets are compared whole, so "/callback?x=1" is rejected.
    if (request.method == "GET" && request.target == "/callback")
        serveCallbackPage(socket, request);
    else if (request.method == "POST" && request.target == "/complete")
        completeSignIn(socket, request);
    else
        reject(socket);
}

void PCloudAuth::serveCallbackPage(QTcpSocket* socket, const LoopbackRequest& request)
{
    // The 4 bytes are the blank line's "\r\n\r\n"; anything beyond them would be a body, which
    // this GET must not have.
    if (request.buffer.size() != request.headLength + 4
        || (request.headers.contains("content-length") && request.headers.value("content-length") != "0")) {
        reject(socket);
        return;
    }
    // New for each page; the policy below lets only the script element with this value run.
    const QByteArray nonce = randomValue().toLatin1();
    const QByteArray working = scriptText(tr("Anmeldung wird abgeschlossen …"));
    const QByteArray nothing = scriptText(tr("Keine Anmeldedaten erhalten. Bitte in Glimmora erneut verbinden."));
    const QByteArray handedOver = scriptText(tr("Anmeldung an Glimmora übergeben. Sie können zu Glimmora zurückkehren."));
    const QByteArray refused = scriptText(tr("Anmeldung konnte nicht übernommen werden. Bitte in Glimmora erneut verbinden."));
    const QByteArray gone = scriptText(tr("Glimmora ist nicht mehr erreichbar. Bitte dort erneut verbinden."));

    // The script takes the fragment without its '#', then removes it from the address bar and the
    // history entry before posting it. The status text follows r.ok, which is true for the 200 of
    // completeSignIn and false for its 400.
    const QByteArray body =
        "<!doctype html><html><meta charset=\"utf-8\"><title>Glimmora</title><body><h1>Glimmora</h1>"
        "<p id=\"status\"></p><script nonce=\"" + nonce + "\">"
        "document.getElementById('status').textContent=" + working + ";"
        "const value=location.hash.slice(1);history.replaceState(null,'','/callback');"
        "if(!value){document.getElementById('status').textContent=" + nothing + ";}"
        "else{fetch('/complete',{method:'POST',headers:{'Content-Type':'application/x-www-form-urlencoded'},"
        "body:value,credentials:'omit',cache:'no-store'}).then(r=>{document.getElementById('status')"
        ".textContent=r.ok?" + handedOver + ":" + refused + ";}).catch(()=>{document.getElementById('status')"
        ".textContent=" + gone + ";});}</script></body></html>";
    const QByteArray policy = "Content-Security-Policy: default-src 'none'; script-src 'nonce-" + nonce
                              + "'; connect-src 'self'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'\r\n";
    // The sign-in stays active: this connection closes, and the form arrives on a new one that has
    // to be admitted again.
    writeLoopbackResponse(socket, 200, body, "text/html; charset=utf-8", policy);
}

void PCloudAuth::completeSignIn(QTcpSocket* socket, const LoopbackRequest& request)
{
    // The form must come from the page served above, whose origin is this very address and port.
    // Parameters after the content type, such as a charset, are ignored.
    if (request.headers.value("origin") != "http://" + localAuthority()
        || request.headers.value("content-type").split(';').first().trimmed() != "application/x-www-form-urlencoded") {
        reject(socket);
        return;
    }
    bool numeric = false;
    const QByteArray lengthText = request.headers.value("content-length");
    const qint64 length = lengthText.toLongLong(&numeric);
    const bool digitsOnly = !lengthText.isEmpty()
                            && std::all_of(lengthText.begin(), lengthText.end(), [](char c) { return c >= '0' && c <= '9'; });
    // toLongLong() alone would accept a sign such as "+5", hence the digit check. The bound keeps
    // the whole request within the 16384 bytes of requestCap: with a head of 400 bytes, 15980 is
    // the longest body, as 400 + 4 + 15980 = 16384.
    if (!numeric || !digitsOnly || length < 1 || length > 16380 - request.headLength) {
        reject(socket);
        return;
    }
    const qint64 expected = request.headLength + 4 + length;
    // The rest of the body is still on its way; the next readyRead comes back here with the longer
    // buffer.
    if (request.buffer.size() < expected)
        return;
    if (request.buffer.size() > expected) {
        reject(socket);
        return;
    }

    QString form = QString::fromUtf8(request.buffer.mid(request.headLength + 4));
    QMap<QString, QString> fields;
    bool repeated = false;
    auto items = QUrlQuery(form).queryItems(QUrl::FullyDecoded);
    wipeSecret(form);
    for (auto& [key, value] : items) {
        // A repeated field is noted before insert() overwrites it, so that no form passes with two
        // values for one name.
        repeated = repeated || fields.contains(key);
        fields.insert(key, std::move(value));
    }
    items.clear();
    // Checked before the error field is looked at, so a form without this sign-in's state can
    // neither complete nor end it.
    if (repeated || !fields.contains(QStringLiteral("state")) || fields.value(QStringLiteral("state")) != m_state) {
        reject(socket);
        return;
    }

    const QByteArray notCompleted = "Anmeldung nicht abgeschlossen. Bitte zu Glimmora zurueckkehren.";
    if (fields.contains(QStringLiteral("error"))) {
        writeLoopbackResponse(socket, 400, notCompleted, plainText);
        // The answer is written first and its socket kept, so the browser still receives it while
        // the listener closes.
        finish(socket);
        // The OAuth code for a refused consent, reported as a cancellation and not as a failure.
        if (fields.value(QStringLiteral("error")) == QLatin1String("access_denied"))
            Q_EMIT cancelled();
        else
            Q_EMIT failed(tr("pCloud hat die Anmeldung nicht bestätigt. Bitte erneut versuchen."));
        return;
    }

    QString token = fields.take(QStringLiteral("access_token"));
    const QString type = fields.value(QStringLiteral("token_type"));
    const QString host = fields.value(QStringLiteral("hostname"));
    const QString location = fields.value(QStringLiteral("locationid"));
    // Host and location must belong together: the US host with "2" is refused. The host is passed
    // on in the credentials, so just these two can get there.
    const bool region = (host == sharehosts::pcloudApiUs && location == QLatin1String("1"))
                        || (host == sharehosts::pcloudApiEu && location == QLatin1String("2"));
    const bool valid = !token.isEmpty() && token.size() <= longestToken && isTokenText(token)
                       && type == QLatin1String("bearer") && region;
    if (!valid) {
        // Unlike reject(), this ends the sign-in, because the state matched and the answer was
        // therefore meant for it.
        wipeSecret(token);
        writeLoopbackResponse(socket, 400, notCompleted, plainText);
        finish(socket);
        Q_EMIT failed(tr("pCloud hat keine gültigen Anmeldedaten zurückgegeben."));
        return;
    }
    CloudCredentials credentials{token.toLatin1(), host};
    wipeSecret(token);
    writeLoopbackResponse(socket, 200, "Anmeldung uebergeben. Bitte zu Glimmora zurueckkehren.", plainText);
    finish(socket);
    Q_EMIT completed(credentials);
    // Wiped once directly connected receivers have returned; they must take what they need during
    // the signal.
    wipeSecret(credentials.accessToken);
}

void PCloudAuth::finish(QTcpSocket* keep)
{
    // Also runs when no sign-in is active, as in the destructor. Closing the listener frees the
    // port for the next start(), which draws a new state.
    m_active = false;
    m_timer.stop();
    m_listener.close(keep);
    wipeSecret(m_state);
}

} // namespace glimmora

#include "moc_pcloudauth.cpp"
