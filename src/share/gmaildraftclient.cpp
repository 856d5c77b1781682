/*
 * Saves one message with its attachment as a Gmail draft. createDraft() has a pool thread write
 * the message to a temporary file, prepared() takes the result over, upload() streams it and
 * uploadFinished() checks Gmail's answer. Success, failure and cancellation meet in finish(),
 * which emits completed() once per accepted request. m_generation rises at each start and end, so
 * a callback can tell that its request is over, and m_uploadStarted records whether a draft might
 * already exist on the server.
 */
#include "share/gmaildraftclient.h"

#include "share/connectorrequest.h"
#include "share/readoncefile.h"
#include "share/secrets.h"
#include "share/sharehosts.h"
#include "share/sharelog.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtConcurrent>

namespace glimmora {

namespace {

constexpr qsizetype responseCap = 65536;
constexpr qint64 largestMessage = 35000000;
constexpr qsizetype longestToken = 8192;

bool identifier(const QString& value)
{
    // "\z" rather than "$", which would let a trailing line break through.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,256}\\z"));
    return pattern.match(value).hasMatch();
}

// The token goes into a header line as it is, so spaces, line breaks and non-ASCII characters must
// be refused beforehand.
bool usableToken(const QByteArray& token)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._~+/=-]+\\z"));
    return !token.isEmpty() && token.size() <= longestToken
           && pattern.match(QString::fromLatin1(token)).hasMatch();
}

QString checkHint()
{
    return GmailDraftClient::tr("Bitte vor einem erneuten Versuch in Gmail prüfen, ob der Entwurf bereits angelegt wurde.");
}

} // namespace

GmailDraftClient::GmailDraftClient(QNetworkAccessManager* network, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_network(network ? network : new QNetworkAccessManager(this))
    , m_cancelFlag(std::make_shared<std::atomic<bool>>(false))
    , m_timeoutMs(timeoutMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { fail(tr("Gmail hat nicht rechtzeitig geantwortet."), true); });
}

// Raises the flag for a worker that may still be running and clears up without finish(), so no
// completed() is emitted during destruction.
GmailDraftClient::~GmailDraftClient()
{
    m_cancelFlag->store(true);
    ++m_generation;
    m_isBusy = false;
    release();
}

bool GmailDraftClient::busy() const
{
    return m_isBusy;
}

// False means another draft is in progress and nothing was started. True promises a completed()
// signal, even for an unusable token.
bool GmailDraftClient::createDraft(const GmailDraftRequest& request, QString accessToken)
{
    if (m_isBusy)
        return false;
    m_isBusy = true;
    m_uploadStarted = false;
    const quint64 startedIn = ++m_generation;
    // Each request gets a flag of its own. Resetting the old one would revive a cancelled worker
    // that still holds it.
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    m_token = accessToken.toUtf8();
    wipeSecret(accessToken);

    if (!usableToken(m_token)) {
        // Deferred to the event loop so that the caller sees the return value before completed()
        // arrives. The request may be cancelled in between, hence the check.
        QTimer::singleShot(0, this, [this, startedIn] {
            if (current(startedIn))
                fail(tr("Bitte Gmail erneut verbinden."), false);
        });
        return true;
    }

    Q_EMIT stageChanged(tr("Gmail-Entwurf mit Anhang vorbereiten …"));
    // A slot connected to stageChanged() may have cancelled, or even begun another draft, before
    // the signal returned.
    if (!current(startedIn))
        return true;

    auto* watcher = new QFutureWatcher<PreparedMime>(this);
    connect(watcher, &QFutureWatcher<PreparedMime>::finished, this, [this, watcher, startedIn] {
        const PreparedMime result = watcher->result();
        watcher->deleteLater();
        prepared(result, startedIn);
    });
    // The worker gets copies of the request and of the shared flag, so it does not touch this
    // object, which may be gone before it ends.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), prepareGmailDraftMessage, request, m_cancelFlag));
    return true;
}

void GmailDraftClient::prepared(const PreparedMime& result, quint64 startedIn)
{
    if (!current(startedIn))
        return;
    if (!result.error.isEmpty()) {
        fail(result.error, false);
        return;
    }
    if (result.cancelled || result.path.isEmpty()) {
        fail(tr("Der Gmail-Entwurf konnte nicht vorbereitet werden."), false);
        return;
    }
    // Holding the directory keeps the message file on disk during the upload; release() lets it
    // go.
    m_temporaryDirectory = result.directory;
    upload(result.path);
}

