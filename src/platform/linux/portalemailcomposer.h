#pragma once

#include "app/emailcomposer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <optional>

class QProcess;

namespace glimmora {

// Hands a file to the user's e-mail program through the desktop portal's
// Email interface, as an open file descriptor. Asks xdg-mime once, shortly
// after start-up or at the first hand-off, for the mailto handler: a web
// browser cannot take a local file, so then every hand-off ends at once and
// tells the user to attach the file by hand.
class PortalEmailComposer : public EmailComposer
{
    Q_OBJECT

public:
    explicit PortalEmailComposer(QObject* parent = nullptr, const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                 QString service = QStringLiteral("org.freedesktop.portal.Desktop"),
                                 QString mailHandler = QString());
    ~PortalEmailComposer() override;

    bool compose(const QString& file, const QString& subject, const QString& body) override;
    void cancel() override;
    bool manualAttachmentRequired() const override { return m_manualAttachment; }

    // Whether the desktop file name of a mailto handler is a web browser or
    // a webmail wrapper.
    static bool isBrowserMailHandler(const QString& desktopFile);

private Q_SLOTS:
    void response(uint result, const QVariantMap& values, const QDBusMessage& message);

private:
    struct Waiting
    {
        QString file;
        QString subject;
        QString body;
    };

    void beginCompose(const QString& file, const QString& subject, const QString& body);
    void callPortal(const QString& owner, const QString& subject, const QString& body, quint64 generation);
    void report(EmailComposeStatus status, const QString& message, quint64 generation);
    void startHandlerProbe();
    void completeHandlerProbe();
    void finish(EmailComposeStatus status, const QString& message);
    bool subscribe(const QString& path);
    void unsubscribe(const QString& path);
    void closeRequest(const QString& owner, const QString& path);

    QDBusConnection m_bus;
    QString m_service;
    QString m_owner; // the portal's unique name for the running hand-off
    QString m_requestPath;
    QFile m_attachment;
    QTimer m_timeout;
    quint64 m_generation = 0;
    bool m_busy = false;
    bool m_manualAttachment = false;
    bool m_probeComplete = true;
    QProcess* m_probe = nullptr;
    std::optional<Waiting> m_waiting;
};

} // namespace glimmora
