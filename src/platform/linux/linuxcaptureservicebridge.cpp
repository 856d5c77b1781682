#include "platform/linux/linuxcaptureservicebridge.h"

namespace glimmora {

KWinBridge::~KWinBridge() = default;

KWinIntegrationBridge::KWinIntegrationBridge(bool allowOwnEditorWindows, QObject* parent)
    : KWinBridge(parent)
{
    m_integration.allowOwnEditorWindows = allowOwnEditorWindows;
    connect(&m_integration, &KWinIntegration::catalogReady, this, &KWinBridge::catalogReady);
    connect(&m_integration, &KWinIntegration::layoutReady, this, &KWinBridge::layoutReady);
}

KWinIntegrationBridge::~KWinIntegrationBridge()
{
    // The integration may still report its running job while it goes.
    m_integration.disconnect(this);
}

void KWinIntegrationBridge::requestCatalog(const QString& id)
{
    m_integration.requestCatalog(id);
}

void KWinIntegrationBridge::requestLayoutFingerprint(const QString& id)
{
    m_integration.requestLayoutFingerprint(id);
}

void KWinIntegrationBridge::cancel(const QString& id)
{
    m_integration.cancel(id);
}

} // namespace glimmora
