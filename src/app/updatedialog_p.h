#pragma once

// Test access to the update dialog: the state a verified download leaves,
// which this platform never produces on its own.

#include "app/updatedialog.h"

#include <optional>
#include <utility>

namespace glimmora {

// Reaches the state a verified download would leave.
class UpdateDialogProbe
{
public:
    static void setVerifiedInstaller(UpdateDialog& dialog, std::optional<VerifiedInstaller> installer)
    {
        dialog.m_ready = std::move(installer);
    }
};

inline void setVerifiedInstallerForTesting(UpdateDialog& dialog, std::optional<VerifiedInstaller> installer)
{
    UpdateDialogProbe::setVerifiedInstaller(dialog, std::move(installer));
}

} // namespace glimmora
