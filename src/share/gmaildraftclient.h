#pragma once

#include "share/gmaildraftmessage.h"

#include <QFile>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace glimmora {

struct GmailDraftResult
{
    int status = 2;      // 0 done, 1 cancelled, 2 failed
    QString draftId;     // done only
    QString messageId;   // done only
    QString error;       // translated text for cancelled and failed results
    bool uncertain = false; // the upload was sent: a draft may exist anyway
};

// Turns one exported PNG or MP4 into a new Gmail draft (it never sends
// mail): builds the message file on the thread pool, uploads it and checks
// Google's confirmation. Every accepted call ends in one `completed`.
class GmailDraftClient : public QObject
{
    Q_OBJECT

public:
    explicit GmailDraftClient(QNetworkAccessManager* network = nullptr, int timeoutMs = 60000,
                              QObject* parent = nullptr);
    ~GmailDraftClient() override;

    // False (and nothing else) while busy.
    virtual bool createDraft(const glimmora::GmailDraftRequest& request, QString accessToken);
    virtual bool busy() const;
    virtual void cancel();

Q_SIGNALS:
    void completed(const glimmora::GmailDraftResult& result);
    void progress(qint64 sent, qint64 total);
    void stageChanged(const QString& description);

private:
    void prepared(const PreparedMime& result, quint64 startedIn);
    void upload(const QString& path);
    bool readResponse(QNetworkReply* source);
    void uploadFinished(QNetworkReply* source);
    void fail(const QString& message, bool uncertain);
    void finish(GmailDraftResult result);
    void release();
    bool current(quint64 startedIn) const { return m_isBusy && m_generation == startedIn; }

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QPointer<QFile> m_uploadFile; // a ReadOnceFile
    QTimer m_timer;
    QByteArray m_token;
    QByteArray m_responseBuffer;
    std::shared_ptr<QTemporaryDir> m_temporaryDirectory;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
    quint64 m_generation = 0;
    int m_timeoutMs = 60000;
    bool m_isBusy = false;
    bool m_uploadStarted = false;
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::GmailDraftResult)
