#pragma once

#include "share/cloudprovider.h"
#include "share/readoncefile.h"

#include <QFile>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace glimmora {

// Uploads into the folder "Glimmora" of a pCloud account and asks for a
// public link. Requests go only to the account's pCloud API host, follow no
// redirect and carry the bearer token nowhere else.
class PCloudProvider final : public CloudProvider
{
    Q_OBJECT

public:
    // Without a manager the provider makes its own.
    explicit PCloudProvider(QNetworkAccessManager* network = nullptr, int timeoutMs = 60000,
                            QObject* parent = nullptr);
    ~PCloudProvider() override;

    QString providerId() const override;
    QString displayName() const override;
    bool busy() const override;
    bool share(const CloudShareRequest& request, const CloudCredentials& credentials) override;
    void cancel() override;

    // True only for pCloud's own public-link forms over https.
    static bool isAllowedShareUrl(const QUrl& link);

private:
    using ResultHandler = std::function<void(const QJsonObject&)>;

    QNetworkRequest requestFor(const QString& method) const;
    void postForm(const QString& method, const QUrlQuery& fields, ResultHandler onResult);
    void watch(QNetworkReply* reply, ResultHandler onResult, bool reportUpload);
    bool readResponse(QNetworkReply* reply);
    void complete(QNetworkReply* reply, const ResultHandler& onResult);
    void upload(qint64 folderId);
    void createLink();
    void fail(const QString& message);
    void finish(CloudShareStatus status, const QString& message, const QUrl& link);
    void releaseReply();
    void release();

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QPointer<ReadOnceFile> m_file; // read once: a dropped connection never uploads it twice
    QTimer m_timer;
    QByteArray m_responseBuffer;
    QByteArray m_accessToken;
    QString m_apiHost;
    QString m_uploadName;
    QString m_fileId;
    qint64 m_fileSize = 0;
    int m_timeoutMs = 60000;
    bool m_running = false;
    bool m_uploaded = false;
};

} // namespace glimmora
