#pragma once

// Test access to the update dialog: the state a verified download leaves,
// which this platform never produces on its own.

#include "app/updatedialog.h"

#include <optional>

namespace glimmora {

void setVerifiedInstallerForTesting(UpdateDialog& dialog, std::optional<VerifiedInstaller> installer);

} // namespace glimmora
