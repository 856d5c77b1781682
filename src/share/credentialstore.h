#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace glimmora {

// The sign-in of one sharing connection as it is kept in the wallet.
struct CloudCredential
{
    QString accessToken;
    QString apiHost;       // the API host the token belongs to
    QString refreshToken;  // Gmail only
    qint64 expiresAt = 0;  // Gmail only: access token expiry, s since the epoch (UTC)
    QString clientId;      // Gmail only: OAuth client the tokens were issued to
    QString emailAddress;  // Gmail only
};

// Overwrites the tokens `credential` holds and empties it.
void wipeCredential(CloudCredential& credential);

enum class CredentialStatus : int {
    Success = 0,
    NotFound = 1,
    AccessDenied = 2,
    Unavailable = 3,
    UnsupportedProvider = 4,
    InvalidCredential = 5,
};

struct CredentialResult
{
    CredentialStatus status = CredentialStatus::Success;
    CloudCredential credential; // filled only by a successful read
    QString message;            // empty for Success and NotFound
};

// One credential per provider key ("pcloud", "gmail"). Every callback runs
// later from the event loop, exactly once per operation, unless the store is
// destroyed first.
class CredentialStore : public QObject
{
public:
    using QObject::QObject;

    virtual void read(const QString& key, std::function<void(CredentialResult)> callback) = 0;
    virtual void write(const QString& key, const CloudCredential& credential,
                       std::function<void(CredentialResult)> callback) = 0;
    virtual void remove(const QString& key, std::function<void(CredentialResult)> callback) = 0;
};

struct KWalletTimeouts
{
    int callMs = 15000;  // every call but "open"
    int openMs = 120000; // "open" may wait for the user to unlock the wallet
};

// Keeps the credentials in KWallet, folder "Glimmora", and nowhere else.
// One wallet conversation runs at a time; operations are served in order.
class KWalletCredentialStore final : public CredentialStore
{
public:
    using Timeouts = KWalletTimeouts;

    KWalletCredentialStore();
    KWalletCredentialStore(QDBusConnection connection, QString service, QString path,
                           Timeouts timeouts = {});
    ~KWalletCredentialStore() override;

    void read(const QString& key, std::function<void(CredentialResult)> callback) override;
    void write(const QString& key, const CloudCredential& credential,
               std::function<void(CredentialResult)> callback) override;
    void remove(const QString& key, std::function<void(CredentialResult)> callback) override;

    // The credential check applied before a write and after a read.
    static bool valid(const QString& key, const CloudCredential& credential);

private:
    void enqueue(const QString& key, const CloudCredential& credential, int operation,
                 std::function<void(CredentialResult)> callback);
    void next();

    QDBusConnection m_connection;
    QString m_service;
    QString m_path;
    QList<std::function<void()>> m_queue;
    bool m_busy = false;
    Timeouts m_timeouts;
};

} // namespace glimmora
