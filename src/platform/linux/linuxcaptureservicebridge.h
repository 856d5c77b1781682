#pragma once

#include "capture/captureflow.h"
#include "capture/scrollcomponents.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/kwinintegration.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <memory>

namespace glimmora {

// The KWin jobs the capture service runs: the window catalogue, raising a
// window and the output layout fingerprint. Every accepted id is answered by
// exactly one result signal.
class KWinBridge : public WindowCatalog
{
    Q_OBJECT

public:
    using WindowCatalog::WindowCatalog;
    ~KWinBridge() override;

    virtual void requestLayoutFingerprint(const QString& id) = 0;

Q_SIGNALS:
    void layoutReady(const QString& id, const QString& fingerprint, const QString& error);
};

// The bridge over a `KWinIntegration` of its own on the session bus.
class KWinIntegrationBridge final : public KWinBridge
{
    Q_OBJECT

public:
    explicit KWinIntegrationBridge(bool allowOwnEditorWindows, QObject* parent = nullptr);
    ~KWinIntegrationBridge() override;

    void requestCatalog(const QString& id) override;
    void requestRaiseWindow(const QString& id, const QString& windowId) override;
    void requestLayoutFingerprint(const QString& id) override;
    void cancel(const QString& id) override;

    KWinIntegration& integration() { return m_integration; }

private:
    KWinIntegration m_integration;
};

// The capture backend over a KWinCaptureBackend of its own.
class KWinBackendBridge final : public CaptureBackend
{
    Q_OBJECT

public:
    explicit KWinBackendBridge(std::unique_ptr<KWinCaptureBackend> backend, QObject* parent = nullptr);
    ~KWinBackendBridge() override;

    KWinBackendStatus status() const override;
    void refresh() override;
    void request(const QString& id, const QString& windowHandle, bool hideCallerWindows) override;
    void requestWindow(const QString& id, const QString& windowHandle) override;
    void cancel(const QString& id) override;

    KWinCaptureBackend& backend() { return *m_backend; }

private:
    std::unique_ptr<KWinCaptureBackend> m_backend;
};

} // namespace glimmora