void GmailDraftClient::upload(const QString& path)
{
    const quint64 startedIn = m_generation;
    // Read once: a dropped connection must not make Qt send the draft again.
    m_uploadFile = new ReadOnceFile(path, this);
    // A missing file has size 0 and is refused like an empty one. 35000000 bytes still pass,
    // 35000001 do not.
    const qint64 messageSize = m_uploadFile->size();
    if (!m_uploadFile->open(QIODevice::ReadOnly) || messageSize <= 0 || messageSize > largestMessage) {
        fail(tr("Der Gmail-Entwurf konnte nicht gelesen werden."), false);
        return;
    }
    Q_EMIT stageChanged(tr("Entwurf mit Anhang in Gmail speichern …"));
    // A slot may have cancelled during the signal, and release() would then have deleted the file
    // about to be posted.
    if (!current(startedIn) || !m_uploadFile)
        return;

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(sharehosts::gmailApi);
    url.setPath(QStringLiteral("/upload/gmail/v1/users/me/drafts"));
    url.setQuery(QStringLiteral("uploadType=media"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + m_token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("message/rfc822"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, messageSize);
    applyConnectorPolicy(request);
    request.setTransferTimeout(m_timeoutMs);

    // Set before the post: from here on Gmail may have stored the draft even if no answer arrives,
    // so cancelling advises the user to check first.
    m_uploadStarted = true;
    QNetworkReply* sent = m_network->post(request, m_uploadFile.data());
    m_reply = sent;
    m_responseBuffer.clear();
    // The extra byte lets readResponse() recognise an answer above the cap without buffering all
    // of it.
    sent->setReadBufferSize(responseCap + 1);
    m_timer.start(m_timeoutMs);
    connect(sent, &QNetworkReply::uploadProgress, this, [this, sent](qint64 done, qint64 total) {
        if (sent != m_reply || !m_isBusy)
            return;
        // Progress and incoming data restart the timer, so it limits silence, not the whole
        // upload: a slow but steady transfer may take longer than m_timeoutMs.
        m_timer.start(m_timeoutMs);
        Q_EMIT progress(done, total);
    });
    connect(sent, &QNetworkReply::readyRead, this, [this, sent] {
        if (sent != m_reply || !m_isBusy)
            return;
        m_timer.start(m_timeoutMs);
        readResponse(sent);
    });
    connect(sent, &QNetworkReply::finished, this, [this, sent] {
        if (sent == m_reply && m_isBusy)
            uploadFinished(sent);
    });
}

bool GmailDraftClient::readResponse(QNetworkReply* source)
{
    const qint64 available = source->bytesAvailable();
    // Compares with the room left: after 65000 bytes another 536 fit, and one more ends the
    // request.
    if (available > responseCap - m_responseBuffer.size()) {
        fail(tr("Die Antwort von Gmail ist unerwartet groß."), m_uploadStarted);
        return false;
    }
    m_responseBuffer += source->read(available);
    return true;
}

// Sorts the outcome by whether a draft may exist. A 4xx status is a clear refusal and carries no
// warning; redirects, server errors and lost connections leave the matter open and add the hint to
// check Gmail.
void GmailDraftClient::uploadFinished(QNetworkReply* source)
{
    if (!readResponse(source))
        return;
    const int status = source->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 401 || status == 403) {
        fail(tr("Die Gmail-Anmeldung ist nicht mehr gültig oder die Berechtigung fehlt. Bitte erneut verbinden."), false);
        return;
    }
    if (status >= 400 && status <= 499) {
        fail(tr("Gmail hat den Entwurf abgelehnt. Bitte Dateigröße und Kontoberechtigungen prüfen."), false);
        return;
    }
    if (status >= 300 && status <= 399) {
        fail(tr("Gmail hat eine unerwartete Weiterleitung geliefert."), true);
        return;
    }
    // Without any HTTP answer the status attribute is empty and reads as 0, so a broken connection
    // ends here too.
    if (source->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        fail(tr("Der Gmail-Entwurf konnte nicht bestätigt werden. Bitte die Internetverbindung prüfen."), true);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(m_responseBuffer, &parseError);
    const QJsonObject draft = document.object();
    const QJsonObject message = draft.value(QLatin1String("message")).toObject();
    const QString draftId = draft.value(QLatin1String("id")).toString();
    const QString messageId = message.value(QLatin1String("id")).toString();
    // A 2xx status alone is not enough: both ids must be well formed and the message must carry
    // the DRAFT label. Otherwise the result counts as uncertain.
    const bool confirmed = parseError.error == QJsonParseError::NoError && document.isObject()
                           && identifier(draftId) && identifier(messageId)
                           && message.value(QLatin1String("labelIds")).toArray().contains(QStringLiteral("DRAFT"));
    if (!confirmed) {
        fail(tr("Gmail hat den gespeicherten Entwurf nicht eindeutig bestätigt."), true);
        return;
    }
    finish(GmailDraftResult{0, draftId, messageId, {}, false});
}

void GmailDraftClient::cancel()
{
    if (!m_isBusy)
        return;
    // The first field is the outcome: 0 for saved, 1 for cancelled, 2 for failed. The last tells
    // whether a draft may exist all the same.
    finish(GmailDraftResult{1, {}, {},
                            m_uploadStarted ? tr("Abgebrochen. Bitte vor einem erneuten Versuch in Gmail prüfen, "
                                                 "ob der Entwurf bereits angelegt wurde.")
                                            : tr("Gmail-Entwurf abgebrochen."),
                            m_uploadStarted});
}

void GmailDraftClient::fail(const QString& message, bool uncertain)
{
    if (!m_isBusy)
        return;
    qCWarning(shareLog) << "Gmail draft gave up:" << message;
    finish(GmailDraftResult{2, {}, {}, uncertain ? message + u' ' + checkHint() : message, uncertain});
}

// Takes the result by value and emits last, when the object is idle again, so a slot can call
// createDraft() directly. Raising the flag also tells a worker still preparing the message to
// stop.
void GmailDraftClient::finish(GmailDraftResult result)
{
    ++m_generation;
    m_isBusy = false;
    m_cancelFlag->store(true);
    release();
    Q_EMIT completed(result);
}

void GmailDraftClient::release()
{
    m_timer.stop();
    // The order matters: the reply reads from the upload file, so it goes first, and the file is
    // closed before the temporary directory is let go. Deleting a null file pointer does nothing,
    // so this also works before an upload has begun.
    discardReply(m_reply, this);
    delete m_uploadFile.data();
    m_temporaryDirectory.reset();
    wipeSecret(m_responseBuffer);
    wipeSecret(m_token);
}

} // namespace glimmora

#include "moc_gmaildraftclient.cpp"
