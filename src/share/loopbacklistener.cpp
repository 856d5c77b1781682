#include "share/loopbacklistener.h"
#include "share/sharelog.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace glimmora {

namespace {

// One byte above requestCap, so a single read can already show that a request is too long.
constexpr qint64 socketBuffer = 16385;
const char* const requestProperty = "request";
const char* const handledProperty = "handled";

void dispose(QTcpSocket* socket)
{
    // abort() can emit disconnected, so the deletion is left to the event loop instead of
    // happening inside one of the socket's own signals.
    socket->abort();
    socket->deleteLater();
}

} // namespace

LoopbackListener::LoopbackListener(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
}

LoopbackListener::~LoopbackListener()
{
    // Cuts the sockets' handlers while m_sockets still exists; as children, the sockets themselves
    // are deleted only after the members.
    close(nullptr);
}

bool LoopbackListener::listen(quint16 port)
{
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), port);
}

quint16 LoopbackListener::port() const
{
    return m_server.serverPort();
}

bool LoopbackListener::isListening() const
{
    return m_server.isListening();
}

void LoopbackListener::setAdmission(std::function<bool()> check)
{
    m_admission = std::move(check);
}

void LoopbackListener::setReader(std::function<void(QTcpSocket*)> read)
{
    m_reader = std::move(read);
}

void LoopbackListener::acceptConnections()
{
    // One signal can stand for several waiting connections.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        if (!(m_admission && m_admission()) || m_sockets.size() >= maxConnections
            || !socket->peerAddress().isLoopback()) {
            if (!socket->peerAddress().isLoopback())
                qCWarning(shareLog) << "a connection to the sign-in listener from outside this machine was refused";
            dispose(socket);
            continue;
        }
        m_sockets.insert(socket);
        socket->setReadBufferSize(socketBuffer);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (m_reader)
                m_reader(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_sockets.remove(socket);
            socket->deleteLater();
        });
        // Counts from acceptance, not from the last byte, and still applies to a socket that
        // close() kept. With the socket as context, nothing happens if it is gone by then.
        QTimer::singleShot(connectionLifetimeMs, socket, [socket] { dispose(socket); });
    }
}

void LoopbackListener::close(QTcpSocket* keep)
{
    m_server.close();
    const QSet<QTcpSocket*> open = std::exchange(m_sockets, {});
    for (QTcpSocket* socket : open) {
        // Has to come before the abort, whose disconnected signal would otherwise run the handler
        // set in acceptConnections. It also stops further reader calls for `keep`.
        disconnect(socket, nullptr, this, nullptr);
        if (socket != keep) {
            dispose(socket);
        } else if (socket->state() == QAbstractSocket::UnconnectedState) {
            // No further disconnected signal will come, so waiting for one would keep the socket
            // until the listener dies.
            socket->deleteLater();
        } else {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
}

LoopbackRead readLoopbackRequest(QTcpSocket* socket, LoopbackRequest* request)
{
    // Only that something was refused: the request may carry a sign-in code.
    const auto rejected = [] {
        qCWarning(shareLog) << "a malformed request to the sign-in listener was refused";
        return LoopbackRead::Rejected;
    };
    QByteArray buffer = socket->property(requestProperty).toByteArray() + socket->readAll();
    // Counts head and body together: 16384 bytes pass, 16385 do not.
    if (buffer.size() > LoopbackListener::requestCap)
        return rejected();
    socket->setProperty(requestProperty, buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return LoopbackRead::Incomplete;

    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    if (parts.size() != 3 || parts[2] != "HTTP/1.1")
        return rejected();
    LoopbackRequest parsed;
    parsed.method = parts[0];
    parsed.target = parts[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Covers a missing colon (-1) as well as an empty name (0).
        if (colon < 1)
            return rejected();
        const QByteArray name = line.left(colon).toLower();
        if (parsed.headers.contains(name))
            return rejected();
        parsed.headers.insert(name, line.mid(colon + 1).trimmed());
    }
    parsed.headLength = headEnd;
    parsed.buffer = std::move(buffer);
    *request = std::move(parsed);
    // Complete refers to the head alone. The body starts at headLength + 4 and may still be
    // arriving; the socket property keeps the bytes, so a later call parses the whole request
    // again.
    return LoopbackRead::Complete;
}

bool loopbackHandled(QTcpSocket* socket)
{
    return socket->property(handledProperty).toBool();
}

void writeLoopbackResponse(QTcpSocket* socket, int status, QByteArrayView body,
                           QByteArrayView contentType, QByteArrayView extraHeaders)
{
    socket->setProperty(handledProperty, true);
    // The buffered request may carry a token and is not needed once the answer is chosen.
    socket->setProperty(requestProperty, QVariant());
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status)
                          + (status == 200 ? " OK\r\n" : " Bad Request\r\n");
    response += "Connection: close\r\n"
                "Cache-Control: no-store\r\n"
                "Pragma: no-cache\r\n"
                "Referrer-Policy: no-referrer\r\n"
                "X-Content-Type-Options: nosniff\r\n"
                "X-Frame-Options: DENY\r\n"
                "Content-Type: ";
    response += contentType;
    response += "\r\n";
    response += extraHeaders;
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    response += body;
    socket->write(response);
    // Closes only after the pending bytes are written, unlike abort().
    socket->disconnectFromHost();
}

QByteArray secureRandomBytes()
{
    // The loop overwrites all of it: 8 words of 4 bytes.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator* generator = QRandomGenerator::system();
    for (int i = 0; i < 8; ++i)
        qToLittleEndian(generator->generate(), bytes.data() + 4 * i);
    return bytes;
}

} // namespace glimmora
