#pragma once

#include <QLatin1StringView>

// The fixed web addresses of the sharing connectors. They are constants on
// purpose: no setting or file can point a token at another host.
namespace glimmora::sharehosts {

// pCloud API hosts of the two account regions.
inline constexpr QLatin1StringView pcloudApiUs{"api.pcloud.com"};
inline constexpr QLatin1StringView pcloudApiEu{"eapi.pcloud.com"};
// pCloud's web application (sign-in page and one public-link form).
inline constexpr QLatin1StringView pcloudWeb{"my.pcloud.com"};
// Public-link domain with its two regional subdomains, and the short links.
inline constexpr QLatin1StringView pcloudLinkDomain{"pcloud.link"};
inline constexpr QLatin1StringView pcloudLinkUs{"u.pcloud.link"};
inline constexpr QLatin1StringView pcloudLinkEu{"e.pcloud.link"};
inline constexpr QLatin1StringView pcloudShortLink{"pc.cd"};

// Google: the Gmail API (drafts), the OAuth endpoints and the scope prefix.
inline constexpr QLatin1StringView gmailApi{"gmail.googleapis.com"};
// Gmail's web mail, where the drafts folder is opened.
inline constexpr QLatin1StringView gmailWeb{"mail.google.com"};
inline constexpr QLatin1StringView googleAccounts{"accounts.google.com"};
inline constexpr QLatin1StringView googleToken{"oauth2.googleapis.com"};
inline constexpr QLatin1StringView googleApis{"www.googleapis.com"};
inline constexpr QLatin1StringView googleScopePrefix{"https://www.googleapis.com/auth/"};
// Every OAuth client identifier of an installed application ends so.
inline constexpr QLatin1StringView googleClientIdSuffix{".apps.googleusercontent.com"};

inline bool isPCloudApiHost(QStringView host)
{
    return host == pcloudApiUs || host == pcloudApiEu;
}

} // namespace glimmora::sharehosts
