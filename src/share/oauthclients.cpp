#include "share/oauthclients.h"

#include <QSettings>

namespace glimmora {

namespace {

QString configured(QLatin1StringView key, qsizetype longest)
{
    const QVariant value = QSettings().value(key);
    if (value.metaType().id() != QMetaType::QString)
        return {};
    const QString text = value.toString().trimmed();
    return text.size() <= longest && !text.contains(QChar(0)) ? text : QString();
}

} // namespace

QString configuredPCloudClientId()
{
    return configured(pcloudClientIdKey, 256);
}

QString configuredGmailClientId()
{
    return configured(gmailClientIdKey, 512);
}

QString configuredGmailClientSecret()
{
    return configured(gmailClientSecretKey, 512);
}

} // namespace glimmora
