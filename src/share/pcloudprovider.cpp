/*
 * Shares one local file through pCloud in three requests, one after the other: folder, upload,
 * public link. share() checks the input and sends the first; complete() checks each answer and
 * passes its JSON to the handler given with the request, which starts the next step or ends the
 * share. m_running marks the share in progress, and m_reply the one reply whose signals still
 * count. Success, failure, timeout and cancel() all end in finish(), which lets go of the reply,
 * the file and the token before it emits completed().
 */
#include "share/pcloudprovider.h"

#include "share/connectorrequest.h"
#include "share/secrets.h"
#include "share/sharehosts.h"
#include "share/sharelog.h"

#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cmath>

namespace glimmora {

namespace {

constexpr qsizetype responseCap = 1048576;
constexpr qsizetype longestToken = 16384;
constexpr qsizetype longestName = 255;
constexpr double largestId = 9007199254740991.0; // 2^53 - 1

// Gives -1 for whatever is not a usable id, so callers need only test for less than 1. Up to 2^53
// - 1 a double holds each whole number exactly; above that, two ids could fall on the same value.
// 42 gives 42, while 0, 12.5 and the string "42" give -1.
qint64 positiveId(const QJsonValue& value)
{
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < 1 || number > largestId)
        return -1;
    return qint64(number);
}

void appendField(QHttpMultiPart* multipart, const QByteArray& name, const QByteArray& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"" + name + '"'));
    part.setBody(value);
    multipart->append(part);
}

// Keeps the name a single path component that also fits into a quoted header value: no separator,
// line break or other control character. The length counts UTF-16 units; 255 pass, 256 do not.
bool isUsableName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.size() > longestName)
        return false;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool hasSingleCode(const QUrlQuery& query)
{
    const auto items = query.queryItems(QUrl::FullyDecoded);
    return items.size() == 1 && items.first().first == QLatin1String("code")
           && !items.first().second.isEmpty();
}

} // namespace

PCloudProvider::PCloudProvider(QNetworkAccessManager* network, int timeoutMs, QObject* parent)
    : CloudProvider(parent)
    , m_network(network ? network : new QNetworkAccessManager(this))
    , m_timeoutMs(timeoutMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        fail(tr("pCloud antwortet nicht mehr. Bitte die Verbindung prüfen und erneut versuchen."));
    });
}

PCloudProvider::~PCloudProvider()
{
    release();
}

QString PCloudProvider::providerId() const
{
    return QStringLiteral("pcloud");
}

QString PCloudProvider::displayName() const
{
    return QStringLiteral("pCloud");
}

bool PCloudProvider::busy() const
{
    return m_running;
}

// Returns false only when another share is running. Bad input returns true and is reported through
// completed(), which then comes before this call has returned, so the caller has to be connected
// beforehand.
bool PCloudProvider::share(const CloudShareRequest& request, const CloudCredentials& credentials)
{
    if (m_running)
        return false;
    m_running = true;
    m_uploaded = false;
    m_fileId.clear();
    m_accessToken = credentials.accessToken;
    // Makes a private copy of the token. wipeSecret() overwrites only bytes that a single object
    // holds; a buffer still shared with `credentials` would merely be released.
    m_accessToken.detach();
    m_apiHost = credentials.apiHost;

    // requestFor() puts both values unchanged into the URL and the Authorization header, so they
    // are checked before the first request. The byte check also keeps line breaks out of the
    // header.
    if (!sharehosts::isPCloudApiHost(m_apiHost) || m_accessToken.isEmpty()
        || m_accessToken.size() > longestToken || !isTokenBytes(m_accessToken)) {
        fail(tr("Die pCloud-Verbindung ist ungültig. Bitte das Konto erneut verbinden."));
        return true;
    }

    m_uploadName = request.uploadName.isEmpty() ? QFileInfo(request.filePath).fileName() : request.uploadName;
    const QFileInfo info(request.filePath);
    if (!isUsableName(m_uploadName) || !info.exists() || !info.isFile()) {
        fail(tr("Die Datei für das Teilen ist ungültig."));
        return true;
    }

    m_file = new ReadOnceFile(request.filePath, this);
    if (!m_file->open(QIODevice::ReadOnly) || m_file->size() <= 0) {
        fail(tr("Die Datei für das Teilen konnte nicht gelesen werden oder ist leer."));
        return true;
    }
    m_fileSize = m_file->size();

    Q_EMIT stageChanged(tr("pCloud-Ordner vorbereiten …"));
    // A slot on stageChanged() may have called cancel(), which has already released the token and
    // the file, so no request may follow.
    if (!m_running)
        return true;

    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("folderid"), QStringLiteral("0"));
    fields.addQueryItem(QStringLiteral("name"), QStringLiteral("Glimmora"));
    postForm(QStringLiteral("createfolderifnotexists"), fields, [this](const QJsonObject& response) {
        const QJsonObject metadata = response.value(QLatin1String("metadata")).toObject();
        const qint64 folderId = positiveId(metadata.value(QLatin1String("folderid")));
        if (!metadata.value(QLatin1String("isfolder")).toBool(false) || folderId < 1) {
            fail(tr("pCloud hat keinen gültigen Zielordner zurückgegeben."));
            return;
        }
        upload(folderId);
    });
    return true;
}

