#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace glimmora {

// The HTTP listener a browser sign-in redirects to. It binds to 127.0.0.1
// only, keeps at most 8 connections of at most 5 s each and bounds every
// socket's buffer, so nothing from outside can make it hold much.
class LoopbackListener final : public QObject
{
public:
    static constexpr int maxConnections = 8;
    static constexpr int connectionLifetimeMs = 5000;
    static constexpr qsizetype requestCap = 16384;

    explicit LoopbackListener(QObject* parent = nullptr);
    ~LoopbackListener() override;

    // Listens on 127.0.0.1:`port` (0: any free port).
    bool listen(quint16 port);
    quint16 port() const;
    bool isListening() const;

    // Asked for every new connection: false aborts it unanswered.
    void setAdmission(std::function<bool()> admission);
    // Called whenever an admitted socket has new bytes.
    void setReader(std::function<void(QTcpSocket*)> reader);

    // Stops listening and lets go of every socket: `keep` (which was just
    // answered) may finish sending and is deleted once it disconnects, all
    // others are aborted.
    void close(QTcpSocket* keep);

private:
    void acceptConnections();

    QTcpServer m_server;
    QSet<QTcpSocket*> m_sockets;
    std::function<bool()> m_admission;
    std::function<void(QTcpSocket*)> m_reader;
};

// One HTTP/1.1 request head as the sign-in listeners accept it.
struct LoopbackRequest
{
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; // lower-case names, trimmed values
    qsizetype headLength = 0;             // bytes before the blank line
    QByteArray buffer;                    // everything received so far
};

enum class LoopbackRead { Incomplete, Rejected, Complete };

// Adds the socket's new bytes to its buffered request and parses the head
// once the blank line has arrived: exactly three parts in the request line
// with "HTTP/1.1", every header named, none repeated in any letter case.
LoopbackRead readLoopbackRequest(QTcpSocket* socket, LoopbackRequest* request);

// True once a response went out on the socket; it then reads nothing more.
bool loopbackHandled(QTcpSocket* socket);

// Writes one complete response with the no-store, no-referrer, nosniff and
// frame-deny headers, then closes the connection once the bytes are out.
// `extraHeaders` are complete "\r\n"-terminated lines.
void writeLoopbackResponse(QTcpSocket* socket, int status, QByteArrayView body,
                           QByteArrayView contentType, QByteArrayView extraHeaders = {});

// 32 bytes of the system's cryptographically secure generator.
QByteArray secureRandomBytes();

} // namespace glimmora
