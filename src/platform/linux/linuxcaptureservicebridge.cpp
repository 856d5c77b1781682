/*
 * Adapts two concrete KWin classes to the interfaces the capture service works against. Each
 * adapter owns the object it wraps, hands requests straight to it and relays its signals as its
 * own, so request ids pass through unchanged and no request state is kept here. Answers therefore
 * arrive as signals, to be matched by id.
 */
#include "platform/linux/linuxcaptureservicebridge.h"

#include "platform/linux/linuxcapturecomponents.h"

namespace glimmora {

KWinBridge::~KWinBridge() = default;
AccessibilityRegionReader::~AccessibilityRegionReader() = default;

KWinIntegrationBridge::KWinIntegrationBridge(bool allowOwnEditorWindows, QObject* parent)
    : KWinBridge(parent)
{
    m_integration.allowOwnEditorWindows = allowOwnEditorWindows;
    // Signal-to-signal connections: a result reaches the bridge's listeners with its arguments
    // untouched.
    connect(&m_integration, &KWinIntegration::catalogReady, this, &KWinBridge::catalogReady);
    connect(&m_integration, &KWinIntegration::windowRaised, this, &KWinBridge::windowRaised);
    connect(&m_integration, &KWinIntegration::layoutReady, this, &KWinBridge::layoutReady);
}

// The body runs before the member is destroyed, so the relays are cut while the bridge can still
// emit.
KWinIntegrationBridge::~KWinIntegrationBridge()
{
    // The integration may still report its running job while it goes.
    m_integration.disconnect(this);
}

void KWinIntegrationBridge::requestCatalog(const QString& id)
{
    m_integration.requestCatalog(id);
}

void KWinIntegrationBridge::requestRaiseWindow(const QString& id, const QString& windowId)
{
    m_integration.requestRaiseWindow(id, windowId);
}

void KWinIntegrationBridge::requestLayoutFingerprint(const QString& id)
{
    m_integration.requestLayoutFingerprint(id);
}

void KWinIntegrationBridge::cancel(const QString& id)
{
    m_integration.cancel(id);
}

// Takes ownership of the backend, which must not be null: the calls below dereference it
// unchecked.
KWinBackendBridge::KWinBackendBridge(std::unique_ptr<KWinCaptureBackend> backend, QObject* parent)
    : CaptureBackend(parent)
    , m_backend(std::move(backend))
{
    connect(m_backend.get(), &KWinCaptureBackend::statusChanged, this, &CaptureBackend::statusChanged);
    connect(m_backend.get(), &KWinCaptureBackend::completed, this, &CaptureBackend::completed);
}

KWinBackendBridge::~KWinBackendBridge()
{
    // The backend may still answer its running capture while it goes.
    m_backend->disconnect(this);
}

KWinBackendStatus KWinBackendBridge::status() const
{
    return m_backend->status();
}

void KWinBackendBridge::refresh()
{
    m_backend->refresh();
}

// The inactive-look watch passes an empty handle with hideCallerWindows set to capture the whole
// workspace, after checking the version in status().
void KWinBackendBridge::request(const QString& id, const QString& windowHandle, bool hideCallerWindows)
{
    m_backend->request(id, windowHandle, hideCallerWindows);
}

void KWinBackendBridge::requestWindow(const QString& id, const QString& windowHandle)
{
    m_backend->requestWindow(id, windowHandle);
}

void KWinBackendBridge::cancel(const QString& id)
{
    m_backend->cancel(id);
}

} // namespace glimmora

#include "moc_linuxcaptureservicebridge.cpp"