void PCloudProvider::cancel()
{
    if (!m_running)
        return;
    // Until the upload is confirmed it is unknown here whether the server has the file, hence the
    // two messages.
    finish(CloudShareStatus::Cancelled,
           m_uploaded ? tr("Teilen abgebrochen. Die hochgeladene Datei bleibt im pCloud-Ordner Glimmora erhalten.")
                      : tr("Teilen abgebrochen. Falls der Upload bereits beim Server angekommen ist, "
                           "kann die Datei im pCloud-Ordner Glimmora liegen."),
           {});
}

QNetworkRequest PCloudProvider::requestFor(const QString& method) const
{
    QNetworkRequest request(QUrl(QStringLiteral("https://%1/%2").arg(m_apiHost, method), QUrl::TolerantMode));
    request.setRawHeader("Authorization", "Bearer " + m_accessToken);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "Glimmora");
    applyConnectorPolicy(request);
    request.setTransferTimeout(m_timeoutMs);
    return request;
}

void PCloudProvider::postForm(const QString& method, const QUrlQuery& fields, ResultHandler onResult)
{
    QNetworkRequest request = requestFor(method);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    watch(m_network->post(request, fields.toString(QUrl::FullyEncoded).toUtf8()), std::move(onResult), false);
}

void PCloudProvider::watch(QNetworkReply* newReply, ResultHandler onResult, bool reportUpload)
{
    m_reply = newReply;
    m_responseBuffer.clear();
    // One byte more than the cap lets readResponse() notice an answer that is too long: 1048576
    // bytes fit, 1048577 end the share. It also limits what Qt buffers by itself.
    newReply->setReadBufferSize(responseCap + 1);
    // Started again with each sign of traffic, so the timeout measures silence and a long upload
    // that keeps moving does not run into it.
    m_timer.start(m_timeoutMs);
    connect(newReply, &QNetworkReply::readyRead, this, [this, newReply] {
        // A late signal from an earlier reply must not restart the timer or add its bytes to the
        // current answer.
        if (newReply != m_reply || !m_running)
            return;
        m_timer.start(m_timeoutMs);
        readResponse(newReply);
    });
    if (reportUpload) {
        connect(newReply, &QNetworkReply::uploadProgress, this, [this, newReply](qint64 sent, qint64 total) {
            if (newReply != m_reply || !m_running)
                return;
            m_timer.start(m_timeoutMs);
            Q_EMIT progress(sent, total);
        });
    }
    connect(newReply, &QNetworkReply::finished, this,
            [this, newReply, onResult = std::move(onResult)] { complete(newReply, onResult); });
}

bool PCloudProvider::readResponse(QNetworkReply* source)
{
    const qint64 available = source->bytesAvailable();
    // Compares with the room left, which never drops below 0. With 1000000 bytes collected, 48576
    // more are accepted and 48577 end the share.
    if (available > responseCap - m_responseBuffer.size()) {
        fail(tr("Die Antwort von pCloud ist unerwartet groß. Der Vorgang wurde beendet."));
        return false;
    }
    m_responseBuffer += source->read(available);
    return true;
}

