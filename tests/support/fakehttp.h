#pragma once

// Loopback stand-ins for the web services of the sharing connectors: a small
// HTTP/1.1 server on 127.0.0.1 and a network manager that sends requests for
// the fixed https hosts to it instead. Nothing here leaves the machine.

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace glimmora::test {

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct HttpResponse
{
    HttpResponse(int status = 200, QByteArray body = {}) : status(status), body(std::move(body)) {}

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool silent = false; // never answer
    bool drop = false;   // close the connection without an answer
};

class FakeHttpServer
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    FakeHttpServer() { listen(); }

    explicit FakeHttpServer(Handler handler) : handler(std::move(handler)) { listen(); }

    quint16 port() const { return server.serverPort(); }
    void setHandler(Handler h) { handler = std::move(h); }
    // Called once per request as soon as its head has arrived, before the
    // body (the request passed has no body yet).
    void setHeadObserver(std::function<void(const HttpRequest&)> observer) { headObserver = std::move(observer); }

    QList<HttpRequest> requests;

private:
    void listen()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void serve(QTcpSocket* socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                break;
            HttpRequest request;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (headObserver && !socket->property("headSeen").toBool()) {
                socket->setProperty("headSeen", true);
                headObserver(request);
            }
            if (buffer.size() < headEnd + 4 + length)
                break;
            socket->setProperty("headSeen", false);
            request.body = buffer.mid(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            requests.append(request);
            const HttpResponse response = handler ? handler(request) : HttpResponse{};
            if (response.silent)
                continue;
            if (response.drop) {
                socket->abort();
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
            head += "Content-Type: " + response.contentType + "\r\n";
            for (const auto& [name, value] : response.headers)
                head += name + ": " + value + "\r\n";
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
            socket->write(head + response.body);
        }
        socket->setProperty("buffer", buffer);
    }

    QTcpServer server;
    Handler handler;
    std::function<void(const HttpRequest&)> headObserver;
};

// Sends requests for the listed https hosts to a loopback server, keeping
// path and query, and remembers every request as the program made it.
class RedirectingNetworkManager : public QNetworkAccessManager
{
public:
    void route(const QString& host, quint16 port) { routes.insert(host, port); }

    QList<QNetworkRequest> seen;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override
    {
        seen.append(original);
        QNetworkRequest request = original;
        const QUrl url = original.url();
        if (url.scheme() == QLatin1String("https") && routes.contains(url.host())) {
            QUrl local = url;
            local.setScheme(QStringLiteral("http"));
            local.setHost(QStringLiteral("127.0.0.1"));
            local.setPort(routes.value(url.host()));
            request.setUrl(local);
        } else {
            // Anything else would leave the machine: send it nowhere.
            request.setUrl(QUrl(QStringLiteral("http://127.0.0.1:1/unrouted")));
        }
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    QMap<QString, quint16> routes;
};

} // namespace glimmora::test
