/*
 * Reads the OAuth client values from QSettings and returns an empty string for a missing,
 * non-string, over-long or NUL-containing one.
 */
#include "share/oauthclients.h"

#include "app/settingskeys.h"

#include <QSettings>

namespace glimmora {

namespace {

QString configured(QLatin1StringView key, qsizetype longest)
{
    const QVariant value = QSettings().value(key);
    if (value.metaType().id() != QMetaType::QString)
        return {};
    const QString text = value.toString().trimmed();
    // The limit applies after trimming, so surrounding spaces do not count.
    return text.size() <= longest && !text.contains(QChar(0)) ? text : QString();
}

} // namespace

QString configuredPCloudClientId()
{
    return configured(keys::pcloudClientId, 256);
}

QString configuredGmailClientId()
{
    return configured(keys::gmailClientId, 512);
}

QString configuredGmailClientSecret()
{
    return configured(keys::gmailClientSecret, 512);
}

} // namespace glimmora
