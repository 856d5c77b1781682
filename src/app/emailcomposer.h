#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace glimmora {

enum class EmailComposeStatus : qint32 {
    HandedOver = 0,   // the e-mail program has the new message with its attachment
    Cancelled = 1,    // cancelled by the user or by the caller
    NotAvailable = 2, // no usable e-mail portal, or the mail handler is a browser
    Failed = 3,
};

struct EmailComposeResult
{
    EmailComposeStatus status = EmailComposeStatus::HandedOver;
    QString message; // empty for HandedOver and Cancelled
};

// Hands a prepared file to the user's e-mail program as the attachment of a
// new message.
class EmailComposer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~EmailComposer() override = default;

    // False only while a hand-off runs (nothing changes then); after true,
    // exactly one `completed` follows, never from inside the call.
    virtual bool compose(const QString& file, const QString& subject, const QString& body) = 0;
    virtual void cancel() = 0;
    // True when the file cannot reach the message automatically (webmail)
    // and the user has to attach it by hand.
    virtual bool manualAttachmentRequired() const { return false; }

Q_SIGNALS:
    void capabilitiesChanged();
    void completed(const glimmora::EmailComposeResult& result);
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::EmailComposeResult)
