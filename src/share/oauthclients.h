#pragma once

#include <QString>

namespace glimmora {

// The OAuth clients the sharing connectors sign in with (keys::pcloudClientId,
// keys::gmailClientId, keys::gmailClientSecret): trimmed values; empty when not configured or implausibly long.
QString configuredPCloudClientId();
QString configuredGmailClientId();
QString configuredGmailClientSecret();

} // namespace glimmora
