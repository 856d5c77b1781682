#pragma once

// The steps of the accessibility bus lookup and its recovery, for tests.

#include "platform/linux/accessibilitybus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace glimmora {

const QLoggingCategory& accessibilityRecovery();

namespace detail {

using CancelFlag = std::shared_ptr<std::atomic_bool>;

// The lookup on `bus`; `runtimeDir` empty means no recovery.
QString captureAccessibilityBusAddress(const QDBusConnection& bus, const QString& runtimeDir,
                                       const CancelFlag& cancel, bool* busRestored);

// "XDG_RUNTIME_DIR" when it is an absolute clean path of a real directory
// owned by the effective user with mode 0700, else empty.
QString privateRuntimeDirectory();

// 0 the path does not exist, 1 it is a socket, 2 anything else (a symbolic
// link is never followed).
int socketState(const QString& path);

// The socket path of "unix:path=<path>[,guid=<32 hex>]" when the path lies
// cleanly inside `runtimeDir`; empty for every other address.
QString localSocket(const QString& address, const QString& runtimeDir);

// One blocking call bounded by the deadline (at most 200 ms, at least 1 ms);
// the reply's single argument, or an invalid value.
QVariant call(const QDBusConnection& connection, const QString& service, const QString& path,
              const QString& interface, const QString& method, const QVariantList& arguments,
              const QDeadlineTimer& deadline, const CancelFlag& cancel);
QVariant property(const QDBusConnection& connection, const QString& service, const QString& path,
                  const QString& interface, const QString& name, const QDeadlineTimer& deadline,
                  const CancelFlag& cancel);
// GetAddress of "org.a11y.Bus"; empty on failure and for an address that is
// not local.
QString reportedAddress(const QDBusConnection& connection, const QDeadlineTimer& deadline,
                        const CancelFlag& cancel);
// The bus at `address` answers GetId while `socketPath` is a socket.
bool busReady(const QString& address, const QString& socketPath, const QDeadlineTimer& deadline,
              const CancelFlag& cancel);
bool writeState(const QString& path, const QByteArray& content);

} // namespace detail
} // namespace glimmora