void PCloudProvider::complete(QNetworkReply* source, const ResultHandler& onResult)
{
    if (source != m_reply || !m_running || !readResponse(source))
        return;
    m_timer.stop();
    const QNetworkReply::NetworkError error = source->error();
    const int status = source->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status <= 399) {
        fail(tr("pCloud hat eine unerwartete Weiterleitung geliefert. Der Vorgang wurde beendet."));
        return;
    }
    if (status < 200 || status > 299 || error != QNetworkReply::NoError) {
        if (status == 401 || status == 403)
            fail(tr("Die pCloud-Anmeldung ist nicht mehr gültig oder die Berechtigung fehlt. Bitte erneut verbinden."));
        else
            fail(tr("Die Verbindung zu pCloud ist fehlgeschlagen. Bitte die Internetverbindung prüfen."));
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(m_responseBuffer, &parseError);
    const QJsonObject response = document.object();
    const QJsonValue result = response.value(QLatin1String("result"));
    // A missing or non-numeric `result` becomes -1 and is refused below. The upper bound keeps the
    // cast to int in range; 2008 passes, 2008.5 does not.
    const double code = result.toDouble(-1);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !result.isDouble()
        || std::floor(code) != code || code < 0 || code > 999999) {
        fail(tr("pCloud hat eine ungültige Antwort geliefert."));
        return;
    }
    switch (int(code)) {
    case 0:
        break;
    case 1000:
    case 2000:
        fail(tr("Die pCloud-Anmeldung ist nicht mehr gültig. Bitte das Konto erneut verbinden."));
        return;
    case 2003:
    case 2026:
        fail(tr("pCloud erlaubt diesen Upload oder diese Freigabe nicht. Bitte die Kontoberechtigungen prüfen."));
        return;
    case 2008:
        fail(tr("Der pCloud-Speicher ist voll. Bitte Speicher freigeben und erneut versuchen."));
        return;
    case 2014:
        fail(tr("Bitte zuerst die E-Mail-Adresse im pCloud-Konto bestätigen."));
        return;
    case 4000:
        fail(tr("pCloud hat zu viele Anfragen erhalten. Bitte später erneut versuchen."));
        return;
    default:
        fail(tr("pCloud konnte den Vorgang nicht ausführen (Fehler %1).").arg(int(code)));
        return;
    }

    // The reply is let go before the handler runs, because the handler may start the next request,
    // and watch() then sets m_reply and the buffer anew. deleteLater() is needed since this code
    // runs inside a signal of that same reply.
    m_reply = nullptr;
    disconnect(source, nullptr, this, nullptr);
    source->deleteLater();
    m_responseBuffer.clear();
    onResult(response);
}

void PCloudProvider::upload(qint64 folderId)
{
    const QFileInfo info(m_file ? m_file->fileName() : QString());
    // The file may have changed during the folder request, so its size on disk is compared with
    // the one share() noted. seek(0) succeeds only while nothing has been read from the
    // ReadOnceFile, which ensures the upload starts at the first byte.
    if (!m_file || !info.exists() || info.size() != m_fileSize || !m_file->seek(0)) {
        fail(tr("Die Datei wurde während der Vorbereitung verändert. Bitte erneut teilen."));
        return;
    }
    Q_EMIT stageChanged(tr("Datei zu pCloud hochladen …"));
    if (!m_running || !m_file)
        return;

    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    appendField(multipart, "folderid", QByteArray::number(folderId));
    appendField(multipart, "nopartial", "1");
    appendField(multipart, "renameifexists", "1");
    QHttpPart filePart;
    QString quotedName = m_uploadName;
    // A bare quote would end the header value early, so a"b.png is sent as a\"b.png. Backslashes
    // need no care, as isUsableName() refuses them.
    quotedName.replace(u'"', QLatin1String("\\\""));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(quotedName).toUtf8());
    filePart.setHeader(QNetworkRequest::ContentTypeHeader,
                       QMimeDatabase().mimeTypeForFile(m_uploadName, QMimeDatabase::MatchExtension).name().toUtf8());
    // Qt does not take ownership of a body device. The file therefore goes to the multipart and
    // the multipart to the reply, so both last as long as the transfer and are deleted with it.
    filePart.setBodyDevice(m_file);
    m_file->setParent(multipart);
    multipart->append(filePart);

    QNetworkReply* uploadReply = m_network->post(requestFor(QStringLiteral("uploadfile")), multipart);
    multipart->setParent(uploadReply);
    watch(uploadReply, [this](const QJsonObject& response) {
        const QJsonValue metadata = response.value(QLatin1String("metadata"));
        const QJsonArray entries = metadata.toArray();
        if (!metadata.isArray() || entries.size() != 1 || !entries.first().isObject()) {
            fail(tr("pCloud hat den Upload nicht eindeutig bestätigt. "
                    "Bitte den Cloudordner prüfen, bevor erneut hochgeladen wird."));
            return;
        }
        const QJsonObject entry = entries.first().toObject();
        const qint64 id = positiveId(entry.value(QLatin1String("fileid")));
        const QJsonValue size = entry.value(QLatin1String("size"));
        // A missing `isfolder` counts as true here and is refused, the reverse of the folder
        // check. A size that is no whole number becomes -1, which cannot equal m_fileSize because
        // share() turns empty files away.
        if (id < 1 || entry.value(QLatin1String("isfolder")).toBool(true) || !size.isDouble()
            || size.toInteger(-1) != m_fileSize) {
            fail(tr("pCloud hat den Upload nicht vollständig bestätigt. "
                    "Bitte den Cloudordner prüfen, bevor erneut hochgeladen wird."));
            return;
        }
        // From here on the file is in the account: fail() and cancel() change their wording, and
        // the result carries the file id even if no link follows.
        m_uploaded = true;
        m_fileId = QString::number(id);
        createLink();
    }, true);
}

