#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace glimmora {

// Every request of the web connectors: no redirects followed, no cookies, no
// cached authentication or responses, so nothing of one account leaks into
// another request.
inline void applyConnectorPolicy(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
}

// Forgets the running reply: no more of its signals reach `receiver`, a
// transfer still under way is aborted, and the reply goes later.
inline void discardReply(QPointer<QNetworkReply>& reply, QObject* receiver)
{
    if (QNetworkReply* current = reply) {
        reply = nullptr;
        QObject::disconnect(current, nullptr, receiver, nullptr);
        if (!current->isFinished())
            current->abort();
        current->deleteLater();
    }
}

} // namespace glimmora
