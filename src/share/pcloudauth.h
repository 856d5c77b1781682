#pragma once

#include "share/cloudprovider.h"
#include "share/loopbacklistener.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

class QTcpSocket;

namespace glimmora {

// pCloud's browser sign-in (OAuth 2.0, response type "token"). The token
// comes back in the URL fragment, which the browser never sends, so the
// listener answers "/callback" with a page that posts the fragment to
// "/complete"; that form must carry the state value of this sign-in.
class PCloudAuth final : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 43827;
    static constexpr int defaultTimeoutMs = 180000;

    explicit PCloudAuth(QObject* parent = nullptr, quint16 port = defaultPort,
                        int timeoutMs = defaultTimeoutMs);
    ~PCloudAuth() override;

    // Begins a sign-in; the outcome comes by signal.
    void start(const QString& clientId);
    // Ends the sign-in without a signal; `keep` is a socket just answered.
    void finish(QTcpSocket* keep);
    bool isActive() const;

Q_SIGNALS:
    void authorizationUrl(const QUrl& url);
    void completed(const glimmora::CloudCredentials& credentials);
    void failed(const QString& message);
    void cancelled();

private:
    void readRequest(QTcpSocket* socket);
    void serveCallbackPage(QTcpSocket* socket, const LoopbackRequest& request);
    void completeSignIn(QTcpSocket* socket, const LoopbackRequest& request);
    void reject(QTcpSocket* socket);
    QByteArray localAuthority() const;

    LoopbackListener m_listener;
    QTimer m_timer;
    QString m_state;
    quint16 m_port = defaultPort;
    quint16 m_boundPort = 0;
    int m_timeoutMs = defaultTimeoutMs;
    bool m_active = false;
};

} // namespace glimmora