void PCloudProvider::createLink()
{
    Q_EMIT stageChanged(tr("Freigabelink erstellen …"));
    if (!m_running)
        return;
    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("fileid"), m_fileId);
    postForm(QStringLiteral("getfilepublink"), fields, [this](const QJsonObject& response) {
        const QUrl link(response.value(QLatin1String("link")).toString(), QUrl::StrictMode);
        if (!isAllowedShareUrl(link)) {
            fail(tr("pCloud hat keinen gültigen Freigabelink zurückgegeben."));
            return;
        }
        finish(CloudShareStatus::Shared, {}, link);
    });
}

void PCloudProvider::fail(const QString& message)
{
    if (!m_running)
        return;
    qCWarning(shareLog) << "pCloud share gave up:" << message;
    finish(CloudShareStatus::Failed,
           m_uploaded ? tr("Die Datei wurde hochgeladen, aber der Freigabelink konnte nicht erstellt werden. %1").arg(message)
                      : message,
           {});
}

void PCloudProvider::finish(CloudShareStatus status, const QString& message, const QUrl& link)
{
    if (!m_running)
        return;
    // The order matters. The result is a copy, because a slot on completed() may start the next
    // share, which resets m_fileId and m_uploaded. For the same reason m_running is false before
    // the signal, and release() has run by then, or it would take the new share's token and file.
    const CloudShareResult result{status, link, message, m_fileId, m_uploaded};
    release();
    m_running = false;
    Q_EMIT completed(result);
}

void PCloudProvider::releaseReply()
{
    m_timer.stop();
    discardReply(m_reply, this);
}

void PCloudProvider::release()
{
    releaseReply();
    // Deletes the file whichever parent it has by now. If it went with its reply, the QPointer is
    // null and the delete does nothing.
    delete m_file.data();
    wipeSecret(m_responseBuffer);
    wipeSecret(m_accessToken);
    m_apiHost.clear();
}

bool PCloudProvider::isAllowedShareUrl(const QUrl& link)
{
    if (!link.isValid() || link.scheme() != QLatin1String("https") || !link.userInfo().isEmpty()
        || (link.port() != -1 && link.port() != 443))
        return false;
    const QString host = link.host(QUrl::FullyDecoded);
    const QString path = link.path(QUrl::FullyDecoded);
    // The short form has a single path segment: "/abc" passes, "/" and "/a/b" do not. The path is
    // decoded, so "/a%2Fb" is refused as well.
    if (host == sharehosts::pcloudShortLink)
        return path.size() > 1 && path.startsWith(u'/') && !path.mid(1).contains(u'/');

    const bool web = host == sharehosts::pcloudWeb;
    if (web || host == sharehosts::pcloudLinkDomain || host == sharehosts::pcloudLinkUs
        || host == sharehosts::pcloudLinkEu) {
        if (path == QLatin1String("/publink/show") && hasSingleCode(QUrlQuery(link)))
            return true;
    }
    // The web host also has a form with its data behind the #, as in "#page=publink&code=abc",
    // which is parsed like a query. Exactly these two items are allowed, so a second code or an
    // extra item is refused.
    if (web && (path.isEmpty() || path == QLatin1String("/"))) {
        const QUrlQuery fragment(link.fragment(QUrl::FullyEncoded));
        const auto items = fragment.queryItems(QUrl::FullyDecoded);
        if (items.size() != 2 || fragment.allQueryItemValues(QStringLiteral("page")) != QStringList{QStringLiteral("publink")})
            return false;
        const QStringList codes = fragment.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
        return codes.size() == 1 && !codes.first().isEmpty();
    }
    return false;
}

} // namespace glimmora

#include "moc_pcloudprovider.cpp"
