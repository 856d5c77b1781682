#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QProcess;
class QTimer;

namespace glimmora {

struct OcrResult {
    enum Status {
        TextFound = 0,
        NoText = 1,
        Failed = 2,
        Cancelled = 3,
        Busy = 4,
    };

    int status = Failed;
    QString text;    // empty unless status is TextFound
    QString message; // one complete translated sentence, set for every status
};

// What a recognition reads: the picture as the user sees it is produced on
// the worker thread by `render` from a copy the caller captured, while
// `baseImage` is checked against the size limits before any work starts.
// Without `render` the base image is recognised as it is.
struct OcrSource {
    QImage baseImage;
    // Runs on the thread pool; a null image with a complete message in
    // `error` fails the recognition.
    std::function<QImage(QString* error)> render;
};

// Turns a picture into plain text: QR codes first, and only when none holds
// text the tesseract program with German and English language data. One
// recognition at a time; every outcome, refusals included, arrives through
// `completed`.
class OcrService : public QObject
{
    Q_OBJECT

public:
    explicit OcrService(QObject* parent = nullptr);
    OcrService(const QString& program, const QList<QString>& arguments, int timeoutMs,
               QObject* parent = nullptr);
    ~OcrService() override;

    void recognize(const QString& requestId, OcrSource source);
    void recognize(const QString& requestId, const QImage& image);
    void cancel(const QString& requestId);

Q_SIGNALS:
    void completed(const QString& requestId, const glimmora::OcrResult& result);

private:
    struct Prepared;

    void prepared(const Prepared& prepared, quint64 generation);
    void finish(OcrResult result);
    void startProcess(const QByteArray& png, quint64 generation);
    void stopProcess();
    void processFinished(int exitCode, int exitStatus);

    QString m_program;
    QList<QString> m_arguments;
    int m_timeoutMs = 30000;
    QString m_requestId;
    quint64 m_generation = 0;
    QPointer<QProcess> m_process;
    QTimer* m_timer = nullptr;
    QByteArray m_output;
    bool m_preparing = false;
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::OcrResult)
