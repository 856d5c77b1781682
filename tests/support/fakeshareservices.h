#pragma once

// Loopback stand-ins of pCloud's API and of Google's sign-in and Gmail
// drafts endpoints, built on the small HTTP server of fakehttp.h, for the
// share dialogs, the editor's share commands and the share benchmark. They
// keep what was uploaded so tests can compare it byte for byte.

#include "support/fakehttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace glimmora::test {

inline QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The path of a request target without its query.
inline QByteArray requestPath(const HttpRequest& request)
{
    const qsizetype query = request.target.indexOf('?');
    return query < 0 ? request.target : request.target.left(query);
}

// One file part of a multipart/form-data body.
struct UploadedFile
{
    QByteArray name;  // the filename="..." of the part
    QByteArray bytes;
};

inline UploadedFile multipartFile(const HttpRequest& request)
{
    const QByteArray type = request.headers.value("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0)
        return {};
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray separator = "--" + boundary;
    const QByteArray& body = request.body;
    const qsizetype name = body.indexOf("filename=\"");
    if (name < 0)
        return {};
    const qsizetype nameEnd = body.indexOf('"', name + 10);
    const qsizetype start = body.indexOf("\r\n\r\n", name) + 4;
    const qsizetype end = body.indexOf(QByteArray("\r\n" + separator), start);
    if (start < 4 || end < start)
        return {};
    return {body.mid(name + 10, nameEnd - name - 10), body.mid(start, end - start)};
}

// The decoded attachment of a draft message as the Gmail client uploads it
// (message/rfc822 with one base64 attachment part).
inline QByteArray draftAttachment(const QByteArray& message)
{
    const qsizetype part = message.indexOf("Content-Disposition: attachment");
    const qsizetype start = part < 0 ? -1 : message.indexOf("\r\n\r\n", part);
    const qsizetype end = start < 0 ? -1 : message.indexOf("\r\n--", start + 4);
    if (end < 0)
        return {};
    QByteArray encoded = message.mid(start + 4, end - start - 4);
    encoded.replace("\r\n", "");
    return QByteArray::fromBase64(encoded, QByteArray::AbortOnBase64DecodingErrors);
}

// pCloud's three API methods on "api.pcloud.com" and "eapi.pcloud.com".
// Every upload gets a link of its own ("...code=XZshare<n>").
class FakePCloud
{
public:
    FakePCloud()
        : server([this](const HttpRequest& request) { return answer(request); })
    {
    }

    void routeOn(RedirectingNetworkManager& network) const
    {
        network.route(QStringLiteral("api.pcloud.com"), server.port());
        network.route(QStringLiteral("eapi.pcloud.com"), server.port());
    }

    static QUrl linkFor(int upload)
    {
        return QUrl(QStringLiteral("https://u.pcloud.link/publink/show?code=XZshare%1").arg(upload));
    }

    // Answers a method specially; an empty answer falls back to the default.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> override;
    QList<UploadedFile> uploads;
    QList<QByteArray> authorizations; // the Authorization header of every request
    FakeHttpServer server;

private:
    HttpResponse answer(const HttpRequest& request)
    {
        authorizations << request.headers.value("authorization");
        if (override) {
            if (std::optional<HttpResponse> special = override(request))
                return *special;
        }
        const QByteArray path = requestPath(request);
        if (path == "/createfolderifnotexists")
            return {200, compactJson({{"result", 0}, {"metadata", QJsonObject{{"folderid", 123}, {"isfolder", true}}}})};
        if (path == "/uploadfile") {
            const UploadedFile file = multipartFile(request);
            uploads << file;
            return {200, compactJson({{"result", 0},
                                      {"metadata", QJsonArray{QJsonObject{{"fileid", 9000 + uploads.size()},
                                                                          {"isfolder", false},
                                                                          {"size", file.bytes.size()}}}}})};
        }
        if (path == "/getfilepublink")
            return {200, compactJson({{"result", 0}, {"link", linkFor(int(uploads.size())).toString()}})};
        return {404, "{}"};
    }
};

// Google's token and user-info endpoints ("oauth2.googleapis.com",
// "www.googleapis.com") and the Gmail drafts upload ("gmail.googleapis.com").
class FakeGoogle
{
public:
    FakeGoogle()
        : accounts([this](const HttpRequest& request) { return answerAccounts(request); })
        , gmail([this](const HttpRequest& request) { return answerGmail(request); })
    {
    }

    void routeOn(RedirectingNetworkManager& network) const
    {
        network.route(QStringLiteral("oauth2.googleapis.com"), accounts.port());
        network.route(QStringLiteral("www.googleapis.com"), accounts.port());
        network.route(QStringLiteral("gmail.googleapis.com"), gmail.port());
    }

    // The access tokens handed out by successive token requests, and how
    // long each lives; the last entry repeats.
    QStringList accessTokens{QStringLiteral("ya29.fresh-1"), QStringLiteral("ya29.fresh-2"),
                             QStringLiteral("ya29.fresh-3")};
    QList<int> lifetimes{3600};
    QString emailAddress = QStringLiteral("jane.doe@example.org");
    // Closes the drafts connection once the whole upload has arrived.
    bool dropDraftUpload = false;

    QList<QUrlQuery> tokenRequests;
    QList<HttpRequest> drafts;
    FakeHttpServer accounts;
    FakeHttpServer gmail;

private:
    HttpResponse answerAccounts(const HttpRequest& request)
    {
        if (requestPath(request) == "/token") {
            const int index = int(tokenRequests.size());
            tokenRequests << QUrlQuery(QString::fromUtf8(request.body));
            const QJsonObject answer{
                {"access_token", accessTokens.value(index, accessTokens.last())},
                {"refresh_token", QStringLiteral("1//refresh-%1").arg(index + 1)},
                {"expires_in", lifetimes.value(index, lifetimes.last())},
                {"token_type", "Bearer"},
                {"scope", "https://www.googleapis.com/auth/gmail.drafts.create "
                          "https://www.googleapis.com/auth/userinfo.email"}};
            return {200, compactJson(answer)};
        }
        if (requestPath(request) == "/oauth2/v2/userinfo")
            return {200, compactJson({{"email", emailAddress}, {"verified_email", true}})};
        return {404, "{}"};
    }

    HttpResponse answerGmail(const HttpRequest& request)
    {
        drafts << request;
        if (dropDraftUpload) {
            HttpResponse dropped;
            dropped.drop = true;
            return dropped;
        }
        return {200, compactJson({{"id", QStringLiteral("r-draft%1").arg(drafts.size())},
                                  {"message", QJsonObject{{"id", QStringLiteral("m%1").arg(drafts.size())},
                                                          {"labelIds", QJsonArray{"DRAFT"}}}}})};
    }
};

} // namespace glimmora::test
