#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

namespace glimmora {

// What to share: a file on disk and the name it gets in the cloud.
struct CloudShareRequest
{
    QString filePath;
    QString uploadName; // empty: the file name part of filePath
};

// What a provider may use for one share.
struct CloudCredentials
{
    QByteArray accessToken; // bearer token, printable ASCII
    QString apiHost;        // the account's regional API host
};

enum class CloudShareStatus : int { Shared = 0, Cancelled = 1, Failed = 2 };

struct CloudShareResult
{
    CloudShareStatus status = CloudShareStatus::Failed;
    QUrl link;        // empty unless Shared
    QString message;  // complete translated text; empty when Shared
    QString fileId;   // set once the cloud confirmed the upload
    bool uploaded = false;
};

// Turns a file into a public link in a cloud storage account. One share runs
// at a time and every accepted share ends in exactly one `completed`.
class CloudProvider : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString providerId() const = 0;
    virtual QString displayName() const = 0;
    virtual bool busy() const = 0;
    // False only when a share is already running.
    virtual bool share(const CloudShareRequest& request, const CloudCredentials& credentials) = 0;
    virtual void cancel() = 0;

Q_SIGNALS:
    void progress(qint64 bytesSent, qint64 bytesTotal);
    void stageChanged(const QString& description);
    void completed(const glimmora::CloudShareResult& result);
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::CloudShareResult)
Q_DECLARE_METATYPE(glimmora::CloudCredentials)
