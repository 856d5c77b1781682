/*
 * Defines the shell's logging category, which leaves debug messages off by default.
 */
#include "shell/shelllog.h"

namespace glimmora {

Q_LOGGING_CATEGORY(shellLog, "glimmora.shell", QtInfoMsg)

} // namespace glimmora
