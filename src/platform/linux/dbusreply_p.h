#pragma once

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>

namespace glimmora {

// Calls `handler(watcher)` once `call` has its reply; the watcher is a child
// of `parent` (so nothing runs once `parent` is gone) and deleted afterwards.
template<typename Handler>
void onReply(const QDBusPendingCall& call, QObject* parent, Handler handler)
{
    auto* watcher = new QDBusPendingCallWatcher(call, parent);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, parent,
                     [handler = std::move(handler)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         handler(*w);
                     });
}

} // namespace glimmora
