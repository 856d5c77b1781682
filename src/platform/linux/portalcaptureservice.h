#pragma once

#include "capture/captureservice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

class QDBusServiceWatcher;

namespace glimmora {

// The system selection: a screenshot through the desktop portal's
// Screenshot interface and the desktop's own dialog. Serves target 0 only.
// Also reports the GlobalShortcuts portal version in its capabilities.
class PortalCaptureService : public CaptureService
{
    Q_OBJECT

public:
    static constexpr qint64 maxFileBytes = 268435456;  // 256 MiB
    static constexpr qint64 maxPixels = 67108864;      // 64 Mi

    explicit PortalCaptureService(QObject* parent = nullptr);
    PortalCaptureService(const QDBusConnection& bus, const QString& service, const QString& platform,
                         QObject* parent = nullptr);
    ~PortalCaptureService() override;

    CaptureCapabilities capabilities() const override;
    void refreshCapabilities() override;
    void requestCapture(const CaptureRequest& request) override;
    void cancel(const QString& requestId) override;

    // The local path of a portal's "uri" result: a plain file URL with an
    // absolute path and nothing else, or an empty string.
    static QString localImagePath(const QString& uri);
    // Reads the portal's image within the file and pixel limits; a null
    // image on every failure. Safe on any thread.
    static QImage decodeImage(const QString& path);

public Q_SLOTS:
    void portalResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
    void busDisconnected();

private:
    struct Pending
    {
        QString requestId;
        QString owner;
        QString requestPath;
        QSet<QString> closedPaths; // Request objects already sent "Close"
        bool finished = false;
        bool responded = false;
        bool closing = false;   // given up: what the portal still opens is closed
        bool ownerGone = false; // the portal process left; nothing is sent to it
    };

    static void closeRequest(const QDBusConnection& bus, Pending& request, const QString& path);
    bool subscribe(const QString& owner, const QString& path);
    void unsubscribe(const QString& owner, const QString& path);
    void finish(const std::shared_ptr<Pending>& request, const CaptureOutcome& outcome);
    void reject(const QString& requestId, CaptureErrorCode code, const QString& message);
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void nameOwnerReplied(const QDBusMessage& reply, quint64 generation);
    void versionReplied(const QDBusMessage& reply, quint64 generation, bool screenshot);
    void decodeImageOf(const std::shared_ptr<Pending>& request, const QString& path);

    QDBusConnection m_bus;
    QString m_service;
    QString m_owner;
    CaptureCapabilities m_capabilities;
    QDBusServiceWatcher* m_ownerWatcher = nullptr;
    std::shared_ptr<Pending> m_pending;
    QSet<QString> m_seenRequestIds;
    quint64 m_generation = 0;
};

} // namespace glimmora
