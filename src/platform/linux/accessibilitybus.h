#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace glimmora {

// The address of the user's AT-SPI accessibility bus, asked of the session
// bus with short blocking calls: for worker threads only, never the GUI
// thread. Only a local socket address is ever handed out; anything else
// counts as no bus.
//
// When the bus service still runs but the socket file it listens on has
// vanished from the runtime directory, the service is restarted once through
// the systemd user manager and the new address is returned. All processes of
// the user share one attempt per failure, at least a minute apart, through a
// state file and a lock file in the runtime directory. No recovery runs as
// root, with "GLIMMORA_TEST_PRIVATE_BUS" set, or without a private runtime
// directory.
//
// `preset`, when not empty, is used instead of asking (when it is local).
// `busRestored`, when given, is set to true only when a restart was made and
// the bus answered again. A set `cancel` ends the lookup early with no
// address, except once a restart has been requested.
QString captureAccessibilityBusAddress(const QString& preset, const std::shared_ptr<std::atomic_bool>& cancel,
                                       bool* busRestored = nullptr);

} // namespace glimmora
