#pragma once

#include <QLatin1StringView>
#include <QString>

namespace glimmora {

// The OAuth clients the sharing connectors sign in with are configuration,
// never part of the source: a product build supplies them in its system
// settings file, a user may override them. Without one the connection
// reports that it is not set up yet.
inline constexpr QLatin1StringView pcloudClientIdKey{"sharing/pcloudClientId"};
inline constexpr QLatin1StringView gmailClientIdKey{"sharing/gmailClientId"};
inline constexpr QLatin1StringView gmailClientSecretKey{"sharing/gmailClientSecret"};

// Trimmed values; empty when not configured or implausibly long.
QString configuredPCloudClientId();
QString configuredGmailClientId();
QString configuredGmailClientSecret();

} // namespace glimmora
