#pragma once

#include "share/loopbacklistener.h"

#include <QMetaType>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;

namespace glimmora {

struct GmailTokens
{
    QString accessToken;
    QString refreshToken;
    QString clientId;
    qint64 expiresAt = 0; // s since the epoch (UTC)
    QString emailAddress;
};

// Connects a Google account for Gmail drafts: the authorization-code flow
// for installed applications with PKCE (S256) and a redirect to a listener
// on 127.0.0.1, then the token exchange and the account's verified address.
// It also renews tokens with a refresh token.
class GmailAuth : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultTimeoutMs = 180000;

    GmailAuth(QNetworkAccessManager* network, QObject* parent = nullptr, quint16 port = 0,
              int timeoutMs = defaultTimeoutMs);
    explicit GmailAuth(QObject* parent = nullptr, quint16 port = 0, int timeoutMs = defaultTimeoutMs);
    ~GmailAuth() override;

    // Google's installed-application clients may also carry a client
    // secret; when one is configured it goes with every token request.
    void setClientSecret(const QString& secret);

    virtual bool busy() const;
    virtual void start(const QString& clientId);
    virtual void refresh(const QString& clientId, const glimmora::GmailTokens& tokens);
    virtual void cancel();

Q_SIGNALS:
    void authorizationUrl(const QUrl& url);
    void completed(const glimmora::GmailTokens& tokens);
    void failed(const QString& message);
    void cancelled();

private:
    QString redirectUri() const;
    void readRequest(QTcpSocket* socket);
    void respond(QTcpSocket* socket, bool accepted);
    void closeListener(QTcpSocket* keep);
    QNetworkRequest requestFor(const QUrl& url) const;
    void requestToken(const QList<QPair<QString, QString>>& form);
    bool readResponse();
    void completeResponse();
    void requestProfile();
    void watchReply(QNetworkReply* newReply);
    void fail(const QString& message);
    void finish();

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    LoopbackListener m_server;
    QTimer m_timer;
    QString m_clientId;
    QString m_clientSecret;
    QString m_state;
    QString m_verifier;
    QString m_refreshToken;
    QByteArray m_responseBuffer;
    quint16 m_port = 0;
    quint16 m_boundPort = 0;
    int m_timeoutMs = defaultTimeoutMs;
    bool m_isBusy = false;
    bool m_profilePending = false;
    GmailTokens m_tokens;
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::GmailTokens)
