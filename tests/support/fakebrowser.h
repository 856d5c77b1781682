#pragma once

// Plays the browser against the sign-in listeners with raw sockets, so every
// byte of a request (and of the answer) is under the test's control.

#include <QHostAddress>
#include <QMap>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace glimmora::test {

struct BrowserAnswer
{
    bool connected = false;   // the listener accepted the connection
    bool closed = false;      // the listener closed it
    int status = 0;           // 0: no HTTP answer
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QByteArray raw;
};

inline BrowserAnswer parseAnswer(const QByteArray& raw)
{
    BrowserAnswer answer;
    answer.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    answer.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        answer.headers.insert(lines[i].left(colon).toLower(), lines[i].mid(colon + 1).trimmed());
    }
    answer.body = raw.mid(end + 4);
    return answer;
}

// One connection to 127.0.0.1:`port`; the request may go out in pieces.
class BrowserConnection
{
public:
    explicit BrowserConnection(quint16 port, const QHostAddress& address = QHostAddress::LocalHost)
    {
        socket.connectToHost(address, port);
        (void)QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState
                                        || socket.state() == QAbstractSocket::UnconnectedState; }, 2000);
        connected = socket.state() == QAbstractSocket::ConnectedState;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
    }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // Waits until the listener closes the connection, or `ms` pass: a bound
    // for a hang, as on two starved cores an answer can take seconds.
    BrowserAnswer answer(int ms = 30000)
    {
        (void)QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
        received += socket.readAll();
        BrowserAnswer result = parseAnswer(received);
        result.connected = connected;
        result.closed = socket.state() == QAbstractSocket::UnconnectedState;
        return result;
    }

    // Lets the event loop run briefly and tells whether anything came back.
    bool silentFor(int ms)
    {
        QTest::qWait(ms);
        return received.isEmpty() && socket.state() == QAbstractSocket::ConnectedState;
    }

    QTcpSocket socket;
    QByteArray received;
    bool connected = false;
};

inline BrowserAnswer browse(quint16 port, const QByteArray& request)
{
    BrowserConnection connection(port);
    connection.send(request);
    return connection.answer();
}

// A port that was free a moment ago.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An address of this machine that is not loopback, if it has one.
inline QHostAddress outsideAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    return {};
}

} // namespace glimmora::test
