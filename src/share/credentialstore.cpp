/*
 * Reads, writes and removes cloud sign-ins in KWallet through asynchronous D-Bus calls.
 * KWalletCredentialStore queues each operation as a closure and starts it from the event loop; the
 * closure creates a WalletRequest, which walks through open, folder and entry, each step started
 * by the reply to the previous one. The outcome goes through WalletRequest::finish, which
 * schedules the request's deletion and answers the callback; the destructor later closes the
 * wallet handle. m_busy keeps a second operation from starting before the first has reported.
 * valid() guards both directions: a credential is checked before writing and again after reading.
 */
#include "share/credentialstore.h"

#include "share/secrets.h"
#include "share/sharehosts.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace glimmora {

namespace {

const QString walletFolder = QStringLiteral("Glimmora");
// Identifies the caller in open and in the later calls on the handle, close included.
const QString walletApplication = QStringLiteral("Glimmora");
const QString walletInterface = QStringLiteral("org.kde.KWallet");

// Lies below 2^53, so the double that storedValue writes and decode reads back holds it exactly.
constexpr qint64 latestExpiry = 253402300799; // 9999-12-31T23:59:59Z
constexpr qsizetype longestToken = 16384;
// Two tokens of the longest size take 32768 characters before any JSON escaping, which leaves the
// rest for the other fields and the syntax.
constexpr qsizetype longestStoredValue = 65536;

// Unscoped, so that it converts to the int that enqueue and WalletRequest carry.
enum Operation { Read = 0, Write = 1, Remove = 2 };

// The German literals are the lookup keys under the context "CredentialStore". Without a matching
// translation the literal itself is shown, so rewording one also detaches its translations.
QString text(const char* source)
{
    return QCoreApplication::translate("CredentialStore", source);
}

// Shared by three cases: no bus connection, an empty wallet name, and D-Bus errors other than a
// denied access.
QString unavailableText()
{
    return text("KWallet ist nicht erreichbar. Die Cloud-Zugangsdaten werden nicht unverschlüsselt gespeichert.");
}

// Refusing an empty value matters for decode, where a missing JSON field reads as an empty string.
bool isToken(const QString& value)
{
    return !value.isEmpty() && value.size() <= longestToken && isTokenText(value);
}

// Accepts 1 to 220 characters followed by the Google suffix, escaped so that its dots match only
// dots. The \z anchors at the very end, whereas $ would also accept a trailing newline.
bool isGmailClientId(const QString& value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_-]{1,220}") + QRegularExpression::escape(sharehosts::googleClientIdSuffix)
        + QStringLiteral("\\z"));
    return pattern.match(value).hasMatch();
}

bool isEmailAddress(const QString& value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9`.!#$%&'*+/=?^_{|}~-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\z"));
    return value.size() < 255 && pattern.match(value).hasMatch();
}

QString storedValue(const QString& key, const CloudCredential& credential)
{
    QJsonObject object;
    const bool gmail = key == QLatin1String("gmail");
    // decode demands the same number for the same key, so a change to the stored fields has to be
    // made in both places.
    object.insert(QStringLiteral("version"), gmail ? 2 : 1);
    object.insert(QStringLiteral("accessToken"), credential.accessToken);
    object.insert(QStringLiteral("apiHost"), credential.apiHost);
    if (gmail) {
        object.insert(QStringLiteral("refreshToken"), credential.refreshToken);
        object.insert(QStringLiteral("expiresAt"), double(credential.expiresAt));
        object.insert(QStringLiteral("clientId"), credential.clientId);
        object.insert(QStringLiteral("emailAddress"), credential.emailAddress);
    }
    // These bytes contain the tokens in plain text, so they get a name and are wiped below. Wiping
    // the returned string is up to the caller, as folderReady does.
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QString value = QString::fromUtf8(json);
    wipeSecret(json);
    return value;
}

// One wallet conversation: open, folder, entry, close. A child of the store.
class WalletRequest final : public QObject
{
public:
    using Done = std::function<void(CredentialResult)>;

    WalletRequest(QObject* parent, QDBusConnection connection, QString service, QString path,
                  QString key, CloudCredential credential, int operation,
                  KWalletCredentialStore::Timeouts timeouts, Done done)
        : QObject(parent)
        , m_connection(std::move(connection))
        , m_service(std::move(service))
        , m_path(std::move(path))
        , m_key(std::move(key))
        , m_credential(std::move(credential))
        , m_operation(operation)
        , m_timeouts(timeouts)
        , m_done(std::move(done))
    {
    }

    // Runs after finish has scheduled the deletion, or when the store is destroyed in the middle
    // of a conversation; m_done is not called from here.
    ~WalletRequest() override
    {
        if (m_handle >= 0) {
            // Release the handle; nobody waits for the answer.
            QDBusMessage message = QDBusMessage::createMethodCall(m_service, m_path, walletInterface,
                                                                  QStringLiteral("close"));
            // The false asks KWallet not to force the wallet closed for other applications.
            message << m_handle << false << walletApplication;
            m_connection.asyncCall(message);
        }
        wipeCredential(m_credential);
    }

    void run();

private:
    // The D-Bus type a step expects; call() refuses a reply of another type before the step sees
    // it.
    enum class Reply { String, Bool, Int };

    void start();
    void folderReady();
    void decode(QString value);
    void call(const QString& method, const QList<QVariant>& arguments, Reply expected,
              std::function<void(const QVariant&)> onReply, int timeoutMs);
    void finish(CredentialStatus status, const QString& message, CloudCredential result = {});
    void failed();

    QDBusConnection m_connection;
    QString m_service;
    QString m_path;
    QString m_key;
    CloudCredential m_credential;
    int m_operation = Read;
    // Negative until open has succeeded, which tells the destructor that there is nothing to
    // close.
    int m_handle = -1;
    KWalletCredentialStore::Timeouts m_timeouts;
    Done m_done;
};

// The checks below need no wallet and finish at once, so the callback can run before run()
// returns. Everything later is answered from the event loop.
void WalletRequest::run()
{
    if (m_key != QLatin1String("pcloud") && m_key != QLatin1String("gmail")) {
        finish(CredentialStatus::UnsupportedProvider,
               text("Dieser Cloudanbieter wird vom sicheren Zugangsspeicher noch nicht unterstützt."));
        return;
    }
    // Refused before the bus is touched, so an invalid credential cannot replace a good entry.
    if (m_operation == Write && !KWalletCredentialStore::valid(m_key, m_credential)) {
        finish(CredentialStatus::InvalidCredential,
               text("Die Cloud-Zugangsdaten sind unvollständig oder ungültig."));
        return;
    }
    if (!m_connection.isConnected()) {
        finish(CredentialStatus::Unavailable, unavailableText());
        return;
    }
    start();
}

void WalletRequest::start()
{
    call(QStringLiteral("networkWallet"), {}, Reply::String, [this](const QVariant& reply) {
        const QString wallet = reply.toString();
        if (wallet.isEmpty()) {
            finish(CredentialStatus::Unavailable, unavailableText());
            return;
        }
        // The cast is needed because QtDBus marshals by C++ type: a plain 0 would go out as a
        // 32-bit integer and not fit the signature of open. This step has its own timeout, openMs,
        // as KWallet may be waiting for the user to unlock the wallet.
        call(QStringLiteral("open"), {wallet, qlonglong(0), walletApplication}, Reply::Int,
             [this](const QVariant& reply) {
                 // Kept in the member before the test, so that the destructor closes the wallet
                 // whichever way a later step ends.
                 m_handle = reply.toInt();
                 if (m_handle < 0) {
                     finish(CredentialStatus::AccessDenied,
                            text("KWallet ist gesperrt oder der Zugriff wurde abgelehnt. "
                                 "Bitte den Zugang für Glimmora freigeben."));
                     return;
                 }
                 // Only a write creates a missing folder. For a read or a removal the missing
                 // folder already means that there is no entry, hence NotFound.
                 call(QStringLiteral("hasFolder"), {m_handle, walletFolder, walletApplication},
                      Reply::Bool, [this](const QVariant& reply) {
                          if (reply.toBool()) {
                              folderReady();
                          } else if (m_operation == Write) {
                              call(QStringLiteral("createFolder"),
                                   {m_handle, walletFolder, walletApplication}, Reply::Bool,
                                   [this](const QVariant& reply) {
                                       if (reply.toBool())
                                           folderReady();
                                       else
                                           failed();
                                   },
                                   m_timeouts.callMs);
                          } else {
                              finish(CredentialStatus::NotFound, {});
                          }
                      },
                      m_timeouts.callMs);
             },
             m_timeouts.openMs);
    }, m_timeouts.callMs);
}

void WalletRequest::folderReady()
{
    if (m_operation == Write) {
        QString value = storedValue(m_key, m_credential);
        call(QStringLiteral("writePassword"), {m_handle, walletFolder, m_key, value, walletApplication},
             Reply::Int, [this](const QVariant& reply) {
                 // Zero means success here and for removeEntry; another number ends in failed().
                 if (reply.toInt() == 0)
                     finish(CredentialStatus::Success, {});
                 else
                     failed();
             },
             m_timeouts.callMs);
        // call() has already handed the message to the bus connection, so the local plain text is
        // no longer needed.
        wipeSecret(value);
        return;
    }
    // Asking first keeps a missing entry apart from a broken one: NotFound here, InvalidCredential
    // from decode. Removing an absent entry therefore reports NotFound, not Success.
    call(QStringLiteral("hasEntry"), {m_handle, walletFolder, m_key, walletApplication}, Reply::Bool,
         [this](const QVariant& reply) {
             if (!reply.toBool()) {
                 finish(CredentialStatus::NotFound, {});
                 return;
             }
             if (m_operation == Read) {
                 call(QStringLiteral("readPassword"), {m_handle, walletFolder, m_key, walletApplication},
                      Reply::String, [this](const QVariant& reply) { decode(reply.toString()); },
                      m_timeouts.callMs);
             } else {
                 call(QStringLiteral("removeEntry"), {m_handle, walletFolder, m_key, walletApplication},
                      Reply::Int, [this](const QVariant& reply) {
                          if (reply.toInt() == 0)
                              finish(CredentialStatus::Success, {});
                          else
                              failed();
                      },
                      m_timeouts.callMs);
             }
         },
         m_timeouts.callMs);
}

// Turns the stored text back into a credential and ends the request. Text that is no JSON object
// gives an empty object, and a field that is missing or of the wrong type gives an empty string,
// so damaged entries fail valid() without a separate parse check.
void WalletRequest::decode(QString value)
{
    if (value.size() > longestStoredValue) {
        wipeSecret(value);
        failed();
        return;
    }
    QByteArray json = value.toUtf8();
    wipeSecret(value);
    QJsonObject object = QJsonDocument::fromJson(json).object();
    wipeSecret(json);

    CloudCredential stored;
    stored.accessToken = object.value(QLatin1String("accessToken")).toString();
    stored.apiHost = object.value(QLatin1String("apiHost")).toString();
    const bool gmail = m_key == QLatin1String("gmail");
    bool usable = true;
    if (gmail) {
        // A missing or non-numeric value becomes -1 and fails the range test. The range and
        // whole-number tests come before the conversion to qint64: 1.5 is refused, 1 and
        // 253402300799 pass.
        const double expiry = object.value(QLatin1String("expiresAt")).toDouble(-1);
        usable = std::isfinite(expiry) && expiry >= 1 && expiry <= double(latestExpiry)
                 && std::floor(expiry) == expiry;
        if (usable) {
            stored.refreshToken = object.value(QLatin1String("refreshToken")).toString();
            stored.expiresAt = qint64(expiry);
            stored.clientId = object.value(QLatin1String("clientId")).toString();
            stored.emailAddress = object.value(QLatin1String("emailAddress")).toString();
        }
    }
    // A missing version becomes 0, which matches neither layout.
    const int version = object.value(QLatin1String("version")).toInt(0);
    // Drops the parsed object, which still refers to the token texts, before the result goes out.
    object = QJsonObject();
    if (usable && version == (gmail ? 2 : 1) && KWalletCredentialStore::valid(m_key, stored)) {
        finish(CredentialStatus::Success, {}, std::move(stored));
        return;
    }
    wipeCredential(stored);
    failed();
}

// Sends one call and passes its single return value to onReply once the type fits. An error, a
// timeout or an unexpected reply ends the request instead, so the steps handle just the good case.
void WalletRequest::call(const QString& method, const QList<QVariant>& arguments, Reply expected,
                         std::function<void(const QVariant&)> onReply, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, m_path, walletInterface, method);
    message.setArguments(arguments);
    // Child of the request and connected with it as context, so no reply handler runs once the
    // request is gone.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected, onReply = std::move(onReply)](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    // A denied access keeps its own status, since the user can remedy it; other
                    // errors, timeouts among them, count as Unavailable.
                    if (QDBusError(reply).type() == QDBusError::AccessDenied) {
                        finish(CredentialStatus::AccessDenied,
                               text("KWallet hat den Zugriff verweigert. "
                                    "Bitte den Zugang für Glimmora freigeben."));
                    } else {
                        finish(CredentialStatus::Unavailable, unavailableText());
                    }
                    return;
                }
                const QList<QVariant> values = reply.arguments();
                if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 1) {
                    failed();
                    return;
                }
                // Compares exact types because QVariant would convert silently: a string reply
                // read with toInt() would give 0, which the write step takes for success.
                const int type = values.first().metaType().id();
                const bool matches = (expected == Reply::String && type == QMetaType::QString)
                                     || (expected == Reply::Bool && type == QMetaType::Bool)
                                     || (expected == Reply::Int && type == QMetaType::Int);
                if (!matches) {
                    failed();
                    return;
                }
                onReply(values.first());
            });
}

void WalletRequest::finish(CredentialStatus status, const QString& message, CloudCredential result)
{
    // Taken out of the member first, so the callback runs at most once even if finish is reached
    // again.
    Done callback = std::exchange(m_done, nullptr);
    // Deferred because finish is called from the request's own methods and reply handlers, which
    // still have to return.
    deleteLater();
    if (callback)
        callback(CredentialResult{status, std::move(result), message});
}

void WalletRequest::failed()
{
    finish(CredentialStatus::InvalidCredential,
           text("Die Cloud-Zugangsdaten konnten nicht sicher gelesen oder gespeichert werden."));
}

} // namespace

void wipeCredential(CloudCredential& credential)
{
    // The assignment below would merely release the token texts, so they are wiped before it.
    wipeSecret(credential.accessToken);
    wipeSecret(credential.refreshToken);
    credential = CloudCredential();
}

KWalletCredentialStore::KWalletCredentialStore()
    : KWalletCredentialStore(QDBusConnection::sessionBus(), QStringLiteral("org.kde.kwalletd6"),
                             QStringLiteral("/modules/kwalletd6"))
{
}

KWalletCredentialStore::KWalletCredentialStore(QDBusConnection connection, QString service,
                                               QString path, Timeouts timeouts)
    : m_connection(std::move(connection))
    , m_service(std::move(service))
    , m_path(std::move(path))
    , m_timeouts(timeouts)
{
}

// Operations still queued or running end without their callback: the queue is dropped, and running
// requests are deleted as children.
KWalletCredentialStore::~KWalletCredentialStore() = default;

void KWalletCredentialStore::read(const QString& key, std::function<void(CredentialResult)> callback)
{
    enqueue(key, {}, Read, std::move(callback));
}

void KWalletCredentialStore::write(const QString& key, const CloudCredential& credential,
                                   std::function<void(CredentialResult)> callback)
{
    enqueue(key, credential, Write, std::move(callback));
}

void KWalletCredentialStore::remove(const QString& key, std::function<void(CredentialResult)> callback)
{
    enqueue(key, {}, Remove, std::move(callback));
}

// Keeps its own copy of the credential, so the caller's may go as soon as this returns. The
// operation starts from the event loop, hence the callback does not run inside read, write or
// remove.
void KWalletCredentialStore::enqueue(const QString& key, const CloudCredential& credential,
                                     int operation, std::function<void(CredentialResult)> callback)
{
    m_queue.append([this, key, credential = CloudCredential(credential), operation, callback = std::move(callback)]() mutable {
        // Frees the store and schedules the next operation before calling back, so the queue goes
        // on whatever the callback does, and the next conversation does not start inside it.
        auto completion = [this, callback = std::move(callback)](CredentialResult result) {
            m_busy = false;
            QTimer::singleShot(0, this, [this] { next(); });
            if (callback)
                callback(std::move(result));
        };
        // The exchange moves the credential out of the closure and leaves an empty one there; from
        // here on the request holds it and wipes it in its destructor.
        auto* request = new WalletRequest(this, m_connection, m_service, m_path, key,
                                          std::exchange(credential, {}), operation, m_timeouts,
                                          std::move(completion));
        request->run();
    });
    QTimer::singleShot(0, this, [this] { next(); });
}

// May be called more often than there is work. With two reads queued together, the first timer
// starts read one, the second finds m_busy set and returns, and the completion of read one
// schedules the call that starts read two.
void KWalletCredentialStore::next()
{
    if (m_busy || m_queue.isEmpty())
        return;
    // Set before the operation runs, since a request that fails its first checks clears it again
    // before operation() returns. Setting it afterwards would leave the queue blocked.
    m_busy = true;
    // Taken off the queue before it runs, so a callback that queues more work cannot disturb the
    // running closure.
    std::function<void()> operation = m_queue.takeFirst();
    operation();
}

// Defines what may be stored under each key. A new provider needs a branch here, its key in
// WalletRequest::run and its fields in storedValue and decode.
bool KWalletCredentialStore::valid(const QString& key, const CloudCredential& credential)
{
    if (!isToken(credential.accessToken))
        return false;
    if (key == QLatin1String("pcloud")) {
        // The Gmail fields must be unset because storedValue does not write them for this key; a
        // value there would be lost without notice.
        return sharehosts::isPCloudApiHost(credential.apiHost) && credential.refreshToken.isEmpty()
               && credential.clientId.isEmpty() && credential.emailAddress.isEmpty()
               && credential.expiresAt == 0;
    }
    if (key == QLatin1String("gmail")) {
        return credential.apiHost == sharehosts::gmailApi && isToken(credential.refreshToken)
               && credential.expiresAt >= 1 && credential.expiresAt <= latestExpiry
               && isGmailClientId(credential.clientId) && isEmailAddress(credential.emailAddress);
    }
    return false;
}

} // namespace glimmora
